// Worker threads for one engine call: started by the call and joined before
// it returns, so no thread of the library outlives the call that needed it.
#pragma once

#include <system_error>
#include <thread>

#include "engine/machine.hpp"

namespace zor::engine {

// Runs job(k) for k = 0 to count - 1 and returns when all have returned.
// Job 0 runs on the calling thread and every other job on a thread of its
// own, started before job 0; a job whose thread cannot be started runs on
// the calling thread after job 0. Jobs share their work out among
// themselves (a job may find none left), so the results never depend on how
// many threads started or when.
template <typename Job>
void run_workers(int count, const Job& job) {
  std::thread threads[kMaxWorkers];
  bool started[kMaxWorkers] = {};
  for (int k = 1; k < count && k < kMaxWorkers; ++k) {
    try {
      threads[k] = std::thread(job, k);
      started[k] = true;
    } catch (const std::system_error&) {
      // Its job runs here instead.
    }
  }
  for (int k = 0; k < count; ++k) {
    if (k == 0 || !started[k]) job(k);
  }
  for (int k = 1; k < count; ++k) {
    if (started[k]) threads[k].join();
  }
}

}  // namespace zor::engine
