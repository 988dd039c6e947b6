// One session step (see session_step.hpp): the library's answers put into
// the decision rules' terms, and the rules' verdict back.
#include "session_step.hpp"

#include <algorithm>

#include "info.hpp"
#include "rules.hpp"

namespace zor::frontend::step {

// Translates one moment of a session into the decision rules' input, has rules::decide judge it,
// and translates the verdict back into a Step. It keeps nothing between calls. The matrix and
// costs pointers are dereferenced unchecked, so the caller must set both, with an empty cost list
// meaning no costs.
Step next(const Input& in) {
  rules::Input r;
  r.matrix = *in.matrix;
  // The rules count in fault probability: a component that is good with 0.9 goes in as 0.1.
  for (const ComponentState& c : in.components) r.fault.push_back(1.0 - c.good);
  r.tests.assign(in.tests.size(), rules::TestState::kOpen);
  for (std::size_t t = 0; t < in.tests.size(); ++t) {
    r.pass.push_back(in.tests[t].pass);
    if (in.tests[t].outcome == Outcome::kPassed) r.tests[t] = rules::TestState::kPassed;
    if (in.tests[t].outcome == Outcome::kFailed) r.tests[t] = rules::TestState::kFailed;
  }
  if (in.by_information) {
    std::vector<int> open;
    // Only the test numbers are taken from the library's list here; its scores play no part in the
    // ranking by information.
    for (const Candidate& c : in.candidates) open.push_back(c.test);
    r.candidates = info::candidates_by_information(r.fault, r.matrix, open);
    r.rule = rules::ScoreRule::kHighest;
  } else {
    for (const Candidate& c : in.candidates) r.candidates.push_back({c.test, c.score, -1.0});
    // Strategy 3 scores a distance, so its lowest score wins.
    r.rule = in.strategy == 3 ? rules::ScoreRule::kLowest : rules::ScoreRule::kHighest;
  }
  r.stop = in.stop;
  r.cost = *in.costs;

  const rules::Decision d = rules::decide(r);
  Step s;
  switch (d.verdict) {
    case rules::Verdict::kRecommend:
      s.kind = Step::kAsk;
      s.test = d.recommended;
      break;
    case rules::Verdict::kComponent:
      s.kind = Step::kComponent;
      s.named = {d.component};
      break;
    case rules::Verdict::kGroup:
      s.kind = Step::kGroup;
      s.named = d.group.members;
      break;
    case rules::Verdict::kNoTestLeft:
      s.kind = Step::kNoTestLeft;
      s.named = d.group.members;
      break;
    case rules::Verdict::kContradiction:
      s.kind = Step::kContradiction;
      break;
  }
  std::sort(s.named.begin(), s.named.end());
  return s;
}

}  // namespace zor::frontend::step
