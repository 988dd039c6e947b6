// Platform layer: the few services the system takes from the host.
//
// Files are held in a move-only owner that closes them on every path. The
// call files and the model text file open in the platform's text mode, the
// binary files as raw bytes. The console key read of the test program and
// the shared library's entry point are the only code that differs by host;
// it all lives in platform.cpp.
#pragma once

#include <cstdio>
#include <utility>

namespace zor::platform {

// An open stream, closed when the owner goes. Copying is not allowed; a move
// leaves the source empty.
class File {
 public:
  constexpr File() noexcept = default;
  explicit File(std::FILE* f) noexcept : f_(f) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : f_(std::exchange(other.f_, nullptr)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      f_ = std::exchange(other.f_, nullptr);
    }
    return *this;
  }
  ~File() { close(); }

  [[nodiscard]] std::FILE* get() const noexcept { return f_; }
  explicit operator bool() const noexcept { return f_ != nullptr; }
  // Closes the stream now; returns false when the close reported an error.
  bool close() noexcept {
    if (f_ == nullptr) return true;
    const bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  std::FILE* f_ = nullptr;
};

// The next byte of a stream that only the calling thread reads, as getc
// gives it; on POSIX without taking the stream's lock for every byte.
inline int read_byte(std::FILE* f) {
#if defined(_WIN32)
  return std::getc(f);
#else
  return getc_unlocked(f);
#endif
}

File open_text_read(const char* path);   // text mode
File open_text_write(const char* path);  // text mode, created or emptied
File open_binary_read(const char* path);  // raw bytes, no translation

// Reads one key press without echo when standard input is a terminal;
// otherwise one byte. Returns the key, or -1 at the end of input.
int _getch();

}  // namespace zor::platform
