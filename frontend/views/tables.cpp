// The pieces of zor's text tables (see tables.hpp).
#include "views/tables.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "views/output.hpp"

namespace zor::frontend::tables {

std::string bar(double p) {
  const double clamped = std::clamp(p, 0.0, 1.0);
  const auto filled = static_cast<std::size_t>(std::lround(clamped * kBarWidth));
  return std::string(filled, '#') + std::string(static_cast<std::size_t>(kBarWidth) - filled, '.');
}

std::size_t name_width(const std::vector<std::string>& names, std::size_t at_least,
                       std::size_t terminal, std::size_t fixed) {
  std::size_t w = at_least;
  for (const std::string& n : names) w = std::max(w, output::display_width(n));
  const std::size_t room = terminal > fixed ? terminal - fixed : 0;
  return std::max(at_least, std::min(w, room));
}

std::string cell(const std::string& name, std::size_t width) {
  return output::pad(output::ellipsize(name, width), width);
}

std::size_t rows_shown(const std::optional<std::size_t>& top, std::size_t rows) {
  if (!top) return std::min(rows, kDefaultTop);
  if (*top == 0) return rows;
  return std::min(rows, *top);
}

void more_rows(std::size_t rows, std::size_t shown, const char* noun) {
  if (shown >= rows) return;
  const std::size_t left = rows - shown;
  fmt::print("  ... {} more {}{} (--top 0 shows every row)\n", left, noun, left == 1 ? "" : "s");
}

std::string either(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

std::string paint(bool colour, const std::string& text, fmt::text_style style) {
  return colour ? fmt::format(style, "{}", text) : text;
}

}  // namespace zor::frontend::tables
