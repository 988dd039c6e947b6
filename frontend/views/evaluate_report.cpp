// zor evaluate's report as text and JSON (see evaluate_report.hpp); the
// page is in evaluate_page.cpp.
#include "views/evaluate_report.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include <fmt/format.h>

#include "text.hpp"
#include "views/digits.hpp"
#include "views/evaluate_parts.hpp"

namespace zor::frontend::evaluate_report {

using evaluation::Estimate;
using evaluation::Measures;
using Json = output::Json;
using digits::decimals_for;

// ---- Numbers with their noise ----

std::string exact_text(double v) {
  // The fixed format puts a decimal point in every finite number, so stripping zeros stops there
  // at the latest: 100.0000 becomes "100." and then "100", never "1".
  std::string s = fmt::format("{:.4f}", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A tiny negative value such as -0.00001 rounds to "-0.0000" and is stripped to "-0"; the sign
  // is dropped here.
  return s == "-0" ? "0" : s;
}

namespace {

// The value of an estimate without its error: exact, sampled without
// spread (two decimals), else as its noise allows.
std::string value_text(const Estimate& e, double scale) {
  if (e.exact) return exact_text(e.value * scale);
  if (!(e.se > 0.0)) return fmt::format("{:.2f}", e.value * scale);
  return digits::with_noise(e.value * scale, e.se * scale);
}

}  // namespace

std::string with_error(const Estimate& e, double scale, const char* unit) {
  if (e.exact) return value_text(e, scale) + unit + " exact";
  if (!(e.se > 0.0)) return value_text(e, scale) + unit + " ± 0";
  return value_text(e, scale) + unit + " ± " + digits::with_noise(e.se * scale, e.se * scale);
}

Estimate over_least(const Report& rep, const Measures& ms) {
  Estimate e = ms.tests;
  const double least = rep.bounds.least_tests;
  e.value = least > 0 ? ms.tests.value / least : 0.0;
  e.se = least > 0 ? ms.tests.se / least : 0.0;
  return e;
}

std::string over_least_text(const Report& rep, const Measures& ms) {
  const Estimate e = over_least(rep, ms);
  return e.exact ? value_text(e, 1.0) + " exact" : value_text(e, 1.0);
}

namespace {

// Decimals of a rate's interval: from a quarter of its width.
int interval_decimals(double lo, double hi) { return std::min(decimals_for((hi - lo) * 25.0), 2); }

}  // namespace

// Chooses between two forms: value with standard error through with_error, or value with its 95 %
// Wilson interval. In the second, the value and both ends share the same number of decimals.
std::string rate_text(const Estimate& rate) {
  if (!evaluation::rate_needs_interval(rate)) return with_error(rate, 100.0, " %");
  const auto [lo, hi] = evaluation::wilson95(rate);
  const int d = interval_decimals(lo, hi);
  return fmt::format("{:.{}f} % (95 %: {:.{}f} to {:.{}f})", 100.0 * rate.value, d, 100.0 * lo, d,
                     100.0 * hi, d);
}

// The table form of rate_text: no percent sign, and where an interval is needed it stands in for
// the value instead of following it. Exact rates are settled first, so they never reach the
// interval test.
std::string rate_cell(const Estimate& rate) {
  if (rate.exact) return exact_text(100.0 * rate.value) + " exact";
  if (!evaluation::rate_needs_interval(rate)) {
    const int d = decimals_for(100.0 * rate.se);
    return fmt::format("{:.{}f} ± {:.{}f}", 100.0 * rate.value, d, 100.0 * rate.se, d);
  }
  const auto [lo, hi] = evaluation::wilson95(rate);
  const int d = interval_decimals(lo, hi);
  return fmt::format("[{:.{}f}, {:.{}f}]", 100.0 * lo, d, 100.0 * hi, d);
}

// Counts are sums of run weights, so a whole count may be off in its last bits. Within 1e-9 of a
// whole number it prints as one; 2.5 prints as "2.50".
std::string count_text(double v) {
  return std::fabs(v - std::round(v)) < 1e-9 ? fmt::format("{}", static_cast<long>(std::lround(v)))
                                              : fmt::format("{:.2f}", v);
}

// Each matrix row is a component, and all are taken as equally likely. With four rows of which two
// are identical, the classes weigh 0.5, 0.25 and 0.25: the Huffman mean is 1.5 tests, while the
// entropy, taken over the components, is 2 bits.
Bounds bounds_of(const std::vector<std::vector<int>>& matrix, double stop) {
  Bounds b;
  const std::vector<std::size_t> sizes = evaluation::conclusion_classes(matrix);
  // The max keeps the division defined for an empty matrix, where the vector has no elements
  // anyway.
  std::vector<double> components(matrix.size(), 1.0 / static_cast<double>(std::max<std::size_t>(matrix.size(), 1)));
  std::vector<double> classes;
  for (const std::size_t n : sizes) {
    classes.push_back(static_cast<double>(n) / static_cast<double>(matrix.size()));
  }
  b.classes = sizes.size();
  b.entropy_bits = evaluation::entropy(components);
  b.least_tests = evaluation::huffman_mean(classes);
  // The second argument is the share of sessions allowed to end off the class: a stop of 0.95
  // passes 0.05.
  b.fano_tests = evaluation::fano_floor(classes, 1.0 - stop);
  return b;
}

std::vector<std::size_t> worst_first(const Measures& ms) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < ms.components.size(); ++i) {
    // The result holds indices into ms.components, which callers also use on rep.components, so
    // both lists must keep the same order.
    if (ms.components[i].runs > 0) order.push_back(i);
  }
  // The stable sort leaves components that tie on all three measures in model order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const evaluation::ComponentMeasures& x = ms.components[a];
    const evaluation::ComponentMeasures& y = ms.components[b];
    // The values are compared exactly on purpose: a tolerance here could make the ordering
    // inconsistent, which std::stable_sort does not allow.
    if (x.held.value != y.held.value) return x.held.value < y.held.value;
    if (x.correct.value != y.correct.value) return x.correct.value < y.correct.value;
    return x.detection < y.detection;
  });
  return order;
}

// Sums session weights per pair of true component and named list, then sorts by weight. The named
// list is compared element by element, so the same components in another order would count as a
// separate entry.
std::vector<Confusion> wrong_conclusions(const Measures& ms) {
  std::map<std::pair<int, std::vector<int>>, double> wrong;
  for (const evaluation::Session& s : ms.sessions) {
    // Only a session that reached a conclusion can be wrong, and naming a group that holds the
    // fault is not wrong: for fault 3, naming {3, 5} is skipped and naming {5} is counted.
    if (evaluation::concluded(s.end) &&
        std::find(s.named.begin(), s.named.end(), s.component) == s.named.end()) {
      wrong[{s.component, s.named}] += s.weight;
    }
  }
  std::vector<Confusion> out;
  for (const auto& [key, w] : wrong) out.push_back({key.first, key.second, w});
  // The map hands the entries over sorted by true component and then named list; the stable sort
  // keeps that order among equal weights, so the output is repeatable.
  std::stable_sort(out.begin(), out.end(),
                   [](const Confusion& x, const Confusion& y) { return x.weight > y.weight; });
  return out;
}

// ---- The summary of one rule ----

namespace {

// The indices are not checked: each must be a valid position in names.
std::string names_of(const std::vector<std::string>& names, const std::vector<int>& indices,
                     const char* between) {
  std::string s;
  for (const int i : indices) s += (s.empty() ? "" : between) + names[static_cast<std::size_t>(i)];
  return s;
}

void runs_lines(std::string& out, const Report& rep, const Measures& ms) {
  fmt::format_to(std::back_inserter(out),
                 "Runs             {} ({} per component): {} session{} played, {} distinct\n", ms.runs,
                 rep.runs, ms.branches, ms.branches == 1 ? "" : "s", ms.distinct);
  std::vector<int> exact;
  for (std::size_t c = 0; c < ms.components.size(); ++c) {
    // The test on runs leaves out components that an interrupted evaluation never reached.
    if (ms.components[c].exact && ms.components[c].runs > 0) exact.push_back(static_cast<int>(c));
  }
  // The cases are tried in order: nothing sampled, nothing exact, then a mix. In a mix, up to
  // eight exact components are listed by name and a longer list shrinks to its count.
  const std::string which = ms.sampled_components == 0   ? "every component"
                            : ms.exact_components == 0   ? "no component"
                            : exact.size() <= 8          ? names_of(rep.components, exact, ", ")
                                                         : fmt::format("{} components", exact.size());
  fmt::format_to(std::back_inserter(out),
                 "Exact            {} (every answer branch played); {} sampled\n", which,
                 ms.sampled_components);
}

void figure_lines(std::string& out, const Report& rep, const Measures& ms) {
  // Pads labels to 17 columns, to line up with the hand-spaced "Runs" and "Exact" lines of
  // runs_lines. The longest labels have 16 characters, so a longer one would run into its text or
  // shift it.
  auto line = [&out](const char* label, const std::string& text) {
    fmt::format_to(std::back_inserter(out), "{:<17}{}\n", label, text);
  };
  line("Detection rate", fmt::format("{:.4f} exact (mean over components of P(at least one test fails))",
                                     ms.detection));
  line("Isolated alone", rate_text(ms.correct));
  line("  or in a group", rate_text(ms.held));
  line("Wrong conclusion", rate_text(ms.wrong));
  line("No conclusion",
       rate_text(ms.none) + (ms.contradictions > 0
                                 ? fmt::format(" ({} contradictory)", count_text(ms.contradictions))
                                 : std::string()));
  // An ending that never occurred has no entry in the map and counts as zero; find is used because
  // ms is const and operator[] would insert.
  auto ended = [&ms](evaluation::End e) {
    const auto it = ms.endings.find(e);
    return count_text(it == ms.endings.end() ? 0.0 : it->second);
  };
  line("Ended without", fmt::format("{} no test left, {} only skipped tests left, {} implausible, {} "
                                    "contradictory (runs)",
                                    ended(evaluation::End::kNoTestLeft), ended(evaluation::End::kSkippedOnly),
                                    ended(evaluation::End::kImplausible), ended(evaluation::End::kContradiction)));
  line("Tests to the end", fmt::format("mean {}, 95th percentile {:g}; to isolation mean {}",
                                       with_error(ms.tests), ms.tests_p95,
                                       with_error(ms.isolation_tests)));
  if (!rep.costs_given.empty()) {
    line("Cost to the end", fmt::format("mean {}, 95th percentile {:g}; to isolation mean {}",
                                        with_error(ms.cost), ms.cost_p95, with_error(ms.isolation_cost)));
  }
}

// Sizes come out in ascending order because the map is sorted. An empty map gives an empty string,
// which use_lines replaces with "none" for the conclusions.
std::string sizes_text(const std::map<int, double>& sizes) {
  std::string s;
  for (const auto& [size, n] : sizes) s += fmt::format("  {}: {}", size, count_text(n));
  return s;
}

void use_lines(std::string& out, const Report& rep, const Measures& ms, std::size_t width) {
  const std::string sizes = sizes_text(ms.group_sizes);
  fmt::format_to(std::back_inserter(out), "Named at a conclusion (size: runs){}\n",
                 sizes.empty() ? "  none" : sizes);
  if (!ms.suspects_left.empty()) {
    fmt::format_to(std::back_inserter(out), "Suspects left when no test was left (size: runs){}\n",
                   sizes_text(ms.suspects_left));
  }
  std::vector<int> never;
  std::vector<std::size_t> by_use;
  for (std::size_t t = 0; t < ms.test_use.size(); ++t) {
    if (!(ms.test_use[t] > 0.0)) never.push_back(static_cast<int>(t));
    by_use.push_back(t);
  }
  // Sorts test indices by use, highest first; equally used tests stay in model order.
  std::stable_sort(by_use.begin(), by_use.end(),
                   [&](std::size_t a, std::size_t b) { return ms.test_use[a] > ms.test_use[b]; });
  std::string most;
  // Since the order is descending, the first test with no use ends the list, so fewer than six may
  // be shown and unused tests appear only under "Never asked".
  for (std::size_t i = 0; i < by_use.size() && i < 6 && ms.test_use[by_use[i]] > 0.0; ++i) {
    most += fmt::format("  {} {}", rep.tests[by_use[i]], count_text(ms.test_use[by_use[i]]));
  }
  fmt::format_to(std::back_inserter(out), "Most asked (runs){}\n", most);
  const std::string never_text = fmt::format("Never asked ({}): {}", never.size(),
                                             never.empty() ? "none" : names_of(rep.tests, never, ", "));
  // The list of unused tests can be long, so it is limited to about two terminal lines: 160
  // columns for a width of 80, and never less than 80.
  fmt::format_to(std::back_inserter(out), "{}\n",
                 output::ellipsize(never_text, std::max<std::size_t>(width, 40) * 2));
}

std::string runs_cell(const evaluation::ComponentMeasures& c) {
  return c.exact ? fmt::format("{} exact", c.runs) : fmt::format("{}", c.runs);
}

void worst_table(std::string& out, const Report& rep, const Measures& ms) {
  constexpr std::size_t kWorstRows = 10;
  const std::vector<std::size_t> order = worst_first(ms);
  const std::size_t rows = std::min(kWorstRows, order.size());
  // Starts at the length of "Component", grows to the widest name among the rows shown, and is
  // capped at 24; longer names are shortened when their row is printed. Display width is used so
  // that multi-byte names still line up.
  std::size_t nw = 9;
  for (std::size_t i = 0; i < rows; ++i) nw = std::max(nw, output::display_width(rep.components[order[i]]));
  nw = std::min<std::size_t>(nw, 24);
  // Header and rows must both follow this flag: each adds 13 columns for the cost, or nothing.
  const bool costs = !rep.costs_given.empty();
  fmt::format_to(std::back_inserter(out), "\nWorst components first ({} of {})\n", rows,
                 rep.components.size());
  fmt::format_to(std::back_inserter(out), "  {}  {:>6}  {:>8}  {:>5}  {:>5}  {:>5}  {:>5}  {:>11}{}\n",
                 output::pad("Component", nw), "Detect", "Runs", "Alone", "Group", "Wrong", "None",
                 "Tests mn/95", costs ? "   Cost mn/95" : "");
  // Whole percents without an error, to keep the table narrow; 99.6 therefore shows as 100%.
  auto pct = [](const Estimate& e) { return fmt::format("{:.0f}%", 100.0 * e.value); };
  for (std::size_t i = 0; i < rows; ++i) {
    const evaluation::ComponentMeasures& c = ms.components[order[i]];
    fmt::format_to(std::back_inserter(out), "  {}  {:>6.4f}  {:>8}  {:>5}  {:>5}  {:>5}  {:>5}  {:>11}{}\n",
                   output::pad(output::ellipsize(rep.components[order[i]], nw), nw), c.detection,
                   runs_cell(c), pct(c.correct), pct(c.group), pct(c.wrong), pct(c.none),
                   fmt::format("{:.1f}/{:g}", c.tests.value, c.tests_p95),
                   costs ? fmt::format("  {:>11}", fmt::format("{:.0f}/{:g}", c.cost.value, c.cost_p95))
                         : "");
  }
}

// Packs the heaviest confusions into lines, as many cells as fit the width, and ends with a count
// of those left out. Members of a named group are joined by "/", each shortened to 16 columns.
void wrong_list(std::string& out, const Report& rep, const Measures& ms, std::size_t width) {
  constexpr std::size_t kConfusionCells = 18;
  const std::vector<Confusion> conf = wrong_conclusions(ms);
  out += "\nWrong conclusions (true -> concluded: runs)\n";
  if (conf.empty()) out += "  none\n";
  std::string line;
  for (std::size_t i = 0; i < conf.size() && i < kConfusionCells; ++i) {
    std::string named;
    for (const int n : conf[i].named) {
      named += (named.empty() ? "" : "/") + output::ellipsize(rep.components[static_cast<std::size_t>(n)], 16);
    }
    const std::string cell =
        fmt::format("{} -> {}: {}", output::ellipsize(rep.components[static_cast<std::size_t>(conf[i].truth)], 16),
                    named, count_text(conf[i].weight));
    // The 4 is the gap put between two cells. An empty line always accepts the next cell, so one
    // wider than the terminal gets its own line instead of looping or being dropped.
    if (!line.empty() && output::display_width(line) + 4 + output::display_width(cell) > width) {
      out += "  " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : "    ") + cell;
  }
  // The loop writes a line only when the next cell does not fit, so the last one is still pending
  // here.
  if (!line.empty()) out += "  " + line + "\n";
  if (conf.size() > kConfusionCells) {
    fmt::format_to(std::back_inserter(out), "  ... and {} more (all in --json)\n",
                   conf.size() - kConfusionCells);
  }
}

const char* kLegend =
    "\n± one standard error over the runs (answers and the library's own sampling noise); [a, b] and\n"
    "(95 %: a to b) a 95 % Wilson interval for a rate near 0 or 1; exact: every answer branch\n"
    "played and every run agrees. Per component: a rate of its runs only (see Runs).\n";

// Reads only the first rule's measures, so rep.measures must not be empty. The legend comes last
// because it explains the notation used in the sections above it.
void summary(std::string& out, const Report& rep, std::size_t width) {
  const Measures& ms = rep.measures[0];
  runs_lines(out, rep, ms);
  figure_lines(out, rep, ms);
  use_lines(out, rep, ms, width);
  worst_table(out, rep, ms);
  wrong_list(out, rep, ms, width);
  out += kLegend;
}

// ---- The comparison ----

void bound_lines(std::string& out, const Report& rep) {
  const Bounds& b = rep.bounds;
  fmt::format_to(std::back_inserter(out),
                 "Least mean tests {:.3f}: no pass/fail rule tells the {} conclusion classes (groups of "
                 "identical rows) apart with certainty in fewer (entropy {:.3f} bits); one that may end "
                 "off the class in {:g} % of sessions (stop {:g}) could need as few as {:.2f}\n\n",
                 b.least_tests, b.classes, b.entropy_bits, 100.0 * (1.0 - rep.stop), rep.stop,
                 b.fano_tests);
}

// Measured over all rules, so the rows of rates_table and lengths_table share one name column.
std::size_t rule_width(const Report& rep) {
  std::size_t rw = 4;
  for (const std::string& r : rep.rules) rw = std::max(rw, r.size());
  return rw;
}

void rates_table(std::string& out, const Report& rep) {
  const std::size_t rw = rule_width(rep);
  fmt::format_to(std::back_inserter(out), "  {:<{}}  {:>14} {:>14} {:>14} {:>14}\n", "Rule (%)", rw,
                 "Alone", "Group", "Wrong", "None");
  for (std::size_t i = 0; i < rep.rules.size(); ++i) {
    // rules, measures and against run in parallel: index i means the same rule in each.
    const Measures& ms = rep.measures[i];
    fmt::format_to(std::back_inserter(out), "  {:<{}}  {:>14} {:>14} {:>14} {:>14}\n", rep.rules[i], rw,
                   rate_cell(ms.correct), rate_cell(ms.group), rate_cell(ms.wrong), rate_cell(ms.none));
  }
}

void lengths_table(std::string& out, const Report& rep) {
  const std::size_t rw = rule_width(rep);
  fmt::format_to(std::back_inserter(out), "\n  {:<{}}  {:>14} {:>4}  {:>14} {:>7}  {:>6}\n", "Rule", rw,
                 "Tests", "p95", "Cost", "p95", "/least");
  for (std::size_t i = 0; i < rep.rules.size(); ++i) {
    const Measures& ms = rep.measures[i];
    fmt::format_to(std::back_inserter(out), "  {:<{}}  {:>14} {:>4g}  {:>14} {:>7g}  {:>6}\n",
                   rep.rules[i], rw, with_error(ms.tests), ms.tests_p95, with_error(ms.cost),
                   ms.cost_p95, over_least_text(rep, ms));
  }
}

// Words one paired difference by how sure it is: exact ones carry no error or z, those with z
// below the threshold are called not significant but still show their figure, and the rest give
// figure and z. Scale affects only the printed numbers.
std::string difference_text(const char* what, const Estimate& d, double scale, const char* unit) {
  const double z = evaluation::z_of(d);
  if (d.exact) {
    // Sums in another order may leave a last-bit difference.
    return std::fabs(d.value) < 1e-9 ? fmt::format("{}: no difference (exact)", what)
                                     : fmt::format("{} {}{}{} (exact)", what, d.value > 0 ? "+" : "",
                                                   exact_text(d.value * scale), unit);
  }
  const int dec = decimals_for(d.se * scale);
  // The + in the format forces a sign on gains too, so the direction is visible; the exact branch
  // adds its plus by hand because exact_text prints only a minus.
  const std::string figure = fmt::format("{:+.{}f}{} ± {:.{}f}", d.value * scale, dec, unit,
                                         d.se * scale, dec);
  if (std::fabs(z) < evaluation::kSignificantZ) {
    return fmt::format("{}: no significant difference ({}, z {:.2f})", what, figure, z);
  }
  return fmt::format("{} {} (z {:.1f})", what, figure, z);
}

void differences(std::string& out, const Report& rep) {
  const std::size_t rw = rule_width(rep);
  bool any = false;
  for (std::size_t i = 0; i < rep.rules.size(); ++i) {
    const int base = rep.against[i];
    // A negative index marks a rule with nothing to be paired with, and it gets no entry.
    if (base < 0) continue;
    // The heading is written with the first pair found, so a report without pairs has no empty
    // section.
    if (!any) {
      out += "\nEach rule against the default choice, paired on the same runs "
             "(difference ± standard error, z):\n";
    }
    any = true;
    // The rule comes first and its base second, matching the label "rule - base": a positive tests
    // figure means the rule asks more tests than the base.
    const evaluation::Difference d =
        evaluation::difference(rep.measures[i], rep.measures[static_cast<std::size_t>(base)]);
    const std::string label = fmt::format("{} - {}", rep.rules[i], rep.rules[static_cast<std::size_t>(base)]);
    fmt::format_to(std::back_inserter(out), "  {}\n", label);
    fmt::format_to(std::back_inserter(out), "    {}\n", difference_text("isolated", d.held, 100.0, " points"));
    fmt::format_to(std::back_inserter(out), "    {}\n", difference_text("tests", d.tests, 1.0, ""));
    if (!rep.costs_given.empty()) {
      fmt::format_to(std::back_inserter(out), "    {}\n", difference_text("cost", d.cost, 1.0, ""));
    }
  }
  (void)rw;
}

void comparison(std::string& out, const Report& rep) {
  bound_lines(out, rep);
  rates_table(out, rep);
  lengths_table(out, rep);
  differences(out, rep);
  out += "\nIsolated: alone or in a group holding the fault. /least: mean tests over the least mean.";
  out += kLegend;
}

}  // namespace

std::string header_line(const Report& rep, const char* between) {
  return fmt::format("{}: {}, {}{}{}; stop {}; {} per component, seed {}{}{}{}",
                     rep.model_given, count(rep.components.size(), "component"), count(rep.tests.size(), "test"),
                     between, rep.compare ? std::string("rules compared") : rep.rules[0], rep.stop,
                     count(static_cast<std::size_t>(rep.runs), "run"), rep.seed,
                     rep.costs_given.empty() ? std::string() : ", costs " + rep.costs_given,
                     rep.confirm ? "" : "; no confirming test",
                     rep.coin_answers ? "; coin-flip answers, not the true fault's" : "");
}

std::string report_text(const Report& rep, std::size_t width) {
  std::string out;
  // The notice goes above everything else, so that figures from an interrupted evaluation are not
  // read as complete.
  if (rep.partial) {
    fmt::format_to(std::back_inserter(out), "PARTIAL REPORT: interrupted after {} of {} runs\n", rep.done,
                   rep.total);
  }
  out += header_line(rep, "\n") + "\n";
  // Only the summary is fitted to the width; the comparison tables take their size from the rule
  // names and fixed columns.
  if (rep.compare) {
    comparison(out, rep);
  } else {
    summary(out, rep, width);
  }
  return out;
}

}  // namespace zor::frontend::evaluate_report
