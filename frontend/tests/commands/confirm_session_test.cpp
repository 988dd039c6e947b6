// zor session's confirming test, on the fixture where T1 failed leaves A at
// 0.971 and B at 0.029, and T2 passes surely under A and fails under B.
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "frontend/exit_codes.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace {

using namespace zor::frontend_test;
using zor::test::write_file;

constexpr char kConfirm[] = "T1,T2\nA,5000,0,10000\nB,5000,9700,0\n";

TEST(ConfirmSession, AConclusionIsCheckedFirstAndAnAnswerAgainstItWithdrawsIt) {
  Scratch s;
  write_file(s / "m.csv", kConfirm);
  const Ended ok = run({"session", s / "m.csv", "--fail", "T1"}, "p\n\n");
  EXPECT_EQ(ok.code, zor::frontend::kExitOk) << ok.out << ok.err;
  EXPECT_NE(ok.out.find("Before concluding on A, a confirming test: A predicts a pass of T2 (#2) with 1.00"),
            std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("Conclusion: A is the faulty component"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("Path: T1 failed, T2 passed"), std::string::npos) << ok.out;

  const Ended no = run({"session", s / "m.csv", "--fail", "T1"}, "f\n\n");
  EXPECT_NE(no.out.find("T2 (#2) failed where A predicts a pass with 1.00: check the unit's connection and the answers"),
            std::string::npos)
      << no.out;
  EXPECT_EQ(no.out.find("Conclusion: A is"), std::string::npos) << no.out;

  // The answers end before the check is answered: no conclusion.
  const Ended open = run({"session", s / "m.csv", "--fail", "T1"}, "");
  EXPECT_EQ(open.code, zor::frontend::kExitAnswersEnded) << open.out;
}

// After T1 passed A holds 1 / 1.2 = 0.83: the information choice's T2,
// which A passes surely and B and C never, is also A's check, so a pass
// concludes with no test more (T3, the check after a conclusion, is not
// asked); a fail counts against a check, and the group left then needs
// four agreeing checks where only T3 is left.
constexpr char kEarly[] = "T1,T2,T3\nA,5000,10000,10000,9500\nB,5000,1000,0,0\nC,5000,1000,0,0\n";

TEST(ConfirmSession, TheInformationChoicesTestChecksTheLeaderBeforeTheConclusion) {
  Scratch s;
  write_file(s / "m.csv", kEarly);
  const Ended ok = run({"session", s / "m.csv", "--pass", "T1"}, "p\n\n");
  EXPECT_EQ(ok.code, zor::frontend::kExitOk) << ok.out << ok.err;
  EXPECT_NE(ok.out.find("Next test: T2 (#2, score"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("  T2 (#2) also checks the answers: the leading suspect A predicts a pass with 1.00, and "
                        "an answer as predicted can conclude"),
            std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("Conclusion: A is the faulty component"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("Path: T1 passed, T2 passed\n"), std::string::npos) << ok.out;

  const Ended no = run({"session", s / "m.csv", "--pass", "T1"}, "f\nf\n\n");
  EXPECT_EQ(no.code, zor::frontend::kExitNoTestLeft) << no.out << no.err;
  EXPECT_NE(no.out.find("T2 (#2) failed where the leading suspect A predicts a pass with 1.00: a later conclusion "
                        "needs more confirming tests"),
            std::string::npos)
      << no.out;
  EXPECT_NE(no.out.find("No conclusion: answers went against a confirming test"), std::string::npos) << no.out;
}

TEST(ConfirmSession, NoConfirmConcludesAtOnce) {
  Scratch s;
  write_file(s / "m.csv", kConfirm);
  const Ended r = run({"session", s / "m.csv", "--fail", "T1", "--no-confirm"}, "\n");
  EXPECT_EQ(r.code, zor::frontend::kExitOk) << r.out << r.err;
  EXPECT_EQ(r.out.find("confirming"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Path: T1 failed\n"), std::string::npos) << r.out;
}

}  // namespace

namespace {

using nlohmann::json;

json evaluate(const Scratch& s, std::vector<std::string> more) {
  std::vector<std::string> args{"evaluate", s / "m.csv", "--json", "--choose", "info"};
  args.insert(args.end(), more.begin(), more.end());
  const Ended r = run(args);
  EXPECT_EQ(r.code, zor::frontend::kExitOk) << r.err;
  return json::parse(r.out, nullptr, false);
}

// A fails T1 surely and passes T2 with 0.95; B passes T1 with 0.97 and T2
// with 0.05. The information choice asks T1 first (0.90 bits against 0.71),
// and both rows are evaluated exactly. Hand-computed, with the check, T2
// always (2 tests a session):
//  A: T1 fails, A concludes (0.971); T2 passes (0.95) and confirms it, or
//     fails (0.05) and withdraws it, and no test is left: no conclusion.
//  B: T1 passes (0.97) and rules A out; B is checked all the same: T2 fails
//     (0.95) and confirms it, or passes (0.05) and withdraws it, with no
//     test left to check again: no conclusion. T1 fails (0.03): A
//     concludes wrongly; T2 passes (0.05) and confirms the wrong A, or fails
//     (0.95) and withdraws it: no conclusion.
// Alone (0.95 + 0.97 x 0.95) / 2 = 0.93575; wrong 0.03 x 0.05 / 2 =
// 0.00075. Without the check: 1 test a session, and B's 0.03 ends on A,
// wrong 0.015, alone 0.985.
constexpr char kWeak[] = "T1,T2\nA,5000,0,9500\nB,5000,9700,500\n";

TEST(ConfirmEvaluate, TheCheckCatchesWrongConclusionsByHand) {
  Scratch s;
  write_file(s / "m.csv", kWeak);
  const json with = evaluate(s, {"--runs", "2"});
  ASSERT_FALSE(with.is_discarded());
  EXPECT_EQ(with.at("confirm"), true);
  EXPECT_EQ(with.at("answers"), "model");
  const json& m = with.at("measures");
  EXPECT_EQ(m.at("tests").at("mean_exact"), true);
  EXPECT_NEAR(m.at("tests").at("mean").get<double>(), 2.0, 1e-9);
  EXPECT_NEAR(m.at("wrong_rate").get<double>(), 0.00075, 1e-9);
  EXPECT_NEAR(m.at("isolation_rate").get<double>(), 0.93575, 1e-9);
  const json without = evaluate(s, {"--runs", "2", "--no-confirm"});
  EXPECT_EQ(without.at("confirm"), false);
  EXPECT_NEAR(without.at("measures").at("tests").at("mean").get<double>(), 1.0, 1e-9);
  EXPECT_NEAR(without.at("measures").at("wrong_rate").get<double>(), 0.015, 1e-9);
  EXPECT_NEAR(without.at("measures").at("isolation_rate").get<double>(), 0.985, 1e-9);
}

// Coin-flip answers are drawn (never exact) and said so in the report. On
// the model above either answer to T1 concludes, and a coin T2 then
// withdraws it half the time with no test left: about half the sessions
// end without a conclusion, none without the check.
TEST(ConfirmEvaluate, CoinAnswersAreDrawnAndSaidSo) {
  Scratch s;
  write_file(s / "m.csv", kWeak);
  const json coin = evaluate(s, {"--runs", "20", "--coin-answers"});
  ASSERT_FALSE(coin.is_discarded());
  EXPECT_EQ(coin.at("answers"), "coin");
  EXPECT_EQ(coin.at("measures").at("exact_components"), 0);
  const double none = coin.at("measures").at("none_rate").get<double>();
  EXPECT_GT(none, 0.3);
  EXPECT_LT(none, 0.7);
  const json unchecked = evaluate(s, {"--runs", "20", "--coin-answers", "--no-confirm"});
  EXPECT_EQ(unchecked.at("measures").at("none_rate").get<double>(), 0.0);
  const Ended text = run({"evaluate", s / "m.csv", "--runs", "2", "--coin-answers"});
  EXPECT_NE(text.out.find("coin-flip answers, not the true fault's"), std::string::npos) << text.out;
}

}  // namespace

namespace {

// Look-alikes C1 and C2 differ by 0.11 on T1 alone: 0.0087 bits, below the
// class's 0.01. With T2 and T3 passed they hold 0.90; at --stop 0.85 they
// conclude as one class, named with the test that splits them weakly, and
// T1, whose only use is that split, is not recommended.
TEST(WeakClass, DiagnoseConcludesOnLookAlikesAndNamesTheWeakTest) {
  Scratch s;
  write_file(s / "m.csv",
             "T1,T2,T3\nC1,100,5550,9000,9000\nC2,100,4450,9000,9000\nC3,100,5000,1000,9000\n"
             "C4,100,5000,9000,1000\n");
  const Ended r = run({"diagnose", s / "m.csv", "--pass", "T2,T3", "--stop", "0.85", "--json"});
  const json j = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << r.out << r.err;
  EXPECT_EQ(j.at("verdict"), "group");
  EXPECT_EQ(j.at("conclusion").at("weak_split").at("name"), "T1");
  EXPECT_NEAR(j.at("conclusion").at("weak_split").at("bits").get<double>(), 0.0087, 0.0002);
  EXPECT_TRUE(j.at("recommended").is_null());
  EXPECT_NE(j.at("conclusion").at("text").get<std::string>().find(
                "the tests left tell them apart only weakly: T1 (#1) at 0.009 bits"),
            std::string::npos);
  const Ended text = run({"diagnose", s / "m.csv", "--pass", "T2,T3", "--stop", "0.85"});
  EXPECT_NE(text.out.find("enough to matter"), std::string::npos) << text.out;
  // At the default stop level the class holds too little: no conclusion.
  const Ended below = run({"diagnose", s / "m.csv", "--pass", "T2,T3", "--json"});
  EXPECT_EQ(json::parse(below.out, nullptr, false).at("verdict"), "recommend");
}

}  // namespace

namespace {

// T1 passed rules A out; B is checked by T2 (B fails it with 0.95), and a
// pass withdraws it with no test left to check again: the session ends
// without a conclusion (exit 6), saying why, not that the stop level was
// not reached.
TEST(ConfirmSession, AWithdrawnConclusionWithNoTestLeftToCheckItAgain) {
  Scratch s;
  write_file(s / "m.csv", kWeak);
  const Ended r = run({"session", s / "m.csv", "--pass", "T1"}, "p\n\n");
  EXPECT_EQ(r.code, zor::frontend::kExitNoTestLeft) << r.out << r.err;
  EXPECT_NE(r.out.find("T2 (#2) passed where B predicts a fail with 0.95"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No conclusion: answers went against a confirming test, and no test is left to check B "
                       "again"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("not reached"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// The session log marks an answer to a confirming test with the prediction
// it answered; other answers carry no mark. T2 first (by information), B
// then concluded and checked by T1, which B passes with 0.97.
TEST(ConfirmSession, TheLogMarksTheAnswerToAConfirmingTest) {
  Scratch s;
  write_file(s / "m.csv", kConfirm);
  const Ended e = run({"session", s / "m.csv", "--log", s / "log.jsonl"}, "f\np\n\n");
  ASSERT_EQ(e.code, zor::frontend::kExitOk) << e.out << e.err;
  std::vector<nlohmann::json> answers;
  std::istringstream log(zor::test::read_file(s / "log.jsonl"));
  for (std::string line; std::getline(log, line);) {
    const nlohmann::json r = nlohmann::json::parse(line);
    if (r.at("action") == "answer") answers.push_back(r);
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].at("test"), "T2");
  EXPECT_FALSE(answers[0].contains("confirming")) << answers[0];
  EXPECT_FALSE(answers[0].contains("prediction")) << answers[0];
  EXPECT_EQ(answers[1].at("test"), "T1");
  EXPECT_TRUE(answers[1].at("confirming").get<bool>()) << answers[1];
  const nlohmann::json& p = answers[1].at("prediction");
  EXPECT_EQ(p.at("members"), nlohmann::json::array({"B"}));
  EXPECT_EQ(p.at("outcome"), "passed");
  EXPECT_NEAR(p.at("certainty").get<double>(), 0.97, 1e-9);
}

}  // namespace
