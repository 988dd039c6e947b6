// zor session's confirming test, on the fixture where T1 failed leaves A at
// 0.971 and B at 0.029, and T2 passes surely under A and fails under B.
#include <string>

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
  EXPECT_NE(ok.out.find("Before concluding on A, a confirming test: A predicts a pass of T2 with 1.00"),
            std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("Conclusion: A is the faulty component"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("Path: T1 failed, T2 passed"), std::string::npos) << ok.out;

  const Ended no = run({"session", s / "m.csv", "--fail", "T1"}, "f\n\n");
  EXPECT_NE(no.out.find("T2 failed where A predicts a pass with 1.00: check the unit's connection and the answers"),
            std::string::npos)
      << no.out;
  EXPECT_EQ(no.out.find("Conclusion: A is"), std::string::npos) << no.out;

  // The answers end before the check is answered: no conclusion.
  const Ended open = run({"session", s / "m.csv", "--fail", "T1"}, "");
  EXPECT_EQ(open.code, zor::frontend::kExitAnswersEnded) << open.out;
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
