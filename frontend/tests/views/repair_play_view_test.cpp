// zor evaluate --repair-costs in text and JSON: drawn figures printed with
// the digits their standard errors allow, exact ones with up to four decimals,
// and the JSON with every figure at full precision beside its error.
#include "frontend/views/repair_play.hpp"

#include <string>

#include <gtest/gtest.h>

#include "frontend/decide/repair.hpp"
#include "frontend/views/decision.hpp"

namespace {

namespace views = zor::frontend::views;
namespace repair_play = zor::frontend::repair_play;

views::RepairPlayView two_policies(std::size_t repairs) {
  views::RepairPlayView v;
  v.model_given = "m.csv";
  v.model = "/m.csv";
  v.components = 32;
  v.tests = 24;
  v.costs = {{1.0}, {2.0}, 7.8};
  v.stop = 0.95;
  v.seed = 31;
  v.runs = 50;
  v.policies = {"today", "repair rule"};
  repair_play::Figures today;
  today.cost = {83.99, 1.26};
  today.replacements = {1.0281, 0.0042};
  today.first_right = {0.9731, 0.0041};
  today.tests = {9.153, 0.072};
  today.repairs = repairs;
  repair_play::Figures rule;
  rule.cost = {77.43, 1.12};
  rule.replacements = {1.0791, 0.0083};
  rule.first_right = {0.93187, 0.0019};  // an error below 2 in its place: one more digit
  rule.tests = {8.337, 0.051};
  rule.repairs = repairs;
  rule.vs_first = repair_play::Figure{-0.07766, 0.00561};
  v.figures = {today, rule};
  return v;
}

TEST(RepairPlayView, DrawnFiguresShowTheDigitsTheirErrorsAllow) {
  const std::string text = views::repair_play_text(two_policies(1600));
  EXPECT_NE(text.find("Cost                      84.0 (1.3)          77.4 (1.1)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  vs today                                -7.8 % (0.6 %)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Replacements           1.028 (0.004)       1.079 (0.008)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("First right            0.973 (0.004)     0.9319 (0.0019)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Tests                    9.15 (0.07)         8.34 (0.05)\n"), std::string::npos) << text;
  // JSON keeps the full value and its error.
  const auto j = views::repair_play_json(two_policies(1600))["repairs"]["policies"][1];
  EXPECT_DOUBLE_EQ(j["cost"]["value"].get<double>(), 77.43);
  EXPECT_DOUBLE_EQ(j["cost"]["standard_error"].get<double>(), 1.12);
  EXPECT_DOUBLE_EQ(j["vs_today"]["value"].get<double>(), -0.07766);
  EXPECT_DOUBLE_EQ(j["first_right"]["standard_error"].get<double>(), 0.0019);
}

TEST(RepairPlayView, ExactFiguresKeepUpToFourDecimalsAndNoError) {
  views::RepairPlayView v = two_policies(0);
  for (repair_play::Figures& f : v.figures) {
    for (repair_play::Figure* x : {&f.cost, &f.replacements, &f.first_right, &f.tests}) x->se = 0.0;
  }
  v.figures[1].vs_first = repair_play::Figure{8.5 / 11.15 - 1.0, 0.0};
  const std::string text = views::repair_play_text(v);
  EXPECT_NE(text.find("Cost                           83.99               77.43\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  vs today                                    -23.7668 %\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("("), text.find("(the median test cost)")) << text;
}

// The reason printed under a recommended test (the model of
// decide/repair_test.cpp: repairing now 17; T1 at 2 has V = 16.13, at 3.2
// 17.33; T2 at 4.5 has V = 16.57). The information choice's test need not
// pay on its own: the reason then names what the test that saves most
// would leave, not the chosen test's own value.
TEST(RepairActionReason, NamesWhatPaysWhenTheChosenTestDoesNotPayAlone) {
  namespace repair = zor::frontend::repair;
  const repair::Matrix m{{9000, 9000}, {1000, 10000}, {9000, 1000}};
  const std::vector<double> f{1.0 / 3, 1.0 / 3, 1.0 / 3};
  const std::vector<std::string> parts{"A", "B", "C"};
  views::RepairAction r;
  r.costs = {{2, 4.5}, {10, 5, 10}, 1.0};
  r.action = repair::recommend(f, m, repair::start_state(m), r.costs);
  ASSERT_EQ(r.action.index, 0);
  EXPECT_EQ(views::action_reasons(parts, r).front(),
            "(it pays: repairing now would cost 17.00 on average, with this test first 16.13; of the open tests, "
            "the most information per unit cost)");
  r.costs.test[0] = 3.2;
  r.action = repair::recommend(f, m, repair::start_state(m), r.costs);
  ASSERT_EQ(r.action.index, 0);
  EXPECT_EQ(views::action_reasons(parts, r).front(),
            "(testing pays: repairing now would cost 17.00 on average, with the test that saves most first 16.57; "
            "of the open tests, this one brings the most information per unit cost)");
}

}  // namespace
