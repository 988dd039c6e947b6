// Binary model and evidence files.
//
// The binary files hold unsigned 16-bit little-endian numbers read as raw
// bytes whatever the host's byte order; a value v is the probability
// v / 10000. A file that does not open, that ends early or that announces
// more than the store holds is refused.
#include <cstddef>
#include <cstring>
#include <vector>

#include "model/zor_bbn.hpp"
#include "platform/platform.hpp"

namespace zor::model {

namespace {

bool read_u16(std::FILE* f, int& value) {
  unsigned char b[2];
  if (std::fread(b, 1, sizeof b, f) != sizeof b) return false;
  value = b[0] | (b[1] << 8);
  return true;
}

bool read_probability(std::FILE* f, double& p) {
  int v = 0;
  if (!read_u16(f, v)) return false;
  p = v / 10000.0;
  return true;
}

}  // namespace

int ZOR_loadCTM_fb(const char* path) {
  _tests_num = 0;
  _components_num = 0;
  if (path == nullptr) return refuse_model();
  platform::File file = platform::open_binary_read(path);
  if (!file) return refuse_model();
  std::FILE* f = file.get();
  int nc = 0;
  int nt = 0;
  if (!read_u16(f, nc) || !read_u16(f, nt)) return refuse_model();
  if (nc > kMaxComponents || nt > kMaxTests) return refuse_model();
  _components_num = nc;
  _tests_num = nt;
  for (int c = 0; c < nc; ++c) {
    if (!read_probability(f, _apriori[c])) return refuse_model();
  }
  for (int c = 0; c < nc; ++c) {
    for (int t = 0; t < nt; ++t) {
      if (!read_probability(f, _ctm[c][t])) return refuse_model();
    }
  }
  return kStatusOk;
}

int ZOR_loadEVD_fb(const char* path) {
  if (path == nullptr) return kStatusFile;
  platform::File file = platform::open_binary_read(path);
  if (!file) return kStatusFile;
  std::FILE* f = file.get();
  int nc = 0;
  int nt = 0;
  int rows = 0;
  if (!read_u16(f, nc) || !read_u16(f, nt) || !read_u16(f, rows)) return kStatusFile;
  if (nc != _components_num || nt != _tests_num) return kStatusOk;  // not for this model
  // The counts match the model's, which no loader lets past the capacities;
  // checked again so that counts set by hand cannot lead past a row.
  if (rows > kMaxEvidenceRows || nc > kMaxComponents || nt > kMaxTests) return kStatusFile;

  // Read every row before touching the store, so a short file changes nothing.
  const std::size_t width = static_cast<std::size_t>(nc + nt);
  std::vector<char> data(width * static_cast<std::size_t>(rows));
  if (!data.empty() && std::fread(data.data(), 1, data.size(), f) != data.size()) return kStatusFile;
  _evd_num = rows;
  for (int r = 0; r < rows; ++r) {
    const char* row = data.data() + width * static_cast<std::size_t>(r);
    std::memcpy(_evd_c_list[r], row, static_cast<std::size_t>(nc));
    std::memcpy(_evd_t_list[r], row + nc, static_cast<std::size_t>(nt));
  }
  return kStatusOk;
}

}  // namespace zor::model
