// Results and costs files (see records.hpp).
#include "files/records.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  std::istringstream in(text);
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

int test_of(const Line& l, const std::string& file, const std::vector<std::string>& names) {
  std::string error;
  const int t = lookup_test(names, l.test, error);
  if (t < 0) throw Failure(kExitUsage, fmt::format("{}:{}: {}", file, l.number, error));
  return t;
}

}  // namespace

int lookup_test(const std::vector<std::string>& names, const std::string& given, std::string& error) {
  std::vector<int> matches;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == given) matches.push_back(static_cast<int>(i));
  }
  if (matches.size() == 1) return matches.front();
  if (matches.size() > 1) {
    error = fmt::format("test name '{}' names tests {} and {}; give an index", given, matches[0],
                        matches[1]);
    return -1;
  }
  const bool digits = !given.empty() && std::all_of(given.begin(), given.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (digits && given.size() <= 3) {
    const int index = std::stoi(given);
    if (static_cast<std::size_t>(index) < names.size()) return index;
  }
  std::string known;
  for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
  error = fmt::format("unknown test '{}' (the model's tests: {}; or an index from 0 to {})", given,
                      known, names.empty() ? 0 : names.size() - 1);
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
    char* end = nullptr;
    errno = 0;
    const double c = std::strtod(l.value.c_str(), &end);
    if (end == l.value.c_str() || *end != '\0' || errno != 0 || !std::isfinite(c) || c <= 0.0) {
      throw Failure(kExitUsage,
                    fmt::format("{}:{}: cost '{}' is not a positive number", file, l.number, l.value));
    }
    const auto i = static_cast<std::size_t>(t);
    if (given_on[i] != 0) {
      throw Failure(kExitUsage, fmt::format("{}:{}: test '{}' already has a cost on line {}", file,
                                            l.number, l.test, given_on[i]));
    }
    given_on[i] = l.number;
    costs[i] = c;
  }
  return costs;
}

std::string read_text_file(const std::string& path, const std::string& given, const char* what) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) {
    throw Failure(kExitUsage, fmt::format("cannot read the {} file {}: no such file", what, given));
  }
  if (!std::filesystem::is_regular_file(st)) {
    throw Failure(kExitUsage, fmt::format("cannot read the {} file {}: not a regular file", what, given));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw Failure(kExitUsage,
                  fmt::format("cannot read the {} file {}: {}", what, given, std::strerror(errno)));
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace zor::frontend
