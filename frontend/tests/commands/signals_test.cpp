// Every way zor can end removes its private folder: the signals that end a
// process by default, and a reader that goes away from its output.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "frontend/tests/support/zor_child.hpp"

namespace {

using namespace zor::frontend_test;
using zor::test::read_file;

const std::string kModel = ZOR_EXAMPLE_MODEL;

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, RemovesTheFolderAndEndsByTheSameSignal) {
  const int sig = GetParam();
  WaitingSession session;
  ASSERT_TRUE(session.ready());
  ASSERT_TRUE(session.prompted());
  ASSERT_FALSE(empty_dir(session.tmp()));
  ::kill(session.child().pid, sig);
  const Ended r = finish(session.child());
  EXPECT_EQ(r.signal, sig) << "exit code " << r.code;
  EXPECT_TRUE(empty_dir(session.tmp())) << "files left after signal " << sig;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& p) {
                           switch (p.param) {
                             case SIGINT: return std::string("SIGINT");
                             case SIGTERM: return std::string("SIGTERM");
                             case SIGHUP: return std::string("SIGHUP");
                             default: return std::string("SIGQUIT");
                           }
                         });

TEST(Signals, AClosedOutputIsAQuietCleanEnd) {
  // As `printf 'f\n' | zor session m.csv | head -1`: the reader goes away
  // while zor still has lines to write.
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);  // zor must not hold the read end itself
  WaitingSession session({"session", kModel}, out[1]);
  ::close(out[1]);
  ASSERT_TRUE(session.ready());
  std::string seen;
  char buf[256];
  while (seen.find("Outcome of") == std::string::npos) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    ASSERT_GT(n, 0) << seen;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  session.answer("f\n");
  const Ended r = finish(session.child());
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(empty_dir(session.tmp())) << "files left after a broken pipe";
}

TEST(Signals, ASignalIgnoredByTheCallerStaysIgnored) {
  // Started under nohup: SIGHUP does not end zor, which goes on and cleans
  // up at its normal end.
  Scratch s;
  const std::string tmp = s / "tmp";
  fs::create_directory(tmp);
  const std::string fifo = s / "answers";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Launch l;
  l.args = {"session", kModel};
  l.tmpdir = tmp;
  l.stdin_path = fifo;
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &ignore, &previous);  // inherited by the child
  const Child c = start(l, s);
  ::sigaction(SIGHUP, &previous, nullptr);
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  for (long i = 0; i < scaled(600L) && read_file(c.out_file).find("Outcome of") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(c.pid, SIGHUP);
  ASSERT_EQ(::write(writer, "q\n", 2), 2);
  ::close(writer);
  const Ended r = finish(c);
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.out.find("Stopped."), std::string::npos) << r.out;
  EXPECT_TRUE(empty_dir(tmp));
}

}  // namespace
