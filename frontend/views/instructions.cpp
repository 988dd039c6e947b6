// A test's instruction shown (see instructions.hpp).
#include "views/instructions.hpp"

#include <utility>

#include "views/tables.hpp"

namespace zor::frontend::views {
namespace {

// The parts of an instruction with the word each is shown under.
std::pair<const char*, const std::string*> part_of(const Instruction& ins, std::size_t k) {
  switch (k) {
    case 0: return {"What", &ins.description};
    case 1: return {"How", &ins.procedure};
    case 2: return {"Limits", &ins.limits};
    default: return {"See", &ins.reference};
  }
}
constexpr std::size_t kPartCount = 4;

}  // namespace

std::string instruction_text(const Instruction& ins, std::size_t width, std::size_t indent) {
  std::string out;
  for (std::size_t k = 0; k < kPartCount; ++k) {
    const auto [word, text] = part_of(ins, k);
    if (text->empty()) continue;
    const std::string line = std::string(indent, ' ') + word + ": " + *text;
    out += width == 0 ? line + "\n" : tables::wrap(line, width, indent + 2);
  }
  return out;
}

output::Json instruction_json(const Instruction& ins) {
  output::Json out;
  const char* keys[kPartCount] = {"description", "procedure", "limits", "reference"};
  for (std::size_t k = 0; k < kPartCount; ++k) {
    const std::string& text = *part_of(ins, k).second;
    if (text.empty()) {
      out[keys[k]] = nullptr;
    } else {
      output::put_text(out, keys[k], text);
    }
  }
  return out;
}

output::Json instruction_json(const Instructions& all, int t) {
  if (t < 0 || static_cast<std::size_t>(t) >= all.size() || !all[static_cast<std::size_t>(t)]) return nullptr;
  return instruction_json(*all[static_cast<std::size_t>(t)]);
}

std::string instruction_html(const Instruction& ins) {
  std::string out = "<dl class=\"instruction\">";
  for (std::size_t k = 0; k < kPartCount; ++k) {
    const auto [word, text] = part_of(ins, k);
    if (text->empty()) continue;
    out += std::string("<dt>") + word + "</dt><dd>" + output::html_text(*text, output::Apostrophe::kEscaped) +
           "</dd>";
  }
  return out + "</dl>\n";
}

}  // namespace zor::frontend::views
