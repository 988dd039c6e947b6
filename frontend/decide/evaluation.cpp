// The figures of zor evaluate (see evaluation.hpp).
#include "decide/evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <set>
#include <tuple>

#include "decide/info.hpp"
#include "limits.hpp"

namespace zor::frontend::evaluation {
namespace {

// An absolute bound on highest minus lowest, used by agree. Sums of branch weights carry rounding:
// 0.1 + 0.2 and 0.3 differ in their last bits, and an == test would take that for noise between
// runs.
constexpr double kAgree = 1e-12;  // run values closer than this agree
// Below this many runs the spread of the run figures is itself too rough.
constexpr std::size_t kFewRuns = 10;

// One run's values: weighted sums over its sessions.
struct RunValues {
  double correct = 0, group = 0, held = 0, wrong = 0, none = 0;
  double tests = 0, cost = 0, held_tests = 0, held_cost = 0;
};

// One figure's run values by component and run.
using Cells = std::map<std::pair<int, int>, double>;

double mean_of(const std::vector<double>& v) {
  double s = 0.0;
  for (const double x : v) s += x;
  return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

// The standard error of the mean of v.
double error_of(const std::vector<double>& v) {
  // One value shows no spread, and n - 1 would divide by zero below. The 0 here therefore also
  // stands for an error that can't be estimated.
  if (v.size() < 2) return 0.0;
  const double m = mean_of(v);
  double s = 0.0;
  for (const double x : v) s += (x - m) * (x - m);
  const auto n = static_cast<double>(v.size());
  // The sample variance s / (n - 1), divided by n for the mean. For {1, 3}: m = 2, s = 2, so
  // sqrt(2 / 1 / 2) = 1.
  return std::sqrt(s / (n - 1) / n);
}

bool agree(const std::vector<double>& v) {
  if (v.empty()) return true;
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return *hi - *lo <= kAgree;
}

// The standard error of the mean over components were they independent:
// sqrt(sum of the components' squared errors) over their number.
double within_components(const std::map<int, std::vector<double>>& by_component) {
  // Components with errors 0.3 and 0.4 give sqrt(0.09 + 0.16) / 2 = 0.25. The map must not be
  // empty, as its size is the divisor; clustered returns before calling this when there are no
  // cells.
  double sum = 0.0;
  for (const auto& entry : by_component) sum += error_of(entry.second) * error_of(entry.second);
  return std::sqrt(sum) / static_cast<double>(by_component.size());
}

// The estimate of the mean over components (evaluation.hpp): the figure of
// each run (the mean over the components that played it) is one
// independent draw, its spread the noise.
Estimate clustered(const Cells& cells, const std::vector<bool>& exact) {
  std::map<int, std::vector<double>> by_component, by_run;
  Estimate e;
  bool all_exact = true;
  for (const auto& [key, x] : cells) {
    by_component[key.first].push_back(x);
    by_run[key.second].push_back(x);
    const bool ex = exact[static_cast<std::size_t>(key.first)];
    all_exact = all_exact && ex;
    if (!ex) e.sampled += 1.0;
  }
  if (cells.empty()) return e;
  std::vector<double> component_means, run_means;
  for (const auto& entry : by_component) component_means.push_back(mean_of(entry.second));
  for (const auto& entry : by_run) run_means.push_back(mean_of(entry.second));
  e.value = mean_of(component_means);
  if (run_means.size() < 2) {
    // A single run: the spread over the components stands in (larger, as
    // the components differ in more than noise).
    e.se = error_of(component_means);
  } else if (run_means.size() < kFewRuns) {
    // The two variances pooled with equal weight: the runs' spread is
    // unbiased but too rough, the components' own errors steady but blind
    // to what a run's library state does to every component at once.
    const double within = within_components(by_component);
    const double between = error_of(run_means);
    e.se = std::sqrt((within * within + between * between) / 2.0);
  } else {
    e.se = error_of(run_means);
  }
  e.exact = all_exact && (run_means.size() >= 2 ? agree(run_means) : true);
  if (e.exact) e.se = 0.0;
  return e;
}

// Y / Z of two such means, SE by the delta method.
Estimate ratio(const Cells& y, const Cells& z, const std::vector<bool>& exact) {
  const Estimate ey = clustered(y, exact);
  const Estimate ez = clustered(z, exact);
  Estimate e;
  // Nothing to divide by, for instance when no session isolated its fault: the result stays at
  // value 0, not exact. The negated test also catches a NaN.
  if (!(ez.value > 0.0)) return e;
  e.value = ey.value / ez.value;
  Cells residual;
  // The error of Y / Z is that of Y - ratio * Z, scaled by Z. If Y is 2 and 4 in two runs and Z is
  // 0.5 and 1, the ratio is 4 and both residuals are 0: the two move together, so the ratio has no
  // noise. z must hold each key of y, or at() throws.
  for (const auto& [key, x] : y) residual[key] = x - e.value * z.at(key);
  e.se = clustered(residual, exact).se / ez.value;
  e.exact = ey.exact && ez.exact;
  e.sampled = ey.sampled;
  if (e.exact) e.se = 0.0;
  return e;
}

RunValues& run_of(std::map<std::pair<int, int>, RunValues>& runs, const Session& s) {
  // The first session of a run creates its zeroed entry; later ones find the same entry, so the
  // branches of an exact run add up in one place.
  return runs[{s.component, s.run}];
}

// The weight goes to one of none, wrong or held, and held splits into correct and group by the
// number named, not by the ending. Take a run with a branch of weight 0.75 that names the fault
// after 3 tests and one of 0.25 with no conclusion after 5: held is 0.75, none 0.25, tests 3.5 and
// held_tests 2.25, so tests to isolation are 2.25 / 0.75 = 3.
void add_to_run(RunValues& v, const Session& s) {
  const bool holds = std::find(s.named.begin(), s.named.end(), s.component) != s.named.end();
  const double w = s.weight;
  const auto len = static_cast<double>(s.tests.size());
  // Tested before holds, since without a conclusion named may list the suspects left, and the true
  // fault among them must not count as found.
  if (!concluded(s.end)) {
    v.none += w;
  } else if (!holds) {
    v.wrong += w;
  } else {
    (s.named.size() == 1 ? v.correct : v.group) += w;
    v.held += w;
    v.held_tests += w * len;
    v.held_cost += w * s.cost;
  }
  v.tests += w * len;
  v.cost += w * s.cost;
}

// The counts of the confusion table, the lengths and the test use.
void add_counts(Measures& out, const Session& s) {
  const auto c = static_cast<std::size_t>(s.component);
  const bool holds = std::find(s.named.begin(), s.named.end(), s.component) != s.named.end();
  const double w = s.weight;
  if (!concluded(s.end)) {
    out.none_column[c] += w;
    if (s.end == End::kNoTestLeft) out.suspects_left[static_cast<int>(s.named.size())] += w;
    if (s.end == End::kContradiction) out.contradictions += w;
    out.endings[s.end] += w;
  } else {
    out.group_sizes[static_cast<int>(s.named.size())] += w;
    // A group of 4 at weight 1 adds 0.25 to each of its columns, so a conclusion adds its own
    // weight to the row, whatever its size.
    const double share = w / static_cast<double>(s.named.size());
    for (const int n : s.named) {
      out.confusion[c][static_cast<std::size_t>(n)] += share;
      if (!holds) out.confusion_wrong[c][static_cast<std::size_t>(n)] += share;
    }
  }
  // A set, so that a test asked twice counts once in test_use. The length below still counts both:
  // tests {2, 5, 2} add w to test_use[2] once and to lengths[3].
  std::set<int> asked(s.tests.begin(), s.tests.end());
  for (const int t : asked) out.test_use[static_cast<std::size_t>(t)] += w;
  out.lengths[static_cast<int>(s.tests.size())] += w;
}

std::size_t distinct_sessions(const std::vector<Session>& sessions) {
  // The run is left out of the key, so the same tests and answers met in two runs of a component
  // count once.
  std::set<std::tuple<int, std::vector<int>, std::string>> seen;
  for (const Session& s : sessions) seen.insert({s.component, s.tests, s.answers});
  return seen.size();
}

// The run values of one figure.
Cells values_of(const std::map<std::pair<int, int>, RunValues>& runs,
                const std::function<double(const RunValues&)>& pick) {
  Cells out;
  // The keys are kept, which lets ratio match two figures run by run.
  for (const auto& [key, v] : runs) out[key] = pick(v);
  return out;
}

// The keys keep their component number, so clustered can still index the full exact vector. With
// one component left, the run means are that component's own values, and a single run gives an
// error of 0.
Cells only(const Cells& all, std::size_t c) {
  Cells out;
  for (const auto& [key, x] : all) {
    if (static_cast<std::size_t>(key.first) == c) out[key] = x;
  }
  return out;
}

// The weights of the sessions as shares of the model: each component
// counts 1 / P, shared among its runs.
std::vector<double> shares(const std::vector<Session>& sessions, const std::vector<int>& runs,
                           std::size_t played) {
  std::vector<double> out;
  for (const Session& s : sessions) {
    // With 2 components played and 4 runs of this one, a session of weight 1 gets 1 / 4 / 2 =
    // 0.125. The divisor is at least 1, because the runs were counted from these same sessions.
    out.push_back(s.weight / runs[static_cast<std::size_t>(s.component)] /
                  static_cast<double>(played));
  }
  return out;
}

void component_figures(Measures& out, const std::map<std::pair<int, int>, RunValues>& runs,
                       const std::vector<bool>& exact) {
  const std::size_t nc = out.components.size();
  using P = double RunValues::*;
  const std::vector<std::pair<P, Estimate ComponentMeasures::*>> figures{
      {&RunValues::correct, &ComponentMeasures::correct}, {&RunValues::group, &ComponentMeasures::group},
      {&RunValues::held, &ComponentMeasures::held},       {&RunValues::wrong, &ComponentMeasures::wrong},
      {&RunValues::none, &ComponentMeasures::none},       {&RunValues::tests, &ComponentMeasures::tests},
      {&RunValues::cost, &ComponentMeasures::cost}};
  // Must keep the order of figures, as one index walks both lists. The members share one type, so
  // a swapped pair would compile and file a figure under the wrong name.
  const std::vector<Estimate Measures::*> totals{&Measures::correct, &Measures::group, &Measures::held,
                                                 &Measures::wrong,   &Measures::none,  &Measures::tests,
                                                 &Measures::cost};
  for (std::size_t f = 0; f < figures.size(); ++f) {
    const P field = figures[f].first;
    const Cells values = values_of(runs, [field](const RunValues& v) { return v.*field; });
    out.*totals[f] = clustered(values, exact);
    for (std::size_t c = 0; c < nc; ++c) out.components[c].*figures[f].second = clustered(only(values, c), exact);
  }
  const Cells held = values_of(runs, [](const RunValues& v) { return v.held; });
  // Both ratios divide by the held weight, not by the number of runs, so sessions that missed the
  // fault count neither above nor below the line.
  out.isolation_tests = ratio(values_of(runs, [](const RunValues& v) { return v.held_tests; }), held, exact);
  out.isolation_cost = ratio(values_of(runs, [](const RunValues& v) { return v.held_cost; }), held, exact);
}

// Reads the run counts and sessions stored in out, so measure calls it after filling both.
void percentiles(Measures& out) {
  const std::size_t nc = out.components.size();
  std::vector<int> runs(nc, 0);
  std::size_t played = 0;
  for (std::size_t c = 0; c < nc; ++c) {
    runs[c] = out.components[c].runs;
    // Components without runs are left out, so the shares of those played still add up to 1.
    if (runs[c] > 0) ++played;
  }
  if (played == 0) return;
  const std::vector<double> w = shares(out.sessions, runs, played);
  std::vector<std::pair<double, double>> tests, cost;
  std::vector<std::vector<std::pair<double, double>>> ctests(nc), ccost(nc);
  for (std::size_t i = 0; i < out.sessions.size(); ++i) {
    const Session& s = out.sessions[i];
    const auto c = static_cast<std::size_t>(s.component);
    tests.emplace_back(static_cast<double>(s.tests.size()), w[i]);
    cost.emplace_back(s.cost, w[i]);
    // The model-wide shares serve here too: within one component they differ from its own by a
    // constant factor, which percentile95 cancels through its total.
    ctests[c].emplace_back(static_cast<double>(s.tests.size()), w[i]);
    ccost[c].emplace_back(s.cost, w[i]);
  }
  out.tests_p95 = percentile95(tests);
  out.cost_p95 = percentile95(cost);
  for (std::size_t c = 0; c < nc; ++c) {
    out.components[c].tests_p95 = percentile95(ctests[c]);
    out.components[c].cost_p95 = percentile95(ccost[c]);
  }
}

}  // namespace

std::optional<End> played_end(const std::string& word) {
  const std::optional<End> e = session::end_from_data_word(word);
  if (e && std::find(std::begin(kEnds), std::end(kEnds), *e) != std::end(kEnds)) return e;
  return std::nullopt;
}

bool evaluated_exactly(const std::vector<int>& row) {
  int uncertain = 0;
  for (const int entry : row) {
    const double p = info::pass_probability(entry);
    // An entry that surely passes or surely fails adds no branch to the answer tree, so it isn't
    // counted.
    if (p > 0.0 && p < 1.0) ++uncertain;
  }
  return uncertain <= kExactUncertainEntries;
}

std::pair<double, double> wilson95(const Estimate& rate) {
  const double p = rate.value;
  double n = rate.sampled;
  // Inverts SE^2 = p(1 - p) / n: a rate of 0.2 with SE 0.04 acts like 0.16 / 0.0016 = 100
  // sessions, for an interval of about 0.133 to 0.289. At 0 or 1 the formula would give n = 0, so
  // the drawn sessions stay: 0 out of 30 gives an upper end of about 0.114.
  if (rate.se > 0.0 && p > 0.0 && p < 1.0) n = p * (1.0 - p) / (rate.se * rate.se);
  if (rate.exact || !(n > 0.0)) return {p, p};
  const double z2 = kZ95 * kZ95;
  const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
  const double half = kZ95 * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n);
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

bool rate_needs_interval(const Estimate& rate) {
  if (rate.exact) return false;
  const double p = rate.value;
  // No effective number can be worked out here, and value +- 0 would look like certainty.
  if (!(rate.se > 0.0) || p <= 0.0 || p >= 1.0) return true;
  const double n = p * (1.0 - p) / (rate.se * rate.se);
  // At 100 effective sessions a rate of 0.05 has 5 on its rarer side and needs the interval; 0.2
  // has 20 and does not.
  return n * std::min(p, 1.0 - p) < 10.0;
}

Measures measure(const std::vector<std::vector<int>>& matrix, const std::vector<bool>& exact,
                 std::vector<Session> sessions) {
  const std::size_t nc = matrix.size();
  const std::size_t nt = nc == 0 ? 0 : matrix[0].size();
  // Makes the order of summing, and so the rounding, follow from component, run and answers
  // instead of the order in which sessions were passed in.
  std::sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
    return std::tie(a.component, a.run, a.answers) < std::tie(b.component, b.run, b.answers);
  });
  Measures out;
  out.components.resize(nc);
  out.test_use.assign(nt, 0.0);
  out.confusion.assign(nc, std::vector<double>(nc, 0.0));
  out.confusion_wrong.assign(nc, std::vector<double>(nc, 0.0));
  out.none_column.assign(nc, 0.0);
  std::map<std::pair<int, int>, RunValues> runs;
  for (const Session& s : sessions) {
    add_to_run(run_of(runs, s), s);
    add_counts(out, s);
  }
  // One key is one run, so an exact run with many branches still counts once.
  for (const auto& entry : runs) ++out.components[static_cast<std::size_t>(entry.first.first)].runs;
  for (std::size_t c = 0; c < nc; ++c) {
    ComponentMeasures& cm = out.components[c];
    double pass_all = 1.0;
    // The chance that the fault passes the whole row: pass probabilities 0.9 and 0.5 leave 0.45, a
    // detection of 0.55.
    for (const int e : matrix[c]) pass_all *= info::pass_probability(e);
    cm.detection = 1.0 - pass_all;
    cm.exact = exact[c];
    // Averaged over all components of the matrix, played or not, unlike the figures taken from
    // sessions.
    out.detection += cm.detection;
    if (cm.runs > 0) ++(exact[c] ? out.exact_components : out.sampled_components);
  }
  out.detection /= static_cast<double>(std::max<std::size_t>(nc, 1));
  out.runs = static_cast<int>(runs.size());
  out.branches = sessions.size();
  out.distinct = distinct_sessions(sessions);
  component_figures(out, runs, exact);
  // Moved only after the counts above have read the sessions, and before percentiles, which reads
  // them from out.
  out.sessions = std::move(sessions);
  percentiles(out);
  return out;
}

Difference difference(const Measures& other, const Measures& base) {
  const std::size_t nc = base.components.size();
  std::map<std::pair<int, int>, RunValues> a, b;
  // The run values are rebuilt from the stored sessions, so both Measures must still hold theirs.
  for (const Session& s : other.sessions) add_to_run(run_of(a, s), s);
  for (const Session& s : base.sessions) add_to_run(run_of(b, s), s);
  Cells held, tests, cost;
  std::vector<bool> exact(nc);
  // Exactness is taken from base alone, and its component count sizes the vector. A key survives
  // the pairing below only if base has it too, so the index stays in range.
  for (std::size_t c = 0; c < nc; ++c) exact[c] = base.components[c].exact;
  for (const auto& [key, v] : a) {
    const auto it = b.find(key);
    // A run played on one side only has no partner and is dropped. With no common run, all three
    // estimates keep their defaults.
    if (it == b.end()) continue;
    held[key] = v.held - it->second.held;
    tests[key] = v.tests - it->second.tests;
    cost[key] = v.cost - it->second.cost;
  }
  return {clustered(held, exact), clustered(tests, exact), clustered(cost, exact)};
}

double z_of(const Estimate& d) {
  if (d.se > 0.0) return d.value / d.se;
  if (d.value == 0.0) return 0.0;
  // A nonzero difference without any error gets an infinite score, which passes any finite
  // threshold.
  return d.value > 0.0 ? HUGE_VAL : -HUGE_VAL;
}

std::vector<std::size_t> conclusion_classes(const std::vector<std::vector<int>>& matrix) {
  std::map<std::vector<int>, std::size_t> index;
  std::vector<std::size_t> sizes;
  for (const std::vector<int>& row : matrix) {
    // The next free index is offered with each row; emplace ignores it if the row is known. Rows
    // A, B, A give sizes {2, 1}.
    const auto [it, added] = index.emplace(row, sizes.size());
    if (added) sizes.push_back(0);
    ++sizes[it->second];
  }
  return sizes;
}

double huffman_mean(const std::vector<double>& probabilities) {
  // The smallest value comes out first, as merging the two least likely outcomes requires. For
  // 0.5, 0.25, 0.25 the merges are 0.5 and 1.0, a mean of 1.5. One outcome or none needs no
  // question and gives 0.
  std::priority_queue<double, std::vector<double>, std::greater<>> q(probabilities.begin(),
                                                                      probabilities.end());
  double mean = 0.0;
  while (q.size() > 1) {
    const double a = q.top();
    q.pop();
    const double b = q.top();
    q.pop();
    mean += a + b;  // every outcome below this node takes one more question
    q.push(a + b);
  }
  return mean;
}

double entropy(const std::vector<double>& probabilities) {
  double h = 0.0;
  for (const double p : probabilities) {
    // Zero must be skipped: 0 * log2(0) is NaN and would spoil the sum.
    if (p > 0.0) h -= p * std::log2(p);
  }
  return h;
}

double fano_floor(const std::vector<double>& probabilities, double error) {
  const double k = static_cast<double>(probabilities.size());
  const double e = std::clamp(error, 0.0, 1.0);
  const double h = e <= 0.0 || e >= 1.0 ? 0.0 : -e * std::log2(e) - (1 - e) * std::log2(1 - e);
  // Four equal outcomes with error 0.1 give 2 - 0.469 - 0.1 * log2(3), about 1.37. The guard on k
  // avoids log2(0) for a single outcome.
  const double floor = entropy(probabilities) - h - (k > 1 ? e * std::log2(k - 1) : 0.0);
  return std::max(0.0, floor);
}

double percentile95(std::vector<std::pair<double, double>> value_weight) {
  if (value_weight.empty()) return 0.0;
  std::sort(value_weight.begin(), value_weight.end());
  double total = 0.0;
  for (const auto& vw : value_weight) total += vw.second;
  double sum = 0.0;
  for (const auto& [value, weight] : value_weight) {
    sum += weight;
    if (sum >= limits::kTailPercentile * total * (1 - 1e-12)) return value;
  }
  return value_weight.back().first;
}

}  // namespace zor::frontend::evaluation
