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
#include "support/model_text_cases.hpp"
#include "support/test_support.hpp"

namespace zor::model {
namespace {

using cases::crlf;
using cases::kExample;
using cases::kSentinel;
using cases::kSentinelName;
using cases::LoadCase;
using cases::load_cases;
using cases::repeat;
using cases::StoredComponent;

// ---- Process start --------------------------------------------------------------

// The store as the process started, read before main runs: the store's
// globals are constant-initialised, so they already hold their start values.
struct StartState {
  // The counts start at 0 while the test expects -1, so a getter that wrote nothing would be
  // caught.
  int components = 0;
  int tests = 0;
  int evd = 0;
  bool arrays_zero = false;
};

// Taking the array by reference keeps its full size, so sizeof spans every row of a
// two-dimensional array. The check is on bytes: a double of -0.0 compares equal to 0 but would
// fail here.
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

// Its initialiser calls a function, so the snapshot is taken while the program's globals are set
// up. Read inside a test body, the same values would depend on which tests had already run, since
// they all share the store.
const StartState g_start = read_start_state();

TEST(ModelStore, ProcessStartsWithNoModelAndZeroArrays) {
  EXPECT_EQ(g_start.components, -1);
  EXPECT_EQ(g_start.tests, -1);
  EXPECT_EQ(g_start.evd, -1);
  EXPECT_TRUE(g_start.arrays_zero);
}

// ---- Fixtures ---------------------------------------------------------------------


// Fills every name, value and count the loader may write with a sentinel, so
// a check sees exactly what a load wrote.
void fill_sentinels() {
  for (auto& name : _tests_names) std::strcpy(name, kSentinelName);
  for (auto& name : _components_names) std::strcpy(name, kSentinelName);
  std::fill_n(_apriori, kMaxComponents, kSentinel);
  for (auto& row : _ctm) std::fill_n(row, kMaxTests, kSentinel);
  // Starting from 7 shows that a refused load really sets both counts to -1; the prefix sweep
  // relies on this.
  _tests_num = 7;
  _components_num = 7;
}

// A model of nc x nt with simple names and values, used where the size is
// the point. Entry (c, t) is c * 100 + t in ten-thousandths.
void set_model(int nc, int nt) {
  // Only the two counts and the matrix are set. Names, priors, evidence and posteriors keep
  // whatever an earlier test left, so a test must set those it checks.
  _components_num = nc;
  _tests_num = nt;
  for (int c = 0; c < nc; ++c) {
    for (int t = 0; t < nt; ++t) _ctm[c][t] = (c * 100 + t) / 10000.0;
  }
}

// Stored rows have no terminating zero, so the length must be given, normally the model's test or
// component count. Building from a pointer alone would run on into the bytes after the row.
std::string row_text(const char* row, int n) { return std::string(row, static_cast<std::size_t>(n)); }

// ---- Model text file: one table of files ---------------------------------------------

void check_load(const LoadCase& c) {
  SCOPED_TRACE(c.what);
  test::TempWorkDir dir(false);
  // A case without text writes no model.csv, so the loader is asked for a file this case never
  // created.
  if (c.text) {
    ASSERT_TRUE(test::write_file("model.csv", *c.text));
  }
  // Refilled for each case, otherwise names and values from the previous load could satisfy the
  // checks below.
  fill_sentinels();

  EXPECT_EQ(ZOR_loadCTM_f("model.csv"), c.status);
  int components = 0;
  int tests = 0;
  ZOR_get_CTM_size(&components, &tests);
  EXPECT_EQ(tests, c.tests);
  EXPECT_EQ(components, c.components);
  if (!c.contents) return;

  for (std::size_t t = 0; t < c.test_names.size(); ++t) EXPECT_EQ(_tests_names[t], c.test_names[t]) << t;
  // A full table has no slot after its last name, so the check for an untouched neighbour applies
  // only below capacity.
  if (c.test_names.size() < static_cast<std::size_t>(kMaxTests)) {
    EXPECT_STREQ(_tests_names[c.test_names.size()], kSentinelName);
  }
  for (std::size_t k = 0; k < c.stored.size(); ++k) {
    const StoredComponent& s = c.stored[k];
    SCOPED_TRACE("component " + std::to_string(k));
    EXPECT_EQ(_components_names[k], s.name);
    // Compared without tolerance: the table must hold the very double the loader computes, not a
    // rounded one.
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

// A failed ASSERT in check_load returns from that helper only, so the remaining cases still run.
TEST(ModelTextFile, TableOfFilesAndOutcomes) {
  for (const LoadCase& c : load_cases()) check_load(c);
}

// Cutting a file at each byte puts its end in every possible place: inside a name, a number or a
// line ending. Either outcome is accepted, but it must be consistent: status 0 with counts in
// range, or status 8 with both counts at -1.
TEST(ModelTextFile, EveryPrefixOfAFileLoadsOrIsRefusedCleanly) {
  std::string header_at_capacity;
  // Gives one name fewer than the capacity, T0 to T98 for 100 tests, so the long name appended
  // below takes the last slot.
  for (int t = 0; t < kMaxTests - 1; ++t) header_at_capacity += "T" + std::to_string(t) + ",";
  // In the first file the five header cells hold two empty ones, leaving three tests. Of the five
  // lines after the header, the blank one and the one with only commas add no component, leaving
  // three.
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
    // The bound is inclusive: n = 0 is the empty file and the last n is the whole file, which gets
    // the stricter check at the end of the loop.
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
        // Only limits are checked here, because the exact counts depend on where the cut falls.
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
        // For a whole file that loads, the maxima double as the exact counts. The second file is
        // refused, so its maxima serve only its prefixes.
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

TEST(ModelTextFile, LoadLeavesEvidenceAndPosteriorsAlone) {
  test::TempWorkDir dir(false);
  ASSERT_TRUE(test::write_file("model.csv", kExample));
  // The model size must be set before the evidence, since it fixes the row widths: with 3 x 3,
  // each text below is exactly one row.
  set_model(3, 3);
  ZOR_set_evds("PF-", "x-F");
  // Written after ZOR_set_evds, which resets the posteriors of the current model to -1 and would
  // wipe these values.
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

TEST(ModelStore, ClearForgetsTheModelButKeepsContents) {
  set_model(2, 3);
  std::strcpy(_components_names[1], "kept");
  // Six symbols over three tests make two rows, PF- and FFP.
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
  // After a clear the row count reads 1, neither the 2 set above nor the -1 of process start.
  EXPECT_EQ(rows, 1);
  EXPECT_STREQ(_components_names[1], "kept");
  // Entry (1, 2) from set_model: (1 * 100 + 2) / 10000 = 0.0102.
  EXPECT_EQ(_ctm[1][2], 0.0102);
  EXPECT_EQ(row_text(_evd_t_list[0], 3), "PF-");
  EXPECT_EQ(_tests_prob[1], 0.5);
}

// Exactly the given bytes on the heap, with no byte after them (nullopt: a
// null pointer), so a read past the end is caught under ASan. Texts carry
// their own zero; rows for add and del carry none.
struct ExactText {
  // Copies by size, so zero bytes inside the text survive. Without a value, bytes stays empty and
  // get() returns a null pointer.
  explicit ExactText(const std::optional<std::string>& s) {
    if (!s) return;
    bytes = std::make_unique<char[]>(s->size());
    std::memcpy(bytes.get(), s->data(), s->size());
  }
  // The pointer is valid only while this object lives, so callers keep it in a named local across
  // the call.
  [[nodiscard]] const char* get() const { return bytes.get(); }
  std::unique_ptr<char[]> bytes;
};

struct SetEvdsCase {
  std::string what;
  int components;
  int tests;
  std::optional<std::string> test_text;  // given with its zero, or null
  std::optional<std::string> component_text;
  // The expected row count is held apart from the row lists, because a null test text still counts
  // one row while an empty one counts none.
  int rows;
  std::vector<std::string> test_rows;
  std::vector<std::string> component_rows;
};

TEST(ModelStore, SetEvdsWalksWholeRowsAndFiltersTestSymbols) {
  using std::string;
  // The explicit lengths keep the terminating zero inside each string; without it the heap copy
  // would have no end mark. In the last case five symbols over three tests give PFP and -P-, the
  // missing sixth reading as unknown, and the component text FFFx gives FFF and x-- in the same
  // way.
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
    // No case stores a '?', so any that remains marks a byte the call did not write.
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
    // One index walks both lists, so a case must give as many component rows as test rows.
    for (std::size_t r = 0; r < c.test_rows.size(); ++r) {
      EXPECT_EQ(row_text(_evd_t_list[r], c.tests), c.test_rows[r]) << "test row " << r;
      EXPECT_EQ(row_text(_evd_c_list[r], c.components), c.component_rows[r]) << "component row " << r;
    }
    // Nothing written past the counts or the rows.
    EXPECT_EQ(_evd_t_list[0][c.tests], '?');
    EXPECT_EQ(_evd_c_list[0][c.components], '?');
    // With no rows the check moves to row 1, so these cases leave open whether row 0 is touched
    // when the test text is empty.
    EXPECT_EQ(_evd_t_list[std::max(c.rows, 1)][0], '?');
    // New evidence makes old posteriors stale: entries within the model's size become -1, and the
    // next one keeps its 0.5.
    for (int t = 0; t < c.tests; ++t) EXPECT_EQ(_tests_prob[t], -1.0);
    for (int j = 0; j < c.components; ++j) EXPECT_EQ(_components_prob[j], -1.0);
    EXPECT_EQ(_tests_prob[c.tests], 0.5);
    EXPECT_EQ(_components_prob[c.components], 0.5);
  }
}

TEST(ModelStore, AddAndDelMergeOneRow) {
  // Four tests, three components; rows are given without a terminating zero.
  struct EditCase {
    std::string what;
    bool add;
    // Stored strings must be exactly four and three bytes long, as they are copied with those
    // fixed sizes.
    std::string stored_tests;
    std::optional<std::string> given_tests;
    std::string stored_components;
    std::optional<std::string> given_components;
    std::string tests_after;
    std::string components_after;
  };
  using std::string;
  // Unlike in ZOR_set_evds, a zero byte does not end a row here. In the first case P replaces F,
  // the zero keeps P, F replaces '-', and '-' keeps F, so FP-F becomes PPFF. In the del case the
  // '-' after the zero still clears the fourth symbol.
  const std::vector<EditCase> cases = {
      {"add: P and F replace, '-' and a zero byte keep", true, "FP-F", string("P\0F-", 4), "---",
       std::nullopt, "PPFF", "---"},
      {"add: other bytes keep", true, "--P-", string("xF p"), "P-F", string("F-x"), "-FP-", "F-F"},
      {"del: '-' clears, P, F and a zero byte keep", false, "PFFP", string("-P\0-", 4), "FPF",
       string("x--"), "-FF-", "F--"},
      {"null rows change nothing", false, "PF--", std::nullopt, "FFP", std::nullopt, "PF--", "FFP"},
  };
  // An inner row, so the rows on both sides can be checked for stray writes; it also lies below
  // the row count of 5 set for each case.
  constexpr int kRow = 3;
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    set_model(3, 4);
    _evd_num = 5;
    for (auto& row : _evd_t_list) std::memset(row, '?', sizeof row);
    for (auto& row : _evd_c_list) std::memset(row, '?', sizeof row);
    std::memcpy(_evd_t_list[kRow], c.stored_tests.data(), 4);
    std::memcpy(_evd_c_list[kRow], c.stored_components.data(), 3);
    // A value other than -1 shows that editing a row, unlike setting all evidence, leaves the
    // posteriors alone.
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

// Clearing sets both model counts to -1. The given rows would alter the stored ones if they were
// applied: the add would turn PF-- into FPPF, and the del would then blank it. Both calls still
// return 0.
TEST(ModelStore, AddAndDelWithNoModelChangeNothing) {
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
