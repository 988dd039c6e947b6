// Small text helpers the readers of zor's files, its answers and its views
// share.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zor::frontend {

// The path of a file named by zor's UTF-8 text, for the file streams and
// std::filesystem: on Windows a narrow path would be read in the ANSI code
// page, which lacks most characters.
inline std::filesystem::path file_path(const std::string& utf8) {
  return std::filesystem::u8path(utf8);
}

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

// "1 component", "3 components", "0 components"; plural defaults to
// singular + "s".
inline std::string count(std::size_t n, std::string_view singular, std::string_view plural = {}) {
  std::string out = std::to_string(n) + ' ';
  if (n == 1) return out.append(singular);
  if (plural.empty()) return out.append(singular).append("s");
  return out.append(plural);
}

// The UTF-8 byte-order mark some station tools write at a file's start.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

inline bool starts_with_bom(const std::string& text) { return text.rfind(kUtf8Bom, 0) == 0; }

// The text without a leading byte-order mark.
inline std::string without_bom(const std::string& text) {
  return starts_with_bom(text) ? text.substr(3) : text;
}

}  // namespace zor::frontend
