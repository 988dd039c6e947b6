// Platform layer: file opening, the console key read and the Windows entry
// point. Everything host-specific of the system is in this file.
#include "platform/platform.hpp"
#include "platform/threads.hpp"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <conio.h>
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace zor::platform {

namespace {

// Windows reads "\r\n" as "\n" and writes "\n" as "\r\n" in text mode. The
// mode is asked for by name there, since a program may change the default.
#if defined(_WIN32)
constexpr char kTextRead[] = "rt";
constexpr char kTextWrite[] = "wt";
#else
constexpr char kTextRead[] = "r";
constexpr char kTextWrite[] = "w";
#endif

// Only regular files are call files or model files. POSIX opens a directory
// for reading and then fails every read, which the readers would take for an
// empty file, and opening a FIFO waits for a writer that may never come;
// both count as files that cannot be opened, as a directory does on Windows.
// A path that does not exist yet may be created for writing.
bool usable(const char* path, bool must_exist) {
#if defined(_WIN32)
  (void)path;
  (void)must_exist;
  return true;
#else
  struct stat st {};
  if (::stat(path, &st) != 0) return !must_exist;
  return S_ISREG(st.st_mode);
#endif
}

File open_checked(const char* path, const char* mode, bool must_exist) {
  if (path == nullptr || !usable(path, must_exist)) return File();
  return File(std::fopen(path, mode));
}

}  // namespace

File open_text_read(const char* path) { return open_checked(path, kTextRead, true); }

File open_text_write(const char* path) { return open_checked(path, kTextWrite, false); }

File open_binary_read(const char* path) { return open_checked(path, "rb", true); }

#if defined(_WIN32)

// A console waits for one key without echo (conio). A standard input that is
// a file or a pipe gives one byte instead, so a script never hangs: conio
// would wait on the console whatever the standard input is.
int _getch() {
  DWORD mode = 0;
  if (::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0) return ::_getch();
  const int c = std::fgetc(stdin);
  return c == EOF ? -1 : c;
}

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
// Entry point of the shared library, called on load, unload and thread start
// and end: success for every reason. Only an unload by FreeLibrary (reserved
// null) does anything: it lets the worker pool drop its thread handles (its
// threads have all let go of the DLL by then). At process exit nothing runs.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) zor::platform::unloading();
  return TRUE;
}
#endif
