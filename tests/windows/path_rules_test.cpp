// What Windows does with the model path the library hands to the C runtime:
// the name rules of the file system, and the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "win_support.hpp"

namespace zor::wintest {
namespace {

// Init's status line for the path (a fresh copy of the library per call).
std::string init_status(const std::string& path) {
  const Library lib(ZOR_WIN_LIBRARY_PATH);
  if (!lib.loaded()) return "not loaded";
  const char* const init = "ZOR_BBN_Library_Init";
  const CallAnswer answer = call_with_input(kExchangeDir, init, [&] { return lib.call(init); }, path);
  if (!answer.input_written) return "no input file";
  if (answer.result != 0) return "no output file";
  return answer.output.substr(0, answer.output.find('\n') + 1);
}

TEST(ModelPath, FollowsTheWindowsNameRules) {
  ASSERT_TRUE(reset_exchange_dir());
  const TempDir dir;
  ASSERT_TRUE(write_file(dir.path() + "/model.csv", kExampleModelText));
  std::string backslashed = dir.path() + "/model.csv";
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  const std::string loaded = with_line_ends("0,\n");
  EXPECT_EQ(init_status(dir.path() + "/model.csv"), loaded);
  EXPECT_EQ(init_status(dir.path() + "/MODEL.CSV"), loaded) << "case does not matter";
  EXPECT_EQ(init_status(dir.path() + "/model.csv."), loaded) << "a trailing dot is dropped";
  EXPECT_EQ(init_status(dir.path() + "/model.csv "), loaded) << "a trailing blank is dropped";
  EXPECT_EQ(init_status(backslashed), loaded) << "\\ separates folders";
  EXPECT_EQ(init_status(dir.path() + "/model.csvx"), with_line_ends("8,\n"));
}

// The path is read in the ANSI code page, so the UTF-8 bytes of a name
// outside ASCII name another file.
TEST(ModelPath, IsReadInTheAnsiCodePage) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page here is UTF-8";
  ASSERT_TRUE(reset_exchange_dir());
  const TempDir dir;
  const std::wstring wide_dir(dir.path().begin(), dir.path().end());
  const std::wstring name = wide_dir + L"/mod\u00e8le.csv";
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  const BOOL ok = WriteFile(h, kExampleModelText, sizeof kExampleModelText - 1, &written, nullptr);
  CloseHandle(h);
  ASSERT_TRUE(ok);
  EXPECT_EQ(init_status(dir.path() + "/mod\xC3\xA8le.csv"), with_line_ends("8,\n"));
  // The same name in the ANSI code page is found, where the page has the letter.
  char ansi[MAX_PATH];
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, ansi,
                                    sizeof ansi, nullptr, &lossy);
  if (n > 0 && !lossy) {
    EXPECT_EQ(init_status(ansi), with_line_ends("0,\n"));
  }
}

}  // namespace
}  // namespace zor::wintest
