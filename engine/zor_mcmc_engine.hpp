// Monte Carlo engine (unit ZOR_MCMC_Engine).
//
// Estimates, by likelihood-weighted single-fault sampling over one evidence
// row, the probability that each component is good and that each test
// passes, and writes them into the model store's posteriors. Reads the
// matrix and the row's test symbols; owns its sample buffers, weight sums and
// the process-wide generator. Does no file I/O and allocates nothing but its
// pool of worker threads (engine/workers.hpp), which outlive a call, end
// after an idle second or at end_workers(), and are never seen by callers.
#pragma once

#include <cstdint>

#include "engine/fast_mod.hpp"
#include "engine/generator.hpp"
#include "model/limits.hpp"

namespace zor::engine {

struct WeightSums {
  double p_sum;      // weight of the samples in which the element was 'P'
  double other_sum;  // weight of all other samples
};

extern char _evd_c_buffer[kMaxComponents];  // component states of the last sample
extern char _evd_t_buffer[kMaxTests];       // test outcomes of the last sample
extern WeightSums _c_weights[kMaxComponents];
extern WeightSums _t_weights[kMaxTests];

// The process-wide generator; only the engine draws from it.
Generator& generator();

// Runs `samples` samples on evidence row `row` and overwrites the posteriors
// of all components and tests. Makes 1 + NU draws per sample (NU: tests of
// the row without evidence). With no component, draws nothing and leaves
// the posteriors as they are. Returns 0.
int ZOR_simulate(int row, int samples);

// Whether any sample of the last ZOR_simulate run that drew (one with at
// least one component) carried weight. False means the row's evidence cannot
// happen under any single fault, and the posteriors it left are not numbers.
bool last_run_carried_weight();

// The runs of one request, as `count` calls of ZOR_simulate(rows[r],
// samples) in that order would make them: each run's posteriors go to
// visit(context, r, view), and afterwards the posteriors, sums, sample
// buffers and generator are those the last call leaves. With workers, runs
// go to worker threads whole, each from its own place in the stream, and
// visit is called from them in any order (concurrently; it may only read
// shared state and write what belongs to run r). count <= kMaxRuns.
inline constexpr int kMaxRuns = 2 * kMaxTests;
struct RunView {
  const double* components_prob;
  const double* tests_prob;
  bool carried_weight;  // as last_run_carried_weight() after the run
};
using RunVisitor = void (*)(void* context, int run, const RunView& view);
void simulate_rows(const int* rows, int count, int samples, RunVisitor visit, void* context);

// How many threads (the calling one included) a run of `samples` samples
// with nu tests without evidence is spread over, at the worker cap.
int workers_for_run(int samples, int nu);

// How many chunks a run of `samples` samples with nu tests without
// evidence is cut into when up to `workers` threads share it.
int chunks_for_run(int samples, int nu, int workers);

// Ends the engine's worker threads and waits for them (Finalize); the next
// run that needs workers starts them again.
void end_workers();

// Draws one sample for the row into _evd_c_buffer and _evd_t_buffer.
int set_random(int row);

// Weight of the sample in _evd_c_buffer under the row's test evidence.
double compute_weight_opt(int row);

// Pass threshold of a pass probability: a drawn 16-bit value m passes when
// m <= threshold. floor(p * 65535) below 1 (never below 0), 65535 otherwise.
std::int32_t pass_threshold(double p);

}  // namespace zor::engine
