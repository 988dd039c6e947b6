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
#include "decide/rules.hpp"
#include "views/output.hpp"

namespace zor::frontend::views {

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
  std::vector<double> costs;  // per test; shorter: 1 for the rest
  rules::Decision decision;
};

// The text contradiction sentence, shown instead of any ranking.
inline constexpr char kContradictionText[] =
    "The outcomes contradict the model: no single faulty component explains them.";

// The test's name, or "#t" for an index the model does not have.
std::string test_name(const std::vector<std::string>& names, int t);
// "T1 failed, T2 failed", in test order; "none" when nothing was recorded.
std::string outcomes_text(const std::vector<std::string>& names,
                          const std::vector<TestState>& tests);

output::Json decision_json(const DecisionView& v);
// The whole text answer of diagnose on standard output.
void print_decision(const DecisionView& v);

}  // namespace zor::frontend::views
