// The pieces of zor's text tables (see tables.hpp).
#include "views/tables.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "views/output.hpp"

namespace zor::frontend::tables {

std::string bar(double p) {
  // Clamping first keeps filled between 0 and kBarWidth, so the unsigned subtraction below cannot
  // wrap. For example, 0.33 * 20 = 6.6 rounds to 7, giving 7 '#' and 13 '.'.
  const double clamped = std::clamp(p, 0.0, 1.0);
  const auto filled = static_cast<std::size_t>(std::lround(clamped * kBarWidth));
  return std::string(filled, '#') + std::string(static_cast<std::size_t>(kBarWidth) - filled, '.');
}

std::size_t name_width(const std::vector<std::string>& names, std::size_t at_least,
                       std::size_t terminal, std::size_t fixed) {
  std::size_t w = at_least;
  for (const std::string& n : names) w = std::max(w, output::display_width(n));
  // Tested before subtracting because the sizes are unsigned. With a widest name of 30, at_least 9
  // and fixed 60, a terminal of 80 leaves 20 columns; one of 50 leaves none, and at_least wins.
  const std::size_t room = terminal > fixed ? terminal - fixed : 0;
  return std::max(at_least, std::min(w, room));
}

std::string cell(const std::string& name, std::size_t width) {
  return output::pad(output::ellipsize(name, width), width);
}

std::size_t rows_shown(const std::optional<std::size_t>& top, std::size_t rows) {
  if (!top) return std::min(rows, kDefaultTop);
  // Must come before the min below, which would turn 0 into no rows.
  if (*top == 0) return rows;
  return std::min(rows, *top);
}

std::string more_rows(std::size_t rows, std::size_t shown, const char* noun, std::size_t width) {
  if (shown >= rows) return {};
  const std::size_t left = rows - shown;
  return wrap(fmt::format("  ... {} more {}{}, --top 0 for all", left, noun, left == 1 ? "" : "s"), width, 6);
}

std::string wrap(const std::string& text, std::size_t width, std::size_t indent) {
  std::string out;
  std::string rest = text;
  std::size_t lead = rest.find_first_not_of(' ');  // blanks the line starts with stay
  while (width > 0 && output::display_width(rest) > width && lead != std::string::npos) {
    // The last blank that leaves the line within the width, else the first
    // blank at all (a word longer than the width stands alone).
    std::size_t cut = std::string::npos;
    // Starting at lead skips the indent; a cut inside it would rebuild the same rest for ever.
    for (std::size_t p = rest.find(' ', lead); p != std::string::npos; p = rest.find(' ', p + 1)) {
      // The first blank is taken whatever the width, later ones only while the text before them
      // fits. "aaa bb cc" with width 6 and indent 2 cuts at 6, giving "aaa bb" and "  cc".
      if (cut != std::string::npos && output::display_width(rest.substr(0, p)) > width) break;
      cut = p;
    }
    if (cut == std::string::npos) break;
    std::size_t line_end = cut;
    while (line_end > 0 && rest[line_end - 1] == ' ') --line_end;
    const std::size_t next = rest.find_first_not_of(' ', cut);
    // Only blanks follow the cut, so there is no further line to start and rest goes out whole.
    if (next == std::string::npos) break;
    out += rest.substr(0, line_end) + "\n";
    rest = std::string(indent, ' ') + rest.substr(next);
    lead = indent;
  }
  return out + rest + "\n";
}

std::string listed(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? last : ", ";
    text += names[i];
  }
  return text;
}

std::string either(const std::vector<std::string>& names) { return listed(names, " or "); }

std::string paint(bool colour, const std::string& text, fmt::text_style style) {
  return colour ? fmt::format(style, "{}", text) : text;
}

}  // namespace zor::frontend::tables
