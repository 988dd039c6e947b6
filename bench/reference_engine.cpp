// The engine's run as it was before worker threads and vector paths.
#include "bench/reference_engine.hpp"

#include <algorithm>

#include "engine/restrict.hpp"
#include "model/zor_bbn.hpp"

namespace zor::bench {

namespace {

using model::_ctm;
using model::kFail;
using model::kPass;
using model::kUnknown;

// Gets the posteriors by counting rather than by adding weights per sample. A sample has exactly
// one faulty component, so its weight depends on that fault alone: weight_of computes it once per
// fault, the sampling loop only counts faults and passes, and the sums are formed afterwards as
// weight times count. The last sample is rebuilt from its draws at the end.
double weight_of(int f, const char* evidence, int nt) {
  double w = 1.0;
  for (int i = 0; i < nt; ++i) {
    const double p = _ctm[f][i];
    if (evidence[i] == kFail) {
      w = (1 - p) * w;
    } else if (evidence[i] == kPass) {
      w = w * p;
    }
  }
  return w;
}

// Adds 1 for each draw whose low 16 bits are at or below the threshold. The three arrays must not
// overlap.
void count_passes(const std::uint32_t* ZOR_RESTRICT draws, const std::int32_t* ZOR_RESTRICT threshold,
                  std::uint32_t* ZOR_RESTRICT passes, int nu) {
  for (int u = 0; u < nu; ++u) {
    const auto m = static_cast<std::int32_t>(draws[u] & 0xFFFFU);
    passes[u] += static_cast<std::uint32_t>(m <= threshold[u]);
  }
}

}  // namespace

void ReferenceEngine::simulate(int row, int samples) {
  const int nc = model::components_in_use();
  const int nt = model::tests_in_use();
  // Returns before anything is written, so posteriors, sums and generator stay as they were.
  if (nc == 0 || row < 0 || row >= kMaxEvidenceRows) return;
  const char* evidence = model::_evd_t_list[row];

  int unobserved[kMaxTests];
  int nu = 0;
  for (int i = 0; i < nt; ++i) {
    if (evidence[i] == kUnknown) unobserved[nu++] = i;
  }
  for (int f = 0; f < nc; ++f) {
    weight_[f] = weight_of(f, evidence, nt);
    faults_[f] = 0;
    for (int u = 0; u < nu; ++u) {
      threshold_[f][u] = engine::pass_threshold(_ctm[f][unobserved[u]]);
      passes_[f][u] = 0;
    }
  }

  const engine::FastMod fault_of(static_cast<std::uint32_t>(nc));
  const std::uint32_t* last = nullptr;
  int last_fault = 0;
  for (int s = 0; s < samples; ++s) {
    const std::uint32_t* draws = generator_.take(1 + nu);
    const auto f = static_cast<int>(fault_of(draws[0]));
    ++faults_[f];
    count_passes(draws + 1, threshold_[f], passes_[f], nu);
    // Only the pointer is kept; it is read after the loop, with no further take in between.
    last = draws;
    last_fault = f;
  }

  double fault_weight[kMaxComponents];
  double total = 0.0;
  for (int f = 0; f < nc; ++f) {
    fault_weight[f] = weight_[f] * faults_[f];
    total += fault_weight[f];
  }
  for (int j = 0; j < nc; ++j) {
    double good = 0.0;
    for (int f = 0; f < nc; ++f) {
      // Summing the others, instead of subtracting from total, gives exactly 0 when only fault j
      // has weight. Fault weights 6 and 10 give component 0 the sums {10, 6} and posterior 0.625.
      if (f != j) good += fault_weight[f];
    }
    c_weights_[j] = {good, fault_weight[j]};
  }
  // u indexes the unobserved tests only, so it advances just in the unknown branch, in the order
  // in which unobserved was filled.
  for (int i = 0, u = 0; i < nt; ++i) {
    if (evidence[i] == kUnknown) {
      double pass = 0.0;
      double fail = 0.0;
      for (int f = 0; f < nc; ++f) {
        pass += weight_[f] * passes_[f][u];
        // Passes never exceed the fault's count, so the unsigned difference cannot wrap.
        fail += weight_[f] * (faults_[f] - passes_[f][u]);
      }
      t_weights_[i] = {pass, fail};
      ++u;
    } else if (evidence[i] == kPass) {
      t_weights_[i] = {total, 0.0};
    } else {
      t_weights_[i] = {0.0, total};
    }
  }
  for (int j = 0; j < nc; ++j) {
    model::_components_prob[j] = c_weights_[j].p_sum / (c_weights_[j].p_sum + c_weights_[j].other_sum);
  }
  for (int i = 0; i < nt; ++i) {
    model::_tests_prob[i] = t_weights_[i].p_sum / (t_weights_[i].p_sum + t_weights_[i].other_sum);
  }
  // With no samples the buffers keep their earlier content.
  if (last != nullptr) {
    std::fill_n(evd_c_, nc, kPass);
    evd_c_[last_fault] = kFail;
    std::copy_n(evidence, nt, evd_t_);
    for (int u = 0; u < nu; ++u) {
      const auto m = static_cast<std::int32_t>(last[1 + u] & 0xFFFFU);
      evd_t_[unobserved[u]] = m <= threshold_[last_fault][u] ? kPass : kFail;
    }
  }
}

}  // namespace zor::bench
