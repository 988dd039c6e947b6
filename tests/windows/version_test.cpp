// The version resource of both Windows files, read as Windows tools read it:
// the fixed file and product versions and the string table.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win_support.hpp"

namespace zor::wintest {
namespace {

// The parameter is the path of one file. SetUp reads its version data into block_, and the
// pointers VerQueryValueA hands out point into that vector, so they hold only while it is neither
// resized nor destroyed.
class VersionResource : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    // A size of 0 is how this call reports failure; the check then ends SetUp, and gtest skips the
    // test body.
    const DWORD size = GetFileVersionInfoSizeA(GetParam(), &ignored);
    ASSERT_NE(size, 0u) << GetParam() << " carries no version resource";
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(GetParam(), 0, size, block_.data()));
  }

  // The value of the string table entry, or "(none)".
  std::string text(const char* name) {
    // The eight hex digits select one language and code page, so strings stored under another pair
    // read as "(none)".
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block_.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) ||
        value == nullptr || length == 0) {
      return "(none)";
    }
    return std::string(value);
  }

  std::vector<char> block_;
};

TEST_P(VersionResource, CarriesTheProjectVersionAndNames) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block_.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first: version 2.5.3 would give ms 0x00020005 and ls 0x00030000.
  const DWORD ms = MAKELONG(ZOR_VERSION_MINOR, ZOR_VERSION_MAJOR);
  const DWORD ls = MAKELONG(0, ZOR_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);

  EXPECT_EQ(text("FileVersion"), ZOR_VERSION_TEXT);
  EXPECT_EQ(text("ProductVersion"), ZOR_VERSION_TEXT);
  EXPECT_EQ(text("ProductName"), "ZOR BBN diagnostic reasoner");
  EXPECT_NE(text("FileDescription"), "(none)");
  // Without a separator, npos + 1 wraps to 0 and the whole path is compared.
  const std::string path = GetParam();
  EXPECT_EQ(text("OriginalFilename"), path.substr(path.find_last_of("/\\") + 1));
}

INSTANTIATE_TEST_SUITE_P(BothFiles, VersionResource,
                         ::testing::Values(ZOR_WIN_LIBRARY_PATH, ZOR_WIN_TEST_PROGRAM));

}  // namespace
}  // namespace zor::wintest
