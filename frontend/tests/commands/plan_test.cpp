// zor plan as a child process: the tree of a hand-worked model, the
// invariants of a larger one, the refusals and the page in a real browser.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/tests/support/browser.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace zor::frontend_test {
namespace {

using json = nlohmann::json;

const std::string kModels = ZOR_BENCH_MODELS;
// Replacements of the example model's C1, C2, C3: 10, 2, 8.
const std::string kRepairs3 = std::string(ZOR_FIXTURES) + "/repairs3.csv";

// Two components and a test that fails for A only, surely: running it
// (cost 1) and replacing the one it names (10, then the check 1) costs 12;
// replacing blindly would cost 11 + 0.5 * 11 = 16.5.
constexpr char kPerfect[] = "T\nA,100,0\nB,100,10000\n";
constexpr char kPerfectRepairs[] = "component,cost\nA,10\nB,10\n";

struct Files {
  Scratch s;
  std::string model, repairs;
  Files(const std::string& model_text, const std::string& repairs_text)
      : model(s / "m.csv"), repairs(s / "r.csv") {
    zor::test::write_file(model, model_text);
    zor::test::write_file(repairs, repairs_text);
  }
};

TEST(Plan, TheHandWorkedTreeInText) {
  const Files f(kPerfect, kPerfectRepairs);
  const Ended r = run({"plan", f.model, "--repair-costs", f.repairs, "--check-cost", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Expected cost of the whole repair: 12.00\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[1] Run T (cost 1)\n     100.0 % of repairs; cost to go 12.00\n"
                       "     suspects A 0.500, B 0.500\n     passes (0.500): [2]\n     fails (0.500): [3]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[2] Replace B (cost 10, then the check 1)\n     50.0 % of repairs; cost to go 11.00\n"
                       "     suspects B 1.000\n     fixed (1.000): end\n"),
            std::string::npos)
      << r.out;
  // A test dearer than its saving (5.5 against 16.5 - 11): replace at once.
  const Files dear("T\nA,100,0\nB,100,10000\n", kPerfectRepairs);
  zor::test::write_file(dear.s / "c.csv", "T,6\n");
  const Ended d = run({"plan", dear.model, "--repair-costs", dear.repairs, "--check-cost", "1", "--costs",
                       dear.s / "c.csv"});
  EXPECT_NE(d.out.find("[1] Replace A (cost 10, then the check 1)"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("not fixed (0.500): A known good, [2]"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("Expected cost of the whole repair: 16.50"), std::string::npos) << d.out;
}

json plan_json(const std::vector<std::string>& args) {
  std::vector<std::string> all{"plan"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("--json");
  const Ended r = run(all);
  EXPECT_EQ(r.code, 0) << r.err;
  return json::parse(r.out, nullptr, false);
}

// Every repair either ends in a printed replacement or leaves the printed
// part through a hidden or a cut branch.
void expect_accounted(const json& p) {
  const double out = p["printed_ended_share"].get<double>() + p["hidden"]["share"].get<double>() +
                     p["cut"]["share"].get<double>();
  EXPECT_NEAR(out, 1.0, 1e-9);
  double printed = 0.0;
  for (const json& n : p["nodes"]) printed += n["share"].get<double>() * n["action"]["cost"].get<double>() +
                                             (n["action"]["kind"] == "replace" ? n["share"].get<double>() *
                                                                                     n["action"]["check_cost"].get<double>()
                                                                               : 0.0);
  EXPECT_NEAR(printed, p["printed_cost"].get<double>(), 1e-9 * printed);
}

TEST(Plan, HidesRareBranchesAndAccountsForEveryRepair) {
  const std::string noisy = kModels + "/noisy32";
  const std::vector<std::string> args{noisy + ".csv", "--costs", noisy + ".costs.csv", "--repair-costs",
                                      noisy + ".repairs.csv"};
  const json p = plan_json(args);
  ASSERT_TRUE(p.is_object());
  EXPECT_EQ(p["policy"], "rule");
  expect_accounted(p);
  EXPECT_GT(p["hidden"]["branches"].get<int>(), 0);
  // The default caps: 40 nodes printed, the rest cut and summarised.
  EXPECT_EQ(p["nodes"].size(), 40U);
  EXPECT_GT(p["cut"]["branches"].get<int>(), 0);
  EXPECT_EQ(p["expected_cost"]["drawn_repairs"], 4000);
  EXPECT_EQ(p["nodes"][1]["cost_to_go"]["drawn_repairs"], 400);
  EXPECT_EQ(p["nodes"][1]["suspects"].size(), 3U);
  EXPECT_LT(p["printed_cost"].get<double>(), p["expected_cost"]["value"].get<double>());
  // The whole repair's cost is estimated (its tree is too large), with its error.
  EXPECT_GT(p["expected_cost"]["drawn_repairs"].get<int>(), 0);
  EXPECT_GT(p["expected_cost"]["standard_error"].get<double>(), 0.0);
  for (const json& n : p["nodes"]) {
    for (const json& b : n["branches"]) {
      if (b["to"] == "hidden") {
        EXPECT_LT(n["share"].get<double>() * b["probability"].get<double>(), 0.01);
      }
      if (b["to"] == "node") {
        EXPECT_GE(n["share"].get<double>() * b["probability"].get<double>(), 0.01);
      }
      if (b["to"] == "same_as") {
        // The node named is at the same depth: one more step than here.
        EXPECT_EQ(p["nodes"][b["node"].get<std::size_t>() - 1]["depth"], n["depth"].get<int>() + 1);
      }
    }
  }
  // Nothing hidden with --hide 0 and a small model: the printed part is the whole policy.
  const json all = plan_json({ZOR_EXAMPLE_MODEL, "--repair-costs", kRepairs3,
                              "--hide", "0"});
  ASSERT_TRUE(all.is_object());
  expect_accounted(all);
  EXPECT_EQ(all["hidden"]["branches"], 0);
  EXPECT_NEAR(all["printed_cost"].get<double>(), all["expected_cost"]["value"].get<double>(), 1e-9);
  EXPECT_EQ(all["expected_cost"]["drawn_repairs"], 0);
}

TEST(Plan, PathsThatMeetInOneSituationAreOneNode) {
  // T1 and T2 mirror each other; T3 tells A from B surely. After T1 passed
  // (0.7 : 0.3) or failed (0.3 : 0.7), T3 leaves one suspect either way:
  // the two paths meet, and the node's share is both paths' 0.35 + 0.15.
  // T2 costs as much as T3 and tells less, so it is never the information
  // choice after T1.
  Files f("T1,T2,T3\nA,100,7000,3000,0\nB,100,3000,7000,10000\n", "A,1000\nB,1000\n");
  zor::test::write_file(f.s / "c.csv", "T1,0.01\nT2,200\nT3,200\n");
  const Ended r = run({"plan", f.model, "--repair-costs", f.repairs, "--costs", f.s / "c.csv", "--check-cost", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("[3] Run T3 (cost 200)\n     50.0 % of repairs; cost to go 1201.00\n"
                       "     suspects B 0.700, A 0.300\n     passes (0.700): as [4]\n     fails (0.300): as [5]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[4] Replace B (cost 1000, then the check 1)\n     50.0 % of repairs;"), std::string::npos)
      << r.out;
}

TEST(Plan, SaysWhenNoTestLeftTellsTheReplacedOneFromOthers) {
  // A and B have equal rows: after T1 fails the plan replaces one of them
  // and says that either may go first; C alike with D but dearer to replace.
  Files f("T1,T2\nA,100,0,10000\nB,100,0,10000\nC,100,10000,0\nD,100,10000,0\n", "A,10\nB,10\nC,5\nD,6\n");
  const Ended r = run({"plan", f.model, "--repair-costs", f.repairs, "--hide", "0"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Replace A (cost 10, then the check 1)\n     50.0 % of repairs; cost to go 16.50\n"
                       "     suspects A 0.500, B 0.500\n     A and B: no test left tells them apart; either may go "
                       "first\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("     C and D: no test left tells them apart; this one first, the cheapest to replace\n"),
            std::string::npos)
      << r.out;
  const json p = plan_json({f.model, "--repair-costs", f.repairs, "--hide", "0"});
  bool listed = false;
  for (const json& n : p["nodes"]) listed = listed || (n.contains("alike") && n["alike"] == json::array({"B"}));
  EXPECT_TRUE(listed);
}

TEST(Plan, TheExactOptimumIsNeverDearerThanTheRule) {
  const std::string repairs = kRepairs3;
  const json rule = plan_json({ZOR_EXAMPLE_MODEL, "--repair-costs", repairs, "--check-cost", "0.5"});
  const json exact = plan_json({ZOR_EXAMPLE_MODEL, "--repair-costs", repairs, "--check-cost", "0.5", "--exact"});
  ASSERT_TRUE(rule.is_object() && exact.is_object());
  EXPECT_EQ(exact["policy"], "exact");
  EXPECT_LE(exact["expected_cost"]["value"].get<double>(), rule["expected_cost"]["value"].get<double>() + 1e-6);
}

TEST(Plan, FitsEightyColumnsWithLongNames) {
  const std::string long_a(40, 'a');
  const std::string long_t(40, 't');
  const Files f(long_t + "\n" + long_a + ",100,0\nB,100,10000\n", "component,cost\n" + long_a + ",10\nB,10\n");
  const Ended r = run({"plan", f.model, "--repair-costs", f.repairs});
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(f.model) != std::string::npos) continue;  // the path as given
    EXPECT_LE(line.size(), 80U) << line;
  }
  EXPECT_NE(r.out.find("\xE2\x80\xA6"), std::string::npos) << "names are cut with an ellipsis";
  // JSON carries them whole.
  const json p = plan_json({f.model, "--repair-costs", f.repairs});
  EXPECT_EQ(p["nodes"][0]["action"]["test"], long_t);
}

TEST(Plan, RefusesWithASentence) {
  const Files f(kPerfect, kPerfectRepairs);
  const std::string short_of_b = f.s / "short.csv";
  zor::test::write_file(short_of_b, "component,cost\nA,10\n");
  const std::string noisy = kModels + "/noisy32";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string said;
  } cases[] = {
      {{"plan", f.model}, 64, "zor plan needs --repair-costs FILE"},
      {{"plan", f.model, "--repair-costs", short_of_b}, 64, "no replacement cost for 1 component (B)"},
      {{"plan", noisy + ".csv", "--repair-costs", noisy + ".repairs.csv", "--exact"}, 64,
       "--exact: the exact optimum works over 3^24 answers times 2^32 replaced sets"},
      {{"plan", f.model, "--repair-costs", f.repairs, "--hide", "2"}, 64, "--hide takes the share"},
      {{"plan", f.model, "--repair-costs", f.repairs, "--check-cost", "-1"}, 64, "--check-cost '-1' is not"},
      {{"plan", f.model, "--repair-costs", f.repairs, "--max-nodes", "0"}, 64, "--max-nodes takes"},
      {{"plan", f.s / "none.csv", "--repair-costs", f.repairs}, 2, "cannot read the model"},
      {{"plan", f.model, "--repair-costs", f.repairs, "--html", f.repairs}, 64, "names the input file"},
  };
  for (const Case& c : cases) {
    const Ended r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.said << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(zor::test::read_file(f.repairs), kPerfectRepairs) << "an input was written over";
}

TEST(Plan, ThePageInABrowser) {
  if (zor::test::chromium_path().empty()) GTEST_SKIP() << "no chromium installed";
  // The mirrored model of PathsThatMeetInOneSituationAreOneNode: five
  // nodes, two branches merged.
  Files f("T1,T2,T3\nA,100,7000,3000,0\nB,100,3000,7000,10000\n", "A,1000\nB,1000\n");
  zor::test::write_file(f.s / "c.csv", "T1,0.01\nT2,200\nT3,200\n");
  const std::string page = f.s / "plan.html";
  const Ended r = run({"plan", f.model, "--repair-costs", f.repairs, "--costs", f.s / "c.csv", "--check-cost", "1",
                       "--html", page});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string dom = zor::test::rendered_dom(page);
  ASSERT_FALSE(dom.empty()) << "chromium rendered nothing";
  EXPECT_NE(dom.find("Expected cost of the whole repair: 1201.01"), std::string::npos) << dom;
  const auto count = [&dom](const std::string& what) {
    int n = 0;
    for (std::size_t at = dom.find(what); at != std::string::npos; at = dom.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("class=\"node "), 5);
  EXPECT_EQ(count("href=\"#n"), 2);
  // Every "as [N]" link leads to a node of the page.
  for (std::size_t at = dom.find("href=\"#n"); at != std::string::npos; at = dom.find("href=\"#n", at + 1)) {
    const std::string id = dom.substr(at + 7, dom.find('"', at + 7) - at - 7);
    EXPECT_NE(dom.find("id=\"" + id + "\""), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace zor::frontend_test
