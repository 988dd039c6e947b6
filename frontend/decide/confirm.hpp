// The confirming test: before a session ends on a conclusion, one open test
// whose outcome the conclusion predicts with near certainty is asked, so
// that answers that are not the unit's (a wrong probe, a loose fixture, a
// person answering at random) do not end in a confident wrong part. Pure
// functions of the rules' input, their decision and the path of answers.
//
// ---- The rule ----
// For the concluded set S and every open test t (not run, not skipped),
// with f the fault estimates and e(k,t) the entries as probabilities:
//   p_S = sum_{k in S} f(k) e(k,t) / sum_{k in S} f(k)    (equal shares where 0)
//   p_R = the same over the components outside S          (the rest)
// The prediction is the likelier outcome under S, with certainty c = max(p_S,
// 1 - p_S); r is that outcome's probability under the rest. A test confirms
// when c >= kConfirmCertainty and c - r >= kConfirmContrast: an answer
// against it is then unlikely under S (at most 1 - c) and the outcome is one
// the rest would not give as surely. Among those, the highest c, then the
// lowest r, then the lower cost, then the model's order. A conclusion with
// no such test needs none, unless answers already went against a check:
// then it cannot be confirmed, and the session ends without a conclusion.
// One the evidence leaves alone (every other component ruled out) is still
// checked: answers that are not the unit's rule components out as readily
// as the unit's do (the rest then counts with equal shares).
//
// The check before the conclusion: when no conclusion is reached yet, the
// test the decision recommends (the information choice's) is also a check
// of the leading component k when k's fault probability p is at least
// kEarlyLeader, the test confirms {k} by the levels above, and an agreeing
// answer would, by Bayes' rule on the prediction (p c / (p c + (1 - p) r)),
// take k to the stop level. Its answer, if it agrees and the evidence then
// concludes on {k}, is the conclusion's check, and the session ends without
// a test more; an answer against it counts as an answer against a check.
//
// Along the path, each answer remembers the check it answered, if any:
//  - the last answers confirmed the conclusion now reached (same members,
//    the predicted outcomes), as many of them as confirmations_needed says
//    for the answers against checks on the path: the conclusion stands;
//  - the last answer went against its prediction: a conclusion reached is
//    withdrawn, said in a sentence, and the session goes on (if the new
//    evidence still concludes, that conclusion is checked in its turn);
//  - else a conclusion asks its (next) confirming test first.
// One check at first; after each answer against a check, three more: such
// an answer is itself evidence that the answers are not the unit's, so a
// later conclusion must survive more checks.
//
// Why these levels (docs/decisions.md has the figures zor evaluate
// measured): with answers drawn from the unit, an answer against a
// prediction of certainty c comes with probability 1 - c <= 0.1, so a
// check after the conclusion costs one test and rarely more, and the check
// before it none, since it is the test the session asks anyway; it goes
// against its prediction more often (the leader is not yet the conclusion),
// which kEarlyLeader bounds. With coin-flip answers a check agrees half the
// time, so about half the sessions conclude after their first check, and a
// later conclusion must pass four more (one in sixteen). A check after
// every withdrawal of two more (one in eight) let 57 % of coin-flip
// sessions on noisy32 conclude with the check before the conclusion.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "decide/rules.hpp"
#include "decide/session.hpp"

namespace zor::frontend::confirm {

// Least probability of the predicted outcome under the conclusion.
inline constexpr double kConfirmCertainty = 0.9;
// Least margin of that probability over the rest's.
inline constexpr double kConfirmContrast = 0.2;
// Least fault probability of the leading component for the recommended
// test to be its check before the conclusion.
inline constexpr double kEarlyLeader = 0.8;
// Agreeing checks a conclusion needs after `withdrawals` answers on the path
// went against theirs: one, then three more for every one of them.
constexpr int confirmations_needed(int withdrawals) { return 1 + 3 * withdrawals; }

struct Check {
  int test = -1;
  bool predicts_pass = true;
  double certainty = 0.0;   // c: probability of the predicted outcome under the conclusion
  double rest = 0.0;        // r: the same under the other components
  std::vector<int> members; // the conclusion it checks, highest fault first
  // Asked before the conclusion: the recommended test, checking the leading
  // component (see The check before the conclusion).
  bool early = false;
};

// One answer of the path: the test, its outcome, and the check it answered.
struct Answer {
  int test = -1;
  bool passed = false;
  std::optional<Check> check;
};

// The path as the rule reads it: the answers taken (undone ones and skips
// left out), each with the check it answered, by its index into `taken`.
std::vector<Answer> answers_of(const std::vector<session::Step>& taken, const std::map<std::size_t, Check>& checks);

// The confirming test of the decision's conclusion on the rules' input, or
// none (test -1) when no test confirms it.
Check confirming_test(const rules::Input& in, const rules::Decision& d);

enum class Next : char {
  kNone,      // no conclusion: the decision stands as it is
  kConclude,  // the conclusion stands (confirmed, or no test can confirm it)
  kAsk,       // ask `ask` before concluding
  // Answers went against a check earlier, and no test is left to confirm
  // the conclusion: it does not stand (the session ends without one).
  kUnconfirmed,
};

struct Step {
  Next next = Next::kNone;
  Check ask;                       // kAsk
  std::optional<Check> withdrawn;  // the last answer went against this check
  bool confirmed = false;          // kConclude by a confirming answer
};

// The check the decision's recommended test is for its leading component
// before a conclusion, or none.
std::optional<Check> early_check(const rules::Input& in, const rules::Decision& d);

// What the path (answers in order, undone ones left out) asks of the
// decision on its evidence: kAsk also without a conclusion, for the check
// before it. With enabled false, a conclusion stands at once.
Step next_step(const rules::Input& in, const rules::Decision& d, const std::vector<Answer>& path,
               bool enabled = true);

// The decision as the session acts on it: kAsk turns a conclusion into a
// recommendation of the confirming test (verdict kRecommend, `recommended`
// the test, the conclusion kept for the sentence); a check before the
// conclusion leaves the decision as it is.
rules::Decision asking(rules::Decision d, const Check& ask);
// kUnconfirmed: the decision as an ending without a conclusion (kNoTestLeft),
// the conclusion's members left as the suspects it names.
rules::Decision unconfirmed(rules::Decision d);

}  // namespace zor::frontend::confirm
