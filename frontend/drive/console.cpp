// The console (see console.hpp).
#include "drive/console.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "drive/host.hpp"

namespace zor::frontend::console {

std::size_t terminal_width() {
  return terminal::width_from(std::getenv("COLUMNS"), host::terminal_columns());
}

bool use_colour(terminal::ColorMode mode) {
  return terminal::colour_from(mode, host::stdout_takes_colour(), std::getenv("NO_COLOR"),
                             std::getenv("TERM"));
}

BusySign::BusySign(std::string label) : BusySign(std::move(label), 2, kDelay) {}

BusySign::BusySign(std::string label, int fd, std::chrono::milliseconds delay)
    : label_(std::move(label)), fd_(fd) {
  if (!host::is_terminal(fd_)) return;
  try {
    thread_ = std::thread(&BusySign::run, this, delay);
  } catch (...) {
    // No thread, no sign: the step itself goes on.
  }
}

BusySign::~BusySign() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  done_cv_.notify_all();
  thread_.join();
}

void BusySign::run(std::chrono::milliseconds delay) {
  constexpr std::array<char, 4> kTurn{'|', '/', '-', '\\'};
  constexpr std::chrono::milliseconds kFrame{120};
  std::unique_lock<std::mutex> lock(mutex_);
  if (done_cv_.wait_for(lock, delay, [this] { return done_; })) return;
  const std::string text = "zor: " + label_ + " ";
  for (std::size_t frame = 0;; ++frame) {
    host::write_all(fd_, "\r" + text + kTurn[frame % kTurn.size()]);
    if (done_cv_.wait_for(lock, kFrame, [this] { return done_; })) break;
  }
  // Blanks over the sign, then back to the line's start: plain characters,
  // so it works on terminals without control sequences too.
  host::write_all(fd_, "\r" + std::string(text.size() + 1, ' ') + "\r");
}

}  // namespace zor::frontend::console
