// The figures a person reads in zor evaluate's report, each worked out by
// hand on a small case placed near the threshold that decides it: the
// bounds (Huffman and Fano over the conclusion classes), the /least column,
// the paired differences (their sign and the significance threshold), which
// standard error a number of runs gets, and the digits of an interval.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/decide/evaluation.hpp"
#include "frontend/views/evaluate_parts.hpp"
#include "frontend/views/evaluate_report.hpp"

namespace {

using namespace zor::frontend::evaluation;
namespace report = zor::frontend::evaluate_report;

// Four components; A and B have identical rows, so the conclusion classes
// are {A, B}, {C}, {D} with probabilities 1/2, 1/4, 1/4.
const std::vector<std::vector<int>> kFour{
    {10000, 0, 5000}, {10000, 0, 5000}, {0, 10000, 5000}, {0, 0, 10000}};

// A sampled session of `tests` tests that concluded on its own component.
Session isolated(int component, int run, int tests) {
  Session s;
  s.component = component;
  s.run = run;
  s.end = End::kComponent;
  s.named = {component};
  s.tests.assign(static_cast<std::size_t>(tests), 0);
  s.answers.assign(static_cast<std::size_t>(tests), 'F');
  s.cost = 2.0 * tests;
  return s;
}

// The line of `text` that holds `part`, or "" when none does.
std::string line_with(const std::string& text, const std::string& part) {
  const std::size_t at = text.find(part);
  if (at == std::string::npos) return std::string();
  const std::size_t begin = text.rfind('\n', at) + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}

// Huffman over the classes {1/2, 1/4, 1/4}: one question splits off A/B,
// a second C from D: 1/2 * 1 + 1/2 * 2 = 1.5 (uniform over the three
// classes it would be 5/3, over the four components 2). Fano at stop 0.95,
// an error of e = 0.05: H = 1.5, h(0.05) = 0.05 log2 20 + 0.95 log2(1/0.95)
// = 0.286397, e log2(K - 1) = 0.05, floor 1.163603 (with e = 0.95 it
// would be 1.5 - 0.286397 - 0.95 = 0.263603). The entropy shown is that of
// the four components: 2 bits.
TEST(EvaluationBounds, HuffmanAndFanoOverTheConclusionClasses) {
  const report::Bounds b = report::bounds_of(kFour, 0.95);
  EXPECT_EQ(b.classes, 3U);
  EXPECT_NEAR(b.least_tests, 1.5, 1e-12);
  EXPECT_NEAR(b.fano_tests, 1.163603, 1e-6);
  EXPECT_NEAR(b.entropy_bits, 2.0, 1e-12);
  // Stop 0.5: e = 0.5, h = 1, floor 1.5 - 1 - 0.5 = 0, never below.
  EXPECT_NEAR(report::bounds_of(kFour, 0.5).fano_tests, 0.0, 1e-12);
  // Stop 0.9: h(0.1) = 0.468996, floor 1.5 - 0.468996 - 0.1 = 0.931004.
  EXPECT_NEAR(report::bounds_of(kFour, 0.9).fano_tests, 0.931004, 1e-6);
}

// Ten runs per component, rules "base" and "other" on components A and C
// (B and D not played). base takes 2 tests in every run; other takes 3 in
// runs 0-3 and 2 in runs 4-9 (+0.4), or in a second case 3 in runs 0-2
// (+0.3). Paired run by run: Y_r = the mean over A and C of the
// differences, the same as the differences themselves here. +0.4: sd over
// the ten runs sqrt((4 * 0.36 + 6 * 0.16) / 9) = 0.516398, SE 0.163299,
// z = 2.449490: significant (threshold 2, and 3 would not be). +0.3: sd
// sqrt((3 * 0.49 + 7 * 0.09) / 9) = 0.483046, SE 0.152753, z = 1.963961:
// not significant. An SE starting with 1 gets two digits.
// With `unconcluded`, other ends C's run 0 with no test left.
report::Report comparison(int longer_runs, bool unconcluded = false) {
  std::vector<Session> base, other;
  for (int c : {0, 2}) {
    for (int r = 0; r < 10; ++r) {
      base.push_back(isolated(c, r, 2));
      other.push_back(isolated(c, r, r < longer_runs ? 3 : 2));
      if (unconcluded && c == 2 && r == 0) {
        other.back().end = End::kNoTestLeft;
        other.back().named = {0, 2};
      }
    }
  }
  const std::vector<bool> sampled(4, false);
  report::Report rep;
  rep.model_given = rep.model_absolute = "four.csv";
  rep.components = {"A", "B", "C", "D"};
  rep.tests = {"T1", "T2", "T3"};
  rep.runs = 10;
  rep.compare = true;
  rep.rules = {"base", "other"};
  rep.against = {-1, 0};
  rep.measures = {measure(kFour, sampled, base), measure(kFour, sampled, other)};
  rep.bounds = report::bounds_of(kFour, rep.stop);
  return rep;
}

TEST(EvaluationComparison, PairedDifferenceItsSignAndItsSignificance) {
  const report::Report four = comparison(4);
  const Difference d = difference(four.measures[1], four.measures[0]);
  EXPECT_NEAR(d.tests.value, 0.4, 1e-12);
  EXPECT_NEAR(d.tests.se, 0.163299, 1e-6);
  EXPECT_NEAR(z_of(d.tests), 2.449490, 1e-6);
  const std::string text = report::report_text(four, 100);
  EXPECT_EQ(line_with(text, "    tests"), "    tests +0.40 ± 0.16 (z 2.4)") << text;
  const auto json = report::report_json(four);
  const auto& rows = json.at("comparison");
  ASSERT_EQ(rows.size(), 2U) << json.dump();
  EXPECT_FALSE(rows[0].contains("difference"));  // the default choice is paired with none
  EXPECT_EQ(rows[1].at("against"), "base");
  EXPECT_TRUE(rows[1].at("difference").at("tests_mean").at("significant").get<bool>());
  EXPECT_NEAR(rows[1].at("difference").at("tests_mean").at("z").get<double>(), 2.449490, 1e-6);
  EXPECT_NEAR(rows[1].at("ratio_to_least_tests").get<double>(), 2.4 / 1.5, 1e-12);

  const report::Report three = comparison(3);
  EXPECT_NEAR(z_of(difference(three.measures[1], three.measures[0]).tests), 1.963961, 1e-6);
  const std::string text3 = report::report_text(three, 100);
  EXPECT_EQ(line_with(text3, "    tests"), "    tests: no significant difference (+0.30 ± 0.15, z 1.96)")
      << text3;
  EXPECT_FALSE(report::report_json(three)
                   .at("comparison")[1]
                   .at("difference")
                   .at("tests_mean")
                   .at("significant")
                   .get<bool>());
}

// The isolated rate falls when other leaves C's run 0 unconcluded: run
// values -1/2 then nine 0s, mean -0.05, sd sqrt((0.45^2 + 9 * 0.05^2) / 9)
// = 0.158114, SE 0.05, z -1: 5 points less, not significant.
TEST(EvaluationComparison, AFallInTheIsolatedRateIsNegative) {
  const std::string text = report::report_text(comparison(0, true), 100);
  EXPECT_EQ(line_with(text, "    isolated"), "    isolated: no significant difference (-5 points ± 5, z -1.00)")
      << text;
}

// The /least column: mean tests over the least mean, with the digits its
// error allows. base's mean is 2 tests in every run (2 / 1.5 = 1.33, no
// spread: two decimals, as its tests' 2.00 ± 0), other's with four longer
// runs 2.40 ± 0.16 (1.600 ± 0.107: two decimals, 1.60); the cost, twice
// the tests, is not what it divides.
TEST(EvaluationComparison, LeastColumnIsMeanTestsOverTheLeastMean) {
  const std::string text = report::report_text(comparison(4), 100);
  const std::string lengths = text.substr(text.find("/least"));  // the table of lengths
  const std::string base = line_with(lengths, "  base  ");
  const std::string other = line_with(lengths, "  other  ");
  ASSERT_FALSE(base.empty()) << text;
  EXPECT_EQ(base.substr(base.size() - 6), "  1.33") << text;
  EXPECT_EQ(other.substr(other.size() - 6), "  1.60") << text;
  const auto row = report::report_json(comparison(4)).at("comparison")[1];
  EXPECT_NEAR(row.at("ratio_to_least_tests").get<double>(), 2.4 / 1.5, 1e-12);
  EXPECT_NEAR(row.at("ratio_to_least_tests_se").get<double>(), row.at("tests").at("mean_se").get<double>() / 1.5,
              1e-12);
  // The page's table ends its rows in the same column.
  const std::string page = report::report_html(comparison(4));
  EXPECT_NE(page.find("<td>6</td><td>1.60</td></tr>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td>4</td><td>1.33</td></tr>"), std::string::npos) << page;
}

// Which standard error a number of runs gets. Two components whose run
// values move against each other: component 0 takes 3 tests in even runs and
// 1 in odd ones, component 1 the reverse, so every run's mean is 2 and the
// spread over the runs is 0. From 10 runs that spread is the error: 0. From
// fewer, its variance is pooled in equal parts with that of the components'
// own errors taken as if independent: with 9 runs component 0 has five 3s
// and four 1s, sd sqrt(5 * 4 / 9 * 4 / 8) = 1.054093 (the same for
// component 1), SE 1.054093 / 3 = 0.351364 each, the mean's SE sqrt(2) *
// 0.351364 / 2 = 0.248452, pooled with 0: 0.248452 / sqrt(2) = 0.175682.
// With 2 runs: sd sqrt(2), SE 1 each, sqrt(2) / 2 = 0.707107, pooled 0.5.
// When the components move together (3 then 1 tests, both), the runs'
// means 3 and 1 have SE 1 and the pooled error is sqrt((0.5 + 1) / 2) =
// 0.866025 at 2 runs; at 10 runs the runs' spread alone, sqrt(10/9)/sqrt(10).
// With 1 run the spread over the components: values 3 and 1, SE 1.
TEST(EvaluationFigures, FewRunsTakeTheComponentsErrorsFromTenTheRunsSpread) {
  const auto tests_se = [](int runs) {
    std::vector<Session> s;
    for (int r = 0; r < runs; ++r) {
      s.push_back(isolated(0, r, r % 2 == 0 ? 3 : 1));
      s.push_back(isolated(1, r, r % 2 == 0 ? 1 : 3));
    }
    const Measures m = measure({{10000, 0}, {0, 10000}}, {false, false}, s);
    return m.tests.se;
  };
  EXPECT_NEAR(tests_se(1), 1.0, 1e-9);
  EXPECT_NEAR(tests_se(2), 0.5, 1e-6);
  EXPECT_NEAR(tests_se(9), 0.175682, 1e-6);
  EXPECT_NEAR(tests_se(10), 0.0, 1e-12);
  EXPECT_NEAR(tests_se(11), 0.0, 1e-12);
  const auto together_se = [](int runs) {
    std::vector<Session> s;
    for (int r = 0; r < runs; ++r) {
      s.push_back(isolated(0, r, r % 2 == 0 ? 3 : 1));
      s.push_back(isolated(1, r, r % 2 == 0 ? 3 : 1));
    }
    return measure({{10000, 0}, {0, 10000}}, {false, false}, s).tests.se;
  };
  EXPECT_NEAR(together_se(2), 0.866025, 1e-6);
  EXPECT_NEAR(together_se(10), std::sqrt(10.0 / 9.0) / std::sqrt(10.0), 1e-9);
}

// Digits: the error to one significant digit, two when it starts with 1
// (below 2), the value to the same place; an interval to a quarter of its
// width, at most two decimals. A rate of 1 from n sampled sessions has the
// Wilson lower end n / (n + z^2), z^2 = 3.841459: n = 47 gives 0.924442, a
// quarter width of 1.89 points (one decimal, as it starts with 1); n = 42
// gives 0.916201, 2.09 points (no decimal); n = 2000 gives 0.998083, 0.048
// points (two decimals), n = 20000 0.999808, 0.0048 points (still two).
TEST(EvaluationDigits, ErrorsAndIntervalsShowTheDigitsTheirNoiseAllows) {
  struct Case {
    double value, se;
    const char* text;
  };
  for (const Case& c : {Case{6.8412, 0.0523, "6.84 ± 0.05"}, Case{6.8412, 0.1449, "6.84 ± 0.14"},
                        Case{6.8412, 0.2, "6.8 ± 0.2"}, Case{6.8412, 0.0199, "6.841 ± 0.020"},
                        Case{6.8412, 2.6, "7 ± 3"}}) {
    Estimate e;
    e.value = c.value;
    e.se = c.se;
    EXPECT_EQ(report::with_error(e), c.text);
  }
  struct Interval {
    double sampled;
    const char* text;
  };
  for (const Interval& c : {Interval{47, "100.0 % (95 %: 92.4 to 100.0)"}, Interval{42, "100 % (95 %: 92 to 100)"},
                            Interval{2000, "100.00 % (95 %: 99.81 to 100.00)"},
                            Interval{20000, "100.00 % (95 %: 99.98 to 100.00)"}}) {
    Estimate rate;
    rate.value = 1.0;
    rate.sampled = c.sampled;
    EXPECT_EQ(report::rate_text(rate), c.text) << c.sampled;
  }
}

}  // namespace

namespace {

// The report's first line counts in words: one test, one run, not "1 tests".
TEST(EvaluationReport, TheHeadCountsOneInTheSingular) {
  report::Report rep;
  rep.model_given = "m.csv";
  rep.components = {"A", "B"};
  rep.tests = {"T1"};
  rep.rules = {"info"};
  rep.runs = 1;
  EXPECT_EQ(report::header_line(rep, "\n"),
            "m.csv: 2 components, 1 test\ninfo; stop 0.95; 1 run per component, seed 1");
  rep.components = {"A"};
  rep.tests = {"T1", "T2"};
  rep.runs = 2;
  EXPECT_EQ(report::header_line(rep, "\n"),
            "m.csv: 1 component, 2 tests\ninfo; stop 0.95; 2 runs per component, seed 1");
}

}  // namespace
