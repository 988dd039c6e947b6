// Model store and evidence rows.
#include "model/zor_bbn.hpp"

#include <algorithm>
#include <cstring>

namespace zor::model {

int _components_num = -1;
int _tests_num = -1;
int _evd_num = -1;

char _components_names[kMaxComponents][kNameSize];
char _tests_names[kMaxTests][kNameSize];
double _apriori[kMaxComponents];
double _ctm[kMaxComponents][kMaxTests];
char _evd_c_list[kMaxEvidenceRows][kMaxComponents];
char _evd_t_list[kMaxEvidenceRows][kMaxTests];
double _components_prob[kMaxComponents];
double _tests_prob[kMaxTests];
char tbuffer[kNumberTextSize];

namespace {

bool is_outcome(char c) { return c == kPass || c == kFail; }

void mark_not_computed() {
  std::fill_n(_tests_prob, tests_in_use(), -1.0);
  std::fill_n(_components_prob, components_in_use(), -1.0);
}

}  // namespace

int refuse_model() {
  _components_num = -1;
  _tests_num = -1;
  return kStatusFile;
}

int ZOR_clear() {
  _components_num = -1;
  _tests_num = -1;
  _evd_num = 1;
  return kStatusOk;
}

int ZOR_get_CTM_size(int* components, int* tests) {
  if (components != nullptr) *components = _components_num;
  if (tests != nullptr) *tests = _tests_num;
  return kStatusOk;
}

int ZOR_get_EVD_num(int* rows) {
  if (rows != nullptr) *rows = _evd_num;
  return kStatusOk;
}

int ZOR_set_evds(const char* tests, const char* components) {
  const int nt = tests_in_use();
  const int nc = components_in_use();
  if (tests == nullptr) {
    _evd_num = 0;
    std::fill_n(_evd_t_list[0], nt, kUnknown);
    std::fill_n(_evd_c_list[0], nc, kUnknown);
    _evd_num = 1;
    mark_not_computed();
    return kStatusOk;
  }

  // Whole rows of nt symbols back to back, a zero after the last. The walk
  // stops at the zero even inside a row, so it never reads past the text,
  // and with no tests there is no row to walk.
  _evd_num = 0;
  const char* p = tests;
  while (nt > 0 && *p != '\0' && _evd_num < kMaxEvidenceRows) {
    char* row = _evd_t_list[_evd_num];
    std::fill_n(row, nt, kUnknown);
    int t = 0;
    for (; t < nt && p[t] != '\0'; ++t) {
      if (is_outcome(p[t])) row[t] = p[t];
    }
    ++_evd_num;
    if (t < nt) break;
    p += nt;
  }

  // Component rows are copied unfiltered, row after row; where the text
  // ends, the rest of the rows read as unknown.
  const char* c = components;
  for (int r = 0; r < _evd_num; ++r) {
    char* row = _evd_c_list[r];
    for (int j = 0; j < nc; ++j) {
      if (c != nullptr && *c != '\0') {
        row[j] = *c++;
      } else {
        row[j] = kUnknown;
      }
    }
  }
  mark_not_computed();
  return kStatusOk;
}

namespace {

bool row_in_range(int row) { return row >= 0 && row < kMaxEvidenceRows; }

template <typename Keep>
void edit_row(char* stored, const char* given, int count, Keep keep) {
  if (given == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (keep(given[i])) stored[i] = given[i];
  }
}

}  // namespace

int ZOR_add_evds(const char* tests, const char* components, int row) {
  if (!row_in_range(row)) return kStatusOk;
  edit_row(_evd_t_list[row], tests, tests_in_use(), is_outcome);
  edit_row(_evd_c_list[row], components, components_in_use(), is_outcome);
  return kStatusOk;
}

int ZOR_del_evds(const char* tests, const char* components, int row) {
  if (!row_in_range(row)) return kStatusOk;
  const auto is_clear = [](char c) { return c == kUnknown; };
  edit_row(_evd_t_list[row], tests, tests_in_use(), is_clear);
  edit_row(_evd_c_list[row], components, components_in_use(), is_clear);
  return kStatusOk;
}

}  // namespace zor::model
