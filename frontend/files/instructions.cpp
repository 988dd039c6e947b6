// Test instructions (see instructions.hpp).
#include "files/instructions.hpp"

#include <cctype>
#include <sstream>

#include <fmt/format.h>

#include "exit_codes.hpp"
#include "files/records.hpp"
#include "limits.hpp"
#include "text.hpp"

namespace zor::frontend {
namespace {

constexpr std::size_t kFields = 5;  // test, description, procedure, limits, reference

// The fields of one line: commas separate them, a field in double quotes
// may hold commas and "" for a quote. nullopt for an unclosed quote or text
// after a closing one.
std::optional<std::vector<std::string>> csv_fields(const std::string& line) {
  std::vector<std::string> out(1);
  std::size_t i = 0;
  bool field_start = true;
  while (i < line.size()) {
    const char c = line[i];
    if (field_start && c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        out.back() += line[i++];
      }
      if (!closed) return std::nullopt;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] != ',') return std::nullopt;
      field_start = false;
      continue;
    }
    if (c == ',') {
      out.back() = trimmed(out.back());
      out.emplace_back();
      field_start = true;
      ++i;
      continue;
    }
    if (field_start && (c == ' ' || c == '\t')) {
      ++i;
      continue;
    }
    field_start = false;
    out.back() += c;
    ++i;
  }
  out.back() = trimmed(out.back());
  return out;
}

// A comment: '#' not followed by a test number and a comma.
bool comment(const std::string& line) {
  if (line.empty() || line[0] != '#') return false;
  std::size_t i = 1;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) != 0) ++i;
  return i == 1 || i >= line.size() || line[i] != ',';
}

bool is_header(const std::vector<std::string>& f) {
  return f.size() >= 2 && lower(f[0]) == "test" && lower(f[1]) == "description";
}

// Reads every line; a refused one goes to refuse(line number, reason) and
// the reading goes on.
template <typename Refuse>
Instructions read_all(const std::string& text, const std::vector<std::string>& test_names, Refuse refuse) {
  Instructions out(test_names.size());
  std::vector<int> line_of(test_names.size(), 0);
  std::istringstream in(without_bom(text));
  std::string raw;
  bool first = true;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = trimmed(raw);
    if (line.empty() || comment(line)) continue;
    const std::optional<std::vector<std::string>> fields = csv_fields(line);
    const bool header = first && fields && is_header(*fields);
    first = false;
    if (header) continue;
    if (!fields) {
      refuse(number, "a quoted field is not closed, or text follows its closing quote");
      continue;
    }
    if (fields->size() > kFields) {
      refuse(number, fmt::format("{} fields; a line holds test,description,procedure,limits,reference "
                                 "(put a field with commas in double quotes)",
                                 fields->size()));
      continue;
    }
    if ((*fields)[0].empty() || fields->size() < 2 || (*fields)[1].empty()) {
      refuse(number, "expected 'test,description' and optionally ',procedure,limits,reference'");
      continue;
    }
    std::string error;
    const int t = lookup_test(test_names, (*fields)[0], error);
    if (t < 0) {
      refuse(number, error);
      continue;
    }
    const auto k = static_cast<std::size_t>(t);
    if (out[k]) {
      refuse(number, fmt::format("{} has its instruction on line {} already", test_label(test_names, t),
                                 line_of[k]));
      continue;
    }
    Instruction ins;
    ins.description = (*fields)[1];
    if (fields->size() > 2) ins.procedure = (*fields)[2];
    if (fields->size() > 3) ins.limits = (*fields)[3];
    if (fields->size() > 4) ins.reference = (*fields)[4];
    out[k] = std::move(ins);
    line_of[k] = number;
  }
  return out;
}

}  // namespace

Instructions parse_instructions(const std::string& text, const std::string& file,
                                const std::vector<std::string>& test_names) {
  return read_all(text, test_names, [&](int line, const std::string& reason) {
    throw Failure(kExitUsage, fmt::format("{}:{}: {}", file, line, reason));
  });
}

std::vector<Finding> check_instructions(const std::string& text, const std::string& file,
                                        const std::vector<std::string>& test_names) {
  std::vector<Finding> out;
  const Instructions read = read_all(text, test_names, [&](int line, const std::string& reason) {
    out.push_back({"instructions", line, 0, reason, false, file});
  });
  std::vector<std::string> missing;
  for (std::size_t t = 0; t < read.size(); ++t) {
    if (!read[t]) missing.push_back(test_label(test_names, static_cast<int>(t)));
  }
  if (!missing.empty()) {
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i) list += (i == 0 ? "" : ", ") + missing[i];
    out.push_back({"instructions-missing", 0, 0,
                   fmt::format("{} of the model's {} tests {} no instruction: {}", missing.size(),
                               test_names.size(), missing.size() == 1 ? "has" : "have", list),
                   false, file});
  }
  return out;
}

std::string instructions_beside(const std::string& model) {
  constexpr const char* kSuffix = ".csv";
  const std::string stem =
      model.size() > 4 && lower(model.substr(model.size() - 4)) == kSuffix ? model.substr(0, model.size() - 4) : model;
  return stem + ".tests.csv";
}

}  // namespace zor::frontend
