// zor session's dialogue run as a child process: scripted answers, skip,
// undo and an interruption.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/exit_codes.hpp"
#include "support/test_support.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::read_file;
using zor::test::TempWorkDir;
using zor::test::write_file;

const std::string kZor = ZOR_PROGRAM;
const std::string kModel = ZOR_EXAMPLE_MODEL;

using Outcome = Ended;

// Runs zor to its end and checks that it left nothing in its TMPDIR.
Outcome zor(const std::vector<std::string>& args, const std::string& answers = "",
            const std::string& cwd = "/", const std::string& program = kZor) {
  Launch l;
  l.args = args;
  l.cwd = cwd;
  l.program = program;
  return run(l, answers);
}

// ---- session ----

struct SessionCase {
  const char* what;
  std::vector<std::string> args;
  std::string answers;
  int code;
  std::vector<std::string> in_order;  // pieces of the output, in this order
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.what; }

class Session : public ::testing::TestWithParam<SessionCase> {};

TEST_P(Session, ScriptedAnswers) {
  const SessionCase& c = GetParam();
  std::vector<std::string> args{"session", kModel, "--choose", "score", "--no-confirm"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome r = zor(args, c.answers);
  EXPECT_EQ(r.code, c.code) << r.err;
  std::size_t at = 0;
  for (const std::string& piece : c.in_order) {
    const std::size_t found = r.out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "'" << piece << "' after offset " << at << " in\n" << r.out;
    at = found + piece.size();
  }
}

// The example: T2 fails only for C2 and C3 (half the time), T3 fails for C3
// (nine times in ten) and never for C2, T1 fails for C1 only.
INSTANTIATE_TEST_SUITE_P(
    Frontend, Session,
    ::testing::Values(
        SessionCase{"conclusion",
                    {},
                    "fail\nF\n",
                    0,
                    {"Next test: T2", "Outcome of T2", "fail", "Suspects:  C", "C1 0.0000",
                     "Next test: T3", "Conclusion: C3 is the faulty component (fault probability 1.0000",
                     "Path: T2 failed, T3 failed"}},
        // T2 known to pass leaves C1 at about 0.5, C2 and C3 at 0.25 each.
        SessionCase{"stop level reached at once",
                    {"--stop", "0.45", "--pass", "T2"},
                    "",
                    0,
                    {"Conclusion: C1 is the faulty component", "Path: T2 passed"}},
        SessionCase{"undone and quit",
                    {},
                    "x\nf\nu\nq\n",
                    7,
                    {"Outcome of T2", "Please answer pass, fail, skip, undo or quit", "Outcome of T2",
                     "C1 0.0000", "Undone: T2", "Next test: T2", "Stopped. Path: no test run"}},
        // After T2 failed and T3 passed only C2 and C3 remain, and T1
        // passes for both: together they are the conclusion.
        SessionCase{"two suspects no test left can split are a group",
                    {},
                    "f\np\n",
                    5,
                    {"Conclusion: the fault is in C2 or C3; no test left tells them apart (fault probability 1.0000",
                     "Path: T2 failed, T3 passed"}}),
    [](const ::testing::TestParamInfo<SessionCase>& p) {
      std::string name = p.param.what;
      std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

// The "Next test: X" names in the order the session showed them.
std::vector<std::string> recommendations(const std::string& out) {
  std::vector<std::string> names;
  const std::string key = "Next test: ";
  for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    names.push_back(out.substr(start, out.find(' ', start) - start));
  }
  return names;
}

TEST(Frontend, SessionSkipMovesOnAndUndoBringsTheSkippedTestBack) {
  const Outcome r = zor({"session", kModel, "--choose", "score"}, "s\nu\ns\nq\n");
  ASSERT_EQ(r.code, 7) << r.err;
  const std::vector<std::string> names = recommendations(r.out);
  ASSERT_EQ(names.size(), 4U) << r.out;
  EXPECT_EQ(names[0], "T2");
  EXPECT_NE(names[1], "T2");
  EXPECT_EQ(names[2], "T2");
  EXPECT_EQ(names[3], names[1]);
  EXPECT_NE(r.out.find("Stopped. Path: T2 skipped\n"), std::string::npos) << r.out;
}

TEST(Frontend, SessionUndoRerunsTheEngineWithoutTheClearedOutcome) {
  const Outcome r = zor({"session", kModel, "--choose", "score"}, "f\nu\nq\n");
  ASSERT_EQ(r.code, 7) << r.err;
  // Suspect lines: before, after T2 failed (C1 ruled out), after the undo.
  std::vector<std::string> lines;
  for (std::size_t at = r.out.find("Suspects:"); at != std::string::npos;
       at = r.out.find("Suspects:", at + 1)) {
    lines.push_back(r.out.substr(at, r.out.find('\n', at) - at));
  }
  ASSERT_EQ(lines.size(), 3U) << r.out;
  EXPECT_NE(lines[1].find("C1 0.0000"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].find("C1 0.0000"), std::string::npos) << lines[2];
  const std::size_t c1 = lines[2].find("C1 ");
  ASSERT_NE(c1, std::string::npos);
  EXPECT_NEAR(std::stod(lines[2].substr(c1 + 3)), 1.0 / 3.0, 0.02) << lines[2];
}

TEST(Frontend, SessionInterruptedRemovesItsFiles) {
  const WaitingSession session;
  ASSERT_TRUE(session.ready());
  // The first prompt: zor then holds its call files and waits.
  ASSERT_TRUE(session.prompted());
  ASSERT_FALSE(empty_dir(session.tmp()));
  ::kill(session.child().pid, SIGINT);
  const Outcome r = finish(session.child());
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_TRUE(empty_dir(session.tmp())) << "files left after Ctrl-C";
}

}  // namespace
