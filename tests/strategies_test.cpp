// Next-test strategies: the candidate lists, the scores of strategies 1 and
// 3, the distances, the scratch rows and the restored posteriors.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zor_mcmc_engine.hpp"
#include "model/zor_bbn.hpp"
#include "strategies/zor_strategies.hpp"
#include "support/store_snapshot.hpp"

namespace zor::strategies {
namespace {

using model::_ctm;
using model::_evd_t_list;

// ---- Fixtures ------------------------------------------------------------------

// Loads a model of nc components and nt tests (matrix given row by row),
// sets test evidence row 0 (all '-' when row0 is empty) and runs the engine
// on it, as the exported calls leave the store.
void load(int nc, int nt, const std::vector<double>& ctm, const std::string& row0 = "") {
  ASSERT_EQ(ctm.size(), static_cast<std::size_t>(nc * nt));
  const std::vector<double> apriori(static_cast<std::size_t>(nc), 0.5);
  ASSERT_EQ(model::ZOR_init(ctm.data(), apriori.data(), nc, nt), 0);
  model::ZOR_set_evds(nullptr, nullptr);
  if (!row0.empty()) {
    ASSERT_EQ(row0.size(), static_cast<std::size_t>(nt));
    std::memcpy(_evd_t_list[0], row0.data(), row0.size());
  }
  engine::ZOR_simulate(0, kSamples);
}

// A matrix of nc x nt entries spread over (0.05, 0.95), none equal.
std::vector<double> spread_matrix(int nc, int nt) {
  std::vector<double> ctm;
  for (int c = 0; c < nc; ++c) {
    for (int t = 0; t < nt; ++t) ctm.push_back(0.05 + 0.9 * std::fmod(0.618034 * (c * nt + t + 1), 1.0));
  }
  return ctm;
}

std::vector<int> unknown_tests_of_row0() {
  std::vector<int> tests;
  for (int i = 0; i < model::_tests_num; ++i) {
    if (_evd_t_list[0][i] == model::kUnknown) tests.push_back(i);
  }
  return tests;
}

std::vector<int> listed_tests() {
  int n = -1;
  EXPECT_EQ(ZOR_getStrategy_num(&n), 0);
  return std::vector<int>(_strategy_tests, _strategy_tests + std::max(n, 0));
}

int listed_count() {
  int n = -1;
  ZOR_getStrategy_num(&n);
  return n;
}

// The whole store and the generator's draw count, for bit-for-bit
// comparison with the store as it is later.
struct Snapshot : test::StoreSnapshot {
  std::uint64_t draws;

  static std::unique_ptr<Snapshot> take() {
    auto s = std::make_unique<Snapshot>();
    s->test::StoreSnapshot::take();
    s->draws = engine::generator().taken();
    return s;
  }
  [[nodiscard]] bool same_posteriors() const { return StoreSnapshot::same_posteriors(*of_store()); }
  [[nodiscard]] bool same_evidence() const { return StoreSnapshot::same_evidence(*of_store()); }
};

// Posteriors no engine run would leave, so a restore that recomputes them
// instead of copying them back shows.
void set_odd_posteriors() {
  for (int j = 0; j < kMaxComponents; ++j) model::_components_prob[j] = 0.3 + 1e-3 * j + 1e-17;
  for (int i = 0; i < kMaxTests; ++i) model::_tests_prob[i] = std::fmod(0.7071 * (i + 1), 1.0);
  model::_tests_prob[1] = -0.0;
}

// ---- The exact limits of the engine ---------------------------------------------

// The pass threshold of a matrix entry: a 16-bit draw m passes when m <= e.
double threshold(double p) { return p < 1.0 ? std::floor(p * 65535.0) : 65535.0; }

// Pass probability of test i in a draw with component k faulty.
double pass_in_draw(int k, int i) { return (threshold(_ctm[k][i]) + 1) / 65536.0; }

// What the engine's estimates approach on a row: with L(k) the likelihood of
// the row's outcomes when component k is faulty and P(k) = L(k) / sum L, the
// pass probability of each test without evidence is sum_k P(k) pi(k, i),
// pi(k, i) = (e(k, i) + 1) / 65536.
struct Limits {
  std::vector<double> like;  // L(k)
  double total = 0;          // sum of L(k)
  std::vector<double> pass;  // per test; meaningful for tests without evidence
};

Limits limits_of(const std::string& row) {
  const int nc = model::_components_num;
  const int nt = model::_tests_num;
  Limits out;
  out.like.assign(static_cast<std::size_t>(nc), 1.0);
  for (int k = 0; k < nc; ++k) {
    for (int i = 0; i < nt; ++i) {
      const char outcome = row[static_cast<std::size_t>(i)];
      if (outcome == 'P') out.like[static_cast<std::size_t>(k)] *= _ctm[k][i];
      if (outcome == 'F') out.like[static_cast<std::size_t>(k)] *= 1 - _ctm[k][i];
    }
  }
  for (double l : out.like) out.total += l;
  out.pass.assign(static_cast<std::size_t>(nt), 0.0);
  if (out.total == 0) return out;
  for (int i = 0; i < nt; ++i) {
    if (row[static_cast<std::size_t>(i)] != '-') continue;
    for (int k = 0; k < nc; ++k) {
      out.pass[static_cast<std::size_t>(i)] += out.like[static_cast<std::size_t>(k)] / out.total * pass_in_draw(k, i);
    }
  }
  return out;
}

// The strategy-3 score of candidate t from the exact limits, with reference
// component r and the candidate's pass probability p. A branch no fault can
// produce adds nothing. *spread gets the standard error of the score that
// kSamples samples give, drawn with the fault uniform over the components:
// per branch the distance moves, to first order, by u . (error of the
// estimates), u the unit vector from the reference row to the limits, and
// u . estimate is a self-normalised weighted mean with variance
// E_q[w^2 (u . (x - mean))^2] / (n E_q[w]^2). A second-order term covers the
// curvature of the root.
double exact_score(const std::string& row0, int t, int r, double p, double* spread) {
  const int nc = model::_components_num;
  double score = 0;
  *spread = 0;
  for (const char outcome : {'P', 'F'}) {
    std::string row = row0;
    row[static_cast<std::size_t>(t)] = outcome;
    const Limits lim = limits_of(row);
    if (lim.total == 0) continue;
    std::vector<int> open;
    double sum = 0;
    for (int i = 0; i < model::_tests_num; ++i) {
      if (row[static_cast<std::size_t>(i)] != '-') continue;
      open.push_back(i);
      const double diff = lim.pass[static_cast<std::size_t>(i)] - _ctm[r][i];
      sum += diff * diff;
    }
    const double d = std::sqrt(sum);
    double along = 0;  // E_q[w^2 (u . (x - mean))^2], q uniform
    double norm = 0;   // the same for the whole error vector
    for (int k = 0; k < nc; ++k) {
      double centre = 0;
      double noise = 0;
      double centre_norm = 0;
      double noise_norm = 0;
      for (const int i : open) {
        const double pi = pass_in_draw(k, i);
        const double u = d > 0 ? (lim.pass[static_cast<std::size_t>(i)] - _ctm[r][i]) / d : 0.0;
        centre += u * (pi - lim.pass[static_cast<std::size_t>(i)]);
        noise += u * u * pi * (1 - pi);
        centre_norm += (pi - lim.pass[static_cast<std::size_t>(i)]) * (pi - lim.pass[static_cast<std::size_t>(i)]);
        noise_norm += pi * (1 - pi);
      }
      const double l = lim.like[static_cast<std::size_t>(k)];
      along += l * l * (noise + centre * centre) / nc;
      norm += l * l * (noise_norm + centre_norm) / nc;
    }
    const double mean_w = lim.total / nc;
    const double var_along = along / (kSamples * mean_w * mean_w);
    const double var_norm = norm / (kSamples * mean_w * mean_w);
    const double weight = outcome == 'P' ? p : 1 - p;
    score += weight * d;
    const double curvature = d > 0 ? var_norm / d : std::sqrt(var_norm);
    *spread += weight * (std::sqrt(var_along) + curvature);
  }
  return score;
}

// ---- Candidate lists ---------------------------------------------------------------

TEST(Strategies, ListEveryTestWithoutOutcomeOnceInIncreasingOrder) {
  for (const char* row0 : {"------", "P-F--P", "-----F", "FPPPPP", "PFPFPF"}) {
    SCOPED_TRACE(row0);
    load(3, 6, spread_matrix(3, 6), row0);
    const std::vector<int> expected = unknown_tests_of_row0();
    // 3, then 1 twice: each request replaces the list, never appends.
    for (const int strategy : {3, 1, 1, 3}) {
      SCOPED_TRACE(strategy);
      EXPECT_EQ(ZOR_1step_Explore(strategy), 0);
      EXPECT_EQ(listed_tests(), expected);
    }
  }
}

TEST(Strategies, EveryTestObservedLeavesEmptyListAndRunsNoEngine) {
  load(2, 3, spread_matrix(2, 3), "PFP");
  set_odd_posteriors();
  const auto before = Snapshot::take();
  for (const int strategy : {3, 1}) {
    EXPECT_EQ(ZOR_1step_Explore(strategy), 0);
    EXPECT_EQ(listed_count(), 0);
  }
  EXPECT_TRUE(before->same_posteriors());
  EXPECT_TRUE(before->same_evidence()) << "a scratch row was written";
  EXPECT_EQ(engine::generator().taken(), before->draws) << "the engine ran";
}

// ---- Strategy 1 and the candidate record -------------------------------------------

TEST(Strategies, StrategyOneScoresOneMinusPassPosterior) {
  load(2, 6, spread_matrix(2, 6), "PP----");
  // The posteriors as an earlier run left them; strategy 1 reads them as they are.
  const double pass[] = {1.0, 1.0, 0.75, 1.0, 0.0, 0.123456789};
  std::copy(std::begin(pass), std::end(pass), model::_tests_prob);
  ASSERT_EQ(ZOR_1step_Explore(1), 0);
  ASSERT_EQ(listed_tests(), (std::vector<int>{2, 3, 4, 5}));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(_strategy_metric[k], 1 - pass[_strategy_tests[k]]);

  char buf[64];
  const struct {
    int index;
    const char* record;
  } records[] = {{0, "2,0.250000,"}, {1, "3,0.000000,"}, {2, "4,1.000000,"}, {3, "5,0.876543,"}};
  for (const auto& r : records) {
    std::snprintf(buf, sizeof buf, "%s", "left over from before, longer than a record");
    EXPECT_EQ(ZOR_1step_getStrategy(r.index, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, r.record);
  }
  for (const int index : {-1, 4, 100}) {
    std::snprintf(buf, sizeof buf, "%s", "untouched");
    EXPECT_EQ(ZOR_1step_getStrategy(index, buf, sizeof buf), 4) << index;
    EXPECT_STREQ(buf, "untouched") << index;
  }
}

TEST(Strategies, OtherStrategyNumbersEmptyTheListAndTouchNothingElse) {
  load(2, 4, spread_matrix(2, 4));
  for (const int strategy : {0, 2, 4, -1}) {
    SCOPED_TRACE(strategy);
    ASSERT_EQ(ZOR_1step_Explore(1), 0);
    ASSERT_EQ(listed_count(), 4);
    const auto before = Snapshot::take();
    EXPECT_EQ(ZOR_1step_Explore(strategy), 4);
    EXPECT_EQ(listed_count(), 0);
    EXPECT_TRUE(before->same_posteriors());
    EXPECT_TRUE(before->same_evidence());
    EXPECT_EQ(engine::generator().taken(), before->draws);
    char buf[16] = "untouched";
    EXPECT_EQ(ZOR_1step_getStrategy(0, buf, sizeof buf), 4);
  }
}

// ---- Distances -------------------------------------------------------------------

TEST(Strategies, DistanceOverAllTestsAndOverTestsWithoutOutcome) {
  load(1, 3, {0.5, 0.5, 0.5});
  // A fourth entry beyond the model's tests that would change both results.
  const double a[] = {0.1, 1, 1, 7};
  const double b[] = {1, 0.5, 1, 0};
  double d = -1;
  EXPECT_EQ(distance(a, b, &d), 0);
  EXPECT_NEAR(d, std::sqrt(1.06), 1e-15);
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", d);
  EXPECT_STREQ(text, "1.029563");

  std::memcpy(_evd_t_list[7], "PF-F", 4);  // only test 2 counts, and it is equal
  std::memcpy(_evd_t_list[8], "P-F-", 4);  // only test 1 counts
  EXPECT_EQ(distance_w(a, b, &d, 8), 0);
  EXPECT_EQ(d, 0.5);
  EXPECT_EQ(distance_w(a, b, &d, 7), 0);
  EXPECT_EQ(d, 0.0);

  // No test to sum over: 0, not a stale value.
  for (const int nt : {0, -1}) {
    model::_tests_num = nt;
    d = -1;
    distance(a, b, &d);
    EXPECT_EQ(d, 0.0) << nt;
    d = -1;
    distance_w(a, b, &d, 8);
    EXPECT_EQ(d, 0.0) << nt;
  }
}

// ---- Strategy 3 ------------------------------------------------------------------

// Two components with opposite rows (1, 0) and (0, 1): the pass branch of
// either test leaves one fault possible, the fail branch the other, so the
// score tells which row is the reference. Posteriors set by hand choose it.
TEST(Strategies, StrategyThreeReferenceIsNearestRowAndTiesKeepLowerIndex) {
  const struct {
    double pass0, pass1;
    int reference;
  } cases[] = {
      {0.8, 0.8, 0},  // both rows at the same distance
      {0.3, 0.3, 0},
      {0.7, 0.9, 1},  // row 1 nearer
      {0.9, 0.7, 0},  // row 0 nearer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pass0 << ", " << c.pass1);
    load(2, 2, {1, 0, 0, 1});
    model::_tests_prob[0] = c.pass0;
    model::_tests_prob[1] = c.pass1;
    ASSERT_EQ(ZOR_1step_Explore(3), 0);
    ASSERT_EQ(listed_tests(), (std::vector<int>{0, 1}));
    const double p[] = {c.pass0, c.pass1};
    for (int k = 0; k < 2; ++k) {
      double spread = 0;
      const double expected = exact_score("--", k, c.reference, p[k], &spread);
      const double other = exact_score("--", k, 1 - c.reference, p[k], &spread);
      ASSERT_GT(std::fabs(expected - other), 0.1) << "the case does not tell the rows apart";
      EXPECT_NEAR(_strategy_metric[k], expected, 1e-3) << "candidate " << k;
    }
  }
}

TEST(Strategies, StrategyThreeScoreMatchesExactExpectedDistance) {
  const std::vector<double> ctm = {
      0.9, 0.2, 0.7, 0.5, 0.95,  //
      0.1, 0.8, 0.6, 0.3, 0.4,   //
      0.5, 0.5, 0.1, 0.9, 0.85,  //
  };
  for (const char* row0 : {"-----", "-F---", "P-F--"}) {
    SCOPED_TRACE(row0);
    load(3, 5, ctm, row0);
    const std::vector<double> pass(model::_tests_prob, model::_tests_prob + 5);
    // The reference: the row nearest the posteriors, picked clear of any tie.
    int ref = 0;
    double best = 1e300;
    double second = 1e300;
    for (int j = 0; j < 3; ++j) {
      double d = 0;
      for (int i = 0; i < 5; ++i) d += (_ctm[j][i] - pass[static_cast<std::size_t>(i)]) * (_ctm[j][i] - pass[static_cast<std::size_t>(i)]);
      if (d < best) {
        second = best;
        best = d;
        ref = j;
      } else if (d < second) {
        second = d;
      }
    }
    ASSERT_GT(std::sqrt(second) - std::sqrt(best), 0.05);

    ASSERT_EQ(ZOR_1step_Explore(3), 0);
    const std::vector<int> listed = listed_tests();
    ASSERT_EQ(listed, unknown_tests_of_row0());
    for (std::size_t k = 0; k < listed.size(); ++k) {
      const int t = listed[k];
      double spread = 0;
      const double expected = exact_score(row0, t, ref, pass[static_cast<std::size_t>(t)], &spread);
      // Six standard errors of the sampled score; small enough to tell a
      // wrong reference row, weight or branch apart.
      const double tolerance = 6 * spread;
      ASSERT_LT(tolerance, 0.02);
      EXPECT_NEAR(_strategy_metric[k], expected, tolerance) << "test " << t;
    }
  }
}

// A branch that no single fault can produce adds nothing to the score; the
// other branch's term stands alone and the candidate stays in the list.
// Row 0 has test 1 passed, which rules out component 1, so the branch
// distances are exact.
TEST(Strategies, StrategyThreeBranchWithoutWeightAddsNothing) {
  const struct {
    const char* what;
    std::vector<double> ctm;
    std::vector<std::pair<int, double>> scores;  // (test, score)
  } cases[] = {
      // Test 0 passes under every fault: its fail branch has no weight. Its
      // pass branch leaves test 2 at exactly 1 against the reference row's 0.3.
      {"fail impossible", {1, 1, 1, /**/ 1, 0, 0.3}, {{0, 0.6 * 0.7}, {2, 0.0}}},
      // Test 0 fails under every fault: its pass branch has no weight.
      {"pass impossible", {0, 1, 1, /**/ 0, 0, 0.3}, {{0, 0.4 * 0.7}, {2, 0.3 * (1 / 65536.0)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(2, 3, c.ctm, "-P-");
    // Posteriors by hand that make component 1 the reference.
    model::_tests_prob[0] = 0.6;
    model::_tests_prob[1] = 0.0;
    model::_tests_prob[2] = 0.3;
    ASSERT_EQ(ZOR_1step_Explore(3), 0);
    ASSERT_EQ(listed_count(), static_cast<int>(c.scores.size()));
    for (std::size_t k = 0; k < c.scores.size(); ++k) {
      EXPECT_EQ(_strategy_tests[k], c.scores[k].first);
      EXPECT_TRUE(std::isfinite(_strategy_metric[k])) << _strategy_metric[k];
      EXPECT_NEAR(_strategy_metric[k], c.scores[k].second, 1e-4) << "test " << c.scores[k].first;
    }
  }
}

TEST(Strategies, StrategyThreeScoresAreNotNumbersWhenRowZeroIsImpossible) {
  // Test 0 passes under every fault but row 0 says it failed: no sample of
  // any run carries weight, so neither outcome of a candidate has a term.
  load(2, 3, {1, 0.5, 0.2, /**/ 1, 0.9, 0.7}, "F--");
  ASSERT_TRUE(std::isnan(model::_tests_prob[1]));
  ASSERT_EQ(ZOR_1step_Explore(3), 0);
  ASSERT_EQ(listed_tests(), (std::vector<int>{1, 2}));
  char buf[64];
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(std::isnan(_strategy_metric[k])) << _strategy_metric[k];
    ASSERT_EQ(ZOR_1step_getStrategy(k, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, k == 0 ? "1,nan," : "2,nan,");
  }
}

TEST(Strategies, StrategyThreeWithoutModelOrComponentsGivesEmptyList) {
  const struct {
    const char* what;
    void (*setup)();
  } cases[] = {
      {"no model", [] { model::ZOR_clear(); }},
      {"no components", [] { model::ZOR_init(nullptr, nullptr, 0, 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(2, 3, spread_matrix(2, 3));
    ASSERT_EQ(ZOR_1step_Explore(1), 0);
    ASSERT_EQ(listed_count(), 3);
    c.setup();
    set_odd_posteriors();
    const auto before = Snapshot::take();
    EXPECT_EQ(ZOR_1step_Explore(3), 0);
    EXPECT_EQ(listed_count(), 0);
    EXPECT_TRUE(before->same_posteriors());
    EXPECT_EQ(engine::generator().taken(), before->draws);
  }
  model::ZOR_clear();
  EXPECT_EQ(ZOR_1step_Explore(1), 0);
  EXPECT_EQ(listed_count(), 0);
}

// Candidate k's pass row is 2k+1 and its fail row 2k+2, each row 0 but for
// the candidate; rows past the last candidate's, row 0, the component rows
// and the row count stay; both posterior arrays come back bit for bit.
TEST(Strategies, StrategyThreeScratchRowsAndRestoredPosteriors) {
  // 100 candidates reach row 200; a smaller model shows that only the
  // model's columns of a scratch row are written.
  for (const std::string& row0 : {std::string(100, '-'), std::string("P--F-P---F--")}) {
    const int nt = static_cast<int>(row0.size());
    load(2, nt, spread_matrix(2, nt), row0);
    for (int r = 1; r < kMaxEvidenceRows; ++r) std::memset(_evd_t_list[r], 'x', kMaxTests);
    set_odd_posteriors();
    const auto before = Snapshot::take();
    const std::vector<int> expected = unknown_tests_of_row0();

    ASSERT_EQ(ZOR_1step_Explore(3), 0);
    ASSERT_EQ(listed_tests(), expected);
    EXPECT_TRUE(before->same_posteriors()) << "posteriors not restored bit for bit";
    EXPECT_EQ(std::memcmp(temp_components_prob, before->components_prob, 2 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(temp_tests_prob, before->tests_prob, static_cast<std::size_t>(nt) * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(_evd_t_list[0], before->evd_t_list[0], kMaxTests), 0);
    EXPECT_EQ(std::memcmp(model::_evd_c_list, before->evd_c_list, sizeof before->evd_c_list), 0);
    EXPECT_EQ(model::_evd_num, before->evd_num);

    const int n = static_cast<int>(expected.size());
    const std::string rest(static_cast<std::size_t>(kMaxTests - nt), 'x');
    for (int k = 0; k < n; ++k) {
      std::string pass_row = row0 + rest;
      std::string fail_row = row0 + rest;
      pass_row[static_cast<std::size_t>(expected[static_cast<std::size_t>(k)])] = 'P';
      fail_row[static_cast<std::size_t>(expected[static_cast<std::size_t>(k)])] = 'F';
      EXPECT_EQ(std::string(_evd_t_list[2 * k + 1], kMaxTests), pass_row) << "candidate " << k;
      EXPECT_EQ(std::string(_evd_t_list[2 * k + 2], kMaxTests), fail_row) << "candidate " << k;
    }
    for (int r = 2 * n + 1; r < kMaxEvidenceRows; ++r) {
      ASSERT_EQ(std::memcmp(_evd_t_list[r], before->evd_t_list[r], kMaxTests), 0) << "row " << r;
    }
    for (int k = 0; k < n; ++k) EXPECT_TRUE(std::isfinite(_strategy_metric[k])) << k;
  }
}

}  // namespace
}  // namespace zor::strategies
