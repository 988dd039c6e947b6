// The decision on one state of the evidence (see decision.hpp).
#include "views/decision.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/color.h>
#include <fmt/format.h>

#include "views/check.hpp"
#include "views/tables.hpp"

namespace zor::frontend::views {
namespace {

using output::Json;
using tables::cell;
using tables::either;
using tables::paint;

Json number_or_null(double v) { return std::isnan(v) ? Json(nullptr) : Json(v); }

bool consistent(const DecisionView& v) {
  return v.decision.verdict != rules::Verdict::kContradiction;
}

std::vector<std::string> names_of(const DecisionView& v, const std::vector<int>& components) {
  std::vector<std::string> names;
  for (int c : components) names.push_back(v.comps[static_cast<std::size_t>(c)].name);
  return names;
}

std::vector<std::string> pick(const std::vector<std::string>& names, const std::vector<int>& which) {
  std::vector<std::string> out;
  for (int i : which) {
    out.push_back(i >= 0 && static_cast<std::size_t>(i) < names.size() ? names[static_cast<std::size_t>(i)]
                                                                        : fmt::format("#{}", i));
  }
  return out;
}

std::string all_of_them(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// "C2 0.9110, C3 0.0890": the suspects an ending leaves.
std::string suspects_text(const std::vector<std::string>& component_names, const rules::Decision& d) {
  std::string text;
  for (int m : d.conclusion.members) {
    if (!text.empty()) text += ", ";
    const auto it = std::find_if(d.ranking.begin(), d.ranking.end(),
                                 [&](const rules::Ranked& r) { return r.component == m; });
    text += fmt::format("{} {:.4f}", pick(component_names, {m}).front(),
                        it == d.ranking.end() ? 0.0 : it->fault);
  }
  return text;
}

const char* split_by(const rules::Group& g) {
  return g.identical_rows ? "no test of the model tells them apart" : "no test left tells them apart";
}

Json components_json(const DecisionView& v) {
  Json out = Json::array();
  for (const rules::Ranked& r : v.decision.ranking) {
    const ComponentState& c = v.comps[static_cast<std::size_t>(r.component)];
    Json item{{"rank", consistent(v) ? Json(r.rank) : Json(nullptr)}, {"tied", r.tied},
              {"index", r.component}};
    output::put_text(item, "name", c.name);
    item["apriori"] = number_or_null(c.apriori);
    item["good"] = number_or_null(c.good);
    item["fault"] = number_or_null(fault_of(c));
    out.push_back(std::move(item));
  }
  return out;
}

Json groups_json(const DecisionView& v) {
  Json out = Json::array();
  for (const rules::Group& g : v.decision.groups) {
    Json members = Json::array();
    for (const std::string& n : names_of(v, g.members)) members.push_back(output::text(n));
    out.push_back(
        {{"members", std::move(members)}, {"identical_rows", g.identical_rows}, {"fault", g.fault}});
  }
  return out;
}

Json tests_json(const DecisionView& v) {
  Json out = Json::array();
  for (std::size_t t = 0; t < v.tests.size(); ++t) {
    Json item{{"index", t}};
    output::put_text(item, "name", test_name(v.test_names, static_cast<int>(t)));
    item["outcome"] = outcome_word(v.tests[t].outcome);
    item["pass"] = number_or_null(v.tests[t].pass);
    item["cost"] = t < v.costs.size() ? v.costs[t] : 1.0;
    out.push_back(std::move(item));
  }
  return out;
}

Json candidates_json(const DecisionView& v) {
  Json out = Json::array();
  for (const rules::CandidateOut& c : v.decision.candidates) {
    Json item{{"index", c.test}};
    output::put_text(item, "name", test_name(v.test_names, c.test));
    item["score"] = number_or_null(c.score);
    item["cost"] = c.cost;
    item["useless"] = c.useless;
    if (c.useless) item["why"] = c.why;
    item["near_best"] = c.near_best;
    if (c.near_best && !c.recommended) item["why_not"] = c.why_not;
    item["recommended"] = c.recommended;
    out.push_back(std::move(item));
  }
  return out;
}

Json recommended_json(const DecisionView& v) {
  if (v.decision.recommended < 0) return nullptr;
  Json item{{"index", v.decision.recommended}};
  output::put_text(item, "name", test_name(v.test_names, v.decision.recommended));
  item["confirming"] = v.decision.concluded();
  return item;
}

void print_ranking(const DecisionView& v) {
  const rules::Decision& d = v.decision;
  const std::size_t shown = tables::rows_shown(v.top, v.comps.size());
  std::vector<std::string> comp_names;
  for (const ComponentState& c : v.comps) comp_names.push_back(c.name);
  const std::size_t w = tables::name_width(comp_names, 9, v.width, 50);
  fmt::print("{}\n", paint(v.colour, "Components by probability of being the faulty one",
                           fmt::emphasis::bold));
  fmt::print("  {:>4}  {}  {:>8}  {:<{}}  {}\n", "Rank", output::pad("Component", w), "Fault", "",
             tables::kBarWidth, "a-priori (not used by the estimate)");
  bool any_tie = false;
  for (std::size_t i = 0; i < d.ranking.size() && i < shown; ++i) {
    const rules::Ranked& r = d.ranking[i];
    const ComponentState& c = v.comps[static_cast<std::size_t>(r.component)];
    any_tie = any_tie || (r.tied && r.fault > 0.0);
    const std::string rank = fmt::format("{}{}", r.rank, r.tied ? "=" : "");
    const std::string line = fmt::format("  {:>4}  {}  {:>8.4f}  {}  {:>8.4f}", rank, cell(c.name, w),
                                         fault_of(c), tables::bar(fault_of(c)), c.apriori);
    const bool lead = r.rank == 1 && !r.tied;
    fmt::print("{}\n", lead ? paint(v.colour, line, fmt::fg(fmt::terminal_color::red)) : line);
  }
  tables::more_rows(d.ranking.size(), shown, "component");
  if (!d.plausible) fmt::print("\n{}\n", paint(v.colour, kImplausibleText, fmt::emphasis::bold));
  if (any_tie || !d.groups.empty()) fmt::print("\n");
  if (any_tie) {
    fmt::print("  =: tied, the difference is within the sampling noise of the estimate; a rank is one\n"
               "     more than the components above it beyond the noise, for the table as a whole\n");
  }
  for (const rules::Group& g : d.groups) {
    fmt::print("  Ambiguity group: {} ({})\n", tables::either(names_of(v, g.members)),
               g.identical_rows ? "no test of the model tells them apart"
                                : "no test not yet run tells them apart");
  }
}

void print_tests(const DecisionView& v) {
  const std::size_t w = tables::name_width(v.test_names, 4, v.width, 20);
  fmt::print("\n{}\n", paint(v.colour, "Tests", fmt::emphasis::bold));
  fmt::print("  {}  {:<7}  {:>7}\n", output::pad("Test", w), "Outcome", "P(pass)");
  for (std::size_t t = 0; t < v.tests.size(); ++t) {
    fmt::print("  {}  {:<7}  {:>7.4f}\n", cell(test_name(v.test_names, static_cast<int>(t)), w),
               outcome_word(v.tests[t].outcome), v.tests[t].pass);
  }
}

// The useful tests best first, the recommended one among them where its
// value puts it (those above it say why they were not chosen), then those
// that cannot tell the suspects apart.
std::vector<const rules::CandidateOut*> candidates_in_order(const DecisionView& v) {
  std::vector<const rules::CandidateOut*> order;
  for (const rules::CandidateOut& c : v.decision.candidates) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(),
                   [&](const rules::CandidateOut* a, const rules::CandidateOut* b) {
                     if (a->useless != b->useless) return b->useless;
                     if (a->useless) return false;
                     return v.higher_is_better ? a->value > b->value : a->value < b->value;
                   });
  return order;
}

std::string candidate_note(const DecisionView& v, const rules::CandidateOut& c) {
  if (c.recommended) return v.decision.concluded() ? "  recommended (a confirming test)" : "  recommended";
  if (c.useless) return "  cannot tell the suspects apart: " + c.why;
  if (c.near_best) return "  " + c.why_not;
  return {};
}

void print_candidates(const DecisionView& v) {
  fmt::print("\n{}\n", paint(v.colour, v.next_heading, fmt::emphasis::bold));
  if (v.decision.candidates.empty()) {
    fmt::print("  no test left to run\n");
    return;
  }
  const std::size_t w = tables::name_width(v.test_names, 4, v.width, 40);
  const std::vector<const rules::CandidateOut*> order = candidates_in_order(v);
  std::size_t shown = tables::rows_shown(v.top, order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k]->recommended) shown = std::max(shown, k + 1);  // never cut the recommended test
  }
  fmt::print("     {}  {:>9}  {:>8}\n", output::pad("Test", w), "Score", "Cost");
  for (std::size_t k = 0; k < order.size() && k < shown; ++k) {
    const rules::CandidateOut& c = *order[k];
    const std::string line =
        fmt::format("  {}  {}  {:>9.6f}  {:>8g}{}", c.recommended ? "->" : "  ",
                    cell(test_name(v.test_names, c.test), w), c.score, c.cost, candidate_note(v, c));
    fmt::print("{}\n", c.recommended ? paint(v.colour, line, fmt::fg(fmt::terminal_color::green) |
                                                                 fmt::emphasis::bold)
                                     : line);
  }
  tables::more_rows(order.size(), shown, "candidate");
  if (v.decision.recommended < 0) fmt::print("  no test left that can tell the suspects apart\n");
}

std::vector<std::string> component_names(const DecisionView& v) {
  std::vector<std::string> names;
  for (const ComponentState& c : v.comps) names.push_back(c.name);
  return names;
}

void print_conclusion(const DecisionView& v) {
  const rules::Decision& d = v.decision;
  if (d.verdict == rules::Verdict::kRecommend) {
    fmt::print("\nNo conclusion at stop level {:.4f}{}\n", v.stop,
               d.plausible ? "" : ": the outcomes are implausible");
    return;
  }
  const std::string text = conclusion_text(component_names(v), v.test_names, d, v.stop);
  fmt::print("\n{}\n", paint(v.colour, text, fmt::emphasis::bold));
}

const char* contradiction_kind(const DecisionView& v) {
  if (consistent(v)) return nullptr;
  return v.decision.underflow ? "underflow" : "exact";
}

}  // namespace

const char* verdict_word(rules::Verdict v) {
  switch (v) {
    case rules::Verdict::kRecommend: return "recommend";
    case rules::Verdict::kComponent: return "component";
    case rules::Verdict::kGroup: return "group";
    case rules::Verdict::kSkippedOnly: return "skipped only";
    case rules::Verdict::kNoTestLeft: return "no test left";
    case rules::Verdict::kContradiction: return "contradiction";
  }
  return "";
}

std::string conclusion_text(const std::vector<std::string>& component_names,
                            const std::vector<std::string>& test_names, const rules::Decision& d,
                            double stop) {
  const rules::Group& g = d.conclusion;
  const std::vector<std::string> members = pick(component_names, g.members);
  const std::string implausible =
      d.plausible ? "" : "; the outcomes are very unlikely under any single fault: check the results and the model";
  switch (d.verdict) {
    case rules::Verdict::kComponent:
      return fmt::format("Conclusion: {} is the faulty component (fault probability {:.4f}, stop level {:.4f})",
                         members.front(), g.fault, stop);
    case rules::Verdict::kGroup:
      return fmt::format("Conclusion: the fault is in {}; {} (fault probability {:.4f} together, stop level "
                         "{:.4f})",
                         either(members), split_by(g), g.fault, stop);
    case rules::Verdict::kSkippedOnly:
      return fmt::format("No conclusion: no test left except the skipped {} that can tell {} apart (fault "
                         "probability {:.4f} together, stop level {:.4f}){}",
                         all_of_them(pick(test_names, d.splitting)), either(members), g.fault, stop,
                         implausible);
    case rules::Verdict::kNoTestLeft:
      return fmt::format("No conclusion: no test left that can tell the suspects apart; the suspects: {} "
                         "(stop level {:.4f} not reached){}",
                         suspects_text(component_names, d), stop, implausible);
    case rules::Verdict::kRecommend:
    case rules::Verdict::kContradiction: break;
  }
  return "";
}

Json conclusion_json(const std::vector<std::string>& component_names,
                     const std::vector<std::string>& test_names, const rules::Decision& d, double stop) {
  if (d.verdict == rules::Verdict::kRecommend || d.verdict == rules::Verdict::kContradiction) return nullptr;
  const rules::Group& g = d.conclusion;
  Json members = Json::array();
  for (const std::string& n : pick(component_names, g.members)) members.push_back(output::text(n));
  Json out{{"kind", verdict_word(d.verdict)}, {"members", std::move(members)}, {"fault", g.fault},
           {"identical_rows", g.members.size() > 1 && g.identical_rows}, {"concluded", d.concluded()},
           {"lower_bound", g.lower_bound}};
  output::put_text(out, "text", conclusion_text(component_names, test_names, d, stop));
  Json skipped = Json::array();
  for (const std::string& n : pick(test_names, d.splitting)) skipped.push_back(output::text(n));
  out["skipped_that_split"] = std::move(skipped);
  return out;
}

std::string test_name(const std::vector<std::string>& names, int t) {
  return t >= 0 && static_cast<std::size_t>(t) < names.size() ? names[static_cast<std::size_t>(t)]
                                                                : fmt::format("#{}", t);
}

std::string outcomes_text(const std::vector<std::string>& names,
                          const std::vector<TestState>& tests) {
  std::string text;
  for (std::size_t t = 0; t < tests.size(); ++t) {
    if (tests[t].outcome == Outcome::kUnknown) continue;
    if (!text.empty()) text += ", ";
    text += test_name(names, static_cast<int>(t)) + " " + outcome_word(tests[t].outcome);
  }
  return text.empty() ? "none" : text;
}

Json decision_json(const DecisionView& v) {
  Json out = output::envelope();
  output::put_path(out, "model", v.model_given, v.model);
  out["strategy"] = v.strategy;
  out["choose"] = v.choose;
  out["consistent"] = consistent(v);
  out["contradiction"] = contradiction_kind(v) == nullptr ? Json(nullptr) : Json(contradiction_kind(v));
  out["plausible"] = v.decision.plausible;
  out["stop"] = v.stop;
  out["verdict"] = verdict_word(v.decision.verdict);
  out["conclusion"] = conclusion_json(component_names(v), v.test_names, v.decision, v.stop);
  out["components"] = components_json(v);
  out["groups"] = groups_json(v);
  out["tests"] = tests_json(v);
  out["candidates"] = candidates_json(v);
  out["recommended"] = recommended_json(v);
  out["findings"] = findings_json(v.check);
  return out;
}

void print_decision(const DecisionView& v) {
  fmt::print("Model {}: {}, {}\n\n", v.model_given, output::count(v.comps.size(), "component"),
             output::count(v.tests.size(), "test"));
  if (!consistent(v)) {
    fmt::print("{}\n", paint(v.colour, v.decision.underflow ? kUnderflowText : kContradictionText,
                             fmt::emphasis::bold));
    fmt::print("Recorded outcomes: {}\n", outcomes_text(v.test_names, v.tests));
    return;
  }
  print_ranking(v);
  print_tests(v);
  print_conclusion(v);
  print_candidates(v);
}

}  // namespace zor::frontend::views
