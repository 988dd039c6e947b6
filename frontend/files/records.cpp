// Results and costs files (see records.hpp).
#include "files/records.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "open_file.hpp"
#include "text.hpp"

namespace zor::frontend {
namespace {

// Turns the text of a results or costs file into values tied to test indexes, stopping at the
// first line it cannot accept. read_text_file supplies raw bytes up to a size limit; parse_results
// and parse_costs start from text, so they work without a file. Both split it with pairs, resolve
// each test through test_of to a 0-based index into the model's names, then read the value by
// their own rules. lookup_test returns -1 and a reason, which test_of turns into a Failure with
// the file and line.
struct Line {
  int number = 0;
  std::string test;
  std::string value;
};

// Whether the line starts with a test's number "#N" and its separator: a
// line of data, not a comment.
bool starts_with_number(const std::string& line) {
  std::size_t i = 1;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) != 0) ++i;
  if (i == 1 || line[0] != '#') return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < line.size() && line[i] == ',';
}

bool is_comment(const std::string& line) { return line[0] == '#' && !starts_with_number(line); }

// A file in UTF-16 or UTF-32 is refused in one sentence before any line.
void refuse_wide(const std::string& text, const std::string& file) {
  const std::string encoding = wide_encoding(text);
  if (!encoding.empty()) throw Failure(kExitUsage, fmt::format("{}: {}", file, wide_encoding_sentence(encoding)));
}

// The "test,value" lines of a file, comments, blanks and the header left out.
std::vector<Line> pairs(const std::string& text, const std::string& file, const char* header,
                        const char* value_word) {
  refuse_wide(text, file);
  std::vector<Line> out;
  std::istringstream in(without_bom(text));
  std::string raw;
  bool first = true;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = trimmed(raw);
    if (line.empty() || is_comment(line)) continue;
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
      throw Failure(kExitUsage, fmt::format("{}:{}: expected 'test,{}', found '{}'", file, number,
                                            value_word, line));
    }
    Line l{number, trimmed(line.substr(0, comma)), trimmed(line.substr(comma + 1))};
    const bool is_header = first && lower(l.test) == "test" && lower(l.value) == header;
    first = false;
    if (is_header) continue;
    if (l.test.empty() || l.value.empty()) {
      throw Failure(kExitUsage, fmt::format("{}:{}: expected 'test,{}', found '{}'", file, number,
                                            value_word, line));
    }
    out.push_back(std::move(l));
  }
  return out;
}

// A cost as a person writes one: decimal digits with at most one point and
// an optional exponent ("12", "0.25", "1e-310"); no sign, no hexadecimal,
// no "inf" or "nan". The value, or nullopt for anything else and for zero.
std::optional<double> decimal_cost(const std::string& text) {
  std::size_t i = 0;
  // Counts the digits on both sides of the point together, so '5.' and '.5' pass while '.' and
  // 'e3' do not.
  std::size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
    // An exponent mark needs digits after it: '1e' and '1e+' are refused.
    if (i == exponent_start) return std::nullopt;
  }
  // Leftover text refuses the whole field: '1.2.3' stops at the second point, '0x10' at the x.
  if (i != text.size()) return std::nullopt;
  // strtod reads every such text; ERANGE only says the value is tiny
  // (still positive) or too large (infinite, refused below).
  const double c = std::strtod(text.c_str(), nullptr);
  // '1e400' reads as infinity and '0.00' as zero; neither can serve as a cost.
  if (!std::isfinite(c) || !(c > 0.0)) return std::nullopt;
  return c;
}

bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// A test's name in a sentence, or "no test" past the last.
std::string test_or_none(const std::vector<std::string>& names, std::size_t index) {
  return index < names.size() ? trimmed(names[index]) : std::string("no test");
}

// A bare number in a station file: counted from 1 since 1.1, from 0 before,
// so a file written for the older numbering would name the next test
// without a word. Refused with both readings and the unambiguous forms.
[[noreturn]] void refuse_bare_number(const Line& l, const std::string& file,
                                     const std::vector<std::string>& names) {
  const std::size_t n = std::stoul(l.test);
  const std::string now = n >= 1 ? test_or_none(names, n - 1) : std::string("no test");
  const std::string before = test_or_none(names, n);
  const std::string fix = n >= 1 ? fmt::format("write the name or #{}", n)
                                 : fmt::format("write {} or #1 if that test is meant", before);
  throw Failure(kExitUsage, fmt::format("{}:{}: '{}' is {} since 1.1 (it was {} before): {}", file,
                                        l.number, l.test, now, before, fix));
}

int test_of(const Line& l, const std::string& file, const std::vector<std::string>& names) {
  const bool a_name = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return trimmed(n) == l.test; });
  // Past both readings it is an unknown test, said as any other.
  if (!a_name && all_digits(l.test) && l.test.size() <= 4 && std::stoul(l.test) <= names.size()) {
    refuse_bare_number(l, file, names);
  }
  std::string error;
  const int t = lookup_test(names, l.test, error);
  if (t < 0) throw Failure(kExitUsage, fmt::format("{}:{}: {}", file, l.number, error));
  return t;
}

}  // namespace

namespace {

// The tests whose name is exactly given, in model order.
std::vector<int> named(const std::vector<std::string>& names, const std::string& given) {
  std::vector<int> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (trimmed(names[i]) == trimmed(given)) out.push_back(static_cast<int>(i));
  }
  return out;
}

// The test numbered by given ("2" or "#2", counted from 1 as the tables
// show), or -1 when given is no such number.
int numbered(const std::vector<std::string>& names, const std::string& given) {
  const std::string typed = trimmed(given);
  const std::string digits = !typed.empty() && typed[0] == '#' ? typed.substr(1) : typed;
  const bool all_digits = !digits.empty() && digits.size() <= 4 &&
                          std::all_of(digits.begin(), digits.end(), [](char c) {
                            return std::isdigit(static_cast<unsigned char>(c)) != 0;
                          });
  if (!all_digits) return -1;
  const int number = std::stoi(digits);
  return number >= 1 && static_cast<std::size_t>(number) <= names.size() ? number - 1 : -1;
}

}  // namespace

// An index outside `names` still gives a usable label: 7 with 5 names becomes '#8'.
std::string test_label(const std::vector<std::string>& names, int t) {
  if (t < 0 || static_cast<std::size_t>(t) >= names.size()) return fmt::format("#{}", t + 1);
  return fmt::format("{} (#{})", names[static_cast<std::size_t>(t)], t + 1);
}

// Both readings, as name and as number, are made before either is used, so that a clash between
// them can be seen.
int lookup_test(const std::vector<std::string>& names, const std::string& given, std::string& error) {
  const std::vector<int> by_name = named(names, given);
  const int by_number = numbered(names, given);
  if (by_name.size() > 1) {
    error = fmt::format("'{}' is the name of tests #{} and #{}; give the one meant by its number, "
                        "#{} or #{}",
                        given, by_name[0] + 1, by_name[1] + 1, by_name[0] + 1, by_name[1] + 1);
    return -1;
  }
  if (by_name.size() == 1) {
    // With tests A, 3, B the text '3' names test #2 and numbers test #3, so it is refused; '#3'
    // still works. Where test #3 is itself named '3', both readings agree and it is accepted.
    if (by_number >= 0 && by_number != by_name.front()) {
      error = fmt::format("'{}' is both the name of test #{} and the number of {}; zor cannot tell "
                          "which is meant: give #{} for the one, #{} for the other",
                          given, by_name.front() + 1, test_label(names, by_number), by_name.front() + 1,
                          by_number + 1);
      return -1;
    }
    return by_name.front();
  }
  if (by_number >= 0) return by_number;
  std::string known;
  for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
  error = fmt::format("unknown test '{}' (the model's tests: {}; or a test's number from 1 to {}, "
                      "as the tables show it)",
                      given, known, names.size());
  return -1;
}

std::vector<KnownResult> parse_results(const std::string& text, const std::string& file,
                                       const std::vector<std::string>& test_names) {
  std::vector<KnownResult> out;
  for (const Line& l : pairs(text, file, "outcome", "outcome")) {
    const int t = test_of(l, file, test_names);
    const std::optional<Outcome> word = outcome_of_word(l.value);
    if (!word) {
      throw Failure(kExitUsage, fmt::format("{}:{}: outcome '{}' is none of {} (any case)", file,
                                            l.number, l.value, answer_words_text(false, true)));
    }
    const Outcome o = *word;
    for (const KnownResult& r : out) {
      if (r.test == t && r.outcome != o) {
        throw Failure(kExitUsage, fmt::format("{}:{}: test '{}' is given as {} on line {} and as {} here",
                                              file, l.number, l.test,
                                              r.outcome == Outcome::kPassed ? "passed" : "failed",
                                              r.line, o == Outcome::kPassed ? "passed" : "failed"));
      }
    }
    out.push_back({t, o, l.number});
  }
  return out;
}

std::vector<double> parse_costs(const std::string& text, const std::string& file,
                                const std::vector<std::string>& test_names) {
  std::vector<double> costs(test_names.size(), 1.0);
  std::vector<int> given_on(test_names.size(), 0);
  for (const Line& l : pairs(text, file, "cost", "cost")) {
    const int t = test_of(l, file, test_names);
    const std::optional<double> c = decimal_cost(l.value);
    if (!c) {
      throw Failure(kExitUsage, fmt::format("{}:{}: cost '{}' is not a positive decimal number "
                                            "(such as 2, 0.5 or 1e-3)",
                                            file, l.number, l.value));
    }
    const auto i = static_cast<std::size_t>(t);
    if (given_on[i] != 0) {
      throw Failure(kExitUsage, fmt::format("{}:{}: test '{}' already has a cost on line {}", file,
                                            l.number, l.test, given_on[i]));
    }
    given_on[i] = l.number;
    costs[i] = *c;
  }
  refuse_costs_past_total(costs, file);
  return costs;
}

void refuse_costs_past_total(const std::vector<double>& costs, const std::string& file) {
  // Every sum zor forms (a session's cost, an evaluation's mean) stays
  // below the total of all the costs.
  double total = 0.0;
  for (const double c : costs) total += c;
  if (!std::isfinite(total) || total > kMaxCostTotal) {
    throw Failure(kExitUsage, fmt::format("{}: the costs add up to more than {:g}, which zor cannot "
                                          "sum; give them in a larger unit",
                                          file, kMaxCostTotal));
  }
}

namespace {

// A comment that would be a line of data without its '#' and blanks: the
// test and the value it looks like, with the form zor reads.
std::optional<std::string> looks_like_data(const std::string& line, bool costs,
                                           const std::vector<std::string>& names) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == '#' || line[i] == ' ' || line[i] == '\t')) ++i;
  const std::string rest = line.substr(i);
  const std::size_t comma = rest.find(',');
  if (comma == std::string::npos || rest.find(',', comma + 1) != std::string::npos) return std::nullopt;
  std::string test = trimmed(rest.substr(0, comma));
  const std::string value = trimmed(rest.substr(comma + 1));
  const bool is_value = costs ? decimal_cost(value).has_value() : outcome_of_word(value).has_value();
  if (test.empty() || !is_value) return std::nullopt;
  if (all_digits(test)) test = "#" + test;
  std::string error;
  if (lookup_test(names, test, error) < 0) return std::nullopt;
  return test + "," + value;
}

}  // namespace

std::vector<Finding> check_station_file(const std::string& text, const std::string& file, bool costs,
                                        const std::vector<std::string>& test_names) {
  const char* what = costs ? "costs" : "results";
  std::vector<Finding> out;
  try {
    if (costs) {
      parse_costs(text, file, test_names);
    } else {
      parse_results(text, file, test_names);
    }
  } catch (const Failure& f) {
    // The reader's own sentence, "FILE:LINE: reason": the line is its second part.
    std::string message = f.what();
    int line = 0;
    if (message.rfind(file + ":", 0) == 0) {
      message.erase(0, file.size() + 1);
      const std::size_t colon = message.find(": ");
      if (colon != std::string::npos && all_digits(message.substr(0, colon))) {
        line = std::stoi(message.substr(0, colon));
        message.erase(0, colon + 2);
      } else if (message.rfind(" ", 0) == 0) {
        message.erase(0, 1);
      }
    }
    out.push_back({std::string(what) + "-refused", line, 0, message, false, file});
    if (!wide_encoding(text).empty()) return out;
  }
  std::istringstream in(without_bom(text));
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = trimmed(raw);
    if (line.empty() || !is_comment(line)) continue;
    if (const std::optional<std::string> data = looks_like_data(line, costs, test_names)) {
      out.push_back({std::string(what) + "-comment", number, 0,
                     fmt::format("'{}' is a comment, so zor does not read it; write '{}' if the {} "
                                 "is meant",
                                 line, *data, costs ? "cost" : "outcome"),
                     false, file});
    }
  }
  return out;
}

std::string read_text_file(const std::string& path, const std::string& given, const char* what) {
  const auto refuse = [&](const std::string& reason) {
    return Failure(kExitUsage, fmt::format("cannot read the {} file {}: {}", what, given, reason));
  };
  std::FILE* in = stdin;
  if (path != kStandardInput) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(file_path(path), ec);
    if (ec || !std::filesystem::exists(st)) throw refuse("no such file");
    if (std::filesystem::is_directory(st)) throw refuse("it is a directory");
    // Anything else that reads (a pipe, a FIFO, /dev/stdin, a process
    // substitution's /dev/fd/N) is read as it comes.
    in = open_file(path, "rb");
    if (in == nullptr) throw refuse(std::strerror(errno));
  }
  std::string text;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    text.append(buf, n);
    if (text.size() > kMaxStationFile) break;
  }
  const bool failed = std::ferror(in) != 0;
  const int error = errno;
  if (in != stdin) std::fclose(in);
  if (failed) throw refuse(std::strerror(error));
  if (text.size() > kMaxStationFile) {
    throw refuse(fmt::format("it holds more than {} bytes", kMaxStationFile));
  }
  return text;
}

}  // namespace zor::frontend

namespace zor::frontend {
std::optional<double> positive_decimal(const std::string& text) { return decimal_cost(text); }
}  // namespace zor::frontend
