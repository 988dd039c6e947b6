// The repair rule, today's policy and the exact optimum (see repair.hpp).
#include "decide/repair.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "decide/info.hpp"

namespace zor::frontend::repair {
namespace {

constexpr std::uint8_t kNoAction = 255;

double entry(const Matrix& m, std::size_t c, int t) {
  return info::pass_probability(m[c][static_cast<std::size_t>(t)]);
}

std::vector<double> normalised(std::vector<double> f) {
  double sum = 0.0;
  for (double& v : f) {
    if (!(v > 0.0)) v = 0.0;  // also a NaN
    sum += v;
  }
  if (!(sum > 0.0)) return {};
  for (double& v : f) v /= sum;
  return f;
}

double change_cost(const Costs& costs, std::size_t k) { return costs.replace[k] + costs.check; }

// S(j): what the repair by replacements alone costs when j is the faulty
// one (0 for components never replaced).
std::vector<double> reach_costs(const std::vector<double>& fault, const Costs& costs) {
  std::vector<double> s(fault.size(), 0.0);
  double sum = 0.0;
  for (const int k : replacement_order(fault, costs)) {
    sum += change_cost(costs, static_cast<std::size_t>(k));
    s[static_cast<std::size_t>(k)] = sum;
  }
  return s;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// The information figure of an open test, exact (no noise).
double information_figure(const std::vector<double>& fault, const Matrix& matrix, int t,
                          double cost) {
  return info::gain_of(fault, matrix, t, cost, 0).figure;
}

// The information choice: of the open tests whose outcome tells something
// about the fault (an expected information above rounding and, on an
// estimate from samples samples, beyond z standard errors of the gain, as
// info.hpp rules), the one with the most information per unit cost; ties
// by the lower cost, then the model's order. -1 when no open test tells
// anything.
int information_choice(const std::vector<double>& fault, const Matrix& matrix, const State& state,
                       const Costs& costs, int samples = 0, double z = rules::kTieZ) {
  int best = -1;
  double best_figure = 0.0;
  for (std::size_t t = 0; t < state.tests.size(); ++t) {
    if (state.tests[t] != rules::TestState::kOpen) continue;
    const info::Gain g = info::gain_of(fault, matrix, static_cast<int>(t), costs.test[t], samples);
    if (!(g.gain > 1e-12) || !(g.gain > z * g.noise)) continue;
    const bool better = best < 0 || g.figure > best_figure ||
                        (g.figure == best_figure && costs.test[t] < costs.test[static_cast<std::size_t>(best)]);
    if (better) {
      best = static_cast<int>(t);
      best_figure = g.figure;
    }
  }
  return best;
}

// The most probable component (ties by the model's order), -1 when none.
int most_probable(const std::vector<double>& fault) {
  int best = -1;
  for (std::size_t k = 0; k < fault.size(); ++k) {
    if (fault[k] > 0.0 && (best < 0 || fault[k] > fault[static_cast<std::size_t>(best)])) {
      best = static_cast<int>(k);
    }
  }
  return best;
}

Action replacement(int component, double now) {
  Action a;
  a.kind = component < 0 ? Kind::kNone : Kind::kReplace;
  a.index = component;
  a.repair_now = now;
  return a;
}

}  // namespace

State start_state(const Matrix& matrix) {
  State s;
  s.tests.assign(matrix.empty() ? 0 : matrix.front().size(), rules::TestState::kOpen);
  s.replaced.assign(matrix.size(), false);
  return s;
}

std::vector<double> posterior(const Matrix& matrix, const State& state) {
  const std::vector<double> ll = rules::log_likelihoods(matrix, state.tests);
  double top = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < ll.size(); ++k) {
    if (!state.replaced[k] && std::isfinite(ll[k])) top = std::max(top, ll[k]);
  }
  if (!std::isfinite(top)) return {};
  std::vector<double> f(ll.size(), 0.0);
  for (std::size_t k = 0; k < ll.size(); ++k) {
    if (!state.replaced[k] && std::isfinite(ll[k])) f[k] = std::exp(ll[k] - top);
  }
  return normalised(std::move(f));
}

std::vector<double> known_good(std::vector<double> fault, const std::vector<bool>& replaced) {
  for (std::size_t k = 0; k < fault.size() && k < replaced.size(); ++k) {
    if (replaced[k]) fault[k] = 0.0;
  }
  return normalised(std::move(fault));
}

std::vector<int> replacement_order(const std::vector<double>& fault, const Costs& costs) {
  std::vector<std::pair<double, int>> keyed;  // f / (R + check), component
  keyed.reserve(fault.size());
  for (std::size_t k = 0; k < fault.size(); ++k) {
    if (fault[k] > 0.0) keyed.emplace_back(fault[k] / change_cost(costs, k), static_cast<int>(k));
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
    return x.first > y.first || (x.first == y.first && x.second < y.second);
  });
  std::vector<int> order(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
  return order;
}

double repair_now(const std::vector<double>& fault, const Costs& costs) {
  const std::vector<double> f = normalised(fault);
  if (f.empty()) return 0.0;
  return dot(f, reach_costs(f, costs));
}

namespace {

// test_value for the normalised f with s = reach_costs(f).
TestValue value_given(const std::vector<double>& f, const std::vector<double>& s, const Matrix& matrix,
                      int test, const Costs& costs, int samples, double z) {
  TestValue v;
  v.test = test;
  const double cost = costs.test[static_cast<std::size_t>(test)];
  const double now = dot(f, s);
  std::vector<double> slope = s;  // a(j), the saving's coefficients
  for (std::size_t c = 0; c < f.size(); ++c) v.pass += f[c] * entry(matrix, c, test);
  v.pass = std::clamp(v.pass, 0.0, 1.0);
  v.value = cost;
  for (const bool passed : {true, false}) {
    const double p_outcome = passed ? v.pass : 1.0 - v.pass;
    if (!(p_outcome > 0.0)) continue;
    std::vector<double> given(f.size());
    for (std::size_t c = 0; c < f.size(); ++c) {
      const double p = entry(matrix, c, test);
      given[c] = f[c] * (passed ? p : 1.0 - p);
    }
    given = normalised(std::move(given));
    if (given.empty()) continue;
    const std::vector<double> s_after = reach_costs(given, costs);
    v.value += p_outcome * dot(given, s_after);
    for (std::size_t c = 0; c < f.size(); ++c) {
      const double p = entry(matrix, c, test);
      slope[c] -= (passed ? p : 1.0 - p) * s_after[c];
    }
  }
  v.saving = now - v.value;
  if (samples > 0) {
    const double mean = dot(slope, f);
    double var = 0.0;
    for (std::size_t c = 0; c < f.size(); ++c) var += f[c] * f[c] * (slope[c] - mean) * (slope[c] - mean);
    v.noise = std::sqrt(static_cast<double>(f.size()) / samples * var);
  }
  // A saving within rounding of zero is no saving.
  const double rounding = 1e-12 * std::max(1.0, now);
  v.pays = v.saving > z * v.noise && v.saving > rounding;
  if (v.pays) v.figure = information_figure(f, matrix, test, cost);
  return v;
}

}  // namespace

TestValue test_value(const std::vector<double>& fault, const Matrix& matrix, int test,
                     const Costs& costs, int samples, double z) {
  const std::vector<double> f = normalised(fault);
  if (f.empty()) return TestValue{test};
  return value_given(f, reach_costs(f, costs), matrix, test, costs, samples, z);
}

Action recommend(const std::vector<double>& fault, const Matrix& matrix, const State& state,
                 const Costs& costs, int samples, double z) {
  const std::vector<double> f = known_good(fault, state.replaced);
  if (f.empty()) return {};
  Action a;
  a.repair_now = repair_now(f, costs);
  bool some_pays = false;
  const std::vector<double> s = reach_costs(f, costs);
  for (std::size_t t = 0; t < state.tests.size(); ++t) {
    if (state.tests[t] != rules::TestState::kOpen) continue;
    a.values.push_back(value_given(f, s, matrix, static_cast<int>(t), costs, samples, z));
    some_pays = some_pays || a.values.back().pays;
  }
  // Some test pays: go on testing, with the information choice's test of
  // all the open ones (the header's reason); should every gain be within
  // the estimate's noise, the paying test with the most information.
  int test = !some_pays ? -1 : information_choice(f, matrix, state, costs, samples, z);
  if (some_pays && test < 0) {
    const TestValue* best = nullptr;
    for (const TestValue& v : a.values) {
      if (v.pays && (best == nullptr || v.figure > best->figure)) best = &v;
    }
    test = best->test;
  }
  if (test >= 0) {
    a.kind = Kind::kTest;
    a.index = test;
    return a;
  }
  const std::vector<int> order = replacement_order(f, costs);
  a.kind = Kind::kReplace;
  a.index = order.front();
  return a;
}

Action conclude_then_replace(const std::vector<double>& fault, const Matrix& matrix,
                             const State& state, const Costs& costs, double stop, int samples) {
  const std::vector<double> f = known_good(fault, state.replaced);
  if (f.empty()) return {};
  const int top = most_probable(f);
  const auto at = static_cast<std::size_t>(top);
  const double now = repair_now(f, costs);
  const double bound = samples > 0 ? f[at] - rules::kBoundZ * rules::fault_error(f, at, samples) : f[at];
  if (bound >= stop) return replacement(top, now);
  const int test = information_choice(f, matrix, state, costs);
  if (test < 0) return replacement(top, now);
  Action a;
  a.kind = Kind::kTest;
  a.index = test;
  a.repair_now = now;
  return a;
}

// ---- The exact optimum ----

namespace {

double state_count(int components, int tests) {
  return std::pow(3.0, tests) * std::pow(2.0, components);
}

}  // namespace

std::optional<std::string> exact_refusal(int components, int tests) {
  const double states = state_count(components, tests);
  if (states <= kMaxExactStates) return std::nullopt;
  return "the exact optimum works over 3^" + std::to_string(tests) + " answers times 2^" +
         std::to_string(components) + " replaced sets for this model (" +
         std::to_string(components) + " components, " + std::to_string(tests) +
         " tests), more than the " + std::to_string(static_cast<long long>(kMaxExactStates)) +
         " states it can hold; leave out --exact to plan by the repair rule";
}

double Exact::weight(std::size_t answers, std::uint32_t replaced) const {
  double w = 0.0;
  const auto c = static_cast<std::size_t>(components_);
  for (std::size_t j = 0; j < c; ++j) {
    if ((replaced >> j & 1U) == 0U) w += reach_[answers * c + j];
  }
  return w;
}

Exact::Exact(const Matrix& matrix, const Costs& costs)
    : components_(static_cast<int>(matrix.size())),
      tests_(matrix.empty() ? 0 : static_cast<int>(matrix.front().size())) {
  if (components_ == 0 || exact_refusal(components_, tests_)) return;
  const auto c = static_cast<std::size_t>(components_);
  const auto t_count = static_cast<std::size_t>(tests_);
  std::vector<std::size_t> pow3(t_count + 1, 1);
  for (std::size_t t = 1; t <= t_count; ++t) pow3[t] = pow3[t - 1] * 3;
  const std::size_t answers = pow3[t_count];
  const std::size_t masks = std::size_t{1} << c;
  // reach_: the prior (1/C) times the likelihood of the answers, per component.
  reach_.assign(answers * c, 1.0 / static_cast<double>(c));
  for (std::size_t a = 1; a < answers; ++a) {
    std::size_t t = 0;
    while ((a / pow3[t]) % 3 == 0) ++t;
    const std::size_t digit = (a / pow3[t]) % 3;
    const std::size_t before = a - digit * pow3[t];
    for (std::size_t j = 0; j < c; ++j) {
      const double p = entry(matrix, j, static_cast<int>(t));
      reach_[a * c + j] = reach_[before * c + j] * (digit == 1 ? p : 1.0 - p);
    }
  }
  weighted_.assign(answers * masks, 0.0F);
  action_.assign(answers * masks, kNoAction);
  std::vector<double> free_weight(masks, 0.0);  // over the components not replaced
  std::vector<std::size_t> digits(t_count);
  for (std::size_t a = answers; a-- > 0;) {
    for (std::size_t t = 0; t < t_count; ++t) digits[t] = (a / pow3[t]) % 3;
    for (std::size_t s = 1; s < masks; ++s) {
      free_weight[s] = free_weight[s & (s - 1)] +
                       reach_[a * c + static_cast<std::size_t>(__builtin_ctzll(s))];
    }
    for (std::size_t mask = masks; mask-- > 0;) {
      const double w = free_weight[(masks - 1) & ~mask];
      if (!(w > 0.0)) continue;
      double best = std::numeric_limits<double>::infinity();
      std::uint8_t act = kNoAction;
      for (std::size_t k = 0; k < c; ++k) {
        if ((mask >> k & 1U) != 0U || !(reach_[a * c + k] > 0.0)) continue;
        const double u = change_cost(costs, k) * w + weighted_[a * masks + (mask | std::size_t{1} << k)];
        if (u < best) {
          best = u;
          act = static_cast<std::uint8_t>(t_count + k);
        }
      }
      for (std::size_t t = 0; t < t_count; ++t) {
        if (digits[t] != 0) continue;
        const double u = costs.test[t] * w + weighted_[(a + pow3[t]) * masks + mask] +
                         weighted_[(a + 2 * pow3[t]) * masks + mask];
        if (u < best) {
          best = u;
          act = static_cast<std::uint8_t>(t);
        }
      }
      weighted_[a * masks + mask] = static_cast<float>(best);
      action_[a * masks + mask] = act;
      if (a == 0 && mask == 0) root_ = best;
    }
  }
}

namespace {

// The table's index of a state's answers and replaced set.
std::size_t answers_index(const State& state) {
  std::size_t a = 0;
  std::size_t p = 1;
  for (const rules::TestState s : state.tests) {
    if (s == rules::TestState::kPassed) a += p;
    if (s == rules::TestState::kFailed) a += 2 * p;
    p *= 3;
  }
  return a;
}

std::uint32_t replaced_mask(const State& state) {
  std::uint32_t m = 0;
  for (std::size_t k = 0; k < state.replaced.size(); ++k) {
    if (state.replaced[k]) m |= 1U << k;
  }
  return m;
}

}  // namespace

Action Exact::action(const State& state) const {
  if (action_.empty()) return {};  // not solved: the model does not fit
  const std::size_t masks = std::size_t{1} << static_cast<std::size_t>(components_);
  const std::uint8_t act = action_[answers_index(state) * masks + replaced_mask(state)];
  Action a;
  a.repair_now = cost_to_go(state);
  if (act == kNoAction) return a;
  if (act < tests_) {
    a.kind = Kind::kTest;
    a.index = act;
  } else {
    a.kind = Kind::kReplace;
    a.index = act - tests_;
  }
  return a;
}

double Exact::cost_to_go(const State& state) const {
  if (weighted_.empty()) return 0.0;
  const std::size_t masks = std::size_t{1} << static_cast<std::size_t>(components_);
  const std::size_t a = answers_index(state);
  const std::uint32_t m = replaced_mask(state);
  const double w = weight(a, m);
  return w > 0.0 ? weighted_[a * masks + m] / w : 0.0;
}

// ---- Playing a policy ----

State after(const State& state, const Action& action, bool passed) {
  State s = state;
  if (action.kind == Kind::kTest) {
    s.tests[static_cast<std::size_t>(action.index)] =
        passed ? rules::TestState::kPassed : rules::TestState::kFailed;
  } else if (action.kind == Kind::kReplace) {
    s.replaced[static_cast<std::size_t>(action.index)] = true;
  }
  return s;
}

double action_cost(const Action& action, const Costs& costs) {
  if (action.kind == Kind::kTest) return costs.test[static_cast<std::size_t>(action.index)];
  if (action.kind == Kind::kReplace) return change_cost(costs, static_cast<std::size_t>(action.index));
  return 0.0;
}

namespace {

std::string state_key(const State& s) {
  std::string key;
  key.reserve(s.tests.size() + s.replaced.size());
  for (const rules::TestState t : s.tests) key.push_back(static_cast<char>('0' + static_cast<int>(t)));
  for (const bool r : s.replaced) key.push_back(r ? 'r' : '-');
  return key;
}

}  // namespace

struct CostToGo::Work {
  const Matrix& matrix;
  const Costs& costs;
  Policy policy;
  std::size_t max_states;
  std::unordered_map<std::string, double> memo;
  bool over = false;

  double cost(const State& s) {
    if (over) return 0.0;
    const std::string key = state_key(s);
    if (const auto it = memo.find(key); it != memo.end()) return it->second;
    if (memo.size() >= max_states) {
      over = true;
      return 0.0;
    }
    const std::vector<double> f = posterior(matrix, s);
    double e = 0.0;
    const Action a = f.empty() ? Action{} : policy(s, f);
    if (a.kind == Kind::kTest) {
      double pass = 0.0;
      for (std::size_t c = 0; c < f.size(); ++c) pass += f[c] * entry(matrix, c, a.index);
      e = action_cost(a, costs);
      if (pass > 0.0) e += pass * cost(after(s, a, true));
      if (pass < 1.0) e += (1.0 - pass) * cost(after(s, a, false));
    } else if (a.kind == Kind::kReplace) {
      const double rest = 1.0 - f[static_cast<std::size_t>(a.index)];
      e = action_cost(a, costs);
      if (rest > 0.0) e += rest * cost(after(s, a, false));
    }
    memo.emplace(key, e);
    return e;
  }
};

CostToGo::CostToGo(const Matrix& matrix, const Costs& costs, Policy policy, std::size_t max_states)
    : work_(std::make_unique<Work>(Work{matrix, costs, std::move(policy), max_states, {}, false})) {}

CostToGo::~CostToGo() = default;

std::optional<double> CostToGo::at(const State& state) {
  const double e = work_->cost(state);
  if (work_->over) return std::nullopt;
  return e;
}

std::size_t CostToGo::states() const { return work_->memo.size(); }

std::optional<double> expected_cost(const Matrix& matrix, const Costs& costs, const Policy& policy,
                                    std::size_t max_states) {
  CostToGo to_go(matrix, costs, policy, max_states);
  return to_go.at(start_state(matrix));
}

Played play(const Matrix& matrix, const Costs& costs, const Policy& policy, int fault,
            const std::vector<double>& draws) {
  return play_from(start_state(matrix), matrix, costs, policy, fault, draws);
}

Played play_from(const State& from, const Matrix& matrix, const Costs& costs, const Policy& policy, int fault,
                 const std::vector<double>& draws) {
  Played out;
  State s = from;
  const std::size_t steps = s.tests.size() + s.replaced.size();
  for (std::size_t step = 0; step < steps; ++step) {
    const std::vector<double> f = posterior(matrix, s);
    if (f.empty()) break;
    const Action a = policy(s, f);
    if (a.kind == Kind::kNone) break;
    out.cost += action_cost(a, costs);
    if (a.kind == Kind::kTest) {
      ++out.tests;
      const bool passed = draws[static_cast<std::size_t>(a.index)] <
                          entry(matrix, static_cast<std::size_t>(fault), a.index);
      s = after(s, a, passed);
      continue;
    }
    if (out.replacements++ == 0) out.first_right = a.index == fault;
    if (a.index == fault) break;
    s = after(s, a, false);
  }
  return out;
}

}  // namespace zor::frontend::repair
