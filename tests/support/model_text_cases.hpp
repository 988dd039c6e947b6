// The model-text table: files given to the model text reader with the
// status and sizes it answers, and what the store holds afterwards. Plain
// portable C++, shared by the reader's own test and by the check that zor's
// reading of the same files agrees with the library's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "example_model.hpp"
#include "line_ends.hpp"

namespace zor::cases {

// What every name, value and count holds before a load, so that a check
// sees exactly what the load wrote.
inline constexpr double kSentinel = 99.0;
inline constexpr char kSentinelName[] = "~";

struct StoredComponent {
  std::string name;
  double apriori;
  std::vector<double> entries;  // the entries written; the next one is untouched
};

struct LoadCase {
  std::string what;
  std::optional<std::string> text;  // nullopt: no file at the path
  int status;
  int tests;
  int components;
  // What the arrays must hold afterwards, also after a refusal; the slot after
  // the last listed name is untouched. Not checked when contents is false.
  std::vector<std::string> test_names;
  std::vector<StoredComponent> stored;
  bool contents = true;
};

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A header of n tests "T0,T1,..." and, when components > 0, that many lines
// "Cc,5000,1,1,...".
inline std::string sized_file(int tests, int components) {
  std::string text;
  for (int t = 0; t < tests; ++t) text += "T" + std::to_string(t) + ",";
  text += "\n";
  for (int c = 0; c < components; ++c) {
    text += "C" + std::to_string(c) + ",5000" + repeat(",1", tests) + "\n";
  }
  return text;
}

inline const std::vector<StoredComponent> kExampleComponents = {
    {"C1", 0.66, {0.1, 1.0, 1.0}},
    {"C2", 0.66, {1.0, 0.5, 1.0}},
    {"C3", 0.66, {1.0, 0.5, 0.1}},
};
inline const std::string kExample = zor::test::kExampleModelText;

inline std::string crlf(const std::string& lf) { return zor::test::with_line_end(lf, "\r\n"); }

inline std::vector<LoadCase> load_cases() {
  const std::string name255(255, 'n');
  const std::string name256(256, 'n');
  const std::string spaces(1100, ' ');
  std::vector<LoadCase> cases = {
      {"example, LF", kExample, 0, 3, 3, {"T1", "T2", "T3"}, kExampleComponents},
      {"example, CR LF", crlf(kExample), 0, 3, 3, {"T1", "T2", "T3"}, kExampleComponents},
      {"example, last line without line end", kExample.substr(0, kExample.size() - 1), 0, 3, 3,
       {"T1", "T2", "T3"}, kExampleComponents},
      {"trailing comma, double commas, leading comma",
       ",T1,,T2,\r\n,,C1,,2500,,5000,7500,,\r\nC2,1,2,3,\r\n", 0, 2, 2, {"T1", "T2"},
       {{"C1", 0.25, {0.5, 0.75}}, {"C2", 0.0001, {0.0002, 0.0003}}}},
      {"spaces belong to names; numbers may lead with blanks", " T 1 ,T2\nC 1 ,  6600, \t10000,  1 x\n", 0,
       2, 1, {" T 1 ", "T2"}, {{"C 1 ", 0.66, {1.0, 0.0001}}}},
      {"header only", "T1,T2\n", 0, 2, 0, {"T1", "T2"}, {}},
      {"header only, no line end", "T1,T2", 0, 2, 0, {"T1", "T2"}, {}},
      {"header only, CR LF", "T1,T2\r\n", 0, 2, 0, {"T1", "T2"}, {}},
      {"too few entries: partial contents stay", "T1,T2\nC1,1,5000,6000\nC2,2,7000\nC3,3,1,1\n", 8, -1, -1,
       {"T1", "T2"}, {{"C1", 0.0001, {0.5, 0.6}}, {"C2", 0.0002, {0.7}}}},
      {"too many entries: entries before the excess stay", "T1,T2\nC1,1,5000,6000,7000\n", 8, -1, -1,
       {"T1", "T2"}, {{"C1", 0.0001, {0.5, 0.6}}}},
      {"zero tests: a component with entries is too many", "\nC1,1,5\n", 8, -1, -1, {}, {{"C1", 0.0001, {}}}},
      {"16-bit values", "A,B,C,D,E,F\nC1,6600,0.5,40000,65536,65535,-40000,32768\n", 0, 6, 1,
       {"A", "B", "C", "D", "E", "F"}, {{"C1", 0.66, {0.0, -2.5536, 0.0, -0.0001, 2.5536, -3.2768}}}},
      // 140000 = 2^17 + 8928 and 131072 = 2^17: above 16 bits but far from
      // 32, where only folding each digit into 16 bits gives the low bits.
      {"values between 2^17 and 2^32 keep their low 16 bits", "A,B,C\nC1,6600,140000,131072,-140000\n", 0, 3,
       1, {"A", "B", "C"}, {{"C1", 0.66, {0.8928, 0.0, -0.8928}}}},
      {"signs and stray characters", "A,B,C,D,E,F,G\nC1,+6600,-6600,--5,+-5,- 5, -5,-0,12abc\n", 0, 7, 1,
       {"A", "B", "C", "D", "E", "F", "G"},
       {{"C1", 0.66, {-0.66, 0.0, 0.0, 0.0, -0.0005, 0.0, 0.0012}}}},
      // Low 16 bits of 65536 * 10^20 + 6600, 2^32 + 5000, 2^64 + 10000,
      // 10^300 and 10^300 + 5000, with and without a sign.
      {"huge digit strings keep their low 16 bits",
       "A,B,C,D,E\nC1,6553600000000000000006600,-6553600000000000000006600,4294972296,"
       "18446744073709561616,1" +
           std::string(300, '0') + ",-1" + std::string(296, '0') + "5000\n",
       0, 5, 1, {"A", "B", "C", "D", "E"}, {{"C1", 0.66, {-0.66, 0.5, 1.0, 0.0, -0.5}}}},
      {"line longer than 1023 characters read whole",
       name255 + "," + name255 + "," + name255 + "," + name255 + "\n" + name255 + "," + spaces + "6600," +
           spaces + "1000," + spaces + "2000," + spaces + "3000," + spaces + "4000\n",
       0, 4, 1, {name255, name255, name255, name255}, {{name255, 0.66, {0.1, 0.2, 0.3, 0.4}}}},
      {"blank and commas-only lines are skipped", "T1\n\nC1,1,2\r\n\r\n,,,\nC2,3,4\n\n", 0, 1, 2, {"T1"},
       {{"C1", 0.0001, {0.0002}}, {"C2", 0.0003, {0.0004}}}},
      {"name without a-priori field", "T1\nC1,1,2\nC2\n", 8, -1, -1, {"T1"},
       {{"C1", 0.0001, {0.0002}}, {"C2", kSentinel, {}}}},
      {"name and commas, no a-priori field", "T1\nC1,,,\n", 8, -1, -1, {"T1"}, {{"C1", kSentinel, {}}}},
      {"name and a-priori value, no entries", "T1\nC1,1\n", 8, -1, -1, {"T1"}, {{"C1", 0.0001, {}}}},
      {"no tests: a name and a-priori value make a component", ",,\nC1,5\n", 0, 0, 1, {}, {{"C1", 0.0005, {}}}},
      {"no tests: a name alone is refused", ",,\nC1,5\nC2\n", 8, -1, -1, {},
       {{"C1", 0.0005, {}}, {"C2", kSentinel, {}}}},
      {"empty file", std::string(), 8, -1, -1, {}, {}},
      {"missing file", std::nullopt, 8, -1, -1, {}, {}},
      {"100 tests", sized_file(100, 1), 0, 100, 1, {}, {}, false},
      {"101 tests", sized_file(101, 0), 8, -1, -1, {}, {}, false},
      {"100 components", sized_file(2, 100), 0, 2, 100, {}, {}, false},
      {"101 components", sized_file(2, 101), 8, -1, -1, {}, {}, false},
      {"255-character names", name255 + "\n" + name255 + ",1,2\n", 0, 1, 1, {name255},
       {{name255, 0.0001, {0.0002}}}},
      {"256-character test name", "T0," + name256 + "\nC1,1,2,3\n", 8, -1, -1, {"T0"}, {}},
      {"256-character component name", "T0\nC1,1,2\n" + name256 + ",1,2\n", 8, -1, -1, {"T0"},
       {{"C1", 0.0001, {0.0002}}, {kSentinelName, kSentinel, {}}}},
  };
  return cases;
}

}  // namespace zor::cases
