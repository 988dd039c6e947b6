// zor diagnose run as a child process. Expected posteriors, rankings and
// recommended tests come from the library itself, driven here through its
// call files in a child process that makes the same engine-running calls in
// the same order.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/exit_codes.hpp"
#include "support/test_support.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::read_file;
using zor::test::TempWorkDir;
using zor::test::write_file;

const std::string kZor = ZOR_PROGRAM;
const std::string kModel = ZOR_EXAMPLE_MODEL;

using Outcome = Ended;

// Runs zor to its end and checks that it left nothing in its TMPDIR.
Outcome zor(const std::vector<std::string>& args, const std::string& answers = "",
            const std::string& cwd = "/", const std::string& program = kZor) {
  Launch l;
  l.args = args;
  l.cwd = cwd;
  l.program = program;
  return run(l, answers);
}

// ---- The library driven directly, for the expected values ----

using CallFn = int (*)();

std::string call(void* lib, const std::string& name, const std::string& line) {
  const std::string dir = zor::test::kExchangeDir;
  write_file(dir + "/" + name + "_input.txt", line);
  auto fn = reinterpret_cast<CallFn>(::dlsym(lib, name.c_str()));
  EXPECT_NE(fn, nullptr) << name;
  if (fn == nullptr || fn() != 0) return {};
  const std::string out = read_file(dir + "/" + name + "_output.txt");
  EXPECT_EQ(out.rfind("0,\n", 0), 0U) << name << " answered " << out;
  return out.size() > 3 ? out.substr(3) : std::string();
}

std::vector<std::string> list_fields(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream ss(text.substr(0, text.find('\n')));
  std::string f;
  while (std::getline(ss, f, ',')) fields.push_back(f);
  if (!fields.empty()) fields.erase(fields.begin());  // the count
  return fields;
}

struct Expected {
  std::vector<std::string> ranked_names;  // by fault probability, highest first
  std::vector<double> ranked_faults;
  std::vector<std::pair<int, double>> candidates;
  int recommended = -1;
};

// What the library answers after Init, the evidence line (if any) and the
// strategy call, with the ranking and the choice worked out from it.
Expected from_library(const std::string& evidence_line, int strategy) {
  Expected e;
  TempWorkDir work;
  void* lib = ::dlopen(ZOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(lib, nullptr);
  if (lib == nullptr) return e;
  call(lib, "ZOR_BBN_Library_Init", kModel);
  if (!evidence_line.empty()) call(lib, "ZOR_BBN_Library_addEvidences", evidence_line);
  const std::vector<std::string> comps = list_fields(call(lib, "ZOR_BBN_Library_getComponents_All", ""));
  const std::vector<std::string> cands =
      list_fields(call(lib, "ZOR_BBN_Library_getStrategies_All", std::to_string(strategy)));

  std::vector<std::pair<std::string, double>> faults;
  for (std::size_t i = 0; i + 2 < comps.size(); i += 3) {
    faults.emplace_back(comps[i], 1.0 - std::stod(comps[i + 2]));
  }
  std::stable_sort(faults.begin(), faults.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [name, fault] : faults) {
    e.ranked_names.push_back(name);
    e.ranked_faults.push_back(fault);
  }
  for (std::size_t i = 0; i + 1 < cands.size(); i += 2) {
    e.candidates.emplace_back(std::stoi(cands[i]), std::stod(cands[i + 1]));
  }
  double best = 0.0;
  for (const auto& [test, score] : e.candidates) {
    if (e.recommended < 0 || (strategy == 1 ? score > best : score < best)) {
      e.recommended = test;
      best = score;
    }
  }
  ::dlclose(lib);
  return e;
}

// ---- diagnose ----

struct DiagnoseCase {
  const char* what;
  std::vector<std::string> args;  // after the model
  std::string evidence_line;      // the same evidence as the library takes it
  int strategy;
};

void PrintTo(const DiagnoseCase& c, std::ostream* os) { *os << c.what; }

class Diagnose : public ::testing::TestWithParam<DiagnoseCase> {};

TEST_P(Diagnose, JsonMatchesTheLibraryAnswers) {
  const DiagnoseCase& c = GetParam();
  zor::test::in_child([&] {
    const Expected e = from_library(c.evidence_line, c.strategy);
    std::vector<std::string> args{"diagnose", kModel, "--choose", "score", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = zor(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json j = json::parse(r.out);

    ASSERT_EQ(j["components"].size(), e.ranked_names.size());
    for (std::size_t i = 0; i < e.ranked_names.size(); ++i) {
      EXPECT_EQ(j["components"][i]["name"], e.ranked_names[i]) << "rank " << i + 1;
      EXPECT_NEAR(j["components"][i]["fault"].get<double>(), e.ranked_faults[i], 1e-9);
      // Competition ranks: a component tied with the one above shares its rank.
      const json& comp = j["components"][i];
      if (i > 0 && comp["rank"] == j["components"][i - 1]["rank"]) {
        EXPECT_TRUE(comp["tied"].get<bool>()) << "rank " << i + 1;
      } else {
        EXPECT_EQ(comp["rank"], i + 1);
      }
    }
    ASSERT_EQ(j["candidates"].size(), e.candidates.size());
    for (std::size_t i = 0; i < e.candidates.size(); ++i) {
      EXPECT_EQ(j["candidates"][i]["index"], e.candidates[i].first);
      EXPECT_DOUBLE_EQ(j["candidates"][i]["score"].get<double>(), e.candidates[i].second);
      EXPECT_EQ(j["candidates"][i]["recommended"], e.candidates[i].first == e.recommended);
    }
    if (e.recommended < 0) {
      EXPECT_TRUE(j["recommended"].is_null());
    } else {
      EXPECT_EQ(j["recommended"]["index"], e.recommended);
      EXPECT_EQ(j["recommended"]["name"], "T" + std::to_string(e.recommended + 1));
    }
    EXPECT_EQ(j["strategy"], c.strategy);
    EXPECT_EQ(j["model"], kModel);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Frontend, Diagnose,
    ::testing::Values(
        DiagnoseCase{"no_evidence", {}, "", 1},
        DiagnoseCase{"failed_by_name", {"--fail", "T2"}, "F:1", 1},
        DiagnoseCase{"passed_by_number_1_strategy_3", {"--pass", "1", "--strategy", "3"}, "P:0", 3},
        DiagnoseCase{"both_outcomes_strategy_3", {"--fail", "T2", "--pass", "T1", "--strategy", "3"},
                     "P:0,F:1", 3},
        DiagnoseCase{"every_test_run_no_candidate", {"--fail", "T2,T3", "--pass", "T1"},
                     "P:0,F:1,F:2", 1}),
    [](const ::testing::TestParamInfo<DiagnoseCase>& p) { return std::string(p.param.what); });

TEST(Frontend, DiagnoseTextRanksMarksTheRecommendedTestAndTakesARelativePath) {
  zor::test::in_child([] {
    const Expected e = from_library("F:1", 1);
    Scratch here;
    fs::copy_file(kModel, here / "model.csv");
    const Outcome r = zor({"diagnose", "model.csv", "--fail", "T2"}, "", here.path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "colour on a file";

    // Components in ranking order, each line with its a-priori value and bar.
    const std::size_t section = r.out.find("Components by probability");
    ASSERT_NE(section, std::string::npos) << r.out;
    std::size_t at = section;
    for (std::size_t i = 0; i < e.ranked_names.size(); ++i) {
      // After T2 failed, C2 and C3 are within the noise: both rank 1, tied.
      const std::string rank = i < 2 ? "1=" : "3";
      const std::string row = std::string(6 - rank.size(), ' ') + rank + "  " + e.ranked_names[i] + "  ";
      const std::size_t found = r.out.find(row, at);
      ASSERT_NE(found, std::string::npos) << "rank " << i + 1 << " in\n" << r.out;
      const std::string line = r.out.substr(found, r.out.find('\n', found) - found);
      EXPECT_NE(line.find("0.6600"), std::string::npos) << line;
      const auto hashes = static_cast<long>(std::count(line.begin(), line.end(), '#'));
      EXPECT_EQ(hashes, std::lround(e.ranked_faults[i] * 20)) << line;
      at = found;
    }
    EXPECT_NE(r.out.find("T2    failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("T1    unknown"), std::string::npos) << r.out;
    // The recommended test with its number, as a person may type it.
    const std::string marked =
        "-> " + std::to_string(e.recommended + 1) + "  T" + std::to_string(e.recommended + 1);
    const std::size_t mark = r.out.find(marked);
    ASSERT_NE(mark, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("->", mark + 2), std::string::npos) << "one recommendation only";
    EXPECT_NE(r.out.find("recommended", mark), std::string::npos);
  });
}

// zor's standard output on a pseudo-terminal, NO_COLOR set or not.
std::string on_terminal(const std::vector<std::string>& args, bool no_colour) {
  Launch l;
  l.args = args;
  if (no_colour) l.env["NO_COLOR"] = "1";
  return zor::frontend_test::on_terminal(l);
}

TEST(Frontend, DiagnoseColoursOnlyATerminalWithoutNOCOLOR) {
  const std::vector<std::string> args{"diagnose", kModel, "--fail", "T2"};
  const std::string coloured = on_terminal(args, false);
  const std::string plain = on_terminal(args, true);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos) << coloured;
  EXPECT_NE(plain.find("recommended"), std::string::npos) << plain;
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
}

TEST(Frontend, DiagnoseSendsEvidencePastOneCallSParameterLimit) {
  // 70 tests, 69 of them given as passed: more than one evidence call.
  constexpr int kTests = 70;
  std::string header;
  std::string row_a = "A,5000";
  std::string row_b = "B,5000";
  std::string passed;
  for (int t = 0; t < kTests; ++t) {
    header += (t ? ",U" : "U") + std::to_string(t);
    row_a += t == kTests - 1 ? ",1000" : ",9000";
    row_b += ",9000";
    if (t < kTests - 1) passed += (t ? "," : "") + std::to_string(t + 1);  // numbers from 1
  }
  Scratch s;
  write_file(s / "wide.csv", header + "\n" + row_a + "\n" + row_b + "\n");
  const Outcome r = zor({"diagnose", s / "wide.csv", "--pass", passed, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = json::parse(r.out);
  ASSERT_EQ(j["tests"].size(), static_cast<std::size_t>(kTests));
  for (int t = 0; t < kTests; ++t) {
    EXPECT_EQ(j["tests"][static_cast<std::size_t>(t)]["outcome"], t < kTests - 1 ? "passed" : "unknown")
        << "test " << t;
  }
  ASSERT_EQ(j["candidates"].size(), 1U);
  EXPECT_EQ(j["recommended"]["name"], "U69");
}

TEST(Frontend, DiagnoseSideBySideProcessesKeepTheirOwnFiles) {
  // Each run, alone, is reproducible; two at once must give the same answers.
  const Outcome alone_a = zor({"diagnose", kModel, "--fail", "T1", "--json", "--strategy", "3"});
  const Outcome alone_b = zor({"diagnose", kModel, "--pass", "T2", "--json", "--strategy", "3"});
  ASSERT_EQ(alone_a.code, 0);
  ASSERT_NE(alone_a.out, alone_b.out);
  for (int round = 0; round < 3; ++round) {
    Scratch s;
    const std::string tmp = s / "tmp";
    fs::create_directory(tmp);
    Launch la;
    la.args = {"diagnose", kModel, "--fail", "T1", "--json", "--strategy", "3"};
    la.tmpdir = tmp;
    Launch lb = la;
    lb.args = {"diagnose", kModel, "--pass", "T2", "--json", "--strategy", "3"};
    const Child a = start(la, s, "a");
    const Child b = start(lb, s, "b");
    const Outcome ra = finish(a);
    const Outcome rb = finish(b);
    EXPECT_EQ(ra.out, alone_a.out);
    EXPECT_EQ(rb.out, alone_b.out);
    EXPECT_TRUE(empty_dir(tmp));
  }
}

TEST(Frontend, TemporaryFolderUnderALinkedTMPDIRWithATrailingSlashIsRemoved) {
  Scratch s;
  const std::string real = s / "real";
  fs::create_directory(real);
  fs::create_directory_symlink(real, s / "link");
  Launch l;
  l.args = {"diagnose", kModel};
  l.tmpdir = s / "link/";
  const Outcome r = finish(start(l, s));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(empty_dir(real));
}

}  // namespace
