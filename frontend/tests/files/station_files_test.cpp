// Station files that cannot mean two things: test numbers written #N, bare
// numbers refused with both readings, names matched without their blanks,
// wide encodings said in one sentence, one table of outcome words, and zor
// check's findings on them. In process.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/answers.hpp"
#include "frontend/files/model_file.hpp"
#include "frontend/files/records.hpp"
#include "frontend/text.hpp"

namespace {

using namespace zor::frontend;

const std::vector<std::string> kTests{"T1", "T2", "T3"};

std::string refusal(const std::string& text, bool costs, const std::vector<std::string>& tests = kTests) {
  try {
    if (costs) {
      parse_costs(text, "f.csv", tests);
    } else {
      parse_results(text, "f.csv", tests);
    }
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), kExitUsage);
    return f.what();
  }
  return "accepted";
}

TEST(StationFiles, HashAndDigitsIsATestNumberEverywhereAndAnythingElseAComment) {
  const std::vector<KnownResult> got =
      parse_results("#2,fail\n# 3,fail\n#T1,fail\n#3 , pass\n# a run of station 4\n", "r.csv", kTests);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_EQ(got[0].test, 1);
  EXPECT_EQ(got[0].outcome, Outcome::kFailed);
  EXPECT_EQ(got[1].test, 2);
  EXPECT_EQ(got[1].outcome, Outcome::kPassed);
  EXPECT_EQ(got[1].line, 4);
  EXPECT_EQ(parse_costs("#2,5\n#3,0.5\n", "c.csv", kTests), (std::vector<double>{1.0, 5.0, 0.5}));
}

TEST(StationFiles, ABareNumberIsRefusedWithBothReadingsAndTheFix) {
  struct Case {
    std::string text;
    bool costs;
    std::string message;
  };
  const Case cases[] = {
      {"1,fail\n2,pass\n", false, "f.csv:1: '1' is T1 since 1.1 (it was T2 before): write the name or #1"},
      {"T1,p\n3,f\n", false, "f.csv:2: '3' is T3 since 1.1 (it was no test before): write the name or #3"},
      {"0,pass\n", false, "f.csv:1: '0' is no test since 1.1 (it was T1 before): write T1 or #1 if that test is meant"},
      {"test,cost\n2,5\n", true, "f.csv:2: '2' is T2 since 1.1 (it was T3 before): write the name or #2"},
      // Past both readings it is an unknown test like any other.
      {"4,pass\n", false,
       "f.csv:1: unknown test '4' (the model's tests: T1, T2, T3; or a test's number from 1 to 3, as the "
       "tables show it)"},
      {"123456789012345678901234567890,pass\n", false,
       "f.csv:1: unknown test '123456789012345678901234567890' (the model's tests: T1, T2, T3; or a test's "
       "number from 1 to 3, as the tables show it)"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text, c.costs), c.message) << c.text;
  // A name made of digits is a name, not a number.
  const std::vector<std::string> digits{"10", "20"};
  EXPECT_EQ(parse_results("20,fail\n", "f.csv", digits).front().test, 1);
}

TEST(StationFiles, NamesMatchWithoutTheirBlanksOnEitherSide) {
  const std::vector<std::string> blanks{" T1", "T2 ", " T3 "};
  const std::vector<KnownResult> got = parse_results("T1,pass\n T2 ,fail\nT3,fail\n", "r.csv", blanks);
  ASSERT_EQ(got.size(), 3U);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)].test, i);
  std::string error;
  EXPECT_EQ(lookup_test(blanks, "T2", error), 1) << error;
  EXPECT_EQ(lookup_test(blanks, " T3", error), 2) << error;
}

std::string utf16le(const std::string& ascii, bool mark) {
  std::string out = mark ? std::string("\xFF\xFE") : std::string();
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

std::string utf16be(const std::string& ascii) {
  std::string out("\xFE\xFF");
  for (const char c : ascii) out += std::string{'\0', c};
  return out;
}

std::string utf32le(const std::string& ascii, bool mark) {
  std::string out = mark ? std::string("\xFF\xFE\0\0", 4) : std::string();
  for (const char c : ascii) out += std::string{c, '\0', '\0', '\0'};
  return out;
}

TEST(StationFiles, AWideEncodingIsSaidInOneSentenceByEveryReader) {
  const std::string text = "test,outcome\r\nT2,fail\r\n";
  struct Case {
    std::string bytes;
    const char* encoding;
  };
  const Case cases[] = {{utf16le(text, true), "UTF-16"},  {utf16le(text, false), "UTF-16"},
                        {utf16be(text), "UTF-16"},        {utf32le(text, true), "UTF-32"},
                        {utf32le(text, false), "UTF-32"}, {text, ""},
                        // A stray NUL byte in a line is no encoding.
                        {std::string("T1,5000,\0 1000\nC2,1,2\n", 22), ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(wide_encoding(c.bytes), c.encoding);
    if (*c.encoding == '\0') continue;
    const std::string said = "f.csv: this file is " + std::string(c.encoding) +
                             "; save it as UTF-8 (in a spreadsheet program: CSV UTF-8)";
    EXPECT_EQ(refusal(c.bytes, false), said);
    EXPECT_EQ(refusal(c.bytes, true), said);
  }
}

TEST(StationFiles, OneTableOfOutcomeWords) {
  for (const char* word : {"pass", "Passed", "P", "1"}) EXPECT_EQ(outcome_of_word(word), Outcome::kPassed) << word;
  for (const char* word : {"FAIL", "failed", "f", "0"}) EXPECT_EQ(outcome_of_word(word), Outcome::kFailed) << word;
  for (const char* word : {"skip", "s", "fial", "", "passes"}) EXPECT_FALSE(outcome_of_word(word)) << word;
  EXPECT_EQ(reply_of("Skipped", true, false), Reply::kSkip);
  EXPECT_FALSE(reply_of("1", true, false));  // a digit alone is a test's number
  EXPECT_EQ(answer_words_text(true, false), "pass, passed or p; fail, failed or f; skip, skipped or s");
  // The words zor's own log writes are read back from a results file.
  const std::vector<KnownResult> got = parse_results("T1,passed\nT2,failed\n", "r.csv", kTests);
  EXPECT_EQ(got.at(0).outcome, Outcome::kPassed);
  EXPECT_EQ(got.at(1).outcome, Outcome::kFailed);
}

TEST(StationFiles, CheckReportsCommentsThatLookLikeResultsAndTheRefusedLine) {
  const std::vector<Finding> got = check_station_file(
      "test,outcome\n# T2,fail\n#2,fail\n# 3, pass\n# station 4, bench 2\n#T9,fail\n", "r.csv", false, kTests);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_EQ(got[0].kind, "results-comment");
  EXPECT_EQ(got[0].line, 2);
  EXPECT_EQ(got[0].file, "r.csv");
  EXPECT_EQ(got[0].message, "'# T2,fail' is a comment, so zor does not read it; write 'T2,fail' if the outcome is meant");
  EXPECT_EQ(got[1].line, 4);
  EXPECT_NE(got[1].message.find("write '#3,pass'"), std::string::npos) << got[1].message;
  EXPECT_FALSE(got[0].blocks);

  const std::vector<Finding> costs = check_station_file("#2,5\n# T3,2\n1,3\n", "c.csv", true, kTests);
  ASSERT_EQ(costs.size(), 2U);
  EXPECT_EQ(costs[0].kind, "costs-refused");
  EXPECT_EQ(costs[0].line, 3);
  EXPECT_EQ(costs[0].message, "'1' is T1 since 1.1 (it was T2 before): write the name or #1");
  EXPECT_EQ(costs[1].kind, "costs-comment");
  EXPECT_EQ(costs[1].line, 2);

  const std::vector<Finding> wide = check_station_file(utf16le("T1,pass\n", true), "w.csv", false, kTests);
  ASSERT_EQ(wide.size(), 1U);
  EXPECT_EQ(wide[0].message, "this file is UTF-16; save it as UTF-8 (in a spreadsheet program: CSV UTF-8)");
}

class ModelFileOnDisk : public ::testing::Test {
 protected:
  std::string write(const std::string& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/station-files-" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv";
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  std::string path_;
};

TEST_F(ModelFileOnDisk, CheckReportsBlanksAroundATestName) {
  const CheckReport r = check_model(write("T1, T2,T3 \nC1,5000,1000,9000,5000\nC2,5000,9000,1000,1000\n"));
  std::vector<std::string> said;
  for (const Finding& f : r.findings) {
    if (f.kind == "blank-in-name") said.push_back(f.message);
  }
  ASSERT_EQ(said.size(), 2U);
  EXPECT_EQ(said[0], "test name ' T2' has blanks before it; zor matches it as 'T2', the library keeps them: "
                     "save the file without them");
  EXPECT_NE(said[1].find("'T3 ' has blanks after it"), std::string::npos);
}

TEST_F(ModelFileOnDisk, AWideModelIsOneBlockingFinding) {
  const CheckReport r = check_model(write(utf16le("T1,T2\r\nC1,5000,1000,9000\r\nC2,5000,9000,1000\r\n", true)));
  ASSERT_EQ(r.findings.size(), 1U);
  EXPECT_EQ(r.findings[0].kind, "wide-encoding");
  EXPECT_TRUE(r.findings[0].blocks);
  EXPECT_EQ(r.findings[0].message, "this file is UTF-16; save it as UTF-8 (in a spreadsheet program: CSV UTF-8)");
}

}  // namespace
