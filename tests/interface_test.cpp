// The exported calls as a driving tool uses them: the shared library loaded
// by path, each call resolved by name, its input file written, the call
// made, and its whole output file compared. Every case runs in a child
// process, since the library keeps its model and channel for the process.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>

#include "interface_cases.hpp"
#include "support/test_support.hpp"

namespace zor::cases {
// Names a case in test listings by its name alone.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
}  // namespace zor::cases

namespace {

using zor::test::in_child;
using zor::test::StderrCapture;
using Library = zor::test::SharedLibrary;
using zor::test::read_file;
using zor::test::TempWorkDir;
using zor::test::write_file;
namespace cases = zor::cases;

constexpr char kStale[] = "output of an earlier call\nthat must be gone\n";

void write_models() {
  for (const cases::ModelFile& m : cases::model_files()) ASSERT_TRUE(write_file(m.name, m.text)) << m.name;
}

// Makes one call of a case and checks its result, its output file and that
// nothing went to standard error.
void run_step(const Library& lib, const cases::Step& step) {
  if (!step.input) std::remove(TempWorkDir::input_of(step.call).c_str());
  ASSERT_TRUE(write_file(TempWorkDir::output_of(step.call), kStale));

  StderrCapture capture;
  const zor::test::CallAnswer answer = zor::test::call_library(lib, step.call, step.input);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(answer.result, step.result);
  const std::string& got = answer.output;
  switch (step.match) {
    case cases::Match::kExact:
      EXPECT_EQ(got, step.expected);
      break;
    case cases::Match::kPattern:
      EXPECT_TRUE(std::regex_match(got, std::regex(step.expected))) << "output:\n" << got;
      break;
    case cases::Match::kAny:
      break;
  }
}

std::string describe(const cases::Step& step, std::size_t index) {
  std::string input = step.input ? *step.input : std::string("(no input file)");
  if (input.size() > 80) input = input.substr(0, 80) + "... (" + std::to_string(input.size()) + " bytes)";
  return "step " + std::to_string(index + 1) + ": " + step.call + " with input \"" + input + "\"";
}

class CallFiles : public ::testing::TestWithParam<cases::Case> {};

TEST_P(CallFiles, OutputFilesAreExact) {
  const cases::Case& c = GetParam();
  in_child([&] {
    TempWorkDir dir;
    write_models();
    Library lib;
    ASSERT_TRUE(lib.loaded()) << zor::test::SharedLibrary::error();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(describe(c.steps[i], i));
      run_step(lib, c.steps[i]);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Interface, CallFiles,
                         ::testing::ValuesIn(cases::call_file_cases(zor::test::kExchangeDir)),
                         [](const ::testing::TestParamInfo<cases::Case>& param) { return param.param.name; });

// With the exchange directory gone, every call answers 8 on standard error
// with the name of its output file, and changes nothing: each input file
// holds a line that would change the model, the evidence or the posteriors.
TEST(Interface, MissingExchangeDirectoryReportsOnStandardError) {
  in_child([] {
    TempWorkDir dir;
    write_models();
    Library lib;
    ASSERT_TRUE(lib.loaded()) << zor::test::SharedLibrary::error();
    run_step(lib, cases::call(cases::kInit, cases::kTwo, cases::kOk));
    run_step(lib, cases::call(cases::kAddEvidences, "F:3", cases::kOk));
    run_step(lib, cases::call(cases::kRemoveEvidences, "3", cases::kOk));

    const std::string exchange = zor::test::kExchangeDir;
    for (const char* name : cases::call_names()) {
      const char* line = name == std::string(cases::kInit)             ? cases::kOnly
                         : name == std::string(cases::kAddEvidences)    ? "F:1"
                         : name == std::string(cases::kGetStrategies)   ? "3"
                         : name == std::string(cases::kRemoveEvidences) ? "1"
                                                                        : "";
      ASSERT_TRUE(write_file(TempWorkDir::input_of(name), line));
    }
    const std::filesystem::path away = std::filesystem::path(exchange).parent_path() / "moved-away";
    std::filesystem::rename(exchange, away);

    for (const char* name : cases::call_names()) {
      SCOPED_TRACE(name);
      const Library::Call fn = lib.find(name);
      ASSERT_NE(fn, nullptr);
      StderrCapture capture;
      EXPECT_EQ(fn(), 8);
      EXPECT_EQ(capture.text(), zor::expected::cannot_open_call_file(exchange, name, "output"));
    }
    EXPECT_FALSE(zor::test::file_exists(exchange));

    std::filesystem::rename(away, exchange);
    // Still the two-component model, without evidence, with the posteriors
    // of the F:3 run; a call that ran would have changed one of them.
    run_step(lib, cases::call(cases::kGetSize, "", cases::sizes(2, 6)));
    run_step(lib, cases::call(cases::kComponentsAll, "", cases::kPumpComponentsAll));
    run_step(lib, cases::call(cases::kTestsAll, "", cases::tests_all("------", cases::kPumpTests)));
  });
}

}  // namespace
