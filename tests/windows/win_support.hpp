// Fixtures of the Windows tests, which run under Wine (or on Windows).
//
// The exchange directory is the real "C:/TempZORTool" of the machine (under
// Wine: the prefix's C: drive), so the cases share it and run one at a time.
// The DLL keeps its state in process-wide globals; a case that needs a fresh
// state loads its own copy, since unloading the last copy drops the globals
// and the next load starts from the image again.
#pragma once

#include <string>

#include "tests/support/call_files.hpp"
#include "tests/support/example_model.hpp"

namespace zor::wintest {

inline constexpr char kExchangeDir[] = ZOR_EXCHANGE_DIR_FOR_TESTS;

// The ten calls, in the order of the header.
inline constexpr int kCallCount = 10;
extern const char* const kCalls[kCallCount];

// The platform's line end in text-mode output files.
inline constexpr char kLineEnd[] = "\r\n";
// The text with every "\n" written as the platform's line end.
std::string with_line_ends(const std::string& lf_text);

// Raw bytes in and out, and the call made through its files: the helpers
// every test shares.
using zor::test::call_with_input;
using zor::test::CallAnswer;
using zor::test::file_exists;
using zor::test::kExampleModelText;
using zor::test::read_file;
using zor::test::write_file;

// "<exchange>/<call>_input.txt" and "<exchange>/<call>_output.txt".
std::string input_of(const std::string& call);
std::string output_of(const std::string& call);

// Makes the exchange directory if needed and removes everything in it.
// Returns false when it cannot.
bool reset_exchange_dir();

// A private folder for model files, removed with the object.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  // The folder, with forward slashes, as a call's parameter would name it.
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// ZOR_BBN_dll loaded for the object's life.
class Library {
 public:
  explicit Library(const char* path);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();

  [[nodiscard]] bool loaded() const { return module_ != nullptr; }
  // The export of that name, or null.
  [[nodiscard]] void* symbol(const char* name) const;
  // Makes the exported call of that name; -1 when it is not exported.
  int call(const char* name) const;

 private:
  void* module_ = nullptr;
};

// How a started program gets its standard input.
enum class Input { kFile, kPipe };

struct RunResult {
  bool finished = false;  // false: could not start, or still running at the time limit
  unsigned long exit_code = 0;
  std::string console;  // standard output and standard error together
  // Bytes of standard input the program left unread.
  unsigned long stdin_unread = 0;
};

// Runs the program with no arguments, stdin fed with the bytes through a
// file or a pipe, and waits for it for up to a minute.
RunResult run_program(const std::string& program, Input how, const std::string& stdin_bytes);

}  // namespace zor::wintest
