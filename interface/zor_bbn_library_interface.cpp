// Call-file interface (unit ZOR_BBN_Library_Interface).
//
// The ten exported calls, each a thin shell over a function of this file,
// which gets the call's name for its call files: open the call files, read
// the parameter line, check, work through the model, engine and strategies,
// write the status line and result text. Owns the channel and the
// interface's copies of the model's sizes; the exported shells
// (zor_bbn_library.h) catch everything, so no exception leaves the library.
#include <climits>
#include <cstddef>
#include <cstring>

#include "engine/zor_mcmc_engine.hpp"
#include "interface/channel.hpp"
#include "interface/zor_bbn_library.h"
#include "model/zor_bbn.hpp"
#include "strategies/zor_strategies.hpp"

namespace zor::iface {

namespace {

InOutBuffer& io() { return _inout_buffer; }

void read_sizes() { model::ZOR_get_CTM_size(&components_num, &tests_num); }

// Writes a list: the count by "%d,", each record, then a line end.
template <typename Record>
void write_list(int count, Record record) {
  set_text("%d,", count);
  write_out(kStatusOk);
  for (int i = 0; i < count; ++i) {
    record(i, io().out_text, sizeof io().out_text);
    write_out(-1);
  }
  set_text("\n");
  write_out(-1);
}

// The frame of the four query calls: `count` picks the size they need.
template <typename Record>
int query_call(const char* name, const int& count, Record record) {
  CallFiles files(name);
  if (!files.opened()) return kStatusFile;
  read_in();
  read_sizes();
  if (count <= 0) return refuse(Refusal::kNoModel);
  write_list(count, record);
  return 0;
}

// The opening of the two evidence calls: open the call files, read the
// line, refuse when there is no model or too many parameters; then body()
// checks the parameters, records them and answers.
template <typename Body>
int evidence_call(const char* name, Body body) {
  CallFiles files(name);
  if (!files.opened()) return kStatusFile;
  read_in();
  read_sizes();
  if (components_num <= 0 || tests_num <= 0) return refuse(Refusal::kNoModel);
  if (io().params_num > kMaxParams) return refuse(Refusal::kTooManyParams);
  return body();
}

// Removes one trailing line end ("\n" or "\r\n") from a parameter.
void strip_line_end(char* text) {
  std::size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\n') {
    text[--n] = '\0';
    if (n > 0 && text[n - 1] == '\r') text[--n] = '\0';
  }
}

// Reads a decimal integer as the calls read their numbers: blanks and line
// ends skipped, an optional sign, then digits up to the first other
// character. A value beyond int saturates to the nearest limit. Returns
// false (value untouched) when no digit follows.
bool read_int(const char* text, int* value) {
  const char* p = text;
  while (model::is_blank(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = static_cast<int>(v);
  return true;
}

int init_call(const char* name) {
  CallFiles files(name);
  if (!files.opened()) return kStatusFile;
  read_in();
  if (io().params_num != 1) return refuse(Refusal::kWrongParamCount);
  // The path is the whole parameter but for one trailing line end.
  char* path = io().params[0];
  strip_line_end(path);
  if (model::ZOR_loadCTM_f(path) != kStatusOk) return refuse(Refusal::kCannotOpenModel, path);
  // Both this call and addEvidences know their status before the engine
  // runs, and the engine cannot change it; the output reaches the file when
  // the call files close, after the run either way, so a caller cannot tell
  // the two orders apart. Each keeps the order of its documented steps:
  // Init writes its status, then resets the evidence and runs the engine;
  // addEvidences records and runs the engine, then writes.
  write_out(kStatusOk);
  model::ZOR_set_evds(nullptr, nullptr);
  engine::ZOR_simulate(0, kSamples);
  return 0;
}

int get_size_call(const char* name) {
  CallFiles files(name);
  if (!files.opened()) return kStatusFile;
  read_sizes();
  if (components_num <= 0 || tests_num <= 0) return refuse(Refusal::kBadSize);
  set_text("%d,%d,\n", components_num, tests_num);
  write_out(kStatusOk);
  return 0;
}

int finalize_call(const char* name) {
  engine::end_workers();
  CallFiles files(name);
  if (!files.opened()) return kStatusFile;
  read_in();
  model::ZOR_clear();
  write_out(kStatusOk);
  return 0;
}

int get_components_fast_call(const char* name) {
  return query_call(name, components_num, model::ZOR_get_components_prob);
}

int get_tests_fast_call(const char* name) {
  return query_call(name, tests_num, model::ZOR_get_tests_prob);
}

int get_components_all_call(const char* name) {
  return query_call(name, components_num, model::ZOR_get_components_all);
}

int get_tests_all_call(const char* name) {
  return query_call(name, tests_num, model::ZOR_get_tests_all);
}

int add_evidences_call(const char* name) {
  return evidence_call(name, [] {
    char outcomes[kMaxTests] = {};
    for (int k = 0; k < io().params_num; ++k) {
      const char* param = io().params[k];
      const char letter = param[0];
      int index = -1;
      const bool formed = param[1] == ':' && read_int(param + 2, &index);
      if (!formed) index = -1;
      if (!formed || index < 0 || index >= tests_num || (letter != model::kPass && letter != model::kFail)) {
        return refuse(Refusal::kBadEvidence, index, letter);
      }
      outcomes[index] = letter;
    }
    model::ZOR_add_evds(outcomes, nullptr, 0);
    engine::ZOR_simulate(0, kSamples);
    write_out(kStatusOk);
    return 0;
  });
}

int remove_evidences_call(const char* name) {
  return evidence_call(name, [] {
    char cleared[kMaxTests] = {};
    for (int k = 0; k < io().params_num; ++k) {
      int index = -1;
      if (!read_int(io().params[k], &index)) index = -1;
      if (index < 0 || index >= tests_num) return refuse(Refusal::kBadTestIndex, index);
      cleared[index] = model::kUnknown;
    }
    model::ZOR_del_evds(cleared, nullptr, 0);
    write_out(kStatusOk);
    return 0;
  });
}

int get_strategies_all_call(const char* name) {
  CallFiles files(name);
  if (!files.opened()) return kStatusFile;
  read_in();
  if (io().params_num != 1) return refuse(Refusal::kTooManyParams);
  int strategy = 0;
  if (!read_int(io().params[0], &strategy)) strategy = 0;
  if (strategies::ZOR_1step_Explore(strategy) != kStatusOk) return refuse(Refusal::kBadStrategy, strategy);
  int n = 0;
  strategies::ZOR_getStrategy_num(&n);
  write_list(n, strategies::ZOR_1step_getStrategy);
  return 0;
}

}  // namespace
}  // namespace zor::iface

namespace {

// No exception crosses into the caller: a call that fails inside answers
// kStatusFile, and the call files are closed by then.
template <typename Call>
int guarded(Call call, const char* name) noexcept {
  try {
    return call(name);
  } catch (...) {
    return zor::kStatusFile;
  }
}

}  // namespace

// Defines the exported call `name` over `body`; its call files are named by
// the same word, spelled once here, and must fit a file name slot.
#define ZOR_DEFINE_CALL(name, body)                                                         \
  static_assert(sizeof zor::iface::kExchangeDir - 1 + sizeof "/" #name "_output.txt" <=     \
                    static_cast<std::size_t>(zor::kNameSize),                               \
                "exchange directory too long for the call file names of " #name);           \
  ZOR_EXPORT int ZOR_CALL name(void) { return guarded(zor::iface::body, #name); }

extern "C" {

ZOR_DEFINE_CALL(ZOR_BBN_Library_Init, init_call)
ZOR_DEFINE_CALL(ZOR_BBN_Library_getSize, get_size_call)
ZOR_DEFINE_CALL(ZOR_BBN_Library_Finalize, finalize_call)
ZOR_DEFINE_CALL(ZOR_BBN_Library_getComponents_Fast, get_components_fast_call)
ZOR_DEFINE_CALL(ZOR_BBN_Library_getTests_Fast, get_tests_fast_call)
ZOR_DEFINE_CALL(ZOR_BBN_Library_getComponents_All, get_components_all_call)
ZOR_DEFINE_CALL(ZOR_BBN_Library_getTests_All, get_tests_all_call)
ZOR_DEFINE_CALL(ZOR_BBN_Library_addEvidences, add_evidences_call)
ZOR_DEFINE_CALL(ZOR_BBN_Library_removeEvidences, remove_evidences_call)
ZOR_DEFINE_CALL(ZOR_BBN_Library_getStrategies_All, get_strategies_all_call)

}  // extern "C"

#undef ZOR_DEFINE_CALL
