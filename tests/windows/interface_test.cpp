// The call-file cases of the Linux integration tests, replayed against the
// Windows DLL: the same input bytes, the same expected texts with every line
// end written as "\r\n", as text-mode output files hold them here.
#include <gtest/gtest.h>

#include <io.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <utility>

#include "interface_cases.hpp"
#include "win_support.hpp"

namespace zor::wintest {
namespace {

namespace cases = zor::cases;

constexpr char kStale[] = "output of an earlier call\nthat must be gone\n";

// Sends the C runtime's standard error into a file while the object lives.
// The DLL shares that runtime (msvcrt.dll), so its messages land there too.
class StderrCapture {
 public:
  explicit StderrCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::_dup(2);
    std::FILE* f = std::fopen(path_.c_str(), "w");
    if (f != nullptr) {
      ::_dup2(::_fileno(f), 2);
      std::fclose(f);
    }
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() { restore(); }
  std::string text() {
    restore();
    return read_file(path_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::_dup2(saved_, 2);
    ::_close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// The case's working folder made the working directory, with its models.
class WorkingFolder {
 public:
  WorkingFolder() {
    std::error_code ec;
    previous_ = std::filesystem::current_path(ec);
    if (dir_.path().empty()) return;
    std::filesystem::current_path(dir_.path(), ec);
    if (ec) return;
    for (const cases::ModelFile& m : cases::model_files()) {
      if (!write_file(m.name, m.text)) return;
    }
    ready_ = true;
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::string capture_path() const { return dir_.path() + "/stderr.txt"; }

 private:
  TempDir dir_;
  std::filesystem::path previous_;
  bool ready_ = false;
};

void run_step(const Library& lib, const WorkingFolder& work, const cases::Step& step) {
  if (!step.input) std::remove(input_of(step.call).c_str());
  ASSERT_TRUE(write_file(output_of(step.call), kStale));
  ASSERT_NE(lib.symbol(step.call), nullptr) << step.call;

  StderrCapture capture(work.capture_path());
  const CallAnswer answer =
      call_with_input(kExchangeDir, step.call, [&] { return lib.call(step.call); }, step.input);
  EXPECT_EQ(capture.text(), "");
  ASSERT_TRUE(answer.input_written) << input_of(step.call);
  EXPECT_EQ(answer.result, step.result);
  const std::string& got = answer.output;
  const std::string expected = cases::with_line_end(step.expected, kLineEnd);
  switch (step.match) {
    case cases::Match::kExact:
      EXPECT_EQ(got, expected);
      break;
    case cases::Match::kPattern:
      EXPECT_TRUE(std::regex_match(got, std::regex(expected))) << "output:\n" << got;
      break;
    case cases::Match::kAny:
      break;
  }
}

// Windows drops trailing blanks and dots from a file name, so a model path
// that ends in them opens the file without them: a step that expects such a
// path to name no file holds on POSIX only. Its case is replayed up to it;
// library_test.cpp checks what Windows does instead.
bool rests_on_posix_names(const cases::Step& step) {
  if (std::string(step.call) != cases::kInit || !step.input) return false;
  std::string path = *step.input;
  if (path.size() >= 2 && path.compare(path.size() - 2, 2, "\r\n") == 0) {
    path.resize(path.size() - 2);
  } else if (!path.empty() && path.back() == '\n') {
    path.pop_back();
  }
  return path.find(',') == std::string::npos && !path.empty() &&
         (path.back() == ' ' || path.back() == '.');
}

std::string describe(const cases::Step& step, std::size_t index) {
  std::string input = step.input ? *step.input : std::string("(no input file)");
  if (input.size() > 80) input = input.substr(0, 80) + "... (" + std::to_string(input.size()) + " bytes)";
  return "step " + std::to_string(index + 1) + ": " + step.call + " with input \"" + input + "\"";
}

class CallFiles : public ::testing::TestWithParam<cases::Case> {};

TEST_P(CallFiles, OutputFilesAreExactWithWindowsLineEnds) {
  const cases::Case& c = GetParam();
  ASSERT_TRUE(reset_exchange_dir());
  WorkingFolder work;
  ASSERT_TRUE(work.ready());
  // A copy of its own: the case starts from the DLL's load-time state.
  const Library lib(ZOR_WIN_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded()) << "cannot load " << ZOR_WIN_LIBRARY_PATH;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    if (rests_on_posix_names(c.steps[i])) {
      std::printf("%s: steps %zu to %zu rest on POSIX file names, not replayed\n", c.name.c_str(),
                  i + 1, c.steps.size());
      return;
    }
    SCOPED_TRACE(describe(c.steps[i], i));
    run_step(lib, work, c.steps[i]);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Interface, CallFiles,
                         ::testing::ValuesIn(cases::call_file_cases(kExchangeDir)),
                         [](const ::testing::TestParamInfo<cases::Case>& param) { return param.param.name; });

}  // namespace
}  // namespace zor::wintest
