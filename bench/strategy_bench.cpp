// A whole strategy-3 request on a seeded 100x100 model, with no evidence and
// with half the tests observed, side by side with the same request on the
// baseline engine (one request only: it takes minutes).
//
// Every request must put both posterior arrays back bit for bit. After the
// baseline request, the real request is made once more from the generator
// state the baseline started from, and the two lists must agree: the same
// candidates, scores up to the rounding of the sums, the same generator
// state afterwards.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/baseline_engine.hpp"
#include "bench/bench_support.hpp"
#include "engine/zor_mcmc_engine.hpp"
#include "model/zor_bbn.hpp"
#include "strategies/zor_strategies.hpp"

namespace zor::bench {

namespace {

struct StrategyCase {
  int size;
  bool half_observed;
  std::string name;
};

const StrategyCase g_cases[] = {{100, false, "100x100/none"}, {100, true, "100x100/half"}};

std::string bench_name(const StrategyCase& c, const char* kind) { return "strategy3/" + c.name + "/" + kind; }

// The posteriors before a request, to compare with what the request leaves.
struct Posteriors {
  double components[kMaxComponents];
  double tests[kMaxTests];

  void take() {
    std::memcpy(components, model::_components_prob, sizeof components);
    std::memcpy(tests, model::_tests_prob, sizeof tests);
  }
  void check_restored(const std::string& what) const {
    if (std::memcmp(components, model::_components_prob, sizeof components) != 0 ||
        std::memcmp(tests, model::_tests_prob, sizeof tests) != 0) {
      fail(what + ": the request did not restore the posteriors bit for bit");
    }
  }
};

// The case's model with its row-0 posteriors, as after loading it.
void prepare(const StrategyCase& c, Posteriors& before) {
  load_random_model(c.size, c.size, c.half_observed);
  engine::ZOR_simulate(0, kSamples);
  before.take();
}

void bm_strategy(benchmark::State& state, const StrategyCase* c) {
  Posteriors before{};
  prepare(*c, before);
  for (auto _ : state) {
    strategies::ZOR_1step_Explore_distance();
    before.check_restored(bench_name(*c, "zor"));
  }
  state.counters["candidates"] = strategies::_strategy_num;
}

void bm_baseline(benchmark::State& state, const StrategyCase* c) {
  Posteriors before{};
  prepare(*c, before);
  const engine::Generator start = engine::generator();
  auto baseline = std::make_unique<BaselineEngine>(start);
  auto list = std::make_unique<CandidateList>();
  for (auto _ : state) {
    baseline_explore_distance(*baseline, *list);
    before.check_restored(bench_name(*c, "baseline"));
  }
  state.counters["candidates"] = list->num;
  if (state.iterations() != 1) fail(bench_name(*c, "baseline") + " must run one iteration");

  engine::generator() = start;
  strategies::ZOR_1step_Explore_distance();
  before.check_restored(bench_name(*c, "zor"));
  if (strategies::_strategy_num != list->num) fail(c->name + ": the two requests list different candidates");
  for (int k = 0; k < list->num; ++k) {
    if (strategies::_strategy_tests[k] != list->tests[k]) fail(c->name + ": the two requests list different candidates");
    check_close(strategies::_strategy_metric[k], list->metric[k], c->name + ": score of candidate " + std::to_string(k));
  }
  if (baseline->generator() != engine::generator()) {
    fail(c->name + ": the two requests leave the generator in different states");
  }
}

bool register_strategy_benchmarks() {
  for (const StrategyCase& c : g_cases) {
    benchmark::RegisterBenchmark(bench_name(c, "zor").c_str(), bm_strategy, &c)->Unit(benchmark::kMillisecond)->MinTime(3.0);
    benchmark::RegisterBenchmark(bench_name(c, "baseline").c_str(), bm_baseline, &c)
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
    const bool target = !c.half_observed;
    if (target) add_figure("strategy3 " + c.name, bench_name(c, "zor"), "target: at most 50 ms");
    add_ratio("strategy3 " + c.name + " baseline/zor", bench_name(c, "baseline"), bench_name(c, "zor"),
              target ? "target >= 100x" : "no target");
  }
  return true;
}

[[maybe_unused]] const bool g_registered = register_strategy_benchmarks();

}  // namespace

}  // namespace zor::bench
