// The files zor writes: a log that grows by whole lines, each one write at
// the file's end handed to the system at once (so a killed process leaves
// every line written before on disk, and sessions sharing the log never cut
// each other's lines), and a file written whole or not at all. Both take
// text already built (views/ build it) and say when the text did not reach
// the file.
#pragma once

#include <string>

#include "drive/appending.hpp"

namespace zor::frontend::written {

// A log, opened for adding at its end, so that several sessions may share
// one (each record carries its session's id).
class LogFile {
 public:
  // Opens path for adding to it (made when missing); false with a reason.
  bool open(const std::string& path, std::string& error);
  [[nodiscard]] bool is_open() const { return file_.is_open(); }
  // Adds one record, its line end included, in one write. False with the
  // reason when not all of it reached the file: the log is then closed, and
  // nothing more is added to it. A log whose last line a failed write cut
  // gets a line end before the next record, so each record stays a line
  // (host::AppendFile::append_line).
  bool add(const std::string& line, std::string& error);
  // What was added, handed to the disk itself (after a session's last
  // record); false with the reason, and the log is then closed.
  bool sync(std::string& error);

 private:
  host::AppendFile file_;
};

// Writes text to path through a file beside it and a rename, so the path
// holds either the previous text or the whole new one. A path that names
// something other than a regular file (a device, a folder) is refused, never
// replaced. False with a reason.
bool write_whole_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace zor::frontend::written
