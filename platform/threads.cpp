// Platform layer: worker threads (pthreads with a small stack on POSIX, the
// standard library's threads on Windows).
#include "platform/threads.hpp"

#include <new>

#if defined(_WIN32)
#include <thread>
#else
#include <pthread.h>
#endif

namespace zor::platform {

namespace {

#if !defined(_WIN32)
constexpr std::size_t kStackBytes = std::size_t{1} << 20;
#endif

}  // namespace

#if defined(_WIN32)

struct Thread::Running {
  std::thread thread;
};

bool Thread::start(Body body, void* context) noexcept {
  join();
  try {
    running_ = new Running{std::thread(body, context)};
    return true;
  } catch (...) {
    running_ = nullptr;
    return false;
  }
}

void Thread::join() noexcept {
  if (running_ == nullptr) return;
  running_->thread.join();
  delete running_;
  running_ = nullptr;
}

#else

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

#endif

}  // namespace zor::platform
