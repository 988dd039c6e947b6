// The busy sign on a pseudo-terminal and on a pipe, in process.
#include "frontend/drive/console.hpp"

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "frontend/views/output.hpp"
#include "frontend/tests/support/pseudo_terminal.hpp"

namespace {

using zor::frontend::console::BusySign;
using zor::frontend_test::PseudoTerminal;

TEST(Console, BusySignShowsOnATerminalAfterItsDelayAndIsBlankedAfter) {
  PseudoTerminal pty;
  ASSERT_GE(pty.slave(), 0);
  {
    const BusySign busy("thinking", pty.slave(), std::chrono::milliseconds(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const std::string shown = pty.read_for(100);
  ASSERT_NE(shown.find("\rzor: thinking "), std::string::npos) << zor::frontend::output::escape_bytes(shown);
  // The last thing written blanks the whole sign and returns to the start.
  const std::string blank = "\r" + std::string(std::string("zor: thinking  ").size(), ' ') + "\r";
  ASSERT_GE(shown.size(), blank.size());
  EXPECT_EQ(shown.substr(shown.size() - blank.size()), blank) << zor::frontend::output::escape_bytes(shown);

  {  // a step quicker than the delay leaves the terminal untouched
    const BusySign quick("quick", pty.slave(), std::chrono::milliseconds(5000));
  }
  EXPECT_EQ(pty.read_for(50), "");
}

TEST(Console, BusySignNeverWritesIntoAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    const BusySign busy("thinking", fds[1], std::chrono::milliseconds(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fds[1]);
  char c = 0;
  EXPECT_EQ(::read(fds[0], &c, 1), 0);
  ::close(fds[0]);
}

}  // namespace
