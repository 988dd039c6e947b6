// The repair steps of a session's path, in process: what a replacement
// costs, which parts it leaves known good, and how a repair ends.
#include <vector>

#include <gtest/gtest.h>

#include "frontend/decide/session.hpp"

namespace {

using namespace zor::frontend;
using namespace zor::frontend::session;

TEST(SessionRepair, TallyCountsTestsReplacementsAndChecksOnTheLivePath) {
  repair::Costs costs;
  costs.test = {1.0, 2.0, 4.0};
  costs.replace = {10.0, 20.0, 40.0};
  costs.check = 0.5;
  Path p;
  p.add_known(0, Answer::kFailed, Chosen::kResults);       // paid by the automatic run
  p.add_answer(1, Answer::kPassed, Chosen::kRecommended);  // 2
  p.add_skip(2, Chosen::kRecommended);                     // nothing
  p.add_replacement(1, false, Chosen::kTyped);             // 20 + 0.5
  p.add_replacement(2, false, Chosen::kRecommended);       // undone below
  ASSERT_TRUE(p.undo());
  p.add_replacement(0, true, Chosen::kRecommended);        // 10 + 0.5
  const Tally t = tally(p, costs);
  EXPECT_EQ(t.tests, 1);
  EXPECT_EQ(t.replacements, 2);
  EXPECT_EQ(t.checks, 2);
  EXPECT_DOUBLE_EQ(t.test_cost, 2.0);
  EXPECT_DOUBLE_EQ(t.replacement_cost, 30.0);
  EXPECT_DOUBLE_EQ(t.check_cost, 1.0);
  EXPECT_DOUBLE_EQ(t.total, 33.0);
  // The tests' own cost leaves the replacements out.
  EXPECT_DOUBLE_EQ(p.cost(costs.test), 2.0);
}

TEST(SessionRepair, NotFixedIsKnownGoodFixedEndsAndAnUndoTakesEitherBack) {
  Path p;
  p.add_answer(0, Answer::kFailed, Chosen::kRecommended);
  p.add_replacement(2, false, Chosen::kRecommended);
  EXPECT_EQ(p.replaced(3), (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(p.fixed());
  // Known good: C3's 0.5 goes, the rest scaled to sum 1.
  EXPECT_EQ(repair_fault({0.25, 0.25, 0.5}, p), (std::vector<double>{0.5, 0.5, 0.0}));
  EXPECT_EQ(repair_ending(p, repair_fault({0.25, 0.25, 0.5}, p)), std::nullopt);
  // Only C3 explained the tests: nothing is left.
  EXPECT_EQ(repair_ending(p, repair_fault({0.0, 0.0, 1.0}, p)), End::kNoSuspectLeft);
  // A replacement is no test: undo(test) and has(test) do not see it.
  EXPECT_FALSE(p.has(-1));
  EXPECT_FALSE(p.undo(-1));
  p.add_replacement(1, true, Chosen::kTyped);
  EXPECT_TRUE(p.fixed());
  EXPECT_EQ(p.replaced(3), (std::vector<bool>{false, false, true}));  // the fixing part is no known good
  EXPECT_EQ(repair_ending(p, {0.5, 0.5, 0.0}), End::kFixed);
  ASSERT_TRUE(p.undo());
  EXPECT_FALSE(p.fixed());
  ASSERT_TRUE(p.undo());
  EXPECT_EQ(p.replaced(3), (std::vector<bool>{false, false, false}));
  // The state the repair rule sees: the path's replacements with the tests.
  const repair::State s = repair_state({rules::TestState::kFailed}, p, 3);
  EXPECT_EQ(s.replaced, (std::vector<bool>{false, false, false}));
  EXPECT_STREQ(answer_word(Answer::kNotFixed), "not fixed");
  EXPECT_TRUE(paid(p.taken()[1]));
}

}  // namespace
