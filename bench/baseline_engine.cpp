// The plain engine and strategy 3 of the benchmarks.
#include "bench/baseline_engine.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "model/zor_bbn.hpp"

namespace zor::bench {

namespace {

using model::_ctm;
using model::_evd_t_list;
using model::kFail;
using model::kPass;
using model::kUnknown;

// Estimates posteriors by drawing single-fault samples, weighting each by how well it explains the
// evidence row, and dividing the passing weight by the total. The sample buffers carry a sample
// from set_random to compute_weight_opt and into the sums, so the calls must keep that order.
// baseline_explore_distance runs simulate on two hypothetical rows per open test and reads the
// shared posterior arrays before the next run overwrites them.
constexpr int kPassSum = 0;
constexpr int kOtherSum = 1;

// The pass probability of test i under the sample: the product of the
// entries of every component the sample holds faulty.
double pass_probability(const char* components, int nc, int i) {
  double p = 1.0;
  for (int j = 0; j < nc; ++j) {
    if (components[j] == kFail) p = p * _ctm[j][i];
  }
  return p;
}

// Euclidean distance: differences of 0.3 and 0.4 give 0.5. Tests with an outcome in only_unknown
// are left out; a null pointer counts every test.
double plain_distance(const double* a, const double* b, int nt, const char* only_unknown) {
  double sum = 0;
  for (int i = 0; i < nt; ++i) {
    if (only_unknown != nullptr && only_unknown[i] != kUnknown) continue;
    sum += std::pow(a[i] - b[i], 2.0);
  }
  return std::pow(sum, 0.5);
}

}  // namespace

int BaselineEngine::set_random(int row) {
  const int nc = model::_components_num;
  const int nt = model::_tests_num;
  for (int j = 0; j < nc; ++j) evd_c_buffer_[j] = kPass;
  // The fault takes the first draw and each unknown test one more, in index order. Another order
  // would break the draw-for-draw match with the real engine.
  evd_c_buffer_[generator_.next() % static_cast<std::uint32_t>(nc)] = kFail;
  const char* evidence = _evd_t_list[row];
  for (int i = 0; i < nt; ++i) evd_t_buffer_[i] = evidence[i];
  for (int i = 0; i < nt; ++i) {
    if (evidence[i] != kUnknown) continue;
    const double p = pass_probability(evd_c_buffer_, nc, i);
    // m lies in 0..65535 and passes up to e. For p = 0.5, e is 32767, so 32768 of the 65536 values
    // pass, exactly half.
    const double e = p < 1.0 ? std::floor(p * 65535.0) : 65535.0;
    const double m = generator_.next() % 65536U;
    evd_t_buffer_[i] = m <= e ? kPass : kFail;
  }
  return 0;
}

// An observed pass at 0.9 and an observed fail at 0.2 give 0.9 * (1 - 0.2) = 0.72. Unknown tests
// leave the weight alone.
double BaselineEngine::compute_weight_opt(int row) const {
  const int nc = model::_components_num;
  const int nt = model::_tests_num;
  const char* evidence = _evd_t_list[row];
  double w = 1.0;
  for (int i = 0; i < nt; ++i) {
    const double p = pass_probability(evd_c_buffer_, nc, i);
    if (evidence[i] == kFail) {
      w = (1 - p) * w;
    } else if (evidence[i] == kPass) {
      w = w * p;
    }
  }
  return w;
}

int BaselineEngine::simulate(int row, int samples) {
  const int nc = model::_components_num;
  const int nt = model::_tests_num;
  // Must come before set_random, which takes a remainder by nc.
  if (nc <= 0) return 0;
  for (int i = 0; i < nt; ++i) t_weights_[i][kPassSum] = t_weights_[i][kOtherSum] = 0.0;
  for (int j = 0; j < nc; ++j) c_weights_[j][kPassSum] = c_weights_[j][kOtherSum] = 0.0;
  for (int s = 0; s < samples; ++s) {
    set_random(row);
    const double w = compute_weight_opt(row);
    for (int j = 0; j < nc; ++j) {
      // Exactly one sum of each pair grows per sample, so any component's pair holds the whole
      // run's weight. total_weight relies on this when it reads component 0.
      c_weights_[j][evd_c_buffer_[j] == kPass ? kPassSum : kOtherSum] += w;
    }
    for (int i = 0; i < nt; ++i) {
      t_weights_[i][evd_t_buffer_[i] == kPass ? kPassSum : kOtherSum] += w;
    }
  }
  for (int j = 0; j < nc; ++j) {
    // When no sample carried weight this is 0 / 0, not a number.
    model::_components_prob[j] = c_weights_[j][kPassSum] / (c_weights_[j][kPassSum] + c_weights_[j][kOtherSum]);
  }
  for (int i = 0; i < nt; ++i) {
    model::_tests_prob[i] = t_weights_[i][kPassSum] / (t_weights_[i][kPassSum] + t_weights_[i][kOtherSum]);
  }
  return 0;
}

int baseline_explore_distance(BaselineEngine& engine, CandidateList& list) {
  const int nc = model::_components_num;
  const int nt = model::_tests_num;
  list.num = 0;
  if (nc <= 0) return 0;

  double saved_components[kMaxComponents];
  double saved_tests[kMaxTests];
  // simulate overwrites both arrays, while the scores below need the test posteriors of row 0,
  // which must be in the store on entry.
  std::memcpy(saved_components, model::_components_prob, sizeof(double) * static_cast<std::size_t>(nc));
  std::memcpy(saved_tests, model::_tests_prob, sizeof(double) * static_cast<std::size_t>(nt));

  for (int i = 0; i < nt; ++i) {
    if (_evd_t_list[0][i] != kUnknown) continue;
    const int k = list.num;
    list.tests[k] = i;
    // Candidate k owns rows 2k + 1 (pass) and 2k + 2 (fail): 1 and 2 for the first, 3 and 4 for
    // the second.
    for (int t = 0; t < nt; ++t) _evd_t_list[2 * k + 1][t] = _evd_t_list[0][t];
    _evd_t_list[2 * k + 1][i] = kPass;
    for (int t = 0; t < nt; ++t) _evd_t_list[2 * k + 2][t] = _evd_t_list[0][t];
    _evd_t_list[2 * k + 2][i] = kFail;
    ++list.num;
  }

  int reference = 0;
  double dmin = plain_distance(_ctm[0], saved_tests, nt, nullptr);
  for (int j = 1; j < nc; ++j) {
    const double d = plain_distance(_ctm[j], saved_tests, nt, nullptr);
    // On a tie the lower component index stays the reference.
    if (dmin > d) {
      reference = j;
      dmin = d;
    }
  }

  for (int k = 0; k < list.num; ++k) {
    const double p = saved_tests[list.tests[k]];
    double score = 0;
    bool any = false;
    engine.simulate(2 * k + 1, kSamples);
    if (engine.total_weight() != 0.0) {
      // The candidate has an outcome in its own row, so it drops out of the distance. With p = 0.7
      // and distances 0.5 (pass) and 0.9 (fail) the score is 0.35 + 0.27 = 0.62.
      score = p * plain_distance(model::_tests_prob, _ctm[reference], nt, _evd_t_list[2 * k + 1]);
      any = true;
    }
    engine.simulate(2 * k + 2, kSamples);
    if (engine.total_weight() != 0.0) {
      const double term = (1 - p) * plain_distance(model::_tests_prob, _ctm[reference], nt, _evd_t_list[2 * k + 2]);
      score = any ? score + term : term;
      any = true;
    }
    // Neither outcome can happen: row 0 itself is impossible, and so is a score.
    list.metric[k] = any ? score : std::numeric_limits<double>::quiet_NaN();
  }

  std::memcpy(model::_components_prob, saved_components, sizeof(double) * static_cast<std::size_t>(nc));
  std::memcpy(model::_tests_prob, saved_tests, sizeof(double) * static_cast<std::size_t>(nt));
  return 0;
}

}  // namespace zor::bench
