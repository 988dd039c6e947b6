// Any bytes as a binary model file.
//
// Checks: the file is accepted exactly when it holds the two counts, both
// within the capacities, and all the values they announce; then the counts
// are the file's and every a-priori value and matrix entry is its 16-bit
// little-endian value / 10000. A refused file leaves both counts -1. The
// matrix dump then walks whatever the counts say.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "model/zor_bbn.hpp"

namespace {

using namespace zor;

constexpr char kPath[] = "model.bin";
std::FILE* g_sink = nullptr;

unsigned u16_at(const std::uint8_t* data, std::size_t offset) {
  return static_cast<unsigned>(data[offset]) | (static_cast<unsigned>(data[offset + 1]) << 8U);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_work_dir();
  g_sink = std::fopen("/dev/null", "w");
  ZOR_FUZZ_CHECK(g_sink != nullptr, "/dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_file(kPath, data, size);
  const int status = model::ZOR_loadCTM_fb(kPath);

  bool fits = size >= 4;
  std::size_t nc = 0;
  std::size_t nt = 0;
  if (fits) {
    nc = u16_at(data, 0);
    nt = u16_at(data, 2);
    fits = nc <= static_cast<std::size_t>(kMaxComponents) && nt <= static_cast<std::size_t>(kMaxTests) &&
           size >= 4 + 2 * nc + 2 * nc * nt;
  }
  const std::string detail = "status " + std::to_string(status) + ", " + std::to_string(size) + " bytes";
  if (!fits) {
    ZOR_FUZZ_CHECK(status == kStatusFile, detail);
    ZOR_FUZZ_CHECK(model::_components_num == -1 && model::_tests_num == -1, detail);
    return 0;
  }
  ZOR_FUZZ_CHECK(status == kStatusOk, detail);
  ZOR_FUZZ_CHECK(model::_components_num == static_cast<int>(nc) && model::_tests_num == static_cast<int>(nt), detail);
  for (std::size_t c = 0; c < nc; ++c) {
    ZOR_FUZZ_CHECK(model::_apriori[c] == u16_at(data, 4 + 2 * c) / 10000.0, "a-priori " + std::to_string(c));
    for (std::size_t t = 0; t < nt; ++t) {
      const std::size_t at = 4 + 2 * nc + 2 * (c * nt + t);
      ZOR_FUZZ_CHECK(model::_ctm[c][t] == u16_at(data, at) / 10000.0,
                     "matrix " + std::to_string(c) + "," + std::to_string(t));
    }
  }
  model::ZOR_printCTM(g_sink);
  return 0;
}
