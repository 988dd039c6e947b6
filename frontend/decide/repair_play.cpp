// A repair policy played against the model (see repair_play.hpp).
#include "decide/repair_play.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "decide/info.hpp"
#include "decide/random.hpp"

namespace zor::frontend::repair_play {
namespace {

using repair::Action;
using repair::Kind;
using repair::State;

struct Walk {
  const repair::Matrix& matrix;
  const repair::Costs& costs;
  const repair::Policy& policy;
  std::size_t max_nodes;
  std::size_t nodes = 0;
  double cost = 0.0, tests = 0.0, replacements = 0.0, first_right = 0.0;
  bool too_big = false;
};

void walk(Walk& w, const State& s, std::vector<double> weight, bool replaced_before) {
  const double mass = std::accumulate(weight.begin(), weight.end(), 0.0);
  if (!(mass > 0.0) || w.too_big) return;
  if (++w.nodes > w.max_nodes) {
    w.too_big = true;
    return;
  }
  std::vector<double> f(weight.size());
  for (std::size_t k = 0; k < f.size(); ++k) f[k] = weight[k] / mass;
  const Action a = w.policy(s, f);
  if (a.kind == Kind::kNone) return;
  w.cost += mass * repair::action_cost(a, w.costs);
  const auto i = static_cast<std::size_t>(a.index);
  if (a.kind == Kind::kReplace) {
    w.replacements += mass;
    if (!replaced_before) w.first_right += weight[i];
    weight[i] = 0.0;
    walk(w, repair::after(s, a, false), std::move(weight), true);
    return;
  }
  w.tests += mass;
  std::vector<double> pass(weight.size()), fail(weight.size());
  for (std::size_t k = 0; k < weight.size(); ++k) {
    const double p = info::pass_probability(w.matrix[k][i]);
    pass[k] = weight[k] * p;
    fail[k] = weight[k] * (1.0 - p);
  }
  walk(w, repair::after(s, a, true), std::move(pass), replaced_before);
  walk(w, repair::after(s, a, false), std::move(fail), replaced_before);
}

struct Mean {
  double sum = 0.0, sum2 = 0.0;
  std::size_t n = 0;
  void add(double x) {
    sum += x;
    sum2 += x * x;
    ++n;
  }
  [[nodiscard]] double mean() const { return n == 0 ? 0.0 : sum / static_cast<double>(n); }
  // The standard error of the mean.
  [[nodiscard]] double se() const {
    if (n < 2) return 0.0;
    const double m = mean();
    const double var = std::max(0.0, sum2 / static_cast<double>(n) - m * m) * static_cast<double>(n) /
                       static_cast<double>(n - 1);
    return std::sqrt(var / static_cast<double>(n));
  }
  [[nodiscard]] Figure figure() const { return {mean(), se()}; }
};

}  // namespace

std::optional<Figures> exact_figures(const repair::Matrix& matrix, const repair::Costs& costs,
                                     const repair::Policy& policy, std::size_t max_nodes) {
  Walk w{matrix, costs, policy, max_nodes};
  const std::vector<double> prior(matrix.size(), 1.0 / static_cast<double>(matrix.size()));
  walk(w, repair::start_state(matrix), prior, false);
  if (w.too_big) return std::nullopt;
  Figures out;
  out.cost = {w.cost, 0.0};
  out.tests = {w.tests, 0.0};
  out.replacements = {w.replacements, 0.0};
  out.first_right = {w.first_right, 0.0};
  return out;
}

std::vector<Figures> drawn_figures(const repair::Matrix& matrix, const repair::Costs& costs,
                                   const std::vector<repair::Policy>& policies, int runs, std::uint64_t seed) {
  const std::size_t np = policies.size();
  std::vector<Mean> cost(np), tests(np), replacements(np), first(np);
  std::vector<std::vector<double>> paired(np);
  const std::size_t nt = matrix.empty() ? 0 : matrix.front().size();
  for (std::size_t c = 0; c < matrix.size(); ++c) {
    for (int r = 0; r < runs; ++r) {
      Random draw(session_seed(seed, static_cast<int>(c), r));
      std::vector<double> draws(nt);
      for (double& d : draws) d = draw.uniform();
      for (std::size_t p = 0; p < np; ++p) {
        const repair::Played played = repair::play(matrix, costs, policies[p], static_cast<int>(c), draws);
        cost[p].add(played.cost);
        tests[p].add(played.tests);
        replacements[p].add(played.replacements);
        first[p].add(played.first_right ? 1.0 : 0.0);
        paired[p].push_back(played.cost);
      }
    }
  }
  std::vector<Figures> out(np);
  for (std::size_t p = 0; p < np; ++p) {
    out[p] = {cost[p].figure(), replacements[p].figure(), first[p].figure(), tests[p].figure(), cost[p].n,
              std::nullopt};
    if (p == 0 || !(cost[0].mean() > 0.0)) continue;
    const double ratio = cost[p].mean() / cost[0].mean();
    Mean linear;
    for (std::size_t i = 0; i < paired[p].size(); ++i) linear.add(paired[p][i] - ratio * paired[0][i]);
    out[p].vs_first = Figure{ratio - 1.0, linear.se() / cost[0].mean()};
  }
  return out;
}

void compare_exact(std::vector<Figures>& figures) {
  for (std::size_t p = 1; p < figures.size(); ++p) {
    if (figures[0].cost.value > 0.0) figures[p].vs_first = Figure{figures[p].cost.value / figures[0].cost.value - 1.0, 0.0};
  }
}

}  // namespace zor::frontend::repair_play
