// zor run as a child process. Expected posteriors, rankings and recommended
// tests come from the library itself, driven here through its call files in
// a child process that makes the same engine-running calls in the same order.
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

// Starts the zor program in child processes with scripted arguments and answers, and checks its
// exit codes, its output and the temporary files it leaves. For the diagnose tests, from_library
// puts the same evidence to the reasoner library through call and list_fields, and works out the
// ranking and the recommended test that zor has to report. The session, check and error tests are
// mostly tables of cases with their expected text or findings, run through the zor helper. Tests
// that need two runs at once, a linked TMPDIR or a signal start and finish the child themselves.
const std::string kZor = ZOR_PROGRAM;
const std::string kModel = ZOR_EXAMPLE_MODEL;

using Outcome = Ended;

// Runs zor to its end and checks that it left nothing in its TMPDIR.
Outcome zor(const std::vector<std::string>& args, const std::string& answers = "",
            const std::string& cwd = "/", const std::string& program = kZor) {
  // The working folder is the root unless a test passes cwd, so a relative model path resolves
  // only in tests that hand over the folder holding the file.
  Launch l;
  l.args = args;
  l.cwd = cwd;
  l.program = program;
  return run(l, answers);
}

// ---- The library driven directly, for the expected values ----

using CallFn = int (*)();

// Makes one library call through its files: writes line to <name>_input.txt, runs the exported
// function of that name and returns what <name>_output.txt holds after the status line "0,\n". An
// answer "0,\n2,a,b" comes back as "2,a,b". The file names depend on the call's name alone, so the
// output has to be read before the same call is made again.
std::string call(void* lib, const std::string& name, const std::string& line) {
  const std::string dir = zor::test::kExchangeDir;
  write_file(dir + "/" + name + "_input.txt", line);
  auto fn = reinterpret_cast<CallFn>(::dlsym(lib, name.c_str()));
  EXPECT_NE(fn, nullptr) << name;
  // The EXPECT above records a missing function but does not stop, so it must not be called here.
  // A missing function or a non-zero return gives an empty string, which list_fields turns into no
  // fields.
  if (fn == nullptr || fn() != 0) return {};
  const std::string out = read_file(dir + "/" + name + "_output.txt");
  EXPECT_EQ(out.rfind("0,\n", 0), 0U) << name << " answered " << out;
  // Skips the three characters of "0,\n". The size test matters because the EXPECT above lets a
  // wrong answer through, and substr(3) throws on a text shorter than three characters.
  return out.size() > 3 ? out.substr(3) : std::string();
}

// Splits the first line of an answer at its commas and drops the leading count: "2,a,b\n" gives a
// and b. Later lines are ignored, and a comma at the very end adds no empty field.
std::vector<std::string> list_fields(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream ss(text.substr(0, text.find('\n')));
  std::string f;
  while (std::getline(ss, f, ',')) fields.push_back(f);
  // An empty answer yields no fields at all, and erasing the first element of an empty vector is
  // undefined.
  if (!fields.empty()) fields.erase(fields.begin());  // the count
  return fields;
}

// The answers zor has to reproduce. ranked_names and ranked_faults run in parallel, one entry per
// component, while candidates keeps the order in which the library listed the tests, each with its
// score.
struct Expected {
  std::vector<std::string> ranked_names;  // by fault probability, highest first
  std::vector<double> ranked_faults;
  std::vector<std::pair<int, double>> candidates;
  // Index of the test counted from 0, or -1 when the library offers no candidate.
  int recommended = -1;
};

// What the library answers after Init, the evidence line (if any) and the
// strategy call, with the ranking and the choice worked out from it.
Expected from_library(const std::string& evidence_line, int strategy) {
  Expected e;
  // Lives until the function returns, so it spans every library call below.
  TempWorkDir work;
  // RTLD_NOW resolves every symbol at load, so an unresolved one shows up here and not in the
  // middle of a call. RTLD_LOCAL keeps the library's names out of the global scope, which is why
  // call looks them up through the handle.
  void* lib = ::dlopen(ZOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(lib, nullptr);
  if (lib == nullptr) return e;
  call(lib, "ZOR_BBN_Library_Init", kModel);
  // The evidence goes in after the model is loaded and before anything is read, so that both the
  // posteriors and the scores take it into account. With no evidence the call is left out
  // altogether, not made with an empty line.
  if (!evidence_line.empty()) call(lib, "ZOR_BBN_Library_addEvidences", evidence_line);
  const std::vector<std::string> comps = list_fields(call(lib, "ZOR_BBN_Library_getComponents_All", ""));
  const std::vector<std::string> cands =
      list_fields(call(lib, "ZOR_BBN_Library_getStrategies_All", std::to_string(strategy)));

  std::vector<std::pair<std::string, double>> faults;
  // Components come as groups of three fields: the name first and the probability of being sound
  // last, so a third field of 0.34 means a fault probability of 0.66. Testing i + 2 keeps an
  // incomplete group at the end from being read.
  for (std::size_t i = 0; i + 2 < comps.size(); i += 3) {
    faults.emplace_back(comps[i], 1.0 - std::stod(comps[i + 2]));
  }
  // Stable, so components with equal probability stay in the library's order. The JSON test
  // compares names place by place and needs one definite order for ties.
  std::stable_sort(faults.begin(), faults.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [name, fault] : faults) {
    e.ranked_names.push_back(name);
    e.ranked_faults.push_back(fault);
  }
  // Candidates come in pairs, the test's index and its score.
  for (std::size_t i = 0; i + 1 < cands.size(); i += 2) {
    e.candidates.emplace_back(std::stoi(cands[i]), std::stod(cands[i + 1]));
  }
  // Strategy 1 recommends the highest score, strategy 3 the lowest. The first candidate is taken
  // whatever its score, because the starting 0.0 would otherwise beat every positive score under
  // strategy 3. The comparisons are strict, so the first of several equal scores stays
  // recommended.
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

// GoogleTest finds this by argument type and prints the case's name in failure messages in place
// of the raw bytes of the struct.
void PrintTo(const DiagnoseCase& c, std::ostream* os) { *os << c.what; }

class Diagnose : public ::testing::TestWithParam<DiagnoseCase> {};

// Gets the expected values from the library first, then runs zor with the same evidence and
// compares the two field by field. An ASSERT inside the lambda ends the lambda only, which here is
// the whole body of the test.
TEST_P(Diagnose, JsonMatchesTheLibraryAnswers) {
  const DiagnoseCase& c = GetParam();
  zor::test::in_child([&] {
    const Expected e = from_library(c.evidence_line, c.strategy);
    // The score choice is asked for by name, since the expected recommendation is worked out from
    // the strategy's scores and not from information gain.
    std::vector<std::string> args{"diagnose", kModel, "--choose", "score", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = zor(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json j = json::parse(r.out);

    ASSERT_EQ(j["components"].size(), e.ranked_names.size());
    for (std::size_t i = 0; i < e.ranked_names.size(); ++i) {
      EXPECT_EQ(j["components"][i]["name"], e.ranked_names[i]) << "rank " << i + 1;
      // The fault probability is the result of a subtraction, so a small rounding difference is
      // allowed. The scores further down have to agree to within a few units in the last place.
      EXPECT_NEAR(j["components"][i]["fault"].get<double>(), e.ranked_faults[i], 1e-9);
      // Competition ranks: a component tied with the one above shares its rank.
      const json& comp = j["components"][i];
      // With probabilities 0.5, 0.5 and 0.0 the ranks are 1, 1 and 3: the second component repeats
      // the rank above and has to be flagged as tied, and the third takes its position, i + 1 = 3,
      // not 2.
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
    // Reached when every test already has an outcome: the report then carries a null
    // recommendation instead of an object.
    if (e.recommended < 0) {
      EXPECT_TRUE(j["recommended"].is_null());
    } else {
      EXPECT_EQ(j["recommended"]["index"], e.recommended);
      // The example's tests are named T1 to T3 in column order, so index 1 is T2.
      EXPECT_EQ(j["recommended"]["name"], "T" + std::to_string(e.recommended + 1));
    }
    EXPECT_EQ(j["strategy"], c.strategy);
    EXPECT_EQ(j["model"], kModel);
  });
}

// Test numbers on the command line count from 1 and those in the evidence line from 0, so "--pass
// 1" pairs with "P:0". The evidence line goes by test index even where the options name the failed
// test first. The last case gives all three tests an outcome and so covers the empty candidate
// list. The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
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

// The model is copied to a scratch folder and named without a path, so the run succeeds only if
// zor resolves the name against its own working folder.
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
    // Each search begins where the previous row was found, so a row printed out of ranking order
    // is not found and the test fails.
    std::size_t at = section;
    for (std::size_t i = 0; i < e.ranked_names.size(); ++i) {
      // After T2 failed, C2 and C3 are within the noise: both rank 1, tied.
      const std::string rank = i < 2 ? "1=" : "3";
      // The rank is right-aligned in six columns: "1=" gets four spaces before it and "3" gets
      // five.
      const std::string row = std::string(6 - rank.size(), ' ') + rank + "  " + e.ranked_names[i] + "  ";
      const std::size_t found = r.out.find(row, at);
      ASSERT_NE(found, std::string::npos) << "rank " << i + 1 << " in\n" << r.out;
      const std::string line = r.out.substr(found, r.out.find('\n', found) - found);
      EXPECT_NE(line.find("0.6600"), std::string::npos) << line;
      const auto hashes = static_cast<long>(std::count(line.begin(), line.end(), '#'));
      // The bar is 20 characters long for a probability of 1, so 0.5 shows as 10 hashes. lround
      // returns a long, hence the cast of the count above.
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
    // The search resumes two characters on, past the arrow just found, so a hit can only be a
    // second arrow.
    EXPECT_EQ(r.out.find("->", mark + 2), std::string::npos) << "one recommendation only";
    EXPECT_NE(r.out.find("recommended", mark), std::string::npos);
  });
}

// zor's standard output on a pseudo-terminal, NO_COLOR set or not.
std::string on_terminal(const std::vector<std::string>& args, bool no_colour) {
  Launch l;
  l.args = args;
  if (no_colour) l.env["NO_COLOR"] = "1";
  // The full name works beside the function zor defined above, because a name followed by :: is
  // looked up among namespaces and types only.
  return zor::frontend_test::on_terminal(l);
}

TEST(Frontend, DiagnoseColoursOnlyATerminalWithoutNOCOLOR) {
  const std::vector<std::string> args{"diagnose", kModel, "--fail", "T2"};
  const std::string coloured = on_terminal(args, false);
  const std::string plain = on_terminal(args, true);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos) << coloured;
  // Makes sure the run printed its report; an empty output would pass the check for no escape
  // character below.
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
    // Both components pass every test with probability 0.9 except the last, which A passes with
    // 0.1 only. The 69 passes therefore do not tell A from B, and the last test is the one that
    // still can.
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
  // The names count from 0 while --pass counts from 1: the numbers 1 to 69 cover U0 to U68, which
  // leaves U69.
  EXPECT_EQ(j["recommended"]["name"], "U69");
}

TEST(Frontend, DiagnoseSideBySideProcessesKeepTheirOwnFiles) {
  // Each run, alone, is reproducible; two at once must give the same answers.
  const Outcome alone_a = zor({"diagnose", kModel, "--fail", "T1", "--json", "--strategy", "3"});
  const Outcome alone_b = zor({"diagnose", kModel, "--pass", "T2", "--json", "--strategy", "3"});
  ASSERT_EQ(alone_a.code, 0);
  // The two reports must differ, or a process that read the other's files would go unnoticed
  // below.
  ASSERT_NE(alone_a.out, alone_b.out);
  // How far the two runs overlap depends on the scheduler, so a single round could miss a clash.
  for (int round = 0; round < 3; ++round) {
    Scratch s;
    const std::string tmp = s / "tmp";
    fs::create_directory(tmp);
    Launch la;
    la.args = {"diagnose", kModel, "--fail", "T1", "--json", "--strategy", "3"};
    la.tmpdir = tmp;
    // Copied from la, so both runs make their folders in the same TMPDIR; only the evidence
    // differs.
    Launch lb = la;
    lb.args = {"diagnose", kModel, "--pass", "T2", "--json", "--strategy", "3"};
    // Both are started before either is waited for, otherwise they would run one after the other.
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
  // Looks in the folder the link points to, where whatever zor created through the link really
  // lies.
  EXPECT_TRUE(empty_dir(real));
}

// ---- session ----

struct SessionCase {
  const char* what;
  std::vector<std::string> args;
  std::string answers;
  int code;
  std::vector<std::string> in_order;  // pieces of the output, in this order
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.what; }

class Session : public ::testing::TestWithParam<SessionCase> {};

TEST_P(Session, ScriptedAnswers) {
  const SessionCase& c = GetParam();
  std::vector<std::string> args{"session", kModel, "--choose", "score", "--no-confirm"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome r = zor(args, c.answers);
  EXPECT_EQ(r.code, c.code) << r.err;
  std::size_t at = 0;
  for (const std::string& piece : c.in_order) {
    const std::size_t found = r.out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "'" << piece << "' after offset " << at << " in\n" << r.out;
    at = found + piece.size();
  }
}

// The example: T2 fails only for C2 and C3 (half the time), T3 fails for C3
// (nine times in ten) and never for C2, T1 fails for C1 only.
INSTANTIATE_TEST_SUITE_P(
    Frontend, Session,
    ::testing::Values(
        SessionCase{"conclusion",
                    {},
                    "fail\nF\n",
                    0,
                    {"Next test: T2", "Outcome of T2", "fail", "Suspects:  C", "C1 0.0000",
                     "Next test: T3", "Conclusion: C3 is the faulty component (fault probability 1.0000",
                     "Path: T2 failed, T3 failed"}},
        // T2 known to pass leaves C1 at about 0.5, C2 and C3 at 0.25 each.
        SessionCase{"stop level reached at once",
                    {"--stop", "0.45", "--pass", "T2"},
                    "",
                    0,
                    {"Conclusion: C1 is the faulty component", "Path: T2 passed"}},
        SessionCase{"undone and quit",
                    {},
                    "x\nf\nu\nq\n",
                    7,
                    {"Outcome of T2", "Please answer pass, fail, skip, undo or quit", "Outcome of T2",
                     "C1 0.0000", "Undone: T2", "Next test: T2", "Stopped. Path: no test run"}},
        // After T2 failed and T3 passed only C2 and C3 remain, and T1
        // passes for both: together they are the conclusion.
        SessionCase{"two suspects no test left can split are a group",
                    {},
                    "f\np\n",
                    5,
                    {"Conclusion: the fault is in C2 or C3; no test left tells them apart (fault probability 1.0000",
                     "Path: T2 failed, T3 passed"}}),
    [](const ::testing::TestParamInfo<SessionCase>& p) {
      std::string name = p.param.what;
      // These names contain spaces, which GoogleTest does not accept in a test name: "undone and
      // quit" becomes "undone_and_quit".
      std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

// The "Next test: X" names in the order the session showed them.
std::vector<std::string> recommendations(const std::string& out) {
  std::vector<std::string> names;
  const std::string key = "Next test: ";
  for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    // The name ends at the first space after the key, so whatever the line says after it is left
    // out.
    names.push_back(out.substr(start, out.find(' ', start) - start));
  }
  return names;
}

// The answers skip, undo, skip, quit bring four recommendations: T2, another test, T2 again, and
// the same other test. The final path names T2 once, because the undo took the first skip back.
TEST(Frontend, SessionSkipMovesOnAndUndoBringsTheSkippedTestBack) {
  const Outcome r = zor({"session", kModel, "--choose", "score"}, "s\nu\ns\nq\n");
  ASSERT_EQ(r.code, 7) << r.err;
  const std::vector<std::string> names = recommendations(r.out);
  ASSERT_EQ(names.size(), 4U) << r.out;
  EXPECT_EQ(names[0], "T2");
  EXPECT_NE(names[1], "T2");
  EXPECT_EQ(names[2], "T2");
  EXPECT_EQ(names[3], names[1]);
  EXPECT_NE(r.out.find("Stopped. Path: T2 skipped\n"), std::string::npos) << r.out;
}

TEST(Frontend, SessionUndoRerunsTheEngineWithoutTheClearedOutcome) {
  const Outcome r = zor({"session", kModel, "--choose", "score"}, "f\nu\nq\n");
  ASSERT_EQ(r.code, 7) << r.err;
  // Suspect lines: before, after T2 failed (C1 ruled out), after the undo.
  std::vector<std::string> lines;
  for (std::size_t at = r.out.find("Suspects:"); at != std::string::npos;
       at = r.out.find("Suspects:", at + 1)) {
    lines.push_back(r.out.substr(at, r.out.find('\n', at) - at));
  }
  ASSERT_EQ(lines.size(), 3U) << r.out;
  EXPECT_NE(lines[1].find("C1 0.0000"), std::string::npos) << lines[1];
  // C1 was ruled out by T2 failing, so a zero here would mean that the outcome still counted after
  // the undo.
  EXPECT_EQ(lines[2].find("C1 0.0000"), std::string::npos) << lines[2];
  const std::size_t c1 = lines[2].find("C1 ");
  ASSERT_NE(c1, std::string::npos);
  // The three components start out equally likely, so with no evidence each is back near a third.
  // The margin of 0.02 leaves room for the noise in the engine's estimates. The + 3 steps over "C1
  // " to the number.
  EXPECT_NEAR(std::stod(lines[2].substr(c1 + 3)), 1.0 / 3.0, 0.02) << lines[2];
}

TEST(Frontend, SessionInterruptedRemovesItsFiles) {
  const WaitingSession session;
  ASSERT_TRUE(session.ready());
  // The first prompt: zor then holds its call files and waits.
  ASSERT_TRUE(session.prompted());
  // Checked before the signal: if no file were there yet, the empty folder at the end would prove
  // nothing.
  ASSERT_FALSE(empty_dir(session.tmp()));
  ::kill(session.child().pid, SIGINT);
  const Outcome r = finish(session.child());
  // The process must end by the signal itself, which a shell or script that started it can see,
  // and not by an ordinary exit code.
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_TRUE(empty_dir(session.tmp())) << "files left after Ctrl-C";
}

// ---- check ----

struct CheckCase {
  const char* what;
  std::string file;
  int code;
  std::vector<std::string> findings;  // "kind line:field", in report order
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class Check : public ::testing::TestWithParam<CheckCase> {};

// Compares the complete list of findings, so an extra one, a missing one or a different order
// fails. The cases show the exit codes: 0 with no findings, 1 for a file that has findings but
// still loads, and 2 for one that cannot be loaded as a model.
TEST_P(Check, ReportsEachFindingWithLineAndField) {
  const CheckCase& c = GetParam();
  Scratch s;
  write_file(s / "model.csv", c.file);
  const Outcome r = zor({"check", s / "model.csv", "--json"});
  EXPECT_EQ(r.code, c.code) << r.err;
  const json j = json::parse(r.out);
  std::vector<std::string> got;
  for (const json& f : j["findings"]) {
    got.push_back(f["kind"].get<std::string>() + " " + std::to_string(f["line"].get<int>()) + ":" +
                  std::to_string(f["field"].get<int>()));
  }
  EXPECT_EQ(got, c.findings) << r.out;
  EXPECT_EQ(j["clean"], c.findings.empty());
}

// A model of n tests and one component, with every number well formed, so that the width of the
// table is the one thing to report.
std::string many_tests(int n) {
  std::string header;
  std::string row = "C1,5000";
  for (int t = 0; t < n; ++t) {
    header += (t ? "," : "") + std::string("T") + std::to_string(t);
    row += ",5000";
  }
  return header + "\n" + row + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Frontend, Check,
    ::testing::Values(
        CheckCase{"clean", "T1,T2,T3\nC1,6600,1000,10000,10000\nC2,6600,10000,5000,10000\n"
                           "C3,6600,10000,5000,1000\n", 0, {}},
        CheckCase{"clean_crlf_and_blank_last_line",
                  "T1,T2\r\nC1,6600,1000,9000\r\nC2,6600,9000,1000\r\n\r\n", 0, {}},
        CheckCase{"fraction_reads_as_zero", "T1,T2\nC1,0.5,1000,9000\nC2,6600,0.95,1000\n", 1,
                  {"not-an-integer 2:2", "not-an-integer 3:3"}},
        CheckCase{"outside_0_to_10000", "T1,T2\nC1,6600,12000,9000\nC2,-5,70000,1000\n", 1,
                  {"out-of-range 2:3", "out-of-range 3:2", "out-of-range 3:3"}},
        CheckCase{"field_counted_over_non_empty_fields", "T1,T2\n,C1,,6600,1000,,12000\nC2,6600,9000,1000\n",
                  1, {"out-of-range 2:4"}},
        CheckCase{"duplicate_names", "T1,T1\nC1,6600,1000,9000\nC1,6600,9000,1000\n", 1,
                  {"duplicate-name 1:2", "duplicate-name 3:1"}},
        CheckCase{"ambiguity_group", "T1,T2\nC1,6600,1000,9000\nC2,6600,9000,1000\nC3,6600,1000,9000\n",
                  1, {"ambiguity-group 2:0"}},
        CheckCase{"test_that_cannot_discriminate", "T1,T2,T3\nC1,6600,1000,5000,9000\nC2,6600,9000,5000,1000\n",
                  1, {"no-discrimination 1:2"}},
        CheckCase{"wrong_entry_count_and_missing_apriori", "T1,T2\nC1,6600,1000\nC2\nC3,6600,1,2\n", 2,
                  {"entry-count 2:0", "missing-apriori 3:0"}},
        CheckCase{"too_many_tests", many_tests(101), 2, {"too-many-tests 1:0"}},
        CheckCase{"name_too_long", "T1\n" + std::string(256, 'n') + ",6600,1000\n", 2,
                  {"name-too-long 2:1"}},
        CheckCase{"empty_file", "", 2, {"empty-file 0:0"}}),
    [](const ::testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.what); });

TEST(Frontend, CheckJsonListsAmbiguityGroupsAndTextNamesLineAndField) {
  Scratch s;
  write_file(s / "m.csv", "T1,T2\nA,6600,1000,9000\nB,6600,9000,1000\nC,6600,1000,9000\nD,6600,0.9,1000\n"
                          "E,6600,9000,1000\n");
  const Outcome j = zor({"check", s / "m.csv", "--json"});
  EXPECT_EQ(json::parse(j.out)["ambiguity_groups"],
            json::parse(R"([["A","C"],["B","E"]])"));
  const Outcome t = zor({"check", s / "m.csv"});
  EXPECT_EQ(t.code, 1);
  EXPECT_NE(t.out.find(s / "m.csv" + ":5:3: not-an-integer: entry '0.9' is not a whole number of "
                                     "ten-thousandths; the library reads 0.0000\n"),
            std::string::npos)
      << t.out;
  EXPECT_NE(t.out.find("2 tests, 5 components, 3 findings"), std::string::npos) << t.out;
}

// ---- errors: one line on standard error and the exit code ----

struct ErrorCase {
  const char* what;
  std::vector<std::string> args;
  std::string answers;
  int code;
  std::string message;  // the whole line; "{dir}" stands for the scratch folder
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

// Every case runs inside a scratch folder that holds a malformed model, so a relative file name in
// the arguments refers to that folder.
TEST_P(Errors, OneLineAndExitCode) {
  const ErrorCase& c = GetParam();
  Scratch s;
  write_file(s / "malformed.csv", "T1,T2\nC1,6600,1000\n");
  auto expand = [&](std::string text) {
    // Replaces each "{dir}", five characters long, until none is left. This ends because the
    // scratch path does not contain the marker itself.
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, s.path());
    return text;
  };
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a));
  const Outcome r = zor(args, c.answers, s.path());
  EXPECT_EQ(r.code, c.code);
  const std::string message = expand(c.message);
  // The message is compared as a prefix, so a case may stop where the text comes from the system,
  // as after a failed library load. A case whose message ends in a newline fixes the complete
  // line, since the next check allows one newline in all.
  EXPECT_EQ(r.err.substr(0, message.size()), message) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The exit codes group the causes: 3 for the reasoner library, 2 for the model file, 64 for a
// mistake on the command line and 8 for answers that run out. The maths library serves as one that
// loads but lacks the reasoner's calls. In the last case a single pass for T2 settles nothing, and
// the input then ends.
INSTANTIATE_TEST_SUITE_P(
    Frontend, Errors,
    ::testing::Values(
        ErrorCase{"library_not_found", {"--library", "{dir}/none.so", "diagnose", kModel}, "", 3,
                  "zor: cannot load the reasoner library {dir}/none.so: "},
        ErrorCase{"library_without_the_calls", {"--library", "libm.so.6", "diagnose", kModel}, "", 3,
                  "zor: libm.so.6 does not export ZOR_BBN_Library_Init\n"},
        ErrorCase{"model_missing_named_as_typed", {"diagnose", "missing.csv"}, "", 2,
                  "zor: cannot read the model missing.csv: no such file\n"},
        ErrorCase{"model_malformed_with_the_checker_s_reason", {"session", "malformed.csv"}, "", 2,
                  "zor: cannot load the model malformed.csv: line 2: component 'C1' has 1 matrix entry "
                  "for 2 tests; the library refuses the file (zor check malformed.csv lists every "
                  "finding)\n"},
        ErrorCase{"unknown_test_name", {"diagnose", kModel, "--fail", "T9"}, "", 64,
                  "zor: unknown test 'T9' (the model's tests: T1, T2, T3; or a test's number from 1 "
                  "to 3, as the tables show it)\n"},
        ErrorCase{"number_past_the_tests", {"diagnose", kModel, "--pass", "4"}, "", 64,
                  "zor: unknown test '4'"},
        ErrorCase{"number_zero", {"diagnose", kModel, "--pass", "0"}, "", 64,
                  "zor: unknown test '0'"},
        ErrorCase{"passed_and_failed", {"diagnose", kModel, "--pass", "T1", "--fail", "1"}, "", 64,
                  "zor: test '1' is given both as passed and as failed\n"},
        ErrorCase{"bad_strategy", {"diagnose", kModel, "--strategy", "2"}, "", 64,
                  "zor: --strategy takes 1 (the test most likely to fail) or 3 (the lowest expected "
                  "distance), not '2'\n"},
        ErrorCase{"check_unreadable", {"check", "{dir}/none.csv"}, "", 2,
                  "zor: cannot read the model {dir}/none.csv: no such file\n"},
        ErrorCase{"session_answers_end", {"session", kModel, "--choose", "score"}, "p\n", 8,
                  "zor: the answers ended before a conclusion; path: T2 passed\n"}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.what); });

// Runs a copy of the program twice with the same command, first alone and then with the library
// copied next to it. The working folder is the root both times, so the second run can succeed only
// by looking in the program's own folder.
TEST(Frontend, DefaultLibraryIsLookedForBesideTheProgram) {
  Scratch s;
  fs::copy_file(kZor, s / "zor");
  fs::permissions(s / "zor", fs::perms::owner_exec, fs::perm_options::add);
  const Outcome alone = zor({"diagnose", kModel}, "", "/", s / "zor");
  EXPECT_EQ(alone.code, 3);
  EXPECT_EQ(alone.err.rfind("zor: cannot load the reasoner library " + (s / "libZOR_BBN_dll.so") + ": ", 0),
            0U)
      << alone.err;
  fs::copy_file(ZOR_LIBRARY_PATH, s / "libZOR_BBN_dll.so");
  const Outcome beside = zor({"diagnose", kModel}, "", "/", s / "zor");
  EXPECT_EQ(beside.code, 0) << beside.err;
}

// ---- the exit-code table ----

TEST(Frontend, HelpAndReferenceCarryTheOneExitCodeTable) {
  const Outcome help = zor({"--help"});
  EXPECT_EQ(help.code, 0) << help.err;
  const std::string reference = read_file(ZOR_REFERENCE);
  // The table compiled into the program is the reference: each of its codes has to appear with the
  // identical text in the help and as a row of the document. A code added or reworded there fails
  // this test until both agree again.
  for (const zor::frontend::ExitCodeText& e : zor::frontend::kExitCodeTexts) {
    EXPECT_NE(help.out.find(std::to_string(e.code) + "  " + e.text + "\n"), std::string::npos)
        << e.code << " in\n" << help.out;
    EXPECT_NE(reference.find("| " + std::to_string(e.code) + " | " + e.text + " |\n"), std::string::npos)
        << "docs/zor.md row for " << e.code;
  }
}

}  // namespace
