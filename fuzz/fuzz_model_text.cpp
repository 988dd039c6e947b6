// Any bytes as a model text file, loaded through the Init call, then the
// four query calls.
//
// Checks: Init answers 0 with nothing after the status line, or 8 with its
// message, and then both counts are -1; the outcome and the counts agree
// with a plain reading of the same bytes by the file's rules; every value
// read is a 16-bit number of ten-thousandths; each query answers a list of
// exactly as many records as the model has components or tests, or status 1
// without a model.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "model/zor_bbn.hpp"
#include "tests/support/expected_texts.hpp"

namespace {

using namespace zor;

constexpr char kModelPath[] = "model.csv";

// What a load of these bytes must give: the counts, or -1 for a refusal.
struct Expected {
  int components = -1;
  int tests = -1;
};

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t end = line.find(',', pos);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > pos) fields.push_back(line.substr(pos, stop - pos));
    pos = stop + 1;
  }
  return fields;
}

Expected expected_load(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  Expected refused;
  if (lines.empty()) return refused;
  const auto header = fields_of(lines[0]);
  if (header.size() > static_cast<std::size_t>(kMaxTests)) return refused;
  for (std::string_view name : header) {
    if (name.size() > static_cast<std::size_t>(kNameSize - 1)) return refused;
  }
  Expected e;
  e.tests = static_cast<int>(header.size());
  e.components = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto f = fields_of(lines[i]);
    if (f.empty()) continue;
    if (e.components >= kMaxComponents) return refused;
    if (f[0].size() > static_cast<std::size_t>(kNameSize - 1)) return refused;
    if (f.size() != static_cast<std::size_t>(e.tests) + 2) return refused;
    ++e.components;
  }
  return e;
}

// A stored value v / 10000 with v a signed 16-bit integer.
bool is_16_bit_value(double p) {
  const double v = p * 10000.0;
  return v >= -32768.0 && v <= 32767.0 && std::fabs(v - std::nearbyint(v)) < 1e-6;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_work_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_file(kModelPath, data, size);
  const std::string out = fuzz::call(fuzz::kInit, kModelPath);
  const Expected e = expected_load(std::string_view(reinterpret_cast<const char*>(data), size));

  int nc = 0;
  int nt = 0;
  model::ZOR_get_CTM_size(&nc, &nt);
  const std::string counts = "components " + std::to_string(nc) + ", tests " + std::to_string(nt) +
                             "; expected " + std::to_string(e.components) + ", " + std::to_string(e.tests);
  if (fuzz::status_of(out) == 0) {
    ZOR_FUZZ_CHECK(out == "0,\n", out);
  } else {
    ZOR_FUZZ_CHECK(out == expected::cannot_open_model(kModelPath), out);
    ZOR_FUZZ_CHECK(nc == -1 && nt == -1, counts);
  }
  ZOR_FUZZ_CHECK(nc == e.components && nt == e.tests, counts);

  for (int c = 0; c < nc; ++c) {
    ZOR_FUZZ_CHECK(is_16_bit_value(model::_apriori[c]), "a-priori of component " + std::to_string(c));
    for (int t = 0; t < nt; ++t) {
      ZOR_FUZZ_CHECK(is_16_bit_value(model::_ctm[c][t]), "matrix entry " + std::to_string(c) + "," + std::to_string(t));
    }
  }
  fuzz::check_queries();
  return 0;
}
