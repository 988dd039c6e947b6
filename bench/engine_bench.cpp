// One engine run of 100000 samples on seeded random models, side by side
// with the plain baseline engine and with the floor: a loop that makes only
// the run's (1 + NU) draws per sample from a copy of the generator and
// compares them with the fault's pass thresholds. The draws alone, with no
// comparison, show how much of the floor is the generator.
//
// Before the first timing of a model, the engine and the baseline run from
// the same generator state and must agree: posteriors up to the rounding of
// the sums, the last sample and the generator state exactly. The floor must
// leave its generator copy where the engine left the real one and, with no
// evidence, count as many passes as the engine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bench/baseline_engine.hpp"
#include "bench/bench_support.hpp"
#include "engine/zor_mcmc_engine.hpp"
#include "model/zor_bbn.hpp"

namespace zor::bench {

namespace {

struct EngineCase {
  int size;  // components and tests
  bool half_observed;
  std::string name;  // "100x100/none"
  bool checked = false;
};

EngineCase g_cases[] = {
    {3, false, "3x3/none"},     {3, true, "3x3/half"},     {20, false, "20x20/none"},
    {20, true, "20x20/half"},   {100, false, "100x100/none"}, {100, true, "100x100/half"},
};

std::string bench_name(const EngineCase& c, const char* kind) { return "engine/" + c.name + "/" + kind; }

// The floor's tables: the row-0 pass thresholds of each fault, tests without
// evidence only.
struct FloorTables {
  int nc = 0;
  int nu = 0;
  std::int32_t threshold[kMaxComponents][kMaxTests]{};
};

void build_floor_tables(FloorTables& t) {
  t.nc = model::_components_num;
  t.nu = 0;
  int unobserved[kMaxTests];
  for (int i = 0; i < model::_tests_num; ++i) {
    if (model::_evd_t_list[0][i] == model::kUnknown) unobserved[t.nu++] = i;
  }
  for (int f = 0; f < t.nc; ++f) {
    for (int u = 0; u < t.nu; ++u) t.threshold[f][u] = engine::pass_threshold(model::_ctm[f][unobserved[u]]);
  }
}

// The floor: the run's draws and threshold comparisons, nothing else.
std::uint64_t floor_run(engine::Generator& gen, const FloorTables& t, int samples) {
  const engine::FastMod fault_of(static_cast<std::uint32_t>(t.nc));
  std::uint64_t passes = 0;
  for (int s = 0; s < samples; ++s) {
    const std::uint32_t* draws = gen.take(1 + t.nu);
    const std::int32_t* threshold = t.threshold[fault_of(draws[0])];
    std::uint32_t n = 0;
    for (int u = 0; u < t.nu; ++u) {
      n += static_cast<std::uint32_t>(static_cast<std::int32_t>(draws[1 + u] & 0xFFFFU) <= threshold[u]);
    }
    passes += n;
  }
  return passes;
}

// Loads the case's model and, the first time, checks the engine against the
// baseline and the floor's draw count against the engine's.
void prepare(EngineCase& c) {
  load_random_model(c.size, c.size, c.half_observed);
  if (c.checked) return;
  c.checked = true;
  const int nc = model::_components_num;
  const int nt = model::_tests_num;
  const engine::Generator start = engine::generator();

  engine::ZOR_simulate(0, kSamples);
  double components[kMaxComponents];
  double tests[kMaxTests];
  std::memcpy(components, model::_components_prob, sizeof components);
  std::memcpy(tests, model::_tests_prob, sizeof tests);

  auto baseline = std::make_unique<BaselineEngine>(start);
  baseline->simulate(0, kSamples);
  for (int j = 0; j < nc; ++j) {
    check_close(model::_components_prob[j], components[j], c.name + ": component posterior " + std::to_string(j));
  }
  for (int i = 0; i < nt; ++i) {
    check_close(model::_tests_prob[i], tests[i], c.name + ": test posterior " + std::to_string(i));
  }
  if (std::memcmp(baseline->component_buffer(), engine::_evd_c_buffer, static_cast<std::size_t>(nc)) != 0 ||
      std::memcmp(baseline->test_buffer(), engine::_evd_t_buffer, static_cast<std::size_t>(nt)) != 0) {
    fail(c.name + ": the last sample differs between the engine and the baseline");
  }
  if (baseline->generator() != engine::generator() || baseline->generator().taken() != engine::generator().taken()) {
    fail(c.name + ": the engine and the baseline leave the generator in different states");
  }

  auto tables = std::make_unique<FloorTables>();
  build_floor_tables(*tables);
  engine::Generator floor_gen = start;
  const std::uint64_t floor_passes = floor_run(floor_gen, *tables, kSamples);
  if (floor_gen != engine::generator()) fail(c.name + ": the floor makes other draws than the engine");
  if (!c.half_observed) {
    // Every weight is 1, so the engine's pass sums are its pass counts.
    double engine_passes = 0;
    for (int i = 0; i < nt; ++i) engine_passes += engine::_t_weights[i].p_sum;
    if (engine_passes != static_cast<double>(floor_passes)) {
      fail(c.name + ": the floor counts other passes than the engine");
    }
  }
}

// The generator alone: the run's draws handed out, one word of each read.
void bm_draws(benchmark::State& state, EngineCase* c) {
  prepare(*c);
  auto tables = std::make_unique<FloorTables>();
  build_floor_tables(*tables);
  const int n = 1 + tables->nu;
  auto gen = std::make_unique<engine::Generator>(engine::generator());
  for (auto _ : state) {
    std::uint32_t x = 0;
    for (int s = 0; s < kSamples; ++s) x ^= gen->take(n)[n - 1];
    benchmark::DoNotOptimize(x);
  }
}

void bm_engine(benchmark::State& state, EngineCase* c) {
  prepare(*c);
  for (auto _ : state) {
    engine::ZOR_simulate(0, kSamples);
    benchmark::DoNotOptimize(model::_tests_prob);
    benchmark::ClobberMemory();
  }
}

void bm_baseline(benchmark::State& state, EngineCase* c) {
  prepare(*c);
  auto baseline = std::make_unique<BaselineEngine>(engine::generator());
  for (auto _ : state) {
    baseline->simulate(0, kSamples);
    benchmark::DoNotOptimize(model::_tests_prob);
    benchmark::ClobberMemory();
  }
}

void bm_floor(benchmark::State& state, EngineCase* c) {
  prepare(*c);
  auto tables = std::make_unique<FloorTables>();
  build_floor_tables(*tables);
  auto gen = std::make_unique<engine::Generator>(engine::generator());
  for (auto _ : state) {
    benchmark::DoNotOptimize(floor_run(*gen, *tables, kSamples));
  }
}

bool register_engine_benchmarks() {
  for (EngineCase& c : g_cases) {
    benchmark::RegisterBenchmark(bench_name(c, "zor").c_str(), bm_engine, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(bench_name(c, "baseline").c_str(), bm_baseline, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(bench_name(c, "floor").c_str(), bm_floor, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(bench_name(c, "draws").c_str(), bm_draws, &c)->Unit(benchmark::kMillisecond);
    const bool target = c.size == 100 && !c.half_observed;
    add_ratio("engine " + c.name + " baseline/zor", bench_name(c, "baseline"), bench_name(c, "zor"),
              target ? "target >= 100x" : "no target");
    add_ratio("engine " + c.name + " zor/floor", bench_name(c, "zor"), bench_name(c, "floor"),
              target ? "target <= 2x" : "no target");
    add_ratio("engine " + c.name + " floor/draws", bench_name(c, "floor"), bench_name(c, "draws"),
              "the floor over the bare draws");
  }
  return true;
}

[[maybe_unused]] const bool g_registered = register_engine_benchmarks();

}  // namespace

}  // namespace zor::bench
