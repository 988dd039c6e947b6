// Model store and model text file: the loader's table of files and
// outcomes, a prefix sweep, and the evidence operations of the store.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/zor_bbn.hpp"
#include "support/test_support.hpp"

namespace zor::model {
namespace {

// ---- Process start --------------------------------------------------------------

// The store as the process started, read before main runs: the store's
// globals are constant-initialised, so they already hold their start values.
struct StartState {
  int components = 0;
  int tests = 0;
  int evd = 0;
  bool arrays_zero = false;
};

template <typename T>
bool all_zero_bytes(const T& array) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&array);
  return std::all_of(bytes, bytes + sizeof array, [](unsigned char b) { return b == 0; });
}

StartState read_start_state() {
  StartState s;
  ZOR_get_CTM_size(&s.components, &s.tests);
  ZOR_get_EVD_num(&s.evd);
  s.arrays_zero = all_zero_bytes(_components_names) && all_zero_bytes(_tests_names) &&
                  all_zero_bytes(_apriori) && all_zero_bytes(_ctm) && all_zero_bytes(_evd_c_list) &&
                  all_zero_bytes(_evd_t_list) && all_zero_bytes(_components_prob) &&
                  all_zero_bytes(_tests_prob);
  return s;
}

const StartState g_start = read_start_state();

TEST(ModelStore, processStartsWithNoModelAndZeroArrays) {
  EXPECT_EQ(g_start.components, -1);
  EXPECT_EQ(g_start.tests, -1);
  EXPECT_EQ(g_start.evd, -1);
  EXPECT_TRUE(g_start.arrays_zero);
}

// ---- Fixtures ---------------------------------------------------------------------

constexpr double kSentinel = 99.0;
constexpr char kSentinelName[] = "~";

// Fills every name, value and count the loader may write with a sentinel, so
// a check sees exactly what a load wrote.
void fill_sentinels() {
  for (auto& name : _tests_names) std::strcpy(name, kSentinelName);
  for (auto& name : _components_names) std::strcpy(name, kSentinelName);
  std::fill_n(_apriori, kMaxComponents, kSentinel);
  for (auto& row : _ctm) std::fill_n(row, kMaxTests, kSentinel);
  _tests_num = 7;
  _components_num = 7;
}

// A model of nc x nt with simple names and values, used where the size is
// the point. Entry (c, t) is c * 100 + t in ten-thousandths.
void set_model(int nc, int nt) {
  _components_num = nc;
  _tests_num = nt;
  for (int c = 0; c < nc; ++c) {
    for (int t = 0; t < nt; ++t) _ctm[c][t] = (c * 100 + t) / 10000.0;
  }
}

std::string row_text(const char* row, int n) { return std::string(row, static_cast<std::size_t>(n)); }

// ---- Model text file: one table of files ---------------------------------------------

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

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A header of n tests "T0,T1,..." and, when components > 0, that many lines
// "Cc,5000,1,1,...".
std::string sized_file(int tests, int components) {
  std::string text;
  for (int t = 0; t < tests; ++t) text += "T" + std::to_string(t) + ",";
  text += "\n";
  for (int c = 0; c < components; ++c) {
    text += "C" + std::to_string(c) + ",5000" + repeat(",1", tests) + "\n";
  }
  return text;
}

const std::vector<StoredComponent> kExampleComponents = {
    {"C1", 0.66, {0.1, 1.0, 1.0}},
    {"C2", 0.66, {1.0, 0.5, 1.0}},
    {"C3", 0.66, {1.0, 0.5, 0.1}},
};
const std::string kExample =
    "T1,T2,T3\nC1,6600,1000,10000,10000\nC2,6600,10000,5000,10000\nC3,6600,10000,5000,1000\n";

std::string crlf(std::string lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<LoadCase> load_cases() {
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

void check_load(const LoadCase& c) {
  SCOPED_TRACE(c.what);
  test::TempWorkDir dir(false);
  if (c.text) {
    ASSERT_TRUE(test::write_file("model.csv", *c.text));
  }
  fill_sentinels();

  EXPECT_EQ(ZOR_loadCTM_f("model.csv"), c.status);
  int components = 0;
  int tests = 0;
  ZOR_get_CTM_size(&components, &tests);
  EXPECT_EQ(tests, c.tests);
  EXPECT_EQ(components, c.components);
  if (!c.contents) return;

  for (std::size_t t = 0; t < c.test_names.size(); ++t) EXPECT_EQ(_tests_names[t], c.test_names[t]) << t;
  if (c.test_names.size() < static_cast<std::size_t>(kMaxTests)) {
    EXPECT_STREQ(_tests_names[c.test_names.size()], kSentinelName);
  }
  for (std::size_t k = 0; k < c.stored.size(); ++k) {
    const StoredComponent& s = c.stored[k];
    SCOPED_TRACE("component " + std::to_string(k));
    EXPECT_EQ(_components_names[k], s.name);
    EXPECT_EQ(_apriori[k], s.apriori);
    for (std::size_t t = 0; t < s.entries.size(); ++t) EXPECT_EQ(_ctm[k][t], s.entries[t]) << "entry " << t;
    EXPECT_EQ(_ctm[k][s.entries.size()], kSentinel) << "entry after the last written";
    // No name ends in a carriage return.
    EXPECT_EQ(s.name.find('\r'), std::string::npos);
  }
  if (c.stored.size() < static_cast<std::size_t>(kMaxComponents)) {
    EXPECT_STREQ(_components_names[c.stored.size()], kSentinelName);
  }
}

TEST(ModelTextFile, tableOfFilesAndOutcomes) {
  for (const LoadCase& c : load_cases()) check_load(c);
}

TEST(ModelTextFile, everyPrefixOfAFileLoadsOrIsRefusedCleanly) {
  std::string header_at_capacity;
  for (int t = 0; t < kMaxTests - 1; ++t) header_at_capacity += "T" + std::to_string(t) + ",";
  const struct {
    const char* what;
    std::string full;
    int max_tests;       // of any prefix that loads
    int max_components;
    int full_status;     // of the whole file
  } files[] = {
      {"a valid file", crlf(",T1,,T2,T3\n C 1,6600,1000,-40000,123456789012345\n\nC2,,1,2,3,4,\n,,\n") + "C3,7,8,9,10",
       3, 3, 0},
      // Cuts within the last name load 100 tests until the name reaches 256
      // characters; every cut reaching the component line is refused.
      {"a header ending in a 300-character name",
       header_at_capacity + std::string(300, 'n') + "\nC,1" + repeat(",1", kMaxTests) + "\n", kMaxTests, 0, 8},
  };
  test::TempWorkDir dir(false);
  for (const auto& f : files) {
    int loaded = 0;
    for (std::size_t n = 0; n <= f.full.size(); ++n) {
      SCOPED_TRACE(std::string(f.what) + ", prefix of " + std::to_string(n) + " bytes");
      ASSERT_TRUE(test::write_file("model.csv", f.full.substr(0, n)));
      fill_sentinels();
      const int status = ZOR_loadCTM_f("model.csv");
      int components = 0;
      int tests = 0;
      ZOR_get_CTM_size(&components, &tests);
      if (status == 0) {
        ++loaded;
        EXPECT_TRUE(tests >= 0 && tests <= f.max_tests) << tests;
        EXPECT_TRUE(components >= 0 && components <= f.max_components) << components;
      } else {
        EXPECT_EQ(status, 8);
        EXPECT_EQ(tests, -1);
        EXPECT_EQ(components, -1);
      }
      if (n == f.full.size()) {
        // The whole file: refused, or loaded in full.
        EXPECT_EQ(status, f.full_status);
        if (status == 0) {
          EXPECT_EQ(tests, f.max_tests);
          EXPECT_EQ(components, f.max_components);
        }
      }
    }
    // Every cut within the header loads, the empty one aside.
    EXPECT_GT(loaded, 10) << f.what;
  }
}

TEST(ModelTextFile, loadLeavesEvidenceAndPosteriorsAlone) {
  test::TempWorkDir dir(false);
  ASSERT_TRUE(test::write_file("model.csv", kExample));
  set_model(3, 3);
  ZOR_set_evds("PF-", "x-F");
  _tests_prob[0] = 0.25;
  _components_prob[2] = 0.75;
  ASSERT_EQ(ZOR_loadCTM_f("model.csv"), 0);
  EXPECT_EQ(row_text(_evd_t_list[0], 3), "PF-");
  EXPECT_EQ(row_text(_evd_c_list[0], 3), "x-F");
  EXPECT_EQ(_evd_num, 1);
  EXPECT_EQ(_tests_prob[0], 0.25);
  EXPECT_EQ(_components_prob[2], 0.75);
}

// ---- Store -------------------------------------------------------------------------

TEST(ModelStore, clearForgetsTheModelButKeepsContents) {
  set_model(2, 3);
  std::strcpy(_components_names[1], "kept");
  ZOR_set_evds("PF-FFP", nullptr);
  ASSERT_EQ(_evd_num, 2);
  _tests_prob[1] = 0.5;
  ASSERT_EQ(ZOR_clear(), 0);
  int components = 0;
  int tests = 0;
  int rows = 0;
  ZOR_get_CTM_size(&components, &tests);
  ZOR_get_EVD_num(&rows);
  EXPECT_EQ(components, -1);
  EXPECT_EQ(tests, -1);
  EXPECT_EQ(rows, 1);
  EXPECT_STREQ(_components_names[1], "kept");
  EXPECT_EQ(_ctm[1][2], 0.0102);
  EXPECT_EQ(row_text(_evd_t_list[0], 3), "PF-");
  EXPECT_EQ(_tests_prob[1], 0.5);
}

// Exactly the given bytes on the heap, with no byte after them (nullopt: a
// null pointer), so a read past the end is caught under ASan. Texts carry
// their own zero; rows for add and del carry none.
struct ExactText {
  explicit ExactText(const std::optional<std::string>& s) {
    if (!s) return;
    bytes = std::make_unique<char[]>(s->size());
    std::memcpy(bytes.get(), s->data(), s->size());
  }
  [[nodiscard]] const char* get() const { return bytes.get(); }
  std::unique_ptr<char[]> bytes;
};

struct SetEvdsCase {
  std::string what;
  int components;
  int tests;
  std::optional<std::string> test_text;  // given with its zero, or null
  std::optional<std::string> component_text;
  int rows;
  std::vector<std::string> test_rows;
  std::vector<std::string> component_rows;
};

TEST(ModelStore, setEvdsWalksWholeRowsAndFiltersTestSymbols) {
  using std::string;
  const std::vector<SetEvdsCase> cases = {
      {"null test text ignores the component text", 2, 2, std::nullopt, string("FP\0", 3), 1, {"--"}, {"--"}},
      {"two rows, symbols other than P and F read as unknown", 2, 2, string("PxF-\0", 5), std::nullopt, 2,
       {"P-", "F-"}, {"--", "--"}},
      {"component text copied unfiltered", 2, 2, string("FP\0", 3), string("Fx\0", 3), 1, {"FP"}, {"Fx"}},
      {"component text consumed row after row", 3, 2, string("PFFP\0", 5), string("xyzPF-\0", 7), 2,
       {"PF", "FP"}, {"xyz", "PF-"}},
      {"empty test text gives no rows", 2, 2, string("\0", 1), string("FF\0", 3), 0, {}, {}},
      {"a text ending inside a row is read to its zero only", 3, 3, string("PFP-P\0", 6), string("FFFx\0", 5), 2,
       {"PFP", "-P-"}, {"FFF", "x--"}},
  };
  for (const SetEvdsCase& c : cases) {
    SCOPED_TRACE(c.what);
    set_model(c.components, c.tests);
    for (auto& row : _evd_t_list) std::memset(row, '?', sizeof row);
    for (auto& row : _evd_c_list) std::memset(row, '?', sizeof row);
    std::fill_n(_tests_prob, kMaxTests, 0.5);
    std::fill_n(_components_prob, kMaxComponents, 0.5);
    const ExactText tests(c.test_text);
    const ExactText components(c.component_text);

    EXPECT_EQ(ZOR_set_evds(tests.get(), components.get()), 0);
    int rows = 0;
    ZOR_get_EVD_num(&rows);
    EXPECT_EQ(rows, c.rows);
    for (std::size_t r = 0; r < c.test_rows.size(); ++r) {
      EXPECT_EQ(row_text(_evd_t_list[r], c.tests), c.test_rows[r]) << "test row " << r;
      EXPECT_EQ(row_text(_evd_c_list[r], c.components), c.component_rows[r]) << "component row " << r;
    }
    // Nothing written past the counts or the rows.
    EXPECT_EQ(_evd_t_list[0][c.tests], '?');
    EXPECT_EQ(_evd_c_list[0][c.components], '?');
    EXPECT_EQ(_evd_t_list[std::max(c.rows, 1)][0], '?');
    for (int t = 0; t < c.tests; ++t) EXPECT_EQ(_tests_prob[t], -1.0);
    for (int j = 0; j < c.components; ++j) EXPECT_EQ(_components_prob[j], -1.0);
    EXPECT_EQ(_tests_prob[c.tests], 0.5);
    EXPECT_EQ(_components_prob[c.components], 0.5);
  }
}

TEST(ModelStore, addAndDelMergeOneRow) {
  // Four tests, three components; rows are given without a terminating zero.
  struct EditCase {
    std::string what;
    bool add;
    std::string stored_tests;
    std::optional<std::string> given_tests;
    std::string stored_components;
    std::optional<std::string> given_components;
    std::string tests_after;
    std::string components_after;
  };
  using std::string;
  const std::vector<EditCase> cases = {
      {"add: P and F replace, '-' and a zero byte keep", true, "FP-F", string("P\0F-", 4), "---",
       std::nullopt, "PPFF", "---"},
      {"add: other bytes keep", true, "--P-", string("xF p"), "P-F", string("F-x"), "-FP-", "F-F"},
      {"del: '-' clears, P, F and a zero byte keep", false, "PFFP", string("-P\0-", 4), "FPF",
       string("x--"), "-FF-", "F--"},
      {"null rows change nothing", false, "PF--", std::nullopt, "FFP", std::nullopt, "PF--", "FFP"},
  };
  constexpr int kRow = 3;
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    set_model(3, 4);
    _evd_num = 5;
    for (auto& row : _evd_t_list) std::memset(row, '?', sizeof row);
    for (auto& row : _evd_c_list) std::memset(row, '?', sizeof row);
    std::memcpy(_evd_t_list[kRow], c.stored_tests.data(), 4);
    std::memcpy(_evd_c_list[kRow], c.stored_components.data(), 3);
    _tests_prob[0] = 0.25;
    const ExactText tests(c.given_tests);
    const ExactText components(c.given_components);

    const int result =
        c.add ? ZOR_add_evds(tests.get(), components.get(), kRow) : ZOR_del_evds(tests.get(), components.get(), kRow);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(row_text(_evd_t_list[kRow], 4), c.tests_after);
    EXPECT_EQ(row_text(_evd_c_list[kRow], 3), c.components_after);
    EXPECT_EQ(_evd_t_list[kRow][4], '?');
    EXPECT_EQ(_evd_c_list[kRow][3], '?');
    EXPECT_EQ(row_text(_evd_t_list[kRow - 1], 4), "????");
    EXPECT_EQ(row_text(_evd_t_list[kRow + 1], 4), "????");
    EXPECT_EQ(_evd_num, 5);
    EXPECT_EQ(_tests_prob[0], 0.25);
  }
}

TEST(ModelStore, addAndDelWithNoModelChangeNothing) {
  ZOR_clear();
  std::memcpy(_evd_t_list[0], "PF--", 4);
  std::memcpy(_evd_c_list[0], "FP--", 4);
  EXPECT_EQ(ZOR_add_evds("FPPF", "PFPF", 0), 0);
  EXPECT_EQ(ZOR_del_evds("----", "----", 0), 0);
  EXPECT_EQ(row_text(_evd_t_list[0], 4), "PF--");
  EXPECT_EQ(row_text(_evd_c_list[0], 4), "FP--");
}

}  // namespace
}  // namespace zor::model
