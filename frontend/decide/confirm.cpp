// The confirming test (see confirm.hpp for the rule).
#include "decide/confirm.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

namespace zor::frontend::confirm {
namespace {

double entry(const rules::Input& in, std::size_t k, std::size_t t) {
  return std::clamp(in.matrix[k][t] / rules::kEntryScale, 0.0, 1.0);
}

double weight(const rules::Input& in, std::size_t k) {
  const double f = k < in.fault.size() ? in.fault[k] : 0.0;
  return std::isfinite(f) && f > 0.0 ? f : 0.0;
}

// The pass probability of test t over the components `in_set` says, by
// fault; equal shares where they all have none. Nan for an empty set.
template <typename In>
double pass_over(const rules::Input& in, std::size_t t, In in_set) {
  double mass = 0.0, pass = 0.0, count = 0.0, plain = 0.0;
  for (std::size_t k = 0; k < in.matrix.size(); ++k) {
    if (!in_set(k)) continue;
    mass += weight(in, k);
    pass += weight(in, k) * entry(in, k, t);
    count += 1.0;
    plain += entry(in, k, t);
  }
  if (count == 0.0) return std::nan("");
  return mass > 0.0 ? pass / mass : plain / count;
}

bool better(const rules::Input& in, const Check& a, const Check& b) {
  if (b.test < 0) return true;
  if (a.certainty != b.certainty) return a.certainty > b.certainty;
  if (a.rest != b.rest) return a.rest < b.rest;
  const auto cost = [&](int t) { return static_cast<std::size_t>(t) < in.cost.size() ? in.cost[static_cast<std::size_t>(t)] : 1.0; };
  return cost(a.test) < cost(b.test);  // equal: the model's order, the first kept
}

// The check test t is for the set `in_set` says (members filled in by the
// caller), if it confirms it.
template <typename In>
std::optional<Check> check_of(const rules::Input& in, std::size_t t, In in_set) {
  const double ps = pass_over(in, t, in_set);
  const double pr = pass_over(in, t, [&](std::size_t k) { return !in_set(k); });
  if (std::isnan(ps) || std::isnan(pr)) return std::nullopt;  // no rest to tell it from
  Check c;
  c.test = static_cast<int>(t);
  c.predicts_pass = ps >= 0.5;
  c.certainty = c.predicts_pass ? ps : 1.0 - ps;
  c.rest = c.predicts_pass ? pr : 1.0 - pr;
  if (c.certainty < kConfirmCertainty || c.certainty - c.rest < kConfirmContrast) return std::nullopt;
  return c;
}

}  // namespace

Check confirming_test(const rules::Input& in, const rules::Decision& d) {
  Check best;
  if (!d.concluded()) return best;
  const std::vector<int>& members = d.conclusion.members;
  std::vector<bool> in_set(in.matrix.size(), false);
  for (int m : members) in_set[static_cast<std::size_t>(m)] = true;
  for (std::size_t t = 0; t < in.tests.size(); ++t) {
    if (in.tests[t] != rules::TestState::kOpen) continue;
    const std::optional<Check> c = check_of(in, t, [&](std::size_t k) { return in_set[k]; });
    if (c && better(in, *c, best)) best = *c;
  }
  if (best.test >= 0) best.members = members;
  return best;
}

std::optional<Check> early_check(const rules::Input& in, const rules::Decision& d) {
  if (d.verdict != rules::Verdict::kRecommend || d.recommended < 0 || d.ranking.empty()) return std::nullopt;
  const auto t = static_cast<std::size_t>(d.recommended);
  if (t >= in.tests.size() || in.tests[t] != rules::TestState::kOpen) return std::nullopt;
  const auto k = static_cast<std::size_t>(d.ranking.front().component);
  if (k >= in.matrix.size()) return std::nullopt;
  const double p = weight(in, k);
  if (p < kEarlyLeader) return std::nullopt;
  std::optional<Check> c = check_of(in, t, [&](std::size_t j) { return j == k; });
  if (!c) return std::nullopt;
  // Bayes' rule on the prediction: the leader's share after an agreeing answer.
  const double agreeing = p * c->certainty + (1.0 - p) * c->rest;
  if (!(agreeing > 0.0) || p * c->certainty / agreeing < in.stop) return std::nullopt;
  c->members = {static_cast<int>(k)};
  c->early = true;
  return c;
}

Step next_step(const rules::Input& in, const rules::Decision& d, const std::vector<Answer>& path,
               bool enabled) {
  Step out;
  const auto answered = [](const Answer& a) { return a.check && a.check->test == a.test; };
  const auto agreed = [&](const Answer& a) { return answered(a) && a.passed == a.check->predicts_pass; };
  const int withdrawals = static_cast<int>(
      std::count_if(path.begin(), path.end(), [&](const Answer& a) { return answered(a) && !agreed(a); }));
  if (!path.empty() && answered(path.back()) && !agreed(path.back())) out.withdrawn = path.back().check;
  if (!d.concluded()) {
    if (!enabled) return out;
    if (std::optional<Check> early = early_check(in, d)) {
      out.next = Next::kAsk;
      out.ask = std::move(*early);
    }
    return out;
  }
  out.next = Next::kConclude;
  if (!enabled) return out;
  // The run of agreeing checks of this conclusion (the same members, in
  // whatever order the estimate ranks them) at the end of the path.
  const auto as_set = [](std::vector<int> m) {
    std::sort(m.begin(), m.end());
    return m;
  };
  const std::vector<int> concluded = as_set(d.conclusion.members);
  int run = 0;
  for (auto it = path.rbegin(); it != path.rend() && agreed(*it) && as_set(it->check->members) == concluded; ++it) {
    ++run;
  }
  if (run >= confirmations_needed(withdrawals)) {
    out.confirmed = run > 0;
    return out;
  }
  Check ask = confirming_test(in, d);
  if (ask.test < 0) {
    // Nothing left to check it by: it stands unless answers already went
    // against a check, when it needs the checks it cannot have.
    if (withdrawals > 0) out.next = Next::kUnconfirmed;
    return out;
  }
  out.next = Next::kAsk;
  out.ask = std::move(ask);
  return out;
}

rules::Decision unconfirmed(rules::Decision d) {
  d.verdict = rules::Verdict::kNoTestLeft;
  d.unconfirmed = true;
  d.recommended = -1;
  d.near_best.clear();
  for (rules::CandidateOut& c : d.candidates) c.recommended = false;
  return d;
}

rules::Decision asking(rules::Decision d, const Check& ask) {
  if (ask.early) return d;  // the decision's own recommendation already
  d.verdict = rules::Verdict::kRecommend;
  d.recommended = ask.test;
  d.near_best.clear();
  auto it = std::find_if(d.candidates.begin(), d.candidates.end(),
                         [&](const rules::CandidateOut& c) { return c.test == ask.test; });
  if (it == d.candidates.end()) {
    rules::CandidateOut c;
    c.test = ask.test;
    c.score = std::nan("");
    it = d.candidates.insert(std::upper_bound(d.candidates.begin(), d.candidates.end(), c,
                                              [](const rules::CandidateOut& a, const rules::CandidateOut& b) {
                                                return a.test < b.test;
                                              }),
                             c);
  }
  // A test no use between the suspects is of use as a check of the answers.
  it->useless = false;
  it->why.clear();
  for (rules::CandidateOut& c : d.candidates) {
    c.recommended = c.test == ask.test;
    c.near_best = false;
    c.why_not.clear();
  }
  return d;
}

std::vector<Answer> answers_of(const std::vector<session::Step>& taken, const std::map<std::size_t, Check>& checks) {
  std::vector<Answer> out;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const session::Step& step = taken[i];
    if (step.undone || step.answer == session::Answer::kSkipped) continue;
    const auto it = checks.find(i);
    out.push_back({step.test, step.answer == session::Answer::kPassed,
                   it == checks.end() ? std::nullopt : std::optional<Check>(it->second)});
  }
  return out;
}

}  // namespace zor::frontend::confirm
