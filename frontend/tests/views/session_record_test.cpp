// The session's records, built in process from a path and a decision: what
// each ending names, which steps count in the cost, and the two shapes of
// the path (session's numbered, serve's not).
#include "frontend/views/session_record.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace zor::frontend;
using session::Answer;
using session::Chosen;
using session::End;

record::SessionView view_with(rules::Verdict verdict) {
  record::SessionView v;
  v.session = "0123456789abcdef";
  v.steps = 3;
  v.components = {"C1", "C2", "C3"};
  v.fault = {0.01, 0.49, 0.5};
  v.tests = {"T1", "T2", "T3"};
  v.costs = {2.0, 3.0, 5.0};
  v.decision.verdict = verdict;
  v.decision.ranking = {{2, 1, true, 0, 0.5}, {1, 1, true, 0, 0.49}, {0, 3, false, 1, 0.0}};
  v.decision.conclusion.members = {2, 1};
  v.decision.conclusion.fault = 0.99;
  v.path.add_known(0, Answer::kPassed, Chosen::kResults);
  v.path.add_skip(1, Chosen::kRecommended);
  v.path.add_answer(2, Answer::kFailed, Chosen::kTyped);
  return v;
}

TEST(SessionRecord, TheSummaryNamesWhatTheEndingConcluded) {
  const record::SessionView v = view_with(rules::Verdict::kGroup);
  const output::Json group = record::summary_json(v, End::kGroup, 5, "The fault is in C3 or C2.");
  EXPECT_EQ(group["outcome"], "group");
  EXPECT_EQ(group["exit_code"], 5);
  EXPECT_EQ(group["conclusion"], "The fault is in C3 or C2.");
  EXPECT_EQ(group["group"]["members"], output::Json::array({"C3", "C2"}));
  EXPECT_TRUE(group["component"].is_null());
  EXPECT_EQ(group["cost"], 5.0);  // T3 only: T1 was known, T2 skipped
  EXPECT_EQ(group["steps"], 3);
  // The suspects: fault above 0 only.
  ASSERT_EQ(group["suspects"].size(), 2U);
  EXPECT_EQ(group["suspects"][0]["name"], "C3");
  // Quitting states no conclusion and names no group, whatever the state.
  const output::Json quit = record::summary_json(v, End::kQuit, 7, "The fault is in C3 or C2.");
  EXPECT_EQ(quit["conclusion"], "");
  EXPECT_TRUE(quit["group"].is_null());
  // A component: its own fault, from the library's estimate.
  const output::Json one = record::summary_json(view_with(rules::Verdict::kComponent), End::kComponent, 0, "C3.");
  EXPECT_EQ(one["component"]["name"], "C3");
  EXPECT_EQ(one["component"]["fault"], 0.5);
}

TEST(SessionRecord, ThePathHasOneShapeForSessionAndServeBesidesTheNumber) {
  const record::SessionView v = view_with(rules::Verdict::kRecommend);
  const output::Json numbered = record::path_json(v.tests, v.path, v.costs, true);
  const output::Json plain = record::path_json(v.tests, v.path, v.costs, false);
  ASSERT_EQ(numbered.size(), 3U);
  EXPECT_EQ(numbered[1]["number"], 2);
  EXPECT_FALSE(plain[1].contains("number"));
  output::Json stripped = numbered;
  for (output::Json& item : stripped) item.erase("number");
  EXPECT_EQ(stripped, plain);
  // Each step carries its test's cost, paid or not.
  EXPECT_EQ(plain[0]["cost"], 2.0);
  EXPECT_EQ(plain[1]["answer"], "skipped");
  EXPECT_EQ(plain[2]["chosen"], "typed");
}

TEST(SessionRecord, TheStartNamesTheKnownResultsOnly) {
  record::SessionSettings s;
  s.model_given = "m.csv";
  s.model = "/abs/m.csv";
  const record::SessionView v = view_with(rules::Verdict::kRecommend);
  const output::Json start = record::start_action(s, "T", std::nullopt, v.tests, v.path);
  EXPECT_EQ(start["action"], "start");
  EXPECT_TRUE(start["model_sha256"].is_null());
  ASSERT_EQ(start["known"].size(), 1U);
  EXPECT_EQ(start["known"][0]["test"], "T1");
  EXPECT_EQ(start["known"][0]["chosen"], "results");
  EXPECT_FALSE(start["known"][0].contains("action"));
  session::Path none;
  EXPECT_FALSE(record::start_action(s, "T", std::nullopt, v.tests, none).contains("known"));
}

}  // namespace
