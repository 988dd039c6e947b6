// Diagnostic model (unit ZOR_BBN): the one model of the process.
//
// Owns the model store: sizes, names, a-priori values, the component-test
// matrix, the evidence rows and the posteriors. Holds the loaders (model text
// file, binary files, arrays, the built-in example), the evidence editing,
// the result records and the dumps. The engine writes the posteriors; the
// strategies use evidence rows 1 and up as scratch; nothing else here is
// written from outside.
//
// Counts of -1 mean no model. Every operation keeps to the capacities of
// limits.hpp whatever the counts, indices or files say.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "model/limits.hpp"
#include "model/status.hpp"

namespace zor::model {

// ---- The store -------------------------------------------------------------

extern int _components_num;  // components in use; -1: no model
extern int _tests_num;       // tests in use; -1: no model
extern int _evd_num;         // evidence rows in use, -1 at process start

extern char _components_names[kMaxComponents][kNameSize];
extern char _tests_names[kMaxTests][kNameSize];
extern double _apriori[kMaxComponents];
extern double _ctm[kMaxComponents][kMaxTests];  // [component][test]: pass probability

extern char _evd_c_list[kMaxEvidenceRows][kMaxComponents];  // component symbols per row
extern char _evd_t_list[kMaxEvidenceRows][kMaxTests];       // test symbols per row

extern double _components_prob[kMaxComponents];  // P(component good); -1.0: not computed
extern double _tests_prob[kMaxTests];            // P(test passes); -1.0: not computed

extern char tbuffer[kNumberTextSize];  // one formatted number of a full record

// The counts as the arrays can hold them: a count of -1 (no model) walks
// nothing, and no count walks past a row.
inline int components_in_use() { return std::clamp(_components_num, 0, kMaxComponents); }
inline int tests_in_use() { return std::clamp(_tests_num, 0, kMaxTests); }

// The blanks that the model text reader and the calls' number reader skip:
// space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Evidence symbols.
inline constexpr char kPass = 'P';
inline constexpr char kFail = 'F';
inline constexpr char kUnknown = '-';

// ---- Store operations (always 0) -------------------------------------------

int ZOR_clear();
int ZOR_get_CTM_size(int* components, int* tests);
int ZOR_get_EVD_num(int* rows);
// Replaces all evidence rows from whole rows of test symbols (zero after the
// last row) and component symbols; either may be null. Marks the posteriors
// not computed.
int ZOR_set_evds(const char* tests, const char* components);
// Records the 'P' and 'F' entries of the rows (either may be null) in row r.
int ZOR_add_evds(const char* tests, const char* components, int row);
// Clears to '-' the positions the rows hold '-' at, in row r.
int ZOR_del_evds(const char* tests, const char* components, int row);

// ---- Model text file --------------------------------------------------------

// The one refusal of every model reader: both counts become -1 (no model).
// Returns kStatusFile, the status of a refused model file.
int refuse_model();

// 0 when read; 8 when the file cannot be opened or is malformed (both
// counts -1 then). Writes only sizes, names, a-priori values and matrix.
int ZOR_loadCTM_f(const char* path);

// ---- Result records ----------------------------------------------------------
// Each replaces buf (of size bytes) with one record and returns 0, or returns
// 4 and leaves buf alone when the index is outside the counts.

int ZOR_get_components_prob(int index, char* buf, std::size_t size);
int ZOR_get_tests_prob(int index, char* buf, std::size_t size);
int ZOR_get_components_all(int index, char* buf, std::size_t size);
int ZOR_get_tests_all(int index, char* buf, std::size_t size);

// Writes a probability by "%.6f," into buf; a value that is not a number is
// written "nan," and infinities "inf," / "-inf," on every platform.
int format_probability(char* buf, std::size_t size, double value);

// ---- Binary files (zor_bbn_binary.cpp) -----------------------------------------

int ZOR_loadCTM_fb(const char* path);
int ZOR_loadEVD_fb(const char* path);

// ---- Arrays, the built-in example, dumps (zor_bbn_arrays_and_dumps.cpp) ---------

extern const double ctm_def[3][3];
extern const double apriori_def[3];
extern const char evd_t_def[];
extern const char evd_c_def[];

int ZOR_init(const double* ctm, const double* apriori, int components, int tests);
int ZOR_loadCTM();
int ZOR_loadEVD();
void ZOR_printCTM(std::FILE* out);
void ZOR_printEVD(std::FILE* out, int row);

}  // namespace zor::model
