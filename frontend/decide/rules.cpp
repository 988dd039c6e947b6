// The decision rules (see rules.hpp for the formulas and the rules).
#include "decide/rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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

bool same_row(const std::vector<std::vector<int>>& matrix, std::size_t a, std::size_t b) {
  return matrix[a] == matrix[b];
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
  return z * difference_error(fault, i, j, samples);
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

double distance_score_error(const std::vector<double>& fault,
                            const std::vector<std::vector<int>>& matrix,
                            const std::vector<double>& pass, const std::vector<TestState>& tests,
                            std::size_t t, int samples) {
  const std::vector<double> p = normalised(fault);
  const std::size_t nc = p.size();
  const std::size_t nt = tests.size();
  if (nc == 0) return 0.0;
  // The reference component: the row nearest to the predicted pass
  // probabilities over every test, the first of equal distances.
  std::size_t r = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < nc; ++k) {
    double sq = 0.0;
    for (std::size_t u = 0; u < nt; ++u) {
      const double diff = entry(matrix, k, u) - pass[u];
      sq += diff * diff;
    }
    if (std::sqrt(sq) < best) {
      best = std::sqrt(sq);
      r = k;
    }
  }
  // The distances run over the tests without an outcome, the candidate
  // left out; a skipped test has no outcome either.
  std::vector<std::size_t> over;
  for (std::size_t u = 0; u < nt; ++u) {
    if (u != t && (tests[u] == TestState::kOpen || tests[u] == TestState::kSkipped)) over.push_back(u);
  }
  const double pt = std::clamp(pass[t], 0.0, 1.0);
  double var = 0.0;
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
    var += weight * weight * distance_variance(after, matrix, r, over, samples, d_outcome[outcome]);
  }
  // The candidate's own pass probability is an estimate too.
  const double pe = pass_error(fault, matrix, t, samples);
  const double spread = d_outcome[0] - d_outcome[1];
  var += spread * spread * pe * pe;
  return std::sqrt(var);
}

Decision decide(const Input& in) {
  Decision out;
  const std::size_t nc = in.fault.size();
  const std::size_t nt = in.tests.size();

  const bool contradiction =
      nc == 0 || std::any_of(in.fault.begin(), in.fault.end(), [](double f) { return std::isnan(f); });
  if (contradiction) {
    out.verdict = Verdict::kContradiction;
    for (std::size_t k = 0; k < nc; ++k) out.ranking.push_back({static_cast<int>(k), 0, false, in.fault[k]});
    return out;
  }

  // Ranking, with tie blocks: a component joins the block of the one above
  // it when it is within the tie margin of the block's first member, or has
  // the same row as it.
  std::vector<std::size_t> order(nc);
  for (std::size_t k = 0; k < nc; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return in.fault[a] > in.fault[b]; });
  std::size_t leader = 0;
  for (std::size_t r = 0; r < nc; ++r) {
    const std::size_t k = order[r];
    bool joins = false;
    if (r > 0) {
      const std::size_t l = order[leader];
      joins = same_row(in.matrix, l, k) ||
              std::fabs(in.fault[l] - in.fault[k]) <= tie_margin(in.fault, l, k, in.samples, in.z);
    }
    if (!joins) leader = r;
    out.ranking.push_back({static_cast<int>(k), static_cast<int>(leader) + 1, false, in.fault[k]});
    if (joins) {
      out.ranking[leader].tied = true;
      out.ranking.back().tied = true;
    }
  }

  for (const Ranked& rk : out.ranking) {
    if (rk.fault > 0.0) out.suspects.push_back(rk.component);
  }

  // Ambiguity groups: suspects with equal entries on every open test.
  std::vector<std::size_t> open;
  for (std::size_t t = 0; t < nt; ++t) {
    if (in.tests[t] == TestState::kOpen) open.push_back(t);
  }
  auto same_on_open = [&](int a, int b) {
    return std::all_of(open.begin(), open.end(), [&](std::size_t t) {
      return in.matrix[static_cast<std::size_t>(a)][t] == in.matrix[static_cast<std::size_t>(b)][t];
    });
  };
  auto make_group = [&](const std::vector<int>& members) {
    Group g;
    g.members = members;
    g.identical_rows = true;
    for (int m : members) {
      g.fault += in.fault[static_cast<std::size_t>(m)];
      g.identical_rows = g.identical_rows && same_row(in.matrix, static_cast<std::size_t>(members.front()),
                                                      static_cast<std::size_t>(m));
    }
    return g;
  };
  std::vector<bool> placed(nc, false);
  std::vector<Group> classes;
  for (int s : out.suspects) {
    if (placed[static_cast<std::size_t>(s)]) continue;
    std::vector<int> members;
    for (int other : out.suspects) {
      if (!placed[static_cast<std::size_t>(other)] && same_on_open(s, other)) {
        members.push_back(other);
        placed[static_cast<std::size_t>(other)] = true;
      }
    }
    classes.push_back(make_group(members));
    if (members.size() > 1) out.groups.push_back(classes.back());
  }

  // Conclusion: one untied component at or above the stop level, else the
  // group that reaches it.
  const Ranked& top = out.ranking.front();
  if (top.fault >= in.stop && !top.tied) {
    out.verdict = Verdict::kComponent;
    out.component = top.component;
  } else {
    // A group concludes only when the estimate cannot rank its members
    // either; a group whose members stand apart is left to the tests that
    // are still useful, or ends the session as "no test left".
    std::vector<int> rank_of(nc, 0);
    for (const Ranked& r : out.ranking) rank_of[static_cast<std::size_t>(r.component)] = r.rank;
    const Group* reached = nullptr;
    for (const Group& g : out.groups) {
      const bool tied = std::all_of(g.members.begin(), g.members.end(), [&](int m) {
        return rank_of[static_cast<std::size_t>(m)] == rank_of[static_cast<std::size_t>(g.members.front())];
      });
      if (tied && g.fault >= in.stop && (reached == nullptr || g.fault > reached->fault)) reached = &g;
    }
    if (reached != nullptr) {
      out.verdict = Verdict::kGroup;
      out.group = *reached;
    }
  }

  // The candidates: cost, value, noise and whether they can tell suspects apart.
  std::vector<CandidateIn> cands;
  for (const CandidateIn& c : in.candidates) {
    if (c.test >= 0 && static_cast<std::size_t>(c.test) < nt &&
        in.tests[static_cast<std::size_t>(c.test)] == TestState::kOpen) {
      cands.push_back(c);
    }
  }
  std::stable_sort(cands.begin(), cands.end(),
                   [](const CandidateIn& a, const CandidateIn& b) { return a.test < b.test; });
  for (const CandidateIn& c : cands) {
    const auto t = static_cast<std::size_t>(c.test);
    CandidateOut o;
    o.test = c.test;
    o.score = c.score;
    o.cost = t < in.cost.size() ? in.cost[t] : 1.0;
    const bool same_entry =
        !out.suspects.empty() &&
        std::all_of(out.suspects.begin(), out.suspects.end(), [&](int s) {
          return in.matrix[static_cast<std::size_t>(s)][t] ==
                 in.matrix[static_cast<std::size_t>(out.suspects.front())][t];
        });
    const double pass = t < in.pass.size() ? in.pass[t] : std::nan("");
    if (same_entry) {
      o.useless = true;
      o.why = "same entry for every suspect";
    } else if (c.useless != nullptr) {
      o.useless = true;
      o.why = c.useless;
    } else if (pass == 0.0 || pass == 1.0) {
      o.useless = true;
      o.why = "its outcome is certain";
    } else if (std::isnan(c.score) || std::isnan(pass)) {
      o.useless = true;
      o.why = "no score";
    }
    o.value = in.rule == ScoreRule::kHighest ? c.score / o.cost : c.score;
    if (c.noise >= 0.0) {
      o.noise = in.rule == ScoreRule::kHighest ? c.noise / o.cost : c.noise;
    } else if (!o.useless) {
      o.noise = in.rule == ScoreRule::kHighest
                    ? pass_error(in.fault, in.matrix, t, in.samples) / o.cost
                    : distance_score_error(in.fault, in.matrix, in.pass, in.tests, t, in.samples);
    }
    out.candidates.push_back(std::move(o));
  }

  if (out.verdict != Verdict::kRecommend) return out;

  const CandidateOut* best = nullptr;
  for (const CandidateOut& o : out.candidates) {
    if (o.useless) continue;
    if (best == nullptr ||
        (in.rule == ScoreRule::kHighest ? o.value > best->value : o.value < best->value)) {
      best = &o;
    }
  }
  if (best == nullptr) {
    out.verdict = Verdict::kNoTestLeft;
    out.group = make_group(out.suspects);
    return out;
  }
  // Within the noise of the best, the values decide nothing: the lower
  // cost wins, then the lower test index (the list is in test order).
  CandidateOut* chosen = nullptr;
  for (CandidateOut& o : out.candidates) {
    if (o.useless) continue;
    const double noise = std::sqrt(o.noise * o.noise + best->noise * best->noise);
    o.near_best = std::fabs(o.value - best->value) <= in.z * noise;
    if (o.near_best && (chosen == nullptr || o.cost < chosen->cost)) chosen = &o;
  }
  chosen->recommended = true;
  out.recommended = chosen->test;
  for (const CandidateOut& o : out.candidates) {
    if (o.near_best && !o.recommended) out.near_best.push_back(o.test);
  }
  return out;
}

}  // namespace zor::frontend::rules
