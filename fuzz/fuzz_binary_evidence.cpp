// Any bytes as a binary evidence file, on a model of 3 components and 4
// tests whose rows hold a known pattern.
//
// Checks: a file whose counts are the model's, with at most the store's rows
// and all their bytes, replaces rows 0 to R - 1 byte for byte and sets the
// row count to R; every other file changes nothing in the store (status 0
// when its counts are not the model's, 8 when it is short or announces too
// many rows). The rows past R, the model and the posteriors never change.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "model/zor_bbn.hpp"

namespace {

using namespace zor;

constexpr char kPath[] = "evidence.bin";
constexpr int kComponents = 3;
constexpr int kTests = 4;
std::FILE* g_sink = nullptr;
test::StoreSnapshot g_loaded;
test::StoreSnapshot g_after;

unsigned u16_at(const std::uint8_t* data, std::size_t offset) {
  return static_cast<unsigned>(data[offset]) | (static_cast<unsigned>(data[offset + 1]) << 8U);
}

test::StoreSnapshot g_expected;

bool same_store(const test::StoreSnapshot& a, const test::StoreSnapshot& b) {
  return a.components_num == b.components_num && a.tests_num == b.tests_num && a.evd_num == b.evd_num &&
         std::memcmp(a.components_names, b.components_names, sizeof a.components_names) == 0 &&
         std::memcmp(a.tests_names, b.tests_names, sizeof a.tests_names) == 0 &&
         std::memcmp(a.apriori, b.apriori, sizeof a.apriori) == 0 && std::memcmp(a.ctm, b.ctm, sizeof a.ctm) == 0 &&
         std::memcmp(a.evd_c_list, b.evd_c_list, sizeof a.evd_c_list) == 0 &&
         std::memcmp(a.evd_t_list, b.evd_t_list, sizeof a.evd_t_list) == 0 &&
         a.same_row0_and_posteriors(b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_work_dir();
  g_sink = std::fopen("/dev/null", "w");
  ZOR_FUZZ_CHECK(g_sink != nullptr, "/dev/null");
  const double ctm[kComponents * kTests] = {0.1, 1, 1, 0.5, 1, 0.5, 1, 0.5, 1, 0.5, 0.1, 0.5};
  const double apriori[kComponents] = {0.66, 0.66, 0.66};
  ZOR_FUZZ_CHECK(model::ZOR_init(ctm, apriori, kComponents, kTests) == 0, "ZOR_init");
  // Every row holds a pattern no file is likely to repeat, the posteriors values of their own.
  for (int r = 0; r < kMaxEvidenceRows; ++r) {
    for (int c = 0; c < kMaxComponents; ++c) model::_evd_c_list[r][c] = static_cast<char>('a' + (r + c) % 26);
    for (int t = 0; t < kMaxTests; ++t) model::_evd_t_list[r][t] = static_cast<char>('A' + (r + t) % 26);
  }
  model::_evd_num = 7;
  for (int c = 0; c < kMaxComponents; ++c) model::_components_prob[c] = 0.25 + c / 1000.0;
  for (int t = 0; t < kMaxTests; ++t) model::_tests_prob[t] = 0.75 - t / 1000.0;
  g_loaded.take();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_loaded.restore();
  fuzz::write_file(kPath, data, size);
  const int status = model::ZOR_loadEVD_fb(kPath);
  g_after.take();
  model::ZOR_printEVD(g_sink, -1);

  const std::string detail = "status " + std::to_string(status) + ", " + std::to_string(size) + " bytes";
  if (size < 6) {
    ZOR_FUZZ_CHECK(status == kStatusFile && same_store(g_loaded, g_after), detail);
    return 0;
  }
  const std::size_t nc = u16_at(data, 0);
  const std::size_t nt = u16_at(data, 2);
  const std::size_t rows = u16_at(data, 4);
  if (nc != kComponents || nt != kTests) {
    ZOR_FUZZ_CHECK(status == kStatusOk && same_store(g_loaded, g_after), detail);
    return 0;
  }
  const std::size_t width = nc + nt;
  if (rows > static_cast<std::size_t>(kMaxEvidenceRows) || size < 6 + rows * width) {
    ZOR_FUZZ_CHECK(status == kStatusFile && same_store(g_loaded, g_after), detail);
    return 0;
  }
  ZOR_FUZZ_CHECK(status == kStatusOk, detail);
  ZOR_FUZZ_CHECK(g_after.evd_num == static_cast<int>(rows), detail);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* row = data + 6 + r * width;
    ZOR_FUZZ_CHECK(std::memcmp(g_after.evd_c_list[r], row, nc) == 0, "component row " + std::to_string(r));
    ZOR_FUZZ_CHECK(std::memcmp(g_after.evd_t_list[r], row + nc, nt) == 0, "test row " + std::to_string(r));
    // The rest of a row's slots stay as they were.
    ZOR_FUZZ_CHECK(std::memcmp(g_after.evd_c_list[r] + nc, g_loaded.evd_c_list[r] + nc, kMaxComponents - nc) == 0,
                   "component row " + std::to_string(r));
    ZOR_FUZZ_CHECK(std::memcmp(g_after.evd_t_list[r] + nt, g_loaded.evd_t_list[r] + nt, kMaxTests - nt) == 0,
                   "test row " + std::to_string(r));
  }
  // Rows from R on, the model and the posteriors: exactly as before.
  g_expected = g_loaded;
  g_expected.evd_num = static_cast<int>(rows);
  std::memcpy(g_expected.evd_c_list, g_after.evd_c_list, rows * sizeof g_expected.evd_c_list[0]);
  std::memcpy(g_expected.evd_t_list, g_after.evd_t_list, rows * sizeof g_expected.evd_t_list[0]);
  ZOR_FUZZ_CHECK(same_store(g_expected, g_after), detail);
  return 0;
}
