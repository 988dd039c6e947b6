// The worker's settings (see worker_settings.hpp).
#include "commands/worker_settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "exit_codes.hpp"

namespace zor::frontend::worker {
namespace {

constexpr const char* kKeys[] = {"--library", "--model", "--costs", "--stop", "--seed", "--confirm", "--answers"};

std::optional<double> stop_of(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !(v >= 0.0 && v <= 1.0)) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> seed_of(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

Refusal refused(const std::string& what) {
  return {kExitUsage, "a worker was given settings it cannot use: " + what};
}

}  // namespace

std::vector<std::string> to_args(const Settings& s) {
  std::vector<std::string> args{"--library", s.library, "--model", s.model, "--stop", fmt::format("{}", s.stop),
                                "--seed", std::to_string(s.seed), "--confirm", s.confirm ? "1" : "0",
                                "--answers", s.coin_answers ? "coin" : "model"};
  if (!s.costs.empty()) {
    args.emplace_back("--costs");
    args.push_back(s.costs);
  }
  return args;
}

std::variant<Settings, Refusal> from_args(const std::vector<std::string>& args) {
  if (args.size() % 2 != 0) return refused(fmt::format("'{}' has no value", args.back()));
  Settings s;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& key = args[i];
    const std::string& value = args[i + 1];
    if (std::none_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; })) {
      return refused(fmt::format("unknown key '{}'", key));
    }
    if (!seen.insert(key).second) return refused(fmt::format("'{}' given twice", key));
    if (key == "--stop") {
      const std::optional<double> stop = stop_of(value);
      if (!stop) return refused(fmt::format("--stop takes a number from 0 to 1, not '{}'", value));
      s.stop = *stop;
    } else if (key == "--seed") {
      const std::optional<std::uint64_t> seed = seed_of(value);
      if (!seed) return refused(fmt::format("--seed takes a whole number from 0, not '{}'", value));
      s.seed = *seed;
    } else if (key == "--confirm") {
      if (value != "0" && value != "1") return refused(fmt::format("--confirm takes 0 or 1, not '{}'", value));
      s.confirm = value == "1";
    } else if (key == "--answers") {
      if (value != "model" && value != "coin") {
        return refused(fmt::format("--answers takes model or coin, not '{}'", value));
      }
      s.coin_answers = value == "coin";
    } else if (value.empty()) {
      return refused(fmt::format("{} takes a file's path", key));
    } else {
      (key == "--library" ? s.library : key == "--model" ? s.model : s.costs) = value;
    }
  }
  for (const char* needed : {"--library", "--model"}) {
    if (seen.count(needed) == 0) return refused(fmt::format("'{}' is missing", needed));
  }
  return s;
}

}  // namespace zor::frontend::worker
