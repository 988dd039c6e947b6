// Any bytes as the input file of one call, on a model loaded once. The first
// byte picks the call and the evidence row 0 holds before it; the rest is
// the call's input file.
//
// Checks: every call returns 0 and its output file starts with a status
// line; a refused Init leaves both counts -1 (a wrong parameter count leaves
// the model as it was); a refused evidence call leaves evidence row 0 and
// the posteriors unchanged; removeEvidences, the queries, getSize and the
// strategy call never change the posteriors; a strategy list holds one
// candidate per test without an outcome.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "model/zor_bbn.hpp"

namespace {

using namespace zor;

// Four components, five tests; the file Init inputs may name.
constexpr char kModelPath[] = "model.csv";
constexpr char kModel[] =
    "T0,T1,T2,T3,T4\n"
    "Pump,6600,1000,10000,10000,9000,5000\n"
    "Valve,2500,10000,5000,10000,9000,5000\n"
    "Relay,6600,10000,5000,1000,9000,5000\n"
    "Fuse,100,10000,10000,10000,2000,5000\n";

// Evidence rows 0 the calls may meet: none, some, every test observed, and
// outcomes no single fault explains.
constexpr const char* kRows[] = {"-----", "F-P--", "PFPPF", "FFFF-"};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

test::StoreSnapshot g_loaded;  // the store right after the model was loaded
test::StoreSnapshot g_before;  // the store before the current call
test::StoreSnapshot g_after;

int unknown_tests(const test::StoreSnapshot& s) {
  int n = 0;
  for (int t = 0; t < s.tests_num; ++t) n += s.evd_t_list[0][t] == model::kUnknown ? 1 : 0;
  return n;
}

bool same_model(const test::StoreSnapshot& a, const test::StoreSnapshot& b) {
  return a.components_num == b.components_num && a.tests_num == b.tests_num &&
         std::memcmp(a.ctm, b.ctm, sizeof a.ctm) == 0 && std::memcmp(a.apriori, b.apriori, sizeof a.apriori) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_work_dir();
  fuzz::write_file(kModelPath, kModel);
  const std::string out = fuzz::call(fuzz::kInit, kModelPath);
  ZOR_FUZZ_CHECK(out == "0,\n", out);
  g_loaded.take();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto which = static_cast<fuzz::CallIndex>(data[0] % fuzz::kCallCount);
  g_loaded.restore();
  std::memcpy(model::_evd_t_list[0], kRows[(data[0] / fuzz::kCallCount) % kRowCount], 5);
  g_before.take();
  const std::string out = fuzz::call(which, data + 1, size - 1);
  const int status = fuzz::status_of(out);
  g_after.take();

  const bool unchanged = g_before.same_row0_and_posteriors(g_after) && same_model(g_before, g_after);
  switch (which) {
    case fuzz::kInit:
      if (status == 4) ZOR_FUZZ_CHECK(unchanged, out);
      if (status == 8) ZOR_FUZZ_CHECK(g_after.components_num == -1 && g_after.tests_num == -1, out);
      break;
    case fuzz::kFinalize:
      ZOR_FUZZ_CHECK(out == "0,\n", out);
      ZOR_FUZZ_CHECK(g_after.components_num == -1 && g_after.tests_num == -1, out);
      break;
    case fuzz::kGetSize:
      ZOR_FUZZ_CHECK(out == "0,\n4,5,\n", out);
      ZOR_FUZZ_CHECK(unchanged, out);
      break;
    case fuzz::kAddEvidences:
      ZOR_FUZZ_CHECK(status == 0 || status == 4, out);
      if (status != 0) ZOR_FUZZ_CHECK(unchanged, out);
      if (status == 0) ZOR_FUZZ_CHECK(out == "0,\n", out);
      break;
    case fuzz::kRemoveEvidences:
      ZOR_FUZZ_CHECK(status == 0 || status == 4, out);
      ZOR_FUZZ_CHECK(std::memcmp(g_before.components_prob, g_after.components_prob, sizeof g_after.components_prob) == 0 &&
                         std::memcmp(g_before.tests_prob, g_after.tests_prob, sizeof g_after.tests_prob) == 0,
                     out);
      if (status != 0) ZOR_FUZZ_CHECK(unchanged, out);
      break;
    case fuzz::kGetStrategies:
      ZOR_FUZZ_CHECK(status == 0 || status == 4, out);
      ZOR_FUZZ_CHECK(unchanged, out);
      if (status == 0) fuzz::check_list(out, unknown_tests(g_after), 2);
      break;
    default:  // the four queries
      ZOR_FUZZ_CHECK(status == 0, out);
      ZOR_FUZZ_CHECK(unchanged, out);
      break;
  }
  // Whatever the call did, every evidence symbol of row 0 is one of the three.
  for (int t = 0; t < g_after.tests_num; ++t) {
    const char s = g_after.evd_t_list[0][t];
    ZOR_FUZZ_CHECK(s == model::kPass || s == model::kFail || s == model::kUnknown, out);
  }
  return 0;
}
