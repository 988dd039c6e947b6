/*
 * Runs checks against process-wide state and puts that state back: the working directory, file
 * descriptor 2 and the loaded library are each changed in a constructor and undone in a
 * destructor. Library calls go through call files, with the function looked up by name for each
 * call. The capture file has a relative name, so a capture has to start and end in the same
 * working directory. Work that must not touch this process at all runs in a forked child.
 */
#include "support/test_support.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zor::test {

TempWorkDir::TempWorkDir(bool with_exchange_dir) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zor-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name
  // afterwards. On failure both members stay empty and the destructor skips its steps.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
    return;
  }
  path_ = pattern;
  previous_ = std::filesystem::current_path().string();
  if (with_exchange_dir) std::filesystem::create_directories(std::filesystem::path(path_) / kExchangeDir);
  std::filesystem::current_path(path_);
}

TempWorkDir::~TempWorkDir() {
  std::error_code ec;
  // Leaves the folder before deleting it; the error_code overloads keep the destructor from
  // throwing.
  if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
  if (!path_.empty()) {
    // A test may have made the exchange directory read-only.
    std::filesystem::permissions(std::filesystem::path(path_) / kExchangeDir,
                                 std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
}

std::string TempWorkDir::input_of(const std::string& call) { return call_file(kExchangeDir, call, "input"); }

std::string TempWorkDir::output_of(const std::string& call) { return call_file(kExchangeDir, call, "output"); }

SharedLibrary::SharedLibrary() : handle_(::dlopen(ZOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

SharedLibrary::Call SharedLibrary::find(const char* name) const {
  return handle_ == nullptr ? nullptr : reinterpret_cast<Call>(::dlsym(handle_, name));
}

std::string SharedLibrary::error() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "";
}

CallAnswer call_library(const SharedLibrary& lib, const std::string& name,
                        const std::optional<std::string>& input) {
  const SharedLibrary::Call fn = lib.find(name.c_str());
  if (fn == nullptr) {
    ADD_FAILURE() << "the library has no call " << name << " (" << SharedLibrary::error() << ")";
    return {};
  }
  CallAnswer answer = call_with_input(kExchangeDir, name, fn, input);
  EXPECT_TRUE(answer.input_written) << "cannot write " << call_file(kExchangeDir, name, "input");
  return answer;
}

namespace {
constexpr char kStderrPath[] = "stderr-capture.txt";
}  // namespace

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  saved_ = ::dup(2);
  const int fd = ::open(kStderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    ::dup2(fd, 2);
    ::close(fd);
  }
}

StderrCapture::~StderrCapture() { restore(); }

std::string StderrCapture::text() {
  restore();
  std::string captured = read_file(kStderrPath);
  std::remove(kStderrPath);
  return captured;
}

void StderrCapture::restore() {
  // A negative saved_ means already restored, so the destructor does nothing after text().
  if (saved_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
  saved_ = -1;
}

void in_child(const std::function<void()>& body) {
  // Empties the stdio buffers first, or the child would inherit pending output and print it again.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return;
  }
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Failures recorded in the child stay in its own memory; only the exit code brings them here.
  // Death by a signal fails WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child process failed a check or crashed (status " << status << ")";
}

}  // namespace zor::test
