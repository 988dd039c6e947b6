// The benchmarks' plain strategy 3 (bench/baseline_engine.cpp) against the
// real request: from the same generator state both must list the same
// candidates with the same scores, up to the rounding of the sums, and leave
// the generator in the same state. The speed ratios of the benchmarks are
// only worth their name while the two compute the same thing.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/baseline_engine.hpp"
#include "engine/zor_mcmc_engine.hpp"
#include "model/zor_bbn.hpp"
#include "strategies/zor_strategies.hpp"

namespace zor {
namespace {

// Equal, both not a number, or within 1e-9 * max(1, |a|), as the benchmarks check.
bool close(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b || std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fabs(a));
}

TEST(BenchBaseline, StrategyThreeMatchesTheRealRequest) {
  // Four components, five tests, entries spread over (0.05, 0.95).
  std::vector<double> spread;
  for (int k = 0; k < 20; ++k) spread.push_back(0.05 + 0.9 * std::fmod(0.618034 * (k + 1), 1.0));
  std::vector<double> passes_test0 = spread;  // test 0 passes under every fault
  for (int c = 0; c < 4; ++c) passes_test0[static_cast<std::size_t>(c * 5)] = 1.0;
  const struct {
    const char* what;
    std::vector<double> ctm;
    std::string row0;
  } cases[] = {
      {"no evidence", spread, "-----"},
      {"two outcomes", spread, "P-F--"},
      {"a failure of test 0 cannot happen", passes_test0, "--P--"},
      {"row 0 itself cannot happen", passes_test0, "F-P--"},
  };
  const std::vector<double> apriori(4, 0.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(model::ZOR_init(c.ctm.data(), apriori.data(), 4, 5), kStatusOk);
    for (int i = 0; i < 5; ++i) model::_evd_t_list[0][i] = c.row0[static_cast<std::size_t>(i)];
    engine::ZOR_simulate(0, kSamples);

    const engine::Generator start = engine::generator();
    auto baseline = std::make_unique<bench::BaselineEngine>(start);
    auto list = std::make_unique<bench::CandidateList>();
    bench::baseline_explore_distance(*baseline, *list);
    engine::generator() = start;
    ASSERT_EQ(strategies::ZOR_1step_Explore_distance(), 0);

    ASSERT_EQ(list->num, strategies::_strategy_num);
    for (int k = 0; k < list->num; ++k) {
      EXPECT_EQ(list->tests[k], strategies::_strategy_tests[k]) << "candidate " << k;
      EXPECT_TRUE(close(list->metric[k], strategies::_strategy_metric[k]))
          << "candidate " << k << ": " << list->metric[k] << " vs " << strategies::_strategy_metric[k];
    }
    EXPECT_TRUE(baseline->generator() == engine::generator());
  }
}

}  // namespace
}  // namespace zor
