// drive/: the one room that knows the operating system and the library. It
// owns the library driver (library.hpp: the ten calls through their files),
// the console (console.hpp) and the host services below; each system has its
// own file behind this one header (host_posix.cpp, host_windows.cpp), so no
// #ifdef runs through the commands. It decides nothing and formats no answer.
//
// Host services of the front end: the program's arguments and console,
// loading the shared library, the lock on a machine-wide exchange directory,
// the private working directory and its removal (also when the process is
// interrupted), the executable's own folder, terminal detection and worker
// processes. Strings are UTF-8 on every system.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zor::frontend::host {

// ---- The process ----

// The program's arguments, argv[0] first, as UTF-8. Windows hands argv over
// in the ANSI code page, which loses characters, so there they are read
// again from the UTF-16 command line; elsewhere they are argv as it is.
std::vector<std::string> arguments(int argc, char** argv);

// Makes standard output and error carry UTF-8 text and "\n" line ends as
// they are, byte for byte as on POSIX (Windows: binary mode, the console's
// code pages set to UTF-8 and put back at exit, virtual-terminal sequences
// turned on where the console has them). Nothing to do on POSIX.
void prepare_console();

// A path as the system writes it for a person ("C:\TempZORTool" on Windows).
std::string native_path(const std::string& path);

// Whether two paths (UTF-8) lead to one existing file, whatever links,
// drives or spellings lead there: POSIX by device and inode, Windows by
// volume serial and file index, or the same final path.
bool same_file(const std::string& a, const std::string& b);

// ---- The exchange directory ----

// Whether the library's exchange directory is one for the whole machine
// (Windows: a drive path every program that loads the library shares) rather
// than a folder inside each process's private folder (POSIX).
bool exchange_is_shared();

enum class LockState { kHeld, kBusy, kFailed };
// Takes the machine-wide lock that lets one zor at a time use a shared
// exchange directory, and keeps it until the process ends (a process that
// ends without letting go, killed, leaves it to the next). Waits at most
// `wait` while another process holds it (kBusy after that); kFailed with a
// reason when the lock cannot be made. kHeld at once where the directory is
// private, when this process holds the lock already, and in a worker
// process (WorkerPool) whose parent holds it.
LockState lock_exchange(std::chrono::milliseconds wait, std::string& error);

// Held around each library call (its input file written, the call made, its
// output read). On Windows an interruption runs on a thread of its own: it
// waits for the call under way, whose files are open, and then no further
// call starts, so every file can be removed. Nothing on POSIX, where the
// handler runs in place of the interrupted call.
class CallSection {
 public:
  CallSection();
  CallSection(const CallSection&) = delete;
  CallSection& operator=(const CallSection&) = delete;
  ~CallSection();
};

// Waits, up to `wait`, until no library of that path is loaded in this
// process any more: threads of the library's own may hold it a while after
// its last owner let it go. False when it is still loaded then.
bool wait_until_unloaded(const std::string& path, std::chrono::milliseconds wait);

// A loaded shared library, unloaded when the owner goes. Move-only.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  ~SharedLibrary();

  // Loads the library at path; on failure returns false and sets error to
  // the loader's own reason.
  bool open(const std::string& path, std::string& error);
  // Address of an exported function of the library, or nullptr.
  [[nodiscard]] void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// A fresh temporary folder, made the working directory while the object
// lives, holding the exchange directory where that is a path relative to it
// (POSIX). On POSIX it is made inside this user's folder "zor-<uid>" of the
// temporary folder, which holds every zor's private folder and goes with
// the last; the process holds a lock on its folder (flock) for its life,
// and a file zor.pid names the process for a person. Making one first
// removes this user's folders whose lock no process holds (a zor killed
// outright), looking at zor's own folders alone; a removal unlinks the lock
// file last. Where the exchange directory is an
// absolute path shared by the machine (Windows), the folder is made inside
// it, the exchange directory is made when missing and never removed, and a
// call file found there before is put aside and back again when the folder
// goes. Leaving
// restores the previous working directory and removes the folder with all it
// holds. While it exists, SIGINT, SIGTERM, SIGHUP and SIGQUIT (on Windows
// Ctrl-C, Ctrl-Break, closing the console and a WorkerPool's stop) remove
// the call files named
// at creation, the links added and the folders, then end the process as the
// signal would have; a signal ignored when the folder was made (nohup) stays
// ignored. A broken pipe removes them too (see end_quietly_on_broken_pipe).
class PrivateWorkDir {
 public:
  PrivateWorkDir() = default;
  PrivateWorkDir(const PrivateWorkDir&) = delete;
  PrivateWorkDir& operator=(const PrivateWorkDir&) = delete;
  ~PrivateWorkDir();

  // Makes the folder, the exchange directory inside it and enters it.
  // call_files are the names (relative to the exchange directory) of every
  // file the front end may leave there. Returns false with a reason on error.
  bool create(const std::string& exchange_dir, const std::vector<std::string>& call_files,
              std::string& error);
  // Puts a link to target (an absolute path) at name inside the folder, or a
  // copy where the host makes no link (Windows), removed with the folder.
  // Lets the library open a file through a short ASCII path free of commas
  // whatever the target's own path holds (on Windows, also characters the
  // ANSI code page the library reads paths in has not). Returns false with
  // a reason on error.
  bool add_link(const std::string& name, const std::string& target, std::string& error);
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  void remove() noexcept;
  std::string path_;
  std::string previous_;
  std::string parent_;  // POSIX: this user's folder holding every zor's private folder
};

// From now on a write to a closed pipe (a reader such as `head` gone) ends
// the process at once with status 0 and no message, after removing a
// PrivateWorkDir's files. No effect on Windows.
void end_quietly_on_broken_pipe();

// Text written to standard error when a PrivateWorkDir's interrupt handling
// ends the process (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT): a session's path so
// far. Cut at 8192 bytes; empty for none.
void set_interrupt_note(std::string_view text);

// Folder of the running executable, empty when the host cannot tell.
std::string executable_dir();
// File name of a shared library called base on this host (lib<base>.so, ...).
std::string shared_library_file(const std::string& base);
bool stdout_is_terminal();
bool stdin_is_terminal();
// Whether standard output is a terminal that shows colour sequences (on
// Windows, a console with virtual-terminal processing).
bool stdout_takes_colour();
// Whether the file descriptor (0, 1, 2 or another open one) is a terminal.
bool is_terminal(int fd);
// Whether the file descriptor is a terminal that hung up (its window
// closed); false on Windows, where a closed console ends the process.
bool terminal_hung_up(int fd);
// Columns of the terminal on standard output, else on standard error; 0
// when neither is a terminal.
std::size_t terminal_columns();
// Writes all of text to the file descriptor, retrying after interruptions;
// false when a write failed (a terminal that hung up, a closed pipe), which
// a caller with no better place to report it may ignore.
bool write_all(int fd, std::string_view text);

// ---- Worker processes (zor evaluate) ----

// Path of the running executable, empty when the host cannot tell.
std::string executable_path();
// Processors this process may use (at least 1).
int processor_count();

// A variable of this process's environment (none when unset), and setting
// it (or, with none, removing it); the processes it starts inherit it.
std::optional<std::string> environment(const char* name);
void set_environment(const char* name, const std::optional<std::string>& value);

// Whether run_in_copy can copy this process (POSIX fork; Windows cannot).
bool can_copy_process();
// Runs work in a copy of this process that starts from its exact state (the
// loaded library included) and hands back the text work returns; the copy
// ends without running any destructor, so this process's state stays as it
// was. Returns false with a reason when the copy cannot be made or ended
// without an answer, or the host cannot copy a process.
bool run_in_copy(const std::function<std::string()>& work, std::string& answer,
                 std::string& error);

// Child processes, each running the same command line with its standard
// input and output connected to this process, in a process group of its
// own so that a Ctrl-C at the terminal reaches only this process. Lines go
// to a worker's standard input and come back from its standard output. A
// worker uses the exchange directory under this process's lock
// (lock_exchange), so where it is shared the workers must take turns.
class WorkerPool {
 public:
  struct Event {
    enum Kind { kLine, kEnded, kTimeout, kInterrupted } kind = kTimeout;
    int worker = -1;
    std::string line;  // kLine: without its line end
  };

  // The host's own state of the pool (Windows: handles, reader threads).
  struct HostState;

  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();  // stops every worker still running

  bool start(const std::vector<std::string>& argv, int count, std::string& error);
  [[nodiscard]] int size() const { return static_cast<int>(workers_.size()); }
  // Writes line and a line end to the worker; false when it is gone.
  bool send(int worker, const std::string& line);
  // Closes the worker's standard input (it ends when it has read all).
  void close_input(int worker);
  // The next line of any worker, a worker's end, an interruption (see
  // catch_stop_signals) or nothing within timeout_ms.
  Event next(int timeout_ms);
  // Kills every worker and its children and waits for them.
  void stop_all() noexcept;

 private:
  struct Worker {
    long pid = -1;
    int fd = -1;
    std::string pending;  // read, not yet a whole line
    bool open = true;
  };
  std::vector<Worker> workers_;
  std::shared_ptr<HostState> host_;
};

// Runs argv (argv[0] a path) to its end with standard input from the null
// device, handing each line of its standard output (stream 1) and standard
// error (stream 2) to on_line as it comes, without its line end, and calling
// on_idle every idle_ms while neither says anything. Should this process end
// first (a signal, a kill), the child is sent SIGTERM on Linux, so none is
// left running behind it. Returns the exit status (128 + N when signal N
// ended it), or -1 with a reason when it cannot start.
int run_child(const std::vector<std::string>& argv,
              const std::function<void(int stream, const std::string& line)>& on_line,
              int idle_ms, const std::function<void()>& on_idle, std::string& error);

// From now on the first SIGINT, SIGTERM, SIGHUP or SIGQUIT that reaches a
// PrivateWorkDir's handler only sets the flag stop_signal() returns (and
// wakes read_input_line), so that the main flow can finish its records,
// remove the folder and then end as the signal would have (reraise). A
// second signal, or one while the folder is being removed, ends the process
// at once after removing the folder's files.
void defer_interrupts();

enum class LineRead { kLine, kEnd, kStopped };
// The next line of standard input, without its line end: kEnd at the end of
// input, kStopped as soon as a deferred or caught signal has arrived.
LineRead read_input_line(std::string& line);

// A write to the terminal failed because it is gone (EIO after a hang-up):
// ends the process as SIGHUP does, after removing the private folder.
[[noreturn]] void end_as_hang_up();

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT (on Windows Ctrl-C,
// Ctrl-Break and closing the console, taken as SIGINT) only set a flag (and
// wake WorkerPool::next) instead of ending the process.
void catch_stop_signals();
// The signal caught since catch_stop_signals, or 0.
int stop_signal();
// Ends the process as the caught signal would have (128 + N for the shell).
[[noreturn]] void reraise(int sig);

}  // namespace zor::frontend::host
