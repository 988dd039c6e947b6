// zor diagnose: one state of the evidence, decided and shown once.
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/commands.hpp"
#include "commands/parts.hpp"
#include "drive/console.hpp"
#include "views/check.hpp"
#include "views/decision.hpp"

namespace zor::frontend {
namespace {

using namespace parts;

// The library's state after the known results are given to it.
State estimate(const Options& o, Session& s, const std::vector<KnownResult>& known) {
  std::vector<std::pair<int, Outcome>> evidence;
  for (const KnownResult& k : known) evidence.emplace_back(k.test, k.outcome);
  const console::BusySign busy("estimating");
  if (!evidence.empty()) s.lib.add_evidence(evidence);
  return read_state(s, library_strategy(o));
}

// The model's likely mistakes, on standard error before the answer.
void warn_of_mistakes(const Options& o, const Session& s) {
  const std::string text = mistakes_warning(o, s);
  if (!text.empty()) std::cerr << text << std::flush;
}

int show(const Options& o, const Session& s, views::DecisionView& v) {
  const bool consistent = v.decision.verdict != rules::Verdict::kContradiction;
  warn_of_mistakes(o, s);
  if (o.json) {
    std::cout << output::dump(views::decision_json(v)) << '\n';
  } else {
    // Names are cut to what the terminal leaves beside the fixed columns.
    if (consistent) v.width = console::terminal_width();
    fmt::print("{}", views::decision_text(v));
  }
  return consistent ? kExitOk : kExitContradiction;
}

// Beside a conclusion the evidence has reached, the test a session would
// ask to confirm it first: recommended in the best test's place, the
// conclusion itself kept as the evidence states it. Before one, the
// recommended test when it also checks the leading suspect. in and d are
// the rules' input and their decision on it, made once for both.
std::optional<confirm::Check> confirming(const Options& o, const rules::Input& in, rules::Decision& d) {
  if (!o.confirm) return std::nullopt;
  const confirm::Step step = confirm::next_step(in, d, {}, o.confirm);
  if (step.next != confirm::Next::kAsk) return std::nullopt;
  const rules::Verdict verdict = d.verdict;
  d = confirm::asking(std::move(d), step.ask);
  d.verdict = verdict;
  return step.ask;
}

}  // namespace

int run_diagnose(const Options& o) {
  Session s;
  open_library(o, s);
  const std::vector<KnownResult> known = known_results(o, s);
  std::vector<double> costs = test_costs(o, s);
  const std::unique_ptr<Repairs> repairs = read_repairs(o, s, costs);
  State st = estimate(o, s, known);
  rules::Decision d;
  std::optional<views::RepairAction> action;
  std::optional<confirm::Check> check;
  if (repairs) {
    action = decide_repair(o, *repairs, s, st, costs, {}, d).shown;
  } else {
    const rules::Input in = rules_input(o, s, st, costs, {});
    d = rules::decide(in);
    check = confirming(o, in, d);
  }
  views::DecisionView v = decision_view(o, s, std::move(st), std::move(costs), std::move(d));
  v.repair = std::move(action);
  v.confirming = check;
  return show(o, s, v);
}

}  // namespace zor::frontend
