// The session's stop rule at its edge: a fault probability equal to the stop
// level ends the session. On the example, T2 and T3 failed leave C3 as the
// only possible fault, with fault probability exactly 1, so --stop 1 must
// conclude there; a rule that wanted the level exceeded would go on and find
// no test left.
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "frontend/exit_codes.hpp"
#include "support/test_support.hpp"

namespace {

struct ZorRun {
  int code = -1;
  std::string out;
  std::string err;
};

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// zor with args and the answers on standard input, in a scratch folder.
ZorRun zor(const std::string& args, const std::string& answers) {
  zor::test::TempWorkDir dir(false);
  ZorRun r;
  if (!zor::test::write_file("answers.txt", answers)) return r;
  const std::string command = quoted(ZOR_PROGRAM) + " " + args + " < answers.txt > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  if (status != -1 && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.out = zor::test::read_file("out.txt");
  r.err = zor::test::read_file("err.txt");
  return r;
}

// The output's line that starts with "Conclusion".
std::string conclusion_line(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Conclusion", 0) == 0) return line;
  }
  return std::string();
}

TEST(FrontendSession, FaultProbabilityEqualToTheStopLevelConcludes) {
  const ZorRun r = zor("session " + quoted(ZOR_EXAMPLE_MODEL) + " --stop 1", "f\nf\n");
  EXPECT_EQ(r.code, zor::frontend::kExitOk) << r.out << r.err;
  const std::string line = conclusion_line(r.out);
  EXPECT_NE(line.find("C3"), std::string::npos) << r.out;
  EXPECT_EQ(line.find("no test left"), std::string::npos) << line;
}

}  // namespace
