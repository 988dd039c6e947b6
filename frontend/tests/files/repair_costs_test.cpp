// The repair-costs file and the check cost, in process.
#include "files/repair_costs.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exit_codes.hpp"

namespace zor::frontend {
namespace {

const std::vector<std::string> kComponents{"C1", "C2", "C3"};

std::string refusal(const std::string& text) {
  try {
    parse_repair_costs(text, "r.csv", kComponents);
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), kExitUsage);
    return f.what();
  }
  return "";
}

TEST(RepairCosts, ReadsEveryComponentsCostAsTheCostsFileReadsCosts) {
  const std::string text = "\xEF\xBB\xBF" "component,cost\n# replacements\n\n C3 , 1e1\nC1,40\nC2,0.5\n";
  EXPECT_EQ(parse_repair_costs(text, "r.csv", kComponents), (std::vector<double>{40, 0.5, 10}));
}

TEST(RepairCosts, RefusesWithTheLineAndTheReason) {
  struct Case {
    std::string text;
    std::string said;
  } cases[] = {
      {"C1,40\nC2,5\n", "r.csv: no replacement cost for 1 component (C3); every component needs one, "
                        "a line such as 'C3,40'"},
      {"C1,40\n", "no replacement cost for 2 components (C2, C3)"},
      {"C1,40\nC2,5\nC3,1\nC4,2\n", "r.csv:4: unknown component 'C4' (the model's components: C1, C2, C3)"},
      {"C1,40\nC2,-5\nC3,1\n", "r.csv:2: cost '-5' is not a positive decimal number"},
      {"C1,0\nC2,5\nC3,1\n", "r.csv:1: cost '0' is not a positive"},
      {"C1,40\nC2,5\nC1,1\nC3,1\n", "r.csv:3: component 'C1' already has a cost on line 1"},
      {"C1,40,2\n", "r.csv:1: expected 'component,cost', found 'C1,40,2'"},
      {"C1\n", "r.csv:1: expected 'component,cost'"},
      {"C1,1e300\nC2,1e300\nC3,1\n", "r.csv: the costs add up to more than 1e+300"},
      // The header only on the first line; later it is an unknown component.
      {"C1,1\ncomponent,cost\n", "r.csv:2: unknown component 'component'"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(refusal(c.text).find(c.said), std::string::npos) << c.text << " gave: " << refusal(c.text);
  }
  // Two components of one name cannot be told apart in the file.
  try {
    parse_repair_costs("C1,1\n", "r.csv", {"C1", "C1"});
    ADD_FAILURE();
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("components 1 and 2"), std::string::npos);
  }
}

TEST(CheckCost, APositiveDecimalOrTheMedianOfTheTestCosts) {
  EXPECT_DOUBLE_EQ(parse_check_cost("7.8"), 7.8);
  for (const char* bad : {"0", "-1", "abc", "inf", ""}) {
    EXPECT_THROW(parse_check_cost(bad), Failure) << bad;
  }
  EXPECT_DOUBLE_EQ(median_cost({5, 1, 3}), 3.0);
  EXPECT_DOUBLE_EQ(median_cost({5, 1, 3, 4}), 3.5);
  EXPECT_DOUBLE_EQ(median_cost({}), 1.0);
}

}  // namespace
}  // namespace zor::frontend
