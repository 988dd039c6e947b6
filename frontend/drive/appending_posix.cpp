// A file opened for appending, on POSIX (see appending.hpp).
#include "drive/appending.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zor::frontend::host {

AppendFile::~AppendFile() { close(); }

bool AppendFile::open(const std::string& path, std::string& error) {
  close();
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

bool AppendFile::append(std::string_view bytes, std::string& error) {
  if (!is_open()) {
    error = "the file is not open";
    return false;
  }
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that took nothing without a reason: the device is full.
      error = std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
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
