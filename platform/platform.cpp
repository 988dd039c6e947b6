// Platform layer: file opening, the console key read and the Windows entry
// point. Everything host-specific of the system is in this file.
#include "platform/platform.hpp"

#if defined(_WIN32)
#include <conio.h>
#include <windows.h>
#else
#include <cerrno>
#include <termios.h>
#include <unistd.h>
#endif

namespace zor::platform {

File open_text_read(const char* path) { return File(std::fopen(path, "r")); }

File open_text_write(const char* path) { return File(std::fopen(path, "w")); }

File open_binary_read(const char* path) { return File(std::fopen(path, "rb")); }

#if defined(_WIN32)

int _getch() { return ::_getch(); }

#else

namespace {

int read_byte() {
  unsigned char c = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n == 0) return -1;
    // A signal may interrupt the wait; anything else ends the input.
    if (errno != EINTR) return -1;
  }
}

}  // namespace

int _getch() {
  termios saved{};
  if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved) != 0) return read_byte();
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  const int key = read_byte();
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return key;
}

#endif

}  // namespace zor::platform

#if defined(_WIN32)
// Entry point of the shared library: nothing is set up or torn down.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
