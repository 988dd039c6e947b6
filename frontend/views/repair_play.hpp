// zor evaluate --repair-costs as text and JSON: each policy's expected
// total cost, replacements and tests per repair and first replacement
// right, with their standard errors, and with --compare each against
// today's policy. Pure views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decide/repair.hpp"
#include "decide/repair_play.hpp"
#include "views/output.hpp"

namespace zor::frontend::views {

struct RepairPlayView {
  std::string model_given, model;
  std::size_t components = 0, tests = 0;
  repair::Costs costs;
  bool check_given = false;  // --check-cost, not the median test cost
  double stop = 0.0;         // today's policy's stop level
  std::uint64_t seed = 1;
  int runs = 0;              // drawn repairs per component
  std::vector<std::string> policies;            // "today", "repair rule", "exact"
  std::vector<repair_play::Figures> figures;    // per policy
};

std::string repair_play_text(const RepairPlayView& v);
// {"zor_version", "schema", "command": "evaluate", "model", "model_absolute",
//  "repairs": {"check_cost", "check_cost_given", "played": "exact" | "drawn",
//  "runs", "seed", "stop", "policies": [{"policy", "cost", "replacements",
//  "first_right", "tests" (each {"value", "standard_error"}), "repairs",
//  "vs_today" ({"value", "standard_error"} or null)}]}}
output::Json repair_play_json(const RepairPlayView& v);

}  // namespace zor::frontend::views
