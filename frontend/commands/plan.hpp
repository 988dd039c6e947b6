// zor plan: the repair policy as a troubleshooting tree, worked out from the
// model's matrix alone (no library).
#pragma once

#include <string>

namespace zor::frontend {

struct PlanOptions {
  std::string model;          // as given; zor plan reads it where it is
  std::string costs;          // test costs file, empty: every test costs 1
  std::string repair_costs;   // required
  std::string check_cost;     // empty: the median test cost
  bool exact = false;         // the exact optimum, not the repair rule
  std::string hide;           // share below which a branch is hidden, empty: the default
  std::string max_nodes, max_depth;  // empty: the defaults
  bool json = false;
  std::string html;           // the page's file, empty: none
};

int run_plan(const PlanOptions& options);

}  // namespace zor::frontend
