// A terminal that hangs up under a session, zor run as a child process on a
// pseudo-terminal: however the hang-up arrives (here, the failed read of a
// terminal whose far end closed, with no SIGHUP sent), the log's end record
// and the report say "interrupted" and zor ends as SIGHUP ends it.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/tests/support/zor_child.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::read_file;

TEST(HangUp, AClosedTerminalIsAnInterruptionInTheLogAndTheReport) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
  Scratch s;
  Launch l;
  l.args = {"session", ZOR_EXAMPLE_MODEL, "--log", s / "log.jsonl", "--report", s / "report.html"};
  l.tmpdir = s / "tmp";
  fs::create_directory(l.tmpdir);
  // Not the child's controlling terminal: no SIGHUP comes, only the failed read.
  l.stdin_path = "/proc/self/fd/" + std::to_string(pty.slave());
  l.stdout_fd = pty.slave();
  l.stderr_fd = pty.slave();
  const Child c = start(l, s);
  pty.close_slave();
  std::string screen;
  for (int i = 0; i < 100 && screen.find("Outcome of") == std::string::npos; ++i) screen += pty.read_for(50);
  ASSERT_NE(screen.find("Outcome of"), std::string::npos) << screen;
  pty.close_master();
  const Ended r = finish(c);
  EXPECT_EQ(r.signal, SIGHUP) << "exit " << r.code;
  const std::string log = read_file(s / "log.jsonl");
  const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
  const json end = json::parse(last);
  EXPECT_EQ(end["action"], "end");
  EXPECT_EQ(end["exit_code"], 128 + SIGHUP) << last;
  EXPECT_EQ(end["outcome"], "interrupted") << last;
  EXPECT_NE(read_file(s / "report.html").find("Interrupted before a conclusion"), std::string::npos)
      << read_file(s / "report.html").substr(0, 1500);
  EXPECT_TRUE(empty_dir(l.tmpdir));
}

}  // namespace
