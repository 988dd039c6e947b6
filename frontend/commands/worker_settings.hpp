// The settings zor evaluate hands each of its worker processes, and the
// worker's check of them: the command line after the worker's command is
// "--KEY VALUE" pairs, each key known and given once, each value checked.
// A refusal is data (an exit code and a message), which the worker sends
// back on its answer line. Pure: no file, no host.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "limits.hpp"

namespace zor::frontend::worker {

struct Settings {
  std::string library, model, costs;  // costs: empty for 1 each
  double stop = limits::kDefaultStop;
  std::uint64_t seed = 1;
  bool confirm = true;        // a conclusion asks its confirming test first
  bool coin_answers = false;  // every answer a coin flip, whatever the true fault
};

struct Refusal {
  int code = 0;  // an exit code
  std::string message;
};

// The pairs for settings, as the parent writes them.
std::vector<std::string> to_args(const Settings& settings);
// The settings from the pairs, or why they are refused.
std::variant<Settings, Refusal> from_args(const std::vector<std::string>& args);

}  // namespace zor::frontend::worker
