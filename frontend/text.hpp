// Small text helpers the readers of zor's files and answers share.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

namespace zor::frontend {

// The text without the blanks around it.
inline std::string trimmed(const std::string& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

// The text in lower case (ASCII letters).
inline std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return text;
}

}  // namespace zor::frontend
