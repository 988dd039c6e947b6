// The repair-costs file and the check cost (see repair_costs.hpp).
#include "files/repair_costs.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "exit_codes.hpp"
#include "files/records.hpp"
#include "text.hpp"

namespace zor::frontend {
namespace {

constexpr char kPositive[] = "is not a positive decimal number (such as 2, 0.5 or 1e-3)";
// Components named in a message before "and N more".
constexpr std::size_t kNamesShown = 5;

std::string some_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    out += (i == 0 ? "" : ", ") + names[i];
  }
  if (names.size() > kNamesShown) out += fmt::format(" and {} more", names.size() - kNamesShown);
  return out;
}

int component_of(const std::vector<std::string>& names, const std::string& given,
                 const std::string& where) {
  int found = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] != given) continue;
    if (found >= 0) {
      throw Failure(kExitUsage, fmt::format("{}: '{}' is the name of components {} and {} of the "
                                            "model; give them different names in the model",
                                            where, given, found + 1, i + 1));
    }
    found = static_cast<int>(i);
  }
  if (found < 0) {
    throw Failure(kExitUsage, fmt::format("{}: unknown component '{}' (the model's components: {})",
                                          where, given, some_names(names)));
  }
  return found;
}

}  // namespace

std::vector<double> parse_repair_costs(const std::string& text, const std::string& file,
                                       const std::vector<std::string>& component_names) {
  std::vector<double> costs(component_names.size(), 0.0);
  std::vector<int> given_on(component_names.size(), 0);
  std::istringstream in(without_bom(text));
  std::string raw;
  bool first = true;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = fmt::format("{}:{}", file, number);
    const std::size_t comma = line.find(',');
    const bool two_fields = comma != std::string::npos && line.find(',', comma + 1) == std::string::npos;
    const std::string name = two_fields ? trimmed(line.substr(0, comma)) : "";
    const std::string value = two_fields ? trimmed(line.substr(comma + 1)) : "";
    const bool header = first && lower(name) == "component" && lower(value) == "cost";
    first = false;
    if (header) continue;
    if (name.empty() || value.empty()) {
      throw Failure(kExitUsage, fmt::format("{}: expected 'component,cost', found '{}'", where, line));
    }
    const auto k = static_cast<std::size_t>(component_of(component_names, name, where));
    const std::optional<double> c = positive_decimal(value);
    if (!c) throw Failure(kExitUsage, fmt::format("{}: cost '{}' {}", where, value, kPositive));
    if (given_on[k] != 0) {
      throw Failure(kExitUsage, fmt::format("{}: component '{}' already has a cost on line {}", where,
                                            name, given_on[k]));
    }
    given_on[k] = number;
    costs[k] = *c;
  }
  std::vector<std::string> missing;
  for (std::size_t k = 0; k < component_names.size(); ++k) {
    if (given_on[k] == 0) missing.push_back(component_names[k]);
  }
  if (!missing.empty()) {
    throw Failure(kExitUsage,
                  fmt::format("{}: no replacement cost for {} ({}); every component needs one, "
                              "a line such as '{},40'",
                              file, count(missing.size(), "component"), some_names(missing),
                              missing.front()));
  }
  refuse_costs_past_total(costs, file);
  return costs;
}

double parse_check_cost(const std::string& given, const char* option) {
  const std::optional<double> c = positive_decimal(trimmed(given));
  if (!c || *c > kMaxCostTotal) {
    throw Failure(kExitUsage, fmt::format("{} '{}' {}", option, given, kPositive));
  }
  return *c;
}

double median_cost(std::vector<double> test_costs) {
  if (test_costs.empty()) return 1.0;
  std::sort(test_costs.begin(), test_costs.end());
  const std::size_t n = test_costs.size();
  return n % 2 == 1 ? test_costs[n / 2] : (test_costs[n / 2 - 1] + test_costs[n / 2]) / 2.0;
}

}  // namespace zor::frontend
