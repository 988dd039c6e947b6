// The decision rules (see rules.hpp for the formulas and the rules).
#include "decide/rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "decide/info.hpp"

namespace zor::frontend::rules {
namespace {

double entry(const std::vector<std::vector<int>>& matrix, std::size_t k, std::size_t t) {
  return std::clamp(matrix[k][t] / kEntryScale, 0.0, 1.0);
}

// The fault probabilities as a distribution: the library's values, which are
// rounded, scaled to sum 1; not-a-number and negative values count as 0.
std::vector<double> normalised(const std::vector<double>& fault) {
  std::vector<double> p(fault.size(), 0.0);
  double sum = 0.0;
  for (std::size_t k = 0; k < fault.size(); ++k) {
    p[k] = std::isfinite(fault[k]) && fault[k] > 0.0 ? fault[k] : 0.0;
    sum += p[k];
  }
  if (sum > 0.0) {
    for (double& v : p) v /= sum;
  }
  return p;
}

double scale(std::size_t components, int samples) {
  return samples > 0 ? static_cast<double>(components) / samples
                     : std::numeric_limits<double>::infinity();
}

// Variance of one distance d = |pi' - m_r| over the tests `over`, for the
// fault distribution p after a hypothetical outcome; also returns d.
double distance_variance(const std::vector<double>& p, const std::vector<std::vector<int>>& matrix,
                         std::size_t r, const std::vector<std::size_t>& over, int samples,
                         double& d) {
  const std::size_t nc = p.size();
  std::vector<double> pi(over.size(), 0.0);
  for (std::size_t u = 0; u < over.size(); ++u) {
    for (std::size_t k = 0; k < nc; ++k) pi[u] += p[k] * entry(matrix, k, over[u]);
  }
  double sq = 0.0;
  for (std::size_t u = 0; u < over.size(); ++u) {
    const double diff = pi[u] - entry(matrix, r, over[u]);
    sq += diff * diff;
  }
  d = std::sqrt(sq);
  const double n = scale(nc, samples);
  double var = 0.0;
  if (d == 0.0) {
    // At d = 0 the distance is the length of the noise itself: take the sum
    // of the variances of its terms.
    for (std::size_t u = 0; u < over.size(); ++u) {
      for (std::size_t k = 0; k < nc; ++k) {
        const double q = entry(matrix, k, over[u]);
        var += p[k] * p[k] * (q * (1 - pi[u]) * (1 - pi[u]) + (1 - q) * pi[u] * pi[u]);
      }
    }
    return n * var;
  }
  for (std::size_t k = 0; k < nc; ++k) {
    if (p[k] == 0.0) continue;
    double spread = 0.0;  // sum_u g_u^2 q (1 - q): the drawn outcomes given k
    double shift = 0.0;   // g . (q_k - pi'): the faulty component drawn
    for (std::size_t u = 0; u < over.size(); ++u) {
      const double g = (pi[u] - entry(matrix, r, over[u])) / d;
      const double q = entry(matrix, k, over[u]);
      spread += g * g * q * (1 - q);
      shift += g * (q - pi[u]);
    }
    var += p[k] * p[k] * (spread + shift * shift);
  }
  return n * var;
}

}  // namespace

double fault_error(const std::vector<double>& fault, std::size_t j, int samples) {
  const std::vector<double> p = normalised(fault);
  double sum = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double d = (k == j ? 1.0 : 0.0) - p[j];
    sum += p[k] * p[k] * d * d;
  }
  return std::sqrt(scale(p.size(), samples) * sum);
}

double set_error(const std::vector<double>& fault, const std::vector<int>& members, int samples) {
  const std::vector<double> p = normalised(fault);
  std::vector<bool> in(p.size(), false);
  double share = 0.0;
  for (int m : members) {
    in[static_cast<std::size_t>(m)] = true;
    share += p[static_cast<std::size_t>(m)];
  }
  double sum = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double d = (in[k] ? 1.0 : 0.0) - share;
    sum += p[k] * p[k] * d * d;
  }
  return std::sqrt(scale(p.size(), samples) * sum);
}

double difference_error(const std::vector<double>& fault, std::size_t i, std::size_t j,
                        int samples) {
  const std::vector<double> p = normalised(fault);
  const double diff = p[i] - p[j];
  double sum = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double d = (k == i ? 1.0 : 0.0) - (k == j ? 1.0 : 0.0) - diff;
    sum += p[k] * p[k] * d * d;
  }
  return std::sqrt(scale(p.size(), samples) * sum);
}

double tie_margin(const std::vector<double>& fault, std::size_t i, std::size_t j, int samples,
                  double z) {
  return z * difference_error(fault, i, j, samples) + kLibraryStep;
}

double pass_error(const std::vector<double>& fault, const std::vector<std::vector<int>>& matrix,
                  std::size_t t, int samples) {
  const std::vector<double> p = normalised(fault);
  double pi = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) pi += p[k] * entry(matrix, k, t);
  double sum = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double q = entry(matrix, k, t);
    sum += p[k] * p[k] * (q * (1 - pi) * (1 - pi) + (1 - q) * pi * pi);
  }
  return std::sqrt(scale(p.size(), samples) * sum);
}

namespace {

// The reference component of a strategy 3 request: the row nearest to the
// predicted pass probabilities over every test, the first of equal distances.
std::size_t reference_component(const std::vector<std::vector<int>>& matrix,
                                const std::vector<double>& pass) {
  std::size_t r = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < matrix.size(); ++k) {
    double sq = 0.0;
    for (std::size_t u = 0; u < pass.size(); ++u) {
      const double diff = entry(matrix, k, u) - pass[u];
      sq += diff * diff;
    }
    if (std::sqrt(sq) < best) {
      best = std::sqrt(sq);
      r = k;
    }
  }
  return r;
}

// The two parts of a strategy 3 score's noise: the variance of its two
// look-ahead runs (runs of their own, independent of every other run), and
// d_pass - d_fail, the factor of the candidate's pass probability, which
// comes from the current run that every candidate shares.
struct DistanceNoise {
  double lookahead = 0.0;
  double spread = 0.0;
};

DistanceNoise distance_noise(const std::vector<double>& p, const std::vector<std::vector<int>>& matrix,
                             const std::vector<double>& pass, const std::vector<TestState>& tests,
                             std::size_t t, int samples) {
  const std::size_t nc = p.size();
  const std::size_t r = reference_component(matrix, pass);
  // The distances run over the tests without an outcome, the candidate
  // left out; a skipped test has no outcome either.
  std::vector<std::size_t> over;
  for (std::size_t u = 0; u < tests.size(); ++u) {
    if (u != t && (tests[u] == TestState::kOpen || tests[u] == TestState::kSkipped)) over.push_back(u);
  }
  const double pt = std::clamp(pass[t], 0.0, 1.0);
  DistanceNoise out;
  double d_outcome[2] = {0.0, 0.0};
  for (int outcome = 0; outcome < 2; ++outcome) {  // 0: passed, 1: failed
    std::vector<double> after(nc, 0.0);
    double sum = 0.0;
    for (std::size_t k = 0; k < nc; ++k) {
      const double q = entry(matrix, k, t);
      after[k] = p[k] * (outcome == 0 ? q : 1 - q);
      sum += after[k];
    }
    if (sum <= 0.0) continue;  // the outcome cannot happen: its weight is 0
    for (double& v : after) v /= sum;
    const double weight = outcome == 0 ? pt : 1 - pt;
    out.lookahead += weight * weight * distance_variance(after, matrix, r, over, samples, d_outcome[outcome]);
  }
  out.spread = d_outcome[0] - d_outcome[1];
  return out;
}

// Variance of a pi^(t) + b pi^(u): two predicted pass probabilities of the
// same run, whose outcomes are drawn independently in each sample.
double pass_pair_variance(const std::vector<double>& p, const std::vector<std::vector<int>>& matrix,
                          std::size_t t, double a, std::size_t u, double b, int samples) {
  double pi_t = 0.0;
  double pi_u = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    pi_t += p[k] * entry(matrix, k, t);
    pi_u += p[k] * entry(matrix, k, u);
  }
  auto own = [](double q, double pi) { return q * (1 - pi) * (1 - pi) + (1 - q) * pi * pi; };
  double sum = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double qt = entry(matrix, k, t);
    const double qu = entry(matrix, k, u);
    const double cross = t == u ? own(qt, pi_t) : (qt - pi_t) * (qu - pi_u);
    sum += p[k] * p[k] * (a * a * own(qt, pi_t) + b * b * own(qu, pi_u) + 2 * a * b * cross);
  }
  return scale(p.size(), samples) * sum;
}

}  // namespace

double distance_score_error(const std::vector<double>& fault,
                            const std::vector<std::vector<int>>& matrix,
                            const std::vector<double>& pass, const std::vector<TestState>& tests,
                            std::size_t t, int samples) {
  const std::vector<double> p = normalised(fault);
  if (p.empty()) return 0.0;
  const DistanceNoise n = distance_noise(p, matrix, pass, tests, t, samples);
  // The candidate's own pass probability is an estimate too.
  const double pe = pass_error(fault, matrix, t, samples);
  return std::sqrt(n.lookahead + n.spread * n.spread * pe * pe);
}

// ---- Plausibility ----

namespace {

// The probability under component k of the outcome recorded for test t.
double outcome_probability(const std::vector<std::vector<int>>& matrix, std::size_t k, std::size_t t,
                           TestState s) {
  const double q = entry(matrix, k, t);
  return s == TestState::kPassed ? q : 1 - q;
}

bool was_run(TestState s) { return s == TestState::kPassed || s == TestState::kFailed; }

// Chernoff's bound on P(S >= s) for S the surprisal (minus the log
// likelihood) of outcomes drawn from k: min over 0 <= l < 1 of
// exp(-l s) prod_t sum_a p_a^(1 - l), convex in l in log space.
double chernoff_tail(const std::vector<std::vector<int>>& matrix, const std::vector<TestState>& tests,
                     std::size_t k, double s) {
  auto log_bound = [&](double l) {
    double v = -l * s;
    for (std::size_t t = 0; t < tests.size(); ++t) {
      if (!was_run(tests[t])) continue;
      const double q = entry(matrix, k, t);
      v += std::log((q > 0 ? std::pow(q, 1 - l) : 0.0) + (q < 1 ? std::pow(1 - q, 1 - l) : 0.0));
    }
    return v;
  };
  double lo = 0.0;
  double hi = 0.999;
  for (int i = 0; i < 60; ++i) {  // golden-section search
    const double a = hi - 0.618034 * (hi - lo);
    const double b = lo + 0.618034 * (hi - lo);
    if (log_bound(a) < log_bound(b)) {
      hi = b;
    } else {
      lo = a;
    }
  }
  return std::min(1.0, std::exp(log_bound(0.5 * (lo + hi))));
}

// P(S >= s) from the distribution of S over surprisal bins of width s / B,
// each term's surprisal rounded up, so never below the exact tail.
double binned_tail(const std::vector<std::vector<int>>& matrix, const std::vector<TestState>& tests,
                   std::size_t k, double s) {
  constexpr std::size_t kBins = 2000;
  const double width = s / kBins;
  std::vector<double> mass(kBins + 1, 0.0);  // the last bin: S >= s
  mass[0] = 1.0;
  for (std::size_t t = 0; t < tests.size(); ++t) {
    if (!was_run(tests[t])) continue;
    const double q = entry(matrix, k, t);
    std::vector<double> next(kBins + 1, 0.0);
    for (const double pa : {q, 1 - q}) {
      if (pa <= 0.0) continue;
      const double bins = std::ceil(-std::log(pa) / width);
      const std::size_t step = bins >= kBins ? kBins : static_cast<std::size_t>(bins);
      for (std::size_t i = 0; i <= kBins; ++i) next[std::min(i + step, kBins)] += mass[i] * pa;
    }
    mass.swap(next);
  }
  return std::min(1.0, mass[kBins]);
}

}  // namespace

std::vector<double> log_likelihoods(const std::vector<std::vector<int>>& matrix,
                                    const std::vector<TestState>& tests) {
  std::vector<double> out(matrix.size(), 0.0);
  for (std::size_t k = 0; k < matrix.size(); ++k) {
    for (std::size_t t = 0; t < tests.size(); ++t) {
      if (was_run(tests[t])) out[k] += std::log(outcome_probability(matrix, k, t, tests[t]));
    }
  }
  return out;
}

double outcome_tail(const std::vector<std::vector<int>>& matrix, const std::vector<TestState>& tests,
                    std::size_t k) {
  double s = 0.0;  // the recorded outcomes' surprisal under k
  for (std::size_t t = 0; t < tests.size(); ++t) {
    if (was_run(tests[t])) s -= std::log(outcome_probability(matrix, k, t, tests[t]));
  }
  if (std::isinf(s)) return 0.0;
  if (s <= 0.0) return 1.0;
  return std::min(chernoff_tail(matrix, tests, k, s), binned_tail(matrix, tests, k, s));
}

// ---- The decision, as its numbered steps ----

namespace {

// What the steps of decide share.
struct Work {
  explicit Work(const Input& input) : in(input), nc(input.fault.size()), nt(input.tests.size()) {}
  const Input& in;
  std::size_t nc;
  std::size_t nt;
  std::vector<double> p;                 // the estimates as a distribution
  std::vector<std::size_t> order;        // components by fault, highest first
  std::vector<std::vector<bool>> apart;  // [i][j]: the estimate tells i and j apart
  std::vector<CandidateIn> inputs;       // the open candidates, in test order
  std::vector<DistanceNoise> distance;   // kLowest: per candidate
  Decision out;
};

// Entries of components a and b equal on every test whose state passes `on`.
template <typename On>
bool same_entries(const Input& in, std::size_t a, std::size_t b, On on) {
  for (std::size_t t = 0; t < in.tests.size(); ++t) {
    if (on(in.tests[t]) && in.matrix[a][t] != in.matrix[b][t]) return false;
  }
  return true;
}

bool is_open(TestState s) { return s == TestState::kOpen; }
bool is_skipped(TestState s) { return s == TestState::kSkipped; }

Group make_group(const Work& w, const std::vector<int>& members) {
  Group g;
  g.members = members;
  g.identical_rows = true;
  for (int m : members) {
    g.fault += w.in.fault[static_cast<std::size_t>(m)];
    g.identical_rows = g.identical_rows && w.in.matrix[static_cast<std::size_t>(members.front())] ==
                                               w.in.matrix[static_cast<std::size_t>(m)];
  }
  g.se = set_error(w.in.fault, members, w.in.samples);
  g.lower_bound = g.fault - kBoundZ * g.se;
  return g;
}

// Rule 1: not-a-number fault probabilities, a contradiction; the matrix says
// whether some component still explains the outcomes.
bool contradiction(Work& w) {
  const bool nan = w.nc == 0 || std::any_of(w.in.fault.begin(), w.in.fault.end(),
                                            [](double f) { return std::isnan(f); });
  if (!nan) return false;
  w.out.verdict = Verdict::kContradiction;
  const std::vector<double> ll = log_likelihoods(w.in.matrix, w.in.tests);
  w.out.underflow = std::any_of(ll.begin(), ll.end(), [](double l) { return std::isfinite(l); });
  for (std::size_t k = 0; k < w.nc; ++k) {
    w.out.ranking.push_back({static_cast<int>(k), 0, false, 0, w.in.fault[k]});
  }
  return true;
}

// Holm's step-down procedure at kFamilyLevel over the pairs in doubt; the
// pairs the evidence settled are decided without a test.
void holm_apart(Work& w) {
  const double n = scale(w.nc, w.in.samples);
  double s2 = 0.0;
  for (double v : w.p) s2 += v * v;
  const std::vector<double> ll = log_likelihoods(w.in.matrix, w.in.tests);
  auto ruled_out = [&](std::size_t k) { return !std::isfinite(ll[k]); };
  w.apart.assign(w.nc, std::vector<bool>(w.nc, false));
  struct Pair {
    std::size_t i, j;
    double p_value;
  };
  std::vector<Pair> pairs;
  std::size_t tested = 0;  // the family's size: every pair given a p-value (the settled ones aside)
  for (std::size_t i = 0; i < w.nc; ++i) {
    for (std::size_t j = i + 1; j < w.nc; ++j) {
      if (w.in.matrix[i] == w.in.matrix[j]) continue;  // no evidence can tell them apart
      if (w.p[i] == 0.0 && w.p[j] == 0.0) continue;    // settled: both out
      if ((ruled_out(i) && w.p[j] > 0.0) || (ruled_out(j) && w.p[i] > 0.0)) {
        w.apart[i][j] = w.apart[j][i] = true;  // settled: one out, the other not
        continue;
      }
      const double d = w.p[i] - w.p[j];
      const double var = n * (d * d * s2 + w.p[i] * w.p[i] * (1 - 2 * d) + w.p[j] * w.p[j] * (1 + 2 * d));
      const double se = std::sqrt(std::max(var, 0.0));
      const double beyond = std::max(0.0, std::fabs(d) - kLibraryStep);  // rounding is no difference
      ++tested;
      const double x = se > 0.0 ? beyond / se / std::sqrt(2.0) : 0.0;
      if (se > 0.0 && x < kHolmSureAbove) continue;  // erfc(x) > kFamilyLevel
      const double pv = se > 0.0 ? std::erfc(x) : beyond == 0.0 ? 1.0 : 0.0;
      // A p-value above the level fails every step's bound (the level
      // divided by one or more), so only the others need their order.
      if (!(pv > kFamilyLevel)) pairs.push_back({i, j, pv});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.p_value < b.p_value; });
  for (std::size_t r = 0; r < pairs.size(); ++r) {
    if (pairs[r].p_value > kFamilyLevel / static_cast<double>(tested - r)) break;
    w.apart[pairs[r].i][pairs[r].j] = w.apart[pairs[r].j][pairs[r].i] = true;
  }
}

// Rule 2, the ranking: ranks from the pairs that stand apart, then blocks.
void rank_components(Work& w) {
  w.order.resize(w.nc);
  for (std::size_t k = 0; k < w.nc; ++k) w.order[k] = k;
  std::stable_sort(w.order.begin(), w.order.end(),
                   [&](std::size_t a, std::size_t b) { return w.in.fault[a] > w.in.fault[b]; });
  holm_apart(w);
  std::vector<int> rank(w.nc, 1);
  for (std::size_t r = 0; r < w.nc; ++r) {
    for (std::size_t above = 0; above < r; ++above) rank[r] += w.apart[w.order[above]][w.order[r]] ? 1 : 0;
  }
  for (std::size_t r = w.nc - 1; r > 0; --r) rank[r - 1] = std::min(rank[r - 1], rank[r]);
  // Var P^(j) = n p_j^2 (1 - 2 p_j + sum_k p_k^2), the header's sum worked out.
  const double n = scale(w.nc, w.in.samples);
  double s2 = 0.0;
  for (double v : w.p) s2 += v * v;
  // A block ends after row r when every row up to r stands apart from every
  // row below it: when no row j below r has a row it does not stand apart
  // from at r or above. first_close[j] is the first row above j that j does
  // not stand apart from (j itself when none), and the least of them below r
  // decides.
  std::vector<std::size_t> first_close(w.nc);
  for (std::size_t j = 0; j < w.nc; ++j) {
    std::size_t i = 0;
    while (i < j && w.apart[w.order[i]][w.order[j]]) ++i;
    first_close[j] = i;
  }
  std::vector<std::size_t> least_below(w.nc + 1, w.nc);  // [r]: least first_close[j] for j >= r
  for (std::size_t j = w.nc; j > 0; --j) least_below[j - 1] = std::min(least_below[j], first_close[j - 1]);
  int block = 0;
  for (std::size_t r = 0; r < w.nc; ++r) {
    const double pj = w.p[w.order[r]];
    const double se = std::sqrt(std::max(0.0, n * pj * pj * (1 - 2 * pj + s2)));
    const bool shares = (r > 0 && rank[r - 1] == rank[r]) || (r + 1 < w.nc && rank[r + 1] == rank[r]);
    w.out.ranking.push_back({static_cast<int>(w.order[r]), rank[r], shares, block, w.in.fault[w.order[r]], se});
    const bool separator = r + 1 < w.nc && least_below[r + 1] > r;
    if (separator) ++block;
  }
}

// Rule 2, the suspects and their ambiguity groups on the open tests.
void suspects_and_groups(Work& w) {
  for (const Ranked& rk : w.out.ranking) {
    if (rk.fault > 0.0) w.out.suspects.push_back(rk.component);
  }
  std::vector<bool> placed(w.nc, false);
  for (int s : w.out.suspects) {
    if (placed[static_cast<std::size_t>(s)]) continue;
    std::vector<int> members;
    for (int other : w.out.suspects) {
      const auto o = static_cast<std::size_t>(other);
      if (!placed[o] && same_entries(w.in, static_cast<std::size_t>(s), o, is_open)) {
        members.push_back(other);
        placed[o] = true;
      }
    }
    if (members.size() > 1) w.out.groups.push_back(make_group(w, members));
  }
}

// Rule 3: plausible when some component explains the outcomes beyond its
// own 0.1 % tail; the likeliest first, since they settle it soonest.
bool plausible(const Work& w) {
  const std::vector<double> ll = log_likelihoods(w.in.matrix, w.in.tests);
  std::vector<std::size_t> by(w.nc);
  for (std::size_t k = 0; k < w.nc; ++k) by[k] = k;
  std::stable_sort(by.begin(), by.end(), [&](std::size_t a, std::size_t b) { return ll[a] > ll[b]; });
  for (std::size_t k : by) {
    if (!std::isfinite(ll[k])) break;
    // The recorded outcomes are in their own tail: L(k) is a lower bound.
    if (ll[k] >= std::log(kPlausibleTail)) return true;
    if (outcome_tail(w.in.matrix, w.in.tests, k) >= kPlausibleTail) return true;
  }
  return false;
}

// Rule 4: the smallest union of leading blocks whose lower bound reaches
// the stop level.
bool leading_set(const Work& w, Group& out) {
  std::vector<int> members;
  for (std::size_t r = 0; r < w.out.ranking.size(); ++r) {
    members.push_back(w.out.ranking[r].component);
    const bool block_ends = r + 1 == w.out.ranking.size() || w.out.ranking[r + 1].block != w.out.ranking[r].block;
    if (!block_ends) continue;
    Group g = make_group(w, members);
    if (g.lower_bound >= w.in.stop) {
      out = std::move(g);
      return true;
    }
  }
  return false;
}

// Expected information in bits per unit cost of test t about which member of
// `set` is the faulty one: the fault probabilities restricted to the set,
// normalised (equal shares where the set's estimates are all 0).
double split_bits(const Work& w, const std::vector<int>& set, std::size_t t) {
  std::vector<double> f(w.nc, 0.0);
  double sum = 0.0;
  for (int m : set) sum += w.p[static_cast<std::size_t>(m)];
  for (int m : set) {
    const auto k = static_cast<std::size_t>(m);
    f[k] = sum > 0.0 ? w.p[k] : 1.0;
  }
  const double cost = t < w.in.cost.size() ? w.in.cost[t] : 1.0;
  return info::gain_of(f, w.in.matrix, static_cast<int>(t), cost, 0).figure;
}

// The tests in state `on` whose entries differ between members of `set`
// enough to matter (Weak classes), the best weak one going to `weak`; with
// no `weak`, every difference counts. first_only: the first such test
// alone, for a caller that asks only whether there is one (the weak test is
// then whatever the tests before it gave).
template <typename On>
std::vector<int> splitting_tests(const Work& w, const std::vector<int>& set, On on, Group* weak = nullptr,
                                 bool first_only = false) {
  std::vector<int> out;
  for (std::size_t t = 0; t < w.nt && !set.empty() && !(first_only && !out.empty()); ++t) {
    if (!on(w.in.tests[t])) continue;
    const int first = w.in.matrix[static_cast<std::size_t>(set.front())][t];
    if (std::none_of(set.begin(), set.end(),
                     [&](int m) { return w.in.matrix[static_cast<std::size_t>(m)][t] != first; })) {
      continue;
    }
    const double bits = weak == nullptr ? kClassBits : split_bits(w, set, t);
    if (bits >= kClassBits) {
      out.push_back(static_cast<int>(t));
    } else if (weak != nullptr && (weak->weak_test < 0 || bits > weak->weak_bits)) {
      weak->weak_test = static_cast<int>(t);
      weak->weak_bits = bits;
    }
  }
  return out;
}

// Rules 5 and 6: a leading set no open test splits (enough to matter)
// concludes, unless a skipped test splits it or it holds every component.
void conclude(Work& w) {
  if (!w.out.plausible) return;
  Group set;
  // A set an open test splits is no conclusion, and is dropped with its weak test.
  if (!leading_set(w, set) || !splitting_tests(w, set.members, is_open, &set, true).empty()) return;
  std::vector<int> skipped = splitting_tests(w, set.members, is_skipped, &set);
  if (!skipped.empty()) {
    w.out.verdict = Verdict::kSkippedOnly;
    w.out.splitting = std::move(skipped);
    set.weak_test = -1;
    set.weak_bits = 0.0;
  } else if (set.members.size() > 1 && set.members.size() == w.nc) {
    return;  // "the fault is in one of them all" says nothing
  } else {
    w.out.verdict = set.members.size() == 1 ? Verdict::kComponent : Verdict::kGroup;
  }
  w.out.conclusion = std::move(set);
}

// Beside a weak class's conclusion: whether test t's only use is its split,
// the class counting as one component (its entries weighted by fault).
bool only_splits_class(const Work& w, std::size_t t) {
  const Group& g = w.out.conclusion;
  if (w.out.verdict != Verdict::kGroup || g.weak_test < 0) return false;
  std::vector<double> f = w.p;
  std::vector<std::vector<int>> rows = w.in.matrix;
  double mass = 0.0;
  double entry_sum = 0.0;
  for (int m : g.members) {
    const auto k = static_cast<std::size_t>(m);
    mass += f[k];
    entry_sum += f[k] * rows[k][t];
    f[k] = 0.0;
  }
  const auto first = static_cast<std::size_t>(g.members.front());
  f[first] = mass;
  rows[first][t] = mass > 0.0 ? static_cast<int>(std::lround(entry_sum / mass)) : rows[first][t];
  const double cost = t < w.in.cost.size() ? w.in.cost[t] : 1.0;
  return info::gain_of(f, rows, static_cast<int>(t), cost, 0).figure < kClassBits;
}

}  // namespace

namespace {

// Rule 7 for one candidate: why it cannot tell the suspects apart, or null.
const char* useless_reason(const Work& w, const CandidateIn& c) {
  const auto t = static_cast<std::size_t>(c.test);
  const std::vector<int>& s = w.out.suspects;
  const bool same_entry = !s.empty() && std::all_of(s.begin(), s.end(), [&](int k) {
    return w.in.matrix[static_cast<std::size_t>(k)][t] == w.in.matrix[static_cast<std::size_t>(s.front())][t];
  });
  const double pass = t < w.in.pass.size() ? w.in.pass[t] : std::nan("");
  if (same_entry) return "same entry for every suspect";
  if (c.useless != nullptr) return c.useless;
  if (only_splits_class(w, t)) return "its only use is to split the concluded class, and it does so only weakly";
  if (pass == 0.0 || pass == 1.0) return "its outcome is certain";
  if (std::isnan(c.score) || std::isnan(pass)) return "no score";
  return nullptr;
}

// The open candidates in test order, with cost, value, noise and rule 7.
void describe_candidates(Work& w) {
  for (const CandidateIn& c : w.in.candidates) {
    if (c.test >= 0 && static_cast<std::size_t>(c.test) < w.nt &&
        w.in.tests[static_cast<std::size_t>(c.test)] == TestState::kOpen) {
      w.inputs.push_back(c);
    }
  }
  std::stable_sort(w.inputs.begin(), w.inputs.end(),
                   [](const CandidateIn& a, const CandidateIn& b) { return a.test < b.test; });
  const bool highest = w.in.rule == ScoreRule::kHighest;
  for (const CandidateIn& c : w.inputs) {
    const auto t = static_cast<std::size_t>(c.test);
    CandidateOut o;
    o.test = c.test;
    o.score = c.score;
    o.cost = t < w.in.cost.size() ? w.in.cost[t] : 1.0;
    if (const char* why = useless_reason(w, c)) {
      o.useless = true;
      o.why = why;
    }
    o.value = highest ? c.score / o.cost : c.score;
    DistanceNoise dn;
    if (!highest && c.noise < 0.0 && !o.useless && !w.p.empty()) {
      dn = distance_noise(w.p, w.in.matrix, w.in.pass, w.in.tests, t, w.in.samples);
    }
    w.distance.push_back(dn);
    if (c.noise >= 0.0) {
      o.noise = highest ? c.noise / o.cost : c.noise;
    } else if (!o.useless) {
      const double pe = pass_error(w.in.fault, w.in.matrix, t, w.in.samples);
      o.noise = highest ? pe / o.cost : std::sqrt(dn.lookahead + dn.spread * dn.spread * pe * pe);
    }
    w.out.candidates.push_back(std::move(o));
  }
}

// Standard error of the difference of the values of candidates a and b
// (indices into the candidate lists): from the same estimate, so the noise
// they share cancels.
double difference_noise(const Work& w, std::size_t a, std::size_t b) {
  if (a == b) return 0.0;
  const CandidateIn& ia = w.inputs[a];
  const CandidateIn& ib = w.inputs[b];
  const CandidateOut& oa = w.out.candidates[a];
  const CandidateOut& ob = w.out.candidates[b];
  const bool highest = w.in.rule == ScoreRule::kHighest;
  const double ca = highest ? oa.cost : 1.0;
  const double cb = highest ? ob.cost : 1.0;
  if (ia.slope.size() == w.nc && ib.slope.size() == w.nc) {
    std::vector<double> g(w.nc);
    double mean = 0.0;
    for (std::size_t k = 0; k < w.nc; ++k) {
      g[k] = ia.slope[k] / ca - ib.slope[k] / cb;
      mean += w.p[k] * g[k];
    }
    double sum = 0.0;
    for (std::size_t k = 0; k < w.nc; ++k) sum += w.p[k] * w.p[k] * (g[k] - mean) * (g[k] - mean);
    return std::sqrt(scale(w.nc, w.in.samples) * sum);
  }
  if (ia.noise >= 0.0 || ib.noise >= 0.0) return std::hypot(oa.noise, ob.noise);
  const auto ta = static_cast<std::size_t>(oa.test);
  const auto tb = static_cast<std::size_t>(ob.test);
  if (highest) {  // 1 - pi per cost: the pass probabilities of one run
    return std::sqrt(pass_pair_variance(w.p, w.in.matrix, ta, -1.0 / ca, tb, 1.0 / cb, w.in.samples));
  }
  const DistanceNoise& da = w.distance[a];
  const DistanceNoise& db = w.distance[b];
  return std::sqrt(da.lookahead + db.lookahead +
                   pass_pair_variance(w.p, w.in.matrix, ta, da.spread, tb, -db.spread, w.in.samples));
}

bool better(const Work& w, double a, double b) {
  return w.in.rule == ScoreRule::kHighest ? a > b : a < b;
}

// The useful candidates, best value first (the model's order among equals).
std::vector<std::size_t> useful_by_value(const Work& w) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < w.out.candidates.size(); ++i) {
    if (!w.out.candidates[i].useless) out.push_back(i);
  }
  std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
    return better(w, w.out.candidates[a].value, w.out.candidates[b].value);
  });
  return out;
}

// Rule 8: the run from the best whose difference from it is within the
// noise; among them the lower cost, then the better value, then the model's order.
void choose(Work& w) {
  const std::vector<std::size_t> useful = useful_by_value(w);
  if (useful.empty()) return;
  std::vector<CandidateOut>& cs = w.out.candidates;
  const std::size_t best = useful.front();
  std::size_t chosen = best;
  for (std::size_t i : useful) {
    const double gap = std::fabs(cs[i].value - cs[best].value);
    if (gap > w.in.z * difference_noise(w, i, best) + kLibraryStep) break;
    cs[i].near_best = true;
    if (cs[i].cost < cs[chosen].cost) chosen = i;
  }
  cs[chosen].recommended = true;
  w.out.recommended = cs[chosen].test;
  for (std::size_t i : useful) {
    if (!cs[i].near_best || i == chosen) continue;
    w.out.near_best.push_back(cs[i].test);
    cs[i].why_not = cs[i].cost > cs[chosen].cost ? "costs more, and its score is within the noise of the recommended test's"
                    : better(w, cs[chosen].value, cs[i].value) ? "within the noise of the recommended test"
                                                               : "scores the same as the recommended test, which comes first in the model";
  }
  std::sort(w.out.near_best.begin(), w.out.near_best.end());
}

// Rules 6 and 9 when nothing concluded and no useful test is left.
void nothing_left(Work& w) {
  if (w.out.verdict != Verdict::kRecommend || w.out.recommended >= 0) return;
  w.out.conclusion = make_group(w, w.out.suspects);
  w.out.splitting = splitting_tests(w, w.out.suspects, is_skipped);
  w.out.verdict = w.out.splitting.empty() ? Verdict::kNoTestLeft : Verdict::kSkippedOnly;
}

}  // namespace

Decision decide(const Input& in) {
  Work w(in);
  if (contradiction(w)) return std::move(w.out);
  w.p = normalised(in.fault);
  rank_components(w);
  suspects_and_groups(w);
  w.out.plausible = plausible(w);
  conclude(w);
  describe_candidates(w);
  choose(w);
  nothing_left(w);
  return std::move(w.out);
}

}  // namespace zor::frontend::rules
