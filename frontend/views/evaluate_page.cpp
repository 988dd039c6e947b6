// zor evaluate's report as one self-contained HTML page with inline SVG
// (see evaluate_report.hpp): no network, no script needed to read it.
#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "views/evaluate_parts.hpp"
#include "views/evaluate_report.hpp"

namespace zor::frontend::evaluate_report {
namespace {

using evaluation::Measures;

// The heat map names its rows and columns up to this many components;
// beyond, the names are in each cell's tooltip only.
constexpr std::size_t kNamedAxes = 40;
// Characters of a name on an axis.
constexpr std::size_t kAxisName = 16;

// Apostrophes are kept, so the result must not go into a single-quoted attribute; the code here
// puts it into element text only. Apply it after shortening or joining names, so that no entity is
// cut in half.
std::string escape(std::string_view text) { return output::html_text(text, output::Apostrophe::kKept); }

// ---- The heat map ----

struct Grid {
  // Components on the map: n rows, and n + 1 columns counting the one for no conclusion.
  std::size_t n = 0;
  int cell = 18;
  bool named = false;
  int left = 40;  // x of the first column
  int top = 40;   // y of the first row
};

// Works out the layout once, so that axis_names, heat_cells and heat_map_svg place their parts on
// the same coordinates.
Grid grid_of(const std::vector<std::string>& names) {
  Grid g;
  const std::size_t n = names.size();
  g.n = n;
  // Cells shrink as components are added: 20 give 18 pixels, 40 give 14, 50 give 9 and 51 give 5.
  // heat_cells prints counts only in cells of 14 pixels or more, so changing these sizes also
  // changes where counts appear.
  g.cell = n <= 20 ? 18 : n <= kNamedAxes ? 14 : n <= 50 ? 9 : 5;
  g.named = n <= kNamedAxes;
  // Room for the names: about 6 pixels a character at font size 10.
  std::size_t longest = 4;
  // Measures the shortened names, since those are what axis_names draws. The starting value of 4
  // keeps a minimum margin for very short names.
  for (const std::string& name : names) {
    longest = std::max(longest, output::display_width(output::ellipsize(name, kAxisName)));
  }
  // Left and top margins are equal because the same names label both axes. A longest name of 16
  // columns gives 30 + 6 * 16 = 126 pixels; without names a fixed 40 is enough for the captions.
  g.left = g.named ? 30 + 6 * static_cast<int>(longest) : 40;
  g.top = g.named ? 30 + 6 * static_cast<int>(longest) : 40;
  return g;
}

std::string axis_names(const Report& rep, const Grid& g) {
  std::string svg;
  if (!g.named) return svg;
  for (std::size_t i = 0; i < g.n; ++i) {
    const std::string name = escape(output::ellipsize(rep.components[i], kAxisName));
    // Half a cell plus 4 puts the baseline of the 10-pixel text slightly below the row's middle,
    // so the name looks centred. With top 126 and cells of 18, row 0 gets 126 + 9 + 4 = 139.
    const int y = g.top + static_cast<int>(i) * g.cell + g.cell / 2 + 4;
    fmt::format_to(std::back_inserter(svg),
                   "<text class=\"row-name\" x=\"{}\" y=\"{}\" font-size=\"10\" text-anchor=\"end\">{}</text>\n",
                   g.left - 4, y, name);
    // The column name is turned by -90 degrees around its own anchor, so it reads upwards from
    // just above the grid. The 4 pixels that lower a row name here shift the turned baseline to
    // the right.
    const int x = g.left + static_cast<int>(i) * g.cell + g.cell / 2 + 4;
    fmt::format_to(std::back_inserter(svg),
                   "<text class=\"column-name\" x=\"{0}\" y=\"{1}\" font-size=\"10\" "
                   "transform=\"rotate(-90 {0} {1})\">{2}</text>\n",
                   x, g.top - 4, name);
  }
  return svg;
}

// The colour of a cell: blue for a conclusion holding the fault, a strong
// red for a wrong one (never faint: any wrong conclusion stands out), grey
// for no conclusion; darker for more of the component's runs.
std::string cell_colour(double share, bool wrong, bool none) {
  // Share 0 gives 255 and share 1 gives 30, so grey and blue run from pale to dark. The caller
  // caps the share at 1; a larger one could push the channel below 0. Red runs the other way, from
  // 200 up to 255.
  const int shade = 255 - static_cast<int>(std::lround(share * 225));
  if (wrong) return fmt::format("rgb({},0,0)", 200 + static_cast<int>(std::lround(share * 55)));
  if (none) return fmt::format("rgb({0},{0},{0})", shade);
  return fmt::format("rgb({0},{0},255)", shade);
}

// Row t is the true fault. Columns 0 to n - 1 come from the confusion matrix, and the extra column
// n comes from none_column.
std::string heat_cells(const Report& rep, const Measures& ms, const Grid& g) {
  std::string svg;
  for (std::size_t t = 0; t < g.n; ++t) {
    // At least 1, so that a component without runs does not cause a division by zero.
    const double total = std::max(1, ms.components[t].runs);
    for (std::size_t c = 0; c <= g.n; ++c) {
      const double v = c < g.n ? ms.confusion[t][c] : ms.none_column[t];
      // Empty cells are not drawn, and the background rectangle shows through. This keeps the page
      // small when there are many components.
      if (!(v > 0.0)) continue;
      // Column n has no entry in confusion_wrong, so the index must be tested before the lookup.
      const bool wrong = c < g.n && ms.confusion_wrong[t][c] > 0.0;
      // The last column is moved one cell further right, leaving a gap after the components. With
      // left 54, 20 components and cells of 18, it starts at 54 + 360 + 18 = 432.
      const int x = g.left + static_cast<int>(c) * g.cell + (c == g.n ? g.cell : 0);
      const int y = g.top + static_cast<int>(t) * g.cell;
      fmt::format_to(std::back_inserter(svg),
                     "<rect class=\"cell{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\">"
                     "<title>{} -&gt; {}: {} of {} runs</title></rect>\n",
                     wrong ? " wrong" : "", x, y, g.cell, g.cell,
                     cell_colour(std::min(1.0, v / total), wrong, c == g.n), escape(rep.components[t]),
                     c < g.n ? escape(rep.components[c]) : std::string("no conclusion"), count_text(v),
                     count_text(total));
      // Shows only the wrong weight, while the tooltip gives the cell's whole weight. The 9-pixel
      // digits would not fit the smaller cells.
      if (wrong && g.cell >= 14) {
        fmt::format_to(std::back_inserter(svg),
                       "<text class=\"count\" x=\"{}\" y=\"{}\" font-size=\"9\" fill=\"#fff\" "
                       "text-anchor=\"middle\">{}</text>\n",
                       x + g.cell / 2, y + g.cell / 2 + 3, count_text(ms.confusion_wrong[t][c]));
      }
    }
  }
  return svg;
}

// SVG paints in document order, so the background goes in first and the cells last; otherwise the
// grey rectangle would cover them. The index makes the element's id unique when the page shows
// several rules.
std::string heat_map_svg(const Report& rep, const Measures& ms, std::size_t index) {
  const Grid g = grid_of(rep.components);
  const int side = static_cast<int>(g.n) * g.cell;
  std::string svg = fmt::format(
      "<svg id=\"confusion-{}\" class=\"confusion\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" "
      "height=\"{}\" role=\"img\" aria-label=\"confusion heat map\">\n",
      index + 1, g.left + side + 2 * g.cell + 10, g.top + side + 30);
  fmt::format_to(std::back_inserter(svg),
                 "<text x=\"{}\" y=\"12\" font-size=\"11\">concluded component &#8594; (last column: no "
                 "conclusion)</text>\n",
                 g.left);
  fmt::format_to(std::back_inserter(svg),
                 "<text x=\"12\" y=\"{0}\" font-size=\"11\" transform=\"rotate(-90 12 {0})\">true fault "
                 "&#8594;</text>\n",
                 g.top + side);
  // Two cells wider than the components need: one for the gap and one for the no-conclusion
  // column.
  fmt::format_to(std::back_inserter(svg),
                 "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#f4f4f4\"/>\n", g.left, g.top,
                 side + 2 * g.cell, side);
  svg += axis_names(rep, g);
  svg += heat_cells(rep, ms, g);
  svg += "</svg>\n";
  return svg;
}

// ---- The histogram ----

// A round step for an axis of counts up to most: 1, 2 or 5 times a power of 10.
double axis_step(double most) {
  // Aims at about four intervals. For a largest count of 37, rough is 9.25 and power 1, so 1, 2
  // and 5 are too small and the step is 10. For 120, rough is 30 and power 10, which gives 50.
  const double rough = std::max(most, 1.0) / 4.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    // The floor of 1 avoids fractional ticks on small counts: a largest count of 2 makes rough
    // 0.5, and the step is raised to 1.
    if (m * power >= rough) return std::max(1.0, m * power);
  }
  // By arithmetic rough is below 10 * power, so the loop should have returned; this covers
  // rounding in log10 and pow.
  return 10.0 * power;
}

// Two passes over the lengths: the first finds the longest session and the largest count, which
// fix the scale; the second draws the bars on it.
std::string histogram_svg(const Measures& ms, std::size_t index) {
  int longest = 0;
  double most = 0.0;
  for (const auto& [len, k] : ms.lengths) {
    longest = std::max(longest, len);
    most = std::max(most, k);
  }
  const double step = axis_step(most);
  // Rounds the axis up to a whole number of steps: 37 with step 10 gives 40. With no lengths at
  // all it is still one step, so the divisions by top_count below stay defined.
  const double top_count = std::max(step, std::ceil(most / step) * step);
  const int bar = 16, height = 160, left = 56, top = 16, bottom = 44;
  // One slot per length from 0 to longest, hence the + 1: a longest session of 20 tests needs 56 +
  // 21 * 16 + 20 = 412 pixels. Short histograms are widened to 320.
  const int w = std::max(left + (longest + 1) * bar + 20, 320);
  std::string svg = fmt::format(
      "<svg id=\"lengths-{}\" class=\"lengths\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" "
      "height=\"{}\" role=\"img\" aria-label=\"histogram of session lengths\">\n",
      index + 1, w, top + height + bottom);
  const int base = top + height;
  fmt::format_to(std::back_inserter(svg), "<line x1=\"{0}\" y1=\"{1}\" x2=\"{2}\" y2=\"{1}\" stroke=\"#444\"/>\n",
                 left, base, w - 10);
  fmt::format_to(std::back_inserter(svg), "<line x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\" stroke=\"#444\"/>\n",
                 left, top, base);
  // The small tolerance keeps the top tick if adding up the steps overshoots top_count by a
  // rounding error.
  for (double v = 0.0; v <= top_count + 1e-9; v += step) {
    // SVG's y grows downwards, so heights are subtracted from the base line. On an axis up to 40,
    // the tick for 10 lies 160 / 4 = 40 pixels above it.
    const int y = base - static_cast<int>(std::lround(v / top_count * height));
    fmt::format_to(std::back_inserter(svg),
                   "<line x1=\"{0}\" y1=\"{1}\" x2=\"{2}\" y2=\"{1}\" stroke=\"#444\"/>"
                   "<text class=\"tick\" x=\"{3}\" y=\"{4}\" font-size=\"9\" text-anchor=\"end\">{5}</text>\n",
                   left - 4, y, left, left - 6, y + 3, count_text(v));
  }
  for (const auto& [len, k] : ms.lengths) {
    // At least one pixel, so that a rare length remains visible: 1 run on an axis up to 1000 would
    // otherwise round to 0.
    const int h = std::max(1, static_cast<int>(std::lround(k / top_count * height)));
    // Placed by the length itself, not by its position in the map, so lengths that did not occur
    // leave gaps.
    const int x = left + len * bar;
    fmt::format_to(std::back_inserter(svg),
                   "<rect class=\"bar\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#4a7ab5\">"
                   "<title>{} tests: {} runs</title></rect>\n",
                   x + 1, base - h, bar - 2, h, len, count_text(k));
    fmt::format_to(std::back_inserter(svg),
                   "<text x=\"{}\" y=\"{}\" font-size=\"9\" text-anchor=\"middle\">{}</text>\n",
                   x + bar / 2, base + 12, len);
  }
  fmt::format_to(std::back_inserter(svg),
                 "<text x=\"{}\" y=\"{}\" font-size=\"11\">tests asked per session</text>\n", left,
                 base + 32);
  fmt::format_to(std::back_inserter(svg),
                 "<text x=\"12\" y=\"{0}\" font-size=\"11\" transform=\"rotate(-90 12 {0})\">runs</text>\n",
                 base - height / 2 + 12);
  svg += "</svg>\n";
  return svg;
}

// ---- Tables ----

std::string summary_table(const Report& rep, const Measures& ms, std::size_t index) {
  std::string t = fmt::format("<table id=\"summary-{}\" class=\"summary\"><tr><th>Measure</th><th>Value</th></tr>\n",
                              index + 1);
  // Appends to t by reference and escapes the value only; the labels are written into the markup
  // as they are, so they must remain plain literals.
  auto row = [&t](const char* what, const std::string& value) {
    fmt::format_to(std::back_inserter(t), "<tr><td>{}</td><td>{}</td></tr>\n", what, escape(value));
  };
  row("Runs", fmt::format("{} ({} per component): {} sessions played, {} distinct", ms.runs, rep.runs,
                          ms.branches, ms.distinct));
  row("Components evaluated exactly / sampled",
      fmt::format("{} / {}", ms.exact_components, ms.sampled_components));
  row("Detection rate", fmt::format("{:.4f} exact", ms.detection));
  row("Isolated on the component", rate_text(ms.correct));
  row("Isolated on it or a group", rate_text(ms.held));
  row("Wrong conclusion", rate_text(ms.wrong));
  row("No conclusion", rate_text(ms.none));
  row("Tests to the end, mean / 95th percentile", fmt::format("{} / {:g}", with_error(ms.tests), ms.tests_p95));
  row("Tests to isolation, mean", with_error(ms.isolation_tests));
  row("Cost to the end, mean / 95th percentile", fmt::format("{} / {:g}", with_error(ms.cost), ms.cost_p95));
  t += "</table>\n";
  return t;
}

// Lists the conclusions in the order wrong_conclusions returns them. Their truth and named values
// are indexes into rep.components.
std::string wrong_table(const Report& rep, const Measures& ms) {
  const std::vector<Confusion> conf = wrong_conclusions(ms);
  if (conf.empty()) return "<p>No wrong conclusion.</p>\n";
  std::string t = "<table class=\"wrong\"><tr><th>True fault</th><th>Concluded</th><th>Runs</th></tr>\n";
  for (const Confusion& c : conf) {
    std::string named;
    // A conclusion may name several components; they are joined with commas here and escaped
    // together when the row is written.
    for (const int n : c.named) named += (named.empty() ? "" : ", ") + rep.components[static_cast<std::size_t>(n)];
    fmt::format_to(std::back_inserter(t), "<tr><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                   escape(rep.components[static_cast<std::size_t>(c.truth)]), escape(named),
                   count_text(c.weight));
  }
  return t + "</table>\n";
}

std::string components_table(const Report& rep, const Measures& ms) {
  std::string t = "<table class=\"components\"><tr><th>Component</th><th>Detect</th><th>Runs</th>"
                  "<th>Alone</th><th>Group</th><th>Wrong</th><th>None</th><th>Tests mean</th><th>p95</th></tr>\n";
  // worst_first yields component indexes, not rows, so the same c picks both the measures and the
  // name. Rates are stored as fractions and multiplied by 100 for display: 0.25 shows as 25%.
  for (const std::size_t c : worst_first(ms)) {
    const evaluation::ComponentMeasures& cm = ms.components[c];
    fmt::format_to(std::back_inserter(t),
                   "<tr><td>{}</td><td>{:.4f}</td><td>{}{}</td><td>{:.0f}%</td><td>{:.0f}%</td><td>{:.0f}%</td>"
                   "<td>{:.0f}%</td><td>{:.2f}</td><td>{:g}</td></tr>\n",
                   escape(rep.components[c]), cm.detection, cm.runs, cm.exact ? " exact" : "",
                   100 * cm.correct.value, 100 * cm.group.value, 100 * cm.wrong.value, 100 * cm.none.value,
                   cm.tests.value, cm.tests_p95);
  }
  return t + "</table>\n";
}

// The id counts from 1 and is the target of the links in comparison_table, so both places must
// number the rules alike.
std::string rule_section(const Report& rep, std::size_t index) {
  const Measures& ms = rep.measures[index];
  std::string s = fmt::format("<section class=\"rule\" id=\"rule-{}\">\n<h2>{}</h2>\n", index + 1,
                              escape(rep.rules[index]));
  s += summary_table(rep, ms, index);
  s += "<h3>Confusion heat map</h3>\n<p>Rows: the true fault; columns: the component a session "
       "concluded on (blue: the conclusion held the true fault; red, with its count: it did not; a group "
       "shares its runs among its members) and, last, no conclusion (grey).</p>\n";
  s += heat_map_svg(rep, ms, index);
  s += "<h3>Wrong conclusions</h3>\n" + wrong_table(rep, ms);
  s += "<h3>Session lengths</h3>\n" + histogram_svg(ms, index);
  s += "<h3>Components, worst first</h3>\n" + components_table(rep, ms);
  return s + "</section>\n";
}

std::string comparison_table(const Report& rep) {
  std::string t = fmt::format(
      "<p>Least mean tests {:.3f} ({} conclusion classes; entropy {:.3f} bits; a rule that may end off the "
      "class in {:g} % of sessions could need as few as {:.2f}).</p>\n<table id=\"comparison\"><tr><th>Rule</th>"
      "<th>Alone %</th><th>Group %</th><th>Wrong %</th><th>None %</th><th>Tests</th><th>p95</th>"
      "<th>Cost</th><th>p95</th><th>/least</th></tr>\n",
      rep.bounds.least_tests, rep.bounds.classes, rep.bounds.entropy_bits, 100.0 * (1.0 - rep.stop),
      rep.bounds.fano_tests);
  for (std::size_t i = 0; i < rep.rules.size(); ++i) {
    const Measures& ms = rep.measures[i];
    fmt::format_to(std::back_inserter(t),
                   "<tr><td><a href=\"#rule-{}\">{}</a></td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
                   "<td>{:g}</td><td>{}</td><td>{:g}</td><td>{}</td></tr>\n",
                   i + 1, escape(rep.rules[i]), escape(rate_cell(ms.correct)), escape(rate_cell(ms.group)),
                   escape(rate_cell(ms.wrong)), escape(rate_cell(ms.none)), escape(with_error(ms.tests)),
                   ms.tests_p95, escape(with_error(ms.cost)), ms.cost_p95,
                   escape(over_least_text(rep, ms)));
  }
  return t + "</table>\n";
}

}  // namespace

std::string report_html(const Report& rep) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>zor evaluate</title>\n<style>body{font-family:sans-serif;margin:2em}"
      "table{border-collapse:collapse;margin-bottom:1em}"
      "td,th{padding:2px 8px;border-bottom:1px solid #ddd;text-align:right}"
      "td:first-child,th:first-child{text-align:left}section{margin-top:2em}</style></head><body>\n";
  page += fmt::format("<h1>zor evaluate: {}</h1>\n", escape(rep.model_given));
  // Placed before all figures, so that a reader learns first that they rest on only part of the
  // planned runs.
  if (rep.partial) {
    page += fmt::format("<p id=\"partial\"><strong>Partial report</strong>: interrupted after {} of "
                        "{} runs.</p>\n",
                        rep.done, rep.total);
  }
  page += fmt::format("<p>{}</p>\n", escape(header_line(rep, "; ")));
  page += "<p>&#177; one standard error over the runs (answers and the library's own sampling noise); "
          "[a, b] a 95 % Wilson interval for a rate near 0 or 1; exact: every answer branch played and "
          "every run agrees.</p>\n";
  // The comparison comes first and links down to the sections. These are written for each rule in
  // either case, so a report on a single rule has one section and no table above it.
  if (rep.compare) page += comparison_table(rep);
  for (std::size_t i = 0; i < rep.rules.size(); ++i) page += rule_section(rep, i);
  page += "</body></html>\n";
  return page;
}

}  // namespace zor::frontend::evaluate_report
