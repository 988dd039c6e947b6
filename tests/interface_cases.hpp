// Call-file cases of the exported calls: for each case, a sequence of calls,
// each with the bytes of its input file and the whole text expected in its
// output file.
//
// Plain portable C++ data and helpers, so that any runner can replay them:
// every case starts in a fresh process, in a fresh working folder that holds
// the exchange directory and the model files of model_files(). Texts are
// written with "\n"; a host whose text mode writes another line end swaps it
// with with_line_end().
//
// The fixture models are chosen so that the engine's estimates come out
// exact in the states the cases check: once the evidence leaves one
// possible faulty component, every unobserved test has pass probability 1
// under it, so each posterior is 0, 1 or not a number whatever the draws.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/example_model.hpp"
#include "support/expected_texts.hpp"
#include "support/line_ends.hpp"

namespace zor::cases {

// The answers' texts.
using expected::bad_evidence;
using expected::bad_index;
using expected::bad_strategy;
using expected::cannot_open_model;
using expected::kBadSize;
using expected::kNoModel;
using expected::kOk;
using expected::kTooManyParams;
using expected::kWrongParams;
using expected::list;
using expected::missing_input;
using expected::short_list;
using expected::sizes;
using expected::tests_all;

inline constexpr char kInit[] = "ZOR_BBN_Library_Init";
inline constexpr char kGetSize[] = "ZOR_BBN_Library_getSize";
inline constexpr char kFinalize[] = "ZOR_BBN_Library_Finalize";
inline constexpr char kComponentsFast[] = "ZOR_BBN_Library_getComponents_Fast";
inline constexpr char kTestsFast[] = "ZOR_BBN_Library_getTests_Fast";
inline constexpr char kComponentsAll[] = "ZOR_BBN_Library_getComponents_All";
inline constexpr char kTestsAll[] = "ZOR_BBN_Library_getTests_All";
inline constexpr char kAddEvidences[] = "ZOR_BBN_Library_addEvidences";
inline constexpr char kRemoveEvidences[] = "ZOR_BBN_Library_removeEvidences";
inline constexpr char kGetStrategies[] = "ZOR_BBN_Library_getStrategies_All";

inline const std::vector<const char*>& call_names() {
  static const std::vector<const char*> names = {
      kInit,          kGetSize,  kFinalize,     kComponentsFast,  kTestsFast,
      kComponentsAll, kTestsAll, kAddEvidences, kRemoveEvidences, kGetStrategies};
  return names;
}

// How a step's output is judged.
enum class Match {
  kExact,    // the whole file equals `expected`
  kPattern,  // the whole file matches `expected` as an ECMAScript regular expression
  kAny,      // only the call's result is checked
};

struct Step {
  const char* call;
  std::optional<std::string> input;  // the input file's bytes; none: no input file
  std::string expected;
  Match match = Match::kExact;
  int result = 0;  // what the call returns
};

struct Case {
  std::string name;  // an identifier
  std::vector<Step> steps;
};

struct ModelFile {
  std::string name;  // relative to the working folder
  std::string text;
};

// ---- Fixture models ----------------------------------------------------------

// Two components, six tests. "Main pump" is the only fault that fails T3,
// " Valve 2 " the only one that fails T1; every other entry is 1. So F:3
// leaves only the pump, F:1 only the valve, and a failure of T0, T2, T4 or
// T5 is impossible.
inline constexpr char kTwo[] = "two.csv";
inline constexpr char kTwoText[] =
    "T0,T1,T2,T3,T4,T5\n"
    "Main pump,6600,10000,10000,10000,0,10000,10000\n"
    " Valve 2 ,2500,10000,0,10000,10000,10000,10000\n";

// One component that is always the fault; both tests always pass.
inline constexpr char kOnly[] = "only.csv";
inline constexpr char kOnlyText[] = "A,B\nSolo unit,10000,10000,10000\n";

// Test names and no component.
inline constexpr char kHeaderOnly[] = "header.csv";
inline constexpr char kHeaderOnlyText[] = "X,Y,Z\n";

// A component line one matrix entry short.
inline constexpr char kBad[] = "bad.csv";
inline constexpr char kBadText[] = "T0,T1\nC,5000,1\n";

// One component whose name has the longest length a slot holds.
inline constexpr char kLong[] = "long.csv";
inline std::string long_name() { return std::string(255, 'n'); }

// The three-by-three example, whose posteriors are Monte Carlo estimates.
inline constexpr char kExample[] = "example3x3.csv";

inline std::vector<ModelFile> model_files() {
  return {{kTwo, kTwoText},
          {kOnly, kOnlyText},
          {kHeaderOnly, kHeaderOnlyText},
          {kBad, kBadText},
          {kLong, "T\n" + long_name() + ",5000,10000\n"},
          {kExample, zor::test::kExampleModelText}};
}

// ---- Helpers -------------------------------------------------------------------

using zor::test::with_line_end;

// n copies of item joined by commas.
inline std::string repeat_params(const std::string& item, int n) {
  std::string line;
  for (int i = 0; i < n; ++i) line += (i == 0 ? "" : ",") + item;
  return line;
}

inline Step call(const char* name, std::string input, std::string expected) {
  return Step{name, std::move(input), std::move(expected)};
}

inline Step call_matching(const char* name, std::string input, std::string pattern) {
  return Step{name, std::move(input), std::move(pattern), Match::kPattern};
}

inline Step call_unchecked(const char* name, std::string input) {
  return Step{name, std::move(input), std::string(), Match::kAny};
}

inline Step no_input(const std::string& exchange_dir, const char* name) {
  return Step{name, std::nullopt, missing_input(exchange_dir, name), Match::kExact, 8};
}

// ---- Expected results of the fixture models ------------------------------------

inline const std::string k0 = "0.000000";
inline const std::string k1 = "1.000000";
inline const std::string kNan = "nan";

// two.csv with only the pump possible (T3 failed), and with only the valve
// possible (T1 failed).
inline const std::vector<std::string> kPumpTests = {k1, k1, k1, k0, k1, k1};
inline const std::vector<std::string> kValveTests = {k1, k0, k1, k1, k1, k1};
inline const std::string kPumpComponents = short_list({k0, k1});
inline const std::string kValveComponents = short_list({k1, k0});
inline const std::string kPumpComponentsAll =
    list({"Main pump,0.660000," + k0 + ",", " Valve 2 ,0.250000," + k1 + ","});
inline const std::string kValveComponentsAll =
    list({"Main pump,0.660000," + k1 + ",", " Valve 2 ,0.250000," + k0 + ","});

// ---- The cases -----------------------------------------------------------------

inline std::vector<Case> call_file_cases(const std::string& exchange_dir) {
  std::vector<Case> cases;

  {
    // Every call with its input file missing; the runner fills each output
    // file with an older text first, which must be gone.
    Case c{"missing_input_file_every_call", {}};
    for (const char* name : call_names()) c.steps.push_back(no_input(exchange_dir, name));
    // The failures left nothing behind: the first load still works.
    c.steps.push_back(call(kInit, kTwo, kOk));
    c.steps.push_back(no_input(exchange_dir, kFinalize));
    c.steps.push_back(call(kGetSize, "", sizes(2, 6)));
    cases.push_back(std::move(c));
  }

  cases.push_back({"no_model_yet",
                   {call(kGetSize, "", kBadSize),
                    call(kComponentsFast, "", kNoModel),
                    call(kTestsFast, "", kNoModel),
                    call(kComponentsAll, "", kNoModel),
                    call(kTestsAll, "", kNoModel),
                    call(kAddEvidences, "F:1", kNoModel),
                    call(kRemoveEvidences, "1", kNoModel),
                    call(kFinalize, "", kOk),
                    call(kGetStrategies, "1", "0,\n0,\n"),
                    call(kGetStrategies, "3\n", "0,\n0,\n")}});

  cases.push_back({"init_parameter_count",
                   {call(kInit, "", kWrongParams),
                    call(kInit, ",,,", kWrongParams),
                    call(kInit, "two.csv,only.csv", kWrongParams),
                    call(kInit, "two.csv,\n", kWrongParams),
                    call(kGetSize, "", kBadSize),
                    // The comma alone makes no field: one parameter.
                    call(kInit, "two.csv,", kOk),
                    call(kGetSize, "", sizes(2, 6)),
                    // A wrong count leaves the loaded model as it was.
                    call(kInit, "only.csv,\n", kWrongParams),
                    call(kInit, ",,only.csv,,two.csv,,", kWrongParams),
                    call(kGetSize, "", sizes(2, 6))}});

  cases.push_back({"init_path_line_ends",
                   {call(kInit, "only.csv\n", kOk),
                    call(kGetSize, "", sizes(1, 2)),
                    call(kInit, "two.csv\r\n", kOk),
                    call(kGetSize, "", sizes(2, 6)),
                    call(kInit, "only.csv", kOk),
                    call(kGetSize, "", sizes(1, 2)),
                    // Only the first line counts.
                    call(kInit, "two.csv\nonly.csv\n", kOk),
                    call(kGetSize, "", sizes(2, 6)),
                    // A line of only its terminator is one parameter: an empty path.
                    call(kInit, "\n", cannot_open_model("")),
                    call(kGetSize, "", kBadSize)}});

  cases.push_back({"init_failures_leave_no_model",
                   {call(kInit, "two.csv", kOk),
                    call(kInit, "missing.csv\n", cannot_open_model("missing.csv")),
                    call(kGetSize, "", kBadSize),
                    call(kTestsAll, "", kNoModel),
                    call(kInit, "two.csv", kOk),
                    call(kInit, "missing.csv\r\n", cannot_open_model("missing.csv")),
                    call(kComponentsFast, "", kNoModel),
                    call(kInit, "two.csv", kOk),
                    call(kInit, "bad.csv\n", cannot_open_model("bad.csv")),
                    call(kGetSize, "", kBadSize),
                    call(kAddEvidences, "F:1", kNoModel),
                    // Blanks belong to the path.
                    call(kInit, " two.csv\n", cannot_open_model(" two.csv")),
                    call(kGetSize, "", kBadSize)}});

  // The line is cut after its 2046th character, and the parameter holds all
  // of it.
  cases.push_back({"line_cut_after_2046_characters",
                   {call(kInit, std::string(3000, 'x'), cannot_open_model(std::string(2046, 'x')))}});
  {
    // F:3 first, P:5 ending at character 2046, then "9" which would make it
    // P:59 if one more character were kept, and an invalid parameter after.
    std::string line = "F:3";
    line += std::string(2046 - line.size() - 3, ',');
    line += "P:5";
    std::string tail = "9,X:0";
    while (line.size() + tail.size() < 3000) tail += ",X:0";
    cases.push_back({"evidence_line_cut_after_2046_characters",
                     {call(kInit, kTwo, kOk),
                      call(kAddEvidences, line + tail + "\n", kOk),
                      call(kTestsAll, "", tests_all("---F-P", kPumpTests))}});
  }

  cases.push_back({"get_size",
                   {call(kGetSize, "", kBadSize),
                    call(kInit, kTwo, kOk),
                    // The input file is never read: empty, or anything at all.
                    call(kGetSize, "", sizes(2, 6)),
                    call(kGetSize, repeat_params("x", 70) + "\n", sizes(2, 6)),
                    no_input(exchange_dir, kGetSize),
                    call(kInit, kOnly, kOk),
                    call(kGetSize, "\n", sizes(1, 2)),
                    // No component is no usable size.
                    call(kInit, kHeaderOnly, kOk),
                    call(kGetSize, "", kBadSize),
                    call(kInit, kOnly, kOk),
                    call(kFinalize, "", kOk),
                    call(kGetSize, "", kBadSize)}});

  cases.push_back({"records_of_a_known_model",
                   {call(kInit, kTwo, kOk),
                    // An empty field between the commas vanishes: two parameters.
                    call(kAddEvidences, "F:3,,P:5", kOk),
                    call(kComponentsFast, "", kPumpComponents),
                    call(kComponentsAll, "ignored,line\n", kPumpComponentsAll),
                    call(kTestsFast, "", short_list(kPumpTests)),
                    call(kTestsAll, "", tests_all("---F-P", kPumpTests)),
                    // A later outcome of the same test wins; then only the valve fits.
                    call(kAddEvidences, "F:3,P:3,F:1", kOk),
                    call(kComponentsFast, "", kValveComponents),
                    call(kComponentsAll, "", kValveComponentsAll),
                    call(kTestsAll, "", tests_all("-F-P-P", kValveTests))}});

  cases.push_back({"records_of_a_name_of_255_characters",
                   {call(kInit, kLong, kOk),
                    call(kComponentsAll, "", list({long_name() + ",0.500000," + k0 + ","})),
                    call(kTestsAll, "", tests_all("-", {k1}))}});

  // A model with tests and no component: the engine draws nothing, so the
  // test records still carry the not-computed marker.
  cases.push_back({"records_of_a_model_without_components",
                   {call(kInit, kHeaderOnly, kOk),
                    call(kComponentsFast, "", kNoModel),
                    call(kComponentsAll, "", kNoModel),
                    call(kTestsFast, "", short_list({"-1.000000", "-1.000000", "-1.000000"})),
                    call(kTestsAll, "", tests_all("---", {"-1.000000", "-1.000000", "-1.000000"})),
                    call(kAddEvidences, "F:1", kNoModel),
                    call(kRemoveEvidences, "1", kNoModel)}});

  // The example's posteriors are estimates: only their form is fixed.
  cases.push_back(
      {"records_format_of_the_example",
       {call(kInit, kExample, kOk),
        call_matching(kComponentsFast, "", "0,\n3,(0\\.[0-9]{6},){3}\n"),
        call_matching(kComponentsAll, "",
                      "0,\n3,C1,0\\.660000,0\\.[0-9]{6},C2,0\\.660000,0\\.[0-9]{6},"
                      "C3,0\\.660000,0\\.[0-9]{6},\n"),
        call_matching(kTestsFast, "", "0,\n3,(0\\.[0-9]{6},){3}\n"),
        call_matching(kTestsAll, "", "0,\n3,(UNKNOWN,0\\.[0-9]{6},){3}\n"),
        // A failed T1 leaves only C1 (the others always pass it), and C1
        // always passes T2 and T3: exact values again.
        call(kAddEvidences, "F:0", kOk),
        call(kComponentsAll, "", list({"C1,0.660000," + k0 + ",", "C2,0.660000," + k1 + ",",
                                       "C3,0.660000," + k1 + ","})),
        call(kTestsAll, "", tests_all("F--", {k0, k1, k1}))}});

  cases.push_back({"evidence_index_range",
                   {call(kInit, kTwo, kOk),
                    // Index 0 is a test like the others.
                    call(kAddEvidences, "P:0,F:3", kOk),
                    call(kTestsAll, "", tests_all("P--F--", kPumpTests)),
                    call(kAddEvidences, "F:6", bad_evidence("6", 'F')),
                    call(kAddEvidences, "F:-1", bad_evidence("-1", 'F')),
                    call(kRemoveEvidences, "6", bad_index("6")),
                    call(kRemoveEvidences, "-1", bad_index("-1")),
                    call(kTestsAll, "", tests_all("P--F--", kPumpTests)),
                    call(kRemoveEvidences, "0", kOk),
                    call(kTestsAll, "", tests_all("---F--", kPumpTests)),
                    // The last test is the highest index.
                    call(kAddEvidences, "P:5", kOk),
                    call(kTestsAll, "", tests_all("---F-P", kPumpTests)),
                    call(kRemoveEvidences, "5,3", kOk),
                    // Clearing a test without an outcome changes nothing.
                    call(kRemoveEvidences, "3,,0", kOk),
                    call(kTestsAll, "", tests_all("------", kPumpTests))}});

  // Each refused line starts with a valid parameter. After the clearing,
  // the posteriors are those of the F:3 run; a refused call that recorded
  // anything or ran the engine would show at the end.
  cases.push_back({"add_evidences_refuses_the_whole_line",
                   {call(kInit, kTwo, kOk),
                    call(kAddEvidences, "F:3", kOk),
                    call(kRemoveEvidences, "3", kOk),
                    call(kAddEvidences, "F:1,X:4", bad_evidence("4", 'X')),
                    call(kAddEvidences, "F:1,p:3", bad_evidence("3", 'p')),
                    call(kAddEvidences, "F:1,F:6", bad_evidence("6", 'F')),
                    call(kAddEvidences, "F:1,F", bad_evidence("-1", 'F')),
                    call(kAddEvidences, "F:1,F:", bad_evidence("-1", 'F')),
                    call(kAddEvidences, "F:1,F:x", bad_evidence("-1", 'F')),
                    call(kAddEvidences, "F:1,F-3", bad_evidence("-1", 'F')),
                    call(kAddEvidences, "F:1, F:3", bad_evidence("-1", ' ')),
                    call(kAddEvidences, "F:1,F:99999999999", bad_evidence("2147483647", 'F')),
                    call(kAddEvidences, "F:1,P:-99999999999", bad_evidence("-2147483648", 'P')),
                    call(kAddEvidences, "F:1,P:4294967299", bad_evidence("2147483647", 'P')),
                    call(kAddEvidences, "\n", bad_evidence("-1", '\n')),
                    call(kComponentsFast, "", kPumpComponents),
                    call(kTestsAll, "", tests_all("------", kPumpTests)),
                    // Blanks after the colon and anything after the digits are read past.
                    call(kAddEvidences, "F: 3x,P:\t5\n", kOk),
                    call(kTestsAll, "", tests_all("---F-P", kPumpTests))}});

  cases.push_back({"remove_evidences_refuses_the_whole_line",
                   {call(kInit, kTwo, kOk),
                    call(kAddEvidences, "F:3,P:5", kOk),
                    call(kRemoveEvidences, "x", bad_index("-1")),
                    call(kRemoveEvidences, "5,x", bad_index("-1")),
                    call(kRemoveEvidences, "5,6", bad_index("6")),
                    call(kRemoveEvidences, "5,-1", bad_index("-1")),
                    call(kRemoveEvidences, "5,99999999999", bad_index("2147483647")),
                    call(kRemoveEvidences, "5,-99999999999", bad_index("-2147483648")),
                    call(kRemoveEvidences, "5,\n", bad_index("-1")),
                    call(kTestsAll, "", tests_all("---F-P", kPumpTests)),
                    call(kRemoveEvidences, " 5x\n", kOk),
                    call(kTestsAll, "", tests_all("---F--", kPumpTests))}});

  {
    const std::string line65 = repeat_params("F:1", 65) + "\n";
    cases.push_back({"more_than_64_parameters",
                     {call(kInit, kTwo, kOk),
                      call(kAddEvidences, "F:3", kOk),
                      call(kAddEvidences, line65, kTooManyParams),
                      call(kRemoveEvidences, repeat_params("3", 65), kTooManyParams),
                      call(kInit, repeat_params(kOnly, 65), kWrongParams),
                      call(kGetStrategies, repeat_params("1", 65), kTooManyParams),
                      // The calls that ignore their line ignore this one too.
                      call(kGetSize, line65, sizes(2, 6)),
                      call(kComponentsFast, line65, kPumpComponents),
                      call(kComponentsAll, line65, kPumpComponentsAll),
                      call(kTestsFast, line65, short_list(kPumpTests)),
                      call(kTestsAll, line65, tests_all("---F--", kPumpTests)),
                      // 64 are accepted.
                      call(kAddEvidences, repeat_params("P:5", 63) + ",F:3", kOk),
                      call(kTestsAll, "", tests_all("---F-P", kPumpTests)),
                      call(kRemoveEvidences, repeat_params("5", 64), kOk),
                      call(kTestsAll, "", tests_all("---F--", kPumpTests)),
                      call(kFinalize, line65, kOk),
                      call(kGetSize, "", kBadSize)}});
  }

  // Evidence that no single fault can produce leaves every sample without
  // weight: the posteriors are 0/0.
  cases.push_back({"impossible_evidence_gives_nan",
                   {call(kInit, kTwo, kOk),
                    call(kAddEvidences, "F:0", kOk),
                    call(kComponentsFast, "", short_list({kNan, kNan})),
                    call(kComponentsAll, "", list({"Main pump,0.660000,nan,", " Valve 2 ,0.250000,nan,"})),
                    call(kTestsAll, "", tests_all("F-----", std::vector<std::string>(6, kNan)))}});

  cases.push_back({"finalize_forgets_the_model",
                   {call(kInit, kTwo, kOk),
                    call(kAddEvidences, "F:3", kOk),
                    call(kFinalize, "anything", kOk),
                    call(kGetSize, "", kBadSize),
                    call(kComponentsFast, "", kNoModel),
                    call(kTestsFast, "", kNoModel),
                    call(kComponentsAll, "", kNoModel),
                    call(kTestsAll, "", kNoModel),
                    call(kAddEvidences, "F:3", kNoModel),
                    call(kRemoveEvidences, "3", kNoModel),
                    call(kFinalize, "", kOk),
                    // The next load starts with empty evidence.
                    call(kInit, kOnly, kOk),
                    call(kGetSize, "", sizes(1, 2)),
                    call(kTestsAll, "", tests_all("--", {k1, k1}))}});

  cases.push_back({"second_init_replaces_the_first",
                   {call(kInit, kTwo, kOk),
                    call(kAddEvidences, "F:3,P:5", kOk),
                    call(kInit, kOnly, kOk),
                    call(kGetSize, "", sizes(1, 2)),
                    call(kComponentsFast, "", short_list({k0})),
                    call(kComponentsAll, "", list({"Solo unit,1.000000," + k0 + ","})),
                    call(kTestsFast, "", short_list({k1, k1})),
                    call(kTestsAll, "", tests_all("--", {k1, k1})),
                    call(kInit, kTwo, kOk),
                    call(kGetSize, "", sizes(2, 6)),
                    call_matching(kTestsAll, "", "0,\n6,(UNKNOWN,[01]\\.[0-9]{6},){6}\n")}});

  {
    // The strategy call takes one parameter, read as a number.
    const std::string three = "0,\n3,0,[0-9]\\.[0-9]{6},1,[0-9]\\.[0-9]{6},2,[0-9]\\.[0-9]{6},\n";
    cases.push_back({"strategy_parameter_line",
                     {call(kInit, kExample, kOk),
                      call(kGetStrategies, "2", bad_strategy("2")),
                      call(kGetStrategies, "abc", bad_strategy("0")),
                      call(kGetStrategies, " -1", bad_strategy("-1")),
                      call_matching(kGetStrategies, "3\n", three),
                      call_matching(kGetStrategies, " 1\r\n", three),
                      call(kGetStrategies, "1,3", kTooManyParams),
                      call(kGetStrategies, ",,,", kTooManyParams),
                      call(kGetStrategies, "", kTooManyParams)}});
  }

  cases.push_back({"strategies_with_every_test_observed",
                   {call(kInit, kExample, kOk),
                    call(kAddEvidences, "F:0,P:1,P:2", kOk),
                    call(kGetStrategies, "1", "0,\n0,\n"),
                    call(kGetStrategies, "3", "0,\n0,\n")}});

  // Clearing does not run the engine, and neither strategy changes what the
  // queries report; an addEvidences call without parameters refreshes.
  cases.push_back({"queries_after_remove_and_strategies",
                   {call(kInit, kTwo, kOk),
                    call(kAddEvidences, "F:3", kOk),
                    call(kRemoveEvidences, "3", kOk),
                    call(kComponentsFast, "", kPumpComponents),
                    call(kTestsFast, "", short_list(kPumpTests)),
                    call(kTestsAll, "", tests_all("------", kPumpTests)),
                    call(kGetStrategies, "1",
                         list({"0," + k0 + ",", "1," + k0 + ",", "2," + k0 + ",", "3," + k1 + ",",
                               "4," + k0 + ",", "5," + k0 + ","})),
                    call(kComponentsAll, "", kPumpComponentsAll),
                    call(kTestsAll, "", tests_all("------", kPumpTests)),
                    call_unchecked(kGetStrategies, "3\n"),
                    call(kComponentsAll, "", kPumpComponentsAll),
                    call(kTestsAll, "", tests_all("------", kPumpTests)),
                    // A line of commas only is no parameter: a fresh run on the same evidence.
                    call(kAddEvidences, ",,,", kOk),
                    call_matching(kComponentsFast, "", "0,\n2,0\\.[0-9]{6},0\\.[0-9]{6},\n"),
                    call(kAddEvidences, "F:3", kOk),
                    call(kComponentsFast, "", kPumpComponents),
                    call(kRemoveEvidences, "3", kOk),
                    // So is an input file with no line.
                    call(kAddEvidences, "", kOk),
                    call_matching(kComponentsFast, "", "0,\n2,0\\.[0-9]{6},0\\.[0-9]{6},\n"),
                    call(kRemoveEvidences, ",,,", kOk),
                    call(kRemoveEvidences, "", kOk)}});

  return cases;
}

}  // namespace zor::cases
