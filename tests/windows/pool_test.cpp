// The DLL's worker threads under Windows' loader: FreeLibrary without
// Finalize while workers are parked (they hold the DLL and leave through
// FreeLibraryAndExitThread), LoadLibrary again before and after they have
// gone, Finalize ending them, and the process ending with them parked.
// The cases run with ZOR_THREADS=4 (set by CTest), so Init on a 100x100
// model starts workers on any machine.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/expected_texts.hpp"
#include "win_support.hpp"

namespace zor::wintest {
namespace {

namespace fs = std::filesystem;

constexpr char kDllName[] = "ZOR_BBN_dll.dll";

int threads_now() {
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 e;
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e)) {
    if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  }
  CloseHandle(snap);
  return n;
}

bool dll_mapped() { return GetModuleHandleA(kDllName) != nullptr; }

// Waits up to ten seconds for the DLL to be unmapped.
bool dll_unmapped_soon() {
  for (int i = 0; i < 1000 && dll_mapped(); ++i) Sleep(10);
  return !dll_mapped();
}

// The last worker unmaps the DLL on its way out and ends just after; its
// thread may still be counted for a moment.
bool threads_back_soon(int count) {
  for (int i = 0; i < 1000 && threads_now() != count; ++i) Sleep(10);
  return threads_now() == count;
}

class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reset_exchange_dir());
    ASSERT_FALSE(models_.path().empty());
    model_path_ = models_.path() + "/m100x100.csv";
    std::error_code ec;
    ASSERT_TRUE(fs::copy_file(fs::path(ZOR_WIN_SEQUENCES_DIR) / "models" / "m100x100.csv", model_path_, ec))
        << ec.message();
    ASSERT_FALSE(dll_mapped());
    base_ = threads_now();
  }

  static std::string run(const Library& lib, const char* call, const std::string& line) {
    return call_with_input(kExchangeDir, call, [&] { return lib.call(call); }, line).output;
  }

  void init(const Library& lib) const {
    EXPECT_EQ(run(lib, "ZOR_BBN_Library_Init", model_path_), with_line_ends(expected::kOk));
    EXPECT_GT(threads_now(), base_) << "no worker runs after Init on 100x100";
  }

  TempDir models_;
  std::string model_path_;
  int base_ = 0;
};

TEST_F(Pool, FreeLibraryWithoutFinalizeLeavesOnceTheWorkersHaveGone) {
  {
    const Library lib(ZOR_WIN_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded());
    init(lib);
  }
  // The parked workers hold the DLL until they end idle; then it goes.
  EXPECT_TRUE(dll_unmapped_soon());
  EXPECT_TRUE(threads_back_soon(base_)) << threads_now() << " threads, " << base_ << " before";
  const Library again(ZOR_WIN_LIBRARY_PATH);
  ASSERT_TRUE(again.loaded());
  EXPECT_EQ(run(again, "ZOR_BBN_Library_getSize", ""), with_line_ends(expected::kBadSize));
  init(again);
  EXPECT_EQ(run(again, "ZOR_BBN_Library_Finalize", ""), with_line_ends(expected::kOk));
}

TEST_F(Pool, LoadLibraryAgainWhileWorkersHoldTheDllGetsTheSameCopy) {
  {
    const Library lib(ZOR_WIN_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded());
    init(lib);
  }
  ASSERT_TRUE(dll_mapped());
  {
    const Library again(ZOR_WIN_LIBRARY_PATH);
    ASSERT_TRUE(again.loaded());
    EXPECT_EQ(run(again, "ZOR_BBN_Library_getSize", ""), with_line_ends("0,\n100,100,\n"));
    EXPECT_EQ(run(again, "ZOR_BBN_Library_addEvidences", "F:3\n"), with_line_ends(expected::kOk));
    // Finalize ends the workers: the next FreeLibrary unmaps at once.
    EXPECT_EQ(run(again, "ZOR_BBN_Library_Finalize", ""), with_line_ends(expected::kOk));
    EXPECT_EQ(threads_now(), base_);
  }
  EXPECT_FALSE(dll_mapped());
}

TEST_F(Pool, ProcessEndsWithWorkersParked) {
  for (const char* how : {"return", "exit"}) {
    SCOPED_TRACE(how);
    const RunResult r = run_program(ZOR_WIN_POOL_HOST, Input::kFile, model_path_ + "\n" + how + "\n");
    EXPECT_TRUE(r.finished) << r.console;
    EXPECT_EQ(r.exit_code, 0UL) << r.console;
  }
}

}  // namespace
}  // namespace zor::wintest
