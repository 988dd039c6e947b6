// Texts of the tests are written with "\n"; a host whose text-mode files end
// lines otherwise compares against with_line_end(text, its line end). Plain
// portable C++, shared by the Linux and the Windows test builds.
#pragma once

#include <string>

namespace zor::test {

// Replaces every "\n" of text with eol.
inline std::string with_line_end(const std::string& text, const std::string& eol) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += eol;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zor::test
