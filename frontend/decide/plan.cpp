// The policy as a troubleshooting tree (see plan.hpp).
#include "decide/plan.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <string>

#include "decide/info.hpp"
#include "decide/random.hpp"
#include <cmath>
#include <unordered_map>

namespace zor::frontend::plan {
namespace {

using repair::Kind;
using repair::State;

std::string key_of(const State& s) {
  std::string key;
  for (const rules::TestState t : s.tests) key.push_back(static_cast<char>('0' + static_cast<int>(t)));
  for (const bool r : s.replaced) key.push_back(r ? 'r' : '-');
  return key;
}

// A situation: the tests still open, the components replaced and the fault
// distribution (to 1e-12). The policies decide on these alone, so paths
// that meet in one go on alike whatever answers brought them there.
std::string situation(const State& s, const std::vector<double>& f) {
  std::string key;
  for (const rules::TestState t : s.tests) key.push_back(t == rules::TestState::kOpen ? 'o' : 'x');
  for (const bool r : s.replaced) key.push_back(r ? 'r' : '-');
  for (const double v : f) key += std::to_string(std::llround(v * 1e12)) + ',';
  return key;
}

// The suspects no test left tells from component k.
std::vector<int> alike_of(const repair::Matrix& matrix, const State& s, const std::vector<double>& f, int k) {
  std::vector<int> out;
  const auto kk = static_cast<std::size_t>(k);
  for (std::size_t j = 0; j < f.size(); ++j) {
    if (j == kk || !(f[j] > 0.0) || std::abs(f[j] - f[kk]) > 1e-12 * f[kk]) continue;
    bool same = true;
    for (std::size_t t = 0; t < s.tests.size() && same; ++t) {
      same = s.tests[t] != rules::TestState::kOpen || matrix[j][t] == matrix[kk][t];
    }
    if (same) out.push_back(static_cast<int>(j));
  }
  return out;
}

std::vector<Suspect> leading(const std::vector<double>& f) {
  std::vector<Suspect> out;
  for (std::size_t k = 0; k < f.size(); ++k) {
    if (f[k] > 0.0) out.push_back({static_cast<int>(k), f[k]});
  }
  std::stable_sort(out.begin(), out.end(), [](const Suspect& a, const Suspect& b) { return a.fault > b.fault; });
  if (out.size() > kSuspectsShown) out.resize(kSuspectsShown);
  return out;
}

// The policy with its actions kept by state: drawn repairs pass the same
// states again and again.
class Remembered {
 public:
  explicit Remembered(const repair::Policy& policy) : policy_(policy) {}
  repair::Action operator()(const State& s, const std::vector<double>& f) {
    const std::string key = key_of(s);
    if (const auto it = kept_.find(key); it != kept_.end()) return it->second;
    repair::Action a = policy_(s, f);
    a.values.clear();
    kept_.emplace(key, a);
    return a;
  }

 private:
  const repair::Policy& policy_;
  std::unordered_map<std::string, repair::Action> kept_;
};

// The expected cost to go from a state: exact over the policy's tree while
// that stays within kMaxPlanStates, else the mean over drawn repairs.
class CostEstimator {
 public:
  CostEstimator(const repair::Matrix& matrix, const repair::Costs& costs, const repair::Policy& policy)
      : matrix_(matrix),
        costs_(costs),
        remembered_(policy),
        policy_([this](const State& s, const std::vector<double>& f) { return remembered_(s, f); }),
        exact_(matrix, costs, policy_, kMaxPlanStates),
        random_(kPlanSeed) {}

  Estimate at(const State& s, int sessions) {
    if (!over_) {
      if (const std::optional<double> e = exact_.at(s)) return {*e, 0.0, 0};
      over_ = true;
    }
    const std::vector<double> f = repair::posterior(matrix_, s);
    if (f.empty()) return {};
    double sum = 0.0;
    double sum2 = 0.0;
    std::vector<double> draws(s.tests.size());
    for (int i = 0; i < sessions; ++i) {
      const double u = random_.uniform();
      std::size_t fault = 0;
      for (double acc = f[0]; acc <= u && fault + 1 < f.size(); acc += f[++fault]) {
      }
      while (f[fault] <= 0.0 && fault > 0) --fault;  // rounding at the top end
      for (double& d : draws) d = random_.uniform();
      const double c = repair::play_from(s, matrix_, costs_, policy_, static_cast<int>(fault), draws).cost;
      sum += c;
      sum2 += c * c;
    }
    const double mean = sum / sessions;
    const double var = sessions > 1 ? std::max(0.0, sum2 / sessions - mean * mean) * sessions / (sessions - 1) : 0.0;
    return {mean, std::sqrt(var / sessions), sessions};
  }

 private:
  const repair::Matrix& matrix_;
  const repair::Costs& costs_;
  Remembered remembered_;
  repair::Policy policy_;
  repair::CostToGo exact_;
  Random random_;
  bool over_ = false;
};

}  // namespace

Plan build(const repair::Matrix& matrix, const repair::Costs& costs, const repair::Policy& policy,
           const Limits& limits) {
  Plan plan;
  CostEstimator to_go(matrix, costs, policy);
  const State start = repair::start_state(matrix);
  plan.expected_cost = to_go.at(start, kPlanSessions);
  std::map<std::string, int> made;
  std::vector<State> states;
  const auto add_node = [&](const State& s, int depth, double share) {
    Node n;
    n.depth = depth;
    n.share = share;
    plan.nodes.push_back(std::move(n));
    states.push_back(s);
    made.emplace(situation(s, repair::posterior(matrix, s)), static_cast<int>(plan.nodes.size()) - 1);
    return static_cast<int>(plan.nodes.size()) - 1;
  };
  add_node(start, 0, 1.0);
  // Breadth first: a node is expanded once every parent has added its share.
  for (std::size_t i = 0; i < plan.nodes.size(); ++i) {
    const State s = states[i];
    const std::vector<double> f = repair::posterior(matrix, s);
    Node& node = plan.nodes[i];
    node.suspects = leading(f);
    node.action = f.empty() ? repair::Action{} : policy(s, f);
    node.cost = repair::action_cost(node.action, costs);
    if (node.action.kind == Kind::kReplace) node.alike = alike_of(matrix, s, f, node.action.index);
    node.to_go = i == 0 ? plan.expected_cost : to_go.at(s, kNodeSessions);
    const double share = node.share;
    const int depth = node.depth;
    plan.printed_cost += share * node.cost;
    std::vector<Branch> branches;
    std::vector<State> next;
    if (node.action.kind == Kind::kTest) {
      double pass = 0.0;
      for (std::size_t c = 0; c < f.size(); ++c) {
        pass += f[c] * info::pass_probability(matrix[c][static_cast<std::size_t>(node.action.index)]);
      }
      for (const bool passed : {true, false}) {
        const double p = passed ? pass : 1.0 - pass;
        if (p > 0.0) {
          branches.push_back({passed, p, To::kNode, -1});
          next.push_back(repair::after(s, node.action, passed));
        }
      }
    } else if (node.action.kind == Kind::kReplace) {
      const double fixed = f[static_cast<std::size_t>(node.action.index)];
      branches.push_back({true, fixed, To::kEnd, -1});
      next.push_back(s);
      plan.ended += share * fixed;
      if (fixed < 1.0) {
        branches.push_back({false, 1.0 - fixed, To::kNode, -1});
        next.push_back(repair::after(s, node.action, false));
      }
    }
    for (std::size_t b = 0; b < branches.size(); ++b) {
      Branch& br = branches[b];
      if (br.to == To::kEnd) continue;
      const double reach = share * br.probability;
      const auto it = made.find(situation(next[b], repair::posterior(matrix, next[b])));
      if (it != made.end()) {
        br.to = To::kSame;
        br.node = it->second;
        plan.nodes[static_cast<std::size_t>(it->second)].share += reach;
      } else if (reach < limits.hide) {
        br.to = To::kHidden;
        ++plan.hidden.branches;
        plan.hidden.share += reach;
      } else if (plan.nodes.size() >= limits.max_nodes || depth + 1 > limits.max_depth) {
        br.to = To::kCut;
        ++plan.cut.branches;
        plan.cut.share += reach;
      } else {
        br.node = add_node(next[b], depth + 1, reach);
      }
    }
    plan.nodes[i].branches = std::move(branches);
  }
  return plan;
}

}  // namespace zor::frontend::plan
