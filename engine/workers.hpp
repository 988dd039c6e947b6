// The engine's worker pool: threads that outlive a call, parked between
// calls, that help the calling thread through the chunks of its work.
//
// A call offers a number of seats and a number of chunks. The calling
// thread takes chunks itself at once; every parked worker it wakes that
// arrives while chunks are left takes a seat (its slot, 1 upward; the
// calling thread is slot 0) and then chunks, one at a time, as they come.
// The call returns when every chunk has run: it waits only for chunks that
// a worker has taken, never for a worker that has not taken one. Each call
// has its own generation; a worker that wakes after its call is over finds
// the generation gone by and sleeps again, touching nothing of that call.
//
// Lifetime:
//  - Workers start when a call first needs them (up to its seats), and
//    each ends after kIdleMillis without a call; a pool not used holds no
//    thread.
//  - A worker that finishes its part of a call that another follows at once
//    spins for at most kSpinMicros for it (kBusySpinMicros when no worker
//    reached the last call in time), then sleeps (a futex on Linux, a
//    condition variable on Windows); after a call that the caller's own work
//    follows it sleeps at once. A call wakes as many sleepers as it has
//    seats, no more.
//  - stop_workers() (the library's Finalize) ends them all and waits; a
//    later call starts them again.
//  - POSIX: the library's unloading (dlclose) and the end of the process
//    stop and join them; in the child of a fork the pool starts empty.
//  - Windows: each worker holds a reference to the DLL and leaves through
//    FreeLibraryAndExitThread, so FreeLibrary without Finalize is safe
//    (the DLL stays mapped until its last worker has gone); nothing is
//    done at process exit.
#pragma once

namespace zor::engine {

inline constexpr int kIdleMillis = 1000;
// Long enough for a run that follows at once (the runs of one request);
// calls a caller makes between its file work come later than that, and a
// longer spin only burnt processor time (measured: 50 microseconds took the
// 100x100 update from 1.33 to 1.40 times one thread's processor time).
inline constexpr int kSpinMicros = 20;
// The spin after a call that no worker reached in time (a busy machine).
inline constexpr int kBusySpinMicros = 5;
// What a worker thread is called where the system names threads (Linux).
inline constexpr char kWorkerThreadName[] = "zor-worker";

// Runs body(context, slot, chunk) once for each chunk from 0 to chunks - 1,
// on the calling thread (slot 0) and on up to `seats` workers (slots 1 to
// seats), and returns when all have run. Returns one more than the number
// of workers that took part: slots from that number up were not used.
// chunks and seats are at most 4095 and 255.
// `then` says what comes after the call: another at once (the workers spin
// for it) or the caller's own work (the workers sleep as soon as they are
// done: a spin would only burn processor time).
//
// leave(context, slot), when not null, runs on each thread that took part,
// after its last chunk and before that chunk counts as done, so that the
// call returns only after every leave has run.
enum class Then { kNextCall, kCallerWork };
using ChunkBody = void (*)(void* context, int slot, int chunk);
using LeaveBody = void (*)(void* context, int slot);
int run_chunks(int seats, int chunks, Then then, ChunkBody body, LeaveBody leave, void* context);

template <typename Body>
int run_chunks(int seats, int chunks, Then then, const Body& body) {
  return run_chunks(
      seats, chunks, then,
      [](void* context, int slot, int chunk) { (*static_cast<const Body*>(context))(slot, chunk); }, nullptr,
      const_cast<void*>(static_cast<const void*>(&body)));
}

template <typename Body, typename Leave>
int run_chunks(int seats, int chunks, Then then, const Body& body, const Leave& leave) {
  struct Both {
    const Body& body;
    const Leave& leave;
  } both{body, leave};
  return run_chunks(
      seats, chunks, then,
      [](void* context, int slot, int chunk) { static_cast<const Both*>(context)->body(slot, chunk); },
      [](void* context, int slot) { static_cast<const Both*>(context)->leave(slot); },
      static_cast<void*>(&both));
}

// Ends every worker and waits for them to go.
void stop_workers();

// How many workers are alive now (for tests and benchmarks).
int live_workers();

}  // namespace zor::engine
