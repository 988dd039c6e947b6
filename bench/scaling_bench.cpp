// How the engine uses the machine: one 100000-sample run on a seeded
// 100x100 model with no evidence, on every vector path the processor has
// and at 1, 2, 4, 8 and all workers, each beside the reference engine (the
// engine as it was: one thread, generic code) and beside the floor (the
// same draws and comparisons counted into one total, the samples split over
// the same workers). Small models run at the engine's own choice of
// workers against the reference. Init of a 100x100 model file is timed
// through the exported call, reading the file included.
//
// Before a benchmark times a setting, the engine at that setting and the
// reference run from the same generator state and must leave the same
// bytes: posteriors, sums, last sample and generator.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/reference_engine.hpp"
#include "engine/kernel.hpp"
#include "engine/machine.hpp"
#include "engine/workers.hpp"
#include "engine/zor_mcmc_engine.hpp"
#include "interface/zor_bbn_library.h"
#include "model/zor_bbn.hpp"
#include "platform/threads.hpp"

namespace zor::bench {

namespace {

int all_workers() {
  const int n = platform::usable_cpus();
  return n > engine::kMaxWorkers ? engine::kMaxWorkers : n;
}

std::vector<engine::Isa> paths() {
  std::vector<engine::Isa> list = {engine::Isa::kGeneric};
  const engine::Isa best = engine::best_isa();
  if (best != engine::Isa::kGeneric) list.push_back(engine::Isa::kAvx2);
  if (best == engine::Isa::kAvx512) list.push_back(engine::Isa::kAvx512);
  return list;
}

// The engine at one setting for the benchmark's life.
class Setting {
 public:
  Setting(engine::Isa isa, int workers) : isa_(engine::current_isa()), workers_(engine::worker_cap()) {
    engine::use_isa(isa);
    engine::use_worker_cap(workers);
  }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;
  ~Setting() {
    engine::use_isa(isa_);
    engine::use_worker_cap(workers_);
  }

 private:
  engine::Isa isa_;
  int workers_;
};

std::string bytes_left(int nc, int nt, const engine::WeightSums* c, const engine::WeightSums* t, const char* evd_c,
                       const char* evd_t) {
  std::string b;
  const auto add = [&](const void* p, std::size_t n) { b.append(static_cast<const char*>(p), n); };
  add(model::_components_prob, sizeof(double) * static_cast<std::size_t>(nc));
  add(model::_tests_prob, sizeof(double) * static_cast<std::size_t>(nt));
  add(c, sizeof(engine::WeightSums) * static_cast<std::size_t>(nc));
  add(t, sizeof(engine::WeightSums) * static_cast<std::size_t>(nt));
  add(evd_c, static_cast<std::size_t>(nc));
  add(evd_t, static_cast<std::size_t>(nt));
  return b;
}

// The engine at the current setting against the reference, from one start.
void check_against_reference(const std::string& what) {
  const int nc = model::_components_num;
  const int nt = model::_tests_num;
  const engine::Generator start = engine::generator();
  auto reference = std::make_unique<ReferenceEngine>(start);
  reference->simulate(0, kSamples);
  const std::string expected = bytes_left(nc, nt, reference->component_sums(), reference->test_sums(),
                                          reference->component_buffer(), reference->test_buffer());
  engine::ZOR_simulate(0, kSamples);
  if (bytes_left(nc, nt, engine::_c_weights, engine::_t_weights, engine::_evd_c_buffer, engine::_evd_t_buffer) !=
          expected ||
      engine::generator() != reference->generator()) {
    fail(what + ": the engine leaves other bytes than the reference engine");
  }
}

std::string engine_name(const std::string& model, engine::Isa isa, int workers) {
  return "scale/" + model + "/" + engine::isa_name(isa) + "/" + std::to_string(workers) + "w";
}

void bm_reference(benchmark::State& state, int size) {
  load_random_model(size, size, false);
  auto reference = std::make_unique<ReferenceEngine>(engine::generator());
  for (auto _ : state) {
    reference->simulate(0, kSamples);
    benchmark::DoNotOptimize(model::_tests_prob);
    benchmark::ClobberMemory();
  }
}

void bm_engine_at(benchmark::State& state, int size, engine::Isa isa, int workers) {
  load_random_model(size, size, false);
  const Setting setting(isa, workers);
  check_against_reference(engine_name(std::to_string(size), isa, workers));
  for (auto _ : state) {
    engine::ZOR_simulate(0, kSamples);
    benchmark::DoNotOptimize(model::_tests_prob);
    benchmark::ClobberMemory();
  }
  state.SetLabel(engine::isa_name(engine::current_isa()));
}

// The floor at w workers: the engine's chunks of samples shared out over
// the pool's persistent workers, a generator copy per slot started at its
// chunk, only the draws and comparisons of the sample loop.
void bm_floor_at(benchmark::State& state, engine::Isa isa, int workers) {
  load_random_model(100, 100, false);
  auto tables = std::make_unique<engine::SampleTables>();
  tables->nu = model::_tests_num;
  const engine::FastMod mod(static_cast<std::uint32_t>(model::_components_num));
  tables->mod_n = mod.n();
  tables->mod_m = mod.m();
  for (int f = 0; f < model::_components_num; ++f) {
    for (int u = 0; u < engine::kTestsPadded; ++u) {
      tables->threshold[f][u] = u < tables->nu ? engine::pass_threshold(model::_ctm[f][u]) : -1;
    }
  }
  engine::FloorLoop loop = engine::floor_loop_generic;
#if defined(ZOR_X86_VECTOR_PATHS)
  if (isa == engine::Isa::kAvx2) loop = engine::floor_loop_avx2;
  if (isa == engine::Isa::kAvx512) loop = engine::floor_loop_avx512;
#endif
  const engine::Generator start = engine::generator();
  std::vector<std::unique_ptr<engine::Generator>> gens;
  for (int k = 0; k < workers; ++k) gens.push_back(std::make_unique<engine::Generator>(start));
  // The engine's own split: as many chunks as its run makes, shared out
  // dynamically over the calling thread and the pool's workers.
  const int chunks = engine::chunks_for_run(kSamples, tables->nu, workers);
  std::vector<std::uint64_t> passes(static_cast<std::size_t>(workers));
  std::vector<int> at(static_cast<std::size_t>(workers), -1);
  const auto n = static_cast<std::uint64_t>(1 + tables->nu);
  const auto first = [&](int c) { return static_cast<int>(static_cast<std::int64_t>(kSamples) * c / chunks); };
  std::atomic<int> last_slot{0};
  const auto chunk = [&](int k, int c) {
    engine::Generator& g = *gens[static_cast<std::size_t>(k)];
    if (at[static_cast<std::size_t>(k)] != c) {
      g = start;
      g.skip(static_cast<std::uint64_t>(first(c)) * n);
    }
    passes[static_cast<std::size_t>(k)] += loop(g.stream(), *tables, first(c + 1) - first(c));
    at[static_cast<std::size_t>(k)] = c + 1;
    if (c == chunks - 1) last_slot.store(k, std::memory_order_relaxed);
  };
  for (auto _ : state) {
    std::fill(passes.begin(), passes.end(), 0);
    std::fill(at.begin(), at.end(), -1);
    engine::run_chunks(workers - 1, chunks, engine::Then::kNextCall, chunk);
    benchmark::DoNotOptimize(passes.data());
  }
  // With no evidence every weight is 1: the engine's pass sums are the counts.
  engine::generator() = start;
  engine::ZOR_simulate(0, kSamples);
  double engine_passes = 0;
  for (int i = 0; i < model::_tests_num; ++i) engine_passes += engine::_t_weights[i].p_sum;
  std::uint64_t floor_passes = 0;
  for (const std::uint64_t p : passes) floor_passes += p;
  if (engine_passes != static_cast<double>(floor_passes)) fail("the floor counts other passes than the engine");
  if (*gens[static_cast<std::size_t>(last_slot.load())] != engine::generator()) fail("the floor makes other draws than the engine");
}

// Init through the exported call, on a 100x100 model file in a fresh folder
// holding the exchange directory.
void bm_init(benchmark::State& state) {
  std::error_code ec;
  const std::filesystem::path previous = std::filesystem::current_path(ec);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path(ec) / ("zor-bench-init-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir / ZOR_EXCHANGE_DIR_FOR_BENCH, ec);
  std::filesystem::current_path(dir, ec);
  if (ec) fail("cannot make the folder of the Init benchmark");
  {
    std::mt19937 rng(20261224U);
    std::ofstream model("model.csv", std::ios::binary);
    for (int i = 0; i < 100; ++i) model << (i == 0 ? "" : ",") << "T" << i + 1;
    model << "\n";
    for (int j = 0; j < 100; ++j) {
      model << "C" << j + 1 << "," << rng() % 10001;
      for (int i = 0; i < 100; ++i) model << "," << rng() % 10001;
      model << "\n";
    }
    std::ofstream input(std::string(ZOR_EXCHANGE_DIR_FOR_BENCH) + "/ZOR_BBN_Library_Init_input.txt",
                        std::ios::binary);
    input << "model.csv\n";
  }
  for (auto _ : state) {
    ZOR_BBN_Library_Init();
  }
  std::ifstream output(std::string(ZOR_EXCHANGE_DIR_FOR_BENCH) + "/ZOR_BBN_Library_Init_output.txt");
  std::string status;
  std::getline(output, status);
  std::filesystem::current_path(previous, ec);
  std::filesystem::remove_all(dir, ec);
  if (status != "0," || model::_components_num != 100 || model::_tests_num != 100) {
    fail("Init of the 100x100 model file failed");
  }
}

// The costs a worker pays before its first sample: its generator's jump to
// a place ten million draws on, and starting and joining the threads.
void bm_skip(benchmark::State& state) {
  const engine::Generator start = engine::generator();
  auto g = std::make_unique<engine::Generator>(start);
  // Lengths about 10 million that differ as the chunks' starts do, so that
  // no branch on a length's bits is learnt from the loop.
  std::uint64_t x = 1;
  for (auto _ : state) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    *g = start;
    g->skip(10000000 + (x >> 44));
    benchmark::DoNotOptimize(g->take(1));
  }
}

void bm_start_workers(benchmark::State& state, int workers) {
  std::atomic<int> ran{0};
  for (auto _ : state) {
    engine::run_chunks(workers - 1, workers, engine::Then::kNextCall,
                       [&](int, int) { ran.fetch_add(1, std::memory_order_relaxed); });
  }
  if (ran.load() != workers * static_cast<int>(state.iterations())) fail("a chunk did not run");
}

bool register_scaling_benchmarks() {
  const int all = all_workers();
  std::vector<int> counts = {1, 2, 4, 8};
  if (all != 1 && all != 2 && all != 4 && all != 8) counts.push_back(all);
  const std::string reference = "scale/100/reference";
  benchmark::RegisterBenchmark(reference.c_str(), bm_reference, 100)->Unit(benchmark::kMillisecond);
  const engine::Isa best = engine::best_isa();
  for (const engine::Isa isa : paths()) {
    for (const int w : counts) {
      const std::string name = engine_name("100", isa, w);
      benchmark::RegisterBenchmark(name.c_str(), bm_engine_at, 100, isa, w)->Unit(benchmark::kMillisecond);
      std::string target = "no target";
      if (isa == best && w == 1) target = "target >= 1.3x";
      if (isa == best && w == all) add_figure("100x100 update, default setting", name, "target: at most 0.5 ms");
      add_ratio(std::string("100x100 ") + engine::isa_name(isa) + " " + std::to_string(w) + "w: ref/this", reference,
                name, target);
    }
    const std::string floor_all =
        "scale/100/floor/" + std::string(engine::isa_name(isa)) + "/" + std::to_string(all) + "w";
    benchmark::RegisterBenchmark(floor_all.c_str(), bm_floor_at, isa, all)->Unit(benchmark::kMillisecond);
    add_ratio(std::string("100x100 ") + engine::isa_name(isa) + " " + std::to_string(all) + "w: this/floor",
              engine_name("100", isa, all), floor_all, isa == best ? "target <= 1.5x" : "no target");
  }
  add_ratio(std::string("100x100 ") + engine::isa_name(best) + " 2w over 1w", engine_name("100", best, 1),
            engine_name("100", best, 2), "target >= 1.8x");
  for (const int size : {3, 20}) {
    const std::string ref = "scale/" + std::to_string(size) + "/reference";
    const std::string name = "scale/" + std::to_string(size) + "/" + engine::isa_name(best) + "/auto";
    benchmark::RegisterBenchmark(ref.c_str(), bm_reference, size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name.c_str(), bm_engine_at, size, best, all)->Unit(benchmark::kMillisecond);
    add_ratio(std::to_string(size) + "x" + std::to_string(size) + " default setting: ref/this", ref, name,
              "target >= 0.95x");
  }
  benchmark::RegisterBenchmark("init/100x100/file", bm_init)->Unit(benchmark::kMillisecond);
  add_figure("Init of a 100x100 model file", "init/100x100/file", "target: at most 1 ms");
  benchmark::RegisterBenchmark("scale/cost/skip_10M_draws", bm_skip)->Unit(benchmark::kMicrosecond);
  const std::string start_name = "scale/cost/wake_" + std::to_string(all) + "w";
  benchmark::RegisterBenchmark(start_name.c_str(), bm_start_workers, all)->Unit(benchmark::kMicrosecond);
  std::string context = "generic";
  for (const engine::Isa isa : paths()) {
    if (isa != engine::Isa::kGeneric) context += std::string(" ") + engine::isa_name(isa);
  }
  if (best != engine::Isa::kAvx512) context += " (no AVX-512 on this processor)";
  benchmark::AddCustomContext("vector paths", context);
  benchmark::AddCustomContext("processors the process may use", std::to_string(all));
  return true;
}

[[maybe_unused]] const bool g_registered = register_scaling_benchmarks();

}  // namespace

}  // namespace zor::bench
