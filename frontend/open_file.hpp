// The one opener of every file zor reads or writes by a name the user gave
// (the model, results, costs, the log, the report): the path as UTF-8 text,
// as typed. On Windows it is opened by its UTF-16 name, since a narrow name
// would be read in the ANSI code page, which lacks most characters (a log
// named "lög-東.log" would be written under a garbled name).
#pragma once

#include <cstdio>
#include <string>

#include "text.hpp"

namespace zor::frontend {

// fopen of the path with the mode ("rb", "ab", "wb"); nullptr and errno on failure.
inline std::FILE* open_file(const std::string& utf8_path, const char* mode) {
#ifdef _WIN32
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return ::_wfopen(file_path(utf8_path).c_str(), wide_mode.c_str());
#else
  return std::fopen(utf8_path.c_str(), mode);
#endif
}

// The whole of a file into text; false (errno set) when it cannot be read.
inline bool read_whole_file(const std::string& utf8_path, std::string& text) {
  std::FILE* in = open_file(utf8_path, "rb");
  if (in == nullptr) return false;
  text.clear();
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
  const bool ok = std::ferror(in) == 0;
  std::fclose(in);
  return ok;
}

}  // namespace zor::frontend
