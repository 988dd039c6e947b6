// What the library answers, as plain data: a test's outcome, a component's
// and a test's state after an engine run, and a candidate's score. The
// driver (drive/library.hpp) fills them in; the readers, the rules' callers
// and the views read them without knowing the library.
#pragma once

#include <cmath>
#include <string>

namespace zor::frontend {

enum class Outcome : char { kUnknown = '-', kPassed = 'P', kFailed = 'F' };

struct ComponentState {
  std::string name;
  double apriori = 0.0;
  double good = 0.0;  // posterior probability of being good
};

struct TestState {
  Outcome outcome = Outcome::kUnknown;
  double pass = 0.0;  // posterior probability of passing
};

struct Candidate {
  int test = 0;
  double score = 0.0;
};

// 1 minus the posterior of being good, at the six decimals the library
// reports, so that 1 - 0.852269 prints as 0.147731.
inline double fault_of(const ComponentState& c) { return std::round((1.0 - c.good) * 1e6) / 1e6; }

// "passed", "failed", "unknown".
inline const char* outcome_word(Outcome o) {
  switch (o) {
    case Outcome::kPassed: return "passed";
    case Outcome::kFailed: return "failed";
    case Outcome::kUnknown: break;
  }
  return "unknown";
}

}  // namespace zor::frontend
