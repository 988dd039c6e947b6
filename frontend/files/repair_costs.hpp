// The costs of a repair besides its tests: what replacing each component
// costs (--repair-costs FILE) and the check run after each replacement
// (--check-cost X). Read like the costs file (records.hpp): a bad line is
// refused as "FILE:LINE: reason" through a Failure with kExitUsage.
//
//   repair costs: one "component,cost" a line, the component by its name
//                 in the model, the cost a positive decimal number in the
//                 unit of the test costs. Every component must be listed:
//                 a replacement has no natural default, so a component
//                 left out is refused, never taken as 1. Blank lines,
//                 lines starting with '#', a byte-order mark and a first
//                 line "component,cost" are skipped; the costs together at
//                 most kMaxCostTotal.
//   check cost:   a positive decimal; when not given, the median of the
//                 test costs (the middle one, or the mean of the two
//                 middle ones; 1 when no costs file is given), a check
//                 being about as dear as a typical test.
#pragma once

#include <string>
#include <vector>

namespace zor::frontend {

// One replacement cost per component, in the model's order.
std::vector<double> parse_repair_costs(const std::string& text, const std::string& file,
                                       const std::vector<std::string>& component_names);

// The check's cost as given on the command line (`option` names it in the
// message).
double parse_check_cost(const std::string& given, const char* option = "--check-cost");

// The default check cost: the median of the test costs.
double median_cost(std::vector<double> test_costs);

}  // namespace zor::frontend
