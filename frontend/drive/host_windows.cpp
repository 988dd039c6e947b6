// Host services of the front end on Windows (see host.hpp).
//
// Windows differs from POSIX in four ways that matter here: the library's
// exchange directory is one drive path for the whole machine, so a named
// mutex lets one zor at a time use it; strings reach the system as UTF-16
// (zor keeps UTF-8 and converts at this edge); an interruption (Ctrl-C,
// Ctrl-Break, closing the console) runs on a thread of its own instead of in
// place of the main thread; and there is no fork, so worker processes are
// started afresh with CreateProcessW.
#include "drive/host.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

namespace zor::frontend::host {

// The pool's handles and reader threads (see WorkerPool below).
struct WorkerPool::HostState {
  struct Chunk {
    int worker = -1;
    bool ended = false;  // the worker's output is closed
    std::string text;
  };
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Chunk> chunks;
  std::vector<HANDLE> processes;
  std::vector<HANDLE> inputs;  // our end of each worker's standard input
  std::vector<std::thread> readers;
  HANDLE stop = nullptr;  // set: every worker cleans up and ends
};

namespace {

namespace fs = std::filesystem;

// ---- Text at the system's edge ----

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
  }
  return out;
}

// The system's own words for an error code, on one line.
std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? narrow(std::wstring_view(text, n)) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out.empty() ? "error " + std::to_string(code) : out;
}

std::wstring backslashes(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// A drive path of MAX_PATH or more characters in the form the wide calls
// take beyond that length.
std::wstring long_form(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.size() < 3 || path[1] != L':' || path.rfind(L"\\\\", 0) == 0) {
    return path;
  }
  return L"\\\\?\\" + backslashes(path);
}

// ---- What an interruption removes ----

// The paths are laid out beforehand in fixed storage, so the handler needs
// no allocation of its own: every file zor may leave, the call files put
// aside (their place, where they wait), then the folders.
constexpr std::size_t kMaxCleanupPath = 1024;
constexpr std::size_t kMaxCleanupFiles = 40;
using PathSlot = std::array<wchar_t, kMaxCleanupPath>;

struct CleanupList {
  std::array<PathSlot, kMaxCleanupFiles> files{};
  std::size_t files_num = 0;
  std::array<PathSlot, kMaxCleanupFiles> saved_place{};
  std::array<PathSlot, kMaxCleanupFiles> saved_at{};
  std::size_t saved_num = 0;
  PathSlot saved_dir{};   // empty when nothing was put aside
  PathSlot private_dir{};
  PathSlot leave_to{};    // the working directory to go back to first
  PathSlot lock_file{};   // deleted after every other file of the folder
};

// The private folder's lock: its lock file, held open without sharing for
// the process's life, so that only a zor that is gone leaves a folder whose
// lock file opens. Its time is set at each library call, which tells a
// later sweep which call files that zor wrote.
HANDLE g_folder_lock = INVALID_HANDLE_VALUE;
constexpr wchar_t kLockFile[] = L"zor.lock";

CleanupList g_cleanup;
std::atomic<bool> g_cleanup_armed{false};

constexpr std::size_t kMaxInterruptNote = 8192;
std::array<char, kMaxInterruptNote> g_note{};
std::size_t g_note_size = 0;

// Held around every library call and every change of the list: the
// interruption takes it and never lets go, so it waits for a call under way
// to close its files and no further call starts.
CRITICAL_SECTION& section() {
  static CRITICAL_SECTION s = [] {
    CRITICAL_SECTION c;
    InitializeCriticalSection(&c);
    return c;
  }();
  return s;
}

class Held {
 public:
  Held() { EnterCriticalSection(&section()); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { LeaveCriticalSection(&section()); }
};

bool copy_path(PathSlot& slot, const std::wstring& path) {
  if (path.size() >= kMaxCleanupPath) return false;
  std::wmemcpy(slot.data(), path.c_str(), path.size() + 1);
  return true;
}

void remove_listed() noexcept {
  if (g_cleanup.leave_to[0] != L'\0') SetCurrentDirectoryW(g_cleanup.leave_to.data());
  for (std::size_t i = 0; i < g_cleanup.files_num; ++i) DeleteFileW(g_cleanup.files[i].data());
  for (std::size_t i = 0; i < g_cleanup.saved_num; ++i) {
    MoveFileExW(g_cleanup.saved_at[i].data(), g_cleanup.saved_place[i].data(), MOVEFILE_REPLACE_EXISTING);
  }
  if (g_cleanup.saved_dir[0] != L'\0') RemoveDirectoryW(g_cleanup.saved_dir.data());
  if (g_folder_lock != INVALID_HANDLE_VALUE) CloseHandle(g_folder_lock);
  g_folder_lock = INVALID_HANDLE_VALUE;
  if (g_cleanup.lock_file[0] != L'\0') DeleteFileW(g_cleanup.lock_file.data());
  if (g_cleanup.private_dir[0] != L'\0') RemoveDirectoryW(g_cleanup.private_dir.data());
}

// Marks the time of a library call on the lock file.
void touch_lock() noexcept {
  if (g_folder_lock == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  SetFileTime(g_folder_lock, nullptr, nullptr, &now);
}

void write_note() noexcept {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  std::size_t done = 0;
  while (done < g_note_size) {
    DWORD n = 0;
    if (!WriteFile(err, g_note.data() + done, static_cast<DWORD>(g_note_size - done), &n, nullptr) || n == 0) {
      break;
    }
    done += n;
  }
}

// ---- The console ----

struct ConsoleState {
  bool prepared = false;
  UINT output_cp = 0;
  UINT input_cp = 0;
  std::array<DWORD, 2> mode{};
  std::array<bool, 2> mode_set{};
  bool colour = false;  // standard output processes VT sequences
};
ConsoleState g_console;

constexpr std::array<DWORD, 2> kOutputs{STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

void restore_console() noexcept {
  if (!g_console.prepared) return;
  g_console.prepared = false;
  if (g_console.output_cp != 0) SetConsoleOutputCP(g_console.output_cp);
  if (g_console.input_cp != 0) SetConsoleCP(g_console.input_cp);
  for (std::size_t i = 0; i < kOutputs.size(); ++i) {
    if (g_console.mode_set[i]) SetConsoleMode(GetStdHandle(kOutputs[i]), g_console.mode[i]);
  }
}

// The exit status of a process ended by an interruption, as a POSIX shell
// reports Ctrl-C.
constexpr UINT kInterruptedStatus = 128 + SIGINT;

// Ends the process after an interruption: waits for the library call under
// way, removes every file zor made, writes the note, ends.
[[noreturn]] void end_interrupted() noexcept {
  EnterCriticalSection(&section());
  if (g_cleanup_armed) remove_listed();
  write_note();
  restore_console();
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  ExitProcess(kInterruptedStatus);
}

std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_catching{false};
std::atomic<bool> g_defer{false};

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // Deferred: the first one only sets the flag, and the main flow finishes
  // its records, removes its files and ends (reraise); a second one ends
  // the process at once.
  if (g_catching || (g_defer && g_stop_signal == 0)) {
    int none = 0;
    g_stop_signal.compare_exchange_strong(none, SIGINT);
    // Closing the console ends the process once the handler returns: the
    // main thread gets its moment to stop the workers and clean up.
    if (event == CTRL_CLOSE_EVENT) Sleep(4000);
    return TRUE;
  }
  end_interrupted();
}

// ---- The exchange directory's lock ----

// Set by WorkerPool for its workers: the parent holds the lock, and the
// event that tells the worker to clean up and end.
constexpr wchar_t kHeldByParent[] = L"ZOR_EXCHANGE_HELD_BY";
constexpr wchar_t kStopEvent[] = L"ZOR_WORKER_STOP";

std::wstring lock_name() {
  // One name for 32- and 64-bit zor, for every session on the machine; a
  // mutex name may hold any character but the backslash.
  std::wstring dir = wide(ZOR_EXCHANGE_DIR);
  std::replace(dir.begin(), dir.end(), L'\\', L'/');
  return L"Global\\zor exchange directory " + dir;
}

struct ExchangeLock {
  HANDLE mutex = nullptr;
  bool held = false;
  ~ExchangeLock() {
    if (mutex == nullptr) return;
    if (held) ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
};
ExchangeLock g_lock;

// The mutex, open to every user of the machine: another user's zor must be
// able to wait for it too.
HANDLE open_lock(std::string& error) {
  const std::wstring name = lock_name();
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;WD)", SDDL_REVISION_1, &sd,
                                                           nullptr)) {
    sa.lpSecurityDescriptor = sd;
  }
  HANDLE h = CreateMutexW(&sa, FALSE, name.c_str());
  if (h == nullptr) h = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
  if (h == nullptr) error = "cannot make the lock of " + native_path(ZOR_EXCHANGE_DIR) + ": " +
                            system_message(GetLastError());
  if (sd != nullptr) LocalFree(sd);
  return h;
}

// A worker's watch on its stop event: when set, the worker cleans up as on
// Ctrl-C.
void watch_stop_event(HANDLE stop) {
  std::thread([stop] {
    if (WaitForSingleObject(stop, INFINITE) == WAIT_OBJECT_0) end_interrupted();
  }).detach();
}

bool held_by_parent() {
  wchar_t value[32];
  if (GetEnvironmentVariableW(kHeldByParent, value, 32) == 0) return false;
  wchar_t stop[32];
  if (GetEnvironmentVariableW(kStopEvent, stop, 32) != 0) {
    const auto handle = static_cast<std::uintptr_t>(std::wcstoull(stop, nullptr, 10));
    if (handle != 0) watch_stop_event(reinterpret_cast<HANDLE>(handle));
  }
  return true;
}

// ---- The private folder ----

bool make_private_dir(const std::wstring& base, std::wstring& path, std::string& error) {
  const unsigned long pid = GetCurrentProcessId();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = base + L"\\zor-" + std::to_wstring(pid) + L"-" + std::to_wstring(attempt);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path = candidate;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      error = narrow(candidate) + ": " + system_message(GetLastError());
      return false;
    }
  }
  error = "no free folder name in " + narrow(base);
  return false;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::uint64_t ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The last write time of a file, in 100 ns ticks; nullopt when there is none.
std::optional<std::uint64_t> written_at(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return ticks(data.ftLastWriteTime);
}

// How long after a dead zor's last mark on its lock file a call file may
// still be its own (written during the call it was killed in).
constexpr std::uint64_t kCallSlack = 10ULL * 10000000ULL;  // 10 s in 100 ns ticks

// Removes a dead zor's folder: everything in it, the lock file last.
void remove_dead_folder(const std::wstring& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == kLockFile) continue;
    std::error_code gone;
    fs::remove_all(it->path(), gone);
  }
  DeleteFileW((folder + L"\\" + kLockFile).c_str());
  RemoveDirectoryW(folder.c_str());
}

// Folders in the machine's exchange directory of a zor that is gone (killed
// outright: taskkill /F, a power cut), whose lock file no process holds,
// whether or not it is still there. First the station's call files that zor
// had put aside go back, unless a file of the same name was written after
// that zor's last call (another program's, newer), and the call files that
// zor wrote are removed; then the folder goes. Runs under the machine-wide
// lock, so no other zor is starting meanwhile.
void sweep_dead_folders(const std::wstring& exchange, const std::vector<std::string>& call_files) {
  std::vector<std::wstring> folders;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((exchange + L"\\zor-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) folders.push_back(exchange + L"\\" + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::wstring& folder : folders) {
    const std::wstring lock = folder + L"\\" + kLockFile;
    const HANDLE h = CreateFileW(lock.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) continue;  // a living zor's
    FILETIME last{};
    // Without its lock file the folder's removal was under way, and the
    // station's files were back already.
    if (h != INVALID_HANDLE_VALUE && GetFileTime(h, nullptr, nullptr, &last)) {
      const std::uint64_t until = ticks(last) + kCallSlack;
      for (const std::string& name : call_files) {
        const std::wstring place = exchange + L"\\" + wide(name);
        const std::wstring saved = folder + L"\\saved\\" + wide(name);
        const std::optional<std::uint64_t> there = written_at(place);
        if (there && *there > until) continue;  // another program's, newer: it stays
        if (there) DeleteFileW(place.c_str());
        if (exists(saved)) MoveFileExW(saved.c_str(), place.c_str(), MOVEFILE_REPLACE_EXISTING);
      }
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    remove_dead_folder(folder);
  }
}

// Makes and opens the folder's lock file, held without sharing.
bool take_folder_lock(const std::wstring& folder, std::string& error) {
  const std::wstring lock = folder + L"\\" + kLockFile;
  g_folder_lock = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (g_folder_lock == INVALID_HANDLE_VALUE) {
    error = "cannot make " + narrow(lock) + ": " + system_message(GetLastError());
    return false;
  }
  return copy_path(g_cleanup.lock_file, lock);
}

std::wstring current_dir() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring out(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, out.data());
  out.resize(got);
  return out;
}

// ---- Worker command lines ----

// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(2 * slashes, L'\\');
  out.push_back(L'"');
  return out;
}

HANDLE inheritable_copy(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

void read_worker(WorkerPool::HostState* state, int worker, HANDLE from) {
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    const bool ok = ReadFile(from, buf, sizeof buf, &n, nullptr) != 0;
    const std::lock_guard<std::mutex> lock(state->mutex);
    if (!ok || n == 0) {
      state->chunks.push_back({worker, true, {}});
      state->ready.notify_all();
      break;
    }
    state->chunks.push_back({worker, false, std::string(buf, n)});
    state->ready.notify_all();
  }
  CloseHandle(from);
}

}  // namespace

// ---- The process ----

std::vector<std::string> arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wargv == nullptr || n != argc) {
    if (wargv != nullptr) LocalFree(wargv);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(narrow(wargv[i]));
  LocalFree(wargv);
  return out;
}

void prepare_console() {
  // "\n" as it is, so the output is the same bytes as on POSIX.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  g_console.output_cp = GetConsoleOutputCP();
  g_console.input_cp = GetConsoleCP();
  if (g_console.output_cp != 0) SetConsoleOutputCP(CP_UTF8);
  if (g_console.input_cp != 0) SetConsoleCP(CP_UTF8);
  for (std::size_t i = 0; i < kOutputs.size(); ++i) {
    const HANDLE h = GetStdHandle(kOutputs[i]);
    DWORD mode = 0;
    if (!GetConsoleMode(h, &mode)) continue;
    g_console.mode[i] = mode;
    g_console.mode_set[i] = true;
    const bool vt = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                    SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    if (i == 0) g_console.colour = vt;
  }
  g_console.prepared = true;
  std::atexit(restore_console);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

std::string native_path(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

bool exchange_is_shared() { return !fs::path(ZOR_EXCHANGE_DIR).is_relative(); }

namespace {

// A file opened for its identity only (no access, any sharing); a folder too.
HANDLE open_for_identity(const std::string& path) {
  return CreateFileW(long_form(backslashes(wide(path))).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::wstring final_path(HANDLE h) {
  const DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  const DWORD got = GetFinalPathNameByHandleW(h, out.data(), n, FILE_NAME_NORMALIZED);
  out.resize(got < n ? got : 0);
  return out;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  const HANDLE ha = open_for_identity(a);
  const HANDLE hb = open_for_identity(b);
  bool same = false;
  if (ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    same = GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
    // Another drive letter for the same folder may carry another serial.
    if (!same) {
      const std::wstring fa = final_path(ha);
      const std::wstring fb = final_path(hb);
      same = !fa.empty() && CompareStringOrdinal(fa.c_str(), static_cast<int>(fa.size()), fb.c_str(),
                                                 static_cast<int>(fb.size()), TRUE) == CSTR_EQUAL;
    }
  }
  if (ha != INVALID_HANDLE_VALUE) CloseHandle(ha);
  if (hb != INVALID_HANDLE_VALUE) CloseHandle(hb);
  return same;
}

LockState lock_exchange(std::chrono::milliseconds wait, std::string& error) {
  if (g_lock.held || !exchange_is_shared()) return LockState::kHeld;
  if (held_by_parent()) {
    g_lock.held = true;
    return LockState::kHeld;
  }
  if (g_lock.mutex == nullptr) g_lock.mutex = open_lock(error);
  if (g_lock.mutex == nullptr) return LockState::kFailed;
  const auto ms = static_cast<DWORD>(std::clamp<long long>(wait.count(), 0, INFINITE - 1));
  switch (WaitForSingleObject(g_lock.mutex, ms)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its last holder ended without letting go
      g_lock.held = true;
      return LockState::kHeld;
    case WAIT_TIMEOUT:
      return LockState::kBusy;
    default:
      error = "cannot take the lock of " + native_path(ZOR_EXCHANGE_DIR) + ": " +
              system_message(GetLastError());
      return LockState::kFailed;
  }
}

void set_interrupt_note(std::string_view text) {
  const Held held;
  g_note_size = std::min(text.size(), kMaxInterruptNote);
  std::memcpy(g_note.data(), text.data(), g_note_size);
}

CallSection::CallSection() {
  EnterCriticalSection(&section());
  touch_lock();
}
CallSection::~CallSection() {
  touch_lock();
  LeaveCriticalSection(&section());
}

// ---- The shared library ----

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
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool SharedLibrary::open(const std::string& path, std::string& error) {
  const std::wstring name = backslashes(wide(path));
  // A path with a folder: the library's own folder is searched for what it
  // imports; a bare name is left to the loader's search.
  const bool has_folder = name.find(L'\\') != std::wstring::npos;
  HMODULE h = LoadLibraryExW(long_form(name).c_str(), nullptr, has_folder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  if (h == nullptr) {
    error = system_message(GetLastError());
    return false;
  }
  *this = SharedLibrary();
  handle_ = h;
  return true;
}

bool wait_until_unloaded(const std::string& path, std::chrono::milliseconds wait) {
  const std::wstring name = long_form(backslashes(wide(path)));
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  while (GetModuleHandleW(name.c_str()) != nullptr) {
    if (GetTickCount64() >= until) return false;
    Sleep(10);
  }
  return true;
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// ---- The private folder ----

bool PrivateWorkDir::create(const std::string& exchange_dir, const std::vector<std::string>& call_files,
                            std::string& error) {
  const Held held;
  const std::wstring previous = current_dir();
  previous_ = narrow(previous);
  const bool shared = !fs::path(exchange_dir).is_relative();
  std::wstring exchange = backslashes(wide(exchange_dir));
  std::wstring folder;
  if (shared) {
    // The machine's exchange directory, made when missing and never removed;
    // zor's folder goes inside it, so the model's copy has an ASCII path.
    if (!CreateDirectoryW(exchange.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      error = "cannot make " + native_path(exchange_dir) + ": " + system_message(GetLastError());
      return false;
    }
    sweep_dead_folders(exchange, call_files);
    if (!make_private_dir(exchange, folder, error)) {
      error = "cannot make a folder in " + native_path(exchange_dir) + ": " + error;
      return false;
    }
  } else {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, n);
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    if (n == 0 || !make_private_dir(base, folder, error)) {
      error = "cannot make a temporary folder: " + error;
      return false;
    }
    exchange = folder + L"\\" + exchange;
    std::error_code ec;
    fs::create_directories(fs::path(exchange), ec);
  }
  path_ = narrow(folder);

  g_cleanup = CleanupList{};
  bool fits = call_files.size() <= kMaxCleanupFiles && copy_path(g_cleanup.private_dir, folder) &&
              copy_path(g_cleanup.leave_to, shared ? exchange : previous);
  if (fits && !take_folder_lock(folder, error)) {
    RemoveDirectoryW(folder.c_str());
    g_cleanup = CleanupList{};
    path_.clear();
    return false;
  }
  // A call file some other program left: put aside, and back at the end.
  const std::wstring saved = folder + L"\\saved";
  for (const std::string& name : call_files) {
    if (!fits) break;
    const std::wstring place = exchange + L"\\" + wide(name);
    fits = copy_path(g_cleanup.files[g_cleanup.files_num++], place);
    if (!fits || !shared || !exists(place)) continue;
    const std::wstring at = saved + L"\\" + wide(name);
    if (g_cleanup.saved_dir[0] == L'\0') {
      CreateDirectoryW(saved.c_str(), nullptr);
      copy_path(g_cleanup.saved_dir, saved);
    }
    fits = copy_path(g_cleanup.saved_place[g_cleanup.saved_num], place) &&
           copy_path(g_cleanup.saved_at[g_cleanup.saved_num], at);
    if (fits && MoveFileExW(place.c_str(), at.c_str(), 0)) ++g_cleanup.saved_num;
  }
  if (!fits) {
    error = "the folder's path is too long: " + path_;
    g_cleanup_armed = true;
    remove();
    return false;
  }
  if (!SetCurrentDirectoryW(folder.c_str())) {
    error = "cannot enter " + path_ + ": " + system_message(GetLastError());
    g_cleanup_armed = true;
    remove();
    return false;
  }
  g_cleanup_armed = true;
  return true;
}

bool PrivateWorkDir::add_link(const std::string& name, const std::string& target, std::string& error) {
  if (path_.empty()) {
    error = "no private folder";
    return false;
  }
  const Held held;
  const std::wstring place = wide(path_) + L"\\" + wide(name);
  if (g_cleanup.files_num >= kMaxCleanupFiles || !copy_path(g_cleanup.files[g_cleanup.files_num], place)) {
    error = "the private folder's path is too long: " + narrow(place);
    return false;
  }
  ++g_cleanup.files_num;
  // A copy: making links takes a right ordinary users lack.
  if (!CopyFileW(long_form(backslashes(wide(target))).c_str(), place.c_str(), FALSE)) {
    error = "cannot copy " + target + ": " + system_message(GetLastError());
    return false;
  }
  // The copy takes the model's attributes; a read-only one could not be
  // removed.
  SetFileAttributesW(place.c_str(), FILE_ATTRIBUTE_NORMAL);
  return true;
}

void PrivateWorkDir::remove() noexcept {
  if (path_.empty()) return;
  const Held held;
  if (g_cleanup_armed) remove_listed();
  g_cleanup_armed = false;
  SetCurrentDirectoryW(wide(previous_).c_str());
  std::error_code ec;
  fs::remove_all(fs::path(wide(path_)), ec);
  g_cleanup = CleanupList{};
  path_.clear();
}

PrivateWorkDir::~PrivateWorkDir() { remove(); }

// A closed pipe ends a write with an error, which zor's output ignores.
void end_quietly_on_broken_pipe() {}

// ---- The executable, the console ----

std::string executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    if (buf.size() > 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string executable_dir() {
  const std::string self = executable_path();
  return self.empty() ? std::string() : fs::path(wide(self)).parent_path().u8string();
}

std::string shared_library_file(const std::string& base) { return base + ".dll"; }

bool terminal_hung_up(int) { return false; }

bool is_terminal(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

bool stdout_is_terminal() { return is_terminal(1); }
bool stdin_is_terminal() { return is_terminal(0); }
bool stdout_takes_colour() { return stdout_is_terminal() && g_console.colour; }

std::size_t terminal_columns() {
  for (const DWORD which : kOutputs) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(which), &info) != 0) {
      const int columns = info.srWindow.Right - info.srWindow.Left + 1;
      if (columns > 0) return static_cast<std::size_t>(columns);
    }
  }
  return 0;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1U << 20));
    const int n = _write(fd, text.data(), chunk);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// ---- Worker processes ----

int processor_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

std::optional<std::string> environment(const char* name) {
  const wchar_t* value = _wgetenv(wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return narrow(value);
}

void set_environment(const char* name, const std::optional<std::string>& value) {
  // Both the C runtime's copy and the process's block, which CreateProcessW
  // hands on.
  const std::wstring key = wide(name);
  const std::wstring text = value ? wide(*value) : std::wstring();
  _wputenv_s(key.c_str(), text.c_str());
  SetEnvironmentVariableW(key.c_str(), value ? text.c_str() : nullptr);
}

void catch_stop_signals() { g_catching = true; }

void defer_interrupts() { g_defer = true; }

namespace {

// Standard input read on a thread of its own, so that a deferred Ctrl-C
// wakes the wait for a line (a read of a pipe cannot be interrupted).
struct InputReader {
  std::mutex mutex;
  std::condition_variable ready;
  std::string buffer;
  bool ended = false;
  bool started = false;
};
InputReader g_input;

void read_standard_input() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    const bool ok = ReadFile(in, buf, sizeof buf, &n, nullptr) != 0;
    // Ctrl-C at the console aborts the read under way: the flag says more.
    if (!ok && GetLastError() == ERROR_OPERATION_ABORTED) continue;
    const std::lock_guard<std::mutex> lock(g_input.mutex);
    if (!ok || n == 0) {
      g_input.ended = true;
      g_input.ready.notify_all();
      return;
    }
    g_input.buffer.append(buf, n);
    g_input.ready.notify_all();
  }
}

}  // namespace

LineRead read_input_line(std::string& line) {
  line.clear();
  std::unique_lock<std::mutex> lock(g_input.mutex);
  if (!g_input.started) {
    g_input.started = true;
    std::thread(read_standard_input).detach();
  }
  for (;;) {
    if (g_stop_signal != 0) return LineRead::kStopped;
    const std::size_t end = g_input.buffer.find('\n');
    if (end != std::string::npos) {
      line = g_input.buffer.substr(0, end);
      g_input.buffer.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return LineRead::kLine;
    }
    if (g_input.ended) {
      line = std::move(g_input.buffer);
      g_input.buffer.clear();
      if (line.empty()) return LineRead::kEnd;
      if (line.back() == '\r') line.pop_back();
      return LineRead::kLine;
    }
    // Short waits, so that a Ctrl-C is seen soon.
    g_input.ready.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void end_as_hang_up() {
  EnterCriticalSection(&section());
  if (g_cleanup_armed) remove_listed();
  restore_console();
  TerminateProcess(GetCurrentProcess(), 128 + 1);
  ExitProcess(128 + 1);
}

int stop_signal() { return g_stop_signal; }

void reraise(int sig) {
  std::fflush(nullptr);
  restore_console();
  std::_Exit(128 + sig);
}

bool can_copy_process() { return false; }

bool run_in_copy(const std::function<std::string()>&, std::string& answer, std::string& error) {
  answer.clear();
  error = "Windows cannot copy a running process";
  return false;
}

WorkerPool::~WorkerPool() { stop_all(); }

bool WorkerPool::start(const std::vector<std::string>& argv, int count, std::string& error) {
  if (!host_) {
    host_ = std::make_shared<HostState>();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    host_->stop = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    if (host_->stop == nullptr) {
      error = "cannot make a worker's stop event: " + system_message(GetLastError());
      return false;
    }
  }
  std::wstring line;
  for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + quoted(wide(a));
  // The workers use the exchange directory under this process's lock.
  SetEnvironmentVariableW(kHeldByParent, std::to_wstring(GetCurrentProcessId()).c_str());
  SetEnvironmentVariableW(kStopEvent,
                          std::to_wstring(reinterpret_cast<std::uintptr_t>(host_->stop)).c_str());
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) || !CreatePipe(&out_read, &out_write, &inherit, 0)) {
      error = "cannot connect a worker: " + system_message(GetLastError());
      ok = false;
      break;
    }
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE err = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
    // Only these handles reach the worker, so no worker holds another's pipe.
    std::vector<HANDLE> handles{in_read, out_write, host_->stop};
    if (err != nullptr) handles.push_back(err);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in_read;
    si.StartupInfo.hStdOutput = out_write;
    si.StartupInfo.hStdError = err;
    DWORD flags = CREATE_NEW_PROCESS_GROUP;  // Ctrl-C reaches only this process
    if (InitializeProcThreadAttributeList(list, 1, 0, &size) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                  handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      si.lpAttributeList = list;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    std::wstring command = line;
    PROCESS_INFORMATION pi{};
    ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &si.StartupInfo, &pi) != 0;
    if (!ok) error = "cannot start a worker: " + system_message(GetLastError());
    if (si.lpAttributeList != nullptr) DeleteProcThreadAttributeList(list);
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (err != nullptr) CloseHandle(err);
    if (!ok) {
      CloseHandle(in_write);
      CloseHandle(out_read);
      break;
    }
    CloseHandle(pi.hThread);
    const int index = static_cast<int>(workers_.size());
    workers_.push_back({static_cast<long>(pi.dwProcessId), index, {}, true});
    host_->processes.push_back(pi.hProcess);
    host_->inputs.push_back(in_write);
    host_->readers.emplace_back(read_worker, host_.get(), index, out_read);
  }
  SetEnvironmentVariableW(kHeldByParent, nullptr);
  SetEnvironmentVariableW(kStopEvent, nullptr);
  return ok;
}

bool WorkerPool::send(int worker, const std::string& line) {
  if (!host_) return false;
  const HANDLE to = host_->inputs.at(static_cast<std::size_t>(worker));
  if (to == nullptr) return false;
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    if (!WriteFile(to, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) || n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

void WorkerPool::close_input(int worker) {
  if (!host_) return;
  HANDLE& to = host_->inputs.at(static_cast<std::size_t>(worker));
  if (to != nullptr) CloseHandle(to);
  to = nullptr;
}

WorkerPool::Event WorkerPool::next(int timeout_ms) {
  Event event;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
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
        if (!event.line.empty() && event.line.back() == '\r') event.line.pop_back();
        w.pending.erase(0, end + 1);
        return event;
      }
    }
    if (!host_ || std::none_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.open; })) {
      event.kind = Event::kEnded;
      return event;
    }
    std::unique_lock<std::mutex> lock(host_->mutex);
    if (host_->chunks.empty()) {
      // Short waits, so that an interruption is seen soon.
      const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
      host_->ready.wait_until(lock, until, [this] { return !host_->chunks.empty(); });
    }
    if (host_->chunks.empty()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        event.kind = Event::kTimeout;
        return event;
      }
      continue;
    }
    HostState::Chunk chunk = std::move(host_->chunks.front());
    host_->chunks.pop_front();
    lock.unlock();
    Worker& w = workers_.at(static_cast<std::size_t>(chunk.worker));
    if (!chunk.ended) {
      w.pending += chunk.text;
      continue;
    }
    w.open = false;
    if (w.pending.find('\n') == std::string::npos) {
      event.kind = Event::kEnded;
      event.worker = chunk.worker;
      return event;
    }
  }
}

void WorkerPool::stop_all() noexcept {
  if (!host_) return;
  // The stop event first: each worker then removes its files as any zor does
  // on Ctrl-C, once its library call under way is done. What has not ended
  // after a while is ended outright.
  SetEvent(host_->stop);
  for (std::size_t i = 0; i < host_->inputs.size(); ++i) close_input(static_cast<int>(i));
  constexpr DWORD kGraceMs = 10000;
  const ULONGLONG until = GetTickCount64() + kGraceMs;
  for (HANDLE& p : host_->processes) {
    if (p == nullptr) continue;
    const ULONGLONG now = GetTickCount64();
    if (WaitForSingleObject(p, now < until ? static_cast<DWORD>(until - now) : 0) != WAIT_OBJECT_0) {
      TerminateProcess(p, kInterruptedStatus);
      WaitForSingleObject(p, INFINITE);
    }
    CloseHandle(p);
    p = nullptr;
  }
  for (std::thread& t : host_->readers) {
    if (t.joinable()) t.join();
  }
  host_->readers.clear();
  for (Worker& w : workers_) {
    w.pid = -1;
    w.open = false;
  }
  CloseHandle(host_->stop);
  host_.reset();
}

namespace {

// Ends the child with this process, however this one ends: a job that
// kills what it holds when its last handle goes.
HANDLE job_ending_with_this_process() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

}  // namespace

int run_child(const std::vector<std::string>& argv,
              const std::function<void(int stream, const std::string& line)>& on_line, int idle_ms,
              const std::function<void()>& on_idle, std::string& error) {
  std::wstring line;
  for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + quoted(wide(a));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                            0, nullptr);
  std::array<HANDLE, 2> reads{nullptr, nullptr};
  std::array<HANDLE, 2> writes{nullptr, nullptr};
  for (std::size_t k = 0; k < 2; ++k) {
    if (!CreatePipe(&reads[k], &writes[k], &inherit, 0)) {
      error = "cannot connect a child process: " + system_message(GetLastError());
      return -1;
    }
    SetHandleInformation(reads[k], HANDLE_FLAG_INHERIT, 0);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null;
  si.hStdOutput = writes[0];
  si.hStdError = writes[1];
  PROCESS_INFORMATION pi{};
  const HANDLE job = job_ending_with_this_process();
  // A child started while this process holds the exchange directory (zor
  // serve's evaluate beside its open session) uses it under this process's
  // lock, as the workers do: this process makes no call until it ends.
  if (g_lock.held) SetEnvironmentVariableW(kHeldByParent, std::to_wstring(GetCurrentProcessId()).c_str());
  const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                      nullptr, &si, &pi) != 0;
  const DWORD start_error = GetLastError();
  if (g_lock.held) SetEnvironmentVariableW(kHeldByParent, nullptr);
  for (HANDLE h : {null, writes[0], writes[1]}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (!started) {
    error = "cannot start a child process: " + system_message(start_error);
    for (HANDLE h : reads) CloseHandle(h);
    if (job != nullptr) CloseHandle(job);
    return -1;
  }
  if (job != nullptr) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  // Both streams read on threads of their own; the lines are handed on here.
  WorkerPool::HostState state;
  std::array<std::thread, 2> readers{std::thread(read_worker, &state, 1, reads[0]),
                                     std::thread(read_worker, &state, 2, reads[1])};
  std::array<std::string, 2> pending;
  int open = 2;
  while (open > 0) {
    std::unique_lock<std::mutex> lock(state.mutex);
    if (!state.ready.wait_for(lock, std::chrono::milliseconds(idle_ms), [&] { return !state.chunks.empty(); })) {
      lock.unlock();
      on_idle();
      continue;
    }
    WorkerPool::HostState::Chunk chunk = std::move(state.chunks.front());
    state.chunks.pop_front();
    lock.unlock();
    std::string& rest = pending[static_cast<std::size_t>(chunk.worker - 1)];
    rest += chunk.text;
    std::size_t end = 0;
    while ((end = rest.find('\n')) != std::string::npos) {
      std::string one = rest.substr(0, end);
      if (!one.empty() && one.back() == '\r') one.pop_back();
      on_line(chunk.worker, one);
      rest.erase(0, end + 1);
    }
    if (chunk.ended) {
      --open;
      if (!rest.empty()) on_line(chunk.worker, rest);
      rest.clear();
    }
  }
  for (std::thread& t : readers) t.join();
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (job != nullptr) CloseHandle(job);
  return static_cast<int>(code);
}

}  // namespace zor::frontend::host
