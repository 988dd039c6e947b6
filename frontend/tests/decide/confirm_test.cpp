// The confirming test: which test checks a conclusion, and what the path of
// answers makes of it.
#include "frontend/decide/confirm.hpp"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace zor::frontend;
using confirm::Answer;
using confirm::Check;
using confirm::Next;
using rules::TestState;

// C1 concluded (0.97), C2 and C3 the rest. Entries in ten-thousandths.
rules::Input input(std::vector<std::vector<int>> matrix) {
  rules::Input in;
  in.fault = {0.97, 0.02, 0.01};
  in.tests.assign(matrix[0].size(), TestState::kOpen);
  in.matrix = std::move(matrix);
  return in;
}

rules::Decision concluded_on(std::vector<int> members) {
  rules::Decision d;
  d.verdict = members.size() == 1 ? rules::Verdict::kComponent : rules::Verdict::kGroup;
  d.conclusion.members = std::move(members);
  return d;
}

// The most certain prediction wins; a certainty below 0.9 or a margin over
// the rest below 0.2 is no check. The rest is weighted by fault: C2 counts
// twice C3. Hand-computed: T1 c 0.95, rest 0.5 (apart); T2 c 0.9, rest
// 0.6999 (margin 0.2001, just enough; 0.7001 is not); T3 c 0.8999 (too
// uncertain); T4 a fail c 0.97, rest 1 - (2 0.1 + 0.4) / 3 = 0.8 (margin 0.17).
TEST(Confirm, TheSurestTestThatTheRestWouldNotGiveAsSurely) {
  const std::vector<std::vector<int>> m{
      {9500, 9000, 8999, 300}, {5000, 6999, 0, 1000}, {5000, 6999, 0, 4000}};
  rules::Input in = input(m);
  const Check best = confirm::confirming_test(in, concluded_on({0}));
  EXPECT_EQ(best.test, 0);
  EXPECT_TRUE(best.predicts_pass);
  EXPECT_NEAR(best.certainty, 0.95, 1e-12);
  EXPECT_NEAR(best.rest, 0.5, 1e-12);
  EXPECT_EQ(best.members, std::vector<int>{0});
  in.tests[0] = TestState::kPassed;  // T1 run: T2 is next, at the edge of both levels
  EXPECT_EQ(confirm::confirming_test(in, concluded_on({0})).test, 1);
  rules::Input narrow = in;
  narrow.matrix[1][1] = narrow.matrix[2][1] = 7001;
  EXPECT_EQ(confirm::confirming_test(narrow, concluded_on({0})).test, -1);
  in.tests[1] = TestState::kSkipped;  // skipped: not a candidate; T3 and T4 fall short
  EXPECT_EQ(confirm::confirming_test(in, concluded_on({0})).test, -1);
  in.matrix[1][3] = 9000;  // the rest now fails T4 with 1 - (2 0.9 + 0.6) / 3 = 0.2: apart
  in.matrix[2][3] = 6000;
  const Check fail = confirm::confirming_test(in, concluded_on({0}));
  EXPECT_EQ(fail.test, 3);
  EXPECT_FALSE(fail.predicts_pass);
  EXPECT_NEAR(fail.certainty, 0.97, 1e-12);
}

// A group's prediction pools its members by fault.
TEST(Confirm, AGroupPredictsWithItsMembersPooled) {
  rules::Input in = input({{10000, 5000}, {8000, 5000}, {0, 5000}});
  in.fault = {0.5, 0.48, 0.02};
  const Check c = confirm::confirming_test(in, concluded_on({0, 1}));
  EXPECT_EQ(c.test, 0);
  EXPECT_NEAR(c.certainty, (0.5 * 1.0 + 0.48 * 0.8) / 0.98, 1e-12);
}

TEST(Confirm, ThePathDecidesWhetherTheConclusionStands) {
  const rules::Input in = input({{9500, 9700, 9900, 9800, 9600}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
  const rules::Decision d = concluded_on({0});
  const Check check = confirm::confirming_test(in, d);
  ASSERT_EQ(check.test, 2);  // the surest: 0.99
  auto agree = [&](const Check& c) { return Answer{c.test, c.predicts_pass, c}; };
  auto against = [&](const Check& c) { return Answer{c.test, !c.predicts_pass, c}; };

  // No check answered yet: ask it; with the rule off, conclude at once.
  EXPECT_EQ(confirm::next_step(in, d, {}).next, Next::kAsk);
  EXPECT_EQ(confirm::next_step(in, d, {}, false).next, Next::kConclude);
  // An answer not to a check (the test typed) is no confirmation.
  EXPECT_EQ(confirm::next_step(in, d, {{2, true, std::nullopt}}).next, Next::kAsk);
  // An agreeing answer confirms the same conclusion, not another one.
  const confirm::Step ok = confirm::next_step(in, d, {agree(check)});
  EXPECT_EQ(ok.next, Next::kConclude);
  EXPECT_TRUE(ok.confirmed);
  EXPECT_EQ(confirm::next_step(in, concluded_on({1}), {agree(check)}).next, Next::kAsk);
  // A group is the same conclusion whatever order its members are ranked in.
  Check pair = check;
  pair.members = {0, 1};
  EXPECT_EQ(confirm::next_step(in, concluded_on({1, 0}), {agree(pair)}).next, Next::kConclude);
  EXPECT_EQ(confirm::next_step(in, concluded_on({1, 2}), {agree(pair)}).next, Next::kAsk);
  // Against the prediction: withdrawn, said whether or not the evidence
  // still concludes.
  const confirm::Step no = confirm::next_step(in, d, {against(check)});
  ASSERT_TRUE(no.withdrawn);
  EXPECT_EQ(no.withdrawn->test, 2);
  EXPECT_EQ(no.next, Next::kAsk);
  EXPECT_TRUE(confirm::next_step(in, rules::Decision{}, {against(check)}).withdrawn);
  EXPECT_EQ(confirm::next_step(in, rules::Decision{}, {against(check)}).next, Next::kNone);
  // After one withdrawal a conclusion needs four agreeing checks in a row,
  // after two seven.
  std::vector<Answer> path{against(check), agree(check), agree(check), agree(check)};
  EXPECT_EQ(confirm::confirmations_needed(1), 4);
  EXPECT_EQ(confirm::confirmations_needed(2), 7);
  EXPECT_EQ(confirm::next_step(in, d, path).next, Next::kAsk);
  path.push_back(agree(check));
  EXPECT_EQ(confirm::next_step(in, d, path).next, Next::kConclude);
}

// With nothing left to check it by, a conclusion stands, unless an answer
// already went against a check: then it is not confirmed.
TEST(Confirm, NoTestLeftToCheckBy) {
  rules::Input in = input({{9500}, {0}, {0}});
  const rules::Decision d = concluded_on({0});
  const Check check = confirm::confirming_test(in, d);
  in.tests[0] = TestState::kFailed;
  EXPECT_EQ(confirm::next_step(in, d, {}).next, Next::kConclude);
  const confirm::Step after = confirm::next_step(in, d, {{0, false, check}});
  EXPECT_EQ(after.next, Next::kUnconfirmed);
  const rules::Decision ended = confirm::unconfirmed(d);
  EXPECT_EQ(ended.verdict, rules::Verdict::kNoTestLeft);
  EXPECT_TRUE(ended.unconfirmed);
  EXPECT_FALSE(ended.concluded());
}

// Asking turns the conclusion into a recommendation of the check, also when
// the rules found the test of no use between the suspects.
TEST(Confirm, AskingRecommendsTheCheck) {
  rules::Decision d = concluded_on({0});
  d.candidates.resize(2);
  d.candidates[0].test = 0;
  d.candidates[0].recommended = true;
  d.candidates[1].test = 3;
  d.candidates[1].useless = true;
  d.recommended = 0;
  Check c;
  c.test = 3;
  rules::Decision asked = confirm::asking(d, c);
  EXPECT_EQ(asked.verdict, rules::Verdict::kRecommend);
  EXPECT_EQ(asked.recommended, 3);
  EXPECT_FALSE(asked.candidates[0].recommended);
  EXPECT_TRUE(asked.candidates[1].recommended);
  EXPECT_FALSE(asked.candidates[1].useless);
  c.test = 2;  // not a candidate: added in test order
  asked = confirm::asking(d, c);
  ASSERT_EQ(asked.candidates.size(), 3U);
  EXPECT_EQ(asked.candidates[1].test, 2);
  EXPECT_TRUE(asked.candidates[1].recommended);
}

}  // namespace

namespace {

// The evidence rules out every other component: the conclusion is still
// checked (answers at random rule components out too), the rest with
// equal shares; after a withdrawal with nothing left to check by, it does
// not stand.
TEST(Confirm, AConclusionTheEvidenceLeavesAloneIsStillChecked) {
  rules::Input in = input({{0, 10000, 9000}, {9700, 0, 5000}, {9700, 0, 5000}});
  in.fault = {0.0, 0.5, 0.5};
  in.tests[1] = TestState::kFailed;  // rules out C1
  const rules::Decision d = concluded_on({1, 2});
  const confirm::Step step = confirm::next_step(in, d, {});
  ASSERT_EQ(step.next, Next::kAsk);
  EXPECT_EQ(step.ask.test, 0);  // C2 and C3 pass T1 with 0.97; C1 never
  EXPECT_NEAR(step.ask.rest, 0.0, 1e-12);
  in.tests[0] = TestState::kFailed;
  in.tests[2] = TestState::kPassed;
  EXPECT_EQ(confirm::next_step(in, d, {{0, false, step.ask}}).next, Next::kUnconfirmed);
}

}  // namespace

namespace {

// No conclusion yet; the rules recommend T1 with C1 leading.
rules::Decision recommending(int test) {
  rules::Decision d;
  d.verdict = rules::Verdict::kRecommend;
  d.recommended = test;
  d.ranking.resize(3);
  for (int k = 0; k < 3; ++k) d.ranking[static_cast<std::size_t>(k)].component = k;
  rules::CandidateOut c;
  c.test = test;
  c.recommended = true;
  d.candidates.push_back(c);
  d.near_best = {1};
  return d;
}

// The recommended test is also the leader's check when the leader holds at
// least 0.8 and an agreeing answer takes it to the stop level. Hand-computed:
// C1 at 0.8 passes T1 with 0.95, the rest (0.15 and 0.05) with 0.1; after a
// pass C1 holds 0.8 0.95 / (0.8 0.95 + 0.2 0.1) = 0.76 / 0.78 = 0.97436.
TEST(Confirm, TheRecommendedTestChecksALeaderItCanTakeToTheStopLevel) {
  rules::Input in = input({{9500, 8500}, {1000, 1000}, {1000, 1000}});
  in.fault = {0.8, 0.15, 0.05};
  in.stop = 0.974;
  const rules::Decision d = recommending(0);
  const std::optional<Check> early = confirm::early_check(in, d);
  ASSERT_TRUE(early);
  EXPECT_TRUE(early->early);
  EXPECT_EQ(early->test, 0);
  EXPECT_EQ(early->members, std::vector<int>{0});
  EXPECT_NEAR(early->certainty, 0.95, 1e-12);
  EXPECT_NEAR(early->rest, 0.1, 1e-12);
  const confirm::Step step = confirm::next_step(in, d, {});
  EXPECT_EQ(step.next, Next::kAsk);
  EXPECT_EQ(step.ask.test, 0);
  EXPECT_EQ(confirm::next_step(in, d, {}, false).next, Next::kNone);
  // The decision stays the information choice's, its near-best tests kept.
  EXPECT_EQ(confirm::asking(d, step.ask).near_best, std::vector<int>{1});

  rules::Input higher = in;
  higher.stop = 0.975;  // 0.97436 falls short: the answer cannot conclude
  EXPECT_FALSE(confirm::early_check(higher, d));
  rules::Input lower = in;
  lower.fault = {0.7999, 0.15, 0.0501};  // below the leader's level
  EXPECT_FALSE(confirm::early_check(lower, d));
  // T2 predicts a pass with only 0.85: no check, however sure the rest.
  EXPECT_FALSE(confirm::early_check(in, recommending(1)));
  // A conclusion reached is checked after it, as before.
  EXPECT_FALSE(confirm::early_check(in, concluded_on({0})));
}

// An agreeing answer to the check before the conclusion is the conclusion's
// check: it stands with no test more. An answer against it counts as an
// answer against a check: a later conclusion needs four.
TEST(Confirm, TheCheckBeforeTheConclusionCountsAsItsCheck) {
  rules::Input in = input({{9500, 9500}, {1000, 1000}, {1000, 1000}});
  in.fault = {0.8, 0.15, 0.05};
  in.stop = 0.95;
  const std::optional<Check> early = confirm::early_check(in, recommending(0));
  ASSERT_TRUE(early);
  in.tests[0] = TestState::kPassed;
  const confirm::Step ok = confirm::next_step(in, concluded_on({0}), {{0, true, *early}});
  EXPECT_EQ(ok.next, Next::kConclude);
  EXPECT_TRUE(ok.confirmed);
  in.tests[0] = TestState::kFailed;
  const confirm::Step no = confirm::next_step(in, recommending(1), {{0, false, *early}});
  ASSERT_TRUE(no.withdrawn);
  EXPECT_TRUE(no.withdrawn->early);
  EXPECT_EQ(no.next, Next::kAsk);  // T2, recommended now, checks C1 in its turn
  EXPECT_TRUE(no.ask.early);
  const Check later = confirm::confirming_test(in, concluded_on({0}));
  ASSERT_EQ(later.test, 1);
  std::vector<Answer> path{{0, false, *early}};
  for (int i = 0; i < 3; ++i) path.push_back({1, true, later});
  EXPECT_EQ(confirm::next_step(in, concluded_on({0}), path).next, Next::kAsk);
  path.push_back({1, true, later});
  EXPECT_EQ(confirm::next_step(in, concluded_on({0}), path).next, Next::kConclude);
}

}  // namespace
