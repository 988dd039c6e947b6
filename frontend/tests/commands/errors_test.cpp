// zor's errors run as a child process: one line on standard error and the
// exit code, the library looked for beside the program, and the one table
// of exit codes in the help and the reference.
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

// ---- errors: one line on standard error and the exit code ----

struct ErrorCase {
  const char* what;
  std::vector<std::string> args;
  std::string answers;
  int code;
  std::string message;  // the whole line; "{dir}" stands for the scratch folder
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, OneLineAndExitCode) {
  const ErrorCase& c = GetParam();
  Scratch s;
  write_file(s / "malformed.csv", "T1,T2\nC1,6600,1000\n");
  auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, s.path());
    return text;
  };
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a));
  const Outcome r = zor(args, c.answers, s.path());
  EXPECT_EQ(r.code, c.code);
  const std::string message = expand(c.message);
  EXPECT_EQ(r.err.substr(0, message.size()), message) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Frontend, Errors,
    ::testing::Values(
        ErrorCase{"library_not_found", {"--library", "{dir}/none.so", "diagnose", kModel}, "", 3,
                  "zor: cannot load the reasoner library {dir}/none.so: "},
        ErrorCase{"library_without_the_calls", {"--library", "libm.so.6", "diagnose", kModel}, "", 3,
                  "zor: libm.so.6 does not export ZOR_BBN_Library_Init\n"},
        ErrorCase{"model_missing_named_as_typed", {"diagnose", "missing.csv"}, "", 2,
                  "zor: cannot read the model missing.csv: no such file\n"},
        ErrorCase{"model_malformed_with_the_checker_s_reason", {"session", "malformed.csv"}, "", 2,
                  "zor: cannot load the model malformed.csv: line 2: component 'C1' has 1 matrix entry "
                  "for 2 tests; the library refuses the file (zor check malformed.csv lists every "
                  "finding)\n"},
        ErrorCase{"unknown_test_name", {"diagnose", kModel, "--fail", "T9"}, "", 64,
                  "zor: unknown test 'T9' (the model's tests: T1, T2, T3; or a test's number from 1 "
                  "to 3, as the tables show it)\n"},
        ErrorCase{"number_past_the_tests", {"diagnose", kModel, "--pass", "4"}, "", 64,
                  "zor: unknown test '4'"},
        ErrorCase{"number_zero", {"diagnose", kModel, "--pass", "0"}, "", 64,
                  "zor: unknown test '0'"},
        ErrorCase{"passed_and_failed", {"diagnose", kModel, "--pass", "T1", "--fail", "1"}, "", 64,
                  "zor: test '1' is given both as passed and as failed\n"},
        ErrorCase{"bad_strategy", {"diagnose", kModel, "--strategy", "2"}, "", 64,
                  "zor: --strategy takes 1 (the test most likely to fail) or 3 (the lowest expected "
                  "distance), not '2'\n"},
        ErrorCase{"check_unreadable", {"check", "{dir}/none.csv"}, "", 2,
                  "zor: cannot read the model {dir}/none.csv: no such file\n"},
        ErrorCase{"session_answers_end", {"session", kModel, "--choose", "score"}, "p\n", 8,
                  "zor: the answers ended before a conclusion; path: T2 passed\n"}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.what); });

TEST(Frontend, DefaultLibraryIsLookedForBesideTheProgram) {
  Scratch s;
  fs::copy_file(kZor, s / "zor");
  fs::permissions(s / "zor", fs::perms::owner_exec, fs::perm_options::add);
  const Outcome alone = zor({"diagnose", kModel}, "", "/", s / "zor");
  EXPECT_EQ(alone.code, 3);
  EXPECT_EQ(alone.err.rfind("zor: cannot load the reasoner library " + (s / "libZOR_BBN_dll.so") + ": ", 0),
            0U)
      << alone.err;
  fs::copy_file(ZOR_LIBRARY_PATH, s / "libZOR_BBN_dll.so");
  const Outcome beside = zor({"diagnose", kModel}, "", "/", s / "zor");
  EXPECT_EQ(beside.code, 0) << beside.err;
}

// ---- the exit-code table ----

TEST(Frontend, HelpAndReferenceCarryTheOneExitCodeTable) {
  const Outcome help = zor({"--help"});
  EXPECT_EQ(help.code, 0) << help.err;
  const std::string reference = read_file(ZOR_REFERENCE);
  for (const zor::frontend::ExitCodeText& e : zor::frontend::kExitCodeTexts) {
    EXPECT_NE(help.out.find(std::to_string(e.code) + "  " + e.text + "\n"), std::string::npos)
        << e.code << " in\n" << help.out;
    EXPECT_NE(reference.find("| " + std::to_string(e.code) + " | " + e.text + " |\n"), std::string::npos)
        << "docs/zor.md row for " << e.code;
  }
}

}  // namespace
