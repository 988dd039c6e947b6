// Holm's procedure as the ranking applies it, against the procedure written
// out in full (every pair's p-value, all of them sorted, the family's size
// from the pairs that could stand apart; no component is ruled out in these
// states, so no pair is settled outside the family), and the information gains against
// the same computed one test at a time.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/decide/info.hpp"
#include "frontend/decide/rules.hpp"

namespace {

using namespace zor::frontend::rules;
using Matrix = std::vector<std::vector<int>>;

struct Table {
  std::vector<int> rank;   // in the table's order
  std::vector<int> block;  // 0-based; a block ends where every row above stands apart from every row below
};

// The ranks and blocks of the components in the table's order (fault,
// highest first), by Holm's step-down over every pair in full and every
// pair across each boundary checked.
Table reference_table(const Matrix& m, const std::vector<double>& fault, int samples) {
  const std::size_t nc = fault.size();
  double sum = 0.0;
  for (double f : fault) sum += f;
  std::vector<double> p;
  for (double f : fault) p.push_back(f / sum);
  const double n = static_cast<double>(nc) / samples;
  double s2 = 0.0;
  for (double v : p) s2 += v * v;
  struct Pair {
    std::size_t i, j;
    double p_value;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < nc; ++i) {
    for (std::size_t j = i + 1; j < nc; ++j) {
      if (m[i] == m[j]) continue;
      const double d = p[i] - p[j];
      const double var = n * (d * d * s2 + p[i] * p[i] * (1 - 2 * d) + p[j] * p[j] * (1 + 2 * d));
      const double se = std::sqrt(std::max(var, 0.0));
      const double beyond = std::max(0.0, std::fabs(d) - kLibraryStep);
      pairs.push_back({i, j, se > 0.0 ? std::erfc(beyond / se / std::sqrt(2.0)) : beyond == 0.0 ? 1.0 : 0.0});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.p_value < b.p_value; });
  std::vector<std::vector<bool>> apart(nc, std::vector<bool>(nc, false));
  for (std::size_t r = 0; r < pairs.size(); ++r) {
    if (pairs[r].p_value > kFamilyLevel / static_cast<double>(pairs.size() - r)) break;
    apart[pairs[r].i][pairs[r].j] = apart[pairs[r].j][pairs[r].i] = true;
  }
  std::vector<std::size_t> order(nc);
  for (std::size_t k = 0; k < nc; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fault[a] > fault[b]; });
  std::vector<int> rank(nc, 1);
  for (std::size_t r = 0; r < nc; ++r) {
    for (std::size_t above = 0; above < r; ++above) rank[r] += apart[order[above]][order[r]] ? 1 : 0;
  }
  for (std::size_t r = nc - 1; r > 0; --r) rank[r - 1] = std::min(rank[r - 1], rank[r]);
  std::vector<int> block(nc, 0);
  int b = 0;
  for (std::size_t r = 0; r < nc; ++r) {
    block[r] = b;
    bool separator = r + 1 < nc;
    for (std::size_t i = 0; i <= r; ++i) {
      for (std::size_t j = r + 1; j < nc; ++j) separator = separator && apart[order[i]][order[j]];
    }
    if (separator) ++b;
  }
  return {rank, block};
}

// A decision input on one open test whose rows are given; the ranking is
// all that is compared.
Input input(const Matrix& m, const std::vector<double>& fault) {
  Input in;
  in.matrix = m;
  in.fault = fault;
  in.tests.assign(m[0].size(), TestState::kOpen);
  in.pass.assign(m[0].size(), 0.5);
  for (std::size_t t = 0; t < m[0].size(); ++t) in.candidates.push_back({static_cast<int>(t), 0.5, -1.0, nullptr, {}});
  return in;
}

}  // namespace

// Below the skip bound every pair's p-value is above the family's level.
TEST(Holm, PairsBelowTheSkipBoundCanNeverStandApart) {
  EXPECT_GT(std::erfc(kHolmSureAbove), kFamilyLevel);
  EXPECT_LT(std::erfc(kHolmSureAbove + 0.2), kFamilyLevel);  // the bound is not loose
}

// Spread states (most pairs far from significant, some near every step's
// bound), rows shared by some components: the ranks and blocks are those of
// the full procedure.
TEST(Holm, RanksAndBlocksAreThoseOfTheProcedureInFull) {
  std::mt19937_64 gen(33);
  int blocks_seen = 0;
  for (const std::size_t nc : {std::size_t{3}, std::size_t{12}, std::size_t{60}, std::size_t{100}}) {
    for (int e = 0; e < 40; ++e) {
      Matrix m;
      for (std::size_t k = 0; k < nc; ++k) m.push_back({static_cast<int>((k % (nc / 3 + 1)) * 97), 5000});
      std::vector<double> fault;
      std::uniform_real_distribution<double> u(0.0, 1.0);
      // Estimates spread so that neighbours sit near the cut: a few groups
      // of near-equal values, one step apart.
      const double step = 0.0004 * (1 + e % 8);
      for (std::size_t k = 0; k < nc; ++k) {
        fault.push_back(0.5 / static_cast<double>(nc) + step * static_cast<double>(k % 5) + 1e-5 * u(gen));
      }
      const Decision d = decide(input(m, fault));
      const Table want = reference_table(m, fault, kSamples);
      ASSERT_EQ(d.ranking.size(), nc);
      for (std::size_t r = 0; r < nc; ++r) {
        EXPECT_EQ(d.ranking[r].rank, want.rank[r]) << nc << " components, estimate " << e << ", row " << r;
        EXPECT_EQ(d.ranking[r].block, want.block[r]) << nc << " components, estimate " << e << ", row " << r;
      }
      blocks_seen = std::max(blocks_seen, want.block.back());
    }
  }
  EXPECT_GE(blocks_seen, 2);  // the states do split the table into blocks
}

// The gains of many tests on one distribution are each the gain of that
// test alone, to the bit.
TEST(InformationGain, EachCandidateIsItsTestsGainAlone) {
  std::mt19937_64 gen(7);
  std::uniform_int_distribution<int> entry(0, 10000);
  Matrix m(30, std::vector<int>(20));
  for (auto& row : m) {
    for (int& v : row) v = entry(gen) < 3000 ? 10000 : entry(gen);
  }
  std::vector<double> fault;
  for (std::size_t k = 0; k < m.size(); ++k) fault.push_back(k % 7 == 0 ? 0.0 : 0.01 * static_cast<double>(k));
  std::vector<int> open;
  for (int t = 0; t < 20; t += 2) open.push_back(t);
  const std::vector<CandidateIn> all = zor::frontend::info::candidates_by_information(fault, m, open);
  ASSERT_EQ(all.size(), open.size());
  for (std::size_t i = 0; i < open.size(); ++i) {
    const zor::frontend::info::Gain g = zor::frontend::info::gain_of(fault, m, open[i], 1.0, kSamples);
    EXPECT_EQ(all[i].score, g.gain);
    EXPECT_EQ(all[i].noise, g.noise);
    EXPECT_EQ(all[i].slope, g.slope);
  }
}
