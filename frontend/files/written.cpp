// The files zor writes (see written.hpp).
#include "files/written.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "open_file.hpp"
#include "text.hpp"

namespace zor::frontend::written {

bool LogFile::open(const std::string& path, std::string& error) { return file_.open(path, error); }

bool LogFile::add(const std::string& line, std::string& error) {
  if (!file_.is_open()) {
    error = "the log is not open";
    return false;
  }
  if (file_.append_line(line, error)) return true;
  file_.close();
  return false;
}

bool LogFile::sync(std::string& error) {
  if (file_.sync(error)) return true;
  file_.close();
  return false;
}

bool write_whole_file(const std::string& path, const std::string& text, std::string& error) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file_path(path), ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    error = std::filesystem::is_directory(status) ? "it is a folder" : "it is not a regular file";
    return false;
  }
  const std::string temp = path + ".part";
  {
    errno = 0;
    std::FILE* out = open_file(temp, "wb");
    const bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const int reason = errno;
    const bool closed = out != nullptr && std::fclose(out) == 0;
    if (!written || !closed) {
      error = std::strerror(reason != 0 ? reason : errno);
      std::filesystem::remove(file_path(temp), ec);
      return false;
    }
  }
  std::filesystem::rename(file_path(temp), file_path(path), ec);
  if (ec) {
    error = ec.message();
    std::filesystem::remove(file_path(temp), ec);
    return false;
  }
  return true;
}

}  // namespace zor::frontend::written
