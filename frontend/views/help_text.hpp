// Help texts and warnings fitted to the terminal: every line within the width.
#pragma once

#include <cstddef>
#include <string>

namespace zor::frontend::views {

// The text with each line longer than width broken at blanks: a line of a
// name and its description ("  --top N   rows of ...") goes on under the
// description's column, or, when the name takes more than half the width,
// the description starts on the next line, indented by four more blanks
// than the name; any other line goes on two blanks further in. width 0:
// the text as it is.
std::string fit_lines(const std::string& text, std::size_t width);

}  // namespace zor::frontend::views
