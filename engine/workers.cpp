// The engine's worker pool (engine/workers.hpp).
//
// One 64-bit word describes the call in progress: its generation, the seats
// still free, the next chunk to hand out and the number of chunks. Taking a
// seat and the first chunk is one compare-and-swap on it, and so is every
// further chunk; a worker whose generation is no longer the word's takes
// nothing. The call's body and context are read only by a thread holding a
// chunk of that call, and the call does not return before every chunk has
// finished, so they are never read after the call is over.
#include "engine/workers.hpp"

#include <atomic>
#include <cstdint>
#include <new>

#include "engine/machine.hpp"
#include "platform/threads.hpp"

namespace zor::engine {

namespace {

constexpr int kMaxHelpers = kMaxWorkers - 1;
// Generations use the low 31 bits; stopping flips the top one.
constexpr std::uint32_t kGenerationMask = 0x7FFFFFFFU;
constexpr std::uint32_t kStopBit = 0x80000000U;

// The call word: generation (32 bits), free seats (8), next chunk (12),
// chunks (12).
struct CallWord {
  std::uint32_t generation;
  std::uint32_t seats;
  std::uint32_t next;
  std::uint32_t chunks;
};

constexpr std::uint64_t pack(const CallWord& w) {
  return (static_cast<std::uint64_t>(w.generation) << 32) | (static_cast<std::uint64_t>(w.seats) << 24) |
         (static_cast<std::uint64_t>(w.next) << 12) | w.chunks;
}

constexpr CallWord unpack(std::uint64_t v) {
  return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v >> 24) & 0xFFU,
          static_cast<std::uint32_t>(v >> 12) & 0xFFFU, static_cast<std::uint32_t>(v) & 0xFFFU};
}

struct Pool {
  // ---- The call in progress
  alignas(64) std::atomic<std::uint64_t> call{0};
  ChunkBody body = nullptr;
  LeaveBody leave = nullptr;
  void* context = nullptr;
  int seats = 0;
  // Chunks finished in the current call; the caller sleeps on it.
  alignas(64) platform::WaitWord finished;
  std::atomic<std::uint32_t> caller_sleeps{0};
  // The generation of the last call started; the workers sleep on it.
  alignas(64) platform::WaitWord wake;
  std::atomic<int> sleepers{0};
  std::atomic<std::uint32_t> stopping{0};
  // 1 when the last call's workers came too late to take a chunk: the
  // machine is busy, and parked workers spin less.
  std::atomic<int> busy{0};
  // 1 when another call follows the current one at once: its workers spin.
  std::atomic<int> next_follows{1};

  // ---- The threads, under `lifecycle`
  alignas(64) platform::Mutex lifecycle;
  std::atomic<int> live{0};
  bool closed = false;  // the library is going: no thread starts again
  std::uint32_t generation = 0;  // the caller's count of calls
  platform::Thread threads[kMaxHelpers];
  bool alive[kMaxHelpers] = {};  // started and not yet ended
};

// Never destroyed: on Windows nothing may run at process exit, and on POSIX
// the pool is stopped explicitly (see PoolCloser).
alignas(Pool) unsigned char g_pool_storage[sizeof(Pool)];
Pool& g_pool = *new (g_pool_storage) Pool;

void finish_chunk(std::uint32_t chunks) {
  Pool& p = g_pool;
  const std::uint32_t done = p.finished.value.fetch_add(1, std::memory_order_seq_cst) + 1;
  if (done == chunks && p.caller_sleeps.load(std::memory_order_seq_cst) != 0) p.finished.wake_all();
}

// Takes part in call `generation` if it still has a free seat and a chunk.
void take_part(std::uint32_t generation) {
  Pool& p = g_pool;
  std::uint64_t v = p.call.load(std::memory_order_acquire);
  CallWord w{};
  for (;;) {
    w = unpack(v);
    if (w.generation != generation || w.seats == 0 || w.next >= w.chunks) return;
    const CallWord taken{w.generation, w.seats - 1, w.next + 1, w.chunks};
    if (p.call.compare_exchange_weak(v, pack(taken), std::memory_order_acq_rel, std::memory_order_acquire)) break;
  }
  const int slot = p.seats - static_cast<int>(w.seats) + 1;
  const ChunkBody body = p.body;
  const LeaveBody leave = p.leave;
  void* const context = p.context;
  const std::uint32_t chunks = w.chunks;
  std::uint32_t chunk = w.next;
  // The next chunk is taken before the one in hand counts as done: the
  // call stays open (its generation and context with it) until leave has
  // run after the last.
  for (;;) {
    body(context, slot, static_cast<int>(chunk));
    bool more = false;
    if (p.stopping.load(std::memory_order_relaxed) == 0) {
      v = p.call.load(std::memory_order_relaxed);
      for (;;) {
        w = unpack(v);
        if (w.generation != generation || w.next >= w.chunks) break;
        const CallWord taken{w.generation, w.seats, w.next + 1, w.chunks};
        if (p.call.compare_exchange_weak(v, pack(taken), std::memory_order_acq_rel, std::memory_order_relaxed)) {
          more = true;
          break;
        }
      }
    }
    if (!more) {
      if (leave != nullptr) leave(context, slot);
      finish_chunk(chunks);
      return;
    }
    finish_chunk(chunks);
    chunk = w.next;
  }
}

// Waits for a generation after `seen` or for the pool to stop: spins a
// little, then sleeps. False when kIdleMillis passed without either.
bool park(std::uint32_t seen) {
  Pool& p = g_pool;
  const auto moved = [&] {
    return p.wake.value.load(std::memory_order_acquire) != seen || p.stopping.load(std::memory_order_acquire) != 0;
  };
  const std::int64_t start = platform::microseconds_now();
  const int spin = p.next_follows.load(std::memory_order_relaxed) == 0 ? 0
                   : p.busy.load(std::memory_order_relaxed) != 0     ? kBusySpinMicros
                                                                     : kSpinMicros;
  for (int i = 1; spin > 0; ++i) {
    if (moved()) return true;
    platform::spin_pause();
    if (i % 64 == 0 && platform::microseconds_now() - start >= spin) break;
  }
  const std::int64_t limit = start + std::int64_t{kIdleMillis} * 1000;
  for (;;) {
    p.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (moved()) {
      p.sleepers.fetch_sub(1, std::memory_order_relaxed);
      return true;
    }
    const std::int64_t left = limit - platform::microseconds_now();
    if (left > 0) p.wake.wait(seen, static_cast<int>((left + 999) / 1000));
    p.sleepers.fetch_sub(1, std::memory_order_relaxed);
    if (moved()) return true;
    if (platform::microseconds_now() >= limit) return false;
  }
}

void worker_main(void* arg) {
  Pool& p = g_pool;
  const auto index = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
  platform::name_this_thread(kWorkerThreadName);
  for (;;) {
    const std::uint32_t generation = p.wake.value.load(std::memory_order_acquire);
    if (p.stopping.load(std::memory_order_acquire) != 0) break;
    take_part(generation);
    if (park(generation)) continue;
    // Idle: end, unless a call came in meanwhile.
    const platform::Locked hold(p.lifecycle);
    if (p.wake.value.load(std::memory_order_acquire) != generation ||
        p.stopping.load(std::memory_order_acquire) != 0) {
      continue;
    }
    // Its Thread is joined when its place is used again or the pool stops.
    p.alive[index] = false;
    p.live.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  const platform::Locked hold(p.lifecycle);
  if (p.alive[index]) {
    p.alive[index] = false;
    p.live.fetch_sub(1, std::memory_order_relaxed);
  }
}

// Starts workers until `wanted` are alive (a thread that cannot be started
// is left out: the calls go on with fewer).
void start_workers(int wanted) {
  Pool& p = g_pool;
  const platform::Locked hold(p.lifecycle);
  if (p.closed || p.stopping.load(std::memory_order_relaxed) != 0) return;
  for (int i = 0; i < kMaxHelpers && p.live.load(std::memory_order_relaxed) < wanted; ++i) {
    if (p.alive[i]) continue;
    // A thread that ended idle is joined before its place is used again.
    p.threads[i].join();
    if (!p.threads[i].start(worker_main, reinterpret_cast<void*>(static_cast<std::intptr_t>(i)))) break;
    p.alive[i] = true;
    p.live.fetch_add(1, std::memory_order_relaxed);
  }
}

// Ends every worker and joins them; with `close`, for good.
void stop_all(bool close) {
  Pool& p = g_pool;
  {
    const platform::Locked hold(p.lifecycle);
    if (close) p.closed = true;
    p.stopping.store(1, std::memory_order_seq_cst);
  }
  // A change of the word the workers sleep on, so that none goes to sleep
  // after the wake-up; no generation has the top bit, so none takes part
  // in a call because of it.
  p.wake.value.fetch_xor(kStopBit, std::memory_order_seq_cst);
  p.wake.wake_all();
  // After `stopping` no thread starts, so the threads can be joined outside
  // the lock (which idle workers take on their way out).
  for (platform::Thread& t : p.threads) t.join();
  const platform::Locked hold(p.lifecycle);
  if (!close) p.stopping.store(0, std::memory_order_seq_cst);
}

#if !defined(_WIN32)
// fork(): the lifecycle lock is held across it, so the child sees no start
// or end half done; the child has none of the parent's threads.
void before_fork() { g_pool.lifecycle.lock(); }
void after_fork_parent() { g_pool.lifecycle.unlock(); }
void after_fork_child() {
  Pool& p = g_pool;
  // The forking thread held the lock across fork(); it is this one.
  p.lifecycle.unlock();
  for (int i = 0; i < kMaxHelpers; ++i) {
    p.threads[i].forget();
    p.alive[i] = false;
  }
  p.live.store(0, std::memory_order_relaxed);
  p.sleepers.store(0, std::memory_order_relaxed);
  p.caller_sleeps.store(0, std::memory_order_relaxed);
  p.wake.reset();
  p.finished.reset();
  p.call.store(pack({p.generation, 0, 0, 0}), std::memory_order_relaxed);
}

// Unloading the library (dlclose) or ending the process runs this
// destructor: the workers are stopped and joined before the code goes.
struct PoolCloser {
  PoolCloser() { platform::on_fork(before_fork, after_fork_parent, after_fork_child); }
  PoolCloser(const PoolCloser&) = delete;
  PoolCloser& operator=(const PoolCloser&) = delete;
  ~PoolCloser() { stop_all(true); }
};
const PoolCloser g_closer;
#else
// FreeLibrary's unload comes only after every worker has let go of the DLL:
// their handles are all that is left.
void forget_threads() {
  for (platform::Thread& t : g_pool.threads) t.forget();
}
struct UnloadHook {
  UnloadHook() { platform::on_unload(forget_threads); }
};
const UnloadHook g_unload_hook;
#endif

}  // namespace

int run_chunks(int seats, int chunks, Then then, ChunkBody body, LeaveBody leave, void* context) {
  Pool& p = g_pool;
  if (seats > kMaxHelpers) seats = kMaxHelpers;
  if (seats > chunks - 1) seats = chunks - 1;
  if (seats > 0 && p.live.load(std::memory_order_relaxed) < seats) start_workers(seats);
  if (seats <= 0 || p.live.load(std::memory_order_relaxed) == 0) {
    for (int c = 0; c < chunks; ++c) body(context, 0, c);
    if (leave != nullptr && chunks > 0) leave(context, 0);
    return 1;
  }
  p.body = body;
  p.leave = leave;
  p.context = context;
  p.seats = seats;
  p.next_follows.store(then == Then::kNextCall ? 1 : 0, std::memory_order_relaxed);
  p.finished.value.store(0, std::memory_order_relaxed);
  p.caller_sleeps.store(0, std::memory_order_relaxed);
  p.generation = (p.generation + 1) & kGenerationMask;
  const std::uint32_t generation = p.generation;
  const auto total = static_cast<std::uint32_t>(chunks);
  p.call.store(pack({generation, static_cast<std::uint32_t>(seats), 0, total}), std::memory_order_release);
  p.wake.value.store(generation, std::memory_order_seq_cst);
  // As many sleepers as the call has seats, in one wake-up: woken in a
  // chain (each worker waking the next), the last of them came too late on
  // a loaded machine, where every hop waits for its turn on a processor.
  if (p.sleepers.load(std::memory_order_seq_cst) > 0) p.wake.wake(seats);

  // The calling thread's share.
  std::uint64_t v = p.call.load(std::memory_order_relaxed);
  bool took = false;
  for (;;) {
    const CallWord w = unpack(v);
    if (w.next >= w.chunks) break;
    const CallWord taken{w.generation, w.seats, w.next + 1, w.chunks};
    if (!p.call.compare_exchange_weak(v, pack(taken), std::memory_order_acq_rel, std::memory_order_relaxed)) {
      continue;
    }
    if (took) finish_chunk(total);
    body(context, 0, static_cast<int>(w.next));
    took = true;
    v = p.call.load(std::memory_order_relaxed);
  }
  if (took) {
    if (leave != nullptr) leave(context, 0);
    finish_chunk(total);
  }

  // The chunks workers took.
  const std::int64_t start = platform::microseconds_now();
  for (int i = 1;; ++i) {
    std::uint32_t done = p.finished.value.load(std::memory_order_acquire);
    if (done == total) break;
    if (i % 64 != 0 || platform::microseconds_now() - start < kSpinMicros) {
      platform::spin_pause();
      continue;
    }
    p.caller_sleeps.store(1, std::memory_order_seq_cst);
    done = p.finished.value.load(std::memory_order_seq_cst);
    if (done != total) p.finished.wait(done, -1);
    p.caller_sleeps.store(0, std::memory_order_relaxed);
  }
  const CallWord end = unpack(p.call.load(std::memory_order_acquire));
  const int helpers = seats - static_cast<int>(end.seats);
  p.busy.store(helpers == 0 ? 1 : 0, std::memory_order_relaxed);
  return 1 + helpers;
}

void stop_workers() { stop_all(false); }

int live_workers() { return g_pool.live.load(std::memory_order_relaxed); }

}  // namespace zor::engine
