// zor evaluate's figures from sessions given by hand: the stratified
// standard error, exact trees, the weighted percentile, the Wilson
// interval, the bounds, and the figures as the report prints them.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/decide/evaluation.hpp"
#include "frontend/views/evaluate_report.hpp"

namespace {

using namespace zor::frontend::evaluation;
namespace report = zor::frontend::evaluate_report;

Session session(int component, int run, End end, std::vector<int> named, int tests, double weight = 1.0) {
  Session s;
  s.component = component;
  s.run = run;
  s.end = end;
  s.named = std::move(named);
  s.tests.assign(static_cast<std::size_t>(tests), 0);
  s.answers.assign(static_cast<std::size_t>(tests), 'P');
  s.cost = 2.0 * tests;
  s.weight = weight;
  return s;
}

const std::vector<std::vector<int>> kTwo{{0, 10000}, {5000, 10000}};

// Two sampled components, two runs each: component 0 isolated in run 0
// only, component 1 in both. Rate (1/2 + 1) / 2 = 0.75; the runs' figures
// are Y_0 = 1 and Y_1 = 1/2, so the standard error is their standard
// deviation sqrt(1/8) over sqrt(2), 0.25.
TEST(EvaluationFigures, StandardErrorOverTheRuns) {
  const Measures m = measure(kTwo, {false, false},
                             {session(0, 0, End::kComponent, {0}, 1), session(0, 1, End::kComponent, {1}, 3),
                              session(1, 0, End::kComponent, {1}, 2), session(1, 1, End::kComponent, {1}, 2)});
  EXPECT_DOUBLE_EQ(m.correct.value, 0.75);
  EXPECT_NEAR(m.correct.se, 0.25, 1e-12);
  EXPECT_FALSE(m.correct.exact);
  EXPECT_DOUBLE_EQ(m.wrong.value, 0.25);
  // Tests: component 0 {1, 3}, component 1 {2, 2}: Y = {1.5, 2.5}, SE 0.5.
  EXPECT_DOUBLE_EQ(m.tests.value, 2.0);
  EXPECT_NEAR(m.tests.se, 0.5, 1e-12);
  // Cost twice the tests: the mean comes from the sessions' costs.
  EXPECT_DOUBLE_EQ(m.cost.value, 4.0);
  // To isolation: only the three isolating runs, 1, 2 and 2 tests; by
  // component (1 / 2 + 2) / (1 / 2 + 1) = 5 / 3.
  EXPECT_NEAR(m.isolation_tests.value, 5.0 / 3.0, 1e-12);
  EXPECT_EQ(m.distinct, 3U);  // component 1's two runs are the same session
}

// An exact run: its leaves carry their probabilities; runs that agree
// make every figure exact, with no standard error.
TEST(EvaluationFigures, ExactRunsThatAgreeAreExact) {
  std::vector<Session> s;
  for (int run = 0; run < 3; ++run) {
    s.push_back(session(0, run, End::kComponent, {0}, 1, 0.9));
    s.push_back(session(0, run, End::kNoTestLeft, {0, 1}, 3, 0.1));
    s.push_back(session(1, run, End::kGroup, {0, 1}, 2, 1.0));
  }
  const Measures m = measure(kTwo, {true, true}, s);
  EXPECT_TRUE(m.correct.exact);
  EXPECT_DOUBLE_EQ(m.correct.se, 0.0);
  EXPECT_NEAR(m.correct.value, 0.45, 1e-12);
  EXPECT_NEAR(m.held.value, 0.95, 1e-12);
  EXPECT_NEAR(m.none.value, 0.05, 1e-12);
  EXPECT_NEAR(m.components[0].tests.value, 1.2, 1e-12);
  EXPECT_TRUE(m.tests.exact);
  // The 95th percentile of component 0's lengths: 1 holds 90 %, so 3.
  EXPECT_DOUBLE_EQ(m.components[0].tests_p95, 3.0);
  EXPECT_EQ(m.runs, 6);
  EXPECT_EQ(m.branches, 9U);
  EXPECT_EQ(m.distinct, 3U);
  // A run that differs (the library's noise) takes exactness away.
  s.back().tests.push_back(0);
  s.back().answers += 'P';
  EXPECT_FALSE(measure(kTwo, {true, true}, s).tests.exact);
}

TEST(EvaluationFigures, WeightedPercentile) {
  struct Case {
    std::vector<std::pair<double, double>> values;
    double p95;
  };
  std::vector<std::pair<double, double>> twenty;
  for (int i = 1; i <= 20; ++i) twenty.emplace_back(i, 1.0);
  std::vector<std::pair<double, double>> three{{1, 1}, {2, 1}, {3, 1}};
  for (const Case& c : {Case{twenty, 19.0},  // nearest rank: ceil(0.95 * 20) = 19
                        Case{three, 3.0},     // ceil(2.85) = 3
                        Case{{{1, 0.96}, {5, 0.04}}, 1.0},
                        Case{{{1, 0.94}, {5, 0.06}}, 5.0}}) {
    EXPECT_DOUBLE_EQ(percentile95(c.values), c.p95);
  }
}

TEST(EvaluationFigures, WilsonInterval) {
  // No failure in 200 sampled sessions: 200 / (200 + 1.96^2) = 0.9812.
  Estimate all{1.0, 0.0, false, 200.0};
  EXPECT_TRUE(rate_needs_interval(all));
  const auto [lo, hi] = wilson95(all);
  EXPECT_NEAR(lo, 200.0 / (200.0 + kZ95 * kZ95), 1e-9);
  EXPECT_DOUBLE_EQ(hi, 1.0);
  // Half of 100: the interval is close to 0.5 +- 1.96 * 0.05.
  Estimate half{0.5, 0.05, false, 100.0};
  EXPECT_FALSE(rate_needs_interval(half));
  EXPECT_NEAR(wilson95(half).first, 0.4038, 1e-4);
}

TEST(EvaluationBounds, HuffmanMeanOverConclusionClasses) {
  struct Case {
    std::size_t n;
    double least;
  };
  // 100 classes: 28 codes of 6 bits, 72 of 7; 20: 12 of 4 and 8 of 5.
  for (const Case& c : {Case{64, 6.0}, Case{100, 6.72}, Case{20, 4.4}, Case{3, 5.0 / 3.0}, Case{1, 0.0}}) {
    EXPECT_NEAR(huffman_mean(std::vector<double>(c.n, 1.0 / static_cast<double>(c.n))), c.least, 1e-12) << c.n;
  }
  EXPECT_NEAR(huffman_mean({0.5, 0.25, 0.25}), 1.5, 1e-12);
  // Identical rows make one class.
  const std::vector<std::vector<int>> m{{0, 1}, {5, 5}, {0, 1}, {0, 2}};
  EXPECT_EQ(conclusion_classes(m), (std::vector<std::size_t>{2, 1, 1}));
  // 16 equally likely classes, sessions allowed to end off the class 5 % of
  // the time: 4 - h(0.05) - 0.05 log2 15.
  const double h = -0.05 * std::log2(0.05) - 0.95 * std::log2(0.95);
  EXPECT_NEAR(fano_floor(std::vector<double>(16, 1.0 / 16), 0.05), 4.0 - h - 0.05 * std::log2(15.0), 1e-12);
}

TEST(EvaluationReport, DigitsTheNoiseAllows) {
  struct Case {
    Estimate e;
    bool rate;
    std::string text;
  };
  for (const Case& c : {Case{{6.8431, 0.0512, false, 0}, false, "6.84 ± 0.05"},
                        Case{{6.8431, 0.0151, false, 0}, false, "6.843 ± 0.015"},
                        Case{{162.14, 2.9, false, 0}, false, "162 ± 3"},
                        Case{{8.4375, 0.0, true, 0}, false, "8.4375 exact"},
                        Case{{6.0, 0.0, true, 0}, false, "6 exact"},
                        Case{{0.98821, 0.0017, false, 4000}, true, "98.82 % ± 0.17"},
                        Case{{0.5012, 0.0041, false, 4000}, true, "50.1 % ± 0.4"},
                        Case{{0.98821, 0.0041, false, 4000}, true, "98.8 % (95 %: 97.7 to 99.4)"},
                        Case{{1.0, 0.0, false, 200}, true, "100.0 % (95 %: 98.1 to 100.0)"},
                        Case{{1.0, 0.0, true, 0}, true, "100 % exact"}}) {
    EXPECT_EQ(c.rate ? report::rate_text(c.e) : report::with_error(c.e), c.text);
  }
}

}  // namespace
