// A session's path and its ending, in process: each rule of decide/session
// with a case that breaks when the rule does.
#include "frontend/decide/session.hpp"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/exit_codes.hpp"

namespace {

using namespace zor::frontend;
using namespace zor::frontend::session;

// "T1 passed/recommended, T2 skipped/typed": the live steps, for comparing.
std::string live_text(const Path& p) {
  std::string out;
  for (const Step& s : p.live()) {
    out += (out.empty() ? "" : ", ") + std::string("T") + std::to_string(s.test) + " " + answer_word(s.answer) +
           "/" + chosen_word(s.chosen);
  }
  return out;
}

TEST(SessionPath, KnownResultsAndSkipsCostNothingAnsweredTestsDo) {
  // Costs chosen so that every subset sums differently.
  const std::vector<double> costs{1.0, 2.0, 4.0, 8.0, 16.0};
  Path p;
  p.add_known(0, Answer::kFailed, Chosen::kResults);
  p.add_known(1, Answer::kPassed, Chosen::kCommandLine);
  p.add_answer(2, Answer::kPassed, Chosen::kRecommended);
  p.add_answer(3, Answer::kFailed, Chosen::kTyped);
  p.add_skip(4, Chosen::kRecommended);
  EXPECT_DOUBLE_EQ(p.cost(costs), 4.0 + 8.0);
  EXPECT_FALSE(paid(p.taken()[0]));
  EXPECT_FALSE(paid(p.taken()[1]));
  EXPECT_TRUE(paid(p.taken()[2]));
  EXPECT_FALSE(paid(p.taken()[4]));
  // An undone answer leaves the cost.
  ASSERT_TRUE(p.undo(3));
  EXPECT_DOUBLE_EQ(p.cost(costs), 4.0);
}

TEST(SessionPath, UndoTakesBackTheLastLiveStepOrTheNamedTestsAndKeepsItForTheRecord) {
  Path p;
  EXPECT_FALSE(p.undo());
  p.add_known(0, Answer::kPassed, Chosen::kResults);
  p.add_answer(1, Answer::kFailed, Chosen::kRecommended);
  p.add_answer(2, Answer::kPassed, Chosen::kTyped);
  const std::optional<Step> last = p.undo();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->test, 2);
  EXPECT_EQ(live_text(p), "T0 passed/results, T1 failed/recommended");
  // By name: the step of that test, not the last one.
  const std::optional<Step> named = p.undo(0);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->chosen, Chosen::kResults);
  EXPECT_EQ(live_text(p), "T1 failed/recommended");
  EXPECT_FALSE(p.undo(2));  // undone already: nothing of it is live
  EXPECT_FALSE(p.has(2));
  EXPECT_TRUE(p.has(1));
  // Every step stays in the record, in order, undone ones marked.
  ASSERT_EQ(p.taken().size(), 3U);
  EXPECT_TRUE(p.taken()[0].undone);
  EXPECT_FALSE(p.taken()[1].undone);
  EXPECT_TRUE(p.taken()[2].undone);
  EXPECT_TRUE(p.undo());
  EXPECT_TRUE(p.empty());
  EXPECT_FALSE(p.undo());
}

TEST(SessionPath, TheSkippedMaskHoldsSkipsNotAnsweredSince) {
  Path p;
  p.add_skip(1, Chosen::kRecommended);
  p.add_skip(3, Chosen::kTyped);
  EXPECT_EQ(p.skipped(4), (std::vector<bool>{false, true, false, true}));
  // Answering a skipped test after all takes its skip back.
  p.add_answer(1, Answer::kFailed, Chosen::kTyped);
  EXPECT_EQ(p.skipped(4), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(live_text(p), "T3 skipped/typed, T1 failed/typed");
  // An undone skip leaves the mask.
  ASSERT_TRUE(p.undo(3));
  EXPECT_EQ(p.skipped(4), (std::vector<bool>(4, false)));
  // Undoing the answer does not bring the skip back.
  ASSERT_TRUE(p.undo(1));
  EXPECT_TRUE(p.empty());
}

TEST(SessionPath, TheRecommendationChoseOnlyALoneAnswerToTheRecommendedTest) {
  EXPECT_EQ(answer_of(Outcome::kPassed), Answer::kPassed);
  EXPECT_EQ(answer_of(Outcome::kFailed), Answer::kFailed);
  EXPECT_EQ(chosen_for(2, 2, 1), Chosen::kRecommended);
  EXPECT_EQ(chosen_for(1, 2, 1), Chosen::kTyped);
  EXPECT_EQ(chosen_for(2, 2, 2), Chosen::kTyped);  // several outcomes at once: typed
  EXPECT_EQ(chosen_for(0, -1, 1), Chosen::kTyped);
}

rules::Decision decision(rules::Verdict v, bool plausible) {
  rules::Decision d;
  d.verdict = v;
  d.plausible = plausible;
  return d;
}

TEST(SessionEnding, EachVerdictEndsAsItsOwnEndingAndImplausibilityOverridesTheOpenOnes) {
  using rules::Verdict;
  struct Case {
    Verdict verdict;
    bool plausible;
    End end;
  };
  const Case cases[] = {
      {Verdict::kComponent, true, End::kComponent},       {Verdict::kComponent, false, End::kComponent},
      {Verdict::kGroup, true, End::kGroup},               {Verdict::kGroup, false, End::kGroup},
      {Verdict::kContradiction, true, End::kContradiction}, {Verdict::kContradiction, false, End::kContradiction},
      {Verdict::kSkippedOnly, true, End::kSkippedOnly},   {Verdict::kSkippedOnly, false, End::kImplausible},
      {Verdict::kNoTestLeft, true, End::kNoTestLeft},     {Verdict::kNoTestLeft, false, End::kImplausible},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ending(decision(c.verdict, c.plausible)), c.end)
        << static_cast<int>(c.verdict) << " plausible " << c.plausible;
  }
}

TEST(SessionEnding, OneTableOfWordsAndExitCodes) {
  struct Case {
    End end;
    const char* word;
    const char* data;
    int code;
    bool concluded, decided, group;
  };
  const Case cases[] = {
      {End::kComponent, "component", "component", kExitOk, true, true, false},
      {End::kGroup, "group", "group", kExitGroup, true, true, true},
      {End::kNoTestLeft, "no test left", "no-test-left", kExitNoTestLeft, false, true, true},
      {End::kSkippedOnly, "skipped only", "skipped-only", kExitSkippedOnly, false, true, true},
      {End::kImplausible, "implausible", "implausible", kExitImplausible, false, true, true},
      {End::kContradiction, "contradiction", "contradiction", kExitContradiction, false, true, false},
      {End::kQuit, "quit", "quit", kExitQuit, false, false, false},
      {End::kAnswersEnded, "answers ended", "answers-ended", kExitAnswersEnded, false, false, false},
      {End::kInterrupted, "interrupted", "interrupted", 128 + 2, false, false, false},
      {End::kRecordFailed, "record failed", "record-failed", kExitOutput, false, false, false},
      {End::kFixed, "fixed", "fixed", kExitOk, false, true, false},
      {End::kNoSuspectLeft, "no suspect left", "no-suspect-left", kExitContradiction, false, true, false},
  };
  std::set<std::string> words;
  for (const Case& c : cases) {
    EXPECT_STREQ(end_word(c.end), c.word);
    EXPECT_STREQ(end_data_word(c.end), c.data);
    EXPECT_EQ(end_from_data_word(c.data), c.end);
    EXPECT_EQ(exit_code(c.end, 2), c.code) << c.word;
    EXPECT_EQ(concluded(c.end), c.concluded) << c.word;
    EXPECT_EQ(decided(c.end), c.decided) << c.word;
    EXPECT_EQ(names_group(c.end), c.group) << c.word;
    words.insert(c.data);
  }
  EXPECT_EQ(words.size(), std::size(kEndTexts));
  EXPECT_EQ(exit_code(End::kInterrupted, 15), 143);
  EXPECT_FALSE(end_from_data_word("no test left"));  // the record's word is not data
}

}  // namespace
