// Next-test strategies.
#include "strategies/zor_strategies.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/zor_mcmc_engine.hpp"
#include "model/zor_bbn.hpp"

namespace zor::strategies {

int _strategy_num;
int _strategy_tests[kMaxTests];
double _strategy_metric[kMaxTests];
double temp_components_prob[kMaxComponents];
double temp_tests_prob[kMaxTests];

namespace {

using model::_evd_t_list;
using model::kUnknown;

using model::components_in_use;
using model::tests_in_use;

double squared_distance(const double* a, const double* b, int nt, const char* only_unknown) {
  double sum = 0;
  for (int i = 0; i < nt; ++i) {
    if (only_unknown != nullptr && only_unknown[i] != kUnknown) continue;
    sum += std::pow(a[i] - b[i], 2.0);
  }
  return sum;
}

// The outcome of one engine run on a scratch row: the distance it leaves,
// or no term in the score when no sample of the run carried any weight (the
// outcome cannot happen under any single fault).
struct Branch {
  bool can_happen;
  double distance;
};

struct BranchRuns {
  const int* rows;
  const double* reference;
  Branch* branch;  // one per run
};

// Called for each run, possibly from several engine workers at once: reads
// the run's own posteriors and row, writes only its own branch.
void branch_distance(void* context, int run, const engine::RunView& view) {
  const auto& runs = *static_cast<const BranchRuns*>(context);
  Branch& b = runs.branch[run];
  b.can_happen = view.carried_weight;
  b.distance = 0;
  if (b.can_happen) distance_w(view.tests_prob, runs.reference, &b.distance, runs.rows[run]);
}

}  // namespace

int distance(const double* a, const double* b, double* out) {
  *out = std::pow(squared_distance(a, b, tests_in_use(), nullptr), 0.5);
  return 0;
}

int distance_w(const double* a, const double* b, double* out, int row) {
  const char* only = (row >= 0 && row < kMaxEvidenceRows) ? _evd_t_list[row] : nullptr;
  *out = only != nullptr ? std::pow(squared_distance(a, b, tests_in_use(), only), 0.5) : 0.0;
  return 0;
}

int ZOR_1step_Explore(int strategy) {
  if (strategy == 1) return ZOR_1step_Explore_maxfail();
  if (strategy == 3) return ZOR_1step_Explore_distance();
  _strategy_num = 0;
  return kStatusInvalid;
}

int ZOR_1step_Explore_maxfail() {
  _strategy_num = 0;
  const int nt = tests_in_use();
  for (int i = 0; i < nt; ++i) {
    if (_evd_t_list[0][i] != kUnknown) continue;
    _strategy_tests[_strategy_num] = i;
    _strategy_metric[_strategy_num] = 1 - model::_tests_prob[i];
    ++_strategy_num;
  }
  return 0;
}

int ZOR_1step_Explore_distance() {
  _strategy_num = 0;
  const int nc = components_in_use();
  const int nt = tests_in_use();
  if (nc == 0) return 0;  // no fault to draw: no candidate can be scored

  std::copy_n(model::_components_prob, nc, temp_components_prob);
  std::copy_n(model::_tests_prob, nt, temp_tests_prob);

  for (int i = 0; i < nt; ++i) {
    if (_evd_t_list[0][i] != kUnknown) continue;
    const int k = _strategy_num;
    _strategy_tests[k] = i;
    std::memcpy(_evd_t_list[2 * k + 1], _evd_t_list[0], static_cast<std::size_t>(nt));
    _evd_t_list[2 * k + 1][i] = model::kPass;
    std::memcpy(_evd_t_list[2 * k + 2], _evd_t_list[0], static_cast<std::size_t>(nt));
    _evd_t_list[2 * k + 2][i] = model::kFail;
    ++_strategy_num;
  }

  // The reference component: the matrix row nearest the current predictions.
  // Ties keep the lower index; a distance that is not a number never wins.
  int reference = 0;
  double dmin = 0;
  distance(model::_ctm[0], temp_tests_prob, &dmin);
  for (int j = 1; j < nc; ++j) {
    double d = 0;
    distance(model::_ctm[j], temp_tests_prob, &d);
    if (dmin > d) {
      reference = j;
      dmin = d;
    }
  }
  const double* ref_row = model::_ctm[reference];

  // Runs 2k and 2k + 1 (rows 2k + 1 and 2k + 2): candidate k passed, failed.
  int rows[engine::kMaxRuns];
  Branch branch[engine::kMaxRuns];
  const int runs = 2 * _strategy_num;
  for (int r = 0; r < runs; ++r) rows[r] = r + 1;
  BranchRuns context{rows, ref_row, branch};
  engine::simulate_rows(rows, runs, kSamples, branch_distance, &context);

  for (int k = 0; k < _strategy_num; ++k) {
    const double p = temp_tests_prob[_strategy_tests[k]];
    const double d_pass = branch[2 * k].distance;
    const double d_fail = branch[2 * k + 1].distance;
    const bool can_pass = branch[2 * k].can_happen;
    const bool can_fail = branch[2 * k + 1].can_happen;
    double score = std::numeric_limits<double>::quiet_NaN();
    if (can_pass && can_fail) {
      score = p * d_pass + (1 - p) * d_fail;
    } else if (can_pass) {
      score = p * d_pass;
    } else if (can_fail) {
      score = (1 - p) * d_fail;
    }
    // Neither outcome can happen: row 0 itself is impossible under every
    // single fault, its posteriors are not numbers, and so is the score.
    _strategy_metric[k] = score;
  }

  std::copy_n(temp_components_prob, nc, model::_components_prob);
  std::copy_n(temp_tests_prob, nt, model::_tests_prob);
  return 0;
}

int ZOR_getStrategy_num(int* num) {
  if (num != nullptr) *num = _strategy_num;
  return 0;
}

int ZOR_1step_getStrategy(int index, char* buf, std::size_t size) {
  if (index < 0 || index >= _strategy_num) return kStatusInvalid;
  const int n = std::snprintf(buf, size, "%d,", _strategy_tests[index]);
  if (n > 0 && static_cast<std::size_t>(n) < size) {
    model::format_probability(buf + n, size - static_cast<std::size_t>(n), _strategy_metric[index]);
  }
  return 0;
}

}  // namespace zor::strategies
