// The station's files as zor reads them, zor run as a child process: the
// cases a station met (a #N line read as a comment, a results file of the
// numbering before 1.1, blanks beside a test name, a file saved as UTF-16).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/tests/support/zor_child.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::write_file;

std::string utf16le(const std::string& ascii) {
  std::string out("\xFF\xFE");
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST(StationInput, AHashNumberLineIsAResultAndAnOldNumberingIsRefused) {
  Scratch s;
  write_file(s / "hash.csv", "#2,fail\n");
  const Ended hash = run({"diagnose", ZOR_EXAMPLE_MODEL, "--results", s / "hash.csv", "--json"});
  ASSERT_EQ(hash.code, 0) << hash.err;
  EXPECT_EQ(json::parse(hash.out)["tests"][1]["outcome"], "failed");

  write_file(s / "old.csv", "1,fail\n2,pass\n");
  const Ended old = run({"diagnose", ZOR_EXAMPLE_MODEL, "--results", s / "old.csv"});
  EXPECT_EQ(old.code, 64);
  EXPECT_EQ(old.err, "zor: " + (s / "old.csv") + ":1: '1' is T1 since 1.1 (it was T2 before): write the name or #1\n");
  EXPECT_EQ(old.out, "");
}

TEST(StationInput, ATestNameWithBlanksIsNamedWithoutThemAndCheckSaysSo) {
  Scratch s;
  write_file(s / "m.csv", "T1, T2,T3 \nC1,5000,1000,9000,5000\nC2,5000,9000,1000,1000\nC3,5000,5000,5000,9000\n");
  write_file(s / "run.csv", "T3,pass\n");
  const Ended r = run({"diagnose", s / "m.csv", "--fail", "T2", "--results", s / "run.csv", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["tests"][1]["outcome"], "failed");
  EXPECT_EQ(json::parse(r.out)["tests"][2]["outcome"], "passed");
  const Ended check = run({"check", s / "m.csv"});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.out.find(s / "m.csv" + ":1:2: blank-in-name: test name ' T2' has blanks before it"), std::string::npos)
      << check.out;
}

TEST(StationInput, AUtf16FileIsOneSentenceForEveryReaderAndForCheck) {
  Scratch s;
  write_file(s / "run.csv", utf16le("test,outcome\r\nT2,fail\r\n"));
  const Ended results = run({"diagnose", ZOR_EXAMPLE_MODEL, "--results", s / "run.csv"});
  EXPECT_EQ(results.code, 64);
  EXPECT_EQ(results.err, "zor: " + (s / "run.csv") +
                             ": this file is UTF-16; save it as UTF-8 (in a spreadsheet program: CSV UTF-8)\n");
  write_file(s / "m.csv", utf16le("T1,T2\r\nC1,5000,1000,9000\r\nC2,5000,9000,1000\r\n"));
  const Ended model = run({"diagnose", s / "m.csv"});
  EXPECT_EQ(model.code, 2);
  EXPECT_EQ(model.err, "zor: cannot read the model " + (s / "m.csv") +
                           ": this file is UTF-16; save it as UTF-8 (in a spreadsheet program: CSV UTF-8)\n");
  const Ended check = run({"check", s / "m.csv", "--json"});
  EXPECT_EQ(check.code, 2);
  const json j = json::parse(check.out);
  ASSERT_EQ(j["findings"].size(), 1U) << check.out;
  EXPECT_EQ(j["findings"][0]["kind"], "wide-encoding");
}

TEST(StationInput, CheckReadsTheStationFilesBesideTheModel) {
  Scratch s;
  write_file(s / "run.csv", "test,outcome\n# T2,fail\n# run of bench 4\n");
  write_file(s / "costs.csv", "1,5\n");
  const Ended r = run({"check", ZOR_EXAMPLE_MODEL, "--results", s / "run.csv", "--costs", s / "costs.csv"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.out.find(s / "run.csv" + ":2: results-comment: '# T2,fail' is a comment, so zor does not read it; "
                                       "write 'T2,fail' if the outcome is meant\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(s / "costs.csv" + ":1: costs-refused: '1' is T1 since 1.1 (it was T2 before): write the "
                                         "name or #1\n"),
            std::string::npos)
      << r.out;
}

TEST(StationInput, EveryInterfaceTakesTheOneTableOfOutcomeWords) {
  // The prompt: "passed" answers the recommended test.
  const Ended session = run({"session", ZOR_EXAMPLE_MODEL, "--choose", "score"}, "passed\nq\n");
  EXPECT_EQ(session.code, 7) << session.err;
  EXPECT_NE(session.out.find("recorded: T2 passed"), std::string::npos) << session.out;
  // serve: the letters too, in lower case as the schema lists them, and the
  // table in its refusal.
  Scratch s;
  write_file(s / "in.txt", std::string(R"({"id":1,"op":"open","model":")") + ZOR_EXAMPLE_MODEL + "\"}\n" +
                               R"({"id":2,"op":"record","test":"T2","outcome":"f"})" + "\n" +
                               R"({"id":3,"op":"record","test":"T3","outcome":"fial"})" + "\n" +
                               R"({"id":4,"op":"record","test":"T3","outcome":"F"})" + "\n");
  Launch l;
  l.args = {"serve"};
  l.stdin_path = s / "in.txt";
  const Ended serve = run(l);
  std::vector<json> got;
  for (std::size_t at = 0, end; (end = serve.out.find('\n', at)) != std::string::npos; at = end + 1) {
    got.push_back(json::parse(serve.out.substr(at, end - at)));
  }
  ASSERT_EQ(got.size(), 4U) << serve.out << serve.err;
  EXPECT_TRUE(got[1].contains("result")) << got[1];
  for (const std::size_t refused : {2U, 3U}) {
    EXPECT_EQ(got[refused]["error"]["message"],
              "record: 'outcome' must be pass, passed, p or 1; fail, failed, f or 0")
        << got[refused];
  }
}

}  // namespace
