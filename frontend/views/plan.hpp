// zor plan's answer: the policy as a troubleshooting tree (decide/plan.hpp)
// in text that fits 80 columns, as one JSON object and as a self-contained
// HTML page (no network, no script needed to read it).
#pragma once

#include <string>
#include <vector>

#include "decide/plan.hpp"
#include "views/output.hpp"

namespace zor::frontend::views {

struct PlanView {
  std::string model_given;  // as the user typed it
  std::string model;        // as zor read it
  std::vector<std::string> tests;
  std::vector<std::string> components;
  repair::Costs costs;
  bool check_given = false;  // --check-cost given, else the median test cost
  bool exact = false;        // the exact optimum, else the repair rule
  plan::Limits limits;
};

std::string plan_text(const PlanView& v, const plan::Plan& p);
output::Json plan_json(const PlanView& v, const plan::Plan& p);
std::string plan_html(const PlanView& v, const plan::Plan& p);

}  // namespace zor::frontend::views
