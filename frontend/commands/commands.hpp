// commands/: one file per command (diagnose.cpp, check.cpp, session.cpp,
// evaluate.cpp), each a short list of named steps over the other rooms:
// drive/ to run the library, files/ to read, decide/ to judge, views/ to
// show; parts.hpp holds what they share. main.cpp only parses the command
// line and dispatches here.
//
// The commands of zor. Each returns the program's exit code or throws a
// Failure; main turns a Failure into one line on standard error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>
#include "limits.hpp"

namespace zor::frontend {

// How the next test is chosen among the library's candidates.
enum class Choice {
  kScore,  // the strategy's score (with the cost rule when costs are given)
  kInfo,   // the expected information per unit cost (info.hpp)
};

// The choice diagnose, session and evaluate make when --choose is not given:
// the rule that won on the benchmark models (docs/choosing.md, "Measured on the
// benchmark set").
inline constexpr Choice kDefaultChoice = Choice::kInfo;

struct Options {
  std::string library;  // absolute path of the library file
  bool library_by_default = false;  // not named by --library
  std::string model;    // absolute path of the model text file
  std::string model_given;  // the path as the user wrote it, for messages
  int strategy = 1;     // 1 or 3
  Choice choice = kDefaultChoice;
  bool json = false;
  bool colour = false;
  double stop = limits::kDefaultStop;   // session: fault probability that ends it
  bool confirm = true;  // session: a conclusion asks its confirming test first
  // Rows of the ranked tables (suspects, candidates): unset for what fits
  // one screen, 0 for every row.
  std::optional<std::size_t> top;
  std::vector<std::string> passed;  // tests by name or number (from 1)
  std::vector<std::string> failed;
  // Files, each as given (for messages) and made absolute (zor works in a
  // folder of its own); empty when not given.
  std::string results, results_given;  // outcomes of an automatic test run
  std::string costs, costs_given;      // one cost per test
  std::string log, log_given;          // session: JSON lines, one per step
  std::string report, report_given;    // session: the HTML page
  // What each test is (files/instructions.hpp): --tests, else the file
  // found beside the model by name; empty when neither.
  std::string tests, tests_given;
  // session: the unit under test and the people, as the records name them
  // (--unit, --operator, --station, else ZOR_UNIT, ZOR_OPERATOR, ZOR_STATION).
  std::string unit, operator_name, station;
  // session --resume: the log whose last unfinished session is taken up,
  // and --session, the id of the one meant.
  std::string resume, resume_given;
  std::string resume_session;
  // Repairs (session, diagnose): one cost per component, the check's cost
  // as given (empty: the median test cost) and the exact optimum.
  std::string repair_costs, repair_costs_given;
  std::string check_cost;
  bool exact = false;
};

int run_diagnose(const Options& options);
int run_session(const Options& options);
int run_check(const Options& options);
// zor serve: requests on standard input, one JSON line each, until the
// input ends or a close request.
int run_serve(const Options& options);

// Loads the library and the model as diagnose and session do, in a private
// folder of its own, and lets both go again; throws the Failure they would
// (zor evaluate checks this once before its workers start).
void check_model_loads(const Options& options);

}  // namespace zor::frontend
