// The files zor writes (see written.hpp).
#include "files/written.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "open_file.hpp"
#include "text.hpp"

namespace zor::frontend::written {

LogFile::~LogFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool LogFile::open(const std::string& path, std::string& error) {
  file_ = open_file(path, "a");
  if (file_ == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

void LogFile::add(const std::string& line) {
  if (file_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

bool write_whole_file(const std::string& path, const std::string& text, std::string& error) {
  const std::string temp = path + ".part";
  {
    errno = 0;
    std::FILE* out = open_file(temp, "wb");
    const bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const int reason = errno;
    const bool closed = out != nullptr && std::fclose(out) == 0;
    if (!written || !closed) {
      error = std::strerror(reason != 0 ? reason : errno);
      std::error_code ec;
      std::filesystem::remove(file_path(temp), ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(file_path(temp), file_path(path), ec);
  if (ec) {
    error = ec.message();
    std::filesystem::remove(file_path(temp), ec);
    return false;
  }
  return true;
}

}  // namespace zor::frontend::written
