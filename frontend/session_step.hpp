// One step of a session as zor plays it: from the library's answers after
// the outcomes so far, either a test to ask or how the session ends.
#pragma once

#include <utility>
#include <vector>

#include "library.hpp"

namespace zor::frontend::step {

struct Input {
  std::vector<ComponentState> components;
  std::vector<TestState> tests;
  std::vector<Candidate> candidates;  // the library's list for strategy
  int strategy = 1;
  const std::vector<std::vector<int>>* matrix = nullptr;  // [component][test]
  const std::vector<std::pair<int, Outcome>>* asked = nullptr;
  const std::vector<double>* costs = nullptr;  // per test; empty: no costs
  double stop = 0.95;
  bool by_information = false;  // choose by expected information per cost
};

struct Step {
  enum Kind { kAsk, kComponent, kGroup, kNoTestLeft, kContradiction } kind = kNoTestLeft;
  int test = -1;           // kAsk
  std::vector<int> named;  // the component, the group, or the suspects left
};

Step next(const Input& in);

}  // namespace zor::frontend::step
