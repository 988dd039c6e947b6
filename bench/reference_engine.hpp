// The engine as it was before worker threads and vector paths: one thread,
// the generator's own take() and plain counting loops. The benchmarks time
// the engine against it and check that both leave the same bytes.
#pragma once

#include <cstdint>

#include "engine/zor_mcmc_engine.hpp"
#include "model/limits.hpp"

namespace zor::bench {

class ReferenceEngine {
 public:
  explicit ReferenceEngine(const engine::Generator& start) : generator_(start) {}

  // ZOR_simulate as it was: writes the model's posteriors and this object's
  // sums and sample buffers.
  void simulate(int row, int samples);

  [[nodiscard]] const engine::Generator& generator() const { return generator_; }
  [[nodiscard]] const engine::WeightSums* component_sums() const { return c_weights_; }
  [[nodiscard]] const engine::WeightSums* test_sums() const { return t_weights_; }
  [[nodiscard]] const char* component_buffer() const { return evd_c_; }
  [[nodiscard]] const char* test_buffer() const { return evd_t_; }

 private:
  engine::Generator generator_;
  double weight_[kMaxComponents]{};
  std::uint32_t faults_[kMaxComponents]{};
  std::int32_t threshold_[kMaxComponents][kMaxTests]{};
  std::uint32_t passes_[kMaxComponents][kMaxTests]{};
  engine::WeightSums c_weights_[kMaxComponents]{};
  engine::WeightSums t_weights_[kMaxTests]{};
  char evd_c_[kMaxComponents]{};
  char evd_t_[kMaxTests]{};
};

}  // namespace zor::bench
