// The session's stop rule at its edge: a fault probability equal to the stop
// level ends the session. On the example, T2 and T3 failed leave C3 as the
// only possible fault, with fault probability exactly 1, so --stop 1 must
// conclude there; a rule that wanted the level exceeded would go on and find
// no test left.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "frontend/exit_codes.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace {

// The output's line that starts with "Conclusion".
std::string conclusion_line(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Conclusion", 0) == 0) return line;
  }
  return std::string();
}

TEST(FrontendSession, FaultProbabilityEqualToTheStopLevelConcludes) {
  const zor::frontend_test::Ended r =
      zor::frontend_test::run({"session", ZOR_EXAMPLE_MODEL, "--choose", "score", "--stop", "1", "--no-confirm"}, "f\nf\n");
  EXPECT_EQ(r.code, zor::frontend::kExitOk) << r.out << r.err;
  const std::string line = conclusion_line(r.out);
  EXPECT_NE(line.find("C3"), std::string::npos) << r.out;
  EXPECT_EQ(line.find("no test left"), std::string::npos) << line;
}

}  // namespace
