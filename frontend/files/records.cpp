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

#include "text.hpp"

namespace zor::frontend {
namespace {

struct Line {
  int number = 0;
  std::string test;
  std::string value;
};

// The "test,value" lines of a file, comments, blanks and the header left out.
std::vector<Line> pairs(const std::string& text, const std::string& file, const char* header,
                        const char* value_word) {
  std::vector<Line> out;
  std::istringstream in(without_bom(text));
  std::string raw;
  bool first = true;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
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
    if (i == exponent_start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // strtod reads every such text; ERANGE only says the value is tiny
  // (still positive) or too large (infinite, refused below).
  const double c = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(c) || !(c > 0.0)) return std::nullopt;
  return c;
}

int test_of(const Line& l, const std::string& file, const std::vector<std::string>& names) {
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
    if (names[i] == given) out.push_back(static_cast<int>(i));
  }
  return out;
}

// The test numbered by given ("2" or "#2", counted from 1 as the tables
// show), or -1 when given is no such number.
int numbered(const std::vector<std::string>& names, const std::string& given) {
  const std::string digits = !given.empty() && given[0] == '#' ? given.substr(1) : given;
  const bool all_digits = !digits.empty() && digits.size() <= 4 &&
                          std::all_of(digits.begin(), digits.end(), [](char c) {
                            return std::isdigit(static_cast<unsigned char>(c)) != 0;
                          });
  if (!all_digits) return -1;
  const int number = std::stoi(digits);
  return number >= 1 && static_cast<std::size_t>(number) <= names.size() ? number - 1 : -1;
}

}  // namespace

std::string test_label(const std::vector<std::string>& names, int t) {
  if (t < 0 || static_cast<std::size_t>(t) >= names.size()) return fmt::format("#{}", t + 1);
  return fmt::format("{} (#{})", names[static_cast<std::size_t>(t)], t + 1);
}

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
    const std::string v = lower(l.value);
    Outcome o = Outcome::kUnknown;
    if (v == "pass" || v == "p" || v == "1") o = Outcome::kPassed;
    if (v == "fail" || v == "f" || v == "0") o = Outcome::kFailed;
    if (o == Outcome::kUnknown) {
      throw Failure(kExitUsage, fmt::format("{}:{}: outcome '{}' is not pass, fail, P, F, 1 or 0",
                                            file, l.number, l.value));
    }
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
  // Every sum zor forms (a session's cost, an evaluation's mean) stays
  // below the total of all the costs.
  double total = 0.0;
  for (const double c : costs) total += c;
  if (!std::isfinite(total) || total > kMaxCostTotal) {
    throw Failure(kExitUsage, fmt::format("{}: the costs add up to more than {:g}, which zor cannot "
                                          "sum; give them in a larger unit",
                                          file, kMaxCostTotal));
  }
  return costs;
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
    in = std::fopen(path.c_str(), "rb");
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
