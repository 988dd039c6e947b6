// Model text file reader.
//
// A header line of test names, then one line per component: name, a-priori
// value, one matrix entry per test. Fields are separated by commas; runs of
// commas and commas at either end produce no field. Numbers are integers in
// ten-thousandths, kept to their low 16 bits as a signed value.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "model/zor_bbn.hpp"
#include "platform/platform.hpp"

namespace zor::model {

namespace {

// Reads one line without its line end ("\n", or "\r\n"). Returns false when
// the file holds no further line. Lines of any length are read whole.
bool read_line(std::FILE* f, std::string& line) {
  line.clear();
  int c = std::getc(f);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Calls take(field) for each non-empty comma-separated field in order and
// stops early when it returns false. Returns false in that case.
template <typename Take>
bool for_each_field(std::string_view line, Take take) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] == ',') {
      ++pos;
      continue;
    }
    const std::size_t end = std::min(line.find(',', pos), line.size());
    if (!take(line.substr(pos, end - pos))) return false;
    pos = end;
  }
  return true;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The field's leading integer (blanks skipped, optional sign, digits up to
// the first other character; none reads 0), kept to its low 16 bits in two's
// complement, in ten-thousandths. Every digit counts and nothing overflows.
double read_number(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && is_blank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  unsigned low16 = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    low16 = (low16 * 10U + static_cast<unsigned>(field[i] - '0')) & 0xFFFFU;
  }
  if (negative) low16 = (0x10000U - low16) & 0xFFFFU;
  const int value = low16 >= 0x8000U ? static_cast<int>(low16) - 0x10000 : static_cast<int>(low16);
  return value / 10000.0;
}

bool store_name(char (&slot)[kNameSize], std::string_view name) {
  if (name.size() >= static_cast<std::size_t>(kNameSize)) return false;
  std::memcpy(slot, name.data(), name.size());
  slot[name.size()] = '\0';
  return true;
}

int refuse() {
  _components_num = -1;
  _tests_num = -1;
  return kBadFile;
}

// Reads one component line into slot _components_num. False when malformed.
bool read_component(std::string_view line) {
  const int c = _components_num;
  int field = 0;
  int entries = 0;
  const bool complete = for_each_field(line, [&](std::string_view text) {
    if (field == 0) {
      if (c >= kMaxComponents || !store_name(_components_names[c], text)) return false;
    } else if (field == 1) {
      _apriori[c] = read_number(text);
    } else {
      if (entries >= _tests_num) return false;  // one entry too many
      _ctm[c][entries++] = read_number(text);
    }
    ++field;
    return true;
  });
  return complete && field >= 2 && entries == _tests_num;
}

bool has_field(std::string_view line) { return line.find_first_not_of(',') != std::string_view::npos; }

}  // namespace

int ZOR_loadCTM_f(const char* path) {
  _tests_num = 0;
  _components_num = 0;
  if (path == nullptr) return refuse();
  platform::File file = platform::open_text_read(path);
  if (!file) return refuse();

  std::string line;
  if (!read_line(file.get(), line)) return refuse();  // no line at all
  const bool header_ok = for_each_field(line, [](std::string_view name) {
    if (_tests_num >= kMaxTests || !store_name(_tests_names[_tests_num], name)) return false;
    ++_tests_num;
    return true;
  });
  if (!header_ok) return refuse();

  while (read_line(file.get(), line)) {
    if (!has_field(line)) continue;  // blank lines, or commas only
    if (!read_component(line)) return refuse();
    ++_components_num;
  }
  return kOk;
}

}  // namespace zor::model
