// Repair policies played against the model, in process: the figures
// zor evaluate --repair-costs prints, worked out by hand on two parts and
// one test, at the test cost where testing stops paying.
//
// A passes T with 0.1, B always; replacing A costs 10, B 2, the check 1.
// Repairing now: B first (0.5 / 3 against 0.5 / 11), 3 + 0.5 x 11 = 8.5.
// T first: P(pass) 0.55, then B, then A: 0.55 x 3 + 0.05 x 11; after a
// fail A alone: 0.45 x 11; so T's value is cost(T) + 7.15, and T pays
// below a cost of 1.35.
#include <gtest/gtest.h>

#include "frontend/decide/repair_play.hpp"

namespace {

using namespace zor::frontend;
using namespace zor::frontend::repair;

const Matrix kTwo{{1000}, {10000}};

Costs costs_with_test(double t) { return {{t}, {10.0, 2.0}, 1.0}; }

Policy rule(const Costs& c) {
  return [c](const State& s, const std::vector<double>& f) { return recommend(f, kTwo, s, c); };
}
Policy today(const Costs& c) {
  return [c](const State& s, const std::vector<double>& f) { return conclude_then_replace(f, kTwo, s, c); };
}

TEST(RepairPlay, ExactFiguresOnTwoPartsByHand) {
  struct Case {
    double test_cost;
    double cost, tests, replacements, first_right;
  };
  // Below 1.35 the rule tests first; above it it replaces blindly.
  const Case cases[] = {
      {1.3, 1.3 + 7.15, 1.0, 1.05, 0.95},
      {1.4, 8.5, 0.0, 1.5, 0.5},
  };
  for (const Case& c : cases) {
    const Costs costs = costs_with_test(c.test_cost);
    const std::optional<repair_play::Figures> f = repair_play::exact_figures(kTwo, costs, rule(costs), 1000);
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->cost.value, c.cost, 1e-12) << c.test_cost;
    EXPECT_NEAR(f->tests.value, c.tests, 1e-12) << c.test_cost;
    EXPECT_NEAR(f->replacements.value, c.replacements, 1e-12) << c.test_cost;
    EXPECT_NEAR(f->first_right.value, c.first_right, 1e-12) << c.test_cost;
    EXPECT_EQ(f->repairs, 0U);
    EXPECT_EQ(f->cost.se, 0.0);
  }
  // Today's policy tests whatever the cost (0.5 is below the stop level):
  // at 4, 11.15 against the rule's 8.5, 23.77 % dearer.
  const Costs dear = costs_with_test(4.0);
  std::vector<repair_play::Figures> both{*repair_play::exact_figures(kTwo, dear, today(dear), 1000),
                                         *repair_play::exact_figures(kTwo, dear, rule(dear), 1000)};
  repair_play::compare_exact(both);
  EXPECT_NEAR(both[0].cost.value, 11.15, 1e-12);
  EXPECT_NEAR(both[1].vs_first->value, 8.5 / 11.15 - 1.0, 1e-12);
  // A tree past the bound is no exact figure.
  EXPECT_FALSE(repair_play::exact_figures(kTwo, dear, today(dear), 2));
}

TEST(RepairPlay, DrawnFiguresArePairedAndAgreeWithTheExactOnes) {
  const Costs c = costs_with_test(1.3);
  const std::vector<repair_play::Figures> f =
      repair_play::drawn_figures(kTwo, c, {rule(c), rule(c), today(costs_with_test(1.3))}, 2000, 7);
  ASSERT_EQ(f.size(), 3U);
  EXPECT_EQ(f[0].repairs, 4000U);
  // Within four standard errors of 8.45, 1.05 and 0.95.
  EXPECT_NEAR(f[0].cost.value, 8.45, 4 * f[0].cost.se);
  EXPECT_GT(f[0].cost.se, 0.0);
  EXPECT_NEAR(f[0].replacements.value, 1.05, 4 * f[0].replacements.se);
  EXPECT_NEAR(f[0].first_right.value, 0.95, 4 * f[0].first_right.se);
  // The same policy on the same draws: no difference and no error.
  ASSERT_TRUE(f[1].vs_first);
  EXPECT_EQ(f[1].vs_first->value, 0.0);
  EXPECT_EQ(f[1].vs_first->se, 0.0);
  EXPECT_FALSE(f[0].vs_first);
}

}  // namespace
