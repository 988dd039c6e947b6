// zor evaluate: how well a model isolates faults, measured by playing the
// session's own decision rules against the model. Every component in turn is
// the true fault, for a number of runs; run r starts from the library's
// state after r empty refreshes of the loaded model, so the report covers
// the library's noise too. A component with few uncertain entries has each
// run's whole answer tree played, each branch weighted by its probability;
// the others draw one session per run from the matrix with zor's own
// generator, from a seed of their own. The runs play in worker processes,
// each with its own library in its own private folder, and the report is
// the same for any number of workers. The report itself is built in
// views/evaluate_report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "limits.hpp"

namespace zor::frontend {

struct EvaluateOptions {
  std::string program;      // zor itself, run again as each worker
  std::string library;      // absolute path of the library file
  bool library_by_default = false;
  std::string model;        // absolute path of the model text file
  std::string model_given;  // as the user wrote it
  std::string costs;        // absolute path of the costs file, empty for none
  std::string costs_given;
  int strategy = 1;
  Choice choice = Choice::kScore;
  double stop = limits::kDefaultStop;
  bool confirm = true;        // sessions ask a confirming test before concluding
  bool coin_answers = false;  // answers drawn as coin flips, not from the true fault's row
  int runs = 0;  // sessions per component; 0: 20 with strategy 1, 2 with strategy 3
  std::uint64_t seed = 1;
  int jobs = 0;  // 0: one per processor
  bool compare = false;
  bool json = false;
  std::string html;  // file to write the page to, empty for none
  bool colour = false;
  // Repairs: with repair_costs the repair policies are played instead
  // (evaluate_repairs.cpp); check_cost as given, empty: the median test cost.
  std::string repair_costs, repair_costs_given;
  std::string check_cost;
  bool exact = false;
};

int run_evaluate(const EvaluateOptions& options);
// zor evaluate --repair-costs: the repair policies played against the
// model's matrix, exact where the tree is small, else drawn and paired.
int run_repair_evaluate(const EvaluateOptions& options);

// The hidden worker mode: zor runs itself with this first argument and the
// worker's settings, then reads sessions to play from standard input.
inline constexpr char kEvaluateWorkerCommand[] = "__evaluate-worker";
int run_evaluate_worker(int argc, char** argv);

}  // namespace zor::frontend
