// Host services of the front end on POSIX (see host.hpp).
#include "drive/host.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace zor::frontend::host {
namespace {

namespace fs = std::filesystem;

// Room for the paths that the interrupt handler removes. The handler may use
// only async-signal-safe calls, so the paths are laid out beforehand in fixed
// storage: every call file, then the folders from the deepest up.
constexpr std::size_t kMaxCleanupPath = 4096;
constexpr std::size_t kMaxCleanupFiles = 32;
constexpr std::size_t kMaxCleanupDirs = 8;

struct CleanupList {
  std::array<std::array<char, kMaxCleanupPath>, kMaxCleanupFiles> files{};
  std::array<std::array<char, kMaxCleanupPath>, kMaxCleanupDirs> dirs{};
  std::size_t files_num = 0;
  std::size_t dirs_num = 0;
  // The lock file, unlinked after every other file, so that a folder
  // without it is one whose removal was under way.
  std::array<char, kMaxCleanupPath> lock_file{};
};

CleanupList g_cleanup;
volatile std::sig_atomic_t g_cleanup_armed = 0;
// Set by defer_interrupts: the first ending signal only sets g_stop_signal.
volatile std::sig_atomic_t g_defer = 0;
volatile std::sig_atomic_t g_stop_signal = 0;

// The file in each private folder that names its zor: the process id, one
// line, for a person. What marks the folder as a running zor's is the lock
// held on the folder itself (flock), for the process's life: the system lets
// it go when the process ends however it ends, and it holds across PID
// namespaces sharing the folder, where a process id names nothing.
constexpr char kLockFile[] = "zor.pid";
// What private folders' names start with; all of them are inside one folder
// of this user's in the temporary folder ("zor-<uid>"), so the sweep for
// folders of a zor killed outright looks at zor's folders alone.
constexpr char kFolderPrefix[] = "zor-";
// Tries of making the private folder: another zor may remove the user's
// folder, empty, between its making and ours, or sweep ours before it is locked.
constexpr int kMakeTries = 8;

// A note the interrupt handler writes to standard error before the process
// ends (a session's path so far), laid out beforehand like the paths.
constexpr std::size_t kMaxInterruptNote = 8192;
std::array<char, kMaxInterruptNote> g_note{};
std::size_t g_note_size = 0;

void write_note() noexcept {
  std::size_t done = 0;
  while (done < g_note_size) {
    const ssize_t n = ::write(2, g_note.data() + done, g_note_size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

bool copy_path(std::array<char, kMaxCleanupPath>& slot, const std::string& path) {
  if (path.size() >= kMaxCleanupPath) return false;
  std::memcpy(slot.data(), path.c_str(), path.size() + 1);
  return true;
}

void remove_listed() noexcept {
  for (std::size_t i = 0; i < g_cleanup.files_num; ++i) {
    ::unlink(g_cleanup.files[i].data());
  }
  if (g_cleanup.lock_file[0] != '\0') ::unlink(g_cleanup.lock_file.data());
  for (std::size_t i = 0; i < g_cleanup.dirs_num; ++i) {
    ::rmdir(g_cleanup.dirs[i].data());
  }
}

// The signals whose default action ends the process: the folder goes first,
// then the signal ends the process as it would have (128 + N in the shell).
constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, kEndingSignals.size()> g_previous{};

int g_wake_pipe[2] = {-1, -1};  // written by the handlers so that poll wakes

void wake() noexcept {
  if (g_wake_pipe[1] >= 0) {
    const char byte = 1;
    const ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
    (void)ignored;
  }
}

void open_wake_pipe() {
  if (g_wake_pipe[0] < 0 && ::pipe(g_wake_pipe) == 0) {
    for (const int fd : g_wake_pipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
}

extern "C" void on_signal(int sig) {
  if (g_defer && g_stop_signal == 0) {
    g_stop_signal = sig;  // the main flow finishes its record, then ends
    wake();
    return;
  }
  if (g_cleanup_armed) remove_listed();
  write_note();
  std::signal(sig, SIG_DFL);
  std::raise(sig);  // blocked while the handler runs; delivered on return
}

// Standard output (or error) closed by its reader, as in `zor ... | head`:
// nobody is left to read, so zor ends quietly and successfully.
extern "C" void on_broken_pipe(int) {
  if (g_cleanup_armed) remove_listed();
  ::_exit(0);
}

void arm_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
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
    sigaddset(&set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  BlockEndingSignals(const BlockEndingSignals&) = delete;
  BlockEndingSignals& operator=(const BlockEndingSignals&) = delete;
  ~BlockEndingSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_{};
};

std::string temp_base() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
}

// This user's folder for zor's private folders, made (mode 0700) when
// missing; refused when it is another user's, open to others or no folder.
bool user_parent(std::string& parent, std::string& error) {
  parent = temp_base() + "/" + kFolderPrefix + std::to_string(static_cast<unsigned long>(::getuid()));
  if (::mkdir(parent.c_str(), 0700) == 0) return true;
  const int made = errno;
  struct stat st {};
  if (made != EEXIST || ::lstat(parent.c_str(), &st) != 0) {
    error = parent + ": " + std::strerror(made);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    error = parent + " is not a folder of this user's alone; remove it";
    return false;
  }
  return true;
}

// The folder opened for its lock (not followed if a link), or -1.
int open_folder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes a folder whose lock this process holds: everything in it, the
// lock file last, then the folder.
void remove_locked_folder(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == kLockFile) continue;
    std::error_code gone;
    fs::remove_all(it->path(), gone);
  }
  ::unlink((folder / kLockFile).c_str());
  ::rmdir(folder.c_str());
}

// Private folders of this user whose zor is gone (killed outright, so no
// handler ran): no process holds their lock any more, whether or not the
// lock file is still there.
void remove_abandoned_folders(const std::string& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    if (name.rfind(kFolderPrefix, 0) != 0 || ::lstat(it->path().c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
      continue;
    }
    const int fd = open_folder(it->path().string());
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) remove_locked_folder(it->path());
    ::close(fd);  // lets the lock go
  }
}

bool write_lock_file(const std::string& folder, std::string& error) {
  const std::string path = folder + "/" + kLockFile;
  std::FILE* f = std::fopen(path.c_str(), "w");
  const bool ok = f != nullptr && std::fprintf(f, "%ld\n", static_cast<long>(::getpid())) > 0;
  if (f != nullptr && std::fclose(f) != 0) return false;
  if (!ok) error = path + ": " + std::strerror(errno);
  return ok;
}

// The lock of this process's private folder, held until the process ends.
int g_folder_lock = -1;

// Makes a private folder inside parent and takes its lock. A sweep of
// another zor may take the lock of the fresh folder first and remove it:
// then the folder locked is no longer the one at the path, and another is made.
bool make_private_dir(const std::string& parent, std::string& path, std::string& error) {
  const std::string pattern = parent + "/" + kFolderPrefix + "XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    error = pattern + ": " + std::strerror(errno);
    return false;
  }
  path = fs::path(buf.data()).lexically_normal().string();
  const int fd = open_folder(path);
  struct stat held {};
  struct stat there {};
  if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
      ::lstat(path.c_str(), &there) == 0 && held.st_ino == there.st_ino && held.st_dev == there.st_dev) {
    g_folder_lock = fd;
    return true;
  }
  error = path + ": " + (fd < 0 ? std::strerror(errno) : "removed by another zor before it was locked");
  if (fd >= 0) ::close(fd);
  ::rmdir(path.c_str());
  return false;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void prepare_console() {}

std::string native_path(const std::string& path) { return path; }

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The exchange directory is a folder inside each process's private folder.
bool exchange_is_shared() { return false; }

LockState lock_exchange(std::chrono::milliseconds, std::string&) { return LockState::kHeld; }

CallSection::CallSection() = default;
CallSection::~CallSection() = default;

void set_interrupt_note(std::string_view text) {
  const BlockEndingSignals block;
  g_note_size = std::min(text.size(), kMaxInterruptNote);
  std::memcpy(g_note.data(), text.data(), g_note_size);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    SharedLibrary old(std::move(*this));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ == nullptr) return;
  ::dlclose(handle_);
}

bool SharedLibrary::open(const std::string& path, std::string& error) {
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "unknown reason";
    return false;
  }
  *this = SharedLibrary();
  handle_ = h;
  return true;
}

bool wait_until_unloaded(const std::string& path, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return true;
    ::dlclose(h);
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

bool PrivateWorkDir::create(const std::string& exchange_dir,
                            const std::vector<std::string>& call_files, std::string& error) {
  // An ending signal waits until the folder is made and its removal armed
  // (then the handler removes it), so none ends the process in between and
  // leaves the folder behind.
  const BlockEndingSignals blocked;
  std::error_code ec;
  previous_ = fs::current_path(ec).string();
  if (ec) {
    error = "cannot read the working directory: " + ec.message();
    return false;
  }
  std::string parent;
  bool made = false;
  for (int attempt = 0; attempt < kMakeTries && !made; ++attempt) {
    made = user_parent(parent, error);
    if (made && attempt == 0) remove_abandoned_folders(parent);
    made = made && make_private_dir(parent, path_, error);
  }
  if (!made) {
    error = "cannot make a temporary folder: " + error;
    return false;
  }
  parent_ = parent;
  // Listed first, so that whatever ends the process removes it with the rest.
  g_cleanup = CleanupList{};
  copy_path(g_cleanup.lock_file, (fs::path(path_) / kLockFile).string());
  if (!write_lock_file(path_, error)) {
    error = "cannot mark the temporary folder as zor's: " + error;
    remove();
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

  bool fits = call_files.size() < kMaxCleanupFiles;
  for (const std::string& name : call_files) {
    if (!fits) break;
    fits = copy_path(g_cleanup.files[g_cleanup.files_num++], (exchange / name).string());
  }
  // The folders from the exchange directory up to the private folder itself.
  const fs::path root(path_);
  if (private_exchange) {
    for (fs::path dir = exchange; fits && dir != root && dir.has_relative_path();
         dir = dir.parent_path()) {
      fits = g_cleanup.dirs_num + 1 < kMaxCleanupDirs &&
             copy_path(g_cleanup.dirs[g_cleanup.dirs_num++], dir.string());
    }
  }
  if (fits) fits = copy_path(g_cleanup.dirs[g_cleanup.dirs_num++], path_);
  // The user's folder goes too when no other zor's folder is left in it.
  if (fits) fits = g_cleanup.dirs_num < kMaxCleanupDirs && copy_path(g_cleanup.dirs[g_cleanup.dirs_num++], parent_);
  if (!fits) {
    error = "the temporary folder's path is too long: " + path_;
    remove();
    return false;
  }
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
  const BlockEndingSignals blocked;
  if (g_cleanup.files_num >= kMaxCleanupFiles ||
      !copy_path(g_cleanup.files[g_cleanup.files_num], place.string())) {
    error = "the private folder's path is too long: " + place.string();
    return false;
  }
  ++g_cleanup.files_num;
  std::error_code ec;
  fs::create_symlink(target, place, ec);
  if (!ec) return true;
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
  // The handlers stay armed until the folder is gone: an ending signal now
  // removes what is left and ends the process at once (nothing is deferred).
  g_defer = 0;
  std::error_code ec;
  // The call files of an absolute (shared) exchange directory go one by one;
  // those inside the folder go with it.
  const std::string inside = path_ + "/";
  for (std::size_t i = 0; i < g_cleanup.files_num; ++i) {
    const char* file = g_cleanup.files[i].data();
    if (std::strncmp(file, inside.c_str(), inside.size()) != 0) fs::remove(file, ec);
  }
  fs::current_path(previous_, ec);
  remove_locked_folder(path_);
  ::rmdir(parent_.c_str());  // only when empty: another zor's folder keeps it
  const BlockEndingSignals blocked;
  g_cleanup_armed = 0;
  disarm_interrupts();
  if (g_folder_lock >= 0) ::close(g_folder_lock);
  g_folder_lock = -1;
  path_.clear();
}

PrivateWorkDir::~PrivateWorkDir() { remove(); }

void end_quietly_on_broken_pipe() {
  struct sigaction action {};
  action.sa_handler = on_broken_pipe;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

std::string executable_dir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path().string();
}

std::string shared_library_file(const std::string& base) {
#if defined(__APPLE__)
  return "lib" + base + ".dylib";
#else
  return "lib" + base + ".so";
#endif
}

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) != 0;
}

bool stdout_takes_colour() { return stdout_is_terminal(); }

bool stdin_is_terminal() {
  return ::isatty(STDIN_FILENO) != 0;
}

bool is_terminal(int fd) {
  return ::isatty(fd) != 0;
}

// A terminal that hung up answers isatty with EIO, anything else with ENOTTY.
bool terminal_hung_up(int fd) { return ::isatty(fd) == 0 && errno == EIO; }

std::size_t terminal_columns() {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  }
  return 0;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// ---- Worker processes ----

std::string executable_path() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

int processor_count() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set_environment(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

namespace {
extern "C" void on_stop_signal(int sig) {
  if (g_stop_signal == 0) g_stop_signal = sig;
  wake();
}

// Reads until the end of fd; false on a read error.
bool read_to_end(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}
}  // namespace

void catch_stop_signals() {
  open_wake_pipe();
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int sig : kEndingSignals) {
    struct sigaction previous {};
    ::sigaction(sig, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;  // ignored by the caller (nohup): stays so
    ::sigaction(sig, &action, nullptr);
  }
}

int stop_signal() { return g_stop_signal; }

void defer_interrupts() {
  open_wake_pipe();
  g_defer = 1;
}

namespace {
LineRead hung_up() {
  if (g_stop_signal == 0) g_stop_signal = SIGHUP;
  return LineRead::kStopped;
}
}  // namespace

LineRead read_input_line(std::string& line) {
  line.clear();
  // Byte by byte from the descriptor itself: nothing is kept in a buffer
  // that poll cannot see, and a caught signal wakes the wait.
  for (;;) {
    if (g_stop_signal != 0) return LineRead::kStopped;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return LineRead::kEnd;
    if (fds[0].revents == 0) continue;
    // A terminal that hung up (its window closed, its master end gone) is
    // the hang-up it is, whether SIGHUP or the failed read comes first: the
    // session ends as interrupted by SIGHUP, not as answers that ended.
    // (A terminal that hung up answers isatty with EIO, not ENOTTY.)
    const bool terminal = ::isatty(STDIN_FILENO) != 0 || errno == EIO;
    if (terminal && (fds[0].revents & (POLLHUP | POLLERR)) != 0) return hung_up();
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno == EIO && terminal) return hung_up();
    if (n <= 0 || c == '\n') {
      // A last line without its line end counts as a line; CRLF ends one too.
      const bool any = n > 0 || !line.empty();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return any ? LineRead::kLine : LineRead::kEnd;
    }
    line.push_back(c);
  }
}

void end_as_hang_up() {
  if (g_cleanup_armed) remove_listed();
  reraise(SIGHUP);
}

void reraise(int sig) {
  std::fflush(nullptr);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  std::_Exit(128 + sig);
}

bool can_copy_process() { return true; }

bool run_in_copy(const std::function<std::string()>& work, std::string& answer,
                 std::string& error) {
  int fds[2];
  if (::pipe(fds) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a copy computes only; it ends with its caller
#endif
    int code = 0;
    try {
      write_all(fds[1], work());
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  ::close(fds[1]);
  answer.clear();
  const bool read_ok = read_to_end(fds[0], answer);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!read_ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = WIFSIGNALED(status) ? "the session process ended by signal " +
                                      std::to_string(WTERMSIG(status))
                                : std::string("the session process failed");
    return false;
  }
  return true;
}

WorkerPool::~WorkerPool() { stop_all(); }

bool WorkerPool::start(const std::vector<std::string>& argv, int count, std::string& error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (int i = 0; i < count; ++i) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      error = std::string("cannot connect a worker: ") + std::strerror(errno);
      return false;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
      error = std::string("cannot start a worker: ") + std::strerror(errno);
      ::close(pair[0]);
      ::close(pair[1]);
      return false;
    }
    if (pid == 0) {
      ::setpgid(0, 0);
#if defined(__linux__)
      // The worker ends (removing its folder) as soon as this process dies,
      // even by SIGKILL; elsewhere the end of its input ends it.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() == 1) ::_exit(0);
#endif
      for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(sig, SIG_DFL);
      ::dup2(pair[1], STDIN_FILENO);
      ::dup2(pair[1], STDOUT_FILENO);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::setpgid(pid, pid);  // also here, so that the group exists before any kill
    ::close(pair[1]);
    workers_.push_back({static_cast<long>(pid), pair[0], {}, true});
  }
  return true;
}

bool WorkerPool::send(int worker, const std::string& line) {
  Worker& w = workers_.at(static_cast<std::size_t>(worker));
  if (w.fd < 0) return false;
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(w.fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void WorkerPool::close_input(int worker) {
  Worker& w = workers_.at(static_cast<std::size_t>(worker));
  if (w.fd >= 0) ::shutdown(w.fd, SHUT_WR);
}

WorkerPool::Event WorkerPool::next(int timeout_ms) {
  Event event;
  for (;;) {
    if (g_stop_signal != 0) {
      event.kind = Event::kInterrupted;
      return event;
    }
    // A whole line already read comes first.
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      Worker& w = workers_[i];
      const std::size_t end = w.pending.find('\n');
      if (end != std::string::npos) {
        event.kind = Event::kLine;
        event.worker = static_cast<int>(i);
        event.line = w.pending.substr(0, end);
        w.pending.erase(0, end + 1);
        return event;
      }
    }
    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      if (workers_[i].open && workers_[i].fd >= 0) {
        fds.push_back({workers_[i].fd, POLLIN, 0});
        owner.push_back(i);
      }
    }
    if (fds.empty()) {
      event.kind = Event::kEnded;
      return event;
    }
    if (g_wake_pipe[0] >= 0) fds.push_back({g_wake_pipe[0], POLLIN, 0});
    const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      event.kind = Event::kTimeout;
      return event;
    }
    for (std::size_t k = 0; k < owner.size(); ++k) {
      if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Worker& w = workers_[owner[k]];
      char buf[4096];
      const ssize_t n = ::read(w.fd, buf, sizeof buf);
      if (n > 0) {
        w.pending.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        w.open = false;
        if (w.pending.find('\n') == std::string::npos) {
          event.kind = Event::kEnded;
          event.worker = static_cast<int>(owner[k]);
          return event;
        }
      }
    }
  }
}

void WorkerPool::stop_all() noexcept {
  // SIGTERM first: a worker (and each copy it made) then removes its folder
  // as any zor does on that signal. What has not ended after a while is
  // killed outright.
  for (Worker& w : workers_) {
    if (w.pid > 0) ::kill(-static_cast<pid_t>(w.pid), SIGTERM);
  }
  constexpr int kGraceSteps = 200;  // of 10 ms
  for (int step = 0; step < kGraceSteps; ++step) {
    bool running = false;
    for (Worker& w : workers_) {
      if (w.pid <= 0) continue;
      int status = 0;
      const pid_t r = ::waitpid(static_cast<pid_t>(w.pid), &status, WNOHANG);
      if (r == static_cast<pid_t>(w.pid) || (r < 0 && errno == ECHILD)) {
        ::kill(-static_cast<pid_t>(w.pid), SIGKILL);  // copies it left behind
        w.pid = -1;
      } else {
        running = true;
      }
    }
    if (!running) break;
    ::usleep(10000);
  }
  for (Worker& w : workers_) {
    if (w.pid > 0) {
      ::kill(-static_cast<pid_t>(w.pid), SIGKILL);
      int status = 0;
      while (::waitpid(static_cast<pid_t>(w.pid), &status, 0) < 0 && errno == EINTR) {
      }
      w.pid = -1;
    }
    if (w.fd >= 0) ::close(w.fd);
    w.fd = -1;
    w.open = false;
  }
}

namespace {

// Hands on_line every whole line of pending, keeping the unfinished rest.
void take_lines(int stream, std::string& pending,
                const std::function<void(int, const std::string&)>& on_line) {
  std::size_t end = 0;
  while ((end = pending.find('\n')) != std::string::npos) {
    on_line(stream, pending.substr(0, end));
    pending.erase(0, end + 1);
  }
}

int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 128;
}

}  // namespace

int run_child(const std::vector<std::string>& argv,
              const std::function<void(int stream, const std::string& line)>& on_line,
              int idle_ms, const std::function<void()>& on_idle, std::string& error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    error = std::string("cannot connect a child process: ") + std::strerror(errno);
    for (const int fd : {out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return -1;
  }
  const pid_t parent = ::getpid();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(128 + SIGTERM);  // the parent went before the call
#endif
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(sig, SIG_DFL);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  (void)parent;
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    error = std::string("cannot start a child process: ") + std::strerror(errno);
    ::close(out[0]);
    ::close(err[0]);
    return -1;
  }
  std::array<int, 2> fds{out[0], err[0]};
  std::array<std::string, 2> pending;
  while (fds[0] >= 0 || fds[1] >= 0) {
    std::array<pollfd, 2> polled{pollfd{fds[0], POLLIN, 0}, pollfd{fds[1], POLLIN, 0}};
    const int ready = ::poll(polled.data(), polled.size(), idle_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      on_idle();
      continue;
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k] < 0 || (polled[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[k], buf, sizeof buf);
      if (n > 0) {
        pending[k].append(buf, static_cast<std::size_t>(n));
        take_lines(static_cast<int>(k) + 1, pending[k], on_line);
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k]);
        fds[k] = -1;
        if (!pending[k].empty()) on_line(static_cast<int>(k) + 1, pending[k]);
        pending[k].clear();
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = std::string("cannot wait for a child process: ") + std::strerror(errno);
      return -1;
    }
  }
  return exit_status(status);
}

}  // namespace zor::frontend::host
