// The repair rule, today's policy and the exact optimum on hand-worked
// models.
#include "decide/repair.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "decide/info.hpp"

namespace zor::frontend::repair {
namespace {

using rules::TestState;

// Replacement costs 10, 2, 8 and the check 2: C = 12, 4, 10. With f = 0.5,
// 0.3, 0.2 the ratios f / C are 0.042, 0.075, 0.02, so the order is B, A, C.
Costs three_costs(std::vector<double> tests) { return {std::move(tests), {10, 2, 8}, 2.0}; }
const std::vector<double> kFault{0.5, 0.3, 0.2};
// One test passing with probability 0.1, 0.9, 0.5 under A, B, C.
const Matrix kOneTest{{1000}, {9000}, {5000}};

TEST(RepairNow, ReplacesInDecreasingProbabilityPerCost) {
  const Costs costs = three_costs({1});
  EXPECT_EQ(replacement_order(kFault, costs), (std::vector<int>{1, 0, 2}));
  // 4 + (1 - 0.3) 12 + (1 - 0.8) 10; by probability alone (A, B, C) it
  // would be 12 + 0.5 * 4 + 0.2 * 10 = 16.
  EXPECT_NEAR(repair_now(kFault, costs), 14.4, 1e-12);
  // A component with no fault probability is never replaced.
  EXPECT_EQ(replacement_order({0.6, 0.0, 0.4}, costs), (std::vector<int>{0, 2}));
  EXPECT_NEAR(repair_now({0.6, 0.0, 0.4}, costs), 12 + 0.4 * 10, 1e-12);
}

TEST(TestValue, IsItsCostPlusRepairingNowAfterEachOutcome) {
  // P(pass) = 0.05 + 0.27 + 0.1 = 0.42. After a pass the weights 0.05,
  // 0.27, 0.1 give the order B, C, A: 0.27 * 4 + 0.1 * 14 + 0.05 * 26 =
  // 3.78. After a fail 0.45, 0.03, 0.1 give A, C, B: 0.45 * 12 + 0.1 * 22 +
  // 0.03 * 26 = 8.38. V = 1 + 3.78 + 8.38 = 13.16, saving 14.4 - 13.16.
  const TestValue v = test_value(kFault, kOneTest, 0, three_costs({1}));
  EXPECT_NEAR(v.pass, 0.42, 1e-12);
  EXPECT_NEAR(v.value, 13.16, 1e-12);
  EXPECT_NEAR(v.saving, 1.24, 1e-12);
  EXPECT_TRUE(v.pays);
  // At its edge: cost 2.2 still pays (saving 0.04), 2.3 does not (-0.06).
  EXPECT_TRUE(test_value(kFault, kOneTest, 0, three_costs({2.2})).pays);
  EXPECT_FALSE(test_value(kFault, kOneTest, 0, three_costs({2.3})).pays);
}

TEST(TestValue, PaysOnlyBeyondTheNoiseOfTheSaving) {
  // The saving's coefficients a = S - p S_pass - (1 - p) S_fail are 2.6,
  // -2.2, 8 (mean 2.24); sum f^2 (a - 2.24)^2 = 3.133728, so the standard
  // error is sqrt(3 / N * 3.133728): 0.30661 for N = 100 (3.29 of them,
  // 1.009, below the saving 1.24), 0.39584 for N = 60 (1.302, above it).
  const TestValue at100 = test_value(kFault, kOneTest, 0, three_costs({1}), 100);
  EXPECT_NEAR(at100.noise, std::sqrt(3.0 / 100 * 3.133728), 1e-9);
  EXPECT_TRUE(at100.pays);
  const TestValue at60 = test_value(kFault, kOneTest, 0, three_costs({1}), 60);
  EXPECT_NEAR(at60.noise, std::sqrt(3.0 / 60 * 3.133728), 1e-9);
  EXPECT_FALSE(at60.pays);
}

// Three equally likely components, R = 10, 5, 10, check 1; T1 (cost 2)
// passes with 0.9, 0.1, 0.9 and T2 (cost 3) with 0.9, 1, 0.1. Repairing now
// costs 17; both tests pay (V = 16.13 and 15.07), T2 saves more but T1
// brings more information per unit cost (0.240 against 0.202 bits).
const Matrix kTwoTests{{9000, 9000}, {1000, 10000}, {9000, 1000}};
Costs two_costs(double t1 = 2) { return {{t1, 3}, {10, 5, 10}, 1.0}; }
const std::vector<double> kUniform{1.0 / 3, 1.0 / 3, 1.0 / 3};

TEST(Recommend, TheInformationChoiceAmongTheTestsThatPay) {
  const State s = start_state(kTwoTests);
  const Action a = recommend(kUniform, kTwoTests, s, two_costs());
  ASSERT_EQ(a.values.size(), 2U);
  EXPECT_NEAR(a.repair_now, 17.0, 1e-12);
  EXPECT_NEAR(a.values[0].value, 16.0 + 2.0 / 15, 1e-12);
  EXPECT_NEAR(a.values[1].value, 15.0 + 1.0 / 15, 1e-12);
  EXPECT_TRUE(a.values[0].pays && a.values[1].pays);
  EXPECT_GT(a.values[1].saving, a.values[0].saving);
  EXPECT_GT(a.values[0].figure, a.values[1].figure);
  EXPECT_EQ(a.kind, Kind::kTest);
  EXPECT_EQ(a.index, 0);
}

TEST(Recommend, WhileSomeTestPaysTheMostInformativeTestIsRunEvenIfItDoesNotPay) {
  // The gains are 0.47908 bits (T1) and 0.60563 bits (T2). T1 at cost 3.2:
  // V = 3.2 + 14.133 = 17.33 > 17, so only T2 pays (V = 15.07), and T2 is
  // also the information choice (0.2019 bits per unit against 0.1497).
  const State s = start_state(kTwoTests);
  const Action a = recommend(kUniform, kTwoTests, s, two_costs(3.2));
  EXPECT_FALSE(a.values[0].pays);
  EXPECT_TRUE(a.values[1].pays);
  EXPECT_EQ(a.index, 1);
  // T2 at cost 4.5: V = 4.5 + 12.067 = 16.57 < 17 still pays, and now T1
  // (0.1497 bits per unit) beats T2 (0.1346): testing pays, and the test
  // run is the information choice's, T1, though T1 alone does not pay.
  const Costs dearer_t2{{3.2, 4.5}, {10, 5, 10}, 1.0};
  const Action b = recommend(kUniform, kTwoTests, s, dearer_t2);
  EXPECT_FALSE(b.values[0].pays);
  EXPECT_TRUE(b.values[1].pays);
  EXPECT_NEAR(b.values[1].value, 4.5 + 12.0 + 1.0 / 15, 1e-12);
  EXPECT_EQ(b.kind, Kind::kTest);
  EXPECT_EQ(b.index, 0);
  // With T2 at 5 (V = 17.07) neither pays: replace, though T1 is informative.
  const Costs none_pays{{3.2, 5.0}, {10, 5, 10}, 1.0};
  EXPECT_EQ(recommend(kUniform, kTwoTests, s, none_pays).kind, Kind::kReplace);
  // Replacements of 0.5 and a check of 0.5: repairing now costs 1 + 2/3 + 1/3
  // = 2, no test can pay, and the rule replaces (the ratios tie: the model's
  // order) where today's policy runs the most informative test.
  const Costs cheap{{2, 3}, {0.5, 0.5, 0.5}, 0.5};
  const Action r = recommend(kUniform, kTwoTests, s, cheap);
  EXPECT_NEAR(r.repair_now, 2.0, 1e-12);
  EXPECT_EQ(r.kind, Kind::kReplace);
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(conclude_then_replace(kUniform, kTwoTests, s, cheap).kind, Kind::kTest);
  // Dear replacements and dear tests: B first (5 + 1 for 1/3), not A by
  // the model's order.
  const Costs dear{{20, 20}, {10, 5, 10}, 1.0};
  const Action d = recommend(kUniform, kTwoTests, s, dear);
  EXPECT_EQ(d.kind, Kind::kReplace);
  EXPECT_EQ(d.index, 1);
}

TEST(Recommend, OnAnEstimateATestWhoseInformationIsNoiseIsNotChosen) {
  // f = 0.495, 0.495, 0.01, R = 10 each and the check 1 (C = 11): T1 (cost
  // 0.001) fails only under C, T2 (cost 0.5) only under A. Exactly, T1 is
  // the information choice (h(0.01) = 0.08079 bits, 80.8 per unit, against
  // T2's 1.0 bit at 0.5) and some test pays. On an estimate of 20 samples
  // T1's gain has the slopes 0, 0, log2(99) and the standard error
  // sqrt(3/20 (2 0.495^2 0.0663^2 + 0.01^2 6.5631^2)) = 0.03113: 3.29 of
  // them, 0.1024, exceed the gain, so T1 tells nothing the noise could not.
  // T2 still pays (E_now 16.665, V = 0.5 + 5.665 + 5.445 = 11.61, saving
  // 5.055 against 3.29 x 1.4914 = 4.907) and is run.
  const Matrix m{{10000, 0}, {10000, 10000}, {0, 10000}};
  const std::vector<double> f{0.495, 0.495, 0.01};
  const Costs costs{{0.001, 0.5}, {10, 10, 10}, 1.0};
  const State s = start_state(m);
  const Action exact = recommend(f, m, s, costs);
  EXPECT_EQ(exact.kind, Kind::kTest);
  EXPECT_EQ(exact.index, 0);
  const Action estimated = recommend(f, m, s, costs, 20);
  EXPECT_NEAR(estimated.repair_now, 16.665, 1e-9);
  EXPECT_NEAR(estimated.values[1].value, 11.61, 1e-9);
  EXPECT_NEAR(estimated.values[1].noise, std::sqrt(0.15 * 14.82846), 1e-5);
  EXPECT_TRUE(estimated.values[1].pays);
  EXPECT_EQ(estimated.kind, Kind::kTest);
  EXPECT_EQ(estimated.index, 1);
  // On 40 samples T1's error is 0.02201 (3.29 of them 0.0724, below its
  // gain): T1 is information again, and chosen.
  EXPECT_EQ(recommend(f, m, s, costs, 40).index, 0);
}

TEST(Recommend, APayingTestIsRunEvenWhenEveryGainIsWithinTheNoise) {
  // One test, on an estimate of 14 samples: its saving stands beyond 3.29
  // of its errors while its gain does not. Testing pays, so the test is
  // run rather than a part replaced.
  const Matrix m{{0}, {5000}, {5000}};
  const std::vector<double> f{0.22, 0.46, 0.32};
  const Costs costs{{0.4}, {2.7, 9, 8}, 1.0};
  const info::Gain g = info::gain_of(f, m, 0, 0.4, 14);
  ASSERT_FALSE(g.gain > rules::kTieZ * g.noise);
  const Action a = recommend(f, m, start_state(m), costs, 14);
  ASSERT_TRUE(a.values[0].pays);
  EXPECT_EQ(a.kind, Kind::kTest);
  EXPECT_EQ(a.index, 0);
}

TEST(KnownGood, AReplacedComponentHasNoFaultProbability) {
  // T failed: the fail probabilities 0.9, 0.1, 0.5 give 0.6, 0.0667, 0.333;
  // A replaced and not the fault leaves 0.1 : 0.5, that is 1/6 and 5/6.
  State s = start_state(kOneTest);
  s.tests[0] = TestState::kFailed;
  s.replaced[0] = true;
  const std::vector<double> f = posterior(kOneTest, s);
  EXPECT_DOUBLE_EQ(f[0], 0.0);
  EXPECT_NEAR(f[1], 1.0 / 6, 1e-12);
  EXPECT_NEAR(f[2], 5.0 / 6, 1e-12);
  // The same from the library's distribution without the replacement.
  const std::vector<double> g = known_good({0.6, 0.1 / 1.5, 0.5 / 1.5}, s.replaced);
  EXPECT_NEAR(g[1], 1.0 / 6, 1e-12);
  EXPECT_NEAR(g[2], 5.0 / 6, 1e-12);
  // The rule never replaces it again.
  const Action a = recommend(f, kOneTest, s, three_costs({100}));
  EXPECT_EQ(a.kind, Kind::kReplace);
  EXPECT_NE(a.index, 0);
}

// The least expected cost by plain recursion over the fault distribution.
double by_recursion(const Matrix& m, const Costs& costs, State s) {
  const std::vector<double> f = posterior(m, s);
  if (f.empty()) return 0.0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < f.size(); ++k) {
    if (s.replaced[k] || f[k] <= 0.0) continue;
    State next = s;
    next.replaced[k] = true;
    const double rest = 1.0 - f[k];
    best = std::min(best, costs.replace[k] + costs.check +
                              (rest > 1e-15 ? rest * by_recursion(m, costs, next) : 0.0));
  }
  for (std::size_t t = 0; t < s.tests.size(); ++t) {
    if (s.tests[t] != TestState::kOpen) continue;
    double pass = 0.0;
    for (std::size_t k = 0; k < f.size(); ++k) pass += f[k] * m[k][t] / 10000.0;
    double v = costs.test[t];
    for (const bool passed : {true, false}) {
      const double p = passed ? pass : 1.0 - pass;
      if (p <= 1e-15) continue;
      State next = s;
      next.tests[t] = passed ? TestState::kPassed : TestState::kFailed;
      v += p * by_recursion(m, costs, next);
    }
    best = std::min(best, v);
  }
  return best;
}

TEST(Exact, TwoComponentsOnePerfectTest) {
  // Repairing now: 11 + 0.5 * 11 = 16.5; the test first: 1 + 11 = 12.
  const Matrix m{{0}, {10000}};
  const Costs costs{{1}, {10, 10}, 1};
  const Exact exact(m, costs);
  EXPECT_NEAR(exact.expected_cost(), 12.0, 1e-9);
  EXPECT_EQ(exact.action(start_state(m)).kind, Kind::kTest);
  // At a test cost of 5.5 the test no longer pays strictly: replacing wins the tie.
  const Exact tie(m, Costs{{5.5}, {10, 10}, 1});
  EXPECT_NEAR(tie.expected_cost(), 16.5, 1e-9);
  EXPECT_EQ(tie.action(start_state(m)).kind, Kind::kReplace);
}

TEST(Exact, AgreesWithPlainRecursionOnAThreeByTwoModel) {
  const Matrix m{{1000, 8000}, {9000, 3000}, {6000, 9500}};
  for (const Costs& costs : {Costs{{1, 2}, {10, 3, 6}, 1}, Costs{{4, 0.5}, {2, 2, 20}, 3},
                             Costs{{30, 30}, {1, 1, 1}, 1}}) {
    const Exact exact(m, costs);
    const double want = by_recursion(m, costs, start_state(m));
    EXPECT_NEAR(exact.expected_cost(), want, 1e-6 * want);
    // The repair rule is never below the optimum.
    const Policy rule = [&](const State& s, const std::vector<double>& f) {
      return recommend(f, m, s, costs);
    };
    EXPECT_GE(*expected_cost(m, costs, rule, 1000), want - 1e-9);
    // Playing the exact policy over its tree gives back its value.
    const Policy best = [&](const State& s, const std::vector<double>&) { return exact.action(s); };
    EXPECT_NEAR(*expected_cost(m, costs, best, 1000), want, 1e-5 * want);
  }
}

TEST(Exact, AgreesWithPlainRecursionOnAFourByThreeModel) {
  // Every digit of the answers' index in use, and four replaced bits.
  const Matrix m{{500, 9500, 9000}, {9500, 500, 2000}, {9000, 9000, 500}, {3000, 7000, 9800}};
  const Costs costs{{2, 1.5, 3}, {12, 4, 9, 20}, 2};
  const Exact exact(m, costs);
  const double want = by_recursion(m, costs, start_state(m));
  EXPECT_NEAR(exact.expected_cost(), want, 1e-6 * want);
  // And from a state inside the table: T2 failed, component 1 replaced.
  State s = start_state(m);
  s.tests[1] = TestState::kFailed;
  s.replaced[1] = true;
  EXPECT_NEAR(exact.cost_to_go(s), by_recursion(m, costs, s), 1e-5 * want);
}

TEST(Exact, RefusedBeyondTheStateBound) {
  // 3^10 * 2^8 = 15116544 states fit, 3^10 * 2^9 do not.
  EXPECT_FALSE(exact_refusal(8, 10).has_value());
  ASSERT_TRUE(exact_refusal(9, 10).has_value());
  EXPECT_NE(exact_refusal(9, 10)->find("9 components, 10 tests"), std::string::npos);
}

TEST(Policies, TodayReplacesFromTheStopLevelOn) {
  const State s = start_state(kTwoTests);
  const Costs costs = two_costs();
  EXPECT_EQ(conclude_then_replace({0.95, 0.05, 0.0}, kTwoTests, s, costs, 0.95).kind, Kind::kReplace);
  EXPECT_EQ(conclude_then_replace({0.9499, 0.0501, 0.0}, kTwoTests, s, costs, 0.95).kind, Kind::kTest);
  EXPECT_EQ(conclude_then_replace({0.95, 0.05, 0.0}, kTwoTests, s, costs, 0.95).index, 0);
  // On an estimate from 1000 samples the lower bound is 0.95 - 3.09 *
  // sqrt(3 / 1000 * 0.95^2 0.05^2 ...): below the stop level, so it tests.
  EXPECT_EQ(conclude_then_replace({0.95, 0.05, 0.0}, kTwoTests, s, costs, 0.95, 1000).kind, Kind::kTest);
  EXPECT_EQ(conclude_then_replace({0.999, 0.001, 0.0}, kTwoTests, s, costs, 0.95, 1000).kind, Kind::kReplace);
}

TEST(Policies, TodayTestsToTheStopLevelWhereTheRuleReplaces) {
  // The 2 x 1 model with a dear test (cost 6 against a saving of at most
  // 4.5): today's policy runs it, since 0.5 is below the stop level; the
  // repair rule replaces (16.5 against 17.5).
  const Matrix m{{0}, {10000}};
  const Costs costs{{6}, {10, 10}, 1};
  const Policy today = [&](const State& s, const std::vector<double>& f) {
    return conclude_then_replace(f, m, s, costs);
  };
  const Policy rule = [&](const State& s, const std::vector<double>& f) {
    return recommend(f, m, s, costs);
  };
  EXPECT_NEAR(*expected_cost(m, costs, today, 100), 17.0, 1e-12);
  EXPECT_NEAR(*expected_cost(m, costs, rule, 100), 16.5, 1e-12);
  // Played on one draw: fault B, T passes; today pays 6 + 11, the rule 11
  // + 11 (A first, then B), the first replacement wrong.
  const Played t = play(m, costs, today, 1, {0.5});
  EXPECT_EQ(t.tests, 1);
  EXPECT_NEAR(t.cost, 17.0, 1e-12);
  EXPECT_TRUE(t.first_right);
  const Played r = play(m, costs, rule, 1, {0.5});
  EXPECT_EQ(r.replacements, 2);
  EXPECT_NEAR(r.cost, 22.0, 1e-12);
  EXPECT_FALSE(r.first_right);
  // A tree larger than the states allowed is no answer.
  EXPECT_FALSE(expected_cost(m, costs, today, 1).has_value());
}

}  // namespace
}  // namespace zor::frontend::repair
