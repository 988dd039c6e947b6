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
#include "engine/zor_mcmc_engine.hpp"

#include <algorithm>
#include <cmath>

#include "engine/restrict.hpp"
#include "model/zor_bbn.hpp"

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

// Per-call tables of ZOR_simulate, indexed by fault, then by the position of
// a test in the list of tests without evidence.
double g_weight[kMaxComponents];
std::uint32_t g_faults[kMaxComponents];
std::int32_t g_threshold[kMaxComponents][kMaxTests];
std::uint32_t g_passes[kMaxComponents][kMaxTests];

using model::components_in_use;
using model::tests_in_use;

// The weight of a sample whose fault is f: compute_weight_opt's product.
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

// Counts the draws of one sample that pass against the fault's thresholds.
void count_passes(const std::uint32_t* ZOR_RESTRICT draws, const std::int32_t* ZOR_RESTRICT threshold,
                  std::uint32_t* ZOR_RESTRICT passes, int nu) {
  for (int u = 0; u < nu; ++u) {
    const auto m = static_cast<std::int32_t>(draws[u] & 0xFFFFU);
    passes[u] += static_cast<std::uint32_t>(m <= threshold[u]);
  }
}

}  // namespace

Generator& generator() { return g_generator; }

bool last_run_carried_weight() {
  // Component 0's two sums together hold the weight of every sample.
  const WeightSums& sums = _c_weights[0];
  return sums.p_sum + sums.other_sum != 0.0;
}

std::int32_t pass_threshold(double p) {
  if (!(p < 1.0)) return 65535;
  const double e = std::floor(p * 65535.0);
  return e > 0.0 ? static_cast<std::int32_t>(e) : 0;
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

int ZOR_simulate(int row, int samples) {
  const int nc = components_in_use();
  const int nt = tests_in_use();
  if (nc == 0 || row < 0 || row >= kMaxEvidenceRows) return 0;
  const char* evidence = _evd_t_list[row];

  int unobserved[kMaxTests];
  int nu = 0;
  for (int i = 0; i < nt; ++i) {
    if (evidence[i] == kUnknown) unobserved[nu++] = i;
  }
  for (int f = 0; f < nc; ++f) {
    g_weight[f] = weight_of(f, evidence, nt);
    g_faults[f] = 0;
    for (int u = 0; u < nu; ++u) {
      g_threshold[f][u] = pass_threshold(_ctm[f][unobserved[u]]);
      g_passes[f][u] = 0;
    }
  }

  const FastMod fault_of(static_cast<std::uint32_t>(nc));
  const std::uint32_t* last = nullptr;
  int last_fault = 0;
  for (int s = 0; s < samples; ++s) {
    const std::uint32_t* draws = g_generator.take(1 + nu);
    const auto f = static_cast<int>(fault_of(draws[0]));
    ++g_faults[f];
    count_passes(draws + 1, g_threshold[f], g_passes[f], nu);
    last = draws;
    last_fault = f;
  }

  // Total weight per fault, then the sums of every component and test.
  double fault_weight[kMaxComponents];
  double total = 0.0;
  for (int f = 0; f < nc; ++f) {
    fault_weight[f] = g_weight[f] * g_faults[f];
    total += fault_weight[f];
  }
  for (int j = 0; j < nc; ++j) {
    double good = 0.0;
    for (int f = 0; f < nc; ++f) {
      if (f != j) good += fault_weight[f];
    }
    _c_weights[j] = {good, fault_weight[j]};
  }
  for (int i = 0, u = 0; i < nt; ++i) {
    if (evidence[i] == kUnknown) {
      double pass = 0.0;
      double fail = 0.0;
      for (int f = 0; f < nc; ++f) {
        pass += g_weight[f] * g_passes[f][u];
        fail += g_weight[f] * (g_faults[f] - g_passes[f][u]);
      }
      _t_weights[i] = {pass, fail};
      ++u;
    } else if (evidence[i] == kPass) {
      _t_weights[i] = {total, 0.0};
    } else {
      _t_weights[i] = {0.0, total};
    }
  }
  for (int j = 0; j < nc; ++j) {
    model::_components_prob[j] = _c_weights[j].p_sum / (_c_weights[j].p_sum + _c_weights[j].other_sum);
  }
  for (int i = 0; i < nt; ++i) {
    model::_tests_prob[i] = _t_weights[i].p_sum / (_t_weights[i].p_sum + _t_weights[i].other_sum);
  }

  // Leave the last sample in the sample buffers, as the per-sample procedure does.
  if (last != nullptr) {
    std::fill_n(_evd_c_buffer, nc, kPass);
    _evd_c_buffer[last_fault] = kFail;
    std::copy_n(evidence, nt, _evd_t_buffer);
    for (int u = 0; u < nu; ++u) {
      const auto m = static_cast<std::int32_t>(last[1 + u] & 0xFFFFU);
      _evd_t_buffer[unobserved[u]] = m <= g_threshold[last_fault][u] ? kPass : kFail;
    }
  }
  return 0;
}

}  // namespace zor::engine
