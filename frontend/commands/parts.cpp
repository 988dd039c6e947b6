// diagnose and check, and the parts diagnose and session share (see
// commands.hpp and command_parts.hpp).
#include "commands/commands.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <optional>

#include <fmt/color.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/parts.hpp"
#include "drive/console.hpp"
#include "drive/host.hpp"
#include "decide/info.hpp"
#include "drive/library.hpp"
#include "files/model_file.hpp"
#include "views/output.hpp"
#include "files/records.hpp"
#include "decide/rules.hpp"

namespace zor::frontend {
namespace parts {

// Why the library refused the model, in the words of zor's own checker: its
// first finding that blocks, with line and field, else the library's text.
[[noreturn]] void refused(const Options& o, const Refusal& r) {
  const CheckReport report = check_model(o.model);
  if (const Finding* f = report.first_block()) {
    std::string where;
    if (f->line > 0) where = fmt::format(" line {}", f->line);
    if (f->field > 0) where += fmt::format(", field {}", f->field);
    if (!where.empty()) where += ':';
    if (f->kind == "no-component" || f->kind == "no-test") {
      throw Failure(kExitModel, fmt::format("the model {} has nothing to diagnose:{} {}",
                                            o.model_given, where, f->message));
    }
    throw Failure(kExitModel, fmt::format("cannot load the model {}:{} {} (zor check {} lists "
                                          "every finding)",
                                          o.model_given, where, f->message, o.model_given));
  }
  throw Failure(kExitModel, fmt::format("the library refuses the model {} (status {}: {})",
                                        o.model_given, r.status(), r.text()));
}

void open_library(const Options& o, Session& s) {
  if (std::optional<std::string> reason = cannot_read(o.model)) {
    throw Failure(kExitModel, fmt::format("cannot read the model {}: {}", o.model_given, *reason));
  }
  std::string error;
  if (!s.dir.create(ZOR_EXCHANGE_DIR, Library::call_file_names(), error)) {
    throw Failure(kExitLibrary, error);
  }
  try {
    s.lib = Library::load(o.library);
  } catch (const Failure& f) {
    if (!o.library_by_default) throw;
    throw Failure(f.code(), std::string(f.what()) + " (--library PATH names another)");
  }
  {
    const console::BusySign busy("loading the model");
    try {
      s.lib.init(o.model, s.dir);
    } catch (const Refusal& r) {
      refused(o, r);
    }
  }
  // The library loads a model without components or tests but answers
  // nothing about it.
  try {
    const auto [components, tests] = s.lib.size();
    if (components <= 0 || tests <= 0) {
      throw Refusal("no component or no test", 0, "no component or no test");
    }
  } catch (const Refusal& r) {
    refused(o, r);
  }
  std::optional<std::vector<std::string>> names = read_test_names(o.model);
  if (!names) throw Failure(kExitModel, "cannot read the header of " + o.model_given);
  s.test_names = std::move(*names);
  std::optional<ModelMatrix> m = read_model_matrix(o.model);
  const auto [components, tests] = s.lib.size();
  if (!m || m->entries.size() != static_cast<std::size_t>(components) ||
      m->tests.size() != static_cast<std::size_t>(tests)) {
    throw Failure(kExitModel, fmt::format("cannot read the matrix of {} as the library does",
                                          o.model_given));
  }
  s.matrix = std::move(m->entries);
}

std::string test_name(const Session& s, int t) {
  return t >= 0 && static_cast<std::size_t>(t) < s.test_names.size()
             ? s.test_names[static_cast<std::size_t>(t)]
             : fmt::format("#{}", t);
}

int resolve_test(const Session& s, const std::string& given) {
  std::string error;
  const int t = lookup_test(s.test_names, given, error);
  if (t < 0) throw Failure(kExitUsage, error);
  return t;
}

// Kept to the six decimals the library reports so that 1 - 0.952269 prints
// as 0.047731.
double fault_of(const ComponentState& c) { return std::round((1.0 - c.good) * 1e6) / 1e6; }

std::string paint(const Options& o, const std::string& text, fmt::text_style style) {
  return o.colour ? fmt::format(style, "{}", text) : text;
}

const char* strategy_rule(int strategy) {
  return strategy == 1 ? "highest probability of failing per unit cost"
                       : "lowest expected distance; within its noise, the lower cost";
}

const char* choice_rule(const Options& o) {
  return o.choice == Choice::kInfo
             ? "most information per unit cost; the score is the expected gain in bits"
             : strategy_rule(o.strategy);
}

int library_strategy(const Options& o) { return o.choice == Choice::kInfo ? 1 : o.strategy; }

const char* outcome_word(Outcome o) {
  switch (o) {
    case Outcome::kPassed: return "passed";
    case Outcome::kFailed: return "failed";
    case Outcome::kUnknown: break;
  }
  return "unknown";
}

std::vector<KnownResult> known_results(const Options& o, const Session& s) {
  std::vector<KnownResult> known;
  auto add = [&](const KnownResult& r, const std::string& given) {
    for (const KnownResult& other : known) {
      if (other.test != r.test || other.outcome == r.outcome) continue;
      if (r.line > 0) {
        throw Failure(kExitUsage, fmt::format("{}:{}: test '{}' is {} on the command line and {} here",
                                              o.results_given, r.line, given,
                                              outcome_word(other.outcome), outcome_word(r.outcome)));
      }
      throw Failure(kExitUsage, fmt::format("test '{}' is given both as passed and as failed", given));
    }
    if (std::none_of(known.begin(), known.end(), [&](const KnownResult& k) { return k.test == r.test; })) {
      known.push_back(r);
    }
  };
  for (const std::string& g : o.passed) add({resolve_test(s, g), Outcome::kPassed, 0}, g);
  for (const std::string& g : o.failed) add({resolve_test(s, g), Outcome::kFailed, 0}, g);
  if (!o.results.empty()) {
    const std::string text = read_text_file(o.results, o.results_given, "results");
    for (const KnownResult& r : parse_results(text, o.results_given, s.test_names)) {
      add(r, test_name(s, r.test));
    }
  }
  return known;
}

std::vector<double> test_costs(const Options& o, const Session& s) {
  if (o.costs.empty()) return std::vector<double>(s.test_names.size(), 1.0);
  return parse_costs(read_text_file(o.costs, o.costs_given, "costs"), o.costs_given, s.test_names);
}

State read_state(const Session& s, int strategy) {
  State st;
  st.comps = s.lib.components();
  st.tests = s.lib.tests();
  st.cands = s.lib.candidates(strategy);
  return st;
}

rules::Decision decide(const Options& o, const Session& s, const State& st,
                       const std::vector<double>& costs, const std::vector<bool>& skipped) {
  rules::Input in;
  in.matrix = s.matrix;
  for (const ComponentState& c : st.comps) in.fault.push_back(fault_of(c));
  for (std::size_t t = 0; t < st.tests.size(); ++t) {
    in.pass.push_back(st.tests[t].pass);
    const Outcome out = st.tests[t].outcome;
    in.tests.push_back(out == Outcome::kPassed   ? rules::TestState::kPassed
                       : out == Outcome::kFailed ? rules::TestState::kFailed
                       : t < skipped.size() && skipped[t] ? rules::TestState::kSkipped
                                                          : rules::TestState::kOpen);
  }
  if (o.choice == Choice::kInfo) {
    // The gain of every open test, in bits, as its score; the rules divide
    // it by the cost.
    std::vector<int> open;
    for (const Candidate& c : st.cands) {
      if (in.tests.at(static_cast<std::size_t>(c.test)) == rules::TestState::kOpen) {
        open.push_back(c.test);
      }
    }
    in.candidates = info::candidates_by_information(in.fault, in.matrix, open);
    in.rule = rules::ScoreRule::kHighest;
  } else {
    for (const Candidate& c : st.cands) in.candidates.push_back({c.test, c.score, -1.0});
    in.rule = o.strategy == 1 ? rules::ScoreRule::kHighest : rules::ScoreRule::kLowest;
  }
  in.stop = o.stop;
  in.cost = costs;
  return rules::decide(in);
}

std::string either(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

std::vector<std::string> names_of(const State& st, const std::vector<int>& components) {
  std::vector<std::string> names;
  for (int c : components) names.push_back(st.comps[static_cast<std::size_t>(c)].name);
  return names;
}

}  // namespace parts

namespace {

using json = nlohmann::ordered_json;
using namespace parts;

constexpr int kBarWidth = 20;
// Rows of a ranked table when --top is not given: one screen's worth.
constexpr std::size_t kDefaultTop = 15;

std::string bar(double p) {
  const double clamped = std::clamp(p, 0.0, 1.0);
  const auto filled = static_cast<std::size_t>(std::lround(clamped * kBarWidth));
  return std::string(filled, '#') + std::string(static_cast<std::size_t>(kBarWidth) - filled, '.');
}

json number_or_null(double v) { return std::isnan(v) ? json(nullptr) : json(v); }

// Columns for a table's name column: the widest name (at least the
// header's width), but no more than the terminal leaves beside the fixed
// columns.
std::size_t name_width(const std::vector<std::string>& names, std::size_t at_least,
                       std::size_t terminal, std::size_t fixed) {
  std::size_t w = at_least;
  for (const std::string& n : names) w = std::max(w, output::display_width(n));
  const std::size_t room = terminal > fixed ? terminal - fixed : 0;
  return std::max(at_least, std::min(w, room));
}

// A name in a table cell: cut with an ellipsis and padded to width columns.
std::string cell(const std::string& name, std::size_t width) {
  return output::pad(output::ellipsize(name, width), width);
}

// Rows a ranked table shows: every row with --top 0, N with --top N, and
// without --top what fits one screen.
std::size_t rows_shown(const Options& o, std::size_t rows) {
  if (!o.top) return std::min(rows, kDefaultTop);
  if (*o.top == 0) return rows;
  return std::min(rows, *o.top);
}

void more_rows(std::size_t rows, std::size_t shown, const char* noun) {
  if (shown >= rows) return;
  const std::size_t left = rows - shown;
  fmt::print("  ... {} more {}{} (--top 0 shows every row)\n", left, noun, left == 1 ? "" : "s");
}


// "T1 failed, T2 failed", in test order.
std::string outcomes_text(const Session& s, const State& st) {
  std::string text;
  for (std::size_t t = 0; t < st.tests.size(); ++t) {
    if (st.tests[t].outcome == Outcome::kUnknown) continue;
    if (!text.empty()) text += ", ";
    text += test_name(s, static_cast<int>(t)) + " " + outcome_word(st.tests[t].outcome);
  }
  return text.empty() ? "none" : text;
}

}  // namespace

int run_diagnose(const Options& o) {
  Session s;
  open_library(o, s);
  const std::vector<KnownResult> known = known_results(o, s);
  const std::vector<double> costs = test_costs(o, s);
  std::vector<std::pair<int, Outcome>> evidence;
  for (const KnownResult& k : known) evidence.emplace_back(k.test, k.outcome);
  State st;
  {
    const console::BusySign busy("estimating");
    if (!evidence.empty()) s.lib.add_evidence(evidence);
    st = read_state(s, library_strategy(o));
  }
  const rules::Decision d = decide(o, s, st, costs, {});
  const bool consistent = d.verdict != rules::Verdict::kContradiction;

  if (o.json) {
    output::Json out = output::envelope();
    output::put_path(out, "model", o.model_given, o.model);
    out["strategy"] = o.strategy;
    out["choose"] = o.choice == Choice::kInfo ? "info" : "score";
    out["consistent"] = consistent;
    out["components"] = output::Json::array();
    for (const rules::Ranked& r : d.ranking) {
      const ComponentState& c = st.comps[static_cast<std::size_t>(r.component)];
      output::Json item{{"rank", consistent ? json(r.rank) : json(nullptr)}, {"tied", r.tied},
                        {"index", r.component}};
      output::put_text(item, "name", c.name);
      item["apriori"] = number_or_null(c.apriori);
      item["good"] = number_or_null(c.good);
      item["fault"] = number_or_null(fault_of(c));
      out["components"].push_back(std::move(item));
    }
    out["groups"] = output::Json::array();
    for (const rules::Group& g : d.groups) {
      output::Json members = output::Json::array();
      for (const std::string& n : names_of(st, g.members)) members.push_back(output::text(n));
      out["groups"].push_back(
          {{"members", std::move(members)}, {"identical_rows", g.identical_rows}, {"fault", g.fault}});
    }
    out["tests"] = output::Json::array();
    for (std::size_t t = 0; t < st.tests.size(); ++t) {
      output::Json item{{"index", t}};
      output::put_text(item, "name", test_name(s, static_cast<int>(t)));
      item["outcome"] = outcome_word(st.tests[t].outcome);
      item["pass"] = number_or_null(st.tests[t].pass);
      item["cost"] = t < costs.size() ? costs[t] : 1.0;
      out["tests"].push_back(std::move(item));
    }
    out["candidates"] = output::Json::array();
    for (const rules::CandidateOut& c : d.candidates) {
      output::Json item{{"index", c.test}};
      output::put_text(item, "name", test_name(s, c.test));
      item["score"] = number_or_null(c.score);
      item["cost"] = c.cost;
      item["useless"] = c.useless;
      if (c.useless) item["why"] = c.why;
      item["near_best"] = c.near_best;
      item["recommended"] = c.recommended;
      out["candidates"].push_back(std::move(item));
    }
    if (d.recommended >= 0) {
      output::Json item{{"index", d.recommended}};
      output::put_text(item, "name", test_name(s, d.recommended));
      out["recommended"] = std::move(item);
    } else {
      out["recommended"] = nullptr;
    }
    std::cout << output::dump(out) << '\n';
    return consistent ? kExitOk : kExitContradiction;
  }

  fmt::print("Model {}: {}, {}\n\n", o.model_given, output::count(st.comps.size(), "component"),
             output::count(st.tests.size(), "test"));
  if (!consistent) {
    fmt::print("{}\n", paint(o, kContradictionText, fmt::emphasis::bold));
    fmt::print("Recorded outcomes: {}\n", outcomes_text(s, st));
    return kExitContradiction;
  }

  // Names are cut to what the terminal leaves beside the fixed columns.
  const std::size_t width = console::terminal_width();
  const std::size_t shown = rows_shown(o, st.comps.size());
  std::vector<std::string> comp_names;
  for (const ComponentState& c : st.comps) comp_names.push_back(c.name);
  const std::size_t cw = name_width(comp_names, 9, width, 50);
  const std::size_t tw = name_width(s.test_names, 4, width, 20);
  const std::size_t sw = name_width(s.test_names, 4, width, 40);

  fmt::print("{}\n", paint(o, "Components by probability of being the faulty one",
                           fmt::emphasis::bold));
  fmt::print("  {:>4}  {}  {:>8}  {:<{}}  {}\n", "Rank", output::pad("Component", cw), "Fault", "",
             kBarWidth, "a-priori (not used by the estimate)");
  bool any_tie = false;
  for (std::size_t i = 0; i < d.ranking.size() && i < shown; ++i) {
    const rules::Ranked& r = d.ranking[i];
    const ComponentState& c = st.comps[static_cast<std::size_t>(r.component)];
    any_tie = any_tie || (r.tied && r.fault > 0.0);
    const std::string rank = fmt::format("{}{}", r.rank, r.tied ? "=" : "");
    const std::string line = fmt::format("  {:>4}  {}  {:>8.4f}  {}  {:>8.4f}", rank, cell(c.name, cw),
                                         fault_of(c), bar(fault_of(c)), c.apriori);
    const bool lead = r.rank == 1 && !r.tied;
    fmt::print("{}\n", lead ? paint(o, line, fmt::fg(fmt::terminal_color::red)) : line);
  }
  more_rows(d.ranking.size(), shown, "component");
  if (any_tie || !d.groups.empty()) fmt::print("\n");
  if (any_tie) {
    fmt::print("  =: tied, the difference is within the sampling noise of the estimate\n");
  }
  for (const rules::Group& g : d.groups) {
    fmt::print("  Ambiguity group: {} ({})\n", either(names_of(st, g.members)),
               g.identical_rows ? "no test of the model tells them apart"
                                : "no test not yet run tells them apart");
  }

  fmt::print("\n{}\n", paint(o, "Tests", fmt::emphasis::bold));
  fmt::print("  {}  {:<7}  {:>7}\n", output::pad("Test", tw), "Outcome", "P(pass)");
  for (std::size_t t = 0; t < st.tests.size(); ++t) {
    fmt::print("  {}  {:<7}  {:>7.4f}\n", cell(test_name(s, static_cast<int>(t)), tw),
               outcome_word(st.tests[t].outcome), st.tests[t].pass);
  }

  fmt::print("\n{}\n", paint(o, o.choice == Choice::kInfo
                                    ? fmt::format("Next test (by information: {})", choice_rule(o))
                                    : fmt::format("Next test (strategy {}: {})", o.strategy,
                                                  choice_rule(o)),
                             fmt::emphasis::bold));
  if (d.candidates.empty()) {
    fmt::print("  no test left to run\n");
    return kExitOk;
  }
  // The recommended test first, then the useful ones best first, then
  // those that cannot tell the suspects apart; a cut list keeps what matters.
  std::vector<const rules::CandidateOut*> order;
  for (const rules::CandidateOut& c : d.candidates) order.push_back(&c);
  const bool higher = o.choice == Choice::kInfo || o.strategy == 1;
  std::stable_sort(order.begin(), order.end(), [&](const rules::CandidateOut* a, const rules::CandidateOut* b) {
    if (a->recommended != b->recommended) return a->recommended;
    if (a->useless != b->useless) return b->useless;
    if (a->useless) return false;
    return higher ? a->value > b->value : a->value < b->value;
  });
  const std::size_t cands_shown = rows_shown(o, order.size());
  fmt::print("     {}  {:>9}  {:>8}\n", output::pad("Test", sw), "Score", "Cost");
  for (std::size_t k = 0; k < order.size() && k < cands_shown; ++k) {
    const rules::CandidateOut& c = *order[k];
    std::string note;
    if (c.recommended) {
      note = "  recommended";
    } else if (c.useless) {
      note = "  cannot tell the suspects apart: " + c.why;
    } else if (c.near_best) {
      note = "  within the noise of the recommended test";
    }
    const std::string line = fmt::format("  {}  {}  {:>9.6f}  {:>8g}{}", c.recommended ? "->" : "  ",
                                         cell(test_name(s, c.test), sw), c.score, c.cost, note);
    fmt::print("{}\n", c.recommended ? paint(o, line, fmt::fg(fmt::terminal_color::green) |
                                                          fmt::emphasis::bold)
                                     : line);
  }
  more_rows(order.size(), cands_shown, "candidate");
  if (d.recommended < 0) fmt::print("  no test left that can tell the suspects apart\n");
  return kExitOk;
}

int run_check(const Options& o) {
  const CheckReport report = check_model(o.model);
  if (!report.readable) {
    const std::string line = fmt::format("cannot read the model {}: {}", o.model_given,
                                         report.unreadable);
    if (o.json) {
      output::Json out = output::envelope();
      output::put_path(out, "model", o.model_given, o.model);
      out["readable"] = false;
      out["loads"] = false;
      output::put_text(out, "error", line);
      std::cout << output::dump(out) << '\n';
    }
    throw Failure(kExitModel, line);
  }
  const bool clean = report.findings.empty();
  const bool loads = report.loads();
  if (o.json) {
    output::Json out = output::envelope();
    output::put_path(out, "model", o.model_given, o.model);
    out["readable"] = true;
    out["loads"] = loads;
    out["tests"] = report.tests;
    out["components"] = report.components;
    out["clean"] = clean;
    out["findings"] = output::Json::array();
    for (const Finding& f : report.findings) {
      output::Json item{{"kind", f.kind}, {"line", f.line}, {"field", f.field}};
      output::put_text(item, "message", f.message);
      item["blocks"] = f.blocks;
      out["findings"].push_back(std::move(item));
    }
    out["ambiguity_groups"] = output::Json::array();
    for (const std::vector<std::string>& group : report.ambiguity_groups) {
      output::Json names = output::Json::array();
      for (const std::string& name : group) names.push_back(output::text(name));
      out["ambiguity_groups"].push_back(std::move(names));
    }
    std::cout << output::dump(out) << '\n';
  } else {
    for (const Finding& f : report.findings) {
      std::string where = o.model_given;
      if (f.line > 0) where += fmt::format(":{}", f.line);
      if (f.field > 0) where += fmt::format(":{}", f.field);
      fmt::print("{}: {}: {}\n", where,
                 paint(o, f.kind, fmt::fg(f.blocks ? fmt::terminal_color::red
                                                   : fmt::terminal_color::yellow)),
                 f.message);
    }
    fmt::print("{}: {}, {}, {}{}\n", o.model_given, output::count(static_cast<std::size_t>(report.tests), "test"),
               output::count(static_cast<std::size_t>(report.components), "component"),
               clean ? std::string("no findings") : output::count(report.findings.size(), "finding"),
               loads ? "" : "; the model does not load");
  }
  if (!loads) return kExitModel;
  return clean ? kExitOk : kExitFindings;
}

void check_model_loads(const Options& o) {
  parts::Session s;
  parts::open_library(o, s);
}

}  // namespace zor::frontend
