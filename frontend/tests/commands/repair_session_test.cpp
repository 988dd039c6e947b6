// zor session and diagnose with --repair-costs, as a child process: each
// dialogue rule of a repair with a case that breaks when the rule does, and
// the cost totals worked out by hand.
//
// The example model (C1, C2, C3 x T1, T2, T3) with the replacement costs
// C1 10, C2 2, C3 8 (fixtures/repairs3.csv), the check at 2 and every test
// at 1. T3 failing leaves C3 alone (C1 and C2 pass T3 always); T3 and T1
// passing leave C2 ahead (0.83) with C1 and C3 behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/exit_codes.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace {

using json = nlohmann::json;
using zor::frontend_test::Ended;
using zor::frontend_test::Scratch;
using zor::frontend_test::run;
using zor::test::read_file;

const std::string kRepairs = std::string(ZOR_FIXTURES) + "/repairs3.csv";

std::vector<std::string> repair_args(std::vector<std::string> more = {}) {
  std::vector<std::string> args{"session", ZOR_EXAMPLE_MODEL, "--repair-costs", kRepairs, "--check-cost", "2"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The session's --json document after the answers.
json repaired(const std::string& answers, Ended* ended = nullptr, std::vector<std::string> more = {}) {
  more.push_back("--json");
  const Ended r = run(repair_args(more), answers);
  if (ended != nullptr) *ended = r;
  return json::parse(r.out);
}

void expect_tally(const json& t, int tests, int replacements, double test_cost, double replacement_cost,
                  double check_cost) {
  EXPECT_EQ(t["tests"], tests);
  EXPECT_EQ(t["replacements"], replacements);
  EXPECT_EQ(t["checks"], replacements);  // one check after each replacement
  EXPECT_DOUBLE_EQ(t["test_cost"].get<double>(), test_cost);
  EXPECT_DOUBLE_EQ(t["replacement_cost"].get<double>(), replacement_cost);
  EXPECT_DOUBLE_EQ(t["check_cost"].get<double>(), check_cost);
  EXPECT_DOUBLE_EQ(t["total"].get<double>(), test_cost + replacement_cost + check_cost);
}

TEST(RepairSession, FixedAfterAReplacementEndsTheSession) {
  Ended r;
  // T3 fails: Replace C3 is recommended; fixed ends it, and the lines after
  // are never read (a session that went on would end as answers ended).
  const json j = repaired("fail\nfixed\npass\npass\n", &r);
  EXPECT_EQ(r.code, zor::frontend::kExitOk) << r.err;
  EXPECT_EQ(j["outcome"], "fixed");
  EXPECT_EQ(j["component"]["name"], "C3");
  ASSERT_EQ(j["path"].size(), 2U);
  EXPECT_EQ(j["path"][1]["replace"], "C3");
  EXPECT_EQ(j["path"][1]["answer"], "fixed");
  EXPECT_EQ(j["path"][1]["chosen"], "recommended");
  // T3 1, replacing C3 8, its check 2: 11.
  expect_tally(j["tally"], 1, 1, 1.0, 8.0, 2.0);
  EXPECT_DOUBLE_EQ(j["cost"].get<double>(), 11.0);
  EXPECT_NE(r.err.find("Repaired: replacing C3 fixed the unit"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Next: Replace C3 (cost 8, then the check 2)"), std::string::npos) << r.err;
}

TEST(RepairSession, NotFixedLeavesThePartKnownGoodAndGoesOn) {
  Ended r;
  // T3 and T1 pass: Replace C2; not fixed makes C2 known good, so the next
  // step is no longer C2 (T2 tells C1 from C3), then T2 passes and C1 is
  // replaced and fixes the unit.
  const json j = repaired("pass\npass\nnot fixed\npass\nfixed\n", &r);
  EXPECT_EQ(r.code, zor::frontend::kExitOk) << r.err;
  EXPECT_EQ(j["outcome"], "fixed");
  const json& p = j["path"];
  ASSERT_EQ(p.size(), 5U) << p.dump();
  EXPECT_EQ(p[2]["replace"], "C2");
  EXPECT_EQ(p[2]["answer"], "not fixed");
  EXPECT_EQ(p[3]["test"], "T2");
  EXPECT_EQ(p[4]["replace"], "C1");
  for (const json& step : p) EXPECT_EQ(step["chosen"], "recommended") << step.dump();
  EXPECT_NE(r.err.find("C2 is known good"), std::string::npos) << r.err;
  // The suspects after the failed check: C2 is out of them.
  EXPECT_NE(r.err.find("C2 0.0000"), std::string::npos) << r.err;
  // Tests 3, replacements C2 2 + C1 10, two checks 4: 19.
  expect_tally(j["tally"], 3, 2, 3.0, 12.0, 4.0);
}

TEST(RepairSession, AnotherTestOrAnotherPartInsteadIsRecordedAsTyped) {
  Ended r;
  // Replace C3 is recommended after T3 fails; the technician runs T1 and
  // replaces C1 first (not fixed), then the recommended C3 fixes it.
  const json j = repaired("fail\nT1 pass\nreplace C1 not fixed\nfixed\n", &r);
  EXPECT_EQ(r.code, zor::frontend::kExitOk) << r.err;
  const json& p = j["path"];
  ASSERT_EQ(p.size(), 4U) << p.dump();
  EXPECT_EQ(p[1]["test"], "T1");
  EXPECT_EQ(p[1]["chosen"], "typed");
  EXPECT_EQ(p[2]["replace"], "C1");
  EXPECT_EQ(p[2]["chosen"], "typed");
  EXPECT_EQ(p[3]["replace"], "C3");
  EXPECT_EQ(p[3]["chosen"], "recommended");
  // Tests T3 + T1, replacements C1 10 + C3 8, two checks: 2 + 18 + 4 = 24.
  expect_tally(j["tally"], 2, 2, 2.0, 18.0, 4.0);
}

TEST(RepairSession, EverySuspectReplacedContradictsTheModelAndAnUndoTakesItBack) {
  Ended r;
  // T3 fails and C3, the only suspect, does not fix the unit.
  const json gone = repaired("fail\nnot fixed\n", &r);
  EXPECT_EQ(r.code, zor::frontend::kExitContradiction) << r.err;
  EXPECT_EQ(gone["outcome"], "no suspect left");
  // As a contradiction: no fault probability, C3 not offered again.
  EXPECT_EQ(gone["consistent"], false);
  for (const json& c : gone["suspects"]) EXPECT_TRUE(c["fault"].is_null()) << gone.dump();
  EXPECT_NE(gone["conclusion"].get<std::string>().find("replaced (C3)"), std::string::npos);
  // Undone, the replacement costs nothing and C3 is a suspect again.
  Scratch s;
  const Ended u = run(repair_args({"--json", "--log", s / "log.jsonl"}), "fail\nnot fixed\nundo\nfixed\n");
  EXPECT_EQ(u.code, zor::frontend::kExitOk) << u.err;
  const json j = json::parse(u.out);
  EXPECT_EQ(j["path"].size(), 2U);
  expect_tally(j["tally"], 1, 1, 1.0, 8.0, 2.0);
  const std::string log = read_file(s / "log.jsonl");
  EXPECT_NE(log.find("\"action\":\"undo\",\"component\":\"C3\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"action\":\"replace\",\"component\":\"C3\",\"component_index\":2,\"answer\":\"not fixed\""),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"replacement_cost\":8.0,\"check_cost\":2.0"), std::string::npos) << log;
}

TEST(RepairSession, WrongRepairAnswersAreAskedAgain) {
  Ended r;
  // fixed while a test is recommended, a part not in the model, a part
  // already known good: each asked again, nothing recorded.
  const json j = repaired("fixed\nreplace C9 fixed\nreplace C2 not fixed\nreplace C2 fixed\nq\n", &r);
  EXPECT_EQ(r.code, zor::frontend::kExitQuit) << r.err;
  EXPECT_NE(r.err.find("The next step is a test, T3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No component is named 'C9'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("C2 was replaced already and is known good"), std::string::npos) << r.err;
  ASSERT_EQ(j["path"].size(), 1U);
  expect_tally(j["tally"], 0, 1, 0.0, 2.0, 2.0);
}

TEST(RepairSession, ReportAndDiagnoseNameTheAction) {
  Scratch s;
  const Ended r = run(repair_args({"--report", s / "r.html"}), "fail\nnot fixed\nundo\nfixed\n");
  EXPECT_EQ(r.code, zor::frontend::kExitOk) << r.err;
  EXPECT_NE(r.out.find("Tests 1 (cost 1), replacements 1 (cost 8), checks 1 (cost 2); total 11"), std::string::npos)
      << r.out;
  const std::string page = read_file(s / "r.html");
  EXPECT_NE(page.find("<td>Replace C3</td><td>fixed</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td>Replace C3</td><td>not fixed (undone)</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("total cost 11."), std::string::npos) << page;

  // diagnose: the action after T3 failed, in text and JSON.
  const Ended d = run({"diagnose", ZOR_EXAMPLE_MODEL, "--repair-costs", kRepairs, "--check-cost", "2", "--fail", "T3",
                       "--json"});
  ASSERT_EQ(d.code, 0) << d.err;
  const json a = json::parse(d.out)["action"];
  EXPECT_EQ(a["kind"], "replace");
  EXPECT_EQ(a["component"], "C3");
  EXPECT_DOUBLE_EQ(a["cost"].get<double>(), 8.0);
  EXPECT_DOUBLE_EQ(a["repair_now"].get<double>(), 10.0);  // C3 sure: 8 + 2
}

TEST(RepairSession, RepairOptionsAreRefusedWithASentence) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"session", ZOR_EXAMPLE_MODEL, "--check-cost", "2"}, "--check-cost chooses among replacements and needs --repair-costs"},
      {{"session", ZOR_EXAMPLE_MODEL, "--exact"}, "--exact chooses among replacements and needs --repair-costs"},
      {{"session", std::string(ZOR_BENCH_MODELS) + "/noisy32.csv", "--repair-costs",
        std::string(ZOR_BENCH_MODELS) + "/noisy32.repairs.csv", "--exact"},
       "--exact: the exact optimum works over"},
  };
  for (const Case& c : cases) {
    const Ended r = run(c.args, "q\n");
    EXPECT_EQ(r.code, zor::frontend::kExitUsage) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(RepairSession, ExactChoosesByTheOptimumAndRefusesSkips) {
  Ended r;
  const json j = repaired("skip\nfail\nfixed\n", &r, {"--exact"});
  EXPECT_EQ(r.code, zor::frontend::kExitOk) << r.err;
  EXPECT_NE(r.err.find("With --exact every test is planned for"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the exact optimum over every answer"), std::string::npos) << r.err;
  EXPECT_EQ(j["outcome"], "fixed");
}

// A and B of examples/ambiguous.csv have identical rows: after T1 fails no
// test tells them apart, and the replacement says so rather than naming
// one as if the evidence preferred it.
TEST(RepairSession, AReplacementAmongPartsNoTestTellsApartSaysSo) {
  struct Case {
    const char* costs;
    const char* first;  // "" when either may go first
    const char* says;
  };
  const Case cases[] = {
      {"A,5\nB,5\nC,5\nD,5\n", "", "no test left tells them apart; either may go first"},
      {"A,9\nB,5\nC,5\nD,5\n", "B", "B and A: no test left tells them apart; this one first, the cheapest to replace"},
  };
  for (const Case& c : cases) {
    Scratch s;
    zor::test::write_file(s / "r.csv", c.costs);
    const std::vector<std::string> args{"diagnose", std::string(ZOR_EXAMPLES) + "/ambiguous.csv", "--fail", "T1",
                                        "--repair-costs", s / "r.csv", "--check-cost", "1"};
    zor::frontend_test::Launch wide;
    wide.args = args;
    wide.env["COLUMNS"] = "200";  // the sentence on one line
    const Ended text = run(wide);
    EXPECT_NE(text.out.find(c.says), std::string::npos) << text.out;
    std::vector<std::string> with_json = args;
    with_json.push_back("--json");
    const json a = json::parse(run(with_json).out)["action"];
    EXPECT_EQ(a["kind"], "replace");
    ASSERT_EQ(a["alike"].size(), 1U) << a.dump();
    if (*c.first != '\0') {
      EXPECT_EQ(a["component"], c.first);
    }
    // The two named are A and B, whichever goes first.
    const std::string pair = a["component"].get<std::string>() + a["alike"][0].get<std::string>();
    EXPECT_TRUE(pair == "AB" || pair == "BA") << pair;
  }
}

// zor evaluate --repair-costs on two parts and one test (worked out in
// decide/repair_play_test.cpp): at test cost 4 today's policy tests first,
// 4 + 7.15, and the repair rule replaces B, then A, 3 + 0.5 x 11 = 8.5.
TEST(RepairEvaluate, ComparesTodayTheRuleAndTheOptimumExactly) {
  Scratch s;
  zor::test::write_file(s / "costs.csv", "T,4\n");
  const std::string fixtures = ZOR_FIXTURES;
  const Ended r = run({"evaluate", fixtures + "/two_parts.csv", "--costs", s / "costs.csv", "--repair-costs",
                       fixtures + "/two_parts.repairs.csv", "--check-cost", "1", "--compare", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = json::parse(r.out)["repairs"];
  EXPECT_EQ(j["played"], "exact");
  ASSERT_EQ(j["policies"].size(), 3U);
  const json& today = j["policies"][0];
  const json& rule = j["policies"][1];
  EXPECT_EQ(today["policy"], "today");
  EXPECT_DOUBLE_EQ(today["cost"]["value"].get<double>(), 11.15);
  EXPECT_DOUBLE_EQ(today["first_right"]["value"].get<double>(), 0.95);
  EXPECT_TRUE(today["vs_today"].is_null());
  EXPECT_DOUBLE_EQ(rule["cost"]["value"].get<double>(), 8.5);
  EXPECT_DOUBLE_EQ(rule["replacements"]["value"].get<double>(), 1.5);
  EXPECT_DOUBLE_EQ(rule["tests"]["value"].get<double>(), 0.0);
  EXPECT_NEAR(rule["vs_today"]["value"].get<double>(), 8.5 / 11.15 - 1.0, 1e-12);
  EXPECT_EQ(rule["cost"]["standard_error"], 0.0);
  EXPECT_EQ(j["policies"][2]["policy"], "exact");
  EXPECT_DOUBLE_EQ(j["policies"][2]["cost"]["value"].get<double>(), 8.5);
  const Ended text = run({"evaluate", fixtures + "/two_parts.csv", "--costs", s / "costs.csv", "--repair-costs",
                          fixtures + "/two_parts.repairs.csv", "--check-cost", "1", "--compare"});
  EXPECT_NE(text.out.find("-23.7668 %"), std::string::npos) << text.out;

  const Ended refused = run({"evaluate", ZOR_EXAMPLE_MODEL, "--exact"});
  EXPECT_EQ(refused.code, zor::frontend::kExitUsage);
  EXPECT_NE(refused.err.find("--exact plays repairs and needs --repair-costs"), std::string::npos) << refused.err;
  const Ended no_page = run({"evaluate", fixtures + "/two_parts.csv", "--repair-costs",
                             fixtures + "/two_parts.repairs.csv", "--html", s / "e.html"});
  EXPECT_EQ(no_page.code, zor::frontend::kExitUsage);
  EXPECT_NE(no_page.err.find("--html: the page is of sessions"), std::string::npos) << no_page.err;
}

TEST(RepairEvaluate, DrawnOnALargeModelWithPairedErrors) {
  const std::string models = ZOR_BENCH_MODELS;
  const Ended r = run({"evaluate", models + "/noisy32.csv", "--costs", models + "/noisy32.costs.csv",
                       "--repair-costs", models + "/noisy32.repairs.csv", "--compare", "--runs", "3", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = json::parse(r.out)["repairs"];
  EXPECT_EQ(j["played"], "drawn");
  ASSERT_EQ(j["policies"].size(), 2U);  // no exact optimum past its bound
  for (const json& p : j["policies"]) {
    EXPECT_EQ(p["repairs"], 96);
    EXPECT_GT(p["cost"]["standard_error"].get<double>(), 0.0);
  }
  EXPECT_GT(j["policies"][1]["vs_today"]["standard_error"].get<double>(), 0.0);
}

}  // namespace
