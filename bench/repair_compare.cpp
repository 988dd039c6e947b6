// Repairs compared: today's policy (the information choice up to the stop
// level 0.95, then the most probable component replaced; also concluding on
// the lower bound of a 100000-sample estimate, as a session does), the repair rule,
// the rule with its test chosen among the tests that pay on their own
// ("payers"), the one-step greedy rule (the test with the largest saving) and, where it
// fits, the exact optimum, all with the model's matrix as the truth and the
// exact posteriors of the single-fault model.
//
//   repair_compare small [MODELS] [SEED]: random small models (6 to 8
//     components, 8 to 10 tests), each policy's expected total cost over its
//     whole tree against the exact optimum: the mean gap and its SE.
//   repair_compare model MODEL COSTS REPAIRS [SESSIONS] [SEED]: sessions
//     drawn from the model (the fault uniform, each test's outcome from its
//     entry), every policy on the same draws: the paired difference of the
//     mean total cost and its SE, the first replacement right, tests and
//     replacements per repair. The check costs the median test cost.
//   repair_compare draws MODEL COSTS [DRAWS] [SESSIONS] [SEED]: the repair
//     rule against today's policy with DRAWS other sets of replacement costs
//     drawn as the bench models' are, each over the same paired sessions.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "decide/random.hpp"
#include "decide/repair.hpp"
#include "files/model_file.hpp"
#include "files/records.hpp"
#include "files/repair_costs.hpp"

using namespace zor::frontend;
using namespace zor::frontend::repair;

namespace {

Policy today_policy(const Matrix& m, const Costs& c) {
  return [&m, &c](const State& s, const std::vector<double>& f) { return conclude_then_replace(f, m, s, c); };
}
// Today's policy concluding on the lower bound, as a session on the library's estimate does.
Policy today_bound_policy(const Matrix& m, const Costs& c) {
  return [&m, &c](const State& s, const std::vector<double>& f) {
    return conclude_then_replace(f, m, s, c, 0.95, zor::frontend::rules::kSamples);
  };
}
Policy rule_policy(const Matrix& m, const Costs& c) {
  return [&m, &c](const State& s, const std::vector<double>& f) { return recommend(f, m, s, c); };
}
// The information choice restricted to the tests that pay on their own
// (the most information per unit cost among them), else the replacement.
Policy payers_policy(const Matrix& m, const Costs& c) {
  return [&m, &c](const State& s, const std::vector<double>& f) {
    Action a = recommend(f, m, s, c);
    if (a.kind != Kind::kTest) return a;
    const TestValue* best = nullptr;
    for (const TestValue& v : a.values) {
      if (!v.pays) continue;
      const auto cost = [&c](const TestValue& x) { return c.test[static_cast<std::size_t>(x.test)]; };
      if (best == nullptr || v.figure > best->figure || (v.figure == best->figure && cost(v) < cost(*best))) best = &v;
    }
    a.index = best->test;
    return a;
  };
}
// The largest saving among the tests that pay, else the replacement.
Policy greedy_policy(const Matrix& m, const Costs& c) {
  return [&m, &c](const State& s, const std::vector<double>& f) {
    Action a = recommend(f, m, s, c);
    double best = 0.0;
    for (const TestValue& v : a.values) {
      if (v.pays && v.saving > best) {
        best = v.saving;
        a.kind = Kind::kTest;
        a.index = v.test;
      }
    }
    return a;
  };
}

struct Mean {
  double sum = 0, sum2 = 0;
  int n = 0;
  void add(double x) { sum += x, sum2 += x * x, ++n; }
  [[nodiscard]] double mean() const { return sum / n; }
  [[nodiscard]] double se() const {
    const double m = mean();
    return n > 1 ? std::sqrt(std::max(0.0, (sum2 / n - m * m)) / (n - 1)) : 0.0;
  }
};

double log_uniform(Random& r, double top) { return std::pow(top, r.uniform()); }

int small(int models, std::uint64_t seed) {
  Random r(seed);
  Mean gap_today, gap_rule, gap_payers, gap_greedy;
  Mean gap_rule_noisy, gap_rule_spread;
  double seconds = 0;
  for (int i = 0; i < models; ++i) {
    const int nc = 6 + static_cast<int>(r.next() % 3);
    const int nt = 8 + static_cast<int>(r.next() % 3);
    const bool noisy = i % 2 == 0;  // entries near 0.05 / 0.95, else spread like random100
    Matrix m(static_cast<std::size_t>(nc), std::vector<int>(static_cast<std::size_t>(nt)));
    for (auto& row : m) {
      for (int& e : row) {
        if (noisy) {
          e = (r.uniform() < 1.0 / 3 ? 500 : 9500) + static_cast<int>(r.next() % 401) - 200;
        } else {
          e = r.uniform() < 1.0 / 6 ? static_cast<int>(r.next() % 31) * 100
                                    : (r.uniform() < 0.75 ? 10000 : 9800);
        }
      }
    }
    Costs c;
    for (int t = 0; t < nt; ++t) c.test.push_back(std::max(1.0, std::round(10 * log_uniform(r, 50)) / 10));
    c.check = median_cost(c.test);
    for (int k = 0; k < nc; ++k) c.replace.push_back(c.check * log_uniform(r, 20));
    const auto start = std::chrono::steady_clock::now();
    const Exact exact(m, c);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double best = exact.expected_cost();
    const double today = *expected_cost(m, c, today_policy(m, c), 50000000);
    const double rule = *expected_cost(m, c, rule_policy(m, c), 50000000);
    const double payers = *expected_cost(m, c, payers_policy(m, c), 50000000);
    const double greedy = *expected_cost(m, c, greedy_policy(m, c), 50000000);
    gap_today.add(today / best - 1);
    gap_rule.add(rule / best - 1);
    gap_payers.add(payers / best - 1);
    (noisy ? gap_rule_noisy : gap_rule_spread).add(rule / best - 1);
    gap_greedy.add(greedy / best - 1);
    std::printf("model %2d: %d x %2d %-6s optimum %8.3f  today %+7.2f %%  rule %+6.2f %%  payers %+6.2f %%  "
                "greedy %+6.2f %%\n",
                i + 1, nc, nt, noisy ? "noisy" : "spread", best, 100 * (today / best - 1), 100 * (rule / best - 1),
                100 * (payers / best - 1), 100 * (greedy / best - 1));
    std::fflush(stdout);
  }
  std::printf("\n%d random small models (seed %llu), expected total cost above the exact optimum:\n", models,
              static_cast<unsigned long long>(seed));
  std::printf("  today's policy  %6.2f %% (SE %.2f %%)\n", 100 * gap_today.mean(), 100 * gap_today.se());
  std::printf("  repair rule     %6.2f %% (SE %.2f %%)\n", 100 * gap_rule.mean(), 100 * gap_rule.se());
  std::printf("    on the noisy models %.2f %% (SE %.2f %%), on the spread ones %.2f %% (SE %.2f %%)\n",
              100 * gap_rule_noisy.mean(), 100 * gap_rule_noisy.se(), 100 * gap_rule_spread.mean(),
              100 * gap_rule_spread.se());
  std::printf("  payers only     %6.2f %% (SE %.2f %%)\n", 100 * gap_payers.mean(), 100 * gap_payers.se());
  std::printf("  greedy saving   %6.2f %% (SE %.2f %%)\n", 100 * gap_greedy.mean(), 100 * gap_greedy.se());
  std::printf("  exact optimum: %.1f s per model on average\n", seconds / models);
  return 0;
}

struct Tally {
  Mean cost, tests, replacements, first_right;
};

// The model's matrix, or nullopt after saying so.
std::optional<ModelMatrix> model_with_costs(const std::string& model) {
  std::optional<ModelMatrix> mm = read_model_matrix(model);
  if (!mm) std::fprintf(stderr, "cannot read %s\n", model.c_str());
  return mm;
}

// The tests' costs from the file and the check at their median.
Costs test_costs(const ModelMatrix& mm, const std::string& costs_file) {
  Costs c;
  c.test = parse_costs(read_text_file(costs_file, costs_file, "costs"), costs_file, mm.tests);
  c.check = median_cost(c.test);
  return c;
}

int on_model(const std::string& model, const std::string& costs_file, const std::string& repairs_file,
             int sessions, std::uint64_t seed) {
  const std::optional<ModelMatrix> mm = model_with_costs(model);
  if (!mm) return 2;
  const Matrix& m = mm->entries;
  Costs c = test_costs(*mm, costs_file);
  c.replace = parse_repair_costs(read_text_file(repairs_file, repairs_file, "repair-costs"), repairs_file,
                                 mm->components);
  const std::vector<std::pair<const char*, Policy>> policies{
      {"today", today_policy(m, c)}, {"bound", today_bound_policy(m, c)}, {"rule", rule_policy(m, c)},
      {"payers", payers_policy(m, c)}, {"greedy", greedy_policy(m, c)}};
  std::vector<Tally> tally(policies.size());
  std::vector<std::vector<double>> paired(policies.size());
  const auto start = std::chrono::steady_clock::now();
  Random r(seed);
  for (int s = 0; s < sessions; ++s) {
    const int fault = static_cast<int>(r.next() % m.size());
    std::vector<double> draws(mm->tests.size());
    for (double& d : draws) d = r.uniform();
    for (std::size_t p = 0; p < policies.size(); ++p) {
      const Played played = play(m, c, policies[p].second, fault, draws);
      tally[p].cost.add(played.cost);
      tally[p].tests.add(played.tests);
      tally[p].replacements.add(played.replacements);
      tally[p].first_right.add(played.first_right ? 1 : 0);
      paired[p].push_back(played.cost);
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %d paired sessions (seed %llu), check %.2f (the median test cost)\n", model.c_str(), sessions,
              static_cast<unsigned long long>(seed), c.check);
  const double today_mean = tally[0].cost.mean();
  for (std::size_t p = 0; p < policies.size(); ++p) {
    // The ratio of the means, its SE by the delta method on the paired sessions.
    const double ratio = tally[p].cost.mean() / today_mean;
    Mean lin;
    for (int s = 0; s < sessions; ++s) lin.add(paired[p][static_cast<std::size_t>(s)] - ratio * paired[0][static_cast<std::size_t>(s)]);
    const double se = lin.se() / today_mean;
    std::printf("  %-7s cost %8.2f (SE %.2f)  vs today %+6.2f %% (SE %.2f %%)  first right %.3f (SE %.3f)  "
                "tests %.2f  replacements %.2f\n",
                policies[p].first, tally[p].cost.mean(), tally[p].cost.se(), 100 * (ratio - 1), 100 * se,
                tally[p].first_right.mean(), tally[p].first_right.se(), tally[p].tests.mean(),
                tally[p].replacements.mean());
  }
  std::printf("  (%.1f s)\n", secs);
  return 0;
}

// The repair rule against today's policy on the model with `draws` other
// sets of replacement costs drawn as the bench models' are (R = m x the
// median test cost, m log-uniform from 1 to 20, to one decimal), each over
// the same 1600 paired sessions: how much of the saving is the rule's and
// how much the costs drawn.
int cost_draws(const std::string& model, const std::string& costs_file, int draws, int sessions,
               std::uint64_t seed) {
  const std::optional<ModelMatrix> mm = model_with_costs(model);
  if (!mm) return 2;
  const Matrix& m = mm->entries;
  Costs c = test_costs(*mm, costs_file);
  Random costs_drawn(seed);
  Mean over_draws;
  std::printf("%s: the repair rule against today's policy, %d draws of the replacement costs (seed %llu), "
              "%d paired sessions each\n",
              model.c_str(), draws, static_cast<unsigned long long>(seed), sessions);
  for (int d = 0; d < draws; ++d) {
    c.replace.clear();
    for (std::size_t k = 0; k < m.size(); ++k) {
      c.replace.push_back(std::round(10 * c.check * log_uniform(costs_drawn, 20)) / 10);
    }
    const Policy today = today_policy(m, c);
    const Policy rule = rule_policy(m, c);
    Mean cost_today, cost_rule, first;
    std::vector<double> pair_today, pair_rule;
    Random r(seed + 1);
    for (int s = 0; s < sessions; ++s) {
      const int fault = static_cast<int>(r.next() % m.size());
      std::vector<double> outcome_draws(mm->tests.size());
      for (double& x : outcome_draws) x = r.uniform();
      const Played t = play(m, c, today, fault, outcome_draws);
      const Played u = play(m, c, rule, fault, outcome_draws);
      cost_today.add(t.cost);
      cost_rule.add(u.cost);
      first.add(u.first_right ? 1 : 0);
      pair_today.push_back(t.cost);
      pair_rule.push_back(u.cost);
    }
    const double ratio = cost_rule.mean() / cost_today.mean();
    Mean lin;
    for (int s = 0; s < sessions; ++s) {
      lin.add(pair_rule[static_cast<std::size_t>(s)] - ratio * pair_today[static_cast<std::size_t>(s)]);
    }
    over_draws.add(ratio - 1);
    std::printf("  draw %2d: mean R %6.2f  today %7.2f  rule %7.2f  vs today %+6.2f %% (SE %.2f %%)  first right %.3f\n",
                d + 1, std::accumulate(c.replace.begin(), c.replace.end(), 0.0) / static_cast<double>(m.size()),
                cost_today.mean(), cost_rule.mean(), 100 * (ratio - 1), 100 * lin.se() / cost_today.mean(),
                first.mean());
    std::fflush(stdout);
  }
  std::printf("  over the draws: %+.2f %% (SD %.2f %%)\n", 100 * over_draws.mean(),
              100 * over_draws.se() * std::sqrt(static_cast<double>(draws)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "small") {
      return small(argc > 2 ? std::atoi(argv[2]) : 50, argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 31);
    }
    if (mode == "draws" && argc >= 4) {
      return cost_draws(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 10, argc > 5 ? std::atoi(argv[5]) : 1600,
                        argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 31);
    }
    if (mode == "model" && argc >= 5) {
      return on_model(argv[2], argv[3], argv[4], argc > 5 ? std::atoi(argv[5]) : 1600,
                      argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 31);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  std::fprintf(stderr,
               "usage: repair_compare small [MODELS] [SEED] | model MODEL COSTS REPAIRS [SESSIONS] [SEED] | "
               "draws MODEL COSTS [DRAWS] [SESSIONS] [SEED]\n");
  return 2;
}
