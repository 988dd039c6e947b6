// The information choice of the next test (see info.hpp).
#include "decide/info.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>


namespace zor::frontend::info {
namespace {

// The fault distribution scaled to sum 1; empty when it cannot be (not a
// number, or nothing positive).
std::vector<double> normalised(const std::vector<double>& fault) {
  double sum = 0.0;
  for (const double f : fault) {
    if (std::isnan(f)) return {};
    sum += std::max(f, 0.0);
  }
  if (!(sum > 0.0)) return {};
  std::vector<double> out(fault.size());
  for (std::size_t c = 0; c < fault.size(); ++c) out[c] = std::max(fault[c], 0.0) / sum;
  return out;
}

// The matrix is indexed component first, then test. Both lookups use at(), so a missing row, or a
// negative test number that the cast turns huge, throws std::out_of_range.
double entry(const std::vector<std::vector<int>>& matrix, std::size_t c, int test) {
  return pass_probability(matrix.at(c).at(static_cast<std::size_t>(test)));
}

}  // namespace

double entropy_bits(const std::vector<double>& distribution) {
  double h = 0.0;
  for (const double p : distribution) {
    if (p > 0.0) h -= p * std::log2(p);
  }
  return h;
}

double binary_entropy(double x) {
  // The negated comparisons also send not-a-number to 0, and they keep 0 * log2(0), which is not a
  // number, out of the sum.
  if (!(x > 0.0) || !(x < 1.0)) return 0.0;
  return -x * std::log2(x) - (1.0 - x) * std::log2(1.0 - x);
}

double pass_probability(int entry_value) {
  return std::clamp(static_cast<double>(entry_value) / rules::kEntryScale, 0.0,
                    1.0);
}

// Scales each component by the likelihood of the outcome, then renormalises: fault {0.5, 0.5} with
// pass probabilities 0.9 and 0.1 becomes {0.9, 0.1} after a pass. An unusable fault distribution
// also gives an empty result.
std::vector<double> after_outcome(const std::vector<double>& fault,
                                  const std::vector<std::vector<int>>& matrix, int test,
                                  bool passed) {
  std::vector<double> f = normalised(fault);
  for (std::size_t c = 0; c < f.size(); ++c) {
    const double p = entry(matrix, c, test);
    f[c] *= passed ? p : 1.0 - p;
  }
  const double total = std::accumulate(f.begin(), f.end(), 0.0);
  if (!(total > 0.0)) return {};
  for (double& v : f) v /= total;
  return f;
}

namespace {

// The gain of one test from the normalised distribution f and its entropy,
// which every test of one decision shares, and from the test's column of
// fail probabilities q(c) and their entropies h(c).
Gain gain_from(const std::vector<double>& f, double entropy_now, const std::vector<double>& q,
               const std::vector<double>& h, double cost, int samples) {
  Gain g;
  if (f.empty()) return g;
  if (q.size() < f.size() || h.size() < f.size()) throw std::out_of_range("a matrix column shorter than the components");
  g.entropy_now = entropy_now;
  double fail = 0.0;
  double within = 0.0;  // sum_c f(c) h(q(c,t)): what the outcome leaves open for a known fault
  for (std::size_t c = 0; c < f.size(); ++c) {
    fail += f[c] * q[c];
    within += f[c] * h[c];
  }
  g.fail = std::clamp(fail, 0.0, 1.0);
  g.gain = std::max(0.0, binary_entropy(g.fail) - within);
  g.entropy_after = std::max(0.0, g.entropy_now - g.gain);
  if (samples > 0 && g.fail > 0.0 && g.fail < 1.0) {
    const double slope = std::log2((1.0 - g.fail) / g.fail);
    std::vector<double> a(f.size());
    double mean_a = 0.0;
    for (std::size_t c = 0; c < f.size(); ++c) {
      a[c] = slope * q[c] - h[c];
      mean_a += a[c] * f[c];
    }
    double var = 0.0;
    for (std::size_t c = 0; c < f.size(); ++c) var += f[c] * f[c] * (a[c] - mean_a) * (a[c] - mean_a);
    g.noise = std::sqrt(static_cast<double>(f.size()) / samples * var);
    g.slope = std::move(a);
  }
  g.figure = cost > 0.0 ? g.gain / cost : 0.0;
  return g;
}

// Test t's column of the matrix as the gains read it, for the first
// `components` rows.
void column_of(const std::vector<std::vector<int>>& matrix, std::size_t components, int test,
               std::vector<double>& q, std::vector<double>& h) {
  q.resize(components);
  h.resize(components);
  for (std::size_t c = 0; c < components; ++c) {
    q[c] = 1.0 - entry(matrix, c, test);
    h[c] = binary_entropy(q[c]);
  }
}

}  // namespace

Entries entries_of(const std::vector<std::vector<int>>& matrix) {
  Entries e;
  const std::size_t tests = matrix.empty() ? 0 : matrix.front().size();
  e.fail.resize(tests);
  e.entropy.resize(tests);
  for (std::size_t t = 0; t < tests; ++t) column_of(matrix, matrix.size(), static_cast<int>(t), e.fail[t], e.entropy[t]);
  return e;
}

Gain gain_of(const std::vector<double>& fault, const std::vector<std::vector<int>>& matrix,
             int test, double cost, int samples) {
  const std::vector<double> f = normalised(fault);
  if (f.empty()) return Gain{};
  std::vector<double> q;
  std::vector<double> h;
  column_of(matrix, f.size(), test, q, h);
  return gain_from(f, entropy_bits(f), q, h, cost, samples);
}

std::vector<rules::CandidateIn> candidates_by_information(
    const std::vector<double>& fault, const Entries& entries,
    const std::vector<int>& open_tests, int samples, double z) {
  std::vector<rules::CandidateIn> out;
  const std::vector<double> f = normalised(fault);
  const double entropy_now = f.empty() ? 0.0 : entropy_bits(f);
  for (const int t : open_tests) {
    const auto k = static_cast<std::size_t>(t);
    const Gain g = f.empty() ? Gain{} : gain_from(f, entropy_now, entries.fail.at(k), entries.entropy.at(k), 1.0, samples);
    rules::CandidateIn c{t, g.gain, g.noise, nullptr, g.slope};
    if (!(g.gain > z * g.noise)) c.useless = "its expected information is within the noise of zero";
    out.push_back(c);
  }
  return out;
}

std::vector<rules::CandidateIn> candidates_by_information(
    const std::vector<double>& fault, const std::vector<std::vector<int>>& matrix,
    const std::vector<int>& open_tests, int samples, double z) {
  return candidates_by_information(fault, entries_of(matrix), open_tests, samples, z);
}

}  // namespace zor::frontend::info
