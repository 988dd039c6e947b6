// zor check reads model files with its own code; the library reads them
// with its own. Over the fuzz corpus of the model text reader and the
// model-text table, the two must agree: zor check says a file is refused
// exactly when the library's Init refuses it, and when the library loads it
// zor check reports the same numbers of tests and components.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/expected_texts.hpp"
#include "support/model_text_cases.hpp"
#include "support/test_support.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace {

namespace fs = std::filesystem;
using zor::test::call_library;
using zor::test::read_file;
using zor::test::SharedLibrary;
using zor::test::write_file;

constexpr char kInit[] = "ZOR_BBN_Library_Init";
constexpr char kComponentsFast[] = "ZOR_BBN_Library_getComponents_Fast";
constexpr char kTestsFast[] = "ZOR_BBN_Library_getTests_Fast";

// zor check's finding kinds that say the library refuses the file.
const std::set<std::string> kRefusalKinds = {"empty-file",     "missing-apriori",     "entry-count",
                                             "too-many-tests", "too-many-components", "name-too-long"};

struct Verdict {
  bool refused = true;
  int tests = 0;
  int components = 0;
};

// The count of a query's list, or 0 when the call answers that there is none.
int list_count(const std::string& output) {
  if (output.rfind(zor::expected::kOk, 0) != 0) return 0;
  return std::atoi(output.c_str() + zor::expected::kOk.size());
}

Verdict library_verdict(const SharedLibrary& lib, const std::string& path) {
  Verdict v;
  const std::string init = call_library(lib, kInit, path).output;
  v.refused = init != zor::expected::kOk;
  if (!v.refused) {
    v.components = list_count(call_library(lib, kComponentsFast, "").output);
    v.tests = list_count(call_library(lib, kTestsFast, "").output);
  }
  return v;
}

// What zor check --json says of the file; detail gets its output for a message.
Verdict zor_verdict(const std::string& path, std::string* detail) {
  const zor::frontend_test::Ended r = zor::frontend_test::run({"check", "--json", path});
  *detail = "exit " + std::to_string(r.code) + "\n" + r.out + r.err;
  Verdict v;
  const nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
  if (report.is_discarded() || !report.is_object()) {
    // No report: the file could not be read at all.
    v.refused = r.code == 2;
    return v;
  }
  if (report.contains("readable") && !report["readable"].get<bool>()) return v;
  v.refused = false;
  for (const auto& f : report["findings"]) {
    if (kRefusalKinds.count(f["kind"].get<std::string>()) != 0) v.refused = true;
  }
  v.tests = report.value("tests", -1);
  v.components = report.value("components", -1);
  return v;
}

struct ModelFile {
  std::string what;
  std::optional<std::string> bytes;  // none: no file at the path
};

std::vector<ModelFile> model_files() {
  std::vector<ModelFile> files;
  for (const zor::cases::LoadCase& c : zor::cases::load_cases()) files.push_back({"table: " + c.what, c.text});
  const fs::path corpus = fs::path(ZOR_SOURCE_DIR) / "fuzz" / "corpus" / "model_text";
  for (const auto& entry : fs::directory_iterator(corpus)) {
    files.push_back({"corpus: " + entry.path().filename().string(), read_file(entry.path().string())});
  }
  return files;
}

void PrintTo(const ModelFile& f, std::ostream* os) { *os << f.what; }

// A test name of the file's description: letters and digits, the rest '_'.
std::string test_name(const ::testing::TestParamInfo<ModelFile>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (char c : info.param.what) name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  return name;
}

// A wrong folder or an emptied table would leave little to compare.
TEST(CheckAgreement, TableAndCorpusAreThere) { EXPECT_GT(model_files().size(), 40U); }

class CheckAgreementOn : public ::testing::TestWithParam<ModelFile> {};

TEST_P(CheckAgreementOn, ZorCheckRefusesExactlyWhatTheLibraryRefuses) {
  const ModelFile& f = GetParam();
  zor::test::in_child([&] {
    zor::test::TempWorkDir dir;
    SharedLibrary lib;
    ASSERT_TRUE(lib.loaded()) << SharedLibrary::error();
    if (f.bytes) {
      ASSERT_TRUE(write_file("model.csv", *f.bytes));
    }
    const Verdict library = library_verdict(lib, "model.csv");
    std::string detail;
    const Verdict zor = zor_verdict((fs::current_path() / "model.csv").string(), &detail);
    EXPECT_EQ(zor.refused, library.refused) << detail;
    if (!library.refused && !zor.refused) {
      EXPECT_EQ(zor.tests, library.tests) << detail;
      EXPECT_EQ(zor.components, library.components) << detail;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Files, CheckAgreementOn, ::testing::ValuesIn(model_files()), test_name);

}  // namespace
