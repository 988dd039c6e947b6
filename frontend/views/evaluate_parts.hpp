// What the text, JSON and page of zor evaluate's report share. Internal to
// views/evaluate_*.cpp and views/repair_play.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "views/evaluate_report.hpp"

namespace zor::frontend::evaluate_report {

// An exact value with up to four decimals, trailing zeros dropped.
std::string exact_text(double v);
// Mean tests over the least mean a pass/fail rule could need, with its
// error (the least mean is a fact of the model, without noise).
evaluation::Estimate over_least(const Report& rep, const evaluation::Measures& ms);
// The ratio in text: "1.46", "1.5 exact" without noise.
std::string over_least_text(const Report& rep, const evaluation::Measures& ms);
// A count of runs: whole when it is, else two decimals.
std::string count_text(double v);
// A rate in percent for a table cell: "98.8 ± 0.4", "[99.1, 100]", "100 exact".
std::string rate_cell(const evaluation::Estimate& rate);
// The model, then the settings ("\n" or "; " between them).
std::string header_line(const Report& rep, const char* between);

// Components worst first: least often isolated (on it or a group holding
// it), then least often on it alone, then least detectable, then model
// order. Components without a run (a partial report) are left out.
std::vector<std::size_t> worst_first(const evaluation::Measures& ms);

// Wrong conclusions by true fault and what was named, most first.
struct Confusion {
  int truth = 0;
  std::vector<int> named;
  double weight = 0.0;  // in runs
};
std::vector<Confusion> wrong_conclusions(const evaluation::Measures& ms);

}  // namespace zor::frontend::evaluate_report
