// Shared test fixtures.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/call_files.hpp"

namespace zor::test {

// The exchange directory the deliverables were built with.
inline constexpr char kExchangeDir[] = ZOR_EXCHANGE_DIR_FOR_TESTS;

// A fresh temporary folder that becomes the working directory while the
// object lives, with the exchange directory inside it unless asked not to.
// The previous working directory comes back and the folder is removed after.
class TempWorkDir {
 public:
  explicit TempWorkDir(bool with_exchange_dir = true);
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;
  ~TempWorkDir();

  [[nodiscard]] const std::string& path() const { return path_; }
  // Path of the call file "<exchange>/<call>_input.txt" (or _output.txt).
  static std::string input_of(const std::string& call);
  static std::string output_of(const std::string& call);

 private:
  std::string path_;
  std::string previous_;
};

// The built shared library, loaded for the life of the object and resolved
// by name, as a driving tool does.
class SharedLibrary {
 public:
  using Call = int (*)();
  SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();
  [[nodiscard]] bool loaded() const { return handle_ != nullptr; }
  // The call of that name, or null when the library or the name is missing.
  [[nodiscard]] Call find(const char* name) const;
  // Why the library did not load.
  [[nodiscard]] static std::string error();

 private:
  void* handle_;
};

// Makes the call `name` of the library with this input file (with none the
// file is left as it is) and gives its answer. A call the library lacks, or
// an input file that cannot be written, fails the current test.
CallAnswer call_library(const SharedLibrary& lib, const std::string& name,
                        const std::optional<std::string>& input);

// Sends file descriptor 2 into a file while the object lives; text() ends
// the capture and gives what was written.
class StderrCapture {
 public:
  StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture();
  std::string text();

 private:
  void restore();
  int saved_ = -1;
};

// Runs body in a child process (fresh process-wide state for what the child
// sets up itself) and fails the current test when the child fails a check,
// crashes or exits non-zero.
void in_child(const std::function<void()>& body);

}  // namespace zor::test
