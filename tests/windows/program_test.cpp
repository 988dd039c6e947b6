// ZOR_test.exe as an operator runs it: the call files placed in the exchange
// directory, standard input redirected from a file or a pipe, so the final
// key read takes a byte (or the end of input) instead of waiting.
#include <gtest/gtest.h>

#include <string>

#include "win_support.hpp"

namespace zor::wintest {
namespace {

// The nine calls of the program, in its order, with their input lines.
struct Step {
  const char* call;
  const char* input;  // nullptr: the model path
};
constexpr Step kSteps[] = {
    {"ZOR_BBN_Library_Init", nullptr},
    {"ZOR_BBN_Library_getSize", ""},
    {"ZOR_BBN_Library_getComponents_All", ""},
    {"ZOR_BBN_Library_getTests_All", ""},
    {"ZOR_BBN_Library_addEvidences", "P:1\n"},
    {"ZOR_BBN_Library_getStrategies_All", "3\n"},
    {"ZOR_BBN_Library_getComponents_Fast", ""},
    {"ZOR_BBN_Library_getTests_Fast", ""},
    {"ZOR_BBN_Library_Finalize", ""},
};

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reset_exchange_dir());
    ASSERT_FALSE(models_.path().empty());
    model_path_ = models_.path() + "/model.csv";
    ASSERT_TRUE(write_file(model_path_, kExampleModelText));
  }

  void place_inputs() const {
    for (const Step& s : kSteps) {
      ASSERT_TRUE(write_file(input_of(s.call), s.input != nullptr ? s.input : model_path_));
    }
  }

  TempDir models_;
  std::string model_path_;
};

// The nine outputs one after the other, as the Linux build writes them
// (ZOR_test on examples/example3x3.csv with these input lines). The draws
// and "%.6f" are the same here, so the bytes are too, but for the line ends.
std::string linux_outputs_with_windows_line_ends() {
  const std::string text = read_file(ZOR_WIN_EXPECTED_DIR "/example_program_outputs.txt");
  return text.empty() ? std::string() : with_line_ends(text);
}

std::string outputs_of_the_steps() {
  std::string all;
  for (const Step& s : kSteps) all += read_file(output_of(s.call));
  return all;
}

TEST_F(ProgramRun, TheDllWritesTheLinuxOutputs) {
  const std::string expected = linux_outputs_with_windows_line_ends();
  ASSERT_FALSE(expected.empty());
  const Library lib(ZOR_WIN_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded());
  place_inputs();
  for (const Step& s : kSteps) EXPECT_EQ(lib.call(s.call), 0) << s.call;
  EXPECT_EQ(outputs_of_the_steps(), expected);
}

TEST_F(ProgramRun, TheProgramWritesTheLinuxOutputsWhateverItsStandardInput) {
  const std::string expected = linux_outputs_with_windows_line_ends();
  ASSERT_FALSE(expected.empty());
  struct Case {
    Input how;
    const char* bytes;
  };
  const Case cases[] = {{Input::kFile, "x"}, {Input::kPipe, "x\r\n"}, {Input::kPipe, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how == Input::kFile ? "file" : "pipe") + " holding \"" + c.bytes +
                 "\"");
    ASSERT_TRUE(reset_exchange_dir());
    place_inputs();

    const RunResult run = run_program(ZOR_WIN_TEST_PROGRAM, c.how, c.bytes);
    ASSERT_TRUE(run.finished) << "did not start or did not end";
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.console, "") << "the program printed something of its own";
    // The key read took its byte from the redirected input, not the console.
    if (*c.bytes != '\0') {
      EXPECT_LT(run.stdin_unread, std::string(c.bytes).size());
    }
    EXPECT_EQ(outputs_of_the_steps(), expected);
    EXPECT_FALSE(file_exists(output_of("ZOR_BBN_Library_removeEvidences")));
  }
}

}  // namespace
}  // namespace zor::wintest
