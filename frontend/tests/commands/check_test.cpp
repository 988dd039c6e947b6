// zor check run as a child process: each finding with its line and field,
// and the JSON form.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/exit_codes.hpp"
#include "support/test_support.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::read_file;
using zor::test::TempWorkDir;
using zor::test::write_file;

const std::string kZor = ZOR_PROGRAM;
const std::string kModel = ZOR_EXAMPLE_MODEL;

using Outcome = Ended;

// Runs zor to its end and checks that it left nothing in its TMPDIR.
Outcome zor(const std::vector<std::string>& args, const std::string& answers = "",
            const std::string& cwd = "/", const std::string& program = kZor) {
  Launch l;
  l.args = args;
  l.cwd = cwd;
  l.program = program;
  return run(l, answers);
}

// ---- check ----

struct CheckCase {
  const char* what;
  std::string file;
  int code;
  std::vector<std::string> findings;  // "kind line:field", in report order
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, ReportsEachFindingWithLineAndField) {
  const CheckCase& c = GetParam();
  Scratch s;
  write_file(s / "model.csv", c.file);
  const Outcome r = zor({"check", s / "model.csv", "--json"});
  EXPECT_EQ(r.code, c.code) << r.err;
  const json j = json::parse(r.out);
  std::vector<std::string> got;
  for (const json& f : j["findings"]) {
    got.push_back(f["kind"].get<std::string>() + " " + std::to_string(f["line"].get<int>()) + ":" +
                  std::to_string(f["field"].get<int>()));
  }
  EXPECT_EQ(got, c.findings) << r.out;
  EXPECT_EQ(j["clean"], c.findings.empty());
}

std::string many_tests(int n) {
  std::string header;
  std::string row = "C1,5000";
  for (int t = 0; t < n; ++t) {
    header += (t ? "," : "") + std::string("T") + std::to_string(t);
    row += ",5000";
  }
  return header + "\n" + row + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Frontend, Check,
    ::testing::Values(
        CheckCase{"clean", "T1,T2,T3\nC1,6600,1000,10000,10000\nC2,6600,10000,5000,10000\n"
                           "C3,6600,10000,5000,1000\n", 0, {}},
        CheckCase{"clean_crlf_and_blank_last_line",
                  "T1,T2\r\nC1,6600,1000,9000\r\nC2,6600,9000,1000\r\n\r\n", 0, {}},
        CheckCase{"fraction_reads_as_zero", "T1,T2\nC1,0.5,1000,9000\nC2,6600,0.95,1000\n", 1,
                  {"not-an-integer 2:2", "not-an-integer 3:3"}},
        CheckCase{"outside_0_to_10000", "T1,T2\nC1,6600,12000,9000\nC2,-5,70000,1000\n", 1,
                  {"out-of-range 2:3", "out-of-range 3:2", "out-of-range 3:3"}},
        CheckCase{"field_counted_over_non_empty_fields", "T1,T2\n,C1,,6600,1000,,12000\nC2,6600,9000,1000\n",
                  1, {"out-of-range 2:4"}},
        CheckCase{"duplicate_names", "T1,T1\nC1,6600,1000,9000\nC1,6600,9000,1000\n", 1,
                  {"duplicate-name 1:2", "duplicate-name 3:1"}},
        CheckCase{"ambiguity_group", "T1,T2\nC1,6600,1000,9000\nC2,6600,9000,1000\nC3,6600,1000,9000\n",
                  1, {"ambiguity-group 2:0"}},
        CheckCase{"test_that_cannot_discriminate", "T1,T2,T3\nC1,6600,1000,5000,9000\nC2,6600,9000,5000,1000\n",
                  1, {"no-discrimination 1:2"}},
        CheckCase{"wrong_entry_count_and_missing_apriori", "T1,T2\nC1,6600,1000\nC2\nC3,6600,1,2\n", 2,
                  {"entry-count 2:0", "missing-apriori 3:0"}},
        CheckCase{"too_many_tests", many_tests(101), 2, {"too-many-tests 1:0"}},
        CheckCase{"name_too_long", "T1\n" + std::string(256, 'n') + ",6600,1000\n", 2,
                  {"name-too-long 2:1"}},
        CheckCase{"empty_file", "", 2, {"empty-file 0:0"}}),
    [](const ::testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.what); });

TEST(Frontend, CheckJsonListsAmbiguityGroupsAndTextNamesLineAndField) {
  Scratch s;
  write_file(s / "m.csv", "T1,T2\nA,6600,1000,9000\nB,6600,9000,1000\nC,6600,1000,9000\nD,6600,0.9,1000\n"
                          "E,6600,9000,1000\n");
  const Outcome j = zor({"check", s / "m.csv", "--json"});
  EXPECT_EQ(json::parse(j.out)["ambiguity_groups"],
            json::parse(R"([["A","C"],["B","E"]])"));
  const Outcome t = zor({"check", s / "m.csv"});
  EXPECT_EQ(t.code, 1);
  EXPECT_NE(t.out.find(s / "m.csv" + ":5:3: not-an-integer: entry '0.9' is not a whole number of "
                                     "ten-thousandths; the library reads 0.0000\n"),
            std::string::npos)
      << t.out;
  EXPECT_NE(t.out.find("2 tests, 5 components, 3 findings"), std::string::npos) << t.out;
}

}  // namespace
