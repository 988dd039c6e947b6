// A file zor adds records to: opened for appending, so that the system puts
// every write at the file's end as one piece, whatever other processes
// append to the same file at the same time (POSIX O_APPEND; Windows
// FILE_APPEND_DATA without FILE_WRITE_DATA). One file per system behind this header
// (appending_posix.cpp, appending_windows.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zor::frontend::host {

class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Opens the UTF-8 path for appending (made when missing); false with the
  // system's reason.
  bool open(const std::string& path, std::string& error);
  [[nodiscard]] bool is_open() const { return handle_ != kClosed; }
  // Writes line at the end in one system write (what a short write left is
  // written after it), on a line of its own: after a line end when the file
  // ends inside a line, as a write a full disk cut leaves it. zor's writers
  // of the file take turns (a lock held for the write), so none sees another's
  // write half done. False with the reason when not all was written.
  bool append_line(std::string_view line, std::string& error);
  // Hands what was written to the disk itself; false with the reason.
  bool sync(std::string& error);
  void close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace zor::frontend::host
