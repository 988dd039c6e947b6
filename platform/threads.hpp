// Platform layer: what the engine's worker pool takes from the host.
//
// - Thread: one thread running one function. On POSIX it gets a 1 MiB stack
//   instead of the usual 8 MiB and is joined by join() (or when the object
//   goes). On Windows it holds a reference to the module that holds this
//   code for its whole life and ends through FreeLibraryAndExitThread, so a
//   host's FreeLibrary never unmaps the code under a running thread: the
//   module stays mapped until its last thread has left it.
//   (The module in question is the DLL; the program itself holds none.)
// - Mutex: a plain lock that can be set back to unlocked in the child of a
//   fork.
// - WaitWord: a 32-bit word that threads can sleep on until it changes (a
//   futex on Linux, a condition variable elsewhere).
// - usable_cpus(): the processors this process may run on.
// - on_fork(): handlers run around fork() (POSIX; nothing on Windows).
#pragma once

#include <atomic>
#include <cstdint>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace zor::platform {

class Thread {
 public:
  using Body = void (*)(void* context);

  Thread() noexcept = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { join(); }

  // Runs body(context) on a new thread. False when no thread could be
  // started (nothing runs then).
  bool start(Body body, void* context) noexcept;
  // Waits for the thread to end; does nothing when none was started.
  void join() noexcept;
  // Forgets the thread without waiting for it: in the child of a fork,
  // where it exists only in the parent, and when a DLL is unloaded after
  // its last thread has let go of it (Windows: closes the handle).
  void forget() noexcept;
  [[nodiscard]] bool started() const noexcept { return running_ != nullptr; }

 private:
  struct Running;
  Running* running_ = nullptr;
};

class Mutex {
 public:
  Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() noexcept;
  void unlock() noexcept;

 private:
#if defined(_WIN32)
  void* lock_ = nullptr;  // an SRWLOCK (one pointer, all zero when unlocked)
#else
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

class Locked {
 public:
  explicit Locked(Mutex& m) noexcept : m_(m) { m_.lock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() { m_.unlock(); }

 private:
  Mutex& m_;
};

class WaitWord {
 public:
  std::atomic<std::uint32_t> value{0};

  WaitWord() noexcept = default;
  WaitWord(const WaitWord&) = delete;
  WaitWord& operator=(const WaitWord&) = delete;
  // Sleeps while value holds `seen`, for at most timeout_ms milliseconds
  // (negative: no limit). May return early without a change; the caller
  // looks at value again.
  void wait(std::uint32_t seen, int timeout_ms) noexcept;
  // Wakes the threads sleeping in wait(); call after changing value.
  void wake_all() noexcept;
  // Wakes at most n of them.
  void wake(int n) noexcept;
  // In the child of a fork: no thread sleeps here.
  void reset() noexcept;

 private:
#if defined(_WIN32)
  void* lock_ = nullptr;     // an SRWLOCK (one pointer, all zero when unlocked)
  void* changed_ = nullptr;  // a CONDITION_VARIABLE (one pointer, all zero)
#elif !defined(__linux__)
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
#endif
};

// Names the calling thread where the system keeps thread names (Linux:
// /proc/self/task/<id>/comm, at most 15 characters).
void name_this_thread(const char* name) noexcept;

// A hint to the processor inside a spin loop.
inline void spin_pause() noexcept {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Microseconds from a fixed point, for spin limits.
std::int64_t microseconds_now() noexcept;

// The processors the process may run on: its affinity mask (on Linux also
// bounded by a cgroup CPU quota, rounded up; on Windows the process
// affinity), at least 1.
int usable_cpus() noexcept;

// The parts of usable_cpus():
// - the whole processors a CPU quota allows in each period, rounded up (a
//   quota of 2.5 processors allows 3); 0 when either is not positive;
long processors_for_quota(long quota, long period) noexcept;
// - the smallest cgroup CPU quota of the process's own groups and the groups
//   above them (cgroup v2 cpu.max; v1 cpu.cfs_quota_us of the cpu
//   controller), in whole processors, from /proc/self/cgroup; 0 when none is
//   set, and always 0 off Linux. `root` goes before every path read: "" for
//   the system's own files, a fixture folder in tests;
long cgroup_cpu_limit(const char* root) noexcept;
// - the affinity count bounded by the quota (0: none), at least 1.
int usable_cpus_from(long affinity, long quota) noexcept;

// Registers the handler that runs when the DLL is unloaded by FreeLibrary
// (not at process exit), from its entry point. Windows only; does nothing
// on POSIX, where a library destructor does such work.
void on_unload(void (*handler)()) noexcept;
// Called by the DLL's entry point on that unload.
void unloading() noexcept;

// Registers handlers to run before fork() in the parent, and after it in the
// parent and in the child. POSIX only; does nothing on Windows.
void on_fork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept;

}  // namespace zor::platform
