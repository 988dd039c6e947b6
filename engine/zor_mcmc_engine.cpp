// Monte Carlo engine.
//
// ZOR_simulate makes exactly the draws of the per-sample procedure
// (set_random then compute_weight_opt, sample after sample) in the same
// order, but does per call what depends only on the faulty component:
//  - its weight L(f), the product over the observed tests in test order, so
//    the same double as compute_weight_opt gives;
//  - its pass thresholds for the tests without evidence, as one row.
// A sample is then one draw for the fault and one pass comparing the next NU
// draws with the fault's threshold row. The sums are kept as integer counts
// per fault (samples with fault f, and how many of them drew 'P' for each
// test) and multiplied by L(f) at the end.
//
// The sample loop runs on the vector path of engine/machine.hpp. A run with
// enough work is split into consecutive chunks of samples, which the
// calling thread and the pool's workers (engine/workers.hpp) take in turn:
// a thread starts its own copy of the generator at a chunk's first draw
// (Generator::skip), counts into its slot's tables, and adds them into the
// run's totals as it leaves the run (integers, so in any order to the same
// totals). The
// thread with the last chunk ends where one generator running every sample
// would, and its generator becomes the engine's. Everything after the
// counts is computed as before, once, on the calling thread.
#include "engine/zor_mcmc_engine.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/kernel.hpp"
#include "engine/machine.hpp"
#include "engine/restrict.hpp"
#include "engine/workers.hpp"
#include "model/zor_bbn.hpp"
#include "platform/threads.hpp"

namespace zor::engine {

char _evd_c_buffer[kMaxComponents];
char _evd_t_buffer[kMaxTests];
WeightSums _c_weights[kMaxComponents];
WeightSums _t_weights[kMaxTests];

namespace {

using model::_ctm;
using model::_evd_t_list;
using model::kFail;
using model::kPass;
using model::kUnknown;

Generator g_generator;

using model::components_in_use;
using model::tests_in_use;

// The weight of a sample whose fault is f: compute_weight_opt's product,
// over the tests with evidence (observed, in test order).
double weight_of(int f, const char* evidence, const int* observed, int no) {
  double w = 1.0;
  for (int k = 0; k < no; ++k) {
    const int i = observed[k];
    const double p = _ctm[f][i];
    if (evidence[i] == kFail) {
      w = (1 - p) * w;
    } else {
      w = w * p;
    }
  }
  return w;
}

// What one run needs before its samples: the row, its tests without
// evidence, the weight of each fault and the sample loop's tables.
struct RunPlan {
  int nc;
  int nt;
  int nu;
  int no;  // tests with evidence
  const char* evidence;
  int unobserved[kMaxTests];
  int observed[kMaxTests];
  double weight[kMaxComponents];
  SampleTables tables;
};

// What one run leaves: its sums, posteriors and last sample.
struct RunOutput {
  WeightSums c[kMaxComponents];
  WeightSums t[kMaxTests];
  double components[kMaxComponents];
  double tests[kMaxTests];
  bool has_last;
  char evd_c[kMaxComponents];
  char evd_t[kMaxTests];
};

// One worker's own state. Worker 0 runs on the calling thread.
struct alignas(64) Worker {
  Generator generator;
  Generator second;  // the later half of its samples (count_samples)
  SampleCounts counts;
  RunPlan plan;
  RunOutput out;
  std::uint32_t last[Generator::kMaxTake];
  bool used;  // took a chunk of the current run
  int at;     // the chunk its generator stands at the start of
};

Worker g_workers[kMaxWorkers];
SampleCounts g_totals;

// Work, in draws, that each further worker must have to pay for its wake-up,
// its jumps into the stream and its share of the summing; a sample costs
// about kSampleCost draws besides its own. Measured on the 100x100 update
// (about 10.7 million): 8 workers take as little wall time as 15 on a
// loaded machine and nearly as little on a quiet one, at 1.25 times one
// thread's processor time against 1.4. A run is cut into chunks of at least
// kWorkPerChunk, up to kChunksPerWorker per worker, so that workers started
// late or slowed down leave their share to the others. Half a worker's work
// a chunk: each chunk costs two jumps and the start of the sample loop's
// pipeline, and with chunks of 400000 draws (26 on the 100x100 update) the
// update took 1.1 to 1.2 times as long as with 16 (measured medians on the
// loaded machine: 0.380 against 0.316 ms, processor time 1.45 against 1.43).
constexpr std::uint64_t kWorkPerWorker = 1300000;
// A run below 2 * kWorkPerWorker stays on the calling thread; above it the
// parked workers are woken (a few microseconds), and a worker the machine
// does not schedule in time takes no part and is not waited for. Below
// kParallelWork in all, the runs of one request stay on the calling thread.
constexpr std::uint64_t kParallelWork = 1500000;
constexpr std::uint64_t kWorkPerChunk = kWorkPerWorker / 2;
constexpr int kChunksPerWorker = 4;
constexpr std::uint64_t kSampleCost = 6;

int workers_for(std::uint64_t samples, int nu) {
  const int cap = worker_cap();
  if (cap <= 1) return 1;
  const std::uint64_t work = samples * (static_cast<std::uint64_t>(nu) + 1 + kSampleCost);
  const std::uint64_t n = work / kWorkPerWorker;
  return n < 1 ? 1 : n > static_cast<std::uint64_t>(cap) ? cap : static_cast<int>(n);
}

// Below this many samples a thread's samples come from one stream.
constexpr int kPairSamples = 64;

// `samples` samples from g into counts, leaving g as one sample loop would.
// The samples are cut in two halves, the later one from `second` jumped to
// its first draw, and both streams are stepped together; the counts are
// integer sums, so they are the same whatever the cut.
void count_samples(Generator& g, Generator& second, const SampleTables& tables, int samples, SampleCounts& counts,
                   std::uint32_t* last) {
  if (samples < kPairSamples) {
    current_sample_loop()(g.stream(), tables, samples, counts, last);
    return;
  }
  const int first = samples / 2;
  second.set_skipped(g, static_cast<std::uint64_t>(first) * static_cast<std::uint64_t>(1 + tables.nu));
  current_pair_loop()(g.stream(), first, second.stream(), samples - first, tables, counts, last);
  g = second;
}

// Component 0's two sums together hold the weight of every sample.
bool carried_weight(const WeightSums& component0) { return component0.p_sum + component0.other_sum != 0.0; }

bool valid_run(int row) { return components_in_use() > 0 && row >= 0 && row < kMaxEvidenceRows; }

void plan_run(int row, RunPlan& plan) {
  plan.nc = components_in_use();
  plan.nt = tests_in_use();
  plan.evidence = _evd_t_list[row];
  plan.nu = 0;
  plan.no = 0;
  for (int i = 0; i < plan.nt; ++i) {
    if (plan.evidence[i] == kUnknown) {
      plan.unobserved[plan.nu++] = i;
    } else if (plan.evidence[i] == kFail || plan.evidence[i] == kPass) {
      plan.observed[plan.no++] = i;
    }
  }
  const int padded = (plan.nu + 15) / 16 * 16;
  const FastMod fault_of(static_cast<std::uint32_t>(plan.nc));
  plan.tables.nu = plan.nu;
  plan.tables.mod_n = fault_of.n();
  plan.tables.mod_m = fault_of.m();
  for (int f = 0; f < plan.nc; ++f) {
    plan.weight[f] = weight_of(f, plan.evidence, plan.observed, plan.no);
    std::int32_t* threshold = plan.tables.threshold[f];
    for (int u = 0; u < plan.nu; ++u) threshold[u] = pass_threshold(_ctm[f][plan.unobserved[u]]);
    for (int u = plan.nu; u < padded; ++u) threshold[u] = -1;
  }
}

void clear_counts(const RunPlan& plan, SampleCounts& counts) {
  std::fill_n(counts.faults, plan.nc, 0U);
  const int padded = (plan.nu + 15) / 16 * 16;
  for (int f = 0; f < plan.nc; ++f) std::fill_n(counts.passes[f], padded, 0U);
}

// The sums, posteriors and last sample of a run from its counts.
void finish_run(const RunPlan& plan, const SampleCounts& counts, const std::uint32_t* last, RunOutput& out) {
  const int nc = plan.nc;
  const int nt = plan.nt;
  const double* weight = plan.weight;
  // Total weight per fault, then the sums of every component and test.
  double fault_weight[kMaxComponents];
  double total = 0.0;
  for (int f = 0; f < nc; ++f) {
    fault_weight[f] = weight[f] * counts.faults[f];
    total += fault_weight[f];
  }
  for (int j = 0; j < nc; ++j) {
    double good = 0.0;
    for (int f = 0; f < nc; ++f) {
      if (f != j) good += fault_weight[f];
    }
    out.c[j] = {good, fault_weight[j]};
  }
  // The sums of the tests without evidence, fault after fault, so that the
  // tests' sums run side by side (each still adds its terms in fault order).
  double pass[kTestsPadded];
  double fail[kTestsPadded];
  std::fill_n(pass, plan.nu, 0.0);
  std::fill_n(fail, plan.nu, 0.0);
  for (int f = 0; f < nc; ++f) {
    const double wf = weight[f];
    const std::uint32_t faults = counts.faults[f];
    const std::uint32_t* ZOR_RESTRICT passes = counts.passes[f];
    for (int u = 0; u < plan.nu; ++u) {
      pass[u] += wf * passes[u];
      fail[u] += wf * (faults - passes[u]);
    }
  }
  for (int i = 0, u = 0; i < nt; ++i) {
    if (plan.evidence[i] == kUnknown) {
      out.t[i] = {pass[u], fail[u]};
      ++u;
    } else if (plan.evidence[i] == kPass) {
      out.t[i] = {total, 0.0};
    } else {
      out.t[i] = {0.0, total};
    }
  }
  for (int j = 0; j < nc; ++j) out.components[j] = out.c[j].p_sum / (out.c[j].p_sum + out.c[j].other_sum);
  for (int i = 0; i < nt; ++i) out.tests[i] = out.t[i].p_sum / (out.t[i].p_sum + out.t[i].other_sum);

  // The last sample, as the per-sample procedure leaves it in the buffers.
  out.has_last = last != nullptr;
  if (last != nullptr) {
    const auto last_fault = static_cast<int>(FastMod(static_cast<std::uint32_t>(nc))(last[0]));
    std::fill_n(out.evd_c, nc, kPass);
    out.evd_c[last_fault] = kFail;
    std::copy_n(plan.evidence, nt, out.evd_t);
    for (int u = 0; u < plan.nu; ++u) {
      const auto m = static_cast<std::int32_t>(last[1 + u] & 0xFFFFU);
      out.evd_t[plan.unobserved[u]] = m <= plan.tables.threshold[last_fault][u] ? kPass : kFail;
    }
  }
}

// Makes the run's output the engine's and the model's.
void publish(const RunPlan& plan, const RunOutput& out) {
  std::copy_n(out.c, plan.nc, _c_weights);
  std::copy_n(out.t, plan.nt, _t_weights);
  std::copy_n(out.components, plan.nc, model::_components_prob);
  std::copy_n(out.tests, plan.nt, model::_tests_prob);
  if (out.has_last) {
    std::copy_n(out.evd_c, plan.nc, _evd_c_buffer);
    std::copy_n(out.evd_t, plan.nt, _evd_t_buffer);
  }
}

// The totals' stripes of rows, each added to under its lock.
constexpr int kStripes = 8;
std::atomic<int> g_stripe_locks[kStripes];

// Adds `part` into `sum`, rows 0 to nc - 1, stripe by stripe from stripe
// `first` on, taking each stripe that is free and coming back for the others.
void add_counts(const RunPlan& plan, const SampleCounts& part, int first, SampleCounts& sum) {
  const int padded = (plan.nu + 15) / 16 * 16;
  const int rows = (plan.nc + kStripes - 1) / kStripes;
  unsigned done = 0;
  constexpr unsigned kAll = (1U << kStripes) - 1;
  while (done != kAll) {
    bool added = false;
    for (int i = 0; i < kStripes; ++i) {
      const int stripe = (first + i) % kStripes;
      if ((done >> stripe & 1U) != 0) continue;
      if (g_stripe_locks[stripe].exchange(1, std::memory_order_acquire) != 0) continue;
      const int to = std::min(plan.nc, (stripe + 1) * rows);
      for (int f = stripe * rows; f < to; ++f) {
        sum.faults[f] += part.faults[f];
        std::uint32_t* ZOR_RESTRICT total = sum.passes[f];
        const std::uint32_t* ZOR_RESTRICT add = part.passes[f];
        for (int u = 0; u < padded; ++u) total[u] += add[u];
      }
      g_stripe_locks[stripe].store(0, std::memory_order_release);
      done |= 1U << stripe;
      added = true;
    }
    if (!added) platform::spin_pause();
  }
}

// The samples of one planned run from `start`, over the calling thread and
// up to `workers` - 1 pool workers: the samples are cut into consecutive
// chunks that whoever is at work takes in turn, each thread adding to its
// slot's counts. *totals is set to the counts of all samples, the last
// sample's draws go to `last` (when samples > 0) and the generator to `end`.
void count_run(const RunPlan& plan, const Generator& start, int samples, int workers, Then then, std::uint32_t* last,
               Generator& end, const SampleCounts*& totals) {
  const auto n = static_cast<std::uint64_t>(1 + plan.nu);
  const int chunks = chunks_for_run(samples, plan.nu, workers);
  const auto first_sample = [&](int c) {
    return static_cast<int>(static_cast<std::uint64_t>(samples) * static_cast<std::uint64_t>(c) /
                            static_cast<std::uint64_t>(chunks));
  };
  for (int k = 0; k < workers; ++k) {
    g_workers[k].used = false;
    g_workers[k].at = -1;
  }
  int last_slot = 0;
  const auto chunk = [&](int k, int c) {
    Worker& w = g_workers[k];
    const int from = first_sample(c);
    if (!w.used) {
      w.used = true;
      clear_counts(plan, w.counts);
    }
    // A slot's generator stands at the start of the chunk after its last.
    if (c != w.at) {
      w.generator.set_skipped(start, static_cast<std::uint64_t>(from) * n);
    }
    count_samples(w.generator, w.second, plan.tables, first_sample(c + 1) - from, w.counts,
                  c == chunks - 1 ? last : nullptr);
    w.at = c + 1;
    if (c == chunks - 1) last_slot = k;
  };
  // Each thread adds its counts into the totals as it leaves, a stripe of
  // rows at a time under the stripe's lock, beginning at a stripe of its
  // own: the threads that finish early add theirs while the others still
  // count, and the call ends soon after the last chunk.
  clear_counts(plan, g_totals);
  for (std::atomic<int>& lock : g_stripe_locks) lock.store(0, std::memory_order_relaxed);
  const auto leave = [&](int k) { add_counts(plan, g_workers[k].counts, k, g_totals); };
  run_chunks(workers - 1, chunks, then, chunk, leave);
  totals = &g_totals;
  end = g_workers[last_slot].generator;
}

}  // namespace

Generator& generator() { return g_generator; }

int workers_for_run(int samples, int nu) {
  return samples > 0 ? workers_for(static_cast<std::uint64_t>(samples), nu) : 1;
}

int chunks_for_run(int samples, int nu, int workers) {
  const std::uint64_t work = static_cast<std::uint64_t>(samples) * (static_cast<std::uint64_t>(nu) + 1 + kSampleCost);
  const auto fewest = static_cast<std::uint64_t>(workers);
  const auto most = static_cast<std::uint64_t>(kChunksPerWorker * workers);
  return static_cast<int>(std::clamp<std::uint64_t>(work / kWorkPerChunk, fewest, most));
}

void end_workers() { stop_workers(); }

bool last_run_carried_weight() { return carried_weight(_c_weights[0]); }

std::int32_t pass_threshold(double p) {
  if (!(p < 1.0)) return 65535;
  // floor(e) is e truncated where e >= 1, and below 1 the threshold is 0:
  // no call into the maths library, which the processor's baseline needs
  // for floor.
  const double e = p * 65535.0;
  return e >= 1.0 ? static_cast<std::int32_t>(e) : 0;
}

int set_random(int row) {
  const int nc = components_in_use();
  const int nt = tests_in_use();
  if (nc == 0 || row < 0 || row >= kMaxEvidenceRows) return 0;
  std::fill_n(_evd_c_buffer, nc, kPass);
  _evd_c_buffer[g_generator.next() % static_cast<std::uint32_t>(nc)] = kFail;
  const char* evidence = _evd_t_list[row];
  std::copy_n(evidence, nt, _evd_t_buffer);
  for (int i = 0; i < nt; ++i) {
    if (evidence[i] != kUnknown) continue;
    double p = 1.0;
    for (int j = 0; j < nc; ++j) {
      if (_evd_c_buffer[j] == kFail) p = p * _ctm[j][i];
    }
    const std::int32_t e = pass_threshold(p);
    const auto m = static_cast<std::int32_t>(g_generator.next() % 65536U);
    _evd_t_buffer[i] = m <= e ? kPass : kFail;
  }
  return 0;
}

double compute_weight_opt(int row) {
  const int nc = components_in_use();
  const int nt = tests_in_use();
  if (row < 0 || row >= kMaxEvidenceRows) return 1.0;
  const char* evidence = _evd_t_list[row];
  double w = 1.0;
  for (int i = 0; i < nt; ++i) {
    double p = 1.0;
    for (int j = 0; j < nc; ++j) {
      if (_evd_c_buffer[j] == kFail) p = p * _ctm[j][i];
    }
    if (evidence[i] == kFail) {
      w = (1 - p) * w;
    } else if (evidence[i] == kPass) {
      w = w * p;
    }
  }
  return w;
}

namespace {

// One run; `then` tells the workers whether another run follows at once.
int simulate(int row, int samples, Then then) {
  if (!valid_run(row)) return 0;
  Worker& w = g_workers[0];
  plan_run(row, w.plan);
  const int workers = samples > 0 ? workers_for(static_cast<std::uint64_t>(samples), w.plan.nu) : 1;
  std::uint32_t* last = samples > 0 ? w.last : nullptr;
  const SampleCounts* totals = &g_totals;
  if (workers == 1) {
    // The single-thread path: the engine's own generator, no copy.
    clear_counts(w.plan, g_totals);
    count_samples(g_generator, w.second, w.plan.tables, std::max(samples, 0), g_totals, last);
  } else {
    count_run(w.plan, g_generator, samples, workers, then, last, g_generator, totals);
  }
  finish_run(w.plan, *totals, last, w.out);
  publish(w.plan, w.out);
  return 0;
}

}  // namespace

int ZOR_simulate(int row, int samples) { return simulate(row, samples, Then::kCallerWork); }

void simulate_rows(const int* rows, int count, int samples, RunVisitor visit, void* context) {
  const auto run_one_by_one = [&] {
    for (int r = 0; r < count; ++r) {
      simulate(rows[r], samples, r + 1 < count ? Then::kNextCall : Then::kCallerWork);
      visit(context, r, RunView{model::_components_prob, model::_tests_prob, last_run_carried_weight()});
    }
  };
  const int cap = worker_cap();
  if (count <= 1 || cap <= 1 || samples <= 0) return run_one_by_one();
  // Each run's first draw, from the draws of the runs before it.
  std::uint64_t offset[kMaxRuns + 1] = {0};
  if (count > kMaxRuns) return run_one_by_one();
  int widest = 0;
  for (int r = 0; r < count; ++r) {
    if (!valid_run(rows[r])) return run_one_by_one();
    int nu = 0;
    for (int i = 0; i < tests_in_use(); ++i) nu += _evd_t_list[rows[r]][i] == kUnknown ? 1 : 0;
    widest = std::max(widest, nu);
    offset[r + 1] = offset[r] + static_cast<std::uint64_t>(samples) * static_cast<std::uint64_t>(1 + nu);
  }
  // Whole runs per worker when they fill the workers' rounds well enough;
  // otherwise one run after another, each split over the workers. A request
  // with little work in all stays on the calling thread.
  if (offset[count] + static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(samples) * kSampleCost <
      kParallelWork) {
    return run_one_by_one();
  }
  const int workers = std::min(cap, count);
  const int rounds = (count + workers - 1) / workers;
  if (5 * count < 4 * rounds * workers && workers_for(static_cast<std::uint64_t>(samples), widest) > 1) {
    return run_one_by_one();
  }

  const Generator start = g_generator;
  int last_slot = 0;
  const auto run = [&](int k, int r) {
    Worker& w = g_workers[k];
    plan_run(rows[r], w.plan);
    w.generator.set_skipped(start, offset[r]);
    clear_counts(w.plan, w.counts);
    count_samples(w.generator, w.second, w.plan.tables, samples, w.counts, w.last);
    finish_run(w.plan, w.counts, w.last, w.out);
    visit(context, r, RunView{w.out.components, w.out.tests, carried_weight(w.out.c[0])});
    if (r == count - 1) last_slot = k;
  };
  run_chunks(workers - 1, count, Then::kCallerWork, run);
  const Worker& w = g_workers[last_slot];
  g_generator = w.generator;
  publish(w.plan, w.out);
}

}  // namespace zor::engine
