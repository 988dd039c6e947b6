// The engine on a busy machine: while one spinning process per processor
// the process may use competes for every core (started by the benchmark
// and ended with it), one 100x100 update and one strategy-3 request on
// 100x100, each at the default setting and at one thread (as ZOR_THREADS=1
// runs them). The default must not lose to the single thread.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "engine/machine.hpp"
#include "engine/zor_mcmc_engine.hpp"
#include "model/zor_bbn.hpp"
#include "platform/threads.hpp"
#include "strategies/zor_strategies.hpp"

namespace zor::bench {

namespace {

constexpr int kSamples = 100000;

// One spinning process per processor, for the object's life.
class Spinners {
 public:
  Spinners() {
    const int n = platform::usable_cpus();
    for (int i = 0; i < n; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (volatile unsigned long x = 0;; x = x + 1) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  Spinners(const Spinners&) = delete;
  Spinners& operator=(const Spinners&) = delete;
  ~Spinners() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

class Cap {
 public:
  explicit Cap(int workers) : saved_(engine::worker_cap()) { engine::use_worker_cap(workers); }
  Cap(const Cap&) = delete;
  Cap& operator=(const Cap&) = delete;
  ~Cap() { engine::use_worker_cap(saved_); }

 private:
  int saved_;
};

int default_cap() {
  const int n = platform::usable_cpus();
  return n > engine::kMaxWorkers ? engine::kMaxWorkers : n;
}

void bm_busy_update(benchmark::State& state, int workers) {
  load_random_model(100, 100, false);
  const Cap cap(workers);
  const Spinners spinners;
  for (auto _ : state) {
    engine::ZOR_simulate(0, kSamples);
    benchmark::DoNotOptimize(model::_tests_prob);
  }
}

void bm_busy_strategy(benchmark::State& state, int workers) {
  load_random_model(100, 100, false);
  engine::ZOR_simulate(0, kSamples);
  const Cap cap(workers);
  const Spinners spinners;
  for (auto _ : state) {
    strategies::ZOR_1step_Explore_distance();
    benchmark::DoNotOptimize(strategies::_strategy_metric);
  }
}

bool register_busy_benchmarks() {
  const int all = default_cap();
  benchmark::RegisterBenchmark("busy/100x100/default", bm_busy_update, all)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
  benchmark::RegisterBenchmark("busy/100x100/1w", bm_busy_update, 1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  benchmark::RegisterBenchmark("busy/strategy3/default", bm_busy_strategy, all)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(4);
  benchmark::RegisterBenchmark("busy/strategy3/1w", bm_busy_strategy, 1)->Unit(benchmark::kMillisecond)->Iterations(4);
  add_ratio("busy 100x100 update: 1w/default", "busy/100x100/1w", "busy/100x100/default", "target >= 0.95x");
  add_ratio("busy strategy3 100x100: 1w/default", "busy/strategy3/1w", "busy/strategy3/default",
            "target >= 0.95x");
  return true;
}

[[maybe_unused]] const bool g_registered = register_busy_benchmarks();

}  // namespace

}  // namespace zor::bench
