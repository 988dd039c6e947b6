// The test program run as a child process, as an operator runs it, and the
// strategy call through the shared library as a driving tool makes it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "interface_cases.hpp"
#include "support/example_model.hpp"
#include "support/test_support.hpp"

namespace {

using zor::test::file_exists;
using zor::test::in_child;
using zor::test::kExchangeDir;
using zor::test::read_file;
using zor::test::TempWorkDir;
using zor::test::write_file;

using zor::cases::kInit;
using zor::cases::kGetSize;
using zor::cases::kComponentsAll;
using zor::cases::kTestsAll;
using zor::cases::kAddEvidences;
using zor::cases::kGetStrategies;
using zor::cases::kComponentsFast;
using zor::cases::kTestsFast;
using zor::cases::kFinalize;
using zor::cases::kRemoveEvidences;

// The calls the test program makes, in its order.
const std::vector<const char*> kProgramCalls = {kInit,          kGetSize,        kComponentsAll,
                                                kTestsAll,      kAddEvidences,   kGetStrategies,
                                                kComponentsFast, kTestsFast,     kFinalize};

const std::vector<const char*> kQueries = {kComponentsFast, kTestsFast, kComponentsAll, kTestsAll};


using zor::expected::cannot_open_call_file;
using zor::expected::kNoModel;
using zor::expected::kOk;

// Input files for the nine calls of the program.
void prepare_inputs(const std::string& model_path, const std::string& strategy) {
  for (const char* call : kProgramCalls) ASSERT_TRUE(write_file(TempWorkDir::input_of(call), ""));
  ASSERT_TRUE(write_file(TempWorkDir::input_of(kInit), model_path));
  ASSERT_TRUE(write_file(TempWorkDir::input_of(kAddEvidences), "F:1"));
  ASSERT_TRUE(write_file(TempWorkDir::input_of(kGetStrategies), strategy));
}

// ---- The program as a child process ------------------------------------------------

enum class Input {
  kDevNull,    // standard input from /dev/null
  kClosed,     // no standard input at all
  kEmptyPipe,  // a pipe whose writer has gone
};

struct ProgramRun {
  bool finished = false;  // exited by itself within the limit
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Waits for the child; kills it when it has not ended within the limit.
// The limit only stops a hanging program from hanging the suite.
bool wait_for(pid_t pid, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    if (done < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, status, 0);
  return false;
}

// Runs the program in the working directory with standard output and error
// sent to files beside the exchange directory. stdin_fd, when not -1, is
// given as standard input instead of `input`.
ProgramRun run_program(Input input, int stdin_fd = -1) {
  int pipe_fds[2] = {-1, -1};
  if (input == Input::kEmptyPipe && ::pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  if (pid == 0) {
    const int out = ::open("program-stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open("program-stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    if (stdin_fd >= 0) {
      ::dup2(stdin_fd, 0);
      ::close(stdin_fd);
    } else if (input == Input::kDevNull) {
      const int null = ::open("/dev/null", O_RDONLY);
      if (null < 0) ::_exit(126);
      ::dup2(null, 0);
      ::close(null);
    } else if (input == Input::kClosed) {
      ::close(0);
    } else {
      ::dup2(pipe_fds[0], 0);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
    }
    ::execl(ZOR_TEST_PROGRAM, ZOR_TEST_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (input == Input::kEmptyPipe) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
  }
  ProgramRun run;
  int status = 0;
  run.finished = wait_for(pid, &status);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = read_file("program-stdout.txt");
  run.err = read_file("program-stderr.txt");
  return run;
}

// A file descriptor, closed when the owner goes.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// ---- The shared library in this process ----------------------------------------------

class Library {
 public:
  Library() { EXPECT_TRUE(lib_.loaded()) << zor::test::SharedLibrary::error(); }

  // Writes the call's input file (none: the one already there is read),
  // makes the call, which must return 0, and gives its output file.
  std::string call(const char* name, const std::optional<std::string>& input = std::nullopt) {
    const zor::test::CallAnswer answer = zor::test::call_library(lib_, name, input);
    EXPECT_EQ(answer.result, 0) << name;
    return answer.output;
  }

  std::vector<std::string> queries() {
    std::vector<std::string> texts;
    for (const char* q : kQueries) texts.push_back(call(q, ""));
    return texts;
  }

 private:
  zor::test::SharedLibrary lib_;
};

// The values of a "0,\n<n>,v0,v1,...,\n" list.
std::vector<double> list_values(const std::string& text) {
  std::vector<double> values;
  const std::size_t first = text.find(',', 3);
  if (text.rfind("0,\n", 0) != 0 || first == std::string::npos) return values;
  std::size_t pos = first + 1;
  while (pos < text.size() && text[pos] != '\n') {
    values.push_back(std::strtod(text.c_str() + pos, nullptr));
    pos = text.find(',', pos) + 1;
  }
  return values;
}

// ---- The strategy call ----------------------------------------------------------------

TEST(StrategyCall, StrategyOneListsOneMinusTestPosteriors) {
  in_child([] {
    TempWorkDir dir;
    ASSERT_TRUE(write_file("model.csv", zor::test::kExampleModelText));
    Library lib;
    ASSERT_EQ(lib.call(kInit, "model.csv"), kOk);
    ASSERT_EQ(lib.call(kAddEvidences, "P:0"), kOk);
    const std::vector<double> pass = list_values(lib.call(kTestsFast, ""));
    ASSERT_EQ(pass.size(), 3U);
    const std::string out = lib.call(kGetStrategies, "1");
    ASSERT_TRUE(std::regex_match(out, std::regex("0,\n2,1,[0-9.]+,2,[0-9.]+,\n"))) << out;
    const double score1 = std::strtod(out.c_str() + out.find(",1,") + 3, nullptr);
    const double score2 = std::strtod(out.c_str() + out.find(",2,", out.find(",1,")) + 3, nullptr);
    EXPECT_NEAR(score1, 1 - pass[1], 1.5e-6);
    EXPECT_NEAR(score2, 1 - pass[2], 1.5e-6);
  });
}

TEST(StrategyCall, QueriesReportTheSameBeforeAndAfter) {
  in_child([] {
    TempWorkDir dir;
    ASSERT_TRUE(write_file("model.csv", zor::test::kExampleModelText));
    Library lib;
    ASSERT_EQ(lib.call(kInit, "model.csv"), kOk);
    for (const char* evidence : {"", "F:1"}) {
      SCOPED_TRACE(evidence);
      ASSERT_EQ(lib.call(kAddEvidences, evidence), kOk);
      const std::vector<std::string> before = lib.queries();
      for (const char* line : {"3", "1", "2", "1,3"}) {
        lib.call(kGetStrategies, line);
        EXPECT_EQ(lib.queries(), before) << "after strategy line " << line;
      }
    }
  });
}

// ---- The test program ----------------------------------------------------------------

TEST(Program, PreparedDirectoryLeavesNineOutputsAsTheLibraryGives) {
  // The nine calls in the program's order through the library, in a fresh process.
  const auto library_outputs = [](const std::string& folder) {
    in_child([&folder] {
      TempWorkDir dir;
      ASSERT_TRUE(write_file("model.csv", zor::test::kExampleModelText));
      prepare_inputs("model.csv", "3");
      Library lib;
      std::string all;
      for (const char* call : kProgramCalls) all += std::string(call) + "\n" + lib.call(call) + "\n";
      ASSERT_TRUE(write_file(folder + "/library-outputs.txt", all));
    });
    return read_file(folder + "/library-outputs.txt");
  };

  TempWorkDir dir;
  ASSERT_TRUE(write_file("model.csv", zor::test::kExampleModelText));
  prepare_inputs("model.csv", "3");
  const ProgramRun run = run_program(Input::kDevNull);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  std::string all;
  for (const char* call : kProgramCalls) {
    ASSERT_TRUE(file_exists(TempWorkDir::output_of(call))) << call;
    all += std::string(call) + "\n" + read_file(TempWorkDir::output_of(call)) + "\n";
  }
  EXPECT_FALSE(file_exists(TempWorkDir::output_of(kRemoveEvidences)));

  EXPECT_EQ(read_file(TempWorkDir::output_of(kGetSize)), "0,\n3,3,\n");
  EXPECT_EQ(read_file(TempWorkDir::output_of(kFinalize)), kOk);
  EXPECT_TRUE(std::regex_match(read_file(TempWorkDir::output_of(kGetStrategies)),
                               std::regex("0,\n2,0,[0-9.]+,2,[0-9.]+,\n")));
  // The full records show the posteriors before the evidence, the short ones after it.
  const std::vector<double> after = list_values(read_file(TempWorkDir::output_of(kComponentsFast)));
  ASSERT_EQ(after.size(), 3U);
  EXPECT_EQ(after[0], 1.0);  // C1 always passes T2, which failed
  EXPECT_TRUE(std::regex_search(read_file(TempWorkDir::output_of(kComponentsAll)),
                                std::regex("^0,\n3,C1,0\\.660000,0\\.6[0-9]{5},")));

  // Same calls, same files, a fresh process: the same texts byte for byte.
  EXPECT_EQ(all, library_outputs(dir.path()));
}

TEST(Program, EmptyExchangeDirectoryGivesEightInEveryOutput) {
  TempWorkDir dir;
  const ProgramRun run = run_program(Input::kDevNull);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  for (const char* call : kProgramCalls) {
    EXPECT_EQ(read_file(TempWorkDir::output_of(call)), cannot_open_call_file(kExchangeDir, call, "input")) << call;
  }
  EXPECT_FALSE(file_exists(TempWorkDir::output_of(kRemoveEvidences)));
}

TEST(Program, NoExchangeDirectoryReportsNineTimesOnStandardError) {
  TempWorkDir dir(false);
  const ProgramRun run = run_program(Input::kDevNull);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  std::string expected;
  for (const char* call : kProgramCalls) expected += cannot_open_call_file(kExchangeDir, call, "output");
  EXPECT_EQ(run.err, expected);
  EXPECT_FALSE(file_exists(kExchangeDir));
}

TEST(Program, ModelThatFailsToLoadLeavesNoModel) {
  const struct {
    const char* model_file;  // written when not null
    const char* strategy;
  } cases[] = {{nullptr, "1"}, {"T1,T2\nC1,5000,1000\n", "3\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strategy);
    TempWorkDir dir;
    if (c.model_file != nullptr) {
      ASSERT_TRUE(write_file("bad.csv", c.model_file));
    }
    prepare_inputs("bad.csv", c.strategy);
    const ProgramRun run = run_program(Input::kDevNull);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(TempWorkDir::output_of(kInit)), zor::expected::cannot_open_model("bad.csv"));
    EXPECT_EQ(read_file(TempWorkDir::output_of(kGetSize)), zor::expected::kBadSize);
    for (const char* call : {kComponentsAll, kTestsAll, kAddEvidences, kComponentsFast, kTestsFast}) {
      EXPECT_EQ(read_file(TempWorkDir::output_of(call)), kNoModel) << call;
    }
    EXPECT_EQ(read_file(TempWorkDir::output_of(kGetStrategies)), "0,\n0,\n");
    EXPECT_EQ(read_file(TempWorkDir::output_of(kFinalize)), kOk);
  }
}

TEST(Program, EndsWithoutTerminalInput) {
  for (const Input input : {Input::kDevNull, Input::kClosed, Input::kEmptyPipe}) {
    SCOPED_TRACE(static_cast<int>(input));
    TempWorkDir dir;
    ASSERT_TRUE(write_file("model.csv", zor::test::kExampleModelText));
    prepare_inputs("model.csv", "1");
    const ProgramRun run = run_program(input);
    EXPECT_TRUE(run.finished) << "the program waited for input that never comes";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(TempWorkDir::output_of(kFinalize)), kOk);
  }
}

// On a terminal the program waits for one key, reads it without echo and
// leaves the terminal's modes as it found them.
TEST(Program, WaitsForOneKeyOnATerminal) {
  const Fd master(::posix_openpt(O_RDWR | O_NOCTTY));
  if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  const char* slave_name = ::ptsname(master.fd);
  const Fd slave(slave_name == nullptr ? -1 : ::open(slave_name, O_RDWR | O_NOCTTY));
  ASSERT_GE(slave.fd, 0);
  termios start{};
  ASSERT_EQ(::tcgetattr(slave.fd, &start), 0);
  ASSERT_NE(start.c_lflag & ECHO, 0U);

  TempWorkDir dir;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(slave.fd, 0);
    ::close(slave.fd);
    ::close(master.fd);
    const int out = ::open("program-stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) ::dup2(out, 1);
    ::execl(ZOR_TEST_PROGRAM, ZOR_TEST_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }

  // Once the terminal leaves its line mode the program is in its key read.
  termios mode{};
  bool raw = false;
  bool ended = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!raw && !ended && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(::tcgetattr(slave.fd, &mode), 0);
    raw = (mode.c_lflag & (ECHO | ICANON)) != (start.c_lflag & (ECHO | ICANON));
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!raw && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended && !raw) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_FALSE(ended) << "the program ended before a key was pressed";
  ASSERT_TRUE(raw) << "the program never set the terminal for a key read";
  EXPECT_EQ(mode.c_lflag & ECHO, 0U) << "the key would be echoed";
  EXPECT_EQ(mode.c_lflag & ICANON, 0U) << "the read would wait for a line";
  ASSERT_EQ(::write(master.fd, "k", 1), 1);

  const bool finished = wait_for(pid, &status);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file("program-stdout.txt"), "");
  // Nothing echoed back to the terminal, and its modes restored.
  ::fcntl(master.fd, F_SETFL, ::fcntl(master.fd, F_GETFL) | O_NONBLOCK);
  char echoed[8];
  EXPECT_LE(::read(master.fd, echoed, sizeof echoed), 0);
  ASSERT_EQ(::tcgetattr(slave.fd, &mode), 0);
  EXPECT_EQ(mode.c_lflag, start.c_lflag);
}

}  // namespace
