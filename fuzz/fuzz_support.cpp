#include "fuzz/fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "interface/channel.hpp"
#include "interface/zor_bbn_library.h"
#include "model/zor_bbn.hpp"

namespace zor::fuzz {

namespace {

std::string g_work_dir;

void remove_work_dir() {
  if (g_work_dir.empty()) return;
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(g_work_dir, ec);
}

int count_commas(const std::string& text, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from; i < to; ++i) n += text[i] == ',' ? 1 : 0;
  return n;
}

}  // namespace

const Call kCalls[kCallCount] = {
    {"ZOR_BBN_Library_Init", ZOR_BBN_Library_Init},
    {"ZOR_BBN_Library_getSize", ZOR_BBN_Library_getSize},
    {"ZOR_BBN_Library_Finalize", ZOR_BBN_Library_Finalize},
    {"ZOR_BBN_Library_getComponents_Fast", ZOR_BBN_Library_getComponents_Fast},
    {"ZOR_BBN_Library_getTests_Fast", ZOR_BBN_Library_getTests_Fast},
    {"ZOR_BBN_Library_getComponents_All", ZOR_BBN_Library_getComponents_All},
    {"ZOR_BBN_Library_getTests_All", ZOR_BBN_Library_getTests_All},
    {"ZOR_BBN_Library_addEvidences", ZOR_BBN_Library_addEvidences},
    {"ZOR_BBN_Library_removeEvidences", ZOR_BBN_Library_removeEvidences},
    {"ZOR_BBN_Library_getStrategies_All", ZOR_BBN_Library_getStrategies_All},
};

void enter_work_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zor-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
  g_work_dir = pattern;
  std::filesystem::current_path(g_work_dir);
  std::filesystem::create_directories(iface::kExchangeDir);
  std::atexit(remove_work_dir);
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) fail("cannot write a file", path);
}

void write_file(const std::string& path, const std::string& text) {
  write_file(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string input_of(const char* call) { return std::string(iface::kExchangeDir) + "/" + call + "_input.txt"; }

std::string output_of(const char* call) { return std::string(iface::kExchangeDir) + "/" + call + "_output.txt"; }

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "zor fuzz check failed: %s\n%s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

int status_of(const std::string& output) {
  ZOR_FUZZ_CHECK(output.size() >= 3, output);
  ZOR_FUZZ_CHECK(output.compare(1, 2, ",\n") == 0, output);
  const char c = output[0];
  ZOR_FUZZ_CHECK(c == '0' || c == '1' || c == '4' || c == '8', output);
  return c - '0';
}

std::string call(CallIndex which, const std::uint8_t* input, std::size_t size) {
  const Call& c = kCalls[which];
  write_file(input_of(c.name), input, size);
  const int result = c.fn();
  ZOR_FUZZ_CHECK(result == 0, c.name);
  std::string out = read_file(output_of(c.name));
  status_of(out);
  return out;
}

std::string call(CallIndex which, const std::string& input) {
  return call(which, reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

void check_list(const std::string& output, int count, int commas_per_record) {
  ZOR_FUZZ_CHECK(status_of(output) == 0, output);
  const std::string head = "0,\n" + std::to_string(count) + ",";
  ZOR_FUZZ_CHECK(output.compare(0, head.size(), head) == 0, output);
  ZOR_FUZZ_CHECK(output.back() == '\n', output);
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
    if (q.count > 0) {
      check_list(out, q.count, q.commas);
    } else {
      ZOR_FUZZ_CHECK(out == "1,\nInvalid BBN size.\n", out);
    }
  }
}

void save(Store& s) {
  s.components_num = model::_components_num;
  s.tests_num = model::_tests_num;
  s.evd_num = model::_evd_num;
  std::memcpy(s.components_names, model::_components_names, sizeof s.components_names);
  std::memcpy(s.tests_names, model::_tests_names, sizeof s.tests_names);
  std::memcpy(s.apriori, model::_apriori, sizeof s.apriori);
  std::memcpy(s.ctm, model::_ctm, sizeof s.ctm);
  std::memcpy(s.evd_c_list, model::_evd_c_list, sizeof s.evd_c_list);
  std::memcpy(s.evd_t_list, model::_evd_t_list, sizeof s.evd_t_list);
  std::memcpy(s.components_prob, model::_components_prob, sizeof s.components_prob);
  std::memcpy(s.tests_prob, model::_tests_prob, sizeof s.tests_prob);
}

void restore(const Store& s) {
  model::_components_num = s.components_num;
  model::_tests_num = s.tests_num;
  model::_evd_num = s.evd_num;
  std::memcpy(model::_components_names, s.components_names, sizeof s.components_names);
  std::memcpy(model::_tests_names, s.tests_names, sizeof s.tests_names);
  std::memcpy(model::_apriori, s.apriori, sizeof s.apriori);
  std::memcpy(model::_ctm, s.ctm, sizeof s.ctm);
  std::memcpy(model::_evd_c_list, s.evd_c_list, sizeof s.evd_c_list);
  std::memcpy(model::_evd_t_list, s.evd_t_list, sizeof s.evd_t_list);
  std::memcpy(model::_components_prob, s.components_prob, sizeof s.components_prob);
  std::memcpy(model::_tests_prob, s.tests_prob, sizeof s.tests_prob);
}

bool same_row0_and_posteriors(const Store& a, const Store& b) {
  return std::memcmp(a.evd_t_list[0], b.evd_t_list[0], sizeof a.evd_t_list[0]) == 0 &&
         std::memcmp(a.evd_c_list[0], b.evd_c_list[0], sizeof a.evd_c_list[0]) == 0 &&
         std::memcmp(a.components_prob, b.components_prob, sizeof a.components_prob) == 0 &&
         std::memcmp(a.tests_prob, b.tests_prob, sizeof a.tests_prob) == 0;
}

}  // namespace zor::fuzz
