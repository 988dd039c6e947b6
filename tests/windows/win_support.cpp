/*
 * Prepares the exchange directory and scratch folders, loads the DLL and calls its exports by
 * name, and runs other programs with their standard streams redirected. Failures come back as
 * values, not exceptions, in most places: an empty path, a null module, false or an unfinished
 * result, which the caller has to check before going on. Folders, modules and handles are released
 * by destructors, so the order in which they are declared decides the order of release.
 */
#include "win_support.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tests/support/line_ends.hpp"

namespace zor::wintest {

namespace fs = std::filesystem;

const char* const kCalls[kCallCount] = {
    "ZOR_BBN_Library_Init",
    "ZOR_BBN_Library_getSize",
    "ZOR_BBN_Library_Finalize",
    "ZOR_BBN_Library_getComponents_Fast",
    "ZOR_BBN_Library_getTests_Fast",
    "ZOR_BBN_Library_getComponents_All",
    "ZOR_BBN_Library_getTests_All",
    "ZOR_BBN_Library_addEvidences",
    "ZOR_BBN_Library_removeEvidences",
    "ZOR_BBN_Library_getStrategies_All",
};

std::string with_line_ends(const std::string& lf_text) { return zor::test::with_line_end(lf_text, kLineEnd); }

std::string input_of(const std::string& call) { return zor::test::call_file(kExchangeDir, call, "input"); }

std::string output_of(const std::string& call) { return zor::test::call_file(kExchangeDir, call, "output"); }

bool reset_exchange_dir() {
  std::error_code ec;
  fs::create_directories(kExchangeDir, ec);
  if (ec) return false;
  for (const auto& entry : fs::directory_iterator(kExchangeDir, ec)) {
    fs::remove_all(entry.path(), ec);
    if (ec) return false;
  }
  // A directory that cannot be opened gives an iterator equal to the end, so the loop is skipped
  // and only ec tells of it.
  return !ec && fs::is_empty(kExchangeDir, ec);
}

TempDir::TempDir() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return;
  // The process id keeps test programs running side by side apart; the counter separates several
  // objects within one process.
  const std::string stem = "zor-wintest-" + std::to_string(::GetCurrentProcessId()) + "-";
  for (int i = 0; i < 1000; ++i) {
    const fs::path p = base / (stem + std::to_string(i));
    // An existing folder makes this return false without an error, so with "-0" taken the next try
    // is "-1". If no try succeeds, path_ stays empty.
    if (fs::create_directory(p, ec)) {
      path_ = p.generic_string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

Library::Library(const char* path) : module_(::LoadLibraryA(path)) {}

// Gives back one reference only: the DLL stays mapped while others remain, such as those its
// parked workers hold.
Library::~Library() {
  if (module_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(module_));
}

void* Library::symbol(const char* name) const {
  if (module_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module_), name));
}

int Library::call(const char* name) const {
  using Call = int (*)();
  void* const f = symbol(name);
  if (f == nullptr) return -1;
  // The cast fits only exports that take no arguments and return int.
  return reinterpret_cast<Call>(f)();
}

namespace {

// A handle closed with its owner.
class Handle {
 public:
  Handle() = default;
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, other calls as null; storing both as null
  // lets one test cover them.
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) ::CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  HANDLE get() const { return h_; }
  // For an empty Handle only: a value written through this pointer replaces the old one without
  // closing it.
  HANDLE* out() { return &h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

HANDLE open_inheritable(const std::string& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable, without which the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunResult run_program(const std::string& program, Input how, const std::string& stdin_bytes) {
  RunResult result;
  // Declared before the handles, so destroyed after them: Windows would not delete the files while
  // they are still open here.
  TempDir scratch;
  if (scratch.path().empty()) return result;
  const std::string stdin_path = scratch.path() + "/stdin.txt";
  const std::string console_path = scratch.path() + "/console.txt";

  Handle in_read;
  Handle in_write;
  if (how == Input::kFile) {
    if (!write_file(stdin_path, stdin_bytes)) return result;
    in_read.reset(open_inheritable(stdin_path, GENERIC_READ, OPEN_EXISTING));
  } else {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (::CreatePipe(in_read.out(), in_write.out(), &sa, 0) == 0) return result;
    // Only the read end goes to the child; the write end stays here.
    ::SetHandleInformation(in_write.get(), HANDLE_FLAG_INHERIT, 0);
  }
  Handle console(open_inheritable(console_path, GENERIC_WRITE, CREATE_ALWAYS));
  if (!in_read || !console) return result;

  STARTUPINFOA si{};
  si.cb = sizeof si;
  // Without this flag the three handles below are ignored.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read.get();
  si.hStdOutput = console.get();
  // Sharing one handle means sharing one file position, so the two streams follow each other
  // instead of overwriting.
  si.hStdError = console.get();
  PROCESS_INFORMATION pi{};
  // The quotes keep a path with blanks together as the program's first argument.
  std::string command_line = "\"" + program + "\"";
  if (::CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &si, &pi) == 0) {
    return result;
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  // The read end (or the file, whose position the child shares) stays open
  // here, to see afterwards how much the child read.
  console.reset();
  if (how == Input::kPipe) {
    DWORD written = 0;
    if (!stdin_bytes.empty()) {
      ::WriteFile(in_write.get(), stdin_bytes.data(), static_cast<DWORD>(stdin_bytes.size()),
                  &written, nullptr);
    }
    // Closing the last write end gives the child its end of input; otherwise a read past the bytes
    // would wait until the time limit.
    in_write.reset();
  }

  constexpr DWORD kTimeLimitMs = 60000;  // a hang guard, not a speed check
  if (::WaitForSingleObject(process.get(), kTimeLimitMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    // The result stays unfinished, with no exit code or console text filled in.
    return result;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  if (how == Input::kPipe) {
    // Starts at 0, so a failed peek counts as nothing left. If the child took one byte of "x\r\n",
    // this becomes 2.
    DWORD left = 0;
    ::PeekNamedPipe(in_read.get(), nullptr, 0, nullptr, &left, nullptr);
    result.stdin_unread = left;
  } else {
    // Moving by 0 only reports the position: once the child has read the single byte "x", it is 1,
    // and 1 - 1 leaves 0 unread.
    const DWORD at = ::SetFilePointer(in_read.get(), 0, nullptr, FILE_CURRENT);
    result.stdin_unread = static_cast<unsigned long>(stdin_bytes.size()) - at;
  }
  result.finished = true;
  result.exit_code = code;
  result.console = read_file(console_path);
  return result;
}

}  // namespace zor::wintest
