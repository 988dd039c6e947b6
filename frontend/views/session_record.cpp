// The session's log and HTML page (see session_record.hpp).
#include "views/session_record.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "text.hpp"
#include "views/decision.hpp"
#include "views/instructions.hpp"

namespace zor::frontend::record {
namespace {

// Text for HTML: valid UTF-8, the five special characters escaped.
std::string html(const std::string& text) { return output::html_text(text, output::Apostrophe::kEscaped); }

// Line colours, told apart by the names beside the lines and the markers too.
constexpr const char* kColours[] = {"#c0392b", "#2471a3", "#1e8449", "#b9770e", "#7d3c98", "#566573"};
// The last two shapes repeat the first two, so those lines differ by colour alone.
constexpr const char* kMarkers[] = {"circle", "square", "diamond", "triangle", "circle", "square"};
// lines() and legend() index both tables by a line's rank, which runs up to kChartLines; raising
// that constant without adding entries stops the build here.
static_assert(sizeof kColours / sizeof *kColours == kChartLines);
static_assert(sizeof kMarkers / sizeof *kMarkers == kChartLines);

// Every shape is centred on (x, y), so callers pass the data point itself; the square, for one,
// starts half its 7 pixels up and to the left. A name that matches none of the tests draws a
// circle.
std::string marker(const char* shape, double x, double y, const char* colour) {
  if (std::strcmp(shape, "square") == 0) {
    return fmt::format("<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"7\" height=\"7\" fill=\"{}\"/>", x - 3.5,
                       y - 3.5, colour);
  }
  if (std::strcmp(shape, "diamond") == 0) {
    return fmt::format("<polygon points=\"{:.1f},{:.1f} {:.1f},{:.1f} {:.1f},{:.1f} {:.1f},{:.1f}\" "
                       "fill=\"{}\"/>",
                       x, y - 5, x + 5, y, x, y + 5, x - 5, y, colour);
  }
  if (std::strcmp(shape, "triangle") == 0) {
    return fmt::format("<polygon points=\"{:.1f},{:.1f} {:.1f},{:.1f} {:.1f},{:.1f}\" fill=\"{}\"/>", x,
                       y - 5, x + 5, y + 4, x - 5, y + 4, colour);
  }
  return fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"{}\"/>", x, y, colour);
}

// Room a label takes, in pixels, at the chart's font sizes (a generous
// average advance, so that no label is cut in any common sans-serif font).
double text_px(const std::string& text, double font) {
  // Each character counts as 0.62 of the font size: "T2 failed" has 9 characters and at size 11
  // takes about 61.4 pixels.
  return 0.62 * font * static_cast<double>(output::display_width(text));
}

// A group's line: the sum of its members' fault probabilities at each step.
std::vector<double> group_sums(const Report& r, const GroupLine& g) {
  std::vector<double> sums;
  for (const Snapshot& s : r.history) {
    double sum = 0.0;
    for (const std::string& m : g.members) {
      // Members are matched by name. One that is not found gets the index components.size(), which
      // the size test below drops as long as a snapshot has no more values than there are
      // components.
      const auto k = static_cast<std::size_t>(
          std::find(r.components.begin(), r.components.end(), m) - r.components.begin());
      if (k < s.fault.size()) sum += s.fault[k];
    }
    sums.push_back(sum);
  }
  return sums;
}

std::string group_name(const GroupLine& g) {
  std::string name;
  // The separator goes before each name but the first, giving for example "R1 + R2".
  for (const std::string& m : g.members) name += (name.empty() ? "" : " + ") + m;
  return name;
}

// Where the chart's parts go: the margins hold the step labels (rotated by
// 30 degrees, ending at their step) and the legend whole.
struct Layout {
  // These margins are the smallest used; layout_of() widens them for long labels and names, while
  // the plot's width stays fixed.
  double left = 56, right = 150, top = 20, bottom = 70, width = 0, height = 0;
  double plot_w = 514, plot_h = 0;
  std::size_t steps = 0;

  [[nodiscard]] double x_of(std::size_t step) const {
    // A single step sits in the middle, which also avoids dividing by zero. Three steps with a
    // left margin of 56 fall at 56, 313 and 570.
    return left + (steps <= 1 ? plot_w / 2
                              : plot_w * static_cast<double>(step) / static_cast<double>(steps - 1));
  }
  // SVG's y grows downwards, so probability 1 lies at the top edge. The clamp keeps a sum that
  // rounds to just over 1 inside the frame.
  [[nodiscard]] double y_of(double p) const { return top + plot_h * (1.0 - std::clamp(p, 0.0, 1.0)); }
};

Layout layout_of(const Report& r) {
  // A label tilted by 30 degrees reaches this share of its length sideways and half of it (the
  // sine) downwards; the left and bottom margins below use the two factors.
  constexpr double kCos30 = 0.866;
  double first_label = 0.0;
  double longest_label = 0.0;
  for (std::size_t s = 0; s < r.history.size(); ++s) {
    const double w = text_px(r.history[s].label, 11);
    // The first label matters for the left margin because, with several steps, it ends at the
    // plot's left edge and runs out beyond it.
    if (s == 0) first_label = w;
    longest_label = std::max(longest_label, w);
  }
  double longest_legend = 0.0;
  // All components are measured, not just those that end up drawn, so the margin may be wider than
  // the visible legend needs.
  for (const std::string& c : r.components) longest_legend = std::max(longest_legend, text_px(c, 12));
  for (const GroupLine& g : r.groups) longest_legend = std::max(longest_legend, text_px(group_name(g), 12));
  Layout l;
  l.left = std::max(l.left, 12.0 + first_label * kCos30);
  // Legend text starts 70 pixels right of the plot, so 84 leaves 14 spare after the longest name.
  l.right = std::max(l.right, 84.0 + longest_legend);
  l.bottom = std::max(l.bottom, 34.0 + longest_label * 0.5);
  l.width = std::ceil(l.left + l.plot_w + l.right);
  // The plot gets whatever height the margins leave, and never less than 250: with the smallest
  // margins 20 + 250 + 70 gives the 340 used as the floor.
  l.height = std::ceil(std::max(340.0, l.top + 250.0 + l.bottom));
  l.plot_h = l.height - l.top - l.bottom;
  // x_of() depends on this count, and the drawing loops use it as their bound when indexing
  // history.
  l.steps = r.history.size();
  return l;
}

// The components drawn: highest fault probability reached, then model order.
std::vector<std::size_t> drawn_components(const Report& r) {
  const std::size_t nc = r.components.size();
  std::vector<std::size_t> order(nc);
  std::vector<double> peak(nc, 0.0);
  for (std::size_t k = 0; k < nc; ++k) {
    order[k] = k;
    for (const Snapshot& s : r.history) {
      // Values that are not finite, as after a contradiction, are passed over. A not-a-number peak
      // would break the ordering the sort relies on.
      if (k < s.fault.size() && std::isfinite(s.fault[k])) peak[k] = std::max(peak[k], s.fault[k]);
    }
  }
  // The stable sort keeps components with equal peaks in model order, so the same report always
  // draws the same lines in the same colours.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return peak[a] > peak[b]; });
  // With fewer components than kChartLines all of them are kept; the limit also keeps the ranks
  // inside the colour and marker tables.
  order.resize(std::min(order.size(), kChartLines));
  return order;
}

// Room along the axis one step label needs: labels slanted by 30 degrees
// overlap when their starts are closer than their height over sin 30.
constexpr double kLabelGap = 11.0 / 0.5 + 2.0;

// Which step labels the axis shows: every n-th, so that none overlaps.
std::size_t label_every(const Layout& l) {
  if (l.steps <= 1) return 1;
  const double spacing = l.plot_w / static_cast<double>(l.steps - 1);
  return static_cast<std::size_t>(std::max(1.0, std::ceil(kLabelGap / spacing)));
}

// The frame, the probability ticks, the stop level and the step labels.
std::string axes(const Report& r, const Layout& l) {
  std::string svg = fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#fbfbfb\" "
                                "stroke=\"#999\"/>\n",
                                l.left, l.top, l.plot_w, l.plot_h);
  for (int tick = 0; tick <= 4; ++tick) {
    const double p = tick / 4.0;
    svg += fmt::format("<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#ddd\"/>"
                       "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"11\" text-anchor=\"end\">{:.2f}</text>\n",
                       l.left, l.y_of(p), l.left + l.plot_w, l.y_of(p), l.left - 6, l.y_of(p) + 4, p);
  }
  svg += fmt::format("<line class=\"stop\" x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
                     "stroke=\"#333\" stroke-dasharray=\"6 4\"/><text x=\"{:.1f}\" y=\"{:.1f}\" "
                     "font-size=\"11\">stop level {:.4f}</text>\n",
                     l.left, l.y_of(r.stop), l.left + l.plot_w, l.y_of(r.stop), l.left + 4, l.y_of(r.stop) - 4,
                     r.stop);
  const double label_y = l.top + l.plot_h + 16;
  const std::size_t every = label_every(l);
  for (std::size_t s = 0; s < l.steps; ++s) {
    const std::size_t last = l.steps - 1;
    // Every `every`-th step and the last; one too near the last gives way to it.
    if (s != last && (s % every != 0 || last - s < every)) continue;
    svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"11\" text-anchor=\"end\" "
                       "transform=\"rotate(-30 {:.1f} {:.1f})\">{}</text>\n",
                       l.x_of(s), label_y, l.x_of(s), label_y, html(r.history[s].label));
  }
  svg += fmt::format("<text x=\"14\" y=\"{:.1f}\" font-size=\"12\" transform=\"rotate(-90 14 {:.1f})\" "
                     "text-anchor=\"middle\">fault probability</text>\n",
                     l.top + l.plot_h / 2, l.top + l.plot_h / 2);
  return svg;
}

// One line with markers per component drawn, then each group's sum dashed:
// what the stop level is compared with.
std::string lines(const Report& r, const Layout& l, const std::vector<std::size_t>& order) {
  std::string svg;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t k = order[i];
    std::string points;
    std::string marks;
    for (std::size_t s = 0; s < l.steps; ++s) {
      const double f = k < r.history[s].fault.size() ? r.history[s].fault[k] : std::nan("");
      if (!std::isfinite(f)) continue;
      points += fmt::format("{}{:.1f},{:.1f}", points.empty() ? "" : " ", l.x_of(s), l.y_of(f));
      marks += marker(kMarkers[i], l.x_of(s), l.y_of(f), kColours[i]);
    }
    svg += fmt::format("<g class=\"suspect\" data-name=\"{}\"><polyline fill=\"none\" stroke=\"{}\" "
                       "stroke-width=\"2\" points=\"{}\"/>{}</g>\n",
                       html(r.components[k]), kColours[i], points, marks);
  }
  for (const GroupLine& g : r.groups) {
    const std::vector<double> sums = group_sums(r, g);
    // One polyline per run of consecutive steps at which the group was named.
    std::string runs;
    std::string points;
    for (std::size_t i = 0; i < g.steps.size(); ++i) {
      const std::size_t s = g.steps[i];
      if (s >= l.steps) continue;
      points += fmt::format("{}{:.1f},{:.1f}", points.empty() ? "" : " ", l.x_of(s), l.y_of(sums[s]));
      if (i + 1 < g.steps.size() && g.steps[i + 1] == s + 1) continue;
      if (points.find(' ') == std::string::npos) {  // a single step: a short dash marks it
        runs += fmt::format("<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#111\" "
                            "stroke-width=\"2\"/>",
                            l.x_of(s) - 6, l.y_of(sums[s]), l.x_of(s) + 6, l.y_of(sums[s]));
      } else {
        runs += fmt::format("<polyline fill=\"none\" stroke=\"#111\" stroke-width=\"2\" stroke-dasharray=\"2 3\" "
                            "points=\"{}\"/>",
                            points);
      }
      points.clear();
    }
    svg += fmt::format("<g class=\"group\" data-name=\"{}\">{}</g>\n", html(group_name(g)), runs);
  }
  return svg;
}

// The legend, in the order of the lines, then the groups.
std::string legend(const Report& r, const Layout& l, const std::vector<std::size_t>& order) {
  std::string svg;
  const double x = l.left + l.plot_w;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Rows are 18 pixels apart: with the top at 20 the first baseline is at 34, the second at 52.
    const double y = l.top + 14 + 18.0 * static_cast<double>(i);
    svg += fmt::format("<g class=\"legend\">{}<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"12\">{}</text></g>\n",
                       marker(kMarkers[i], x + 60, y - 4, kColours[i]), x + 70, y, html(r.components[order[i]]));
  }
  for (std::size_t i = 0; i < r.groups.size(); ++i) {
    // Group rows continue below the component rows. After six components the first group sits at
    // 20 + 14 + 6 * 18 = 142.
    const double y = l.top + 14 + 18.0 * static_cast<double>(order.size() + i);
    svg += fmt::format("<g class=\"legend\"><line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
                       "stroke=\"#111\" stroke-width=\"2\" stroke-dasharray=\"2 3\"/><text x=\"{:.1f}\" "
                       "y=\"{:.1f}\" font-size=\"12\">{}</text></g>\n",
                       x + 52, y - 4, x + 66, y - 4, x + 70, y, html(group_name(r.groups[i])));
  }
  return svg;
}

std::string chart(const Report& r) {
  const Layout l = layout_of(r);
  // The order is worked out once and handed to both lines() and legend(), so the two cannot
  // disagree about ranks.
  const std::vector<std::size_t> order = drawn_components(r);
  // The viewBox repeats the width and height, so one unit of every coordinate is one pixel at the
  // page's normal scale.
  std::string svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"chart\" width=\"{0}\" height=\"{1}\" "
      "viewBox=\"0 0 {0} {1}\" role=\"img\" aria-label=\"fault probability of the top suspects "
      "after each step\">\n",
      l.width, l.height);
  svg += "<title>Fault probability of the top suspects after each step</title>\n";
  svg += axes(r, l) + lines(r, l, order) + legend(r, l, order);
  return svg + "</svg>\n";
}

}  // namespace

std::vector<GroupLine> groups_of(const std::vector<Snapshot>& history) {
  std::vector<GroupLine> out;
  for (std::size_t s = 0; s < history.size(); ++s) {
    if (history[s].group.empty()) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const GroupLine& g) { return g.members == history[s].group; });
    if (it == out.end()) it = out.insert(out.end(), GroupLine{history[s].group, 0.0, {}});
    it->steps.push_back(s);
  }
  return out;
}

std::string now_utc() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Only the part below a second is kept; the format below pads it to three digits, so 7 ms is
  // written as 007.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char text[32] = {};
  const std::tm* utc = std::gmtime(&seconds);
  // Callers get an empty string when the time cannot be converted or formatted.
  if (utc == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", utc) == 0) return "";
  return fmt::format("{}.{:03}Z", text, ms);
}

std::string log_line(const output::Json& object) {
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string unwritten_text(const char* what, const std::string& path_given, const std::string& reason) {
  return fmt::format("the {} {} could not be written: {}", what, path_given, reason);
}

using output::Json;
using views::test_name;

Json action_json(const char* action, const std::vector<std::string>& tests, const session::Step& step) {
  return {{"action", action},
          {"test", output::text(test_name(tests, step.test))},
          {"test_index", step.test},
          {"test_number", step.test + 1},
          {"answer", session::answer_word(step.answer)},
          {"chosen", session::chosen_word(step.chosen)}};
}

void mark_confirming(Json& action, const std::vector<std::string>& components, const confirm::Check& check) {
  Json members = Json::array();
  for (const int m : check.members) {
    members.push_back(output::text(m >= 0 && static_cast<std::size_t>(m) < components.size()
                                       ? components[static_cast<std::size_t>(m)]
                                       : fmt::format("#{}", m)));
  }
  action["confirming"] = true;
  action["prediction"] = {{"members", std::move(members)},
                          {"outcome", check.predicts_pass ? "passed" : "failed"},
                          {"certainty", check.certainty}};
}

Json replace_action(const char* action, const std::vector<std::string>& components, const session::Step& step,
                    const repair::Costs& costs) {
  const auto k = static_cast<std::size_t>(step.component);
  return {{"action", action},
          {"component", output::text(components.at(k))},
          {"component_index", step.component},
          {"answer", session::answer_word(step.answer)},
          {"chosen", session::chosen_word(step.chosen)},
          {"replacement_cost", costs.replace.at(k)},
          {"check_cost", costs.check}};
}

Json tally_json(const session::Tally& t) {
  return {{"tests", t.tests},           {"replacements", t.replacements},         {"checks", t.checks},
          {"test_cost", t.test_cost},   {"replacement_cost", t.replacement_cost}, {"check_cost", t.check_cost},
          {"total", t.total}};
}

namespace {

double cost_of(const SessionView& v) {
  return v.repair ? session::tally(v.path, *v.repair).total : v.path.cost(v.costs);
}

}  // namespace

Json suspects_json(const SessionView& v) {
  const bool contradiction = v.decision.verdict == rules::Verdict::kContradiction;
  Json list = Json::array();
  for (const rules::Ranked& rk : v.decision.ranking) {
    if (!(rk.fault > 0.0) && !std::isnan(rk.fault)) continue;
    Json item;
    output::put_text(item, "name", v.components[static_cast<std::size_t>(rk.component)]);
    item["fault"] = std::isnan(rk.fault) ? Json(nullptr) : Json(rk.fault);
    if (!contradiction) {
      item["rank"] = rk.rank;
      item["tied"] = rk.tied;
    }
    list.push_back(std::move(item));
  }
  return list;
}

Json path_json(const std::vector<std::string>& tests, const session::Path& path, const std::vector<double>& costs,
               bool numbered, const std::vector<std::string>& components, const std::optional<repair::Costs>& repair) {
  Json items = Json::array();
  for (const session::Step& step : path.live()) {
    Json item;
    if (step.kind == session::Kind::kReplace) {
      const auto k = static_cast<std::size_t>(step.component);
      output::put_text(item, "replace", components.at(k));
      item["component_index"] = step.component;
      item["answer"] = session::answer_word(step.answer);
      item["chosen"] = session::chosen_word(step.chosen);
      item["cost"] = repair->replace.at(k);
      item["check_cost"] = repair->check;
      items.push_back(std::move(item));
      continue;
    }
    output::put_text(item, "test", test_name(tests, step.test));
    item["index"] = step.test;
    if (numbered) item["number"] = step.test + 1;
    item["answer"] = session::answer_word(step.answer);
    item["chosen"] = session::chosen_word(step.chosen);
    item["cost"] = costs[static_cast<std::size_t>(step.test)];
    items.push_back(std::move(item));
  }
  return items;
}

Json step_record(const SessionView& v, const std::string& time, const Json& action) {
  const rules::Decision& d = v.decision;
  Json r;
  r["session"] = v.session;
  r["step"] = v.steps;
  r["time"] = time;
  for (const auto& [key, value] : action.items()) r[key] = value;
  r["consistent"] = d.verdict != rules::Verdict::kContradiction;
  r["plausible"] = d.plausible;
  r["suspects"] = suspects_json(v);
  if (v.repair) {
    r["recommendation"] = views::action_json(v.components, v.tests, v.next);
  } else if (d.verdict == rules::Verdict::kRecommend) {
    const auto it = std::find_if(d.candidates.begin(), d.candidates.end(),
                                 [&](const rules::CandidateOut& c) { return c.recommended; });
    Json rec;
    output::put_text(rec, "test", test_name(v.tests, d.recommended));
    rec["index"] = d.recommended;
    rec["number"] = d.recommended + 1;
    rec["score"] = it->score;
    rec["cost"] = it->cost;
    r["recommendation"] = std::move(rec);
  } else {
    r["recommendation"] = nullptr;
  }
  r["cost"] = cost_of(v);
  if (v.repair) r["tally"] = tally_json(session::tally(v.path, *v.repair));
  return r;
}

Json summary_json(const SessionView& v, session::End e, int exit_code, const std::string& conclusion) {
  const rules::Decision& d = v.decision;
  Json r;
  r["action"] = "end";
  r["outcome"] = session::end_word(e);
  r["exit_code"] = exit_code;
  r["consistent"] = d.verdict != rules::Verdict::kContradiction;
  r["plausible"] = d.plausible;
  output::put_text(r, "conclusion", session::decided(e) ? conclusion : std::string());
  r["component"] = nullptr;
  if (e == session::End::kComponent) {
    Json c;
    const auto k = static_cast<std::size_t>(d.conclusion.members.front());
    output::put_text(c, "name", v.components[k]);
    c["fault"] = v.fault[k];
    r["component"] = std::move(c);
  }
  r["group"] = nullptr;
  if (session::names_group(e)) {
    Json members = Json::array();
    for (const int m : d.conclusion.members) members.push_back(output::text(v.components[static_cast<std::size_t>(m)]));
    r["group"] = {{"members", std::move(members)}, {"identical_rows", d.conclusion.identical_rows},
                  {"fault", d.conclusion.fault}};
  }
  if (e == session::End::kFixed) {
    const std::vector<session::Step> live = v.path.live();
    const auto it = std::find_if(live.begin(), live.end(), [](const session::Step& s) {
      return s.kind == session::Kind::kReplace && s.answer == session::Answer::kFixed;
    });
    Json c;
    output::put_text(c, "name", v.components.at(static_cast<std::size_t>(it->component)));
    c["replaced"] = true;
    r["component"] = std::move(c);
  }
  r["suspects"] = suspects_json(v);
  r["cost"] = cost_of(v);
  if (v.repair) r["tally"] = tally_json(session::tally(v.path, *v.repair));
  r["steps"] = v.steps;
  return r;
}

Json start_action(const SessionSettings& s, const std::string& time, const std::optional<std::string>& model_sha256,
                  const std::vector<std::string>& tests, const session::Path& path) {
  Json r;
  r["started"] = time;
  output::put_path(r, "model", s.model_given, s.model);
  r["model_sha256"] = model_sha256 ? Json(*model_sha256) : Json(nullptr);
  r["action"] = "start";
  r["zor_version"] = output::version();
  r["strategy"] = s.strategy;
  r["choose"] = s.choose;
  r["stop"] = s.stop;
  put_people(r, s);
  for (const auto& [key, given, absolute, sha] :
       {std::tuple{"costs", &s.costs_given, &s.costs, &s.costs_sha256},
        std::tuple{"repair_costs", &s.repair_costs_given, &s.repair_costs, &s.repair_costs_sha256},
        std::tuple{"tests", &s.tests_given, &s.tests, &s.tests_sha256}}) {
    const std::string digest = std::string(key) + "_sha256";
    if (absolute->empty()) {
      r[key] = nullptr;
      r[digest] = nullptr;
      continue;
    }
    output::put_path(r, key, *given, *absolute);
    r[digest] = sha->empty() ? Json(nullptr) : Json(*sha);
  }
  if (s.repair) {
    r["check_cost"] = s.check_cost;
    r["check_cost_given"] = s.check_cost_given.empty() ? Json(nullptr) : Json(s.check_cost_given);
    r["exact"] = s.exact;
  }
  Json known = Json::array();
  for (const session::Step& step : path.taken()) {
    if (!session::known(step)) continue;
    Json item = action_json("known", tests, step);
    item.erase("action");
    known.push_back(std::move(item));
  }
  if (!known.empty()) r["known"] = std::move(known);
  return r;
}

void put_people(Json& r, const SessionSettings& s) {
  for (const auto& [key, value] : {std::pair{"unit", &s.unit}, std::pair{"operator", &s.operator_name},
                                   std::pair{"station", &s.station}}) {
    if (value->empty()) {
      r[key] = nullptr;
    } else {
      output::put_text(r, key, *value);
    }
  }
}

Json end_record(const SessionView& v, const std::string& time, const Json& summary) {
  Json last{{"session", v.session}, {"step", v.steps}, {"time", time}};
  for (const auto& [key, value] : summary.items()) last[key] = value;
  return last;
}

Json session_json(const SessionView& v, const SessionSettings& s, const Json& findings, const Json& summary) {
  Json out = output::envelope();
  output::put_path(out, "model", s.model_given, s.model);
  out["session"] = v.session;
  out["strategy"] = s.strategy;
  out["choose"] = s.choose;
  out["stop"] = s.stop;
  put_people(out, s);
  out["findings"] = findings;
  for (const auto& [key, value] : summary.items()) out[key] = value;
  out["path"] = path_json(v.tests, v.path, v.costs, true, v.components, v.repair);
  if (v.repair) {
    Json rc;
    rc["replacement_costs"] = v.repair->replace;
    rc["check_cost"] = v.repair->check;
    out["repairs"] = std::move(rc);
  }
  if (!s.log.empty()) output::put_path(out, "log", s.log_given, s.log);
  if (!s.report.empty()) output::put_path(out, "report", s.report_given, s.report);
  return out;
}

std::string report_html(const Report& r) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>zor session on " + html(r.model) + "</title>\n"
      "<style>\nbody{font-family:sans-serif;margin:2em;color:#222}\n"
      "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:.25em .6em;text-align:left}\n"
      "th{background:#eee}#head th{background:none;border:none;padding-left:0}#head td{border:none}dl.instruction dt{font-weight:bold}dl.instruction dd{margin:0 0 .3em 1.5em}\n"
      "tr.undone td{color:#888;text-decoration:line-through}.conclusion{font-size:1.15em;font-weight:bold}\n</style>\n</head>\n<body>\n";
  page += "<h1>Session on " + html(r.model) + "</h1>\n";
  page += "<table id=\"head\">\n";
  const std::pair<const char*, std::string> rows[] = {
      {"Unit", r.unit.empty() ? "not given" : r.unit},
      {"Operator", r.operator_name.empty() ? "not given" : r.operator_name},
      {"Station", r.station.empty() ? "not given" : r.station},
      {"Started", r.started},
      {"Taken up again", r.taken_up},
      {"Session", r.session},
      {"Tests chosen by", r.rule},
      {"Stop level", fmt::format("{:.4f}", r.stop)},
      {"zor", output::version()},
  };
  for (const auto& [what, value] : rows) {
    if (value.empty()) continue;
    page += std::string("<tr><th>") + what + "</th><td>" + html(value) + "</td></tr>\n";
  }
  page += "</table>\n";
  page += "<p class=\"conclusion\" id=\"conclusion\">" + html(r.conclusion) + "</p>\n";
  if (!r.next_test.empty()) {
    page += "<h2>Next test</h2>\n<p id=\"next\">" + html(r.next_test) + "</p>\n";
    if (r.next_instruction) page += views::instruction_html(*r.next_instruction);
  }
  page += "<h2>Path</h2>\n";
  if (r.path.empty()) {
    page += "<p id=\"path\">No test run.</p>\n";
  } else {
    // The tests' descriptions, in a column of their own when the instructions give some.
    const bool what = std::any_of(r.path.begin(), r.path.end(), [](const PathEntry& e) { return !e.what.empty(); });
    page += fmt::format("<table id=\"path\">\n<tr><th>Step</th><th>{}</th>{}<th>Outcome</th><th>Chosen</th>"
                        "<th>Cost so far</th></tr>\n",
                        r.tally ? "Test or replacement" : "Test", what ? "<th>What</th>" : "");
    double so_far = 0.0;
    for (std::size_t i = 0; i < r.path.size(); ++i) {
      const PathEntry& e = r.path[i];
      if (!e.undone && e.answer != "skipped") so_far += e.cost;
      page += fmt::format("<tr{}><td>{}</td><td>{}</td>{}<td>{}</td><td>{}</td><td>{:g}</td></tr>\n",
                          e.undone ? " class=\"undone\"" : "", i + 1, html(e.test),
                          what ? "<td>" + html(e.what) + "</td>" : std::string(),
                          html(e.answer) + (e.undone ? " (undone)" : ""), html(e.chosen), so_far);
    }
    page += "</table>\n";
  }
  if (r.tally) {
    const session::Tally& t = *r.tally;
    page += fmt::format("<p id=\"tally\">Tests {} (cost {:g}), replacements {} (cost {:g}), checks {} (cost {:g}); "
                        "total cost {:g}.</p>\n",
                        t.tests, t.test_cost, t.replacements, t.replacement_cost, t.checks, t.check_cost, t.total);
  } else {
    page += fmt::format("<p>Total cost: {:g}.</p>\n", r.cost);
  }
  page += "<h2>Fault probability after each step</h2>\n";
  page += chart(r);
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace zor::frontend::record
