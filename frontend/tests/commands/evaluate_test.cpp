// zor evaluate run as a child process on small models whose answers are
// known: what the sessions conclude, the measures, the same report for any
// number of workers, the page in a real browser, and Ctrl-C.
#include <sched.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/decide/evaluation.hpp"
#include "frontend/decide/random.hpp"
#include "frontend/tests/support/browser.hpp"
#include "support/test_support.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zor::test::read_file;
using zor::test::write_file;

const std::string kZor = ZOR_PROGRAM;
const std::string kModels = ZOR_BENCH_MODELS;

// An element's id as the page writes it: id="what-n".
std::string fmt_id(const std::string& what, int n) { return "id=\"" + what + "-" + std::to_string(n) + "\""; }

// A scratch folder with the TMPDIR the child runs with: the workers'
// folders appear there.
class Scratch : public zor::frontend_test::Scratch {
 public:
  Scratch() { fs::create_directory(tmp()); }
  [[nodiscard]] std::string tmp() const { return *this / "tmp"; }
};

using Child = zor::frontend_test::Ended;

// No time limit of its own: on the benchmark models under a slow checker
// the run may take minutes.
constexpr std::chrono::hours kNoTimeLimit{24};

zor::frontend_test::Child start_zor(const Scratch& s, const std::vector<std::string>& args) {
  zor::frontend_test::Launch l;
  l.args = args;
  l.tmpdir = s.tmp();
  return zor::frontend_test::start(l, s);
}

Child wait_for(const zor::frontend_test::Child& c) { return zor::frontend_test::finish(c, kNoTimeLimit); }

// The private folders zor's workers made in the scratch TMPDIR (a tool that
// wraps the run, such as memcheck, may leave files of its own there).
std::size_t zor_folders(const Scratch& s) {
  std::size_t n = 0;
  std::error_code ec;
  const std::string mine = s.tmp() + "/zor-" + std::to_string(::getuid());
  for (const fs::directory_entry& e : fs::directory_iterator(mine, ec)) {
    if (e.path().filename().string().rfind("zor-", 0) == 0) ++n;
  }
  return n;
}

Child zor(const Scratch& s, const std::vector<std::string>& args) { return wait_for(start_zor(s, args)); }

json evaluate_json(const Scratch& s, const std::string& model, std::vector<std::string> more) {
  std::vector<std::string> args{"evaluate", model, "--json"};
  args.insert(args.end(), more.begin(), more.end());
  const Child r = zor(s, args);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(zor_folders(s), 0U) << "a worker's folder was left behind";
  return json::parse(r.out, nullptr, false);
}

const json& component(const json& measures, const std::string& name) {
  for (const json& c : measures.at("components")) {
    if (c.at("name") == name) return c;
  }
  static const json none;
  ADD_FAILURE() << "no component " << name;
  return none;
}

// Each test fails only for its own component, surely: every session
// isolates its fault, with detection 1, for every rule.
TEST(Evaluate, DiagonalModelIsolatesEveryComponent) {
  Scratch s;
  const std::string model = s / "diag.csv";
  write_file(model, "T1,T2,T3,T4\nA,1,0,10000,10000,10000\nB,1,10000,0,10000,10000\n"
                    "C,1,10000,10000,0,10000\nD,1,10000,10000,10000,0\n");
  for (const std::vector<std::string>& rule :
       {std::vector<std::string>{"--choose", "score", "--strategy", "1"},
        {"--choose", "score", "--strategy", "3"},
        {"--choose", "info"}}) {
    SCOPED_TRACE(rule.back());
    std::vector<std::string> args = rule;
    args.insert(args.end(), {"--runs", "3", "--jobs", "2"});
    const json out = evaluate_json(s, model, args);
    const json& m = out.at("measures");
    EXPECT_EQ(m.at("sessions"), 12);
    EXPECT_DOUBLE_EQ(m.at("detection_rate").get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(m.at("isolation_rate").get<double>(), 1.0);
    EXPECT_EQ(m.at("conclusion_sizes"), json({{"1", 12}}));
    for (const json& c : m.at("components")) EXPECT_DOUBLE_EQ(c.at("correct").get<double>(), 1.0);
  }
}

// Two identical rows are isolated only as a group of two; a row that
// passes every test is never detected and never isolated alone.
TEST(Evaluate, IdenticalRowsAndAnUndetectableComponent) {
  Scratch s;
  const std::string model = s / "m.csv";
  write_file(model, "T1,T2,T3\nA,1,0,10000,10000\nB,1,0,10000,10000\nC,1,10000,1000,10000\n"
                    "D,1,10000,10000,1000\nX,1,10000,10000,10000\n");
  const json out = evaluate_json(s, model, {"--runs", "4", "--jobs", "3"});
  const json& m = out.at("measures");
  for (const char* name : {"A", "B"}) {
    SCOPED_TRACE(name);
    const json& c = component(m, name);
    EXPECT_DOUBLE_EQ(c.at("detection").get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(c.at("correct").get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(c.at("group").get<double>(), 1.0);
  }
  // X passes every test; so may C and D: the three are what is left once
  // every test passed, and are concluded on together.
  const json& x = component(m, "X");
  EXPECT_DOUBLE_EQ(x.at("detection").get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(x.at("correct").get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(x.at("group").get<double>(), 1.0);
  // Detection from the matrix exactly: 1 - 0.1 for C and D.
  EXPECT_NEAR(component(m, "C").at("detection").get<double>(), 0.9, 1e-12);
  // The confusion table: A's sessions share one between A and B.
  const std::vector<std::vector<double>> confusion = m.at("confusion");
  EXPECT_DOUBLE_EQ(confusion[0][0], 2.0);
  EXPECT_DOUBLE_EQ(confusion[0][1], 2.0);
  for (const json& session : m.at("sessions_played")) {
    if (session.at("component") == 0) {
      EXPECT_EQ(session.at("named"), json({0, 1}));
    }
    if (session.at("component") == 4) {
      EXPECT_NE(session.at("end"), "component");
    }
  }
}

// Eight tests, each uncertain for every component: too many branches to
// play them all, so every run is sampled.
constexpr char kSampledModel[] =
    "T1,T2,T3,T4,T5,T6,T7,T8\n"
    "A,1,1500,9000,8500,2000,9000,8000,1500,9000\nB,1,9000,1500,8500,9000,2000,9000,8500,1500\n"
    "C,1,8500,9000,1500,9000,8500,2000,9000,8500\nD,1,2000,8500,9000,1500,9000,9000,2000,9000\n"
    "E,1,9000,9000,9000,9000,1500,1500,9000,9000\n";

// The same seed gives the same report for one and for four workers; another
// seed draws other answers.
TEST(Evaluate, SameSeedSameReportForAnyNumberOfWorkers) {
  Scratch s;
  const std::string model = s / "noisy.csv";
  write_file(model, kSampledModel);
  const Child one = zor(s, {"evaluate", model, "--json", "--runs", "3", "--jobs", "1"});
  const Child four = zor(s, {"evaluate", model, "--json", "--runs", "3", "--jobs", "4"});
  const Child other = zor(s, {"evaluate", model, "--json", "--runs", "3", "--seed", "7"});
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_EQ(four.code, 0) << four.err;
  EXPECT_EQ(one.out, four.out);
  const json a = json::parse(one.out);
  const json b = json::parse(other.out);
  EXPECT_EQ(a.at("measures").at("sampled_components"), 5);
  EXPECT_NE(a.at("measures").at("sessions_played"), b.at("measures").at("sessions_played"));
}

// The workers' libraries share the processors out: each gets ZOR_THREADS =
// processors / jobs (at least 1) unless the user set it, as the library's
// report of its worker cap (ZOR_ENGINE_INFO, written at each load) shows.
TEST(Evaluate, JobsShareTheProcessorsOutThroughTheEngineThreadCap) {
  Scratch s;
  const std::string model = s / "noisy.csv";
  write_file(model, "T1,T2,T3,T4\nA,1,500,9500,9300,600\nB,1,9500,600,9400,9500\n"
                    "C,1,9400,9500,500,9600\nD,1,700,9500,9500,400\nE,1,9500,9400,9500,9500\n");
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  const int cpus = CPU_COUNT(&set);
  const struct {
    std::optional<std::string> user;
    const char* jobs;
    int expected;
  } cases[] = {{std::nullopt, "2", std::max(1, cpus / 2)}, {std::nullopt, "1", std::min(64, cpus)}, {"3", "2", 3}};
  for (const auto& c : cases) {
    const std::string info = s / "engine-info.txt";
    std::remove(info.c_str());
    zor::frontend_test::Launch l;
    l.args = {"evaluate", model, "--runs", "1", "--jobs", c.jobs};
    l.tmpdir = s.tmp();
    l.env["ZOR_ENGINE_INFO"] = info;
    l.env["ZOR_THREADS"] = c.user;
    const Child r = wait_for(zor::frontend_test::start(l, s));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string text = read_file(info);
    const std::string workers = "workers: " + std::to_string(c.expected) + " (ZOR_THREADS=";
    EXPECT_NE(text.find(workers), std::string::npos) << "--jobs " << c.jobs << ": " << text;
  }
}

// A sampled session's answers are drawn, in the order asked, from the
// generator seeded for its component and run (runs numbered from 0): a
// test passes when the draw is below the entry's pass probability.
TEST(Evaluate, SampledAnswersComeFromEachRunsOwnSeed) {
  Scratch s;
  const std::string model = s / "noisy.csv";
  write_file(model, kSampledModel);
  const json out = evaluate_json(s, model, {"--runs", "2", "--seed", "5"});
  const json& sessions = out.at("measures").at("sessions_played");
  ASSERT_EQ(sessions.size(), 10U);
  const std::vector<std::vector<int>> entries{{1500, 9000, 8500, 2000, 9000, 8000, 1500, 9000},
                                              {9000, 1500, 8500, 9000, 2000, 9000, 8500, 1500},
                                              {8500, 9000, 1500, 9000, 8500, 2000, 9000, 8500},
                                              {2000, 8500, 9000, 1500, 9000, 9000, 2000, 9000},
                                              {9000, 9000, 9000, 9000, 1500, 1500, 9000, 9000}};
  std::set<int> runs;
  for (const json& session : sessions) {
    const int c = session.at("component");
    const int run = session.at("run");
    runs.insert(run);
    EXPECT_EQ(session.at("weight"), 1.0);
    zor::frontend::Random draw(zor::frontend::session_seed(5, c, run));
    std::string expected;
    for (const int t : session.at("tests")) {
      const double pass = entries[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)] / 10000.0;
      expected += draw.uniform() < pass ? 'P' : 'F';
    }
    EXPECT_EQ(session.at("answers"), expected) << c << " run " << run;
  }
  EXPECT_EQ(runs, (std::set<int>{0, 1}));
}

// The standard errors printed are those of the figures over the sessions
// played: worked out again from the report's own sessions by the figures'
// functions (whose formulas evaluation_figures_test pins by hand), at 4 runs
// (the few-runs error) and at 12 (the spread over the runs). That they
// match the spread over seeds is a study of 40 evaluations, in
// bench/evaluate_calibration.sh.
TEST(Evaluate, StandardErrorsAreThoseOfTheSessionsPlayed) {
  namespace ev = zor::frontend::evaluation;
  Scratch s;
  const std::string model = s / "noisy.csv";
  write_file(model, kSampledModel);
  const std::vector<std::vector<int>> matrix = {
      {1500, 9000, 8500, 2000, 9000, 8000, 1500, 9000}, {9000, 1500, 8500, 9000, 2000, 9000, 8500, 1500},
      {8500, 9000, 1500, 9000, 8500, 2000, 9000, 8500}, {2000, 8500, 9000, 1500, 9000, 9000, 2000, 9000},
      {9000, 9000, 9000, 9000, 1500, 1500, 9000, 9000}};
  for (const char* runs : {"4", "12"}) {
    SCOPED_TRACE(runs);
    const json out = evaluate_json(s, model, {"--runs", runs, "--seed", "3"});
    const json& m = out.at("measures");
    std::vector<ev::Session> sessions;
    for (const json& j : m.at("sessions_played")) {
      ev::Session x;
      x.component = j.at("component");
      x.run = j.at("run");
      x.end = zor::frontend::session::end_from_data_word(j.at("end").get<std::string>()).value();
      x.named = j.at("named").get<std::vector<int>>();
      x.tests = j.at("tests").get<std::vector<int>>();
      x.answers = j.at("answers");
      x.cost = j.at("cost");
      x.weight = j.at("weight");
      sessions.push_back(std::move(x));
    }
    std::vector<bool> exact;
    for (const auto& row : matrix) exact.push_back(ev::evaluated_exactly(row));
    const ev::Measures want = ev::measure(matrix, exact, sessions);
    EXPECT_DOUBLE_EQ(m.at("isolation_rate_se").get<double>(), want.correct.se);
    EXPECT_DOUBLE_EQ(m.at("group_isolation_rate_se").get<double>(), want.held.se);
    EXPECT_DOUBLE_EQ(m.at("none_rate_se").get<double>(), want.none.se);
    EXPECT_DOUBLE_EQ(m.at("tests").at("mean").get<double>(), want.tests.value);
    EXPECT_DOUBLE_EQ(m.at("tests").at("mean_se").get<double>(), want.tests.se);
    EXPECT_GT(want.tests.se, 0.0);  // answers drawn: the figure has noise
  }
}

// The example's answer trees, played whole and worked out by hand. T3 is
// asked first. C1 passes it surely and fails T1 with probability 0.9, and
// is then alone (2 tests); when T1 passes (0.1) C1 and C2 pass T2 too and
// nothing is left to tell them apart (3 tests). C3 fails T3 with 0.9 and is
// alone at once; else (0.1) T1 passes and T2 fails (0.05: the group of C2
// and C3, C1 being out) or passes (0.05: no conclusion), 3 tests. C2 passes
// T3 and T1 and fails T2 with 0.5: the group of C2 and C3, else no
// conclusion (3 tests).
TEST(Evaluate, ExactTreeOfTheExampleByHand) {
  Scratch s;
  const json out = evaluate_json(s, ZOR_EXAMPLE_MODEL, {"--runs", "3", "--seed", "2", "--no-confirm"});
  const json& m = out.at("measures");
  EXPECT_EQ(m.at("exact_components"), 3);
  EXPECT_EQ(m.at("sessions"), 9);
  struct Figure {
    const char* key;
    double value;
  };
  for (const Figure& f : {Figure{"isolation_rate", (0.9 + 0 + 0.9) / 3},
                          Figure{"group_isolation_rate", (0.9 + 0.5 + 0.95) / 3},
                          Figure{"wrong_rate", 0.0}, Figure{"none_rate", (0.1 + 0.5 + 0.05) / 3}}) {
    SCOPED_TRACE(f.key);
    EXPECT_NEAR(m.at(f.key).get<double>(), f.value, 1e-12);
    EXPECT_EQ(m.at(std::string(f.key) + "_exact"), true);
    EXPECT_EQ(m.at(std::string(f.key) + "_se"), 0.0);
  }
  const json& tests = m.at("tests");
  EXPECT_NEAR(tests.at("mean").get<double>(), (0.9 * 2 + 0.1 * 3 + 3 + 0.9 * 1 + 0.1 * 3) / 3, 1e-12);
  EXPECT_EQ(tests.at("mean_exact"), true);
  // To isolation: C1's 0.9 at 2 tests, C2's 0.5 at 3, C3's 0.9 at 1 and
  // 0.05 at 3.
  EXPECT_NEAR(tests.at("mean_to_isolation").get<double>(),
              (0.9 * 2 + 0.5 * 3 + 0.9 * 1 + 0.05 * 3) / (0.9 + 0.5 + 0.95), 1e-12);
  const json& c1 = component(m, "C1");
  EXPECT_NEAR(c1.at("correct").get<double>(), 0.9, 1e-12);
  EXPECT_NEAR(c1.at("tests").at("mean").get<double>(), 2.1, 1e-12);
  // 2 tests hold 90 % of C1's weight: the 95th percentile is 3.
  EXPECT_EQ(c1.at("tests").at("p95"), 3.0);
  EXPECT_NEAR(component(m, "C3").at("group").get<double>(), 0.05, 1e-12);
  EXPECT_NEAR(component(m, "C3").at("tests").at("mean").get<double>(), 1.2, 1e-12);
  EXPECT_EQ(m.at("distinct_sessions"), 7);  // 2 for C1 and C2 each, 3 for C3
  const Child text = zor(s, {"evaluate", ZOR_EXAMPLE_MODEL, "--runs", "3", "--seed", "2", "--no-confirm"});
  EXPECT_NE(text.out.find("Isolated alone   60 % exact"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("C1         0.9000   3 exact    90%     0%     0%    10%        2.1/3"),
            std::string::npos)
      << text.out;
}

// Deterministic models: binary64 isolates every fault in exactly 6 tests
// with the information choice; on diagonal16 the fault's own test fails at
// once, so the fault at position k (of 16 in test order) takes k tests, the
// last 15: mean (1 + 2 + ... + 15 + 15) / 16, whatever order a run asks
// the tests in. The runs' own library states (the library's noise) order
// tests that tell equally much differently, so more distinct sessions are
// played than there are components, while each run's mean stays exact.
TEST(Evaluate, ExactFiguresOfDeterministicModels) {
  Scratch s;
  struct Case {
    const char* model;
    double mean;
  };
  for (const Case& c : {Case{"binary64", 6.0}, Case{"diagonal16", 135.0 / 16.0}}) {
    SCOPED_TRACE(c.model);
    const json out = evaluate_json(s, kModels + "/" + c.model + ".csv", {"--runs", "3", "--no-confirm"});
    const json& m = out.at("measures");
    EXPECT_EQ(m.at("sessions"), 3 * out.at("components").size());
    EXPECT_GT(m.at("distinct_sessions").get<std::size_t>(), out.at("components").size());
    EXPECT_DOUBLE_EQ(m.at("tests").at("mean").get<double>(), c.mean);
    EXPECT_EQ(m.at("tests").at("mean_exact"), true);
    EXPECT_EQ(m.at("isolation_rate"), 1.0);
    EXPECT_EQ(m.at("isolation_rate_exact"), true);
  }
  const Child text = zor(s, {"evaluate", kModels + "/binary64.csv", "--runs", "2", "--no-confirm"});
  EXPECT_NE(text.out.find("Runs             128 (2 per component): 128 sessions played, "),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Tests to the end mean 6 exact, 95th percentile 6"), std::string::npos) << text.out;
}

// The cost of a session is the sum of the costs file's costs of the tests
// it asked. On a diagonal model with costs 1 to 4 the information choice
// asks the cheapest open test first: A ends after T1 (cost 1), B after T1
// and T2 (3), C and D after T1, T2 and T3 (6): mean 16 / 4 = 4, while the
// tests average (1 + 2 + 3 + 3) / 4 = 2.25.
TEST(Evaluate, CostMeanFromTheCostsFile) {
  Scratch s;
  const std::string model = s / "diag.csv";
  const std::string costs = s / "costs.csv";
  write_file(model, "T1,T2,T3,T4\nA,1,0,10000,10000,10000\nB,1,10000,0,10000,10000\n"
                    "C,1,10000,10000,0,10000\nD,1,10000,10000,10000,0\n");
  write_file(costs, "T1,1\nT2,2\nT3,3\nT4,4\n");
  const json out = evaluate_json(s, model, {"--runs", "2", "--costs", costs, "--no-confirm"});
  const json& m = out.at("measures");
  EXPECT_DOUBLE_EQ(m.at("cost").at("mean").get<double>(), 4.0);
  EXPECT_DOUBLE_EQ(m.at("cost").at("mean_to_isolation").get<double>(), 4.0);
  EXPECT_DOUBLE_EQ(m.at("tests").at("mean").get<double>(), 2.25);
  EXPECT_DOUBLE_EQ(component(m, "B").at("cost").at("mean").get<double>(), 3.0);
}

// Runs per component when --runs is not given: 20, but 2 where strategy
// 3's score chooses and with --compare.
TEST(Evaluate, DefaultRuns) {
  Scratch s;
  struct Case {
    std::vector<std::string> args;
    int runs;
  };
  for (const Case& c : {Case{{"--choose", "score", "--strategy", "1"}, 20},
                        Case{{"--choose", "score", "--strategy", "3"}, 2}, Case{{"--choose", "info"}, 20},
                        Case{{"--compare"}, 2}}) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(evaluate_json(s, ZOR_EXAMPLE_MODEL, c.args).at("runs"), c.runs);
  }
}

// The information choice: on the binary-split model of the benchmark set
// (six tests halve the suspects, beside tests more likely to fail that tell
// less, which strategy 1 asks first) every component is isolated in exactly six tests, the bound; on the
// diagonal model no test is asked twice and none after the conclusion.
TEST(Evaluate, InformationChoiceReachesTheBound) {
  Scratch s;
  {
    const json out =
        evaluate_json(s, kModels + "/binary64.csv", {"--choose", "info", "--runs", "1", "--no-confirm"});
    const json& m = out.at("measures");
    EXPECT_DOUBLE_EQ(out.at("lower_bound_bits").get<double>(), 6.0);
    EXPECT_DOUBLE_EQ(m.at("isolation_rate").get<double>(), 1.0);
    EXPECT_EQ(m.at("session_lengths"), json({{"6", 64}}));
  }
  {
    const json out =
        evaluate_json(s, kModels + "/diagonal16.csv", {"--choose", "info", "--runs", "2", "--no-confirm"});
    const json& m = out.at("measures");
    EXPECT_DOUBLE_EQ(m.at("isolation_rate").get<double>(), 1.0);
    for (const json& session : m.at("sessions_played")) {
      const std::vector<int> tests = session.at("tests");
      const int truth = session.at("component");
      EXPECT_EQ(std::set<int>(tests.begin(), tests.end()).size(), tests.size());
      // The fault's own test fails for sure and concludes at once; without
      // it, the fifteen others passing conclude.
      const auto own = std::find(tests.begin(), tests.end(), truth);
      if (own != tests.end()) {
        EXPECT_EQ(own + 1, tests.end());
      } else {
        EXPECT_EQ(tests.size(), 15U);
      }
    }
  }
}

// --compare plays the same sessions with every rule, with and without costs.
TEST(Evaluate, CompareTableCarriesEveryRule) {
  Scratch s;
  const std::string costs = s / "costs.csv";
  write_file(costs, "test,cost\nT1,50\n# T2 costs 1\nT3,2\n");
  const json out = evaluate_json(s, ZOR_EXAMPLE_MODEL, {"--compare", "--costs", costs});
  const json& rows = out.at("comparison");
  ASSERT_EQ(rows.size(), 6U);
  std::vector<std::string> names;
  for (const json& r : rows) names.push_back(r.at("rule"));
  EXPECT_EQ(names, (std::vector<std::string>{"strategy 1", "strategy 3", "info", "strategy 1 + costs",
                                             "strategy 3 + costs", "info + costs"}));
  for (const json& r : rows) {
    EXPECT_EQ(r.at("sessions"), 6);  // 3 components, 2 runs each
    EXPECT_NEAR(r.at("ratio_to_bound").get<double>(),
                r.at("tests").at("mean").get<double>() / std::log2(3.0), 1e-12);
  }
  // T1 and T3 tell as much at the start: without costs the better estimate
  // of the two (T3's, from the library's C3 0.3364) comes first, with costs
  // the cheaper T3 (T1 costs 50).
  for (const json& session : rows[2].at("sessions_played")) EXPECT_EQ(session.at("tests")[0], 2);
  for (const json& session : rows[5].at("sessions_played")) EXPECT_EQ(session.at("tests")[0], 2);
}

// diagnose --choose info on the example: each candidate's score is the gain
// worked out from the fault probabilities the library reported, h(P(fail))
// minus the sum of f(c) h(q(c,t)); before any outcome T1 and T3 tell as
// much (their gains differ by the estimate's noise only) and the better
// estimate, T3's, is recommended; after T2 failed only T3 carries information.
TEST(Evaluate, DiagnoseChoosesByInformationFromTheLibrarysPosteriors) {
  Scratch s;
  const auto h = [](double x) {
    return x <= 0.0 || x >= 1.0 ? 0.0 : -x * std::log2(x) - (1 - x) * std::log2(1 - x);
  };
  const std::vector<std::vector<double>> q{{0.9, 0.0, 0.0}, {0.0, 0.5, 0.0}, {0.0, 0.5, 0.9}};
  struct Case {
    std::vector<std::string> evidence;
    std::vector<int> offered;
    int recommended;
  };
  for (const Case& c : {Case{{}, {0, 1, 2}, 2}, Case{{"--fail", "T2"}, {2}, 2}}) {
    std::vector<std::string> args{"diagnose", ZOR_EXAMPLE_MODEL, "--choose", "info", "--json"};
    args.insert(args.end(), c.evidence.begin(), c.evidence.end());
    const Child r = zor(s, args);
    ASSERT_EQ(r.code, 0) << r.err;
    const json out = json::parse(r.out);
    EXPECT_EQ(out.at("choose"), "info");
    EXPECT_EQ(out.at("recommended").at("index"), c.recommended);
    std::vector<double> fault(3, 0.0);
    double total = 0.0;
    for (const json& comp : out.at("components")) {
      fault[comp.at("index").get<std::size_t>()] = comp.at("fault").get<double>();
      total += comp.at("fault").get<double>();
    }
    std::vector<int> offered;  // the candidates that may be recommended
    for (const json& cand : out.at("candidates")) {
      const int t = cand.at("index");
      if (!cand.at("useless").get<bool>()) offered.push_back(t);
      double fail = 0.0;
      double within = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        fail += fault[k] / total * q[k][static_cast<std::size_t>(t)];
        within += fault[k] / total * h(q[k][static_cast<std::size_t>(t)]);
      }
      EXPECT_NEAR(cand.at("score").get<double>(), h(fail) - within, 1e-9) << t;
    }
    EXPECT_EQ(offered, c.offered);
  }
}

TEST(Evaluate, RefusesBadInput) {
  Scratch s;
  const std::string costs = s / "costs.csv";
  write_file(costs, "T1,5\nT9,2\n");
  const Child bad_costs = zor(s, {"evaluate", ZOR_EXAMPLE_MODEL, "--costs", costs});
  EXPECT_EQ(bad_costs.code, 64);
  EXPECT_NE(bad_costs.err.find(costs + ":2:"), std::string::npos) << bad_costs.err;
  const Child missing = zor(s, {"evaluate", s / "none.csv"});
  EXPECT_EQ(missing.code, 2) << missing.err;
  const Child jobs = zor(s, {"evaluate", ZOR_EXAMPLE_MODEL, "--jobs", "0"});
  EXPECT_EQ(jobs.code, 64);
}

// The page: loaded in headless Chromium, the rendered document holds, for
// every rule compared, its summary, its heat map with the components named
// on both axes and the wrong conclusions marked with their counts, and
// the histogram with its count axis.
TEST(Evaluate, HtmlPageRendersInABrowser) {
  if (zor::test::chromium_path().empty()) GTEST_SKIP() << "no chromium installed";
  Scratch s;
  const std::string model = s / "noisy.csv";
  write_file(model, kSampledModel);
  const std::string page = s / "report.html";
  // A low stop level, so that some sessions conclude wrongly.
  const Child r = zor(s, {"evaluate", model, "--runs", "4", "--stop", "0.6", "--compare", "--html", page});
  ASSERT_EQ(r.code, 0) << r.err;
  // Self-contained: no reference to anything but the SVG name space.
  std::string html = read_file(page);
  const std::string svg_ns = "http://www.w3.org/2000/svg";
  for (std::size_t at = html.find(svg_ns); at != std::string::npos; at = html.find(svg_ns)) {
    html.erase(at, svg_ns.size());
  }
  EXPECT_EQ(html.find("http"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  const std::string dom = zor::test::rendered_dom(page);
  ASSERT_FALSE(dom.empty()) << "chromium rendered nothing";
  const auto count = [&dom](const std::string& what, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t at = dom.find(what, from); at < to; at = dom.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_NE(dom.find("id=\"comparison\""), std::string::npos);
  for (int rule = 1; rule <= 3; ++rule) {
    SCOPED_TRACE(rule);
    const std::size_t at = dom.find(fmt_id("rule", rule));
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = std::min(dom.find("</section>", at), dom.size());
    EXPECT_EQ(count(fmt_id("summary", rule), at, end), 1U);
    EXPECT_EQ(count(fmt_id("confusion", rule), at, end), 1U);
    EXPECT_EQ(count("class=\"row-name\"", at, end), 5U);
    EXPECT_EQ(count("class=\"column-name\"", at, end), 5U);
    EXPECT_GE(count("class=\"cell", at, end), 5U);
    EXPECT_EQ(count(fmt_id("lengths", rule), at, end), 1U);
    EXPECT_GE(count("class=\"bar\"", at, end), 1U);
    EXPECT_GE(count("class=\"tick\"", at, end), 2U);
    // Every wrong cell carries its count.
    EXPECT_EQ(count("class=\"cell wrong\"", at, end), count("class=\"count\"", at, end));
  }
  EXPECT_NE(dom.find("class=\"cell wrong\""), std::string::npos) << "no wrong conclusion to show";
}

// Ctrl-C: the workers stop, every folder goes, the report of the sessions
// finished is printed marked as partial, and zor ends as SIGINT would.
TEST(Evaluate, InterruptPrintsAPartialReportAndCleansUp) {
  struct Case {
    std::size_t folders;  // interrupt once this many worker folders exist
    int wait_ms;          // and this much later
  };
  // At once, while the workers are still loading the model (they have not
  // told where their folders are), and after the first sessions.
  for (const Case& c : {Case{2, 0}, Case{2, 700}}) {
    SCOPED_TRACE(c.wait_ms);
    Scratch s;
    const zor::frontend_test::Child child =
        start_zor(s, {"evaluate", kModels + "/random100.csv", "--jobs", "2", "--runs", "50"});
    const auto deadline = std::chrono::steady_clock::now() + zor::frontend_test::scaled(std::chrono::seconds(30));
    while (zor_folders(s) < c.folders && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(zor_folders(s), c.folders) << "the workers did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(c.wait_ms));
    ::kill(child.pid, SIGINT);
    const Child r = wait_for(child);
    EXPECT_EQ(r.signal, SIGINT) << r.err;
    EXPECT_NE(r.out.find("PARTIAL REPORT: interrupted after"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("of 5000 runs"), std::string::npos) << r.out;
    EXPECT_EQ(zor_folders(s), 0U) << "a worker's folder was left behind";
  }
}

}  // namespace
