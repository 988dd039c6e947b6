// ZOR_test.exe as an operator runs it: the call files placed in the exchange
// directory, standard input redirected from a file or a pipe, so the final
// key read takes a byte (or the end of input) instead of waiting.
#include <gtest/gtest.h>

#include <string>

#include "win_support.hpp"

namespace zor::wintest {
namespace {

constexpr char kModel[] =
    "T1,T2,T3\n"
    "C1,6600,1000,10000,10000\n"
    "C2,6600,10000,5000,10000\n"
    "C3,6600,10000,5000,1000\n";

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
    ASSERT_TRUE(write_file(model_path_, kModel));
  }

  void place_inputs() const {
    for (const Step& s : kSteps) {
      ASSERT_TRUE(write_file(input_of(s.call), s.input != nullptr ? s.input : model_path_));
    }
  }

  TempDir models_;
  std::string model_path_;
};

// The outputs of the nine calls made through a fresh copy of the DLL: the
// same code and the same draws from the start, so the program must write
// the same bytes.
std::string library_outputs(const std::string& model_path, bool* ok) {
  *ok = false;
  Library lib(ZOR_WIN_LIBRARY_PATH);
  if (!lib.loaded()) return {};
  std::string all;
  for (const Step& s : kSteps) {
    if (!write_file(input_of(s.call), s.input != nullptr ? s.input : model_path)) return {};
    if (lib.call(s.call) != 0) return {};
    all += read_file(output_of(s.call));
  }
  *ok = true;
  return all;
}

TEST_F(ProgramRun, nineOutputFilesWithWindowsLineEndsWhateverTheInput) {
  bool ok = false;
  const std::string reference = library_outputs(model_path_, &ok);
  ASSERT_TRUE(ok) << "the DLL did not load or a call failed";
  // Fixed texts of this model; the posteriors are compared with the DLL's.
  EXPECT_NE(reference.find(with_line_ends("0,\n3,3,\n")), std::string::npos) << reference;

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

    std::string all;
    for (const Step& s : kSteps) {
      const std::string out = read_file(output_of(s.call));
      EXPECT_EQ(out.rfind(with_line_ends("0,\n"), 0), 0u) << s.call << ":\n" << out;
      for (std::size_t i = out.find('\n'); i != std::string::npos; i = out.find('\n', i + 1)) {
        EXPECT_TRUE(i > 0 && out[i - 1] == '\r') << s.call << ": a bare line feed";
      }
      all += out;
    }
    EXPECT_FALSE(file_exists(output_of("ZOR_BBN_Library_removeEvidences")));
    EXPECT_EQ(all, reference);
  }
}

}  // namespace
}  // namespace zor::wintest
