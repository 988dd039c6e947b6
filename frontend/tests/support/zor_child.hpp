// zor run as a child process for the tests: a scratch folder of the test's
// own, the child's environment, standard streams on files, pipes or a
// pseudo-terminal, and what it left in its TMPDIR.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/tests/support/pseudo_terminal.hpp"
#include "support/test_support.hpp"

namespace zor::frontend_test {

namespace fs = std::filesystem;

// How many times longer a child may take than in the release build: a
// sanitized build runs zor several times slower, Valgrind far more. The
// environment's ZOR_TEST_TIME_SCALE (a whole number from 1, set by the
// sanitizer preset and CI's memcheck step) wins; else a build under
// AddressSanitizer or ThreadSanitizer scales by kSanitizedTimeScale.
inline constexpr long kSanitizedTimeScale = 5;
inline constexpr long kMaxTimeScale = 1000;

inline constexpr bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

inline long time_scale() {
  const char* text = std::getenv("ZOR_TEST_TIME_SCALE");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end == '\0' && v >= 1 && v <= kMaxTimeScale) return v;
  }
  return sanitized_build() ? kSanitizedTimeScale : 1;
}

// A time limit of the release build, scaled for this build and run.
template <typename Duration>
Duration scaled(Duration limit) {
  return limit * time_scale();
}

// A folder of the test's own, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zor-child-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline bool empty_dir(const std::string& path) {
  std::error_code ec;
  return fs::is_empty(path, ec) && !ec;
}

// How to start zor. Standard input comes from stdin_path (default
// /dev/null); standard output and error go to files unless a descriptor is
// given (a pipe's or a pseudo-terminal's end).
struct Launch {
  std::vector<std::string> args;
  std::string tmpdir;  // TMPDIR of the child
  std::string cwd = "/";
  std::string stdin_path = "/dev/null";
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Variables set ("" sets an empty value) or, with nullopt, removed.
  // NO_COLOR, COLUMNS and TERM are removed unless named here.
  std::map<std::string, std::optional<std::string>> env;
  std::string program = ZOR_PROGRAM;
  // Bytes a file may grow to (RLIMIT_FSIZE, SIGXFSZ ignored, so a write past
  // it is cut or fails with EFBIG as on a full disk); 0: no limit.
  rlim_t file_size_limit = 0;
};

// Loads shim (a library of the tests that stands in for system calls) into
// the child. Under AddressSanitizer the shim loads before the sanitizer's
// runtime, which the runtime would otherwise refuse; the shims allocate
// nothing, so its link-order check is set aside for the child.
inline void preload(Launch& l, const std::string& shim) {
  l.env["LD_PRELOAD"] = shim;
  const char* asan = std::getenv("ASAN_OPTIONS");
  l.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
}

struct Child {
  pid_t pid = -1;
  std::string out_file;
  std::string err_file;
};

struct Ended {
  int code = -1;   // exit status, or -1 when a signal ended the process
  int signal = 0;  // the signal that ended it
  std::string out;
  std::string err;
};

inline Child start(const Launch& l, const Scratch& scratch, const std::string& tag = "zor") {
  Child c{-1, scratch / (tag + ".out"), scratch / (tag + ".err")};
  std::fflush(nullptr);
  c.pid = ::fork();
  if (c.pid == 0) {
    const int in_fd = ::open(l.stdin_path.c_str(), O_RDONLY);
    const int out_fd =
        l.stdout_fd >= 0 ? l.stdout_fd : ::open(c.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd =
        l.stderr_fd >= 0 ? l.stderr_fd : ::open(c.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(l.cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    const rlimit no_core{0, 0};  // SIGQUIT would dump core
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (l.file_size_limit > 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit size{l.file_size_limit, l.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &size);
    }
    for (const char* name : {"NO_COLOR", "COLUMNS", "TERM"}) ::unsetenv(name);
    ::setenv("TMPDIR", l.tmpdir.c_str(), 1);
    for (const auto& [name, value] : l.env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::vector<char*> argv{const_cast<char*>(l.program.c_str())};
    for (const std::string& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(l.program.c_str(), argv.data());
    ::_exit(127);
  }
  return c;
}

// Waits for the child; kills it after timeout, so a hang fails the test
// instead of stalling it.
// The limit is a release build's, scaled().
inline Ended finish(const Child& c, std::chrono::seconds limit = std::chrono::seconds(60)) {
  Ended r;
  int status = 0;
  const std::chrono::seconds timeout = scaled(limit);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (::waitpid(c.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, &status, 0);
      ADD_FAILURE() << "zor did not end within " << timeout.count() << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = zor::test::read_file(c.out_file);
  r.err = zor::test::read_file(c.err_file);
  return r;
}

// Runs zor to its end with a fresh TMPDIR and checks that it left nothing
// there.
inline Ended run(Launch l, const std::string& answers = "") {
  Scratch scratch;
  l.tmpdir = scratch / "tmp";
  fs::create_directory(l.tmpdir);
  if (!answers.empty()) {
    zor::test::write_file(scratch / "stdin", answers);
    l.stdin_path = scratch / "stdin";
  }
  const Ended r = finish(start(l, scratch));
  EXPECT_TRUE(empty_dir(l.tmpdir)) << "zor left files in its temporary folder";
  return r;
}

inline Ended run(const std::vector<std::string>& args, const std::string& answers = "") {
  Launch l;
  l.args = args;
  return run(l, answers);
}

// zor session (by default on the example model) waiting for its answers on
// a FIFO, holding its call files; the writer end stays open so no answer and no end of input come.
class WaitingSession {
 public:
  explicit WaitingSession(std::vector<std::string> args = {"session", ZOR_EXAMPLE_MODEL}, int stdout_fd = -1) {
    tmp_ = scratch_ / "tmp";
    fs::create_directory(tmp_);
    const std::string fifo = scratch_ / "answers";
    ready_ = ::mkfifo(fifo.c_str(), 0600) == 0;
    Launch l;
    l.args = std::move(args);
    l.tmpdir = tmp_;
    l.stdin_path = fifo;
    l.stdout_fd = stdout_fd;
    child_ = start(l, scratch_);
    writer_ = ::open(fifo.c_str(), O_WRONLY);
  }
  WaitingSession(const WaitingSession&) = delete;
  WaitingSession& operator=(const WaitingSession&) = delete;
  ~WaitingSession() {
    if (writer_ >= 0) ::close(writer_);
  }

  // Waits until the child's file output shows the prompt.
  bool prompted(const std::string& prompt = "Outcome of") const {
    for (long i = 0; i < scaled(600L); ++i) {
      if (zor::test::read_file(child_.out_file).find(prompt) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void answer(const std::string& text) const {
    EXPECT_EQ(::write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  [[nodiscard]] bool ready() const { return ready_ && writer_ >= 0; }
  [[nodiscard]] const Child& child() const { return child_; }
  [[nodiscard]] const std::string& tmp() const { return tmp_; }

 private:
  Scratch scratch_;
  std::string tmp_;
  bool ready_ = false;
  Child child_;
  int writer_ = -1;
};

// What zor wrote on the pseudo-terminal, and how it ended.
struct OnTerminal {
  std::string terminal;  // "no pty" or "no window size" when none could be set up
  Ended ended;
};

// zor with its standard output, or with stderr_on_terminal its standard
// error, on a pseudo-terminal (the other stream to a file), the terminal
// columns wide when columns is not 0.
inline OnTerminal run_on_terminal(Launch l, unsigned short columns = 0, bool stderr_on_terminal = false) {
  OnTerminal r;
  PseudoTerminal pty;
  if (!pty.ok()) {
    r.terminal = "no pty";
    return r;
  }
  if (columns != 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::ioctl(pty.slave(), TIOCSWINSZ, &size) != 0) {
      r.terminal = "no window size";
      return r;
    }
  }
  Scratch scratch;
  l.tmpdir = scratch / "tmp";
  fs::create_directory(l.tmpdir);
  (stderr_on_terminal ? l.stderr_fd : l.stdout_fd) = pty.slave();
  const Child c = start(l, scratch);
  pty.close_slave();
  r.terminal = pty.drain();
  r.ended = finish(c);
  return r;
}

// zor's standard output on a pseudo-terminal (standard error to a file),
// the terminal columns wide when columns is not 0.
inline std::string on_terminal(Launch l, unsigned short columns = 0) {
  return run_on_terminal(std::move(l), columns).terminal;
}

}  // namespace zor::frontend_test
