// A file opened for appending, on Windows (see appending.hpp): opened by its
// UTF-16 name with FILE_APPEND_DATA alone, so that each WriteFile goes to
// the end of the file as one piece, shared with other writers.
#include "drive/appending.hpp"

#include <windows.h>

#include <string>

#include "text.hpp"

namespace zor::frontend::host {

namespace {

std::string last_error_text() {
  const DWORD code = ::GetLastError();
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
  }
  return out;
}

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Whether the file's last byte is something other than a line end (an
// empty file, or one that cannot be read, is not).
bool ends_inside_a_line(HANDLE h) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size) || size.QuadPart == 0) return false;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
  char last = '\n';
  DWORD got = 0;
  return ::ReadFile(h, &last, 1, &got, &at) && got == 1 && last != '\n';
}

// The turn of one writer among zor's writers of the file, for one write: a
// lock on one byte far past any log's end, so that it holds back no reader.
class Turn {
 public:
  explicit Turn(HANDLE h) : h_(h) {
    at_.OffsetHigh = 0x40000000;
    locked_ = ::LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at_) != 0;
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (locked_) ::UnlockFileEx(h_, 0, 1, 0, &at_);
  }

 private:
  HANDLE h_;
  OVERLAPPED at_{};
  bool locked_ = false;
};

}  // namespace

AppendFile::~AppendFile() { close(); }

bool AppendFile::open(const std::string& path, std::string& error) {
  close();
  // Read access too, to see how the file ends; without FILE_WRITE_DATA
  // every write goes to the end.
  const auto open_with = [&](DWORD access) {
    return ::CreateFileW(file_path(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE h = open_with(FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE);
  if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    h = open_with(FILE_APPEND_DATA | SYNCHRONIZE);
  }
  if (h == INVALID_HANDLE_VALUE) {
    error = last_error_text();
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

bool AppendFile::append_line(std::string_view bytes, std::string& error) {
  if (!is_open()) {
    error = "the file is not open";
    return false;
  }
  const Turn turn(handle_of(handle_));
  std::string joined;
  if (ends_inside_a_line(handle_of(handle_))) {
    joined.reserve(bytes.size() + 1);
    joined.append("\n").append(bytes);
    bytes = joined;
  }
  while (!bytes.empty()) {
    const DWORD want = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!::WriteFile(handle_of(handle_), bytes.data(), want, &wrote, nullptr)) {
      error = last_error_text();
      return false;
    }
    if (wrote == 0) {
      error = "There is not enough space on the disk";
      return false;
    }
    bytes.remove_prefix(wrote);
  }
  return true;
}

bool AppendFile::sync(std::string& error) {
  if (!is_open()) return true;
  if (!::FlushFileBuffers(handle_of(handle_))) {
    // A console or pipe has no buffers to put on a disk.
    const DWORD code = ::GetLastError();
    if (code == ERROR_INVALID_HANDLE || code == ERROR_INVALID_FUNCTION) return true;
    ::SetLastError(code);
    error = last_error_text();
    return false;
  }
  return true;
}

void AppendFile::close() {
  if (!is_open()) return;
  ::CloseHandle(handle_of(handle_));
  handle_ = kClosed;
}

}  // namespace zor::frontend::host
