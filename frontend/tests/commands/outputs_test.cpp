// Outputs zor cannot write, and outputs that would name an input, zor run as
// a child process: standard output on a full device or past a file size
// limit is an error with its own exit code and one sentence; a log or
// report that names the other or an input through another spelling, or
// before it exists, is refused.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/exit_codes.hpp"
#include "frontend/tests/support/zor_child.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zor::frontend_test;
using zor::test::read_file;
using zor::test::write_file;

TEST(Outputs, StandardOutputOnAFullDeviceIsAnErrorWithItsOwnCode) {
  const std::vector<std::vector<std::string>> commands{
      {"diagnose", ZOR_EXAMPLE_MODEL},
      {"diagnose", ZOR_EXAMPLE_MODEL, "--json"},
      {"check", ZOR_EXAMPLE_MODEL, "--json"},
      {"evaluate", ZOR_EXAMPLE_MODEL, "--json", "--runs", "2"},
      {"--help"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args.front() + " " + args.back());
    Launch l;
    l.args = args;
    l.stdout_fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(l.stdout_fd, 0);
    const Ended r = run(l);
    ::close(l.stdout_fd);
    EXPECT_EQ(r.code, zor::frontend::kExitOutput);
    const std::string said = "zor: standard output could not be written in whole (";
    ASSERT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.find(said)).find('\n'), r.err.substr(r.err.find(said)).size() - 1) << r.err;
    EXPECT_NE(r.err.find("); what it holds is incomplete\n"), std::string::npos) << r.err;
  }
}

TEST(Outputs, StandardOutputPastAFileSizeLimitIsAnErrorAndNoSuccess) {
  Scratch s;
  const std::string out = s / "out.json";
  const std::string command = "trap '' XFSZ; ulimit -f 1; TMPDIR='" + s.path() + "' '" ZOR_PROGRAM "' evaluate '" +
                              std::string(ZOR_EXAMPLE_MODEL) + "' --json --runs 5 > '" + out + "' 2> '" +
                              (s / "err") + "'";
  const int status = std::system(("/bin/sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), zor::frontend::kExitOutput) << read_file(s / "err");
  EXPECT_NE(read_file(s / "err").find("standard output could not be written in whole ("), std::string::npos)
      << read_file(s / "err");
}

TEST(Outputs, LogAndReportNamingOneNewFileAreRefusedBeforeEitherExists) {
  Scratch s;
  fs::create_directory(s / "real");
  ASSERT_EQ(::symlink((s / "real").c_str(), (s / "link").c_str()), 0);
  struct Case {
    std::string log, report;
  };
  const Case cases[] = {{s / "new.out", s / "new.out"},
                        {s / "real/../new.out", s / "new.out"},
                        {s / "link/new.out", s / "real/new.out"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    Launch l;
    l.args = {"session", ZOR_EXAMPLE_MODEL, "--log", c.log, "--report", c.report};
    const Ended r = run(l, "f\n");
    EXPECT_EQ(r.code, zor::frontend::kExitUsage) << r.err;
    EXPECT_EQ(r.err, "zor: --log and --report name the same file " + c.report + "; name two\n");
    EXPECT_FALSE(fs::exists(s / "new.out"));
    EXPECT_FALSE(fs::exists(s / "real/new.out"));
  }
}

TEST(Outputs, EvaluatesPageNeverWritesOverTheModel) {
  Scratch s;
  write_file(s / "m.csv", read_file(ZOR_EXAMPLE_MODEL));
  ASSERT_EQ(::symlink((s / "m.csv").c_str(), (s / "page.html").c_str()), 0);
  for (const std::string& page : {s / "m.csv", s / "page.html"}) {
    Launch l;
    l.args = {"evaluate", s / "m.csv", "--runs", "2", "--html", page};
    const Ended r = run(l);
    EXPECT_EQ(r.code, zor::frontend::kExitUsage) << r.err;
    EXPECT_EQ(r.err, "zor: --html " + page + " is the model zor reads; zor never writes over an input: name "
                     "another file\n");
    EXPECT_EQ(read_file(s / "m.csv"), read_file(ZOR_EXAMPLE_MODEL));
  }
}

}  // namespace
