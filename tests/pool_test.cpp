// The engine's worker pool as a host meets it: workers parked between calls
// while the library is unloaded, the process ends (exit, return from main,
// exit from another thread during a call) or forks, and workers that end
// when idle or at Finalize. Each case runs pool_host in a fresh process and
// must end with status 0 within the time limit: a crash, a failed check or
// a hang fails it.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

struct HostRun {
  bool finished = false;  // false: killed at the time limit
  int status = -1;        // the exit status, or 128 + signal
  std::string output;     // standard output and error
};

// Runs pool_host with the case name in the current folder, ZOR_THREADS=4.
HostRun run_host(const std::string& name, int seconds) {
  HostRun run;
  const std::string log = "host-output.txt";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
    ::setenv("ZOR_THREADS", "4", 1);
    ::execl(ZOR_POOL_HOST, "pool_host", name.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return run;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      run.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.output = read_file(log);
  return run;
}

class PoolHost : public ::testing::TestWithParam<const char*> {};

TEST_P(PoolHost, EndsCleanly) {
  TempWorkDir work;
  const fs::path model = fs::path(ZOR_SOURCE_DIR) / "tests" / "expected" / "sequences" / "models" / "m100x100.csv";
  fs::copy_file(model, fs::path(work.path()) / "model.csv");
  // The forked child's own folder.
  fs::create_directories(fs::path(work.path()) / "child" / kExchangeDir);
  fs::copy_file(model, fs::path(work.path()) / "child" / "model.csv");
  const HostRun run = run_host(GetParam(), 60);
  EXPECT_TRUE(run.finished) << "pool_host " << GetParam() << " hung:\n" << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
}

// dlclose: unloaded with workers parked, then loaded again.
// exit / return: the process ends with workers parked, without Finalize.
// exit-during-call: another thread calls exit() while a call is running.
// fork: a child forked between calls answers as its parent, on its own workers.
// idle / finalize: the workers end after the idle time, or at Finalize, and
// come back with the next call.
INSTANTIATE_TEST_SUITE_P(Pool, PoolHost,
                         ::testing::Values("dlclose", "exit", "return", "exit-during-call", "fork", "idle",
                                           "finalize"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           std::string name = p.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// ZOR_ENGINE_INFO names a file the library fills at load with its choice of
// vector path and worker cap, each with its reason. The default cap is the
// number of processors the process may run on (its affinity mask here).
std::string engine_info_at_load(const char* threads, const char* isa, int cpus) {
  std::string info;
  TempWorkDir work;
  const std::string file = work.path() + "/engine-info.txt";
  in_child([&] {
    if (cpus > 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
      cpu_set_t fewer;
      CPU_ZERO(&fewer);
      int taken = 0;
      for (std::size_t c = 0; c < CPU_SETSIZE && taken < cpus; ++c) {
        if (CPU_ISSET(c, &set)) {
          CPU_SET(c, &fewer);
          ++taken;
        }
      }
      ASSERT_EQ(taken, cpus);
      ASSERT_EQ(::sched_setaffinity(0, sizeof fewer, &fewer), 0);
    }
    ::setenv("ZOR_ENGINE_INFO", file.c_str(), 1);
    if (threads != nullptr) {
      ::setenv("ZOR_THREADS", threads, 1);
    } else {
      ::unsetenv("ZOR_THREADS");
    }
    if (isa != nullptr) {
      ::setenv("ZOR_ISA", isa, 1);
    } else {
      ::unsetenv("ZOR_ISA");
    }
    const SharedLibrary lib;
    ASSERT_TRUE(lib.loaded()) << SharedLibrary::error();
  });
  return read_file(file);
}

TEST(EngineInfo, SaysWhichPathAndHowManyWorkersAndWhy) {
  const std::string generic = engine_info_at_load("3", "generic", 0);
  EXPECT_EQ(generic, "vector path: generic (ZOR_ISA=generic)\nworkers: 3 (ZOR_THREADS=3)\n");
  EXPECT_EQ(engine_info_at_load("500", "generic", 0),
            "vector path: generic (ZOR_ISA=generic)\nworkers: 64 (ZOR_THREADS=500, at most 64)\n");
  // The default path: the widest, checked against the generic one.
  const std::string best = engine_info_at_load(nullptr, nullptr, 1);
  EXPECT_EQ(best.rfind("vector path: ", 0), 0U) << best;
  EXPECT_NE(best.find("(the widest the processor supports"), std::string::npos) << best;
  EXPECT_NE(best.find("\nworkers: 1 (the process may run on 1 processor)\n"), std::string::npos) << best;
}

TEST(EngineInfo, DefaultWorkerCapFollowsTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  if (CPU_COUNT(&set) < 2) GTEST_SKIP() << "one processor only";
  const std::string two = engine_info_at_load(nullptr, "generic", 2);
  EXPECT_EQ(two, "vector path: generic (ZOR_ISA=generic)\nworkers: 2 (the process may run on 2 processors)\n");
  // ZOR_THREADS is taken as given, above the processors too.
  EXPECT_EQ(engine_info_at_load("4", "generic", 1),
            "vector path: generic (ZOR_ISA=generic)\nworkers: 4 (ZOR_THREADS=4)\n");
}

}  // namespace
}  // namespace zor::test
