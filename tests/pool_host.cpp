// A host program for the worker-pool cases of pool_test.cpp: it loads the
// shared library as a driving tool does, makes calls that start workers,
// and then ends, unloads, forks or idles as its one argument says. It
// prints what it saw and exits 0 when every check held; a fault shows as
// another exit status, a crash or a hang (pool_test bounds the time).
//
// Run in a folder holding the exchange directory and the model file
// model.csv (100x100, so that Init and strategy 3 start workers). The
// worker count comes from ZOR_THREADS in the environment.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/call_files.hpp"
#include "support/expected_texts.hpp"

namespace {

using Call = int (*)();

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "pool_host: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(3);
}

// The engine's worker threads now alive (they carry the name "zor-worker";
// a sanitizer's own threads do not count).
int threads_now() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/task");
  if (d == nullptr) fail("cannot read /proc/self/task");
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::FILE* f = std::fopen((std::string("/proc/self/task/") + e->d_name + "/comm").c_str(), "r");
    if (f == nullptr) continue;
    char name[32] = {};
    if (std::fgets(name, sizeof name, f) != nullptr && std::strcmp(name, "zor-worker\n") == 0) ++n;
    std::fclose(f);
  }
  ::closedir(d);
  return n;
}

// Waits up to `seconds` for the thread count to come back to `count`.
bool threads_back_to(int count, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (threads_now() != count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class Library {
 public:
  Library() : handle_(::dlopen(ZOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) fail(std::string("cannot load the library: ") + ::dlerror());
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() { close(); }
  void close() {
    if (handle_ != nullptr && ::dlclose(handle_) != 0) fail("dlclose failed");
    handle_ = nullptr;
  }
  // Makes the call with this input line and returns its output file.
  [[nodiscard]] std::string call(const char* name, const std::string& line) const {
    const auto fn = reinterpret_cast<Call>(::dlsym(handle_, name));
    if (fn == nullptr) fail(std::string("no call ") + name);
    const zor::test::CallAnswer a = zor::test::call_with_input(ZOR_EXCHANGE_DIR_FOR_TESTS, name, fn, line);
    if (!a.input_written || a.result != 0) fail(std::string("call failed: ") + name);
    return a.output;
  }

 private:
  void* handle_;
};

using zor::expected::kBadSize;
using zor::expected::kOk;

// Init on the 100x100 model: workers start (with ZOR_THREADS >= 2).
void init(const Library& lib) {
  if (lib.call("ZOR_BBN_Library_Init", "model.csv") != kOk) fail("Init did not answer 0");
}

std::string strategy3(const Library& lib) { return lib.call("ZOR_BBN_Library_getStrategies_All", "3"); }

// A worker names itself once it runs, which on a loaded machine may come
// after the call that started it has returned: wait for the name a while.
void expect_workers(int base) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threads_now() <= base) {
    if (std::chrono::steady_clock::now() > until) {
      fail("no worker is running after a call that needs them");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: pool_host dlclose|exit|return|exit-during-call|fork|idle|finalize");
  const std::string what = argv[1];
  const int base = threads_now();

  if (what == "dlclose") {
    // Unloaded with workers parked, and the time they would take to end
    // idle waited out: no thread may still run the unloaded code.
    {
      Library lib;
      init(lib);
      expect_workers(base);
      lib.close();
      if (threads_now() != base) fail("threads left after dlclose");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Library again;
    if (again.call("ZOR_BBN_Library_getSize", "") != kBadSize) fail("a new load does not start afresh");
    init(again);
    std::puts("unloaded and loaded again");
    return 0;
  }
  if (what == "exit" || what == "return") {
    static Library lib;  // never unloaded before the end
    init(lib);
    expect_workers(base);
    std::puts("ending with workers parked");
    std::fflush(stdout);
    if (what == "exit") std::exit(0);
    return 0;
  }
  if (what == "exit-during-call") {
    // Another thread of the host ends the process while this one is inside
    // a long call (strategy 3 on 100x100, run over and over).
    // Never unloaded: a host does not unload a library it is calling.
    const Library& lib = *new Library;
    init(lib);
    std::thread ender([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      std::puts("exit from another thread");
      std::fflush(stdout);
      std::exit(0);
    });
    ender.detach();
    for (;;) (void)strategy3(lib);
  }
  if (what == "fork") {
    // The child of a fork between calls makes the same calls as its parent
    // and must answer the same bytes, on workers of its own.
    Library lib;
    init(lib);
    expect_workers(base);
    const std::string evidence = lib.call("ZOR_BBN_Library_addEvidences", "F:3,P:5");
    std::fflush(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) fail("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    // Both go on with the same calls from the same state; the child in a
    // folder of its own (the exchange directory is relative).
    if (pid == 0) {
      ::close(pipe_fds[0]);
      if (::chdir("child") != 0) fail("chdir child");
      const int child_base = threads_now();
      const std::string got = strategy3(lib) + lib.call("ZOR_BBN_Library_getTests_All", "");
      expect_workers(child_base);
      const auto written = ::write(pipe_fds[1], got.data(), got.size());
      if (written != static_cast<ssize_t>(got.size())) fail("write to the parent");
      ::close(pipe_fds[1]);
      std::_Exit(0);
    }
    ::close(pipe_fds[1]);
    const std::string expected = strategy3(lib) + lib.call("ZOR_BBN_Library_getTests_All", "");
    std::string from_child;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) from_child.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the forked child failed");
    if (from_child != expected) fail("the forked child answers other bytes than its parent");
    if (evidence != kOk) fail("addEvidences did not answer 0");
    std::puts("child and parent agree");
    return 0;
  }
  if (what == "idle" || what == "finalize") {
    Library lib;
    init(lib);
    expect_workers(base);
    if (what == "finalize") {
      if (lib.call("ZOR_BBN_Library_Finalize", "") != kOk) fail("Finalize did not answer 0");
      if (threads_now() != base) fail("workers left after Finalize");
    } else if (!threads_back_to(base, 5.0)) {
      fail("idle workers did not end");
    }
    // The next call that needs workers starts them again.
    init(lib);
    expect_workers(base);
    std::puts("workers ended and started again");
    return 0;
  }
  fail("unknown case " + what);
}
