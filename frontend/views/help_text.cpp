// Help texts fitted to the terminal (see help_text.hpp).
#include "views/help_text.hpp"

#include <sstream>

#include "views/output.hpp"
#include "views/tables.hpp"

namespace zor::frontend::views {
namespace {

std::string fit_line(const std::string& line, std::size_t width) {
  if (output::display_width(line) <= width) return line + "\n";
  const std::size_t lead = line.find_first_not_of(' ');
  if (lead == std::string::npos) return "\n";
  // The description's column: the first run of two blanks after the name.
  const std::size_t gap = line.find("  ", lead);
  const std::size_t column = gap == std::string::npos ? std::string::npos : line.find_first_not_of(' ', gap);
  if (column == std::string::npos) return tables::wrap(line, width, lead + 2);
  const std::string description = line.substr(column);
  if (column <= width / 2) return tables::wrap(line.substr(0, column) + description, width, column);
  const std::string name = line.substr(0, gap);
  return tables::wrap(name, width, lead + 2) +
         tables::wrap(std::string(lead + 4, ' ') + description, width, lead + 4);
}

}  // namespace

std::string fit_lines(const std::string& text, std::size_t width) {
  if (width == 0) return text;
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out += fit_line(line, width);
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

}  // namespace zor::frontend::views
