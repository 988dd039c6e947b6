// The repair rule's decision time on the 100 x 100 benchmark model (the
// pure modules of the front end, no library): one recommendation at the
// start and after a few outcomes, beyond the library's estimate.
#include <benchmark/benchmark.h>

#include <string>

#include "decide/repair.hpp"
#include "files/model_file.hpp"
#include "files/records.hpp"
#include "files/repair_costs.hpp"

#ifndef ZOR_BENCH_MODELS
#define ZOR_BENCH_MODELS "bench/models"
#endif

using namespace zor::frontend;
using namespace zor::frontend::repair;

namespace {

struct Model {
  ModelMatrix mm;
  Costs costs;
};

const Model& random100() {
  static const Model model = [] {
    const std::string base = std::string(ZOR_BENCH_MODELS) + "/random100";
    Model m;
    m.mm = *read_model_matrix(base + ".csv");
    m.costs.test = parse_costs(read_text_file(base + ".costs.csv", "costs", "costs"), "costs", m.mm.tests);
    m.costs.replace = parse_repair_costs(read_text_file(base + ".repairs.csv", "repairs", "repair-costs"),
                                         "repairs", m.mm.components);
    m.costs.check = median_cost(m.costs.test);
    return m;
  }();
  return model;
}

void BM_RepairRuleDecision(benchmark::State& st) {
  const Model& m = random100();
  State s = start_state(m.mm.entries);
  // range(0) tests failed among the first ten: a narrower distribution.
  for (int t = 0; t < st.range(0); ++t) s.tests[static_cast<std::size_t>(t)] = rules::TestState::kFailed;
  const std::vector<double> f = posterior(m.mm.entries, s);
  for (auto _ : st) {
    benchmark::DoNotOptimize(recommend(f, m.mm.entries, s, m.costs, rules::kSamples));
  }
}
BENCHMARK(BM_RepairRuleDecision)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
