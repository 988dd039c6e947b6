// Reading and checking model text files (see model_file.hpp).
#include "files/model_file.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "views/output.hpp"
#include "text.hpp"

namespace zor::frontend {
namespace {

bool read_line(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The whole integer of a field written as one (blanks around it allowed), or
// nothing when the field holds anything else. Values too long for a long are
// clamped: they are out of range either way.
std::optional<long> plain_integer(const std::string& field) {
  std::size_t i = 0;
  while (i < field.size() && is_blank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  const std::size_t digits_start = i;
  long value = 0;
  constexpr long kClamp = 1000000000L;
  while (i < field.size() && is_digit(field[i])) {
    value = value < kClamp ? value * 10 + (field[i] - '0') : kClamp;
    ++i;
  }
  if (i == digits_start) return std::nullopt;
  while (i < field.size() && is_blank(field[i])) ++i;
  if (i != field.size()) return std::nullopt;
  return negative ? -value : value;
}

class Checker {
 public:
  explicit Checker(CheckReport& report) : report_(report) {}

  void add(const char* kind, int line, int field, std::string message) {
    report_.findings.push_back({kind, line, field, std::move(message), false});
  }
  // A finding that keeps the model from loading or from being diagnosed.
  void block(const char* kind, int line, int field, std::string message) {
    report_.findings.push_back({kind, line, field, std::move(message), true});
  }

  // A number field: reported when it is not a whole number or lies outside
  // 0 to 10000, with the value the library takes from it.
  void number(int line, int field, const std::string& text, const char* what) {
    const double read_as = library_value(text) / static_cast<double>(kProbabilityScale);
    const std::optional<long> v = plain_integer(text);
    if (!v) {
      add("not-an-integer", line, field,
          fmt::format("{} '{}' is not a whole number of ten-thousandths; the library reads {:.4f}",
                      what, text, read_as));
    } else if (*v < 0 || *v > kProbabilityScale) {
      add("out-of-range", line, field,
          fmt::format("{} {} is outside 0 to {}; the library reads {:.4f}", what, trimmed(text),
                      kProbabilityScale, read_as));
    }
  }

  void name(int line, int field, const std::string& text, const char* what,
            std::map<std::string, std::pair<int, int>>& seen) {
    if (text.size() > kMaxNameLength) {
      block("name-too-long", line, field,
          fmt::format("{} name of {} characters is longer than {}; the library refuses the file",
                      what, text.size(), kMaxNameLength));
    }
    const auto [it, fresh] = seen.emplace(text, std::make_pair(line, field));
    if (!fresh) {
      const auto [first_line, first_field] = it->second;
      add("duplicate-name", line, field,
          first_line == line
              ? fmt::format("{} name '{}' repeats field {}", what, text, first_field)
              : fmt::format("{} name '{}' repeats line {}", what, text, first_line));
    }
  }

 private:
  CheckReport& report_;
};

}  // namespace

std::optional<std::string> cannot_read(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) return std::string("no such file");
  if (ec) return ec.message();
  switch (st.type()) {
    case fs::file_type::regular: break;
    case fs::file_type::directory: return std::string("it is a directory");
    case fs::file_type::fifo: return std::string("it is a FIFO, not a file");
    case fs::file_type::block:
    case fs::file_type::character: return std::string("it is a device, not a file");
    default: return std::string("it is not a regular file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string(std::strerror(errno));
  return std::nullopt;
}

bool CheckReport::loads() const { return readable && first_block() == nullptr; }

const Finding* CheckReport::first_block() const {
  for (const Finding& f : findings) {
    if (f.blocks) return &f;
  }
  return nullptr;
}

std::vector<Field> split_fields(const std::string& line) {
  std::vector<Field> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(',', start);
    if (end == std::string::npos) end = line.size();
    if (end > start) {
      fields.push_back({line.substr(start, end - start), static_cast<int>(fields.size()) + 1});
    }
    start = end + 1;
  }
  return fields;
}

std::optional<std::vector<std::string>> read_test_names(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !read_line(in, line)) return std::nullopt;
  std::vector<std::string> names;
  for (Field& f : split_fields(line)) names.push_back(std::move(f.text));
  return names;
}

std::optional<ModelMatrix> read_model_matrix(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !read_line(in, line)) return std::nullopt;
  ModelMatrix m;
  for (Field& f : split_fields(line)) m.tests.push_back(std::move(f.text));
  while (read_line(in, line)) {
    const std::vector<Field> fields = split_fields(line);
    if (fields.empty()) continue;  // the library skips lines without a field
    if (fields.size() != m.tests.size() + 2) return std::nullopt;
    m.components.push_back(fields[0].text);
    std::vector<int> row;
    for (std::size_t k = 2; k < fields.size(); ++k) row.push_back(library_value(fields[k].text));
    m.entries.push_back(std::move(row));
  }
  return m;
}

int library_value(const std::string& field) {
  std::size_t i = 0;
  while (i < field.size() && is_blank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::uint32_t low = 0;  // the low 16 bits, as every digit adds to them
  while (i < field.size() && is_digit(field[i])) {
    low = (low * 10U + static_cast<std::uint32_t>(field[i] - '0')) & 0xFFFFU;
    ++i;
  }
  if (negative) low = (0x10000U - low) & 0xFFFFU;
  return low >= 0x8000U ? static_cast<int>(low) - 0x10000 : static_cast<int>(low);
}

CheckReport check_model(const std::string& path) {
  CheckReport report;
  if (std::optional<std::string> reason = cannot_read(path)) {
    report.unreadable = std::move(*reason);
    return report;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    report.unreadable = std::strerror(errno);
    return report;
  }
  report.readable = true;
  Checker check(report);

  std::string line;
  if (!read_line(in, line)) {
    check.block("empty-file", 0, 0, "the file holds no line; the library refuses it");
    return report;
  }
  const std::vector<Field> header = split_fields(line);
  report.tests = static_cast<int>(header.size());
  std::map<std::string, std::pair<int, int>> test_names;
  for (const Field& f : header) check.name(1, f.column, f.text, "test", test_names);
  if (report.tests > kMaxTests) {
    check.block("too-many-tests", 1, 0,
                fmt::format("{} tests, more than {}; the library refuses the file", report.tests,
                            kMaxTests));
  }

  struct Row {
    std::string name;
    int line;
    std::vector<int> values;
  };
  std::vector<Row> rows;  // the components whose entry count is right
  std::map<std::string, std::pair<int, int>> component_names;
  for (int line_no = 2; read_line(in, line); ++line_no) {
    const std::vector<Field> fields = split_fields(line);
    if (fields.empty()) continue;  // the library skips lines without a field
    ++report.components;
    check.name(line_no, 1, fields[0].text, "component", component_names);
    if (fields.size() < 2) {
      check.block("missing-apriori", line_no, 0,
                fmt::format("component '{}' has no a-priori value; the library refuses the file",
                            fields[0].text));
      continue;
    }
    check.number(line_no, 2, fields[1].text, "a-priori value");
    const int entries = static_cast<int>(fields.size()) - 2;
    if (entries != report.tests) {
      check.block("entry-count", line_no, 0,
                  fmt::format("component '{}' has {} for {}; the library refuses the file",
                              fields[0].text,
                              output::count(static_cast<std::size_t>(entries), "matrix entry",
                                            "matrix entries"),
                              output::count(static_cast<std::size_t>(report.tests), "test")));
    }
    Row row{fields[0].text, line_no, {}};
    for (std::size_t k = 2; k < fields.size(); ++k) {
      check.number(line_no, fields[k].column, fields[k].text, "entry");
      row.values.push_back(library_value(fields[k].text));
    }
    if (entries == report.tests) rows.push_back(std::move(row));
  }
  if (report.components > kMaxComponents) {
    check.block("too-many-components", 0, 0,
                fmt::format("{} components, more than {}; the library refuses the file",
                            report.components, kMaxComponents));
  }
  // The library loads these, but they leave nothing to diagnose.
  if (report.tests == 0) {
    check.block("no-test", 1, 0, "the header line names no test; zor needs at least one");
  }
  if (report.components == 0) {
    check.block("no-component", 0, 0, "the file has no component line; zor needs at least one");
  }

  // Components no test can tell apart: identical rows as the library reads them.
  std::map<std::vector<int>, std::vector<const Row*>> by_row;
  for (const Row& r : rows) by_row[r.values].push_back(&r);
  for (const Row& r : rows) {
    const std::vector<const Row*>& group = by_row[r.values];
    if (group.size() < 2 || group.front() != &r) continue;
    std::vector<std::string> names;
    std::string listed;
    for (const Row* member : group) {
      names.push_back(member->name);
      listed += fmt::format("{}'{}' (line {})", listed.empty() ? "" : ", ", member->name,
                            member->line);
    }
    check.add("ambiguity-group", r.line, 0,
              fmt::format("components {} have identical matrix rows; no test tells them apart",
                          listed));
    report.ambiguity_groups.push_back(std::move(names));
  }

  // Tests whose entry is the same for every component cannot discriminate.
  if (rows.size() >= 2) {
    for (int t = 0; t < report.tests; ++t) {
      const std::size_t col = static_cast<std::size_t>(t);
      bool same = true;
      for (const Row& r : rows) same = same && r.values[col] == rows.front().values[col];
      if (same) {
        check.add("no-discrimination", 1, header[col].column,
                  fmt::format("test '{}' has the entry {} for every component; it cannot "
                              "discriminate",
                              header[col].text, rows.front().values[col]));
      }
    }
  }
  return report;
}

}  // namespace zor::frontend
