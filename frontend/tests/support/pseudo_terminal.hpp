// A pseudo-terminal pair for the tests: the slave end stands as a program's
// terminal, the master end reads what was written to it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace zor::frontend_test {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Only this process holds the terminal's far end, so closing it closes
    // the terminal for the child.
    if (master_ >= 0) ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    }
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() {
    close_slave();
    if (master_ >= 0) ::close(master_);
  }
  [[nodiscard]] bool ok() const { return slave_ >= 0; }
  [[nodiscard]] int slave() const { return slave_; }
  // The terminal goes away, as when its window is closed.
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void close_slave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }
  // Types text at the terminal, as a person would; false when not all of it went.
  bool type(const std::string& text) {
    return master_ >= 0 && ::write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Everything written to the terminal until every writer closed it.
  std::string drain() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  // Waits up to limit_ms for the first output on the terminal, and reads it.
  bool wait_for_output(long limit_ms) {
    pollfd p{master_, POLLIN, 0};
    char buf[512];
    return ::poll(&p, 1, static_cast<int>(limit_ms)) > 0 && ::read(master_, buf, sizeof buf) > 0;
  }
  // What arrives on the terminal while each wait of wait_ms sees more.
  std::string read_for(int wait_ms) {
    std::string got;
    char buf[512];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, wait_ms) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace zor::frontend_test
