// The console as zor's output sees it: the width to lay tables out in, the
// colour decision for standard output and the busy sign on standard error.
// These are the only output facts that ask the host; the pure text work
// (cutting, padding, JSON) is views/output.hpp's, the rules terminal.hpp's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "terminal.hpp"

namespace zor::frontend::console {

// Width to lay tables out in: COLUMNS when it holds a positive whole number,
// else the width of the terminal on standard output (or standard error),
// else terminal::kDefaultWidth. Never below terminal::kMinWidth.
std::size_t terminal_width();

// terminal::colour_from with standard output and the process environment.
bool use_colour(terminal::ColorMode mode);

// ---- Busy sign ----

// A sign on standard error that zor is working, for a step that may take a
// while (strategy 3 on a large model). Shown only when the stream is a
// terminal and only once the step has lasted `delay`; the line is blanked
// again when the guard goes, so nothing stays behind. Holds a thread while
// it lives; nothing else may write to the stream meanwhile.
class BusySign {
 public:
  static constexpr std::chrono::milliseconds kDelay{250};

  explicit BusySign(std::string label);
  // For tests: the sign on file descriptor fd (shown only if it is a
  // terminal) after delay.
  BusySign(std::string label, int fd, std::chrono::milliseconds delay);
  BusySign(const BusySign&) = delete;
  BusySign& operator=(const BusySign&) = delete;
  ~BusySign();

 private:
  void run(std::chrono::milliseconds delay);
  std::string label_;
  int fd_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace zor::frontend::console
