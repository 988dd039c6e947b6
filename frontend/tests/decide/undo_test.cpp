// What an undo takes back, in process: a known result (a results file's or
// the command line's) only when its test is named; the session's own steps
// by name or last first.
#include "frontend/decide/session.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zor::frontend::session;

TEST(SessionUndo, AKnownResultGoesOnlyWhenNamed) {
  for (const Chosen source : {Chosen::kResults, Chosen::kCommandLine}) {
    Path p;
    p.add_known(1, Answer::kFailed, source);
    p.add_known(2, Answer::kPassed, source);
    // At the first prompt nothing is the session's: a bare undo takes nothing.
    EXPECT_FALSE(p.last_undoable()) << chosen_word(source);
    EXPECT_FALSE(p.undo()) << chosen_word(source);
    EXPECT_EQ(p.live().size(), 2U);
    ASSERT_TRUE(p.last_known());
    EXPECT_EQ(p.last_known()->test, 2);
    // Named, it goes.
    const std::optional<Step> gone = p.undo(1);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->test, 1);
    EXPECT_TRUE(gone->undone);
    EXPECT_FALSE(p.has(1));
    EXPECT_TRUE(p.has(2));
    EXPECT_EQ(p.last_known()->test, 2);
  }
}

TEST(SessionUndo, ABareUndoTakesTheSessionsStepsLastFirstAndStopsAtTheKnownOnes) {
  Path p;
  p.add_known(0, Answer::kFailed, Chosen::kResults);
  p.add_answer(3, Answer::kPassed, Chosen::kRecommended);
  p.add_skip(4, Chosen::kTyped);
  ASSERT_TRUE(p.last_undoable());
  EXPECT_EQ(p.last_undoable()->test, 4);
  EXPECT_EQ(p.undo()->test, 4);
  EXPECT_EQ(p.undo()->test, 3);
  EXPECT_FALSE(p.undo());  // T0 is the station's
  EXPECT_TRUE(p.has(0));
  // A known result taken back by name and answered again is the session's.
  ASSERT_TRUE(p.undo(0));
  EXPECT_FALSE(p.last_known());
  p.add_answer(0, Answer::kPassed, Chosen::kTyped);
  EXPECT_EQ(p.undo()->test, 0);
  EXPECT_TRUE(p.empty());
}

}  // namespace
