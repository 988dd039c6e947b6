// The files zor writes: a log that grows by whole lines, each handed to the
// system as soon as it is written (so a killed process leaves every line
// written before on disk), and a file written whole or not at all. Both
// take text already built (views/ build it).
#pragma once

#include <cstdio>
#include <string>

namespace zor::frontend::written {

// A log, opened for adding at its end, so that several sessions may share
// one (each record carries its session's id).
class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Opens path for adding to it (made when missing); false with a reason.
  bool open(const std::string& path, std::string& error);
  [[nodiscard]] bool is_open() const { return file_ != nullptr; }
  // Adds line (its line end included) and flushes it.
  void add(const std::string& line);

 private:
  std::FILE* file_ = nullptr;
};

// Writes text to path through a file beside it and a rename, so the path
// holds either the previous text or the whole new one. False with a reason.
bool write_whole_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace zor::frontend::written
