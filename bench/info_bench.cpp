// What choosing the next test by information adds to a session step on a
// 100x100 model: the gain of every open test (one pass over the matrix per
// candidate) and the decision rules over those candidates, beside the rules
// over the strategy-1 scores alone.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "frontend/decide/info.hpp"
#include "frontend/decide/rules.hpp"

namespace {

using namespace zor::frontend;

struct Step {
  rules::Input in;
  std::vector<int> open;
};

// A 100x100 model like bench/models/random100.csv and a fault distribution
// after a few outcomes (no component ruled out, none near the stop level).
Step make_step() {
  constexpr int kSize = 100;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Step s;
  s.in.matrix.assign(kSize, std::vector<int>(kSize, 10000));
  for (auto& row : s.in.matrix) {
    for (int& e : row) {
      if (unit(random) < 1.0 / 6.0) e = static_cast<int>(unit(random) * 3000.0);
    }
  }
  double total = 0.0;
  for (int c = 0; c < kSize; ++c) {
    s.in.fault.push_back(0.2 + unit(random));
    total += s.in.fault.back();
  }
  for (double& f : s.in.fault) f /= total;
  s.in.tests.assign(kSize, rules::TestState::kOpen);
  for (int t = 0; t < kSize; ++t) {
    double pass = 0.0;
    for (int c = 0; c < kSize; ++c) {
      pass += s.in.fault[static_cast<std::size_t>(c)] * s.in.matrix[static_cast<std::size_t>(c)]
                                                                   [static_cast<std::size_t>(t)] /
              10000.0;
    }
    s.in.pass.push_back(pass);
    s.open.push_back(t);
  }
  s.in.rule = rules::ScoreRule::kHighest;
  return s;
}

void BM_StepByScore(benchmark::State& state) {
  Step s = make_step();
  for (const int t : s.open) {
    s.in.candidates.push_back({t, 1.0 - s.in.pass[static_cast<std::size_t>(t)], -1.0, nullptr, {}});
  }
  for (auto _ : state) benchmark::DoNotOptimize(rules::decide(s.in));
}
BENCHMARK(BM_StepByScore)->Unit(benchmark::kMillisecond);

void BM_StepByInformation(benchmark::State& state) {
  Step s = make_step();
  for (auto _ : state) {
    s.in.candidates = info::candidates_by_information(s.in.fault, s.in.matrix, s.open);
    benchmark::DoNotOptimize(rules::decide(s.in));
  }
}
BENCHMARK(BM_StepByInformation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
