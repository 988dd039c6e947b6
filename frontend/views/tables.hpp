// The pieces of zor's text tables: the probability bar, name columns that
// fit the terminal, how many rows a ranked table shows and the line that
// says what was left out, and colour that is never the only cue.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <fmt/color.h>

namespace zor::frontend::tables {

inline constexpr int kBarWidth = 20;
// Rows of a ranked table when --top is not given: one screen's worth.
inline constexpr std::size_t kDefaultTop = 15;

// A probability as a bar of kBarWidth characters, '#' for the filled part.
std::string bar(double p);
// Columns for a table's name column: the widest name (at least the header's
// width), but no more than the terminal leaves beside the fixed columns.
std::size_t name_width(const std::vector<std::string>& names, std::size_t at_least,
                       std::size_t terminal, std::size_t fixed);
// A name in a table cell: cut with an ellipsis and padded to width columns.
std::string cell(const std::string& name, std::size_t width);
// Rows a ranked table shows: every row with --top 0, N with --top N, and
// without --top what fits one screen.
std::size_t rows_shown(const std::optional<std::size_t>& top, std::size_t rows);
// "  ... 3 more components, --top 0 for all" when rows were cut, broken
// at blanks to width (0: one line).
std::string more_rows(std::size_t rows, std::size_t shown, const char* noun, std::size_t width = 0);
// The text broken at blanks into lines of at most width columns (a word
// longer than that stands alone), each further line indented by indent
// blanks; each line ends with '\n'. width 0: one line as it is.
std::string wrap(const std::string& text, std::size_t width, std::size_t indent);
// "A", "A or B", "A, B or C".
std::string either(const std::vector<std::string>& names);
// The names joined by ", " and, before the last, by `last` (" and ").
std::string listed(const std::vector<std::string>& names, const char* last);
// text in the style when colour is on, else as it is.
std::string paint(bool colour, const std::string& text, fmt::text_style style);

}  // namespace zor::frontend::tables
