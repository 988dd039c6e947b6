// Call-file interface (unit ZOR_BBN_Library_Interface).
//
// The ten exported calls, each a thin shell over a function of this unit,
// which gets the call's name for its call files:
// open the call files, read the parameter line, check, work through the
// model, engine and strategies, write the status line and result text.
// Owns the channel and the interface's copies of the model's sizes; the
// exported shells (zor_bbn_library.h) catch everything, so no exception
// leaves the library.
#pragma once

namespace zor::iface {

int init_call(const char* name);
int get_size_call(const char* name);
int finalize_call(const char* name);
int get_components_fast_call(const char* name);
int get_tests_fast_call(const char* name);
int get_components_all_call(const char* name);
int get_tests_all_call(const char* name);
int add_evidences_call(const char* name);
int remove_evidences_call(const char* name);
int get_strategies_all_call(const char* name);

// Reads a decimal integer as the calls read their numbers: blanks and line
// ends skipped, an optional sign, then digits up to the first other
// character. A value beyond int saturates to the nearest limit. Returns
// false (value untouched) when no digit follows.
bool read_int(const char* text, int* value);

}  // namespace zor::iface
