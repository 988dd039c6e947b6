// The baseline of the benchmarks: the engine and strategy 3 written plainly,
// one sample at a time.
//
// set_random finds each drawn test's pass probability by a loop over every
// component, compute_weight_opt does the same for every test, and the weight
// of each sample is added to the sums of every component and test as the
// sample is drawn. Nothing is computed once per call. The baseline draws from
// its own copy of the engine generator, so started from the same state it
// makes the same draws as the real engine, and its posteriors differ from the
// engine's only by the rounding of the sums. It writes the model store's
// posteriors like the engine and keeps its buffers and sums to itself.
#pragma once

#include "engine/generator.hpp"
#include "model/limits.hpp"

namespace zor::bench {

class BaselineEngine {
 public:
  explicit BaselineEngine(const engine::Generator& start) : generator_(start) {}

  // Runs `samples` samples on evidence row `row` and overwrites the
  // posteriors of all components and tests. With no component, draws nothing
  // and leaves the posteriors as they are, as the engine does. Returns 0.
  int simulate(int row, int samples);

  // Draws one sample for the row into the sample buffers.
  int set_random(int row);

  // Weight of the sample in the component buffer under the row's test evidence.
  double compute_weight_opt(int row) const;

  engine::Generator& generator() { return generator_; }
  const char* component_buffer() const { return evd_c_buffer_; }
  const char* test_buffer() const { return evd_t_buffer_; }
  // Total weight of the last run (both sums of component 0).
  double total_weight() const { return c_weights_[0][0] + c_weights_[0][1]; }

 private:
  engine::Generator generator_;
  char evd_c_buffer_[kMaxComponents]{};
  char evd_t_buffer_[kMaxTests]{};
  double c_weights_[kMaxComponents][2]{};  // per component: P-sum, other-sum
  double t_weights_[kMaxTests][2]{};       // per test: P-sum, other-sum
};

// A strategy-3 candidate list.
struct CandidateList {
  int num = 0;
  int tests[kMaxTests]{};
  double metric[kMaxTests]{};
};

// Strategy 3 on evidence row 0 with the baseline engine: the same scratch
// rows, reference component and scores as the real request (a branch whose
// run carried no weight adds nothing to the score; with neither branch the
// score is not a number), the list written to
// `list`, both posterior arrays put back as they were. Returns 0.
int baseline_explore_distance(BaselineEngine& engine, CandidateList& list);

}  // namespace zor::bench
