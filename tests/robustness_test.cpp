// Hostile and damaged input through the shared library, as a driving tool or
// a broken file can send it. Each case starts from a loaded model with one
// recorded outcome, makes one call, checks its whole answer, and then shows
// with query calls what the call left behind: for a refused call, exactly
// the answers it found.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "interface_cases.hpp"
#include "support/test_support.hpp"

namespace {

using zor::test::in_child;
using zor::test::StderrCapture;
using zor::test::kExchangeDir;
using zor::test::read_file;
using zor::test::TempWorkDir;
using zor::test::write_file;

using zor::cases::kInit;
using zor::cases::kGetSize;
using zor::cases::kComponentsAll;
using zor::cases::kTestsFast;
using zor::cases::kTestsAll;
using zor::cases::kAddEvidences;
using zor::cases::kRemoveEvidences;
using zor::cases::kGetStrategies;

// Three components, four tests; test 1 is recorded as failed before each case.
constexpr char kBaseModel[] =
    "T0,T1,T2,T3\n"
    "Pump,6600,1000,10000,10000,5000\n"
    "Valve,2500,10000,5000,10000,5000\n"
    "Relay,6600,10000,5000,1000,5000\n";
constexpr char kHostile[] = "hostile.csv";

using zor::expected::bad_evidence;
using zor::expected::bad_index;
using zor::expected::bad_strategy;
using zor::expected::cannot_open_model;
using zor::expected::kBadSize;
using zor::expected::kNoModel;
using zor::expected::kOk;
using zor::expected::kTooManyParams;
using zor::expected::kWrongParams;

class Library {
 public:
  [[nodiscard]] bool loaded() const { return lib_.loaded(); }
  // Makes the call with this input file (none: the file is left as it is)
  // and gives its result and output file.
  zor::test::CallAnswer call(const char* name, const std::optional<std::string>& input) const {
    return zor::test::call_library(lib_, name, input);
  }
  // The call's whole output file after a call that must return 0.
  std::string answer(const char* name, const std::string& input) const {
    const zor::test::CallAnswer a = call(name, input);
    EXPECT_EQ(a.result, 0) << name;
    return a.output;
  }

 private:
  zor::test::SharedLibrary lib_;
};

// What the query calls answer: the state as a caller can see it.
struct Seen {
  std::string size, components, tests_all, tests_fast;
};

Seen look(const Library& lib) {
  return {lib.answer(kGetSize, ""), lib.answer(kComponentsAll, ""), lib.answer(kTestsAll, ""),
          lib.answer(kTestsFast, "")};
}

void load_base(const Library& lib) {
  ASSERT_TRUE(write_file("base.csv", kBaseModel));
  ASSERT_EQ(lib.answer(kInit, "base.csv"), kOk);
  ASSERT_EQ(lib.answer(kAddEvidences, "F:1"), kOk);
}

// ---- Model files -------------------------------------------------------------

std::string repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// A model of `components` components and `tests` tests, entries spread over
// 0 to 10000.
std::string model_text(int components, int tests) {
  std::string text;
  for (int t = 0; t < tests; ++t) text += "T" + std::to_string(t) + ",";
  text += "\n";
  for (int c = 0; c < components; ++c) {
    text += "C" + std::to_string(c) + ",100";
    for (int t = 0; t < tests; ++t) text += "," + std::to_string((c * 7919 + t * 104729) % 10001);
    text += "\n";
  }
  return text;
}

// Bytes of every value but the comma, a line end after every 97.
std::string binary_junk() {
  std::string junk;
  unsigned x = 12345;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245U + 12345U;
    char c = static_cast<char>((x >> 16) & 0xFFU);
    if (c == ',' || c == '\n') c = '\x7f';
    junk.push_back(i % 97 == 96 ? '\n' : c);
  }
  return junk;
}

// ---- The table ---------------------------------------------------------------

// A query after the case's call and its whole expected answer (a prefix of
// it when prefix is set).
struct Then {
  const char* call;
  std::string input;
  std::string expected;
  bool prefix = false;
};

struct Case {
  const char* name;
  std::function<void()> prepare;  // files the call will meet; may be empty
  const char* call;
  std::string input;
  std::string expected;           // the call's whole output file
  bool unchanged;                 // the query calls must answer as before the call
  std::vector<Then> then;         // further queries and their answers
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::function<void()> model_file(const std::string& text) {
  return [text] { ASSERT_TRUE(write_file(kHostile, text)); };
}

std::string cannot_open_input(const char* call) { return zor::expected::missing_input(kExchangeDir, call); }

const std::vector<Then> kNoModelAfter = {{kGetSize, "", kBadSize}, {kComponentsAll, "", kNoModel},
                                         {kTestsAll, "", kNoModel}};

std::vector<Case> cases() {
  const std::string name255(255, 'N');
  const std::string path_line(100000, 'a');
  const std::string digits_line = "1" + std::string(99999, '0');
  const std::string junk = binary_junk();
  const auto input_is_directory = [](const char* call) {
    return [call] {
      const std::string in = TempWorkDir::input_of(call);
      std::remove(in.c_str());
      ASSERT_TRUE(std::filesystem::create_directory(in));
    };
  };
  std::vector<Case> c;

  // Model text files given to Init.
  c.push_back({"model_100_by_100", model_file(model_text(100, 100)), kInit, kHostile, kOk, false,
               {{kGetSize, "", "0,\n100,100,\n"}, {kGetStrategies, "1", "0,\n100,0,", true}}});
  c.push_back({"model_101_tests", model_file(model_text(1, 101)), kInit, kHostile,
               cannot_open_model(kHostile), false, kNoModelAfter});
  c.push_back({"model_101_components", model_file(model_text(101, 2)), kInit, kHostile,
               cannot_open_model(kHostile), false, kNoModelAfter});
  c.push_back({"name_of_255_characters", model_file("T0\n" + name255 + ",5000,10000\n"), kInit, kHostile, kOk,
               false, {{kComponentsAll, "", "0,\n1," + name255 + ",0.500000,0.000000,\n"}}});
  c.push_back({"name_of_256_characters", model_file("T0," + name255 + "X\nC0,5000,1,2\n"), kInit, kHostile,
               cannot_open_model(kHostile), false, kNoModelAfter});
  // A line is read whole, however long: the entries after 100000 commas count.
  c.push_back({"model_line_of_100000_characters",
               model_file("T0,T1\nC0,5000," + std::string(99980, ',') + "1000,2000\n"), kInit, kHostile, kOk,
               false, {{kGetSize, "", "0,\n1,2,\n"}}});
  c.push_back({"model_file_is_a_directory", [] { ASSERT_TRUE(std::filesystem::create_directory(kHostile)); }, kInit,
               kHostile, cannot_open_model(kHostile), false, kNoModelAfter});
  // A FIFO would make the open wait for a writer: it is not a file to read.
  c.push_back({"model_file_is_a_fifo", [] { ASSERT_EQ(::mkfifo(kHostile, 0600), 0); }, kInit, kHostile,
               cannot_open_model(kHostile), false, kNoModelAfter});
  // An endless stream of zero bytes is one name that is too long, refused at once.
  c.push_back({"model_file_is_endless_zero_bytes", {}, kInit, "/dev/zero", cannot_open_model("/dev/zero"), false,
               kNoModelAfter});
  // Leading blanks of a number may run on; the reader keeps no line in memory.
  c.push_back({"number_after_300000_blanks",
               model_file("T0,T1\nC0,5000," + std::string(300000, ' ') + "1000,2000\n"), kInit, kHostile, kOk,
               false, {{kComponentsAll, "", "0,\n1,C0,0.500000,0.000000,\n"}}});
  c.push_back({"model_of_binary_junk", model_file(junk), kInit, kHostile, cannot_open_model(kHostile), false,
               kNoModelAfter});
  c.push_back({"model_with_nul_bytes_in_names", model_file(std::string("T0,T") + '\0' + "1\nPu" + '\0' + "mp,6600,1,2\n"),
               kInit, kHostile, kOk, false, {{kComponentsAll, "", "0,\n1,Pu,0.660000,0.000000,\n"}}});

  // Init's own parameter line.
  c.push_back({"init_line_of_100000_characters", {}, kInit, path_line,
               cannot_open_model(path_line.substr(0, 2046)), false, kNoModelAfter});
  c.push_back({"init_line_of_5000_commas", {}, kInit, std::string(5000, ','), kWrongParams, true, {}});
  c.push_back({"init_65_parameters", {}, kInit, repeat("base.csv,", 65), kWrongParams, true, {}});
  c.push_back({"init_input_file_is_a_directory", input_is_directory(kInit), kInit, "", cannot_open_input(kInit),
               true, {}});

  // The evidence and strategy calls.
  c.push_back({"add_input_file_is_a_fifo",
               [] {
                 const std::string in = TempWorkDir::input_of(kAddEvidences);
                 std::remove(in.c_str());
                 ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
               },
               kAddEvidences, "", cannot_open_input(kAddEvidences), true, {}});
  c.push_back({"add_65_parameters", {}, kAddEvidences, repeat("P:2,", 65), kTooManyParams, true, {}});
  c.push_back({"add_negative_index", {}, kAddEvidences, "P:2,F:-1",
               bad_evidence("-1", 'F'), true, {}});
  c.push_back({"add_index_beyond_int", {}, kAddEvidences, "P:99999999999",
               bad_evidence("2147483647", 'P'), true, {}});
  c.push_back({"add_index_below_int", {}, kAddEvidences, "F:-99999999999",
               bad_evidence("-2147483648", 'F'), true, {}});
  c.push_back({"add_binary_junk", {}, kAddEvidences, junk,
               bad_evidence("-1", junk[0]), true, {}});
  c.push_back({"add_input_file_is_a_directory", input_is_directory(kAddEvidences), kAddEvidences, "",
               cannot_open_input(kAddEvidences), true, {}});
  c.push_back({"remove_index_of_100000_digits", {}, kRemoveEvidences, digits_line,
               bad_index("2147483647"), true, {}});
  c.push_back({"remove_negative_index", {}, kRemoveEvidences, "-5", bad_index("-5"), true,
               {}});
  c.push_back({"remove_index_past_the_tests", {}, kRemoveEvidences, "2,4", bad_index("4"),
               true, {}});
  // The line ends at a zero byte: the refused parameter after it is never seen.
  c.push_back({"remove_nul_byte_ends_the_line", {}, kRemoveEvidences, std::string("2\0,x", 4), kOk, true, {}});
  c.push_back({"remove_line_of_5000_commas", {}, kRemoveEvidences, std::string(5000, ','), kOk, true, {}});
  c.push_back({"strategy_65_parameters", {}, kGetStrategies, repeat("1,", 65), kTooManyParams, true, {}});
  c.push_back({"strategy_number_beyond_int", {}, kGetStrategies, "99999999999",
               bad_strategy("2147483647"), true, {}});
  return c;
}

class Robustness : public ::testing::TestWithParam<Case> {};

TEST_P(Robustness, AnswersAndLeavesTheStateAsExpected) {
  const Case& c = GetParam();
  in_child([&] {
    TempWorkDir dir;
    Library lib;
    ASSERT_TRUE(lib.loaded()) << zor::test::SharedLibrary::error();
    load_base(lib);
    if (::testing::Test::HasFatalFailure()) return;
    const Seen before = look(lib);
    if (c.prepare) c.prepare();
    if (::testing::Test::HasFatalFailure()) return;

    StderrCapture capture;
    // A call whose call files did not open returns 8; every other returns 0.
    const int result = c.expected == cannot_open_input(c.call) ? 8 : 0;
    const zor::test::CallAnswer answer =
        lib.call(c.call, c.prepare && c.input.empty() ? std::nullopt : std::optional<std::string>(c.input));
    EXPECT_EQ(answer.result, result);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(answer.output, c.expected);

    if (c.unchanged) {
      const Seen after = look(lib);
      EXPECT_EQ(after.size, before.size);
      EXPECT_EQ(after.components, before.components);
      EXPECT_EQ(after.tests_all, before.tests_all);
      EXPECT_EQ(after.tests_fast, before.tests_fast);
    }
    for (const Then& t : c.then) {
      SCOPED_TRACE(std::string("then ") + t.call + " \"" + t.input + "\"");
      const std::string got = lib.answer(t.call, t.input);
      if (t.prefix) {
        EXPECT_EQ(got.substr(0, t.expected.size()), t.expected);
      } else {
        EXPECT_EQ(got, t.expected);
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Hostile, Robustness, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// An output file that cannot be written: the call (its input file written
// already) answers 8 on standard error, naming the file.
void expect_refused_on_stderr(const Library& lib) {
  StderrCapture capture;
  EXPECT_EQ(lib.call(kAddEvidences, std::nullopt).result, 8);
  EXPECT_EQ(capture.text(), zor::expected::cannot_open_call_file(kExchangeDir, kAddEvidences, "output"));
}

TEST(Robustness, OutputFileThatIsADirectory) {
  in_child([] {
    TempWorkDir dir;
    Library lib;
    ASSERT_TRUE(lib.loaded()) << zor::test::SharedLibrary::error();
    load_base(lib);
    const Seen before = look(lib);
    ASSERT_TRUE(write_file(TempWorkDir::input_of(kAddEvidences), "P:2"));
    const std::string out = TempWorkDir::output_of(kAddEvidences);
    std::remove(out.c_str());
    ASSERT_TRUE(std::filesystem::create_directory(out));
    expect_refused_on_stderr(lib);
    const Seen after = look(lib);
    EXPECT_EQ(after.tests_all, before.tests_all);
    EXPECT_EQ(after.tests_fast, before.tests_fast);
  });
}

TEST(Robustness, ReadOnlyExchangeDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only directory";
  in_child([] {
    TempWorkDir dir;
    Library lib;
    ASSERT_TRUE(lib.loaded()) << zor::test::SharedLibrary::error();
    load_base(lib);
    const Seen before = look(lib);
    ASSERT_TRUE(write_file(TempWorkDir::input_of(kAddEvidences), "P:2"));
    std::remove(TempWorkDir::output_of(kAddEvidences).c_str());
    ASSERT_EQ(::chmod(kExchangeDir, 0500), 0);
    expect_refused_on_stderr(lib);
    ASSERT_EQ(::chmod(kExchangeDir, 0700), 0);
    const Seen after = look(lib);
    EXPECT_EQ(after.tests_all, before.tests_all);
    EXPECT_EQ(after.tests_fast, before.tests_fast);
  });
}

}  // namespace
