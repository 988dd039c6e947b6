// Reading and checking model text files (see model_file.hpp).
#include "files/model_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "open_file.hpp"
#include "text.hpp"

namespace zor::frontend {
namespace {

// The next line of text from at (moved past its line end), without its
// line end, as getline reads it; false when the text is used up.
bool next_line(std::string_view text, std::size_t& at, std::string_view& line) {
  if (at >= text.size()) return false;
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(at, end - at);
  at = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// The blanks and digits of the C locale, which zor never leaves.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole integer of a field written as one (blanks around it allowed), or
// nothing when the field holds anything else. Values too long for a long are
// clamped: they are out of range either way.
std::optional<long> plain_integer(std::string_view field) {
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

int library_value_of(std::string_view field);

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
  void number(int line, int field, std::string_view text, const char* what) {
    const std::optional<long> v = plain_integer(text);
    if (v && *v >= 0 && *v <= kProbabilityScale) return;
    const double read_as = library_value_of(text) / static_cast<double>(kProbabilityScale);
    if (!v) {
      add("not-an-integer", line, field,
          fmt::format("{} '{}' is not a whole number of ten-thousandths; the library reads {:.4f}",
                      what, text, read_as));
    } else {
      add("out-of-range", line, field,
          fmt::format("{} {} is outside 0 to {}; the library reads {:.4f}", what, trimmed(std::string(text)),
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
    if (!text.empty() && trimmed(text) != text) {
      add("blank-in-name", line, field,
          fmt::format("{} name '{}' has blanks {}; zor matches it as '{}', the library keeps "
                      "them: save the file without them",
                      what, text, is_blank(text.front()) ? (is_blank(text.back()) ? "around it" : "before it")
                                                         : "after it",
                      trimmed(text)));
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

namespace {

// cannot_read without opening the file: what its kind says.
std::optional<std::string> not_a_regular_file(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(file_path(path), ec);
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
  return std::nullopt;
}

}  // namespace

std::optional<std::string> cannot_read(const std::string& path) {
  if (std::optional<std::string> reason = not_a_regular_file(path)) return reason;
  std::FILE* in = open_file(path, "rb");
  if (in == nullptr) return std::string(std::strerror(errno));
  std::fclose(in);
  return std::nullopt;
}

namespace {

// A field of a line still in the file's text.
struct FieldView {
  std::string_view text;
  int column = 0;
};

// The fields of a line as views into it, into fields (its room kept from
// line to line).
void split_views(std::string_view line, std::vector<FieldView>& fields) {
  fields.clear();
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(',', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) fields.push_back({line.substr(start, end - start), static_cast<int>(fields.size()) + 1});
    start = end + 1;
  }
}

// split_fields into fields, whose room is kept from line to line.
void split_into(std::string_view line, std::vector<Field>& fields) {
  std::size_t n = 0;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(',', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) {
      if (n == fields.size()) fields.emplace_back();
      fields[n].text.assign(line.data() + start, end - start);
      fields[n].column = static_cast<int>(n) + 1;
      ++n;
    }
    start = end + 1;
  }
  fields.resize(n);
}

}  // namespace

std::vector<Field> split_fields(const std::string& line) {
  std::vector<Field> fields;
  fields.reserve(static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1);
  split_into(line, fields);
  return fields;
}

int library_value(const std::string& field) { return library_value_of(field); }

namespace {

int library_value_of(std::string_view field) {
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

}  // namespace

namespace {

// One component line whose entry count is right, as the library reads it.
struct Row {
  std::string name;
  int line;
  std::vector<int> values;
};

// What one pass over the file gathers besides the findings.
struct Pass {
  std::vector<Field> header;
  std::vector<Row> rows;      // the component lines with every entry
  bool every_row_whole = true;  // no line lacks its a-priori value or an entry
};

void check_header(Checker& check, CheckReport& report, Pass& pass, const std::string& line,
                  std::map<std::string, std::pair<int, int>>& names) {
  pass.header = split_fields(line);
  report.tests = static_cast<int>(pass.header.size());
  for (const Field& f : pass.header) check.name(1, f.column, f.text, "test", names);
  if (report.tests > kMaxTests) {
    check.block("too-many-tests", 1, 0,
                fmt::format("{} tests, more than {}; the library refuses the file", report.tests,
                            kMaxTests));
  }
}

void check_component(Checker& check, CheckReport& report, Pass& pass, int line_no,
                     const std::vector<FieldView>& fields,
                     std::map<std::string, std::pair<int, int>>& names) {
  ++report.components;
  const std::string name(fields[0].text);
  check.name(line_no, 1, name, "component", names);
  if (fields.size() < 2) {
    check.block("missing-apriori", line_no, 0,
                fmt::format("component '{}' has no a-priori value; the library refuses the file",
                            fields[0].text));
    pass.every_row_whole = false;
    return;
  }
  check.number(line_no, 2, fields[1].text, "a-priori value");
  const int entries = static_cast<int>(fields.size()) - 2;
  if (entries != report.tests) {
    check.block("entry-count", line_no, 0,
                fmt::format("component '{}' has {} for {}; the library refuses the file",
                            fields[0].text,
                            count(static_cast<std::size_t>(entries), "matrix entry",
                                          "matrix entries"),
                            count(static_cast<std::size_t>(report.tests), "test")));
  }
  Row row{name, line_no, {}};
  row.values.reserve(fields.size() - 2);
  for (std::size_t k = 2; k < fields.size(); ++k) {
    check.number(line_no, fields[k].column, fields[k].text, "entry");
    row.values.push_back(library_value_of(fields[k].text));
  }
  if (entries == report.tests) {
    pass.rows.push_back(std::move(row));
  } else {
    pass.every_row_whole = false;
  }
}

// The library loads these, but they leave nothing to diagnose.
void check_counts(Checker& check, const CheckReport& report) {
  if (report.components > kMaxComponents) {
    check.block("too-many-components", 0, 0,
                fmt::format("{} components, more than {}; the library refuses the file",
                            report.components, kMaxComponents));
  }
  if (report.tests == 0) {
    check.block("no-test", 1, 0, "the header line names no test; zor needs at least one");
  }
  if (report.components == 0) {
    check.block("no-component", 0, 0, "the file has no component line; zor needs at least one");
  }
}

// Components no test can tell apart: identical rows as the library reads them.
void find_identical_rows(Checker& check, CheckReport& report, const std::vector<Row>& rows) {
  // Equal rows side by side, each run in file order; the groups are said
  // in the order of their first member.
  std::vector<const Row*> sorted;
  sorted.reserve(rows.size());
  for (const Row& r : rows) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Row* a, const Row* b) { return a->values < b->values; });
  std::vector<std::vector<const Row*>> groups;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i + 1;
    while (j < sorted.size() && sorted[j]->values == sorted[i]->values) ++j;
    if (j - i >= 2) groups.emplace_back(sorted.begin() + static_cast<std::ptrdiff_t>(i),
                                        sorted.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
  std::sort(groups.begin(), groups.end(),
            [](const std::vector<const Row*>& a, const std::vector<const Row*>& b) { return a.front() < b.front(); });
  for (const std::vector<const Row*>& group : groups) {
    const Row& r = *group.front();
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
}

// Tests whose entry is the same for every component cannot discriminate.
void find_flat_tests(Checker& check, const CheckReport& report, const Pass& pass) {
  if (pass.rows.size() < 2) return;
  for (int t = 0; t < report.tests; ++t) {
    const std::size_t col = static_cast<std::size_t>(t);
    bool same = true;
    for (const Row& r : pass.rows) same = same && r.values[col] == pass.rows.front().values[col];
    if (same) {
      check.add("no-discrimination", 1, pass.header[col].column,
                fmt::format("test '{}' has the entry {} for every component; it cannot "
                            "discriminate",
                            pass.header[col].text, pass.rows.front().values[col]));
    }
  }
}

// Fields in quotes, as spreadsheets write them: the library keeps the
// quotes as part of the name or reads the number as 0. One finding a line.
template <typename Fields>
void check_quotes(Checker& check, int line_no, const Fields& fields) {
  for (const auto& f : fields) {
    // Most fields hold no quote at all: no trimmed copy of them.
    if (f.text.find('"') == std::string::npos) continue;
    const std::string t = trimmed(std::string(f.text));
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') continue;
    check.add("quoted-field", line_no, f.column,
              fmt::format("field {} is in quotes; the library keeps the quotes: save the file "
                          "without them ({} rather than {})",
                          t, t.substr(1, t.size() - 2), t));
    return;
  }
}

// A line the library reads as one field although it holds another
// separator: the file was written with ';' or tabs instead of commas.
template <typename Fields>
std::optional<char> other_separator(const Fields& fields) {
  if (fields.size() != 1) return std::nullopt;
  for (const char sep : {';', '\t', '|'}) {
    if (fields.front().text.find(sep) != std::string::npos) return sep;
  }
  return std::nullopt;
}

// One finding for the file, at the first line written so; it blocks once a
// component line is (the library refuses a component of one field).
template <typename Fields>
void check_separator(Checker& check, CheckReport& report, std::optional<std::size_t>& found, int line_no,
                     const Fields& fields) {
  const std::optional<char> sep = other_separator(fields);
  if (!sep) return;
  if (!found) {
    found = report.findings.size();
    check.add("separator", line_no, 0,
              fmt::format("the fields are separated by {} where the library takes only commas, so "
                          "it reads the whole line as one field: save the file with commas between "
                          "the fields",
                          *sep == '\t' ? std::string("tabs") : fmt::format("'{}'", *sep)));
  }
  if (line_no > 1) report.findings[*found].blocks = true;
}

// The names and the matrix, when every component line has its entries.
std::optional<ModelMatrix> matrix_of(Pass& pass) {
  if (!pass.every_row_whole) return std::nullopt;
  ModelMatrix m;
  for (Field& f : pass.header) m.tests.push_back(std::move(f.text));
  for (Row& r : pass.rows) {
    m.components.push_back(std::move(r.name));
    m.entries.push_back(std::move(r.values));
  }
  return m;
}

}  // namespace

ModelFile read_model(const std::string& path) {
  ModelFile model;
  CheckReport& report = model.check;
  // Opened once: a file that does not open says the system's reason, as
  // cannot_read does.
  if (std::optional<std::string> reason = not_a_regular_file(path)) {
    report.unreadable = std::move(*reason);
    return model;
  }
  std::string text;
  if (!read_whole_file(path, text)) {
    report.unreadable = std::strerror(errno);
    return model;
  }
  report.readable = true;
  Checker check(report);
  // A file in a wide encoding is one finding, not one for each of its lines.
  if (const std::string encoding = wide_encoding(text); !encoding.empty()) {
    check.block("wide-encoding", 0, 0, wide_encoding_sentence(encoding));
    return model;
  }
  std::size_t at = 0;
  std::string_view next;
  if (!next_line(text, at, next)) {
    check.block("empty-file", 0, 0, "the file holds no line; the library refuses it");
    return model;
  }
  std::string line(next);
  if (starts_with_bom(line)) {
    // zor's own reading skips the mark; the library does not.
    line = without_bom(line);
    check.add("byte-order-mark", 1, 1,
              fmt::format("the file starts with a UTF-8 byte-order mark, which the library reads as "
                          "part of the first test's name '{}': save the file as UTF-8 without it",
                          split_fields(line).empty() ? std::string() : split_fields(line).front().text));
  }
  Pass pass;
  std::map<std::string, std::pair<int, int>> test_names;
  std::map<std::string, std::pair<int, int>> component_names;
  std::optional<std::size_t> separator;
  check_separator(check, report, separator, 1, split_fields(line));
  check_header(check, report, pass, line, test_names);
  check_quotes(check, 1, pass.header);
  std::vector<FieldView> fields;
  for (int line_no = 2; next_line(text, at, next); ++line_no) {
    split_views(next, fields);
    if (fields.empty()) continue;  // the library skips lines without a field
    check_separator(check, report, separator, line_no, fields);
    check_quotes(check, line_no, fields);
    check_component(check, report, pass, line_no, fields, component_names);
  }
  check_counts(check, report);
  find_identical_rows(check, report, pass.rows);
  find_flat_tests(check, report, pass);
  model.matrix = matrix_of(pass);
  return model;
}

CheckReport check_model(const std::string& path) { return read_model(path).check; }

std::optional<ModelMatrix> read_model_matrix(const std::string& path) {
  return read_model(path).matrix;
}

}  // namespace zor::frontend
