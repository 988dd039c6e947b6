// Platform layer: threads, locks, sleeping on a word, processor count and
// fork handlers for the engine's worker pool.
#include "platform/threads.hpp"

#include <chrono>
#include <climits>
#include <new>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif
#endif

namespace zor::platform {

std::int64_t microseconds_now() noexcept {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

long processors_for_quota(long quota, long period) noexcept {
  if (quota <= 0 || period <= 0) return 0;
  return quota / period + (quota % period != 0 ? 1 : 0);
}

int usable_cpus_from(long affinity, long quota) noexcept {
  long n = affinity;
  if (quota > 0 && (n <= 0 || quota < n)) n = quota;
  return n < 1 ? 1 : n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

#if defined(_WIN32)

long cgroup_cpu_limit(const char*) noexcept { return 0; }

// ---- Windows --------------------------------------------------------------------

static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK is one pointer");
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*), "a CONDITION_VARIABLE is one pointer");

namespace {

SRWLOCK* srw(void*& storage) { return reinterpret_cast<SRWLOCK*>(&storage); }
CONDITION_VARIABLE* condition(void*& storage) { return reinterpret_cast<CONDITION_VARIABLE*>(&storage); }

}  // namespace

struct Thread::Running {
  HANDLE handle;
  HMODULE module;  // the module holding this code, referenced for the thread's life
  Body body;
  void* context;

  static DWORD WINAPI run(void* self) {
    auto* r = static_cast<Running*>(self);
    // Copied out before the body runs, so nothing after the body needs the record.
    const HMODULE module = r->module;
    r->body(r->context);
    // The body has returned: from here on only system code runs. Dropping
    // the reference may unmap this module, so the thread leaves through the
    // system's call that does both.
    if (module != nullptr) FreeLibraryAndExitThread(module, 0);
    return 0;
  }
};

bool Thread::start(Body body, void* context) noexcept {
  // A Thread holds one record, so an earlier thread is waited for before running_ is overwritten;
  // this blocks for as long as that thread runs.
  join();
  auto* r = new (std::nothrow) Running{nullptr, nullptr, body, context};
  if (r == nullptr) return false;
  HMODULE module = nullptr;
  // This call adds a reference to the module containing run(). The new thread gives it back on
  // exit, or the failure path below does.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&Running::run)), &module) == 0) {
    delete r;
    return false;
  }
  // The program itself is never unloaded: no reference to hold.
  if (module == GetModuleHandleW(nullptr)) {
    r->module = nullptr;
  } else {
    r->module = module;
  }
  // The thread may be running before the handle is stored. That is harmless because run() reads
  // only module, body and context, all set by now.
  r->handle = CreateThread(nullptr, 0, Running::run, r, 0, nullptr);
  if (r->handle == nullptr) {
    // No thread exists to drop the module reference, so it is dropped here.
    if (r->module != nullptr) FreeLibrary(r->module);
    delete r;
    return false;
  }
  running_ = r;
  return true;
}

void Thread::join() noexcept {
  if (running_ == nullptr) return;
  if (running_->handle != nullptr) {
    // Waits without limit, so a body must not join its own Thread.
    WaitForSingleObject(running_->handle, INFINITE);
    CloseHandle(running_->handle);
  }
  delete running_;
  running_ = nullptr;
}

void Thread::forget() noexcept {
  if (running_ == nullptr) return;
  // Closing the handle neither stops the thread nor waits for it.
  if (running_->handle != nullptr) CloseHandle(running_->handle);
  delete running_;
  running_ = nullptr;
}

namespace {
// One slot only: a later on_unload() replaces the earlier handler, and null turns it off.
void (*g_unload_handler)() = nullptr;
}  // namespace

void on_unload(void (*handler)()) noexcept { g_unload_handler = handler; }

void unloading() noexcept {
  if (g_unload_handler != nullptr) g_unload_handler();
}

void Mutex::lock() noexcept { AcquireSRWLockExclusive(srw(lock_)); }
void Mutex::unlock() noexcept { ReleaseSRWLockExclusive(srw(lock_)); }
void name_this_thread(const char*) noexcept {}

void WaitWord::wait(std::uint32_t seen, int timeout_ms) noexcept {
  AcquireSRWLockExclusive(srw(lock_));
  if (value.load(std::memory_order_acquire) == seen) {
    // The sleep releases the lock and starts waiting as one step, so a waker that needs the lock
    // cannot slip in between the check and the sleep. The result is ignored because a timeout, a
    // wake and a spurious return all send the caller back to look at value.
    SleepConditionVariableSRW(condition(changed_), srw(lock_),
                              timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms), 0);
  }
  ReleaseSRWLockExclusive(srw(lock_));
}

void WaitWord::wake_all() noexcept {
  // Taking the lock orders the change before any sleeper's check.
  AcquireSRWLockExclusive(srw(lock_));
  ReleaseSRWLockExclusive(srw(lock_));
  WakeAllConditionVariable(condition(changed_));
}

void WaitWord::wake(int n) noexcept {
  AcquireSRWLockExclusive(srw(lock_));
  ReleaseSRWLockExclusive(srw(lock_));
  for (int i = 0; i < n; ++i) WakeConditionVariable(condition(changed_));
}

void WaitWord::reset() noexcept {}

int usable_cpus() noexcept {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  int n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
    // Each step clears the lowest set bit, so the loop runs once per processor: 1011 becomes 1010,
    // 1000, then 0, giving 3.
    for (DWORD_PTR m = process; m != 0; m &= m - 1) ++n;
  }
  if (n == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    n = static_cast<int>(info.dwNumberOfProcessors);
  }
  return n < 1 ? 1 : n;
}

void on_fork(void (*)(), void (*)(), void (*)()) noexcept {}

#else

// ---- POSIX ----------------------------------------------------------------------

namespace {

constexpr std::size_t kStackBytes = std::size_t{1} << 20;

}  // namespace

struct Thread::Running {
  pthread_t id;
  Body body;
  void* context;

  static void* run(void* self) {
    auto* r = static_cast<Running*>(self);
    r->body(r->context);
    return nullptr;
  }
};

bool Thread::start(Body body, void* context) noexcept {
  join();
  auto* r = new (std::nothrow) Running{pthread_t{}, body, context};
  if (r == nullptr) return false;
  pthread_attr_t attributes;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_setstacksize(&attributes, kStackBytes);
    // The id may be written after the new thread has started; run() never reads it, only join()
    // does.
    started = pthread_create(&r->id, &attributes, Running::run, r) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    delete r;
    return false;
  }
  running_ = r;
  return true;
}

void Thread::join() noexcept {
  if (running_ == nullptr) return;
  pthread_join(running_->id, nullptr);
  delete running_;
  running_ = nullptr;
}

// Only the record is freed. In a forked child there is no such thread to join, and nothing there
// still reads the record.
void Thread::forget() noexcept {
  delete running_;
  running_ = nullptr;
}

void Mutex::lock() noexcept { pthread_mutex_lock(&lock_); }
void Mutex::unlock() noexcept { pthread_mutex_unlock(&lock_); }
void name_this_thread(const char* name) noexcept {
#if defined(__linux__)
  // Linux rejects a name longer than 15 characters and keeps the old one; the result is ignored.
  pthread_setname_np(pthread_self(), name);
#else
  (void)name;
#endif
}

#if defined(__linux__)

void WaitWord::wait(std::uint32_t seen, int timeout_ms) noexcept {
  timespec limit{};
  timespec* until = nullptr;
  if (timeout_ms >= 0) {
    // The futex takes a relative time: 1500 ms becomes 1 s and 500000000 ns. A null pointer means
    // no limit.
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
    until = &limit;
  }
  // Returns at once when the word no longer holds `seen`.
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value), FUTEX_WAIT_PRIVATE, seen, until, nullptr, 0);
}

void WaitWord::wake_all() noexcept {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void WaitWord::wake(int n) noexcept {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

void WaitWord::reset() noexcept {}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex is a plain 32-bit word");

#else

void WaitWord::wait(std::uint32_t seen, int timeout_ms) noexcept {
  pthread_mutex_lock(&lock_);
  if (value.load(std::memory_order_acquire) != seen) {
    pthread_mutex_unlock(&lock_);
    return;
  }
  if (timeout_ms < 0) {
    pthread_cond_wait(&changed_, &lock_);
    pthread_mutex_unlock(&lock_);
    return;
  }
  timespec until{};
  // pthread_cond_timedwait wants an absolute time on the realtime clock, so the timeout is added
  // to the present time.
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += timeout_ms / 1000;
  until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  // Both parts are below one second, so a single carry is enough: 10.8 s plus 1500 ms gives 11 s
  // and 1300000000 ns, then 12 s and 300000000 ns.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  pthread_cond_timedwait(&changed_, &lock_, &until);
  pthread_mutex_unlock(&lock_);
}

void WaitWord::wake_all() noexcept {
  // Passing through the lock waits out a sleeper that has checked value but is not yet asleep, so
  // the broadcast cannot miss it.
  pthread_mutex_lock(&lock_);
  pthread_mutex_unlock(&lock_);
  pthread_cond_broadcast(&changed_);
}

void WaitWord::wake(int n) noexcept {
  pthread_mutex_lock(&lock_);
  pthread_mutex_unlock(&lock_);
  for (int i = 0; i < n; ++i) pthread_cond_signal(&changed_);
}

void WaitWord::reset() noexcept {
  // The child may inherit the lock held by a thread that does not exist there, so both objects are
  // set afresh rather than unlocked.
  lock_ = PTHREAD_MUTEX_INITIALIZER;
  changed_ = PTHREAD_COND_INITIALIZER;
}

#endif

namespace {

#if defined(__linux__)
constexpr std::size_t kPathBytes = 4352;

// dir + name into out; false when it does not fit.
bool path_of(char* out, std::size_t size, const char* dir, const char* name) {
  const int n = std::snprintf(out, size, "%s%s", dir, name);
  return n >= 0 && static_cast<std::size_t>(n) < size;
}

// Up to two whole numbers from the start of a small file; false when fewer
// than `wanted` are there (no file, "max", other text).
bool read_numbers(const char* path, long& first, long& second, int wanted) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char text[128] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  return std::sscanf(text, "%ld %ld", &first, &second) >= wanted;
}

// The quota of one group directory in whole processors, rounded up (0 for
// none): cgroup v2 cpu.max ("quota period", or "max period"), v1
// cpu.cfs_quota_us over cpu.cfs_period_us (a quota of -1 is none).
long quota_of_group(const char* dir, bool v2) {
  char file[kPathBytes];
  long quota = 0;
  long period = 0;
  long unused = 0;
  if (v2) {
    if (!path_of(file, sizeof file, dir, "/cpu.max") || !read_numbers(file, quota, period, 2)) return 0;
  } else {
    if (!path_of(file, sizeof file, dir, "/cpu.cfs_quota_us") || !read_numbers(file, quota, unused, 1)) return 0;
    if (!path_of(file, sizeof file, dir, "/cpu.cfs_period_us") || !read_numbers(file, period, unused, 1)) return 0;
  }
  return processors_for_quota(quota, period);
}

// The smallest quota of group `group` ("/a/b") under `mount` and of every
// group above it, the mount's own included; 0 for none.
long smallest_quota_up_from(const char* mount, const char* group, bool v2) {
  char path[kPathBytes];
  std::snprintf(path, sizeof path, "%s", group);
  long limit = 0;
  for (;;) {
    // path is "" for the mount's own group.
    char dir[kPathBytes];
    const long q = path_of(dir, sizeof dir, mount, path) ? quota_of_group(dir, v2) : 0;
    if (q > 0 && (limit == 0 || q < limit)) limit = q;
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) break;
    *slash = '\0';
  }
  return limit;
}

// Whether a v1 line's controller list ("cpu,cpuacct") names cpu.
bool names_cpu(const char* controllers, std::size_t length) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= length; ++i) {
    if (i == length || controllers[i] == ',') {
      if (i - start == 3 && std::strncmp(controllers + start, "cpu", 3) == 0) return true;
      start = i + 1;
    }
  }
  return false;
}
#endif

}  // namespace

long cgroup_cpu_limit(const char* root) noexcept {
#if defined(__linux__)
  char file[kPathBytes];
  std::snprintf(file, sizeof file, "%s/proc/self/cgroup", root);
  std::FILE* f = std::fopen(file, "r");
  if (f == nullptr) return 0;
  long limit = 0;
  const auto take = [&limit](long q) {
    if (q > 0 && (limit == 0 || q < limit)) limit = q;
  };
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // "id:controllers:path"; cgroup v2 is "0::path".
    line[std::strcspn(line, "\n")] = '\0';
    const char* first = std::strchr(line, ':');
    const char* second = first == nullptr ? nullptr : std::strchr(first + 1, ':');
    if (second == nullptr || second[1] != '/') continue;
    char group[kPathBytes];
    // The root group "/" is the mount itself.
    std::snprintf(group, sizeof group, "%s", std::strcmp(second + 1, "/") == 0 ? "" : second + 1);
    const auto controllers = static_cast<std::size_t>(second - first - 1);
    char mount[kPathBytes];
    if (controllers == 0 && first == line + 1 && line[0] == '0') {
      std::snprintf(mount, sizeof mount, "%s/sys/fs/cgroup", root);
      take(smallest_quota_up_from(mount, group, true));
    } else if (names_cpu(first + 1, controllers)) {
      // v1: the cpu controller's hierarchy, under the names systems mount it.
      static constexpr const char* kMounts[] = {"cpu", "cpu,cpuacct", "cpuacct,cpu"};
      for (const char* name : kMounts) {
        std::snprintf(mount, sizeof mount, "%s/sys/fs/cgroup/%s", root, name);
        take(smallest_quota_up_from(mount, group, false));
      }
    }
  }
  std::fclose(f);
  return limit;
#else
  (void)root;
  return 0;
#endif
}

int usable_cpus() noexcept {
  long n = 0;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
#endif
  if (n <= 0) n = sysconf(_SC_NPROCESSORS_ONLN);
  return usable_cpus_from(n, cgroup_cpu_limit(""));
}

void on_fork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
  // Each call adds another set of handlers, and POSIX has no call to remove them, so register
  // once.
  pthread_atfork(prepare, parent, child);
}

void on_unload(void (*)()) noexcept {}
void unloading() noexcept {}

#endif

}  // namespace zor::platform
