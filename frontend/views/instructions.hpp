// A test's instruction as the prompt, the report and the JSON answers show
// it under the recommended test.
#pragma once

#include <cstddef>
#include <string>

#include "files/instructions.hpp"
#include "views/output.hpp"

namespace zor::frontend::views {

// "  What: ...", "  How: ...", "  Limits: ...", "  See: ...", each wrapped
// to width (0: no wrapping) with the given indent; the parts not given are
// left out.
std::string instruction_text(const Instruction& ins, std::size_t width, std::size_t indent);
// {"description", "procedure", "limits", "reference"}: null for the parts
// not given.
output::Json instruction_json(const Instruction& ins);
// The instruction of test t, or null when it has none.
output::Json instruction_json(const Instructions& all, int t);
// A definition list of the parts given, for the HTML report.
std::string instruction_html(const Instruction& ins);

}  // namespace zor::frontend::views
