// Binary model and evidence files, loading from arrays, the built-in example
// and the two dumps.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/zor_bbn.hpp"
#include "platform/platform.hpp"
#include "support/store_snapshot.hpp"
#include "support/test_support.hpp"

namespace zor::model {
namespace {

// ---- Helpers -------------------------------------------------------------------

// Everything a dump writes to out, as bytes.
template <typename Write>
std::string dump(Write write) {
  // tmpfile opens in binary update mode, so bytes such as CR LF and 26 come back as they were
  // written, on systems with a text mode too.
  platform::File file(std::tmpfile());
  if (!file) {
    // Recorded as a failure of its own, because the empty string returned next is what some tests
    // expect of a dump.
    ADD_FAILURE() << "cannot open a temporary file";
    return {};
  }
  write(file.get());
  // A stream open for update needs a repositioning call between writing and reading; this one also
  // goes back to the first byte.
  std::rewind(file.get());
  std::string text;
  // ch stays an int until it has been compared with EOF, so a byte 0xFF in the dump does not end
  // the loop early.
  for (int ch = std::getc(file.get()); ch != EOF; ch = std::getc(file.get())) {
    text.push_back(static_cast<char>(ch));
  }
  return text;
}

// The evidence dump of every row, taken before main runs: the store is then
// as the process started.
const std::string g_evidence_dump_at_start = dump([](std::FILE* out) { ZOR_printEVD(out, -1); });
// Read here rather than in a test, because prime sets _evd_num to 7 and the order of the tests
// would then decide what is seen.
const int g_evd_num_at_start = _evd_num;

// A 16-bit little-endian number.
std::string u16(unsigned v) {
  // The low byte goes first: 0x0A0D becomes the bytes 0D 0A.
  return {static_cast<char>(v & 0xFFU), static_cast<char>((v >> 8) & 0xFFU)};
}

std::string u16s(const std::vector<unsigned>& values) {
  std::string bytes;
  for (unsigned v : values) bytes += u16(v);
  return bytes;
}

using test::differences;
using Store = test::StoreSnapshot;

// Fills every part of the store with a recognisable pattern, so a write
// anywhere it should not happen shows up.
void prime(int components, int tests) {
  // The counts are stored unchecked, so a test can also set -1 for no model. The loops below fill
  // the arrays to capacity whatever the counts are, so writes beyond the model's own size show up
  // too.
  _components_num = components;
  _tests_num = tests;
  // None of the loads tested against this pattern is expected to leave 7 rows, so a changed or an
  // unchanged _evd_num can be told apart.
  _evd_num = 7;
  for (int i = 0; i < kMaxComponents; ++i) {
    std::snprintf(_components_names[i], kNameSize, "component %d", i);
    _apriori[i] = 9.0 + i;
    _components_prob[i] = 0.25;
    // Entry (2, 3) becomes -2003. Values in a model file are unsigned, so none of them can be
    // mistaken for one of these negative entries.
    for (int t = 0; t < kMaxTests; ++t) _ctm[i][t] = -(i * 1000.0 + t);
  }
  for (int t = 0; t < kMaxTests; ++t) {
    std::snprintf(_tests_names[t], kNameSize, "test %d", t);
    _tests_prob[t] = 0.75;
  }
  for (int r = 0; r < kMaxEvidenceRows; ++r) {
    // Lower case for components and upper case for tests, shifted by one letter per row, so
    // swapped lists or a wrong row show up. Row 499 starts at letter 499 % 26 = 5, which gives
    // "fg" and "FGH" for two components and three tests.
    for (int i = 0; i < kMaxComponents; ++i) _evd_c_list[r][i] = static_cast<char>('a' + (r + i) % 26);
    for (int i = 0; i < kMaxTests; ++i) _evd_t_list[r][i] = static_cast<char>('A' + (r + i) % 26);
  }
}

// ---- Binary model file ------------------------------------------------------------

struct ModelFileCase {
  const char* name;
  std::string bytes;
  int status;
  // On success: the counts and the values read. On refusal: counts -1.
  int components;
  int tests;
  // Only the entries listed here and in ctm are expected to change; with empty lists the primed
  // values must still be there.
  std::vector<double> apriori;
  std::vector<std::vector<double>> ctm;
  // A refusal before any value is read leaves _apriori and _ctm as they were;
  // a file that ends early may have replaced some of them.
  bool values_may_change;
};

// The layout is both counts, the a-priori values of all components, then the matrix row by row, in
// units of 1/10000. The number of values is not checked against the counts, so a case can make the
// two disagree.
std::string model_file(unsigned components, unsigned tests, const std::vector<unsigned>& values) {
  return u16(components) + u16(tests) + u16s(values);
}

// Two components, three tests: 10000 and 5000, then the matrix.
const std::string kGoodModel =
    model_file(2, 3, {10000, 5000, 1000, 2000, 3000, 10000, 0, 7500});

// Gives the files with too many components or tests their full length: 101 components and 1 test
// need 101 + 101 = 202 values. Such a file can then be refused only for its counts, not for ending
// early.
std::vector<unsigned> counting(unsigned n) {
  std::vector<unsigned> v(n);
  for (unsigned i = 0; i < n; ++i) v[i] = i;
  return v;
}

// In the CR LF case the bytes 0D 0A read as 0x0A0D = 2573, hence 0.2573; a text-mode read could
// drop or translate them. The unsigned case shows that values are neither sign-extended nor
// limited to 1: 65535 gives 6.5535.
std::vector<ModelFileCase> model_file_cases() {
  std::vector<ModelFileCase> cases = {
      {"two by three", kGoodModel, kStatusOk, 2, 3, {1.0, 0.5}, {{0.1, 0.2, 0.3}, {1.0, 0.0, 0.75}}, false},
      // Bytes 0D 0A (CR LF) and 1A (26) are data like any other.
      {"CR LF and byte 26",
       model_file(1, 3, {0x0A0D, 0x1A00, 0x0D1A, 0x000A}),
       kStatusOk, 1, 3, {0.2573}, {{0.6656, 0.3354, 0.001}}, false},
      {"unsigned values", model_file(1, 2, {65535, 32768, 65535}), kStatusOk, 1, 2, {6.5535},
       {{3.2768, 6.5535}}, false},
      {"no tests", model_file(2, 0, {1, 2}), kStatusOk, 2, 0, {0.0001, 0.0002}, {{}, {}}, false},
      {"empty model", model_file(0, 0, {}), kStatusOk, 0, 0, {}, {}, false},
      {"too many components", model_file(101, 1, counting(202)), kStatusFile, -1, -1, {}, {}, false},
      {"too many tests", model_file(1, 101, counting(102)), kStatusFile, -1, -1, {}, {}, false},
      {"largest counts", model_file(65535, 65535, counting(8)), kStatusFile, -1, -1, {}, {}, false},
  };

  // The largest model the store holds: value c * 100 + t at entry (c, t).
  ModelFileCase full{"largest model", "", kStatusOk, kMaxComponents, kMaxTests, {}, {}, false};
  // Starts with the a-priori block, 10000 for 1.0 each; the matrix entries are appended behind it
  // in file order.
  std::vector<unsigned> values(kMaxComponents, 10000);
  full.apriori.assign(kMaxComponents, 1.0);
  for (int c = 0; c < kMaxComponents; ++c) {
    full.ctm.emplace_back();
    for (int t = 0; t < kMaxTests; ++t) {
      // Entry (2, 5) is written as 205 and expected back as 0.0205, so a matrix read with the
      // wrong row length does not match.
      values.push_back(static_cast<unsigned>(c * 100 + t));
      full.ctm.back().push_back((c * 100 + t) / 10000.0);
    }
  }
  full.bytes = model_file(kMaxComponents, kMaxTests, values);
  cases.push_back(full);

  // Every prefix of the good file is refused.
  for (std::size_t n = 0; n < kGoodModel.size(); ++n) {
    // The good file has 4 + 8 * 2 = 20 bytes, so the prefixes run from 0 to 19 bytes and the odd
    // lengths cut a number in half.
    cases.push_back({"truncated", kGoodModel.substr(0, n), kStatusFile, -1, -1, {}, {}, true});
  }
  return cases;
}

// Each case primes the store, edits a snapshot into the expected result and compares the whole
// store after the load. This also proves that names, evidence and posteriors are left alone.
TEST(BinaryModelFile, TableOfFiles) {
  test::TempWorkDir dir;
  for (const ModelFileCase& k : model_file_cases()) {
    SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(k.bytes.size()) + " bytes");
    ASSERT_TRUE(test::write_file("model.bin", k.bytes));
    prime(4, 4);
    // Must be taken after prime and before the load, since the edits below only describe what the
    // load may change.
    auto expected = Store::of_store();
    expected->components_num = k.components;
    expected->tests_num = k.tests;
    for (std::size_t c = 0; c < k.apriori.size(); ++c) expected->apriori[c] = k.apriori[c];
    for (std::size_t c = 0; c < k.ctm.size(); ++c) {
      for (std::size_t t = 0; t < k.ctm[c].size(); ++t) expected->ctm[c][t] = k.ctm[c][t];
    }

    EXPECT_EQ(ZOR_loadCTM_fb("model.bin"), k.status);
    auto actual = Store::of_store();
    // Copying the expected arrays over the actual ones takes just these two out of the comparison;
    // the counts of -1 and all the rest are still checked.
    if (k.values_may_change) {
      std::memcpy(actual->apriori, expected->apriori, sizeof actual->apriori);
      std::memcpy(actual->ctm, expected->ctm, sizeof actual->ctm);
    }
    EXPECT_EQ(differences(*actual, *expected), "");
  }
}

TEST(BinaryModelFile, MissingFileLeavesNoModel) {
  test::TempWorkDir dir;
  prime(4, 4);
  auto expected = Store::of_store();
  expected->components_num = -1;
  expected->tests_num = -1;
  EXPECT_EQ(ZOR_loadCTM_fb("no such file.bin"), kStatusFile);
  EXPECT_EQ(differences(*Store::of_store(), *expected), "");
  // The first refusal already left both counts at -1. Without priming again, a null name that
  // changed nothing would pass as well.
  prime(4, 4);
  EXPECT_EQ(ZOR_loadCTM_fb(nullptr), kStatusFile);
  EXPECT_EQ(differences(*Store::of_store(), *expected), "");
}

// ---- Binary evidence file -----------------------------------------------------------

struct EvidenceFileCase {
  const char* name;
  std::string bytes;
  // kStatusOk does not imply a change: a file whose counts differ from the loaded model is
  // accepted but ignored.
  int status;
  bool changes;  // on success: _evd_num = rows, and the rows below it replaced
  int rows;
};

// A header of three 16-bit numbers, six bytes in all, followed by one byte per symbol.
std::string evidence_file(unsigned components, unsigned tests, unsigned rows, const std::string& data) {
  return u16(components) + u16(tests) + u16(rows) + data;
}

// For a model of two components and three tests: each row is two component
// symbols, then three test symbols. The second row holds bytes that are no
// evidence symbols.
const std::string kGoodEvidence =
    evidence_file(2, 3, 2, std::string("P-FP-") + std::string("x\0\r\n\x1a", 5));

// Four symbols repeat over rows of five bytes, so neighbouring rows differ: row 0 is "PF-?P", row
// 1 is "F-?PF". A row read from the wrong offset is noticed.
std::string pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>("PF-?"[i % 4]);
  return bytes;
}

std::vector<EvidenceFileCase> evidence_file_cases() {
  std::vector<EvidenceFileCase> cases = {
      {"fits the model", kGoodEvidence, kStatusOk, true, 2},
      {"no rows", evidence_file(2, 3, 0, ""), kStatusOk, true, 0},
      {"most rows", evidence_file(2, 3, kMaxEvidenceRows, pattern(5 * kMaxEvidenceRows)), kStatusOk, true,
       kMaxEvidenceRows},
      {"other component count", evidence_file(3, 3, 1, "PPPFF-"), kStatusOk, false, 0},
      {"other test count", evidence_file(2, 2, 1, "PPFF"), kStatusOk, false, 0},
      {"too many rows", evidence_file(2, 3, kMaxEvidenceRows + 1, pattern(5 * (kMaxEvidenceRows + 1))),
       kStatusFile, false, 0},
  };
  // The good file has 6 + 2 * 5 = 16 bytes. A prefix of 11 bytes or more holds the first row
  // complete, yet nothing may change: unlike a model file, an evidence file is taken whole or not
  // at all.
  for (std::size_t n = 0; n < kGoodEvidence.size(); ++n) {
    cases.push_back({"truncated", kGoodEvidence.substr(0, n), kStatusFile, false, 0});
  }
  return cases;
}

TEST(BinaryEvidenceFile, TableOfFiles) {
  test::TempWorkDir dir;
  for (const EvidenceFileCase& k : evidence_file_cases()) {
    SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(k.bytes.size()) + " bytes");
    ASSERT_TRUE(test::write_file("evidence.bin", k.bytes));
    prime(2, 3);
    auto expected = Store::of_store();
    if (k.changes) {
      expected->evd_num = k.rows;
      // Skips the six header bytes; each row is then two component symbols and three test symbols.
      // memcpy is needed because the second row of the good file contains a zero byte.
      const char* data = k.bytes.data() + 6;
      for (int r = 0; r < k.rows; ++r, data += 5) {
        std::memcpy(expected->evd_c_list[r], data, 2);
        std::memcpy(expected->evd_t_list[r], data + 2, 3);
      }
    }
    EXPECT_EQ(ZOR_loadEVD_fb("evidence.bin"), k.status);
    EXPECT_EQ(differences(*Store::of_store(), *expected), "");
  }
}

TEST(BinaryEvidenceFile, NoModelOrNoFileChangesNothing) {
  test::TempWorkDir dir;
  // Counts of -1 must not match the largest 16-bit counts.
  ASSERT_TRUE(test::write_file("evidence.bin", evidence_file(65535, 65535, 1, "PF")));
  // Cut to 16 bits, -1 is 65535, the very count in this file, so a comparison at that width would
  // accept its row.
  prime(-1, -1);
  auto expected = Store::of_store();
  EXPECT_EQ(ZOR_loadEVD_fb("evidence.bin"), kStatusOk);
  EXPECT_EQ(differences(*Store::of_store(), *expected), "");

  prime(2, 3);
  expected = Store::of_store();
  EXPECT_EQ(ZOR_loadEVD_fb("no such file.bin"), kStatusFile);
  EXPECT_EQ(ZOR_loadEVD_fb(nullptr), kStatusFile);
  EXPECT_EQ(differences(*Store::of_store(), *expected), "");
}

// ---- Loading from arrays --------------------------------------------------------------

TEST(Init, ReplacesModelAndClearsRowZero) {
  prime(4, 4);
  ASSERT_EQ(_evd_t_list[0][0], 'A');  // row 0 holds symbols before
  auto expected = Store::of_store();
  const double ctm[] = {0.1, 0.2, 0.3, 0.4};
  const double apriori[] = {0.6, 0.7};
  EXPECT_EQ(ZOR_init(ctm, apriori, 2, 2), kStatusOk);

  expected->components_num = 2;
  expected->tests_num = 2;
  expected->evd_num = 1;
  // The argument is packed with rows of two values, so its third value, 0.3, starts row 1,
  // although the rows in the store have room for kMaxTests.
  expected->ctm[0][0] = 0.1;
  expected->ctm[0][1] = 0.2;
  expected->ctm[1][0] = 0.3;
  expected->ctm[1][1] = 0.4;
  expected->apriori[0] = 0.6;
  expected->apriori[1] = 0.7;
  // Only as many symbols as the model has are cleared; from index 2 on, row 0 keeps its primed
  // letters.
  expected->evd_c_list[0][0] = expected->evd_c_list[0][1] = '-';
  expected->evd_t_list[0][0] = expected->evd_t_list[0][1] = '-';
  EXPECT_EQ(differences(*Store::of_store(), *expected), "");
}

TEST(Init, TakesTheLargestModel) {
  std::vector<double> ctm(kMaxComponents * kMaxTests);
  // Each entry holds its own flat index, so _ctm[1][0] must be kMaxTests, the first index of the
  // second row.
  for (std::size_t i = 0; i < ctm.size(); ++i) ctm[i] = static_cast<double>(i);
  const std::vector<double> apriori(kMaxComponents, 0.5);
  prime(4, 4);
  EXPECT_EQ(ZOR_init(ctm.data(), apriori.data(), kMaxComponents, kMaxTests), kStatusOk);
  EXPECT_EQ(_components_num, kMaxComponents);
  EXPECT_EQ(_tests_num, kMaxTests);
  EXPECT_EQ(_ctm[1][0], static_cast<double>(kMaxTests));
  EXPECT_EQ(_ctm[kMaxComponents - 1][kMaxTests - 1], static_cast<double>(ctm.size() - 1));
  EXPECT_EQ(_evd_t_list[0][kMaxTests - 1], '-');
  EXPECT_EQ(_evd_c_list[0][kMaxComponents - 1], '-');
}

TEST(Init, RefusesCountsOutsideTheCapacities) {
  // One row and one column more than the capacity, so the counts that are one too large are still
  // covered by real data and the refusal has to come from the range check.
  const std::vector<double> ctm((kMaxComponents + 1) * (kMaxTests + 1), 0.5);
  const std::vector<double> apriori(kMaxComponents + 1, 0.5);
  const struct {
    int components;
    int tests;
  } cases[] = {{kMaxComponents + 1, 1}, {1, kMaxTests + 1}, {-1, 1}, {1, -1}, {INT_MIN, INT_MIN}};
  // Both counts at INT_MIN also cover code that multiplies before it checks, as that product does
  // not fit an int.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.components) + " x " + std::to_string(k.tests));
    prime(4, 4);
    auto expected = Store::of_store();
    EXPECT_EQ(ZOR_init(ctm.data(), apriori.data(), k.components, k.tests), kStatusInvalid);
    EXPECT_EQ(differences(*Store::of_store(), *expected), "");
  }
}

// ---- Built-in example ---------------------------------------------------------------------

TEST(BuiltInExample, LoadsModelThenEvidence) {
  prime(4, 4);
  auto expected = Store::of_store();
  // Unlike ZOR_init, this leaves _evd_num and evidence row 0 untouched, so the primed 7 must
  // survive until ZOR_loadEVD.
  EXPECT_EQ(ZOR_loadCTM(), kStatusOk);
  expected->components_num = 3;
  expected->tests_num = 3;
  const double ctm[3][3] = {{0.1, 1.0, 1.0}, {1.0, 0.5, 1.0}, {1.0, 0.5, 0.1}};
  for (int c = 0; c < 3; ++c) {
    expected->apriori[c] = 0.66;
    for (int t = 0; t < 3; ++t) expected->ctm[c][t] = ctm[c][t];
  }
  // Names, evidence and posteriors stay as they were.
  EXPECT_EQ(differences(*Store::of_store(), *expected), "");

  EXPECT_EQ(ZOR_loadEVD(), kStatusOk);
  expected->evd_num = 1;
  std::memcpy(expected->evd_t_list[0], "FPF", 3);
  std::memcpy(expected->evd_c_list[0], "---", 3);
  // Only the three entries in use are reset to -1; those behind them keep the primed 0.25 and
  // 0.75.
  for (int i = 0; i < 3; ++i) expected->tests_prob[i] = expected->components_prob[i] = -1.0;
  EXPECT_EQ(differences(*Store::of_store(), *expected), "");
}

// The example evidence is one row for three tests and three components;
// another model gets what the text holds, and nothing past its end is read.
TEST(BuiltInExample, EvidenceOnOtherModels) {
  // The three test symbols "FPF" are dealt out in rows of the model's width and the last row is
  // filled up with '-'. Two tests give "FP" and "F-", one test gives three rows.
  const struct {
    int components;
    int tests;
    std::vector<std::string> test_rows;
  } cases[] = {
      {5, 4, {"FPF-"}},
      {2, 2, {"FP", "F-"}},
      {1, 1, {"F", "P", "F"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.components) + " x " + std::to_string(k.tests));
    prime(k.components, k.tests);
    EXPECT_EQ(ZOR_loadEVD(), kStatusOk);
    ASSERT_EQ(_evd_num, static_cast<int>(k.test_rows.size()));
    for (std::size_t r = 0; r < k.test_rows.size(); ++r) {
      EXPECT_EQ(std::string(_evd_t_list[r], static_cast<std::size_t>(k.tests)), k.test_rows[r]);
      EXPECT_EQ(std::string(_evd_c_list[r], static_cast<std::size_t>(k.components)),
                std::string(static_cast<std::size_t>(k.components), '-'));
    }
    for (int c = 0; c < k.components; ++c) EXPECT_EQ(_components_prob[c], -1.0);
    for (int t = 0; t < k.tests; ++t) EXPECT_EQ(_tests_prob[t], -1.0);
  }
}

// ---- Dumps ----------------------------------------------------------------------------------

TEST(Dumps, MatrixOfTheExample) {
  ZOR_loadCTM();
  EXPECT_EQ(dump(ZOR_printCTM),
            "(0.6600): (0.1000) (1.0000) (1.0000) \n"
            "(0.6600): (1.0000) (0.5000) (1.0000) \n"
            "(0.6600): (1.0000) (0.5000) (0.1000) \n");
  // The matrix dump follows the current model, so once the store is cleared it has no line to
  // write.
  ZOR_clear();
  EXPECT_EQ(dump(ZOR_printCTM), "");
}

TEST(Dumps, EvidenceOfTheExample) {
  ZOR_loadCTM();
  ZOR_loadEVD();
  // Row -1 asks for all rows below _evd_num, any other number for that single row; with one row
  // loaded both give the same text.
  EXPECT_EQ(dump([](std::FILE* out) { ZOR_printEVD(out, -1); }), "0:---/FPF\n");
  EXPECT_EQ(dump([](std::FILE* out) { ZOR_printEVD(out, 0); }), "0:---/FPF\n");
}

TEST(Dumps, EvidenceBytesAsTheyAre) {
  test::TempWorkDir dir;
  ASSERT_TRUE(test::write_file("evidence.bin", kGoodEvidence));
  prime(2, 3);
  ASSERT_EQ(ZOR_loadEVD_fb("evidence.bin"), kStatusOk);
  // The text contains a zero byte, so its length is taken from sizeof less the terminator; a
  // string built from the pointer alone would stop after the x.
  const char rows[] = "0:P-/FP-\n1:x\0/\r\n\x1a\n";
  EXPECT_EQ(dump([](std::FILE* out) { ZOR_printEVD(out, -1); }), std::string(rows, sizeof rows - 1));
  // One row is written whatever _evd_num says.
  EXPECT_EQ(dump([](std::FILE* out) { ZOR_printEVD(out, kMaxEvidenceRows - 1); }), "499:fg/FGH\n");
}

TEST(Dumps, EvidenceOfNoRowWritesNothing) {
  EXPECT_EQ(g_evd_num_at_start, -1);
  EXPECT_EQ(g_evidence_dump_at_start, "");

  prime(2, 3);
  // Covers the first index past the last row and the first negative number that does not mean all
  // rows, then both ends of int.
  for (int row : {kMaxEvidenceRows, -2, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(dump([row](std::FILE* out) { ZOR_printEVD(out, row); }), "");
  }
  _evd_num = 0;
  EXPECT_EQ(dump([](std::FILE* out) { ZOR_printEVD(out, -1); }), "");
}

}  // namespace
}  // namespace zor::model
