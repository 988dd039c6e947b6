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

// The wide encoding a file's text is in ("UTF-16" or "UTF-32", as spreadsheet
// programs save "Unicode text"), by its byte-order mark or the NUL bytes
// that ASCII characters take there; empty for a file of single bytes.
inline std::string wide_encoding(std::string_view text) {
  const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0x100U; };
  if ((at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) ||
      (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF)) {
    return "UTF-32";
  }
  if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF)) return "UTF-16";
  // Without a mark: ASCII characters leave NUL bytes at every second byte
  // (UTF-16) or three of every four (UTF-32); a stray NUL is neither.
  const std::size_t n = std::min<std::size_t>(text.size(), 256) / 4 * 4;
  if (n == 0) return "";
  std::size_t nul[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] == '\0') ++nul[i % 4];
  }
  const std::size_t quads = n / 4;
  const auto most = [&](std::size_t k) { return 4 * nul[k] >= 3 * quads; };
  const auto few = [&](std::size_t k) { return 2 * nul[k] < quads; };
  if ((most(1) && most(2) && most(3) && few(0)) || (most(0) && most(1) && most(2) && few(3))) return "UTF-32";
  if ((most(1) && most(3) && few(0) && few(2)) || (most(0) && most(2) && few(1) && few(3))) return "UTF-16";
  return "";
}

// The one sentence every reader says of a file in a wide encoding.
inline std::string wide_encoding_sentence(const std::string& encoding) {
  return "this file is " + encoding + "; save it as UTF-8 (in a spreadsheet program: CSV UTF-8)";
}

}  // namespace zor::frontend
