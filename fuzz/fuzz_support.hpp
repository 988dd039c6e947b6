// Shared pieces of the fuzz targets: a private working folder holding the
// exchange directory, call-file helpers and the checks that every output
// file must pass. The copy of the model store to compare or restore is the
// tests' (tests/support/store_snapshot.hpp).
//
// A failed check prints what broke and aborts, which libFuzzer reports as a
// finding with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/limits.hpp"
#include "tests/support/store_snapshot.hpp"

namespace zor::fuzz {

// Makes a fresh temporary folder the working directory, with the exchange
// directory inside it; the folder is removed when the process exits.
void enter_work_dir();

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size);
void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

std::string input_of(const char* call);
std::string output_of(const char* call);

[[noreturn]] void fail(const char* what, const std::string& detail = std::string());

#define ZOR_FUZZ_CHECK(cond, detail) \
  do {                               \
    if (!(cond)) ::zor::fuzz::fail(#cond, (detail)); \
  } while (0)

// The status of an output file, which must start with a status line for one
// of the codes 0, 1, 4 or 8.
int status_of(const std::string& output);

// The ten exported calls.
struct Call {
  const char* name;
  int (*fn)();
};
inline constexpr int kCallCount = 10;
extern const Call kCalls[kCallCount];
enum CallIndex {
  kInit, kGetSize, kFinalize, kComponentsFast, kTestsFast,
  kComponentsAll, kTestsAll, kAddEvidences, kRemoveEvidences, kGetStrategies
};

// Writes the input file of a call, makes the call (which must return 0) and
// gives its output file.
std::string call(CallIndex which, const std::string& input);
std::string call(CallIndex which, const std::uint8_t* input, std::size_t size);

// Checks a successful list answer ("0,\n" then "<n>," the records and "\n"):
// n must be `count`, and the records hold `commas_per_record` commas each.
void check_list(const std::string& output, int count, int commas_per_record);

// The four query calls, each checked against the model's sizes: a list of
// the right length, or status 1 with its message when the size is not above 0.
void check_queries();

}  // namespace zor::fuzz
