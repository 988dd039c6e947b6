// The decision on one state of the evidence (see decision.hpp).
#include "views/decision.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/color.h>
#include <fmt/format.h>

#include "decide/session.hpp"
#include "views/check.hpp"
#include "views/digits.hpp"
#include "views/instructions.hpp"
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

// "C2 0.9110, C3 0.0890": the suspects an ending leaves.
std::string suspects_text(const std::vector<std::string>& component_names, const rules::Decision& d) {
  std::string text;
  for (int m : d.conclusion.members) {
    if (!text.empty()) text += ", ";
    const auto it = std::find_if(d.ranking.begin(), d.ranking.end(),
                                 [&](const rules::Ranked& r) { return r.component == m; });
    text += fmt::format("{} {}", pick(component_names, {m}).front(),
                        it == d.ranking.end() ? "0" : digits::with_noise(it->fault, it->se));
  }
  return text;
}

// Tests as the notes name them: "T3 (#3)", the number beside the name.
std::vector<std::string> test_labels(const std::vector<std::string>& names, const std::vector<int>& which) {
  std::vector<std::string> out = pick(names, which);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] += fmt::format(" (#{})", which[k] + 1);
  return out;
}

std::string split_by(const std::vector<std::string>& test_names, const rules::Group& g) {
  if (g.weak_test >= 0) {
    return fmt::format("the tests left tell them apart only weakly: {} at {:.3f} bits",
                       test_labels(test_names, {g.weak_test}).front(), g.weak_bits);
  }
  return g.identical_rows ? "no test of the model tells them apart" : "no test left tells them apart";
}

// The most fields a decision's object holds with those a session's state
// adds to it (23 in a state, a few more in a repair's); more would only cost
// the object a copy as it grows.
constexpr std::size_t kDecisionFields = 32;

// An array of n rows, its room made once; and a row's room for its fields
// made once, so that adding them moves nothing already in it (the fields of
// an object keep their order in a vector, which copies them when it grows).
Json rows_for(std::size_t n) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(n);
  return out;
}

Json row_of(std::size_t fields) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(fields);
  return out;
}

Json components_json(const DecisionView& v) {
  Json out = rows_for(v.decision.ranking.size());
  for (const rules::Ranked& r : v.decision.ranking) {
    const ComponentState& c = v.comps[static_cast<std::size_t>(r.component)];
    Json item = row_of(8);
    item["rank"] = consistent(v) ? Json(r.rank) : Json(nullptr);
    item["tied"] = r.tied;
    item["index"] = r.component;
    output::put_text(item, "name", c.name);
    item["apriori"] = number_or_null(c.apriori);
    item["good"] = number_or_null(c.good);
    item["fault"] = number_or_null(fault_of(c));
    item["fault_se"] = r.se;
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
  Json out = rows_for(v.tests.size());
  for (std::size_t t = 0; t < v.tests.size(); ++t) {
    Json item = row_of(6);
    item["index"] = t;
    output::put_text(item, "name", test_name(v.test_names, static_cast<int>(t)));
    item["outcome"] = outcome_word(v.tests[t].outcome);
    item["pass"] = number_or_null(v.tests[t].pass);
    item["pass_se"] = t < v.pass_se.size() ? v.pass_se[t] : 0.0;
    item["cost"] = t < v.costs.size() ? v.costs[t] : 1.0;
    out.push_back(std::move(item));
  }
  return out;
}

Json candidates_json(const DecisionView& v) {
  Json out = rows_for(v.decision.candidates.size());
  for (const rules::CandidateOut& c : v.decision.candidates) {
    Json item = row_of(9);
    item["index"] = c.test;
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
  const bool check = v.confirming && v.confirming->test == v.decision.recommended;
  item["confirming"] = v.decision.concluded() || check;
  if (check) {
    item["prediction"] = {{"outcome", v.confirming->predicts_pass ? "passed" : "failed"},
                          {"certainty", v.confirming->certainty},
                          {"rest", v.confirming->rest}};
  }
  item["instruction"] = instruction_json(v.instructions, v.decision.recommended);
  return item;
}

// The ranking's columns: the names get their room first; the bar goes
// before the a-priori column when the terminal is too narrow for both.
struct RankLayout {
  bool bar = true;
  bool apriori = true;
  std::size_t name = 9;
};

RankLayout rank_layout(const DecisionView& v) {
  std::size_t need = 9;  // "Component"
  for (const ComponentState& c : v.comps) need = std::max(need, output::display_width(c.name));
  constexpr std::size_t kRankAndFault = 18;  // "  Rank  " + "  " + fault
  constexpr std::size_t kBarColumn = 2 + tables::kBarWidth;
  constexpr std::size_t kAprioriColumn = 2 + 8;
  for (const auto& [bar, apriori] : {std::pair{true, true}, std::pair{false, true}, std::pair{false, false}}) {
    const std::size_t fixed = kRankAndFault + (bar ? kBarColumn : 0) + (apriori ? kAprioriColumn : 0);
    if (need + fixed <= v.width) return {bar, apriori, need};
  }
  return {false, false, v.width > kRankAndFault + 9 ? v.width - kRankAndFault : 9};
}

// A line of running text, broken at blanks to the terminal's width.
void say(std::string& out, const DecisionView& v, const std::string& text, std::size_t indent = 2) {
  out += tables::wrap(text, v.width, indent);
}

std::string rank_row(const DecisionView& v, const RankLayout& l, const rules::Ranked& r) {
  const ComponentState& c = v.comps[static_cast<std::size_t>(r.component)];
  std::string line = fmt::format("  {:>4}  {}  {:>8}", fmt::format("{}{}", r.rank, r.tied ? "=" : ""),
                                 cell(c.name, l.name), digits::with_noise(fault_of(c), r.se));
  if (l.bar) line += "  " + tables::bar(fault_of(c));
  if (l.apriori) line += fmt::format("  {:>8.4f}", c.apriori);
  return line;
}

void print_ranking(std::string& out, const DecisionView& v) {
  const rules::Decision& d = v.decision;
  const std::size_t shown = tables::rows_shown(v.top, v.comps.size());
  const RankLayout l = rank_layout(v);
  out += fmt::format("{}", paint(v.colour, tables::wrap("Components by probability of being the faulty one", v.width, 2),
                         fmt::emphasis::bold));
  std::string header = fmt::format("  {:>4}  {}  {:>8}", "Rank", output::pad("Component", l.name), "Fault");
  if (l.bar) header += "  " + std::string(tables::kBarWidth, ' ');
  if (l.apriori) header += fmt::format("  {:>8}", "a-priori");
  out += fmt::format("{}\n", header);
  bool any_tie = false;
  for (std::size_t i = 0; i < d.ranking.size() && i < shown; ++i) {
    const rules::Ranked& r = d.ranking[i];
    any_tie = any_tie || (r.tied && r.fault > 0.0);
    const std::string line = rank_row(v, l, r);
    const bool lead = r.rank == 1 && !r.tied;
    out += fmt::format("{}\n", lead ? paint(v.colour, line, fmt::fg(fmt::terminal_color::red)) : line);
  }
  out += tables::more_rows(d.ranking.size(), shown, "component", v.width);
  if (l.apriori) say(out, v, "  a-priori: the model's values, not used by the estimate", 4);
  if (!d.plausible) out += fmt::format("\n{}", paint(v.colour, tables::wrap(kImplausibleText, v.width, 2), fmt::emphasis::bold));
  if (any_tie || !d.groups.empty()) out += fmt::format("\n");
  if (any_tie) {
    say(out, v, "  =: tied, the difference is within the sampling noise of the estimate; a rank is one more "
           "than the components above it beyond the noise, for the table as a whole", 5);
  }
  for (const rules::Group& g : d.groups) {
    say(out, v, fmt::format("  Ambiguity group: {} together {} ({})", tables::either(names_of(v, g.members)),
                       digits::with_noise(g.fault, g.se),
                       g.identical_rows ? "no test of the model tells them apart"
                                        : "no test not yet run tells them apart"),
        4);
  }
}

// Columns of the number zor gives each test (from 1), "#" included.
std::size_t number_width(const DecisionView& v) {
  return std::max<std::size_t>(1, fmt::format("{}", v.test_names.size()).size());
}

void print_tests(std::string& out, const DecisionView& v) {
  const std::size_t nw = number_width(v);
  const std::size_t w = tables::name_width(v.test_names, 4, v.width, 20 + nw + 2);
  // A test with a known result is always shown; the rows --top leaves
  // are the untested tests, in model order.
  std::size_t known = 0;
  for (const TestState& t : v.tests) known += t.outcome != Outcome::kUnknown ? 1 : 0;
  const std::size_t untested = v.tests.size() - known;
  const std::size_t rows = tables::rows_shown(v.top, v.tests.size());
  const std::size_t untested_shown = rows > known ? std::min(untested, rows - known) : 0;
  out += fmt::format("\n{}\n", paint(v.colour, "Tests", fmt::emphasis::bold));
  out += fmt::format("  {:>{}}  {}  {:<7}  {:>7}\n", "#", nw, output::pad("Test", w), "Outcome", "P(pass)");
  std::size_t untested_seen = 0;
  for (std::size_t t = 0; t < v.tests.size(); ++t) {
    if (v.tests[t].outcome == Outcome::kUnknown && untested_seen++ >= untested_shown) continue;
    const double se = t < v.pass_se.size() ? v.pass_se[t] : 0.0;
    out += fmt::format("  {:>{}}  {}  {:<7}  {:>7}\n", t + 1, nw,
               cell(test_name(v.test_names, static_cast<int>(t)), w), outcome_word(v.tests[t].outcome),
               digits::with_noise(v.tests[t].pass, se));
  }
  if (untested_shown < untested) {
    say(out, v, fmt::format("  ... {} more untested, --top 0 for all", untested - untested_shown), 6);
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

// The candidates' figures as printed, and each column's width.
struct CandidateCells {
  std::vector<std::string> score, per_cost, cost;
  std::size_t score_w = 5, per_cost_w = 8, cost_w = 4;  // the headers' widths
};

CandidateCells candidate_cells(const std::vector<const rules::CandidateOut*>& order, std::size_t shown) {
  CandidateCells cells;
  for (std::size_t k = 0; k < order.size() && k < shown; ++k) {
    cells.score.push_back(fmt::format("{:.6f}", order[k]->score));
    cells.per_cost.push_back(fmt::format("{:.6f}", order[k]->value));
    cells.cost.push_back(fmt::format("{:g}", order[k]->cost));
    cells.score_w = std::max(cells.score_w, cells.score.back().size());
    cells.per_cost_w = std::max(cells.per_cost_w, cells.per_cost.back().size());
    cells.cost_w = std::max(cells.cost_w, cells.cost.back().size());
  }
  return cells;
}

std::vector<std::string> component_names(const DecisionView& v);

void print_candidates(std::string& out, const DecisionView& v) {
  out += fmt::format("\n{}", paint(v.colour, tables::wrap(v.next_heading, v.width, 2), fmt::emphasis::bold));
  if (v.decision.candidates.empty()) {
    out += fmt::format("  no test left to run\n");
    return;
  }
  const std::vector<const rules::CandidateOut*> order = candidates_in_order(v);
  std::size_t shown = tables::rows_shown(v.top, order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k]->recommended) shown = std::max(shown, k + 1);  // never cut the recommended test
  }
  const CandidateCells cells = candidate_cells(order, shown);
  // The figure the table is sorted by: the score per unit cost when higher
  // scores are better, else the score itself.
  bool per_cost = v.higher_is_better;
  bool score = true;
  const std::size_t nw = number_width(v);
  auto name_room = [&] {
    const std::size_t fixed = 5 + nw + 2 + (score ? 2 + cells.score_w : 0) + (per_cost ? 2 + cells.per_cost_w : 0) +
                              2 + cells.cost_w;
    return tables::name_width(v.test_names, 4, v.width, fixed);
  };
  std::size_t w = name_room();
  // The recommended test's name keeps its room: the score columns go first.
  const std::size_t recommended_w =
      v.decision.recommended >= 0 ? output::display_width(test_name(v.test_names, v.decision.recommended)) : 0;
  if (w < recommended_w && per_cost) per_cost = false, w = name_room();
  if (w < recommended_w) score = false, w = name_room();
  out += fmt::format("     {:>{}}  {}{}{}  {:>{}}\n", "#", nw, output::pad("Test", w),
             score ? fmt::format("  {:>{}}", "Score", cells.score_w) : std::string(),
             per_cost ? fmt::format("  {:>{}}", "Per cost", cells.per_cost_w) : std::string(), "Cost",
             cells.cost_w);
  for (std::size_t k = 0; k < order.size() && k < shown; ++k) {
    const rules::CandidateOut& c = *order[k];
    const std::string row = fmt::format(
        "  {} {:>{}}  {}{}{}  {:>{}}", c.recommended ? "->" : "  ", c.test + 1, nw,
        cell(test_name(v.test_names, c.test), w),
        score ? fmt::format("  {:>{}}", cells.score[k], cells.score_w) : std::string(),
        per_cost ? fmt::format("  {:>{}}", cells.per_cost[k], cells.per_cost_w) : std::string(), cells.cost[k],
        cells.cost_w);
    const std::string line = tables::wrap(row + candidate_note(v, c), v.width, 8);
    out += fmt::format("{}", c.recommended ? paint(v.colour, line, fmt::fg(fmt::terminal_color::green) |
                                                               fmt::emphasis::bold)
                                   : line);
  }
  out += tables::more_rows(order.size(), shown, "candidate", v.width);
  if (v.confirming && v.confirming->test == v.decision.recommended) {
    say(out, v, "  " + confirming_text(component_names(v), v.test_names, *v.confirming), 4);
  }
  if (v.decision.recommended < 0) {
    // Beside a class concluded although tests split it weakly, those tests
    // can tell the suspects apart, only not enough to matter.
    const bool weak = v.decision.concluded() && v.decision.conclusion.weak_test >= 0;
    say(out, v, weak ? "  no test left that can tell the suspects apart enough to matter"
                     : "  no test left that can tell the suspects apart",
        4);
  }
  const auto r = static_cast<std::size_t>(v.decision.recommended);
  if (v.decision.recommended >= 0 && r < v.instructions.size() && v.instructions[r]) {
    say(out, v, fmt::format("  {} (#{}):", test_name(v.test_names, v.decision.recommended), r + 1), 4);
    out += instruction_text(*v.instructions[r], v.width, 4);
  }
}

std::vector<std::string> component_names(const DecisionView& v) {
  std::vector<std::string> names;
  for (const ComponentState& c : v.comps) names.push_back(c.name);
  return names;
}

void print_conclusion(std::string& out, const DecisionView& v) {
  const rules::Decision& d = v.decision;
  if (d.verdict == rules::Verdict::kRecommend) {
    out += fmt::format("\n");
    say(out, v, fmt::format("No conclusion at stop level {:.4f}{}", v.stop,
                       d.plausible ? "" : ": the outcomes are implausible"));
    return;
  }
  const std::string text = conclusion_text(component_names(v), v.test_names, d, v.stop);
  out += fmt::format("\n{}", paint(v.colour, tables::wrap(text, v.width, 2), fmt::emphasis::bold));
}

const char* contradiction_kind(const DecisionView& v) {
  if (consistent(v)) return nullptr;
  return v.decision.underflow ? "underflow" : "exact";
}

}  // namespace

const char* verdict_word(rules::Verdict v) {
  switch (v) {
    case rules::Verdict::kRecommend: return "recommend";
    // The verdicts that end a session carry the ending's word.
    case rules::Verdict::kComponent: return session::end_word(session::End::kComponent);
    case rules::Verdict::kGroup: return session::end_word(session::End::kGroup);
    case rules::Verdict::kSkippedOnly: return session::end_word(session::End::kSkippedOnly);
    case rules::Verdict::kNoTestLeft: return session::end_word(session::End::kNoTestLeft);
    case rules::Verdict::kContradiction: return session::end_word(session::End::kContradiction);
  }
  return "";
}

std::string conclusion_text(const std::vector<std::string>& component_names,
                            const std::vector<std::string>& test_names, const rules::Decision& d,
                            double stop) {
  const rules::Group& g = d.conclusion;
  const std::string fault = digits::with_noise(g.fault, g.se);
  const std::vector<std::string> members = pick(component_names, g.members);
  const std::string implausible =
      d.plausible ? "" : "; the outcomes are very unlikely under any single fault: check the results and the model";
  switch (d.verdict) {
    case rules::Verdict::kComponent:
      return fmt::format("Conclusion: {} is the faulty component (fault probability {}, stop level {:.4f})",
                         members.front(), fault, stop);
    case rules::Verdict::kGroup:
      return fmt::format("Conclusion: the fault is in {}; {} (fault probability {} together, stop level "
                         "{:.4f})",
                         either(members), split_by(test_names, g), fault, stop);
    case rules::Verdict::kSkippedOnly:
      return fmt::format("No conclusion: no test left except the skipped {} that can tell {} apart (fault "
                         "probability {} together, stop level {:.4f}){}",
                         tables::listed(test_labels(test_names, d.splitting), " and "), either(members), fault,
                         stop, implausible);
    case rules::Verdict::kNoTestLeft:
      if (d.unconfirmed) {
        return fmt::format("No conclusion: answers went against a confirming test, and no test is left to "
                           "check {} again (fault probability {}, stop level {:.4f}): check the unit's "
                           "connection and the answers",
                           either(members), fault, stop);
      }
      // A leading suspect at or above the stop level: say what blocks the
      // conclusion, never "not reached".
      if (!d.ranking.empty() && d.ranking.front().fault >= stop) {
        return fmt::format("No conclusion: no test left that can tell the suspects apart; the suspects: {}. "
                           "{} reaches the stop level {:.4f} in the estimate, but {}",
                           suspects_text(component_names, d),
                           pick(component_names, {d.ranking.front().component}).front(), stop,
                           d.plausible ? "the rules conclude only when it holds with the sampling noise taken "
                                         "off (the estimate's lower bound), and it does not"
                                       : "the outcomes are very unlikely under any single fault: check the "
                                         "results and the model");
      }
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
           {"fault_se", g.se}, {"identical_rows", g.members.size() > 1 && g.identical_rows}, {"concluded", d.concluded()},
           {"lower_bound", g.lower_bound}};
  output::put_text(out, "text", conclusion_text(component_names, test_names, d, stop));
  Json skipped = Json::array();
  for (const std::string& n : pick(test_names, d.splitting)) skipped.push_back(output::text(n));
  out["skipped_that_split"] = std::move(skipped);
  if (g.weak_test >= 0) {
    Json weak{{"index", g.weak_test}, {"bits", g.weak_bits}};
    output::put_text(weak, "name", test_name(test_names, g.weak_test));
    out["weak_split"] = std::move(weak);
  } else {
    out["weak_split"] = nullptr;
  }
  return out;
}

namespace {

// "C92 predicts a pass", "C3 or C4 predict a fail".
std::string prediction(const std::vector<std::string>& component_names, const confirm::Check& check) {
  return fmt::format("{} {} a {}", either(pick(component_names, check.members)),
                     check.members.size() == 1 ? "predicts" : "predict", check.predicts_pass ? "pass" : "fail");
}

}  // namespace

std::string withdrawn_text(const std::vector<std::string>& component_names,
                           const std::vector<std::string>& test_names, const confirm::Check& check) {
  if (check.early) {
    // No conclusion was reached: the leader may simply not be the fault.
    return fmt::format("{} {} where the leading suspect {} with {:.2f}: a later conclusion needs more "
                       "confirming tests",
                       test_labels(test_names, {check.test}).front(), check.predicts_pass ? "failed" : "passed",
                       prediction(component_names, check), check.certainty);
  }
  return fmt::format("{} {} where {} with {:.2f}: check the unit's connection and the answers",
                     test_labels(test_names, {check.test}).front(), check.predicts_pass ? "failed" : "passed",
                     prediction(component_names, check), check.certainty);
}

std::string confirming_text(const std::vector<std::string>& component_names,
                            const std::vector<std::string>& test_names, const confirm::Check& check) {
  if (check.early) {
    return fmt::format("{} also checks the answers: the leading suspect {} with {:.2f}, and an answer as "
                       "predicted can conclude",
                       test_labels(test_names, {check.test}).front(), prediction(component_names, check),
                       check.certainty);
  }
  return fmt::format("Before concluding on {}, a confirming test: {} of {} with {:.2f}",
                     either(pick(component_names, check.members)), prediction(component_names, check),
                     test_labels(test_names, {check.test}).front(), check.certainty);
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
  // Room for every field, and for those a session's state adds, so that the
  // rows are never copied as the object grows.
  out.get_ref<Json::object_t&>().reserve(kDecisionFields);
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
  if (v.repair) out["action"] = action_json(component_names(v), v.test_names, *v.repair);
  return out;
}

std::string action_text(const std::vector<std::string>& components, const std::vector<std::string>& tests,
                        const RepairAction& r) {
  const auto k = static_cast<std::size_t>(r.action.index);
  if (r.action.kind == repair::Kind::kTest) return fmt::format("Run {} (cost {:g})", test_name(tests, r.action.index), r.costs.test.at(k));
  return fmt::format("Replace {} (cost {:g}, then the check {:g})", components.at(k), r.costs.replace.at(k),
                     r.costs.check);
}

std::vector<std::string> action_reasons(const std::vector<std::string>& components, const RepairAction& r) {
  std::vector<std::string> out;
  const repair::Action& a = r.action;
  if (r.exact) {
    out.push_back(fmt::format("(the exact optimum over every answer and replacement to come: {:.2f} on average "
                              "from here)",
                              r.to_go));
  } else if (a.kind == repair::Kind::kTest) {
    // The information choice's test need not pay on its own; the reason
    // then names what the test that saves most would leave to pay.
    const auto it = std::find_if(a.values.begin(), a.values.end(), [&](const repair::TestValue& t) { return t.test == a.index; });
    const repair::TestValue* most = nullptr;
    for (const repair::TestValue& t : a.values) {
      if (t.pays && (most == nullptr || t.saving > most->saving)) most = &t;
    }
    if (it != a.values.end() && it->pays) {
      out.push_back(fmt::format("(it pays: repairing now would cost {:.2f} on average, with this test first {:.2f}; "
                                "of the open tests, the most information per unit cost)",
                                a.repair_now, it->value));
    } else {
      out.push_back(fmt::format("(testing pays: repairing now would cost {:.2f} on average, with the test that saves "
                                "most first {:.2f}; of the open tests, this one brings the most information per unit "
                                "cost)",
                                a.repair_now, most == nullptr ? a.repair_now : most->value));
    }
  } else {
    out.push_back(fmt::format("(no test pays for itself: repairing now costs {:.2f} on average, replacing in the "
                              "order of fault probability per unit of replacement and check cost)",
                              a.repair_now));
  }
  if (a.kind == repair::Kind::kReplace && !r.alike.empty()) {
    const double own = r.costs.replace.at(static_cast<std::size_t>(a.index));
    const bool cheapest = std::all_of(r.alike.begin(), r.alike.end(),
                                      [&](int k) { return r.costs.replace.at(static_cast<std::size_t>(k)) > own; });
    std::vector<std::string> names{components.at(static_cast<std::size_t>(a.index))};
    for (const int k : r.alike) names.push_back(components.at(static_cast<std::size_t>(k)));
    out.push_back(fmt::format("{}: no test left tells them apart; {}", tables::listed(names, " and "),
                              cheapest ? "this one first, the cheapest to replace" : "either may go first"));
  }
  return out;
}

Json action_json(const std::vector<std::string>& components, const std::vector<std::string>& tests,
                 const RepairAction& r) {
  const repair::Action& a = r.action;
  if (a.kind == repair::Kind::kNone) return nullptr;
  const auto k = static_cast<std::size_t>(a.index);
  Json out;
  if (a.kind == repair::Kind::kTest) {
    out["kind"] = "test";
    output::put_text(out, "test", test_name(tests, a.index));
    out["index"] = a.index;
    out["number"] = a.index + 1;
    out["cost"] = r.costs.test.at(k);
  } else {
    out["kind"] = "replace";
    output::put_text(out, "component", components.at(k));
    out["index"] = a.index;
    out["cost"] = r.costs.replace.at(k);
    out["check_cost"] = r.costs.check;
    Json alike = Json::array();
    for (const int j : r.alike) alike.push_back(output::text(components.at(static_cast<std::size_t>(j))));
    out["alike"] = std::move(alike);
  }
  out["repair_now"] = a.repair_now;
  out["rule"] = r.exact ? "exact" : "repair rule";
  if (r.exact) out["cost_to_go"] = r.to_go;
  return out;
}

std::string decision_text(const DecisionView& v) {
  std::string out;
  // The path stays whole, as typed; the counts go to a line of their own
  // when the line would not fit.
  const std::string counts =
      fmt::format("{}, {}", output::count(v.comps.size(), "component"), output::count(v.tests.size(), "test"));
  const std::string head = fmt::format("Model {}:", v.model_given);
  const bool fits = output::display_width(head) + 1 + counts.size() <= v.width;
  out += fmt::format("{}{}{}\n\n", head, fits ? " " : "\n  ", counts);
  if (!consistent(v)) {
    out += fmt::format("{}", paint(v.colour,
                           tables::wrap(v.decision.underflow ? kUnderflowText : kContradictionText, v.width, 2),
                           fmt::emphasis::bold));
    say(out, v, "Recorded outcomes: " + outcomes_text(v.test_names, v.tests));
    return out;
  }
  print_ranking(out, v);
  print_tests(out, v);
  print_conclusion(out, v);
  print_candidates(out, v);
  if (v.repair && v.repair->action.kind != repair::Kind::kNone) {
    const std::vector<std::string> names = component_names(v);
    say(out, v, "\nNext action, by the expected cost of the whole repair: " + action_text(names, v.test_names, *v.repair));
    for (const std::string& line : action_reasons(names, *v.repair)) say(out, v, "  " + line, 3);
  }
  return out;
}

}  // namespace zor::frontend::views
