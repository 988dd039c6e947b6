// A file opened for appending, on POSIX (see appending.hpp).
#include "drive/appending.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zor::frontend::host {

namespace {

int open_appending(const std::string& path, int access) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), access | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether the file's last byte is something other than a line end (an
// empty file, or one that cannot be read, is not).
bool ends_inside_a_line(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

// The turn of one writer among zor's writers of the file, for one write.
class Turn {
 public:
  explicit Turn(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

}  // namespace

AppendFile::~AppendFile() { close(); }

bool AppendFile::open(const std::string& path, std::string& error) {
  close();
  // Read access too, to see how the file ends; a file zor may only write is
  // appended to without that look.
  int fd = open_appending(path, O_RDWR);
  if (fd < 0 && errno == EACCES) fd = open_appending(path, O_WRONLY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

bool AppendFile::append_line(std::string_view line, std::string& error) {
  if (!is_open()) {
    error = "the file is not open";
    return false;
  }
  const int fd = static_cast<int>(handle_);
  const Turn turn(fd);
  std::string joined;
  if (ends_inside_a_line(fd)) {
    joined.reserve(line.size() + 1);
    joined.append("\n").append(line);
    line = joined;
  }
  while (!line.empty()) {
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that took nothing without a reason: the device is full.
      error = std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool AppendFile::sync(std::string& error) {
  if (!is_open()) return true;
  const int fd = static_cast<int>(handle_);
  int r = 0;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  // A device or pipe that cannot be synchronised has nothing to put on a disk.
  if (r != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

void AppendFile::close() {
  if (!is_open()) return;
  ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

}  // namespace zor::frontend::host
