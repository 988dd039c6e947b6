// ZOR_BBN_dll as a driving tool uses it: loaded at run time, the calls
// resolved by name, text-mode call files on a real drive path.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/expected_texts.hpp"
#include "win_support.hpp"

namespace zor::wintest {
namespace {

class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reset_exchange_dir());
    ASSERT_FALSE(models_.path().empty());
    model_path_ = models_.path() + "/model.csv";
    ASSERT_TRUE(write_file(model_path_, kExampleModelText));
  }

  // Writes the input line, makes the call, returns its output file.
  static std::string run(const Library& lib, const char* call, const std::string& line) {
    const CallAnswer answer = call_with_input(kExchangeDir, call, [&] { return lib.call(call); }, line);
    EXPECT_TRUE(answer.input_written) << input_of(call);
    EXPECT_EQ(answer.result, 0) << call;
    return answer.output;
  }

  TempDir models_;
  std::string model_path_;
};

TEST_F(LoadedLibrary, ResolvesTheTenCallsByNameAndNothingElse) {
  const Library lib(ZOR_WIN_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded()) << "cannot load " << ZOR_WIN_LIBRARY_PATH;
  for (const char* call : kCalls) EXPECT_NE(lib.symbol(call), nullptr) << call;
  EXPECT_EQ(lib.symbol("DllMain"), nullptr);
  EXPECT_EQ(lib.symbol("ZOR_BBN_Library_Init@0"), nullptr);
}

TEST_F(LoadedLibrary, KeepsTheModelWhileLoadedAndStartsAfreshWhenLoadedAgain) {
  {
    const Library lib(ZOR_WIN_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(run(lib, "ZOR_BBN_Library_Init", model_path_), with_line_ends(expected::kOk));
    EXPECT_EQ(run(lib, "ZOR_BBN_Library_getSize", ""), with_line_ends("0,\n3,3,\n"));
  }
  const Library again(ZOR_WIN_LIBRARY_PATH);
  ASSERT_TRUE(again.loaded());
  EXPECT_EQ(run(again, "ZOR_BBN_Library_getSize", ""),
            with_line_ends(expected::kBadSize));
}

TEST_F(LoadedLibrary, AnswersAfterThreadsStartAndEnd) {
  // Each thread start and end passes through the entry point.
  const Library lib(ZOR_WIN_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(run(lib, "ZOR_BBN_Library_Init", model_path_), with_line_ends(expected::kOk));
  std::string from_thread;
  std::thread worker([&] { from_thread = run(lib, "ZOR_BBN_Library_getSize", ""); });
  worker.join();
  EXPECT_EQ(from_thread, with_line_ends("0,\n3,3,\n"));
  EXPECT_EQ(run(lib, "ZOR_BBN_Library_Finalize", ""), with_line_ends(expected::kOk));
}

TEST_F(LoadedLibrary, ReadsAWindowsLineEndAsOneLineFeed) {
  // Text mode hands the line "\r\n" over as "\n": a parameter that is no
  // evidence, echoed as the letter, before the message's own line end.
  const Library lib(ZOR_WIN_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(run(lib, "ZOR_BBN_Library_Init", model_path_ + "\r\n"), with_line_ends(expected::kOk));
  EXPECT_EQ(run(lib, "ZOR_BBN_Library_addEvidences", "\r\n"),
            with_line_ends(expected::bad_evidence("-1", '\n')));
}

TEST_F(LoadedLibrary, OpensAModelPathAsWindowsNamesFiles) {
  // Trailing blanks and dots of a file name are dropped; leading ones stay.
  const Library lib(ZOR_WIN_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(run(lib, "ZOR_BBN_Library_Init", model_path_ + " \n"), with_line_ends(expected::kOk));
  EXPECT_EQ(run(lib, "ZOR_BBN_Library_Init", model_path_ + ". \n"), with_line_ends(expected::kOk));
  EXPECT_EQ(run(lib, "ZOR_BBN_Library_getSize", ""), with_line_ends("0,\n3,3,\n"));
  const std::string leading = models_.path() + "/ model.csv";
  EXPECT_EQ(run(lib, "ZOR_BBN_Library_Init", leading + "\n"),
            with_line_ends(expected::cannot_open_model(leading)));
  EXPECT_EQ(run(lib, "ZOR_BBN_Library_getSize", ""),
            with_line_ends(expected::kBadSize));
}

TEST_F(LoadedLibrary, NamesTheMissingInputFileOnTheDrivePath) {
  const Library lib(ZOR_WIN_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(lib.call("ZOR_BBN_Library_getSize"), 8);
  EXPECT_EQ(read_file(output_of("ZOR_BBN_Library_getSize")),
            with_line_ends(expected::missing_input(kExchangeDir, "ZOR_BBN_Library_getSize")));
}

}  // namespace
}  // namespace zor::wintest
