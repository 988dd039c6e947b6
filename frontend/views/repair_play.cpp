// zor evaluate --repair-costs as text and JSON (see repair_play.hpp).
#include "views/repair_play.hpp"

#include <fmt/format.h>

#include "views/digits.hpp"
#include "views/evaluate_parts.hpp"

namespace zor::frontend::views {
namespace {

bool exact(const RepairPlayView& v) { return !v.figures.empty() && v.figures.front().repairs == 0; }

// "77.9 (1.2)": the value to the digits its standard error allows and the
// error beside it; an exact value (no error) alone, as evaluate's other
// exact figures (up to four decimals).
std::string with_se(const repair_play::Figure& f, const char* unit, double scale, bool exact) {
  if (exact) return evaluate_report::exact_text(f.value * scale) + unit;
  const double se = f.se * scale;
  return digits::with_noise(f.value * scale, se) + unit + " (" + digits::with_noise(se, se) + unit + ")";
}

output::Json figure_json(const repair_play::Figure& f) { return {{"value", f.value}, {"standard_error", f.se}}; }

}  // namespace

std::string repair_play_text(const RepairPlayView& v) {
  std::string out = fmt::format("Repairs on {}: {} components, {} tests\n", v.model_given, v.components, v.tests);
  out += fmt::format("The check after each replacement costs {:g}{}.\n", v.costs.check,
                     v.check_given ? "" : " (the median test cost)");
  if (exact(v)) {
    out += "Played on the model's matrix, exact over every fault and answer.\n\n";
  } else {
    out += fmt::format("Played on the model's matrix: {} repairs drawn per component (seed {}), the same\n"
                       "draws for every policy; in brackets the standard error.\n\n",
                       v.runs, v.seed);
  }
  // A column per policy, a row per figure: three policies fit 80 columns.
  const bool compared = v.policies.size() > 1 && v.policies.front() == "today";
  const bool ex = exact(v);
  auto row = [&](const char* label, auto cell) {
    std::string line = fmt::format("{:<16}", label);
    for (std::size_t p = 0; p < v.figures.size(); ++p) line += fmt::format("{:>20}", cell(v.figures[p], p));
    out += line + "\n";
  };
  row("", [&](const repair_play::Figures&, std::size_t p) {
    return v.policies[p] == "today" ? fmt::format("today {:g}", v.stop) : v.policies[p];
  });
  row("Cost", [&](const repair_play::Figures& f, std::size_t) { return with_se(f.cost, "", 1.0, ex); });
  if (compared) {
    row("  vs today", [&](const repair_play::Figures& f, std::size_t) {
      return f.vs_first ? with_se(*f.vs_first, " %", 100.0, ex) : std::string();
    });
  }
  row("Replacements", [&](const repair_play::Figures& f, std::size_t) {
    return with_se(f.replacements, "", 1.0, ex);
  });
  row("First right", [&](const repair_play::Figures& f, std::size_t) {
    return with_se(f.first_right, "", 1.0, ex);
  });
  row("Tests", [&](const repair_play::Figures& f, std::size_t) { return with_se(f.tests, "", 1.0, ex); });
  if (compared) {
    out += fmt::format("\ntoday {:g}: tests by information up to the stop level {:g}, then the most\n"
                       "probable part replaced; the repair rule and the exact optimum choose by the\n"
                       "expected cost of the whole repair. First right: the first part replaced was\n"
                       "the faulty one.\n",
                       v.stop, v.stop);
  }
  return out;
}

output::Json repair_play_json(const RepairPlayView& v) {
  output::Json out = output::envelope();
  out["command"] = "evaluate";
  output::put_path(out, "model", v.model_given, v.model);
  output::Json r;
  r["check_cost"] = v.costs.check;
  r["check_cost_given"] = v.check_given;
  r["played"] = exact(v) ? "exact" : "drawn";
  r["runs"] = exact(v) ? 0 : v.runs;
  r["seed"] = v.seed;
  r["stop"] = v.stop;
  output::Json list = output::Json::array();
  const bool compared = v.policies.size() > 1 && v.policies.front() == "today";
  for (std::size_t p = 0; p < v.figures.size(); ++p) {
    const repair_play::Figures& f = v.figures[p];
    list.push_back({{"policy", v.policies[p]},
                    {"cost", figure_json(f.cost)},
                    {"replacements", figure_json(f.replacements)},
                    {"first_right", figure_json(f.first_right)},
                    {"tests", figure_json(f.tests)},
                    {"repairs", f.repairs},
                    {"vs_today", compared && f.vs_first ? figure_json(*f.vs_first) : output::Json(nullptr)}});
  }
  r["policies"] = std::move(list);
  out["repairs"] = std::move(r);
  return out;
}

}  // namespace zor::frontend::views
