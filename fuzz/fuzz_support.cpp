/*
 * Runs the exported calls through their input and output files in a private temporary folder, and
 * aborts on the first answer that breaks the expected form. A target runs enter_work_dir once,
 * before anything that writes files, since that step creates the exchange directory. After that,
 * call goes through kCalls and has status_of check the status line, while check_list and
 * check_queries build on both to check whole list answers.
 */
#include "fuzz/fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "interface/channel.hpp"
#include "interface/zor_bbn_library.h"
#include "model/zor_bbn.hpp"
#include "tests/support/call_files.hpp"
#include "tests/support/expected_texts.hpp"

namespace zor::fuzz {

namespace {

std::string g_work_dir;

void remove_work_dir() {
  if (g_work_dir.empty()) return;
  std::error_code ec;
  // Steps out of the folder before deleting it, so that the current directory is not the one being
  // removed. Errors of both calls land in ec and are ignored.
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(g_work_dir, ec);
}

int count_commas(const std::string& text, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from; i < to; ++i) n += text[i] == ',' ? 1 : 0;
  return n;
}

}  // namespace

// Each call with its own name, spelled once.
#define ZOR_FUZZ_CALL(name) {#name, name}
// Indexed by CallIndex, so both orders must match. A target that picks its call from an input byte
// also depends on this order: moving an entry changes what saved inputs exercise.
const Call kCalls[kCallCount] = {
    ZOR_FUZZ_CALL(ZOR_BBN_Library_Init),
    ZOR_FUZZ_CALL(ZOR_BBN_Library_getSize),
    ZOR_FUZZ_CALL(ZOR_BBN_Library_Finalize),
    ZOR_FUZZ_CALL(ZOR_BBN_Library_getComponents_Fast),
    ZOR_FUZZ_CALL(ZOR_BBN_Library_getTests_Fast),
    ZOR_FUZZ_CALL(ZOR_BBN_Library_getComponents_All),
    ZOR_FUZZ_CALL(ZOR_BBN_Library_getTests_All),
    ZOR_FUZZ_CALL(ZOR_BBN_Library_addEvidences),
    ZOR_FUZZ_CALL(ZOR_BBN_Library_removeEvidences),
    ZOR_FUZZ_CALL(ZOR_BBN_Library_getStrategies_All),
};
#undef ZOR_FUZZ_CALL

void enter_work_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zor-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
  g_work_dir = pattern;
  std::filesystem::current_path(g_work_dir);
  std::filesystem::create_directories(iface::kExchangeDir);
  std::atexit(remove_work_dir);
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  // The explicit size keeps zero bytes, which fuzz inputs may contain anywhere.
  write_file(path, std::string(reinterpret_cast<const char*>(data), size));
}

void write_file(const std::string& path, const std::string& text) {
  if (!test::write_file(path, text)) fail("cannot write a file", path);
}

std::string read_file(const std::string& path) { return test::read_file(path); }

std::string input_of(const char* call) { return test::call_file(iface::kExchangeDir, call, "input"); }

std::string output_of(const char* call) { return test::call_file(iface::kExchangeDir, call, "output"); }

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "zor fuzz check failed: %s\n%s\n", what, detail.c_str());
  std::fflush(stderr);
  // abort skips atexit handlers, so the working folder stays behind after a failed check.
  std::abort();
}

int status_of(const std::string& output) {
  // Comes first because the checks below read characters 0 to 2.
  ZOR_FUZZ_CHECK(output.size() >= 3, output);
  ZOR_FUZZ_CHECK(output.compare(1, 2, ",\n") == 0, output);
  const char c = output[0];
  ZOR_FUZZ_CHECK(c == '0' || c == '1' || c == '4' || c == '8', output);
  return c - '0';
}

std::string call(CallIndex which, const std::uint8_t* input, std::size_t size) {
  const Call& c = kCalls[which];
  const test::CallAnswer answer = test::call_with_input(
      iface::kExchangeDir, c.name, c.fn, std::string(reinterpret_cast<const char*>(input), size));
  ZOR_FUZZ_CHECK(answer.input_written, input_of(c.name));
  // The function's own result is 0 even for a refused call; the refusal shows only in the status
  // line of the output file.
  ZOR_FUZZ_CHECK(answer.result == 0, c.name);
  status_of(answer.output);
  return answer.output;
}

std::string call(CallIndex which, const std::string& input) {
  return call(which, reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

void check_list(const std::string& output, int count, int commas_per_record) {
  ZOR_FUZZ_CHECK(status_of(output) == 0, output);
  const std::string head = "0,\n" + std::to_string(count) + ",";
  ZOR_FUZZ_CHECK(output.compare(0, head.size(), head) == 0, output);
  ZOR_FUZZ_CHECK(output.back() == '\n', output);
  // Counting starts after head, which leaves out the comma behind the count. Five records of 2
  // commas must give exactly 10.
  ZOR_FUZZ_CHECK(count_commas(output, head.size(), output.size()) == count * commas_per_record, output);
}

void check_queries() {
  int nc = 0;
  int nt = 0;
  model::ZOR_get_CTM_size(&nc, &nt);
  const struct {
    CallIndex which;
    int count;
    int commas;
  } queries[] = {{kComponentsFast, nc, 1}, {kTestsFast, nt, 1}, {kComponentsAll, nc, 3}, {kTestsAll, nt, 2}};
  for (const auto& q : queries) {
    const std::string out = call(q.which, "");
    // Each size is judged alone: a model with tests but no components must still list its tests,
    // while the component queries answer that there is no model. After a refused load both sizes
    // are -1 and all four take the other branch.
    if (q.count > 0) {
      check_list(out, q.count, q.commas);
    } else {
      ZOR_FUZZ_CHECK(out == expected::kNoModel, out);
    }
  }
}

}  // namespace zor::fuzz
