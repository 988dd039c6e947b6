// The decision rules at their thresholds, each case worked out by hand and
// placed on either side of the threshold that decides it: the family-wise
// level of the ranking and Holm's step-down cut, the plausibility tail, and
// the noise of the difference of two candidates (the pair variance of two
// pass probabilities, and the centred slopes of an information gain).
#include "frontend/decide/rules.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace zor::frontend::rules;
using Matrix = std::vector<std::vector<int>>;

// Every test open, the candidates given, the rest as decide() takes it.
Input input(Matrix matrix, std::vector<double> fault, std::vector<double> pass, int samples = kSamples) {
  Input in;
  in.tests.assign(matrix.front().size(), TestState::kOpen);
  in.matrix = std::move(matrix);
  in.fault = std::move(fault);
  in.pass = std::move(pass);
  in.samples = samples;
  return in;
}

CandidateIn candidate(int test, double score, std::vector<double> slope = {}) {
  CandidateIn c;
  c.test = test;
  c.score = score;
  c.slope = std::move(slope);
  return c;
}

// The ranks down the table, highest fault first.
std::vector<int> ranks(const Decision& d) {
  std::vector<int> out;
  for (const Ranked& r : d.ranking) out.push_back(r.rank);
  return out;
}

// ---- The ranking's family-wise level ----

// Two components, fault 0.6 and 0.4 (D = 0.2), from N samples. The
// difference's variance is (2 / N) (D^2 (0.36 + 0.16) + 0.36 (1 - 2 D) +
// 0.16 (1 + 2 D)) = 0.9216 / N, its SE 0.96 / sqrt(N), so z = 0.2 sqrt(N) /
// 0.96. N = 207: z = 2.997, two-sided p = 0.00272, above the level 0.001
// (one pair: Holm's cut is the level itself): a shared rank. N = 255:
// z = 3.327, p = 0.00088, below it: ranks 1 and 2.
TEST(RulesThresholds, APairStandsApartOnlyBelowTheFamilyLevel) {
  const Matrix two{{10000, 0}, {0, 10000}};
  const Decision near = decide(input(two, {0.6, 0.4}, {0.6, 0.4}, 207));
  EXPECT_EQ(ranks(near), (std::vector<int>{1, 1}));
  EXPECT_TRUE(near.ranking[0].tied);
  const Decision apart = decide(input(two, {0.6, 0.4}, {0.6, 0.4}, 255));
  EXPECT_EQ(ranks(apart), (std::vector<int>{1, 2}));
  EXPECT_FALSE(apart.ranking[0].tied);
}

// Three components, fault 0.5, 0.3, 0.2, N = 270 samples; the pairs'
// two-sided p-values by the formula above (variance (3 / N) (D^2 sum P^2 +
// P_i^2 (1 - 2 D) + P_j^2 (1 + 2 D))): (0.5, 0.2) 1.6e-10, (0.5, 0.3)
// 0.000438, (0.3, 0.2) 0.00701. Holm's step-down compares them in that
// order with 0.001 / 3, 0.001 / 2 and 0.001: the first two pairs stand
// apart, so 0.3 and 0.2 both sit below 0.5 (ranks 1, 2, 2, one separator).
// Bonferroni's single cut 0.001 / 3 would leave 0.5 and 0.3 together
// (ranks 1, 1, 2); a level of 0.01 would split all three.
TEST(RulesThresholds, HolmStepsDownOverThePairs) {
  const Decision d =
      decide(input({{10000, 0, 0}, {0, 10000, 0}, {0, 0, 10000}}, {0.5, 0.3, 0.2}, {0.5, 0.3, 0.2}, 270));
  EXPECT_EQ(ranks(d), (std::vector<int>{1, 2, 2}));
  ASSERT_EQ(d.ranking.size(), 3U);
  EXPECT_EQ(d.ranking[1].block, 1);
  EXPECT_EQ(d.ranking[2].block, 1);
}

// ---- Plausibility ----

// Two components that both pass test 0 with entry q, and it failed: the
// likelihood 1 - q under each, and with one test run the outcomes at most as
// likely are the fail alone, so the tail is 1 - q too (the bound is exact
// here). 1 - q = 0.0011 is at least 0.001: plausible; 0.0009 is not.
TEST(RulesThresholds, OutcomesAreImplausibleBelowATailOfOneInAThousand) {
  for (const int entry : {9989, 9991}) {
    SCOPED_TRACE(entry);
    Input in = input({{entry, 0}, {entry, 10000}}, {0.5, 0.5}, {0.0, 0.5});
    in.tests[0] = TestState::kFailed;
    const double tail = 1.0 - entry / kEntryScale;
    EXPECT_NEAR(outcome_tail(in.matrix, in.tests, 0), tail, 1e-9);
    EXPECT_EQ(decide(in).plausible, entry == 9989);
  }
}

// Ten coin-flip tests (entries 0.5 under both components), all run: any
// outcomes have the likelihood 2^-10 = 0.000977, below 0.001, but every
// outcome is as likely, so the tail is 1: plausible. Test 10, still open,
// tells the two components apart.
TEST(RulesThresholds, ARareButTypicalOutcomeIsPlausible) {
  Matrix m(2, std::vector<int>(11, 5000));
  m[0][10] = 0;
  m[1][10] = 10000;
  Input in = input(m, {0.5, 0.5}, std::vector<double>(11, 0.5));
  for (std::size_t t = 0; t < 10; ++t) in.tests[t] = t % 3 == 0 ? TestState::kFailed : TestState::kPassed;
  EXPECT_NEAR(std::exp(log_likelihoods(in.matrix, in.tests)[0]), 1.0 / 1024, 1e-12);
  EXPECT_NEAR(outcome_tail(in.matrix, in.tests, 0), 1.0, 1e-9);
  EXPECT_TRUE(decide(in).plausible);
}

// ---- The noise of two candidates' difference ----

// The example with every component equally likely (1/3) and every test
// open. T1 (entries 0.1, 1, 1) and T3 (1, 1, 0.1) both predict a pass with
// 0.7. Per component, with own(q) = q (1 - pi)^2 + (1 - q) pi^2, the scores
// 1 - pi of T1 and T3 differ by a noise whose terms are own_T1 + own_T3 -
// 2 (q_T1 - 0.7)(q_T3 - 0.7): 0.45 + 0.09 + 0.36 = 0.90, 0.09 + 0.09 - 0.18
// = 0, and 0.90; the variance (3 / 100000) (1 / 9) 1.8 = 6e-6, an SE of
// 0.0024495 and a tie margin 3.29 SE = 0.008059 (with the cross term's sign
// flipped it would be 0.005097). T3 scores 0.5; T1 0.007 below is within
// the noise, 0.0085 below is not.
TEST(RulesThresholds, TwoPassProbabilitiesOfOneRunShareTheirNoise) {
  const Matrix example{{1000, 10000, 10000}, {10000, 5000, 10000}, {10000, 5000, 1000}};
  const std::vector<double> third(3, 1.0 / 3);
  for (const double gap : {0.007, 0.0085}) {
    SCOPED_TRACE(gap);
    Input in = input(example, third, {0.7, 2.0 / 3, 0.7});
    in.candidates = {candidate(0, 0.5 - gap), candidate(1, 0.1), candidate(2, 0.5)};
    const Decision d = decide(in);
    ASSERT_EQ(d.recommended, 2);
    ASSERT_EQ(d.candidates.size(), 3U);
    EXPECT_EQ(d.candidates[0].near_best, gap < 0.008059);
    EXPECT_FALSE(d.candidates[1].near_best);
  }
}

// Scores that are functions of the fault estimate, with slopes: T1's score
// moves with the first component's fault (slope 1, 0, 0), T3's with none.
// The difference's slopes g = (1, 0, 0) have mean sum P g = 1/3 under the
// estimate, and the noise is that of sum P^ g about it: (3 / 100000) (1 / 9)
// ((2/3)^2 + 2 (1/3)^2) = 2.2222e-6, SE 0.0014907, margin 3.29 SE =
// 0.004904 (uncentred it would be 0.006007). T3 scores 0.5; T1 0.0045
// below is within the noise, 0.0055 below is not.
TEST(RulesThresholds, SlopesGiveTheNoiseOfTheDifferenceAboutItsMean) {
  const Matrix example{{1000, 10000, 10000}, {10000, 5000, 10000}, {10000, 5000, 1000}};
  const std::vector<double> third(3, 1.0 / 3);
  for (const double gap : {0.0045, 0.0055}) {
    SCOPED_TRACE(gap);
    Input in = input(example, third, {0.7, 2.0 / 3, 0.7});
    in.candidates = {candidate(0, 0.5 - gap, {1.0, 0.0, 0.0}), candidate(1, 0.1, {0.0, 0.0, 0.0}),
                     candidate(2, 0.5, {0.0, 0.0, 0.0})};
    const Decision d = decide(in);
    ASSERT_EQ(d.recommended, 2);
    ASSERT_EQ(d.candidates.size(), 3U);
    EXPECT_EQ(d.candidates[0].near_best, gap < 0.004904);
  }
}

}  // namespace
