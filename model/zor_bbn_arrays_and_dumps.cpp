// Loading from arrays, the caller's (ZOR_init) or the built-in example's,
// and the dumps of the matrix and the evidence rows.
#include <algorithm>
#include <cstddef>

#include "model/zor_bbn.hpp"

namespace zor::model {

// Fills the shared model store from memory and prints it back as text. The loaders set the counts
// that bound evidence edits and dumps, so ZOR_loadCTM has to run before ZOR_loadEVD.
const double ctm_def[3][3] = {{0.1, 1.0, 1.0}, {1.0, 0.5, 1.0}, {1.0, 0.5, 0.1}};
const double apriori_def[3] = {0.66, 0.66, 0.66};
const char evd_t_def[] = "FPF";
const char evd_c_def[] = "---";

int ZOR_init(const double* ctm, const double* apriori, int components, int tests) {
  if (components < 0 || components > kMaxComponents || tests < 0 || tests > kMaxTests) {
    return kStatusInvalid;
  }
  // A null array passes when nothing would be read from it, as ctm with 0 tests. Both checks
  // precede the first write, so a refusal keeps the current model.
  if ((ctm == nullptr && components * tests > 0) || (apriori == nullptr && components > 0)) {
    return kStatusInvalid;
  }
  _components_num = components;
  _tests_num = tests;
  for (int c = 0; c < components; ++c) {
    // Source rows lie tests apart, _ctm rows kMaxTests apart: with 2 tests, component 3 starts at
    // ctm[6].
    std::copy_n(ctm + static_cast<std::ptrdiff_t>(c) * tests, tests, _ctm[c]);
  }
  std::copy_n(apriori, components, _apriori);
  std::fill_n(_evd_c_list[0], components, kUnknown);
  std::fill_n(_evd_t_list[0], tests, kUnknown);
  _evd_num = 1;
  return kStatusOk;
}

int ZOR_loadCTM() {
  _components_num = 3;
  _tests_num = 3;
  for (int c = 0; c < 3; ++c) std::copy_n(ctm_def[c], 3, _ctm[c]);
  std::copy_n(apriori_def, 3, _apriori);
  return kStatusOk;
}

// With 3 tests in use, "FPF" gives one row; with no model, _evd_num becomes 0.
int ZOR_loadEVD() {
  ZOR_set_evds(evd_t_def, evd_c_def);
  return kStatusOk;
}

void ZOR_printCTM(std::FILE* out) {
  const int nc = components_in_use();
  const int nt = tests_in_use();
  for (int c = 0; c < nc; ++c) {
    std::fprintf(out, "(%.4f): ", _apriori[c]);
    for (int t = 0; t < nt; ++t) std::fprintf(out, "(%.4f) ", _ctm[c][t]);
    std::fputc('\n', out);
  }
}

namespace {

void print_row(std::FILE* out, int r) {
  const int nc = components_in_use();
  const int nt = tests_in_use();
  std::fprintf(out, "%d:", r);
  for (int c = 0; c < nc; ++c) std::fputc(static_cast<unsigned char>(_evd_c_list[r][c]), out);
  std::fputc('/', out);
  for (int t = 0; t < nt; ++t) std::fputc(static_cast<unsigned char>(_evd_t_list[r][t]), out);
  std::fputc('\n', out);
}

}  // namespace

// Row -1 prints the rows in use, none while _evd_num is -1; an index within capacity prints even
// beyond _evd_num.
void ZOR_printEVD(std::FILE* out, int row) {
  if (row == -1) {
    const int rows = std::min(_evd_num, kMaxEvidenceRows);
    for (int r = 0; r < rows; ++r) print_row(out, r);
  } else if (row >= 0 && row < kMaxEvidenceRows) {
    print_row(out, row);
  }
}

}  // namespace zor::model
