// Results and costs files, in process: what a good file gives and the one
// "FILE:LINE: reason" line for each kind of bad line.
#include "frontend/files/records.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace zor::frontend;

// The order matters: a test's place here is the index the parsers give back. The last name is made
// of digits on purpose, and as a number 12 would lie past the four tests, so it can only match as
// a name.
const std::vector<std::string> kTests{"T1", "T2", "T3", "12"};

TEST(Records, ResultsFileTakesNamesIndicesEveryOutcomeFormCommentsAndAHeader) {
  const std::string text =
      "test,outcome\r\n"
      "# automatic run, station 4\n"
      "\n"
      "T1 , pass\n"
      "  #2,F\r\n"  // numbers count from 1, as the tables show them
      "T3,0\n"
      "12,P\n"   // a name made of digits is a name first
      "#4 ,passed\n"    // and 4 is the number of that same test
      "T1,Pass\n";  // repeated with the same outcome
  const std::vector<KnownResult> got = parse_results(text, "run.csv", kTests);
  const std::vector<std::pair<int, Outcome>> want{{0, Outcome::kPassed}, {1, Outcome::kFailed},
                                                  {2, Outcome::kFailed}, {3, Outcome::kPassed},
                                                  {3, Outcome::kPassed}, {0, Outcome::kPassed}};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].test, want[i].first) << i;
    EXPECT_EQ(got[i].outcome, want[i].second) << i;
  }
  EXPECT_EQ(got[0].line, 4);
  EXPECT_EQ(got[1].line, 5);
}

TEST(Records, CostsDefaultToOneAndTakeAnyPositiveNumber) {
  const std::vector<double> got = parse_costs("test,cost\nT2,12.5\n# minutes\n#1,0.25\n", "c.csv", kTests);
  EXPECT_EQ(got, (std::vector<double>{0.25, 12.5, 1.0, 1.0}));
}

struct BadLine {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* what;
  bool costs;
  std::string text;
  std::string message;
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.what; }

class BadLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLines, RefusedWithFileLineAndReason) {
  const BadLine& c = GetParam();
  try {
    if (c.costs) {
      parse_costs(c.text, "f.csv", kTests);
    } else {
      parse_results(c.text, "f.csv", kTests);
    }
    // Reached only when the parser throws nothing; FAIL records the failure and returns from the
    // test body.
    FAIL() << "accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), kExitUsage);
    // The whole text is compared, so rewording a parser message means changing the table below as
    // well.
    EXPECT_EQ(std::string(f.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadLines,
    ::testing::Values(
        BadLine{"one_field", false, "T1,pass\nT2\n", "f.csv:2: expected 'test,outcome', found 'T2'"},
        BadLine{"three_fields", false, "T1,pass,again\n", "f.csv:1: expected 'test,outcome', found 'T1,pass,again'"},
        BadLine{"empty_outcome", false, "# c\nT1,\n", "f.csv:2: expected 'test,outcome', found 'T1,'"},
        BadLine{"header_past_the_first_line", false, "T1,p\ntest,outcome\n",
                "f.csv:2: unknown test 'test' (the model's tests: T1, T2, T3, 12; or a test's number from 1 to 4, as the tables show it)"},
        BadLine{"unknown_test", false, "T9,fail\n",
                "f.csv:1: unknown test 'T9' (the model's tests: T1, T2, T3, 12; or a test's number from 1 to 4, as the tables show it)"},
        BadLine{"number_past_the_tests", false, "5,fail\n",
                "f.csv:1: unknown test '5' (the model's tests: T1, T2, T3, 12; or a test's number from 1 to 4, as the tables show it)"},
        BadLine{"bad_outcome", false, "T1,fial\n",
                "f.csv:1: outcome 'fial' is none of pass, passed, p or 1; fail, failed, f or 0 (any case)"},
        BadLine{"both_outcomes", false, "T1,p\n\nT1,f\n", "f.csv:3: test 'T1' is given as passed on line 1 and as failed here"},
        BadLine{"cost_zero", true, "T1,0\n", "f.csv:1: cost '0' is not a positive decimal number (such as 2, 0.5 or 1e-3)"},
        BadLine{"cost_negative", true, "T1,-2\n", "f.csv:1: cost '-2' is not a positive decimal number (such as 2, 0.5 or 1e-3)"},
        BadLine{"cost_words", true, "T1,5 min\n", "f.csv:1: cost '5 min' is not a positive decimal number (such as 2, 0.5 or 1e-3)"},
        BadLine{"cost_infinite", true, "T1,inf\n", "f.csv:1: cost 'inf' is not a positive decimal number (such as 2, 0.5 or 1e-3)"},
        BadLine{"cost_twice", true, "T1,2\nT1,2\n", "f.csv:2: test 'T1' already has a cost on line 1"}),
    [](const ::testing::TestParamInfo<BadLine>& p) { return std::string(p.param.what); });

}  // namespace
