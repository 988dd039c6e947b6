// zor evaluate's report as text, JSON and an HTML page, built from the
// measures of the rules played (decide/evaluation.hpp). Pure text: the
// command gives the terminal's width.
//
// Every rate and mean is printed with the digits its noise allows
// (views/digits.hpp): the standard error to one significant digit (two when it starts with 1),
// the value to the same place ("98.8 % ± 0.4"); a rate near 0 or 1 with its
// 95 % Wilson interval instead ("100 % (95 %: 98.1 to 100)"); a figure
// without noise marked exact. JSON carries every value at full precision
// beside its standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decide/evaluation.hpp"
#include "views/output.hpp"
#include "limits.hpp"

namespace zor::frontend::evaluate_report {

// What a pass/fail rule cannot do better than.
struct Bounds {
  std::size_t classes = 0;     // conclusion classes (groups of identical rows)
  double entropy_bits = 0.0;   // of the initial fault distribution (components equally likely)
  double least_tests = 0.0;    // Huffman mean over the classes: identification with certainty
  double fano_tests = 0.0;     // floor for a rule that ends off the class in 1 - stop of sessions
};
Bounds bounds_of(const std::vector<std::vector<int>>& matrix, double stop);

struct Report {
  std::string model_given, model_absolute;
  std::string costs_given, costs_absolute;  // empty without a costs file
  std::vector<std::string> components, tests;
  double stop = limits::kDefaultStop;
  std::uint64_t seed = 1;
  bool confirm = true;        // the sessions asked a confirming test before concluding
  bool coin_answers = false;  // the answers were coin flips, not the true fault's
  int runs = 0;  // per component
  bool compare = false;
  std::vector<std::string> rules;                  // names, in the order played
  std::vector<int> against;                        // per rule: the rule it is paired with, -1 none
  std::vector<evaluation::Measures> measures;      // per rule
  Bounds bounds;
  bool partial = false;
  std::size_t done = 0, total = 0;  // runs
};

// The whole report as one JSON object (its shape in docs/zor.md).
output::Json report_json(const Report& rep);
// The summary of one rule, or with compare the table of every rule and the
// paired differences; lines fit width columns where names allow.
std::string report_text(const Report& rep, std::size_t width);
// One self-contained page: no network, no script.
std::string report_html(const Report& rep);

// ---- Numbers with their noise ----

// "6.84 ± 0.05"; an exact value with up to four decimals and " exact";
// scale multiplies value and error (100 for a percentage).
std::string with_error(const evaluation::Estimate& e, double scale = 1.0, const char* unit = "");
// A rate in percent: "98.8 % ± 0.4", "100 % (95 %: 98.1 to 100)", "100 % exact".
std::string rate_text(const evaluation::Estimate& rate);

}  // namespace zor::frontend::evaluate_report
