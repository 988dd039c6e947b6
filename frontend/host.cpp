// Host services of the front end (see host.hpp).
#include "host.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zor::frontend::host {
namespace {

namespace fs = std::filesystem;

// Room for the paths that the interrupt handler removes. The handler may use
// only async-signal-safe calls, so the paths are laid out beforehand in fixed
// storage: every call file, then the folders from the deepest up.
constexpr std::size_t kMaxCleanupPath = 4096;
// PrivateWorkDir::create fails when its call files exceed this, rather than leave some unlisted.
// Links added later take slots from the same array.
constexpr std::size_t kMaxCleanupFiles = 32;
// One slot is kept for the private folder itself, which leaves seven for the exchange directory's
// levels.
constexpr std::size_t kMaxCleanupDirs = 8;

// Only the first files_num and dirs_num slots count; each holds a null-terminated path that a
// handler can pass straight to the system.
struct CleanupList {
  std::array<std::array<char, kMaxCleanupPath>, kMaxCleanupFiles> files{};
  std::array<std::array<char, kMaxCleanupPath>, kMaxCleanupDirs> dirs{};
  std::size_t files_num = 0;
  std::size_t dirs_num = 0;
};

// One list for the whole process, as a signal handler receives no object. It therefore describes a
// single private folder at a time.
CleanupList g_cleanup;
// Handlers touch the list only while this is nonzero. sig_atomic_t is the type that a handler and
// the code it interrupts may share.
volatile std::sig_atomic_t g_cleanup_armed = 0;

// The terminating null needs a byte too, so the longest path that fits has 4095 characters.
bool copy_path(std::array<char, kMaxCleanupPath>& slot, const std::string& path) {
  if (path.size() >= kMaxCleanupPath) return false;
  std::memcpy(slot.data(), path.c_str(), path.size() + 1);
  return true;
}

// Runs inside signal handlers, so nothing here may allocate, lock or throw. Failures are ignored:
// a listed file may not exist yet.
void remove_listed() noexcept {
  for (std::size_t i = 0; i < g_cleanup.files_num; ++i) {
#if defined(_WIN32)
    DeleteFileA(g_cleanup.files[i].data());
#else
    ::unlink(g_cleanup.files[i].data());
#endif
  }
  // Folders come after the files and deepest first, because these calls remove only empty folders.
  for (std::size_t i = 0; i < g_cleanup.dirs_num; ++i) {
#if defined(_WIN32)
    RemoveDirectoryA(g_cleanup.dirs[i].data());
#else
    ::rmdir(g_cleanup.dirs[i].data());
#endif
  }
}

#if defined(_WIN32)
BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    if (g_cleanup_armed) remove_listed();
  }
  return FALSE;  // let the default handler end the process
}

void arm_interrupts() { SetConsoleCtrlHandler(on_console_event, TRUE); }
void disarm_interrupts() { SetConsoleCtrlHandler(on_console_event, FALSE); }

// The console handler runs on a thread of its own; the list changes only
// while it is unarmed.
class BlockEndingSignals {
 public:
  // Keeps the earlier value instead of assuming 1, so the destructor does not arm a list that was
  // unarmed before.
  BlockEndingSignals() : armed_(g_cleanup_armed) { g_cleanup_armed = 0; }
  BlockEndingSignals(const BlockEndingSignals&) = delete;
  BlockEndingSignals& operator=(const BlockEndingSignals&) = delete;
  ~BlockEndingSignals() { g_cleanup_armed = armed_; }

 private:
  std::sig_atomic_t armed_;
};

bool make_private_dir(std::string& path, std::string& error) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  const unsigned long pid = GetCurrentProcessId();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "zor-%lu-%u", pid, attempt);
    const fs::path candidate = base / name;
    // Creation fails if the name exists, so success means this call made the folder. Process 4120
    // tries zor-4120-0, then zor-4120-1, up to 99.
    if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
      path = candidate.string();
      return true;
    }
  }
  error = "no free temporary folder name";
  return false;
}
#else
// The signals whose default action ends the process: the folder goes first,
// then the signal ends the process as it would have (128 + N in the shell).
constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// What arm_interrupts found for each signal, at the same index as in kEndingSignals, for
// disarm_interrupts to put back.
std::array<struct sigaction, kEndingSignals.size()> g_previous{};

extern "C" void on_signal(int sig) {
  if (g_cleanup_armed) remove_listed();
  // The default action must be back before the raise; otherwise the signal would enter this
  // handler again instead of ending the process.
  std::signal(sig, SIG_DFL);
  std::raise(sig);  // blocked while the handler runs; delivered on return
}

// Standard output (or error) closed by its reader, as in `zor ... | head`:
// nobody is left to read, so zor ends quietly and successfully.
extern "C" void on_broken_pipe(int) {
  // _exit runs no destructors, so PrivateWorkDir would never remove its folder; the listed paths
  // have to go here.
  if (g_cleanup_armed) remove_listed();
  ::_exit(0);
}

void arm_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Blocks all the ending signals while one is handled, so a second one cannot start another walk
  // of the list halfway through.
  for (const int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &g_previous[i]);
    // A signal the caller set to be ignored (nohup) stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kEndingSignals[i], &action, nullptr);
  }
}

void disarm_interrupts() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  }
}

// Signals that could arrive while the cleanup list changes, blocked for as
// long as the object lives.
class BlockEndingSignals {
 public:
  BlockEndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kEndingSignals) sigaddset(&set, sig);
    // on_broken_pipe walks the list as well, so SIGPIPE has to wait like the others.
    sigaddset(&set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  BlockEndingSignals(const BlockEndingSignals&) = delete;
  BlockEndingSignals& operator=(const BlockEndingSignals&) = delete;
  // Restores the mask found at construction, so signals that the caller had already blocked stay
  // blocked. Those that arrived meanwhile are delivered now.
  ~BlockEndingSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_{};
};

bool make_private_dir(std::string& path, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  pattern += "/zor-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    error = pattern + ": " + std::strerror(errno);
    return false;
  }
  // create compares this path with parents of a normalized one. With TMPDIR '/tmp/.', the raw
  // '/tmp/./zor-ab12cd' would never equal '/tmp/zor-ab12cd'.
  path = fs::path(buf.data()).lexically_normal().string();
  return true;
}
#endif

}  // namespace

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    // Takes over the present handle and closes it at the end of this block, after the new one is
    // in place. The self-move check keeps the handle from being closed by its own assignment.
    SharedLibrary old(std::move(*this));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  ::dlclose(handle_);
#endif
}

bool SharedLibrary::open(const std::string& path, std::string& error) {
#if defined(_WIN32)
  HMODULE h = LoadLibraryA(path.c_str());
  if (h == nullptr) {
    char reason[32];
    std::snprintf(reason, sizeof reason, "error %lu", GetLastError());
    error = reason;
    return false;
  }
  *this = SharedLibrary();
  handle_ = h;
#else
  // The new library is loaded before the old one is let go, so a failed open leaves the current
  // one usable. RTLD_NOW makes unresolved functions fail here rather than at their first call.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "unknown reason";
    return false;
  }
  *this = SharedLibrary();
  handle_ = h;
#endif
  return true;
}

void* SharedLibrary::symbol(const char* name) const {
  // Null stands both for no open library and for a name that is not found. The pointer is of use
  // only while this object keeps the library open.
  if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return ::dlsym(handle_, name);
#endif
}

bool PrivateWorkDir::create(const std::string& exchange_dir,
                            const std::vector<std::string>& call_files, std::string& error) {
  std::error_code ec;
  // Read before anything is made, since remove needs it to go back. From the folder's creation on,
  // each failure below calls remove, which undoes the steps taken so far.
  previous_ = fs::current_path(ec).string();
  if (ec) {
    error = "cannot read the working directory: " + ec.message();
    return false;
  }
  if (!make_private_dir(path_, error)) {
    error = "cannot make a temporary folder: " + error;
    return false;
  }
  fs::current_path(path_, ec);
  if (ec) {
    error = "cannot enter " + path_ + ": " + ec.message();
    remove();
    return false;
  }
  // A relative exchange directory lands inside the private folder; an
  // absolute one (a drive path on Windows) is shared with other callers.
  const bool private_exchange = fs::path(exchange_dir).is_relative();
  const fs::path exchange =
      private_exchange ? (fs::path(path_) / exchange_dir).lexically_normal() : fs::path(exchange_dir);
  fs::create_directories(exchange, ec);
  if (ec) {
    error = "cannot make " + exchange.string() + ": " + ec.message();
    remove();
    return false;
  }

  // Filled while unarmed; the handlers are let in only once the list is complete.
  g_cleanup = CleanupList{};
  bool fits = call_files.size() <= kMaxCleanupFiles;
  for (const std::string& name : call_files) {
    if (!fits) break;
    fits = copy_path(g_cleanup.files[g_cleanup.files_num++], (exchange / name).string());
  }
  // The folders from the exchange directory up to the private folder itself.
  const fs::path root(path_);
  if (private_exchange) {
    // For the exchange directory 'a/b' this lists a/b and then a; the private folder follows below
    // as the last entry. A shared exchange directory is never listed, so only its call files are
    // removed.
    for (fs::path dir = exchange; fits && dir != root && dir.has_relative_path();
         dir = dir.parent_path()) {
      fits = g_cleanup.dirs_num + 1 < kMaxCleanupDirs &&
             copy_path(g_cleanup.dirs[g_cleanup.dirs_num++], dir.string());
    }
  }
  if (fits) fits = copy_path(g_cleanup.dirs[g_cleanup.dirs_num++], path_);
  if (!fits) {
    error = "the temporary folder's path is too long: " + path_;
    remove();
    return false;
  }
  // Comes after the last slot is written: a handler that ran earlier could act on a half-filled
  // list.
  g_cleanup_armed = 1;
  arm_interrupts();
  return true;
}

bool PrivateWorkDir::add_link(const std::string& name, const std::string& target,
                              std::string& error) {
  if (path_.empty()) {
    error = "no private folder";
    return false;
  }
  const fs::path place = fs::path(path_) / name;
  // Lives until the function returns, so no ending signal falls between listing the path and
  // making the link or copy.
  const BlockEndingSignals blocked;
  if (g_cleanup.files_num >= kMaxCleanupFiles ||
      !copy_path(g_cleanup.files[g_cleanup.files_num], place.string())) {
    error = "the private folder's path is too long: " + place.string();
    return false;
  }
  // Counted even if the link then fails; removing a path that does not exist does no harm.
  ++g_cleanup.files_num;
  std::error_code ec;
#if !defined(_WIN32)
  fs::create_symlink(target, place, ec);
  if (!ec) return true;
#endif
  // No link (Windows without the right, a file system without links): a
  // copy, which only a regular file can give.
  if (!fs::is_regular_file(target, ec)) {
    error = "cannot link to " + target;
    return false;
  }
  fs::copy_file(target, place, ec);
  if (ec) {
    error = "cannot copy " + target + ": " + ec.message();
    return false;
  }
  return true;
}

void PrivateWorkDir::remove() noexcept {
  if (path_.empty()) return;
  // Unarmed first, so a handler does not walk the list while the same paths are being removed
  // here.
  g_cleanup_armed = 0;
  disarm_interrupts();
  std::error_code ec;
  // The call files of an absolute (shared) exchange directory go one by one.
  for (std::size_t i = 0; i < g_cleanup.files_num; ++i) fs::remove(g_cleanup.files[i].data(), ec);
  // The process has to leave the folder before deleting it; Windows refuses to remove a current
  // directory.
  fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
  // An empty path marks the work as done, so the destructor can follow an explicit remove without
  // effect.
  path_.clear();
}

PrivateWorkDir::~PrivateWorkDir() { remove(); }

void end_quietly_on_broken_pipe() {
#if !defined(_WIN32)
  struct sigaction action {};
  action.sa_handler = on_broken_pipe;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
#endif
}

std::string executable_dir() {
#if defined(_WIN32)
  char buf[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  // A result that fills the buffer means the path was cut short; an empty string is returned
  // instead of a wrong folder.
  if (n == 0 || n >= MAX_PATH) return {};
  return fs::path(std::string(buf, n)).parent_path().string();
#else
  std::error_code ec;
  // Systems without /proc, macOS among them, give an empty string here.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path().string();
#endif
}

std::string shared_library_file(const std::string& base) {
#if defined(_WIN32)
  return base + ".dll";
#elif defined(__APPLE__)
  return "lib" + base + ".dylib";
#else
  return "lib" + base + ".so";
#endif
}

bool stdout_is_terminal() {
#if defined(_WIN32)
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
  return ::isatty(STDOUT_FILENO) != 0;
#endif
}

bool stdin_is_terminal() {
#if defined(_WIN32)
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
  return ::isatty(STDIN_FILENO) != 0;
#endif
}

bool is_terminal(int fd) {
#if defined(_WIN32)
  return _isatty(fd) != 0;
#else
  return ::isatty(fd) != 0;
#endif
}

std::size_t terminal_columns() {
#if defined(_WIN32)
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(which), &info) != 0) {
      // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
      const int columns = info.srWindow.Right - info.srWindow.Left + 1;
      if (columns > 0) return static_cast<std::size_t>(columns);
    }
  }
#else
  // Standard error is asked second, so the width is still found when only standard output goes to
  // a pipe or file.
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  }
#endif
  // 0 means that neither stream is a terminal with a known width; the caller has to choose a width
  // itself.
  return 0;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
#if defined(_WIN32)
    const int n = _write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (n <= 0) return;
#else
    const ssize_t n = ::write(fd, text.data(), text.size());
    // A signal interrupted the call before anything was written, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // Any other failure drops the rest without a report, as the function returns nothing.
    if (n <= 0) return;
#endif
    // A write may take only part of the text, as pipes and terminals often do; the loop goes on
    // with what is left.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace zor::frontend::host
