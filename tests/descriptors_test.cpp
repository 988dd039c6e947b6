// No call leaves a file open: every exported call of the shared library,
// made many times on its success and failure paths, and then the process's
// open descriptors are the ones it had before.

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "support/test_support.hpp"

namespace {

using zor::test::in_child;
using zor::test::TempWorkDir;
using zor::test::write_file;

constexpr int kRounds = 100;

constexpr const char* kCalls[] = {
    "ZOR_BBN_Library_Init",          "ZOR_BBN_Library_getSize",           "ZOR_BBN_Library_Finalize",
    "ZOR_BBN_Library_getComponents_Fast", "ZOR_BBN_Library_getTests_Fast", "ZOR_BBN_Library_getComponents_All",
    "ZOR_BBN_Library_getTests_All",  "ZOR_BBN_Library_addEvidences",      "ZOR_BBN_Library_removeEvidences",
    "ZOR_BBN_Library_getStrategies_All"};

constexpr char kModel[] =
    "T0,T1,T2\n"
    "C1,6600,1000,10000,10000\n"
    "C2,6600,10000,5000,10000\n";

// The descriptors open in this process, by number.
std::set<std::string> open_descriptors() {
  std::set<std::string> fds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    fds.insert(entry.path().filename().string());
  }
  EXPECT_FALSE(ec) << ec.message();
  return fds;
}


// Input lines that take each call down its paths: success, refused
// parameters, a model file that is missing or malformed part way.
struct Line {
  const char* call;
  const char* input;
};
constexpr Line kLines[] = {
    {"ZOR_BBN_Library_Init", "model.csv"},       {"ZOR_BBN_Library_Init", "missing.csv"},
    {"ZOR_BBN_Library_Init", "bad.csv"},         {"ZOR_BBN_Library_Init", "a,b"},
    {"ZOR_BBN_Library_Init", "model.csv"},       {"ZOR_BBN_Library_addEvidences", "F:1,P:2"},
    {"ZOR_BBN_Library_addEvidences", "X:1"},     {"ZOR_BBN_Library_removeEvidences", "1"},
    {"ZOR_BBN_Library_removeEvidences", "x"},    {"ZOR_BBN_Library_getStrategies_All", "1"},
    {"ZOR_BBN_Library_getStrategies_All", "3"},  {"ZOR_BBN_Library_getStrategies_All", "2"},
    {"ZOR_BBN_Library_getStrategies_All", "1,3"}, {"ZOR_BBN_Library_getComponents_Fast", ""},
    {"ZOR_BBN_Library_getTests_Fast", ""},       {"ZOR_BBN_Library_getComponents_All", ""},
    {"ZOR_BBN_Library_getTests_All", ""},        {"ZOR_BBN_Library_getSize", ""},
    {"ZOR_BBN_Library_Finalize", ""},            {"ZOR_BBN_Library_getSize", ""},
    {"ZOR_BBN_Library_getTests_All", ""},        {"ZOR_BBN_Library_addEvidences", "F:1"},
};

TEST(Descriptors, NoCallLeavesAFileOpen) {
  in_child([] {
    TempWorkDir dir;
    const zor::test::SharedLibrary lib;
    ASSERT_TRUE(lib.loaded()) << zor::test::SharedLibrary::error();
    ASSERT_TRUE(write_file("model.csv", kModel));
    ASSERT_TRUE(write_file("bad.csv", "T0,T1\nC1,5000,1,2\nC2,5000,1\n"));
    const auto fn = [&lib](const char* name) { return lib.find(name); };
    for (const char* name : kCalls) ASSERT_NE(fn(name), nullptr) << name;

    const std::set<std::string> before = open_descriptors();
    ASSERT_FALSE(before.empty());
    for (int round = 0; round < kRounds; ++round) {
      for (const Line& line : kLines) {
        ASSERT_TRUE(write_file(TempWorkDir::input_of(line.call), line.input));
        ASSERT_EQ(fn(line.call)(), 0) << line.call << " \"" << line.input << "\"";
      }
      // Missing input files: the output file opens, then the call gives up.
      for (const char* name : kCalls) {
        std::remove(TempWorkDir::input_of(name).c_str());
        ASSERT_EQ(fn(name)(), 8) << name;
      }
    }
    // Output files that cannot be made: the input file opens, the output does not.
    std::FILE* saved_stderr = std::freopen("/dev/null", "w", stderr);
    ASSERT_NE(saved_stderr, nullptr);
    for (const char* name : kCalls) {
      ASSERT_TRUE(write_file(TempWorkDir::input_of(name), ""));
      std::remove(TempWorkDir::output_of(name).c_str());
      ASSERT_TRUE(std::filesystem::create_directory(TempWorkDir::output_of(name)));
    }
    for (int round = 0; round < kRounds; ++round) {
      for (const char* name : kCalls) ASSERT_EQ(fn(name)(), 8) << name;
    }
    EXPECT_EQ(open_descriptors(), before);
  });
}

}  // namespace
