// Output conventions (see output.hpp).
#include "views/output.hpp"

#include <cstdlib>
#include <cstring>

#ifndef ZOR_VERSION
#error "ZOR_VERSION must hold zor's version (the project version in CMake)"
#endif

namespace zor::frontend::output {
namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the
// byte there starts none.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
  // The cast keeps bytes of 0x80 and above positive where char is signed; without it the range
  // tests below would fail for them.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80;  // range of the second byte
  unsigned char hi = 0xBF;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  // The length is tested before any following byte is read, so a sequence cut off by the end of
  // the text gives 0 and nothing past the view is touched.
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  // Only the second byte has a range that depends on the lead byte; the third and fourth take the
  // full 0x80 to 0xBF.
  for (std::size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

// Length of the character (or lone invalid byte) at text[i].
std::size_t step(std::string_view text, std::size_t i) {
  // The result is at least 1, so loops that advance by it always end, even on invalid bytes.
  const std::size_t n = utf8_sequence(text, i);
  return n == 0 ? 1 : n;
}

// Three bytes in UTF-8, but one column as display_width counts.
constexpr char kEllipsis[] = "\xE2\x80\xA6";
constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

const char* version() { return ZOR_VERSION; }

std::size_t display_width(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); i += step(text, i)) ++columns;
  return columns;
}

std::string ellipsize(std::string_view text, std::size_t width) {
  if (display_width(text) <= width) return std::string(text);
  if (width == 0) return {};
  std::size_t i = 0;
  // One column is held back for the ellipsis: "abcdef" at width 4 keeps three characters and
  // becomes "abc…". The text is known to have more than width characters here, so i stays inside
  // it.
  for (std::size_t kept = 0; kept + 1 < width; ++kept) i += step(text, i);
  return std::string(text.substr(0, i)) + kEllipsis;
}

std::string pad(std::string_view text, std::size_t width) {
  std::string out(text);
  // Counted in columns rather than bytes, so names with multi-byte characters still line up; text
  // already too wide is returned uncut.
  const std::size_t used = display_width(text);
  if (used < width) out.append(width - used, ' ');
  return out;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence(text, i);
    if (n == 0) {
      out += kReplacement;
      // Only one byte is skipped, so the bytes after it are judged afresh: 0xE2 0x82 'A' becomes
      // two replacement characters and then A.
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string html_text(std::string_view text, Apostrophe apostrophe) {
  std::string out;
  // Escaping byte by byte is sound because the escaped characters are ASCII, and no byte of a
  // multi-byte UTF-8 sequence is below 0x80.
  for (const char c : to_utf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'':
        if (apostrophe == Apostrophe::kEscaped) {
          out += "&#39;";
        } else {
          out += c;
        }
        break;
      default: out += c;
    }
  }
  return out;
}

std::string escape_bytes(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Doubling the backslash keeps a literal \x41 in the text distinct from an escaped byte.
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      // The high half comes first: 0xB5 gives index 11, then 5, so "b5".
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

void put_text(Json& obj, const std::string& key, std::string_view text) {
  if (is_utf8(text)) {
    obj[key] = std::string(text);
    return;
  }
  obj[key] = to_utf8(text);
  // This key is added only when the plain one had to be altered, so its presence tells a reader
  // that the replacement happened.
  obj[key + "_bytes"] = escape_bytes(text);
}

Json text(std::string_view text) { return Json(to_utf8(text)); }

void put_path(Json& obj, const std::string& key, std::string_view given,
              std::string_view absolute) {
  put_text(obj, key, given);
  // Each of the two paths can gain its own "_bytes" field, so the second may appear as
  // key_absolute_bytes.
  put_text(obj, key + "_absolute", absolute);
}

Json envelope() {
  Json out;
  out["zor_version"] = version();
  out["schema"] = kJsonSchema;
  return out;
}

std::string dump(const Json& doc) {
  // The library's default handler throws on invalid UTF-8; replace lets a document with such a
  // string still be printed.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zor::frontend::output
