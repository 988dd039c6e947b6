// The views in process, built from states given by hand: the pieces of the
// text tables, the decision's sentence and JSON from a real decision of the
// rules, and the evaluate report's JSON shape. What zor prints through them
// is tested with the binary in commands/.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/decide/evaluation.hpp"
#include "frontend/decide/rules.hpp"
#include "frontend/views/decision.hpp"
#include "frontend/views/evaluate_report.hpp"
#include "frontend/views/tables.hpp"

namespace {

namespace fe = zor::frontend;
namespace tables = zor::frontend::tables;
namespace views = zor::frontend::views;
namespace rules = zor::frontend::rules;
using Json = zor::frontend::output::Json;

std::set<std::string> keys(const Json& object) {
  std::set<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.insert(it.key());
  return out;
}

// ---- tables ----

// Twenty characters, each 5 %: 0.024 rounds to none, 0.026 to one.
TEST(ViewsTables, BarFillsOneCharacterPerFivePercent) {
  EXPECT_EQ(tables::bar(0.5), std::string(10, '#') + std::string(10, '.'));
  EXPECT_EQ(tables::bar(0.024), std::string(20, '.'));
  EXPECT_EQ(tables::bar(0.026), "#" + std::string(19, '.'));
  EXPECT_EQ(tables::bar(1.7), std::string(20, '#'));
  EXPECT_EQ(tables::bar(-1.0), std::string(20, '.'));
}

TEST(ViewsTables, WrapBreaksAtBlanksAndIndentsTheFollowingLines) {
  struct Case {
    const char* text;
    std::size_t width, indent;
    const char* wrapped;
  };
  for (const Case& c : {Case{"aaa bbb ccc", 7, 2, "aaa bbb\n  ccc\n"}, Case{"aaa bbb ccc", 8, 0, "aaa bbb\nccc\n"},
                        Case{"aaa bbb ccc", 11, 2, "aaa bbb ccc\n"},
                        Case{"abcdefghij k", 5, 0, "abcdefghij\nk\n"},  // a longer word stands alone
                        Case{"aaa bbb ccc", 0, 2, "aaa bbb ccc\n"}}) {
    EXPECT_EQ(tables::wrap(c.text, c.width, c.indent), c.wrapped) << c.text << " at " << c.width;
  }
}

TEST(ViewsTables, ListsRowsAndCells) {
  EXPECT_EQ(tables::either({"A"}), "A");
  EXPECT_EQ(tables::either({"A", "B"}), "A or B");
  EXPECT_EQ(tables::either({"A", "B", "C"}), "A, B or C");
  EXPECT_EQ(tables::listed({"T1", "T2", "T3"}, " and "), "T1, T2 and T3");
  EXPECT_EQ(tables::rows_shown(std::nullopt, 40), tables::kDefaultTop);
  EXPECT_EQ(tables::rows_shown(std::nullopt, 3), 3U);
  EXPECT_EQ(tables::rows_shown(std::size_t{0}, 40), 40U);
  EXPECT_EQ(tables::rows_shown(std::size_t{5}, 40), 5U);
  // A name column: the widest name, but what the terminal leaves beside the
  // fixed columns; never narrower than the header.
  EXPECT_EQ(tables::name_width({"C1", "Main board"}, 9, 80, 40), 10U);
  EXPECT_EQ(tables::name_width({"C1", "Main board"}, 9, 48, 40), 9U);
  EXPECT_EQ(tables::cell("C1", 4), "C1  ");
  EXPECT_EQ(tables::cell("Main board", 5), "Main\xE2\x80\xA6");
}

// ---- the decision ----

const std::vector<std::vector<int>> kExample{{1000, 10000, 10000}, {10000, 5000, 10000}, {10000, 5000, 1000}};

views::DecisionView view_of(const std::vector<std::string>& names, const std::vector<std::vector<int>>& matrix,
                            const std::vector<double>& fault, const std::vector<rules::TestState>& tests,
                            const std::vector<fe::Outcome>& outcomes) {
  views::DecisionView v;
  v.model_given = "m.csv";
  v.model = "/data/m.csv";
  for (std::size_t t = 0; t < tests.size(); ++t) v.test_names.push_back("T" + std::to_string(t + 1));
  rules::Input in;
  in.matrix = matrix;
  in.fault = fault;
  in.tests = tests;
  for (std::size_t t = 0; t < tests.size(); ++t) {
    double pass = 0.0;
    for (std::size_t k = 0; k < fault.size(); ++k) pass += fault[k] * matrix[k][t] / rules::kEntryScale;
    in.pass.push_back(pass);
    fe::TestState ts;
    ts.outcome = outcomes[t];
    ts.pass = pass;
    v.tests.push_back(ts);
    if (tests[t] == rules::TestState::kOpen) {
      rules::CandidateIn c;
      c.test = static_cast<int>(t);
      c.score = 1.0 - pass;
      in.candidates.push_back(c);
    }
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    v.comps.push_back({names[k], 1.0 / static_cast<double>(names.size()), 1.0 - fault[k]});
  }
  v.decision = rules::decide(in);
  return v;
}

// The example with T3 failed: only C3 fails it often, and with the fault
// all on it the rules conclude on C3; T1 and T2 remain as confirming tests.
TEST(ViewsDecision, AConclusionInTextAndJson) {
  const views::DecisionView v =
      view_of({"C1", "C2", "C3"}, kExample, {0.0, 0.0, 1.0},
              {rules::TestState::kOpen, rules::TestState::kOpen, rules::TestState::kFailed},
              {fe::Outcome::kUnknown, fe::Outcome::kUnknown, fe::Outcome::kFailed});
  ASSERT_EQ(v.decision.verdict, rules::Verdict::kComponent);
  EXPECT_EQ(views::conclusion_text({"C1", "C2", "C3"}, v.test_names, v.decision, 0.95),
            "Conclusion: C3 is the faulty component (fault probability 1.0000, stop level 0.9500)");
  EXPECT_EQ(views::outcomes_text(v.test_names, v.tests), "T3 failed");
  const Json j = views::decision_json(v);
  EXPECT_EQ(keys(j), (std::set<std::string>{"zor_version", "schema", "model", "model_absolute", "strategy",
                                            "choose", "consistent", "contradiction", "plausible", "stop",
                                            "verdict", "conclusion", "components", "groups", "tests",
                                            "candidates", "recommended", "findings"}))
      << j.dump();
  EXPECT_EQ(j.at("verdict"), "component");
  EXPECT_EQ(j.at("conclusion").at("members"), Json::array({"C3"}));
  EXPECT_TRUE(j.at("conclusion").at("concluded").get<bool>());
  EXPECT_EQ(j.at("components").at(0).at("name"), "C3");
  EXPECT_EQ(j.at("components").at(0).at("rank"), 1);
  EXPECT_EQ(j.at("tests").at(2).at("outcome"), "failed");
  // C3 is the only suspect: no open test can move the estimate between
  // suspects, so none is recommended, each with its reason.
  ASSERT_EQ(j.at("candidates").size(), 2U);
  for (const Json& c : j.at("candidates")) {
    EXPECT_TRUE(c.at("useless").get<bool>());
    EXPECT_EQ(c.at("why"), "same entry for every suspect");
  }
  EXPECT_TRUE(j.at("recommended").is_null());
}

// Two components with identical rows share the fault: a group that no test
// of the model splits, named either way.
TEST(ViewsDecision, AGroupOfIdenticalRows) {
  const views::DecisionView v = view_of({"A", "B", "C"}, {{10000, 0}, {10000, 0}, {0, 10000}}, {0.5, 0.5, 0.0},
                                        {rules::TestState::kPassed, rules::TestState::kFailed},
                                        {fe::Outcome::kPassed, fe::Outcome::kFailed});
  ASSERT_EQ(v.decision.verdict, rules::Verdict::kGroup);
  EXPECT_EQ(views::conclusion_text({"A", "B", "C"}, v.test_names, v.decision, 0.95),
            "Conclusion: the fault is in A or B; no test of the model tells them apart (fault probability "
            "1.0000 together, stop level 0.9500)");
  const Json c = views::conclusion_json({"A", "B", "C"}, v.test_names, v.decision, 0.95);
  EXPECT_EQ(c.at("kind"), "group");
  EXPECT_EQ(c.at("members"), Json::array({"A", "B"}));
  EXPECT_TRUE(c.at("identical_rows").get<bool>());
  EXPECT_EQ(views::outcomes_text(v.test_names, v.tests), "T1 passed, T2 failed");
}

// ---- the evaluate report ----

TEST(ViewsEvaluate, ReportJsonShape) {
  namespace ev = zor::frontend::evaluation;
  namespace report = zor::frontend::evaluate_report;
  ev::Session s;
  s.component = 0;
  s.end = ev::End::kComponent;
  s.named = {0};
  s.tests = {0};
  s.answers = "F";
  s.cost = 1.0;
  ev::Session t = s;
  t.component = 1;
  t.named = {1};
  t.answers = "P";
  report::Report rep;
  rep.model_given = rep.model_absolute = "two.csv";
  rep.components = {"A", "B"};
  rep.tests = {"T1"};
  rep.runs = 1;
  rep.rules = {"info"};
  rep.against = {-1};
  const std::vector<std::vector<int>> two{{0}, {10000}};
  rep.measures = {ev::measure(two, {true, true}, {s, t})};
  rep.bounds = report::bounds_of(two, rep.stop);
  const Json j = report::report_json(rep);
  ASSERT_TRUE(j.contains("measures")) << j.dump();
  const Json& m = j.at("measures");
  EXPECT_EQ(m.at("sessions"), 2);
  EXPECT_DOUBLE_EQ(m.at("isolation_rate").get<double>(), 1.0);
  EXPECT_TRUE(m.at("isolation_rate_exact").get<bool>());
  EXPECT_EQ(m.at("components").size(), 2U);
  EXPECT_EQ(m.at("sessions_played").size(), 2U);
  EXPECT_EQ(m.at("sessions_played").at(0).at("end"), "component");
  // Two classes of probability 1/2: one question (Huffman 1); at stop 0.95
  // Fano's floor is 1 - h(0.05) = 1 - 0.286397 (one other class: no
  // e log2(K - 1) term).
  const Json& b = j.at("bounds");
  EXPECT_EQ(b.at("classes"), 2);
  EXPECT_DOUBLE_EQ(b.at("least_mean_tests").get<double>(), 1.0);
  EXPECT_NEAR(b.at("least_mean_tests_at_stop").get<double>(), 0.713603, 1e-6);
  EXPECT_EQ(j.at("rule"), "info");
  EXPECT_FALSE(j.contains("comparison"));  // one rule: its measures, no comparison
  const std::string text = report::report_text(rep, 80);
  EXPECT_NE(text.find("\nIsolated alone   100 % exact\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nWrong conclusion 0 % exact\n"), std::string::npos) << text;
}

}  // namespace

namespace {

// The Tests table prints each P(pass) with the digits its standard error
// allows (0.0042: three decimals; 0.00015: four), a test with a result as
// it is; JSON keeps the full value and its error.
TEST(ViewsDecision, PassProbabilitiesShowTheDigitsTheirNoiseAllows) {
  views::DecisionView v =
      view_of({"C1", "C2", "C3"}, kExample, {0.3, 0.3, 0.4},
              {rules::TestState::kOpen, rules::TestState::kOpen, rules::TestState::kFailed},
              {fe::Outcome::kUnknown, fe::Outcome::kUnknown, fe::Outcome::kFailed});
  v.tests[0].pass = 0.612345;
  v.tests[1].pass = 0.787654;
  v.pass_se = {0.0042, 0.00015, 0.0};
  const std::string text = views::decision_text(v);
  EXPECT_NE(text.find("  1  T1    unknown    0.612\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  2  T2    unknown   0.7877\n"), std::string::npos) << text;
  const Json j = views::decision_json(v);
  EXPECT_DOUBLE_EQ(j.at("tests").at(0).at("pass").get<double>(), 0.612345);
  EXPECT_DOUBLE_EQ(j.at("tests").at(0).at("pass_se").get<double>(), 0.0042);
}

}  // namespace
