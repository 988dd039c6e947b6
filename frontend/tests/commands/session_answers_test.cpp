// A session's answers as files and pipes bring them: with or without a line
// end after the last answer, with LF or CRLF. On the example, "p" (T3
// passed) then "f" (T1 failed) concludes on C1; losing the last answer ends
// with the answers before a conclusion (exit 8), and a carriage return kept
// in an answer shows in the echoed transcript.
#include <string>

#include <gtest/gtest.h>

#include "frontend/exit_codes.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace {

struct LineEnds {
  const char* name;
  const char* answers;
};

class SessionAnswers : public testing::TestWithParam<LineEnds> {};

TEST_P(SessionAnswers, EveryAnswerCountsWhateverItsLineEnd) {
  const zor::frontend_test::Ended r =
      zor::frontend_test::run({"session", ZOR_EXAMPLE_MODEL, "--no-confirm"}, GetParam().answers);
  EXPECT_EQ(r.code, zor::frontend::kExitOk) << r.out << r.err;
  EXPECT_NE(r.out.find("Path: T3 passed, T1 failed\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Conclusion: C1 is the faulty component"), std::string::npos) << r.out;
  // The echoed answers are the answers themselves.
  EXPECT_NE(r.out.find("TEST OUTCOME: p\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TEST OUTCOME: f\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(LineEnds, SessionAnswers,
                         testing::Values(LineEnds{"lf", "p\nf\n"}, LineEnds{"lf_unterminated", "p\nf"},
                                         LineEnds{"crlf", "p\r\nf\r\n"},
                                         LineEnds{"crlf_unterminated", "p\r\nf\r"}),
                         [](const testing::TestParamInfo<LineEnds>& i) { return std::string(i.param.name); });

}  // namespace
