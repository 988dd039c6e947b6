// Platform layer: threads for the engine's workers.
//
// A Thread runs one function and is joined by join() or when the object
// goes, so a thread never outlives its owner. On POSIX it gets a 1 MiB stack
// instead of the usual 8 MiB, so that the C library keeps the stacks of a
// whole set of workers cached between calls and starting them does not map
// and unmap memory each time.
#pragma once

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

 private:
  struct Running;
  Running* running_ = nullptr;
};

}  // namespace zor::platform
