// The decision on one state of the evidence, as diagnose shows it: the
// ranking with its ties, the ambiguity groups, the tests and the next-test
// candidates, in text and as the JSON object built once here (diagnose
// --json prints it; others may embed it). Pure views: the caller hands in
// what the library answered and what the rules decided.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "answers.hpp"
#include "files/instructions.hpp"
#include "files/model_file.hpp"
#include "decide/confirm.hpp"
#include "decide/repair.hpp"
#include "decide/rules.hpp"
#include "views/output.hpp"
#include "limits.hpp"

namespace zor::frontend::views {

// A repair's next action (--repair-costs), a test or a replacement, as the
// repair rule or the exact optimum chose it.
struct RepairAction {
  repair::Costs costs;
  repair::Action action;
  std::vector<int> alike;  // a replacement: the suspects no test left tells from it
  bool exact = false;      // chosen by the exact optimum
  double to_go = 0.0;      // then: its expected cost from here
};

// "Replace C12 (cost 40, then the check 7.8)" or "Run T3 (cost 2)".
std::string action_text(const std::vector<std::string>& components, const std::vector<std::string>& tests,
                        const RepairAction& r);
// The action's lines after "Next: ...": why it was chosen, and for a
// replacement among alike suspects which goes first.
std::vector<std::string> action_reasons(const std::vector<std::string>& components, const RepairAction& r);
// {"kind": "test", "test", "index", "number", "cost"} or {"kind": "replace",
// "component", "index", "cost", "check_cost"}, then "repair_now", "rule"
// ("repair rule" or "exact") and, for a replacement, "alike"; null when
// nothing is left to suspect.
output::Json action_json(const std::vector<std::string>& components, const std::vector<std::string>& tests,
                         const RepairAction& r);

struct DecisionView {
  std::string model_given;  // the path as the user typed it
  std::string model;        // the absolute path zor used
  int strategy = 1;
  const char* choose = "info";       // "info" or "score"
  std::string next_heading;          // "Next test (...)"
  bool higher_is_better = true;      // how the candidates' values compare
  bool colour = false;
  std::size_t width = output::kDefaultWidth;
  std::optional<std::size_t> top;
  std::vector<ComponentState> comps;
  std::vector<std::string> test_names;
  std::vector<TestState> tests;
  // Per test: the standard error of its predicted pass probability (0 for
  // a test with a result); shorter: none known, four decimals.
  std::vector<double> pass_se;
  std::vector<double> costs;  // per test; shorter: 1 for the rest
  double stop = limits::kDefaultStop;         // the stop level the decision was made at
  CheckReport check;          // zor's check of the model file: its findings go with the state
  Instructions instructions;  // per test, what it is; empty or nullopt: none
  rules::Decision decision;
  // Beside a conclusion not yet confirmed: the confirming test a session
  // would ask first, recommended in its place (decide/confirm.hpp).
  std::optional<confirm::Check> confirming;
  std::optional<RepairAction> repair;  // with --repair-costs
};

// The text contradiction sentence, shown instead of any ranking.
inline constexpr char kContradictionText[] =
    "The outcomes contradict the model: no single faulty component explains them.";

// Not-a-number answers although some component explains the outcomes.
inline constexpr char kUnderflowText[] =
    "The outcomes are possible but so unlikely under every single fault that the library's "
    "weights underflowed (not a number): check the results and the model.";

// Beside the ranking when no single fault explains the outcomes plausibly.
inline constexpr char kImplausibleText[] =
    "These outcomes are very unlikely under any single fault: check the results and the model.";

// The verdict in one word, as JSON and the logs give it.
const char* verdict_word(rules::Verdict v);

// The sentence of a conclusion or of an ending without one ("Conclusion:
// ..."); empty while the decision recommends a test. Not for contradictions.
std::string conclusion_text(const std::vector<std::string>& component_names,
                            const std::vector<std::string>& test_names, const rules::Decision& d,
                            double stop);

// The conclusion, or the set an ending names, as JSON (null while the
// decision recommends a test or on a contradiction).
output::Json conclusion_json(const std::vector<std::string>& component_names,
                             const std::vector<std::string>& test_names, const rules::Decision& d,
                             double stop);

// "T7 failed where C92 predicts a pass with 0.97: check the unit's
// connection and the answers": a confirming test answered against its
// prediction; before a conclusion, "T7 failed where the leading suspect C3
// predicts a pass with 0.97: a later conclusion needs more confirming tests".
std::string withdrawn_text(const std::vector<std::string>& component_names,
                           const std::vector<std::string>& test_names, const confirm::Check& check);
// "Before concluding on C92, a confirming test: C92 predicts a pass of T7
// with 0.97"; before a conclusion, "T7 also checks the answers: the leading
// suspect C3 predicts a pass with 0.97, and an answer as predicted can
// conclude".
std::string confirming_text(const std::vector<std::string>& component_names,
                            const std::vector<std::string>& test_names, const confirm::Check& check);

// The test's name, or "#t" for an index the model does not have.
std::string test_name(const std::vector<std::string>& names, int t);
// "T1 failed, T2 failed", in test order; "none" when nothing was recorded.
std::string outcomes_text(const std::vector<std::string>& names,
                          const std::vector<TestState>& tests);

output::Json decision_json(const DecisionView& v);
// The whole text answer of diagnose, as it goes to standard output.
std::string decision_text(const DecisionView& v);

}  // namespace zor::frontend::views
