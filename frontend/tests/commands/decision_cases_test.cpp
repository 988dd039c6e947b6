// The decision rules as a technician meets them, zor run as a child process:
// each case a state where a conclusion, a recommendation or a ranking was
// once wrong. ZOR_PROGRAM_UNDER_TEST names another zor to run them against.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/exit_codes.hpp"
#include "frontend/tests/support/zor_child.hpp"
#include "support/test_support.hpp"

namespace {

namespace codes = zor::frontend;
using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::write_file;

const std::string kFixtures = ZOR_FIXTURES;
const std::string kBench = ZOR_BENCH_MODELS;

Ended zor(const std::vector<std::string>& args, const std::string& answers = "") {
  Launch l;
  l.args = args;
  if (const char* other = std::getenv("ZOR_PROGRAM_UNDER_TEST")) l.program = other;
  return run(l, answers);
}

json zor_json(const std::vector<std::string>& args, int code = 0) {
  const Ended r = zor(args);
  EXPECT_EQ(r.code, code) << r.err;
  return r.out.empty() ? json() : json::parse(r.out);
}

// The line of the output that starts with "Conclusion".
// The line that ends the session: "Conclusion: ..." or "No conclusion: ...".
std::string conclusion_line(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Conclusion", 0) == 0 || line.rfind("No conclusion", 0) == 0) return line;
  }
  return {};
}

const json& named(const json& components, const std::string& name) {
  for (const json& c : components) {
    if (c.at("name") == name) return c;
  }
  throw std::runtime_error("no component " + name);
}

// ---- sessions that end where the evidence supports it ----

struct SessionCase {
  const char* what;
  std::vector<std::string> args;  // after "session"
  std::string answers;
  int code;
  std::string in_conclusion;    // a piece of the conclusion line
  std::string not_in_conclusion;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.what; }

class Ending : public ::testing::TestWithParam<SessionCase> {};

TEST_P(Ending, SessionsEndOnTheRightVerdict) {
  const SessionCase& c = GetParam();
  std::vector<std::string> args{"session", "--no-confirm"};
  for (const std::string& a : c.args) args.push_back(a.rfind("@", 0) == 0 ? kFixtures + "/" + a.substr(1) : a);
  const Ended r = zor(args, c.answers);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  const std::string line = conclusion_line(r.out);
  EXPECT_NE(line.find(c.in_conclusion), std::string::npos) << r.out;
  if (!c.not_in_conclusion.empty()) {
    EXPECT_EQ(line.find(c.not_in_conclusion), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decision, Ending,
    ::testing::Values(
        // P1 and P2 hold 0.976; R1..R4 share their entries on no test left,
        // yet are no part of the conclusion.
        SessionCase{"an identical pair concludes without its unlikely look-alikes",
                    {"@amb6.csv", "--fail", "T1", "--pass", "T2,T3,T4,T5"}, "", codes::kExitGroup,
                    "the fault is in P", "R1"},
        SessionCase{"the pair concludes at 0.89 with --stop 0.85 while a look-alike shares the open tests",
                    {"@amb6.csv", "--stop", "0.85", "--fail", "T1", "--pass", "T2,T3"}, "", codes::kExitGroup,
                    "no test of the model tells them apart", "R3"},
        SessionCase{"skipping every test ends on the skipped tests, not on every component",
                    {ZOR_EXAMPLE_MODEL}, "s\ns\ns\n\n", codes::kExitSkippedOnly,
                    "no test left except the skipped T1 (#1), T2 (#2) and T3 (#3) that can tell", "the fault is in"},
        SessionCase{"outcomes unlikely under every fault end without a conclusion",
                    {"@amb6.csv", "--fail", "T1,T2,T3,T4,T5"}, "", codes::kExitImplausible,
                    "very unlikely under any single fault", "the fault is in"},
        // The estimate reaches 0.9501 for C2, the exact posterior 0.9498.
        SessionCase{"an estimate within the noise of the stop level does not conclude",
                    {"@weak10b.csv"}, "f\nf\np\nf\nf\np\np\nf\nf\np\np\n\n", codes::kExitAnswersEnded, "", "C2"}),
    [](const ::testing::TestParamInfo<SessionCase>& p) {
      std::string name = p.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// ---- diagnose: the conclusion at a stop level, and what it still recommends ----

TEST(DecisionDiagnose, StatesTheConclusionAndStillRecommendsAConfirmingTest) {
  const std::string model = kFixtures + "/confirm.csv";
  const json at_95 = zor_json({"diagnose", model, "--fail", "T1", "--json"});
  ASSERT_TRUE(at_95.is_object());
  EXPECT_EQ(at_95.at("conclusion").at("members"), json({"A"}));
  EXPECT_EQ(at_95.at("recommended").at("name"), "T2");
  EXPECT_TRUE(at_95.at("recommended").at("confirming").get<bool>());
  const json at_99 = zor_json({"diagnose", model, "--fail", "T1", "--stop", "0.99", "--json"});
  ASSERT_TRUE(at_99.is_object());
  EXPECT_TRUE(at_99.at("conclusion").is_null());
  EXPECT_EQ(at_99.at("stop"), 0.99);
  EXPECT_EQ(at_99.at("recommended").at("name"), "T2");
  const Ended text = zor({"diagnose", model, "--fail", "T1"});
  EXPECT_EQ(text.out.find("no test left"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Conclusion: A is the faulty component"), std::string::npos) << text.out;
}

// A leader tied with the rest concludes nothing at any stop level; groups
// are judged on the tests still open (T3 passed: C2 and C3 differ only on it).
TEST(DecisionDiagnose, TiesAndGroupsOfTheOpenTests) {
  const json low = zor_json({"diagnose", ZOR_EXAMPLE_MODEL, "--stop", "0.3", "--json"});
  ASSERT_TRUE(low.is_object());
  EXPECT_TRUE(low.at("conclusion").is_null()) << low.at("conclusion");
  const json passed = zor_json({"diagnose", ZOR_EXAMPLE_MODEL, "--pass", "T3", "--json"});
  ASSERT_TRUE(passed.is_object());
  ASSERT_EQ(passed.at("groups").size(), 1U);
  EXPECT_EQ(passed.at("groups")[0].at("members"), json({"C2", "C3"}));
}

// A test listed above the recommended one says why it was not chosen; at
// equal costs the recommended test has the best score of those within the
// noise of it.
TEST(DecisionDiagnose, NoTestScoresAboveTheRecommendedOneWithoutAReason) {
  const json out = zor_json({"diagnose", kBench + "/diagonal16.csv", "--json"});
  ASSERT_TRUE(out.is_object());
  double recommended = -1.0;
  for (const json& c : out.at("candidates")) {
    if (c.at("recommended").get<bool>()) recommended = c.at("score").get<double>();
  }
  ASSERT_GE(recommended, 0.0);
  for (const json& c : out.at("candidates")) {
    if (c.at("score").get<double>() > recommended) {
      EXPECT_TRUE(c.contains("why_not")) << c;
      EXPECT_GT(c.at("cost").get<double>(), 1.0) << c;
    }
  }
}

// Two components exactly as likely (C032 and C053 after T086 failed) share
// a rank; without evidence, every component of random100 and binary64 is
// one tie.
TEST(DecisionDiagnose, RanksHoldForTheWholeTable) {
  const json after = zor_json({"diagnose", kBench + "/random100.csv", "--fail", "T086", "--json"});
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(named(after.at("components"), "C032").at("rank"), named(after.at("components"), "C053").at("rank"));
  for (const char* model : {"random100.csv", "binary64.csv"}) {
    const json none = zor_json({"diagnose", kBench + "/" + model, "--json"});
    ASSERT_TRUE(none.is_object());
    for (const json& c : none.at("components")) EXPECT_EQ(c.at("rank"), 1) << model << " " << c;
  }
}

TEST(DecisionDiagnose, AnExplicitStrategyChoosesByItsScore) {
  const json out = zor_json({"diagnose", ZOR_EXAMPLE_MODEL, "--strategy", "3", "--json"});
  ASSERT_TRUE(out.is_object());
  EXPECT_EQ(out.at("choose"), "score");
  const json info = zor_json({"diagnose", ZOR_EXAMPLE_MODEL, "--strategy", "3", "--choose", "info", "--json"});
  ASSERT_TRUE(info.is_object());
  EXPECT_EQ(info.at("choose"), "info");
}

// Not-a-number answers: a true contradiction (every component has an entry
// of 0 or 10000 against an outcome) or weights that underflowed (90
// failures of probability 1e-4 under A and B); exit 4 for both.
TEST(DecisionDiagnose, AContradictionIsToldFromAnUnderflow) {
  Scratch s;
  std::string header;
  std::string rows[3] = {"A,100", "B,100", "C,100"};
  std::string failed;
  for (int t = 1; t <= 90; ++t) {
    header += (t > 1 ? "," : "") + std::string("T") + std::to_string(t);
    failed += (t > 1 ? "," : "") + std::string("T") + std::to_string(t);
    for (int k = 0; k < 3; ++k) rows[k] += k == 2 && t == 1 ? ",10000" : ",9999";
  }
  write_file(s / "m.csv", header + "\n" + rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n");
  const json under = zor_json({"diagnose", s / "m.csv", "--fail", failed, "--json"}, codes::kExitContradiction);
  ASSERT_TRUE(under.is_object());
  EXPECT_EQ(under.at("contradiction"), "underflow");
  const Ended text = zor({"diagnose", s / "m.csv", "--fail", failed});
  EXPECT_EQ(text.code, codes::kExitContradiction);
  EXPECT_NE(text.out.find("underflowed"), std::string::npos) << text.out;
  const json exact = zor_json({"diagnose", ZOR_EXAMPLE_MODEL, "--fail", "T1,T2", "--json"}, codes::kExitContradiction);
  ASSERT_TRUE(exact.is_object());
  EXPECT_EQ(exact.at("contradiction"), "exact");
}

TEST(DecisionDiagnose, ImplausibleOutcomesAreMarkedAndNotConcluded) {
  const json out = zor_json({"diagnose", kFixtures + "/amb6.csv", "--fail", "T1,T2,T3,T4,T5", "--json"});
  ASSERT_TRUE(out.is_object());
  EXPECT_FALSE(out.at("plausible").get<bool>());
  EXPECT_EQ(out.at("verdict"), "no test left");
  EXPECT_FALSE(out.at("conclusion").at("concluded").get<bool>());
  const Ended text = zor({"diagnose", kFixtures + "/amb6.csv", "--fail", "T1,T2,T3,T4,T5"});
  EXPECT_NE(text.out.find("These outcomes are very unlikely under any single fault"), std::string::npos) << text.out;
  const json fine = zor_json({"diagnose", kFixtures + "/amb6.csv", "--fail", "T1", "--json"});
  ASSERT_TRUE(fine.is_object());
  EXPECT_TRUE(fine.at("plausible").get<bool>());
}

// A field the library reads otherwise than written is named before the
// first step, and the command goes on.
TEST(DecisionDiagnose, LikelyMistakesOfTheModelAreNamedBeforeTheFirstStep) {
  Scratch s;
  write_file(s / "m.csv", "T1,T2,T3\nC1,100,1000,abc,10000\nC2,100,70000,5000,10000\nC3,100,10000,5000,1000\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"diagnose", s / "m.csv"}, std::vector<std::string>{"session", s / "m.csv"}}) {
    const Ended r = zor(args, "q\n");
    EXPECT_NE(r.err.find("2 likely mistakes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'abc'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0.4464"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(args[0] == "diagnose" ? "Components by probability" : "Suspects:"), std::string::npos)
        << r.out;
  }
  const json out = zor_json({"diagnose", s / "m.csv", "--json"});
  ASSERT_TRUE(out.is_object());
  ASSERT_EQ(out.at("findings").size(), 2U);
  EXPECT_EQ(out.at("findings")[0].at("kind"), "not-an-integer");
  EXPECT_TRUE(out.at("findings")[1].at("likely_mistake").get<bool>());
}

// ---- evaluate: the group holding the fault, and never every component ----

// Two runs per component suffice: the seed is fixed, so the sessions are the
// same on every machine, and a rule that named one member of identical rows,
// or every component, would end off the fault in about half of them.
TEST(DecisionEvaluate, ConcludesOnTheGroupHoldingTheFault) {
  for (const char* model : {"ambiguity60.csv", "pairs48.csv"}) {
    SCOPED_TRACE(model);
    Scratch s;
    const json out = zor_json({"evaluate", kBench + "/" + model, "--json", "--jobs", "4", "--runs", "2"});
    ASSERT_TRUE(out.is_object());
    const json& m = out.at("measures");
    const std::size_t components = m.at("components").size();
    // An exactly played run counts each of its sessions by its weight.
    double held = 0;
    double sessions = 0;
    for (const json& session : m.at("sessions_played")) {
      const double weight = session.at("weight");
      sessions += weight;
      const std::vector<int> named_set = session.at("named");
      const bool concluded = session.at("end") == "component" || session.at("end") == "group";
      const bool holds =
          std::find(named_set.begin(), named_set.end(), session.at("component").get<int>()) != named_set.end();
      if (concluded && holds) held += weight;
      if (concluded) {
        EXPECT_LT(named_set.size(), components) << session;
      }
    }
    EXPECT_GE(held, sessions * 0.99) << held << " of " << sessions;
  }
}

}  // namespace
