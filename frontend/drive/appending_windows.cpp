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

}  // namespace

AppendFile::~AppendFile() { close(); }

bool AppendFile::open(const std::string& path, std::string& error) {
  close();
  const HANDLE h = ::CreateFileW(file_path(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = last_error_text();
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

bool AppendFile::append(std::string_view bytes, std::string& error) {
  if (!is_open()) {
    error = "the file is not open";
    return false;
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
