// zor's command-line conventions, run as a child process: model paths of
// any shape, names that are not UTF-8, check and diagnose agreeing on what
// loads, messages that quote the file, version, help, options said in
// sentences, colour, width and the JSON envelope.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/tests/support/zor_child.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::write_file;

// Runs zor as a child process and checks what a user or script would see: exit code, output and
// error text, often to the exact byte. A test usually writes a small model into its own Scratch
// folder, by hand or through model_text, describes the call in a Launch or a plain argument list,
// and compares the Ended that comes back. Helpers further down cut tables out of the text so that
// rows and widths can be counted. The tests share no state beyond this constant path, so their
// order does not matter.
const std::string kModel = ZOR_EXAMPLE_MODEL;

// A model of n components over t tests; component c fails test c mod t
// more often than the others, so none is ambiguous for small n.
std::string model_text(int components, int tests, const std::string& prefix = "C") {
  // The header holds test names only, while each component line puts a name and the value 5000
  // before its entries, so a line has two fields more than the header.
  std::string text;
  for (int t = 0; t < tests; ++t) text += (t ? ",T" : "T") + std::to_string(t + 1);
  text += '\n';
  for (int c = 0; c < components; ++c) {
    text += prefix + std::to_string(c + 1) + ",5000";
    for (int t = 0; t < tests; ++t) {
      // The 37 added per round keeps components with the same weak test apart: with 8 tests,
      // components 0, 8 and 16 get 1000, 1037 and 1074 on the first test.
      text += "," + std::to_string(t == c % tests ? 1000 + 37 * (c / tests) : 9000);
    }
    text += '\n';
  }
  return text;
}

// ---- model paths ----

TEST(Conventions, ModelPathsWithCommasOrPastTheCallLineLoadAndAreNamedAsTyped) {
  Scratch s;
  fs::create_directory(s / "board A,B");
  fs::copy_file(kModel, s / "board A,B/m.csv");
  Launch l;
  // The child starts in the scratch folder, so the relative path below resolves there; the JSON
  // must give it back both as typed and joined to that folder.
  l.cwd = s.path();
  l.args = {"diagnose", "board A,B/m.csv", "--json"};
  const Ended comma = run(l);
  // A failed run may leave nothing to parse, so the test stops here with the error text instead of
  // failing later on a JSON exception.
  ASSERT_EQ(comma.code, 0) << comma.err;
  const json j = json::parse(comma.out);
  EXPECT_EQ(j["model"], "board A,B/m.csv");
  EXPECT_EQ(j["model_absolute"], s / "board A,B/m.csv");
  EXPECT_EQ(j["components"].size(), 3U);

  // Past the 2046 characters of a call line, in folders of 200 characters.
  std::string deep = s.path();
  // Each turn adds 201 characters, so the path ends between 2300 and 2500. Folders are made one
  // level at a time because create_directory does not create missing parents, and 200 characters
  // stay below the usual limit of 255 for one name.
  while (deep.size() < 2300) {
    deep += "/" + std::string(200, 'd');
    fs::create_directory(deep);
  }
  fs::copy_file(kModel, deep + "/m.csv");
  const Ended long_path = run({"diagnose", deep + "/m.csv", "--fail", "T2"});
  EXPECT_EQ(long_path.code, 0) << long_path.err;
  // The path stays whole; the counts take a line of their own.
  EXPECT_NE(long_path.out.find("Model " + deep + "/m.csv:\n  3 components"), std::string::npos);

  // A refusal names the path as typed, not the library's copy of it.
  write_file(s / "board A,B/bad.csv", "T1,T2\nA,5000,1000\n");
  // The launch keeps its working directory; only the arguments change.
  l.args = {"diagnose", "board A,B/bad.csv"};
  const Ended bad = run(l);
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err,
            "zor: cannot load the model board A,B/bad.csv: line 2: component 'A' has 1 matrix entry "
            "for 2 tests; the library refuses the file (zor check board A,B/bad.csv lists every "
            "finding)\n");
}

// ---- names that are not UTF-8 ----

TEST(Conventions, JsonStaysValidForLatin1NamesAndKeepsTheirBytes) {
  Scratch s;
  // The literal is split after \xe4 because a hex escape takes in every hex digit that follows, so
  // the 2 would become part of it. In the component name the space ends the escape.
  write_file(s / "latin1.csv", "T1,T\xe4" "2\nR\xb5 1,5000,1000,10000\nB,5000,10000,1000\n");
  const Ended d = run({"diagnose", s / "latin1.csv", "--json", "--fail", "T1"});
  ASSERT_EQ(d.code, 0) << d.err;
  const json j = json::parse(d.out);  // throws, failing the test, on invalid UTF-8
  // The three bytes are U+FFFD, the replacement character, standing for the one byte that was not
  // valid UTF-8.
  EXPECT_EQ(j["components"][0]["name"], "R\xEF\xBF\xBD 1");
  // The lost byte survives as readable text, a backslash followed by xb5, which is why the
  // backslash is doubled here.
  EXPECT_EQ(j["components"][0]["name_bytes"], "R\\xb5 1");
  // The extra field appears only where a name could not be given as it is, so plain names stay
  // free of it.
  EXPECT_FALSE(j["components"][1].contains("name_bytes"));
  EXPECT_EQ(j["tests"][1]["name"], "T\xEF\xBF\xBD" "2");
  EXPECT_EQ(j["tests"][1]["name_bytes"], "T\\xe42");

  // Text output prints the names as they are.
  const Ended text = run({"diagnose", s / "latin1.csv", "--fail", "T1"});
  EXPECT_NE(text.out.find("R\xb5 1"), std::string::npos) << text.out;

  // check quoting such a name in a finding.
  write_file(s / "dup.csv", "T1,T2\nR\xb5,5000,1000,9000\nR\xb5,5000,9000,1000\n");
  const Ended c = run({"check", s / "dup.csv", "--json"});
  // Exit 1 means that check had something to report, not that it failed to run.
  EXPECT_EQ(c.code, 1) << c.err;
  const json cj = json::parse(c.out);
  ASSERT_EQ(cj["findings"].size(), 1U);
  EXPECT_EQ(cj["findings"][0]["kind"], "duplicate-name");
  EXPECT_EQ(cj["findings"][0]["message_bytes"], "component name 'R\\xb5' repeats line 2");
}

// ---- check and diagnose agree on what loads ----

struct OddModel {
  // Serves as the case's key in make_odd, as its printed form and as its test name, so it must be
  // unique and hold only letters, digits and underscores.
  const char* what;
  bool loads;
  bool cannot_read;  // check reports it unreadable
};

// GoogleTest finds this by its name and prints the case in words instead of as raw bytes.
void PrintTo(const OddModel& c, std::ostream* os) { *os << c.what; }

// Holds no state of its own; the parameter says which model to make and what the commands should
// report about it.
class Agreement : public ::testing::TestWithParam<OddModel> {};

// Makes the odd model named by c.what in s and returns its path.
std::string make_odd(const OddModel& c, const Scratch& s) {
  // As a std::string the name is compared by content; comparing the char pointers would compare
  // addresses. A name that matches no line below leaves the path empty of any file.
  const std::string what = c.what;
  const std::string p = s / "m.csv";
  if (what == "good") write_file(p, model_text(3, 3));
  if (what == "header_only") write_file(p, "T1,T2\n");
  if (what == "header_of_commas") write_file(p, ",,,\nA,5000\nB,5000\n");
  if (what == "malformed_line") write_file(p, "T1,T2\nA,5000,1000,9000\nB,5000,1000\n");
  if (what == "huge_numbers") write_file(p, "T1,T2\nA,5000,99999999999999999999,9000\nB,5000,9000,1000\n");
  if (what == "directory") fs::create_directory(p);
  // Opening a fifo for reading normally waits for a writer, and none ever comes here, so a zor
  // that simply opened the model would hang.
  if (what == "fifo") ::mkfifo(p.c_str(), 0600);
  // The one case outside the scratch folder: a device that exists and opens but is no regular
  // file.
  if (what == "device") return "/dev/null";
  if (what == "unreadable") {
    write_file(p, model_text(3, 3));
    ::chmod(p.c_str(), 0);
  }
  return p;  // "missing": nothing made
}

TEST_P(Agreement, CheckAndDiagnoseAgreeAndCannotReadIsExit2) {
  const OddModel& c = GetParam();
  // Permission bits do not stop root, so the file would load and the expectation of an unreadable
  // model would not hold.
  if (std::string(c.what) == "unreadable" && ::geteuid() == 0) {
    GTEST_SKIP() << "root reads a file without read permission";
  }
  Scratch s;
  const std::string model = make_odd(c, s);

  // The same model goes through check twice and through both commands that load it. The session
  // gets a q so that it ends by itself when the model does load.
  const Ended check = run({"check", model, "--json"});
  const Ended check_text = run({"check", model});
  const Ended diagnose = run({"diagnose", model});
  const Ended session = run({"session", model}, "q\n");

  const json report = json::parse(check.out);
  EXPECT_EQ(report["loads"], c.loads) << check.out;
  EXPECT_EQ(report["readable"], !c.cannot_read) << check.out;
  // The output format must not change the exit code.
  EXPECT_EQ(check.code, check_text.code);
  if (c.loads) {
    // A model can load and still have findings: huge_numbers has an entry out of range, for which
    // check exits with 1.
    EXPECT_TRUE(check.code == 0 || check.code == 1) << check.code;
    EXPECT_EQ(diagnose.code, 0) << diagnose.err;
    EXPECT_EQ(session.code, 7) << session.err;  // quit by the person
  } else {
    EXPECT_EQ(check.code, 2);
    EXPECT_EQ(diagnose.code, 2) << diagnose.err;
    EXPECT_EQ(session.code, 2) << session.err;
    // One line, naming the model as typed.
    EXPECT_EQ(std::count(diagnose.err.begin(), diagnose.err.end(), '\n'), 1) << diagnose.err;
    // Together with the count of one newline this keeps the refusal short and tied to the path the
    // user gave.
    EXPECT_NE(diagnose.err.find(model), std::string::npos) << diagnose.err;
    EXPECT_EQ(diagnose.err.find("ZOR_BBN_Library"), std::string::npos) << diagnose.err;
    // Both commands must refuse in the same words, so a change to the message in one has to reach
    // the other.
    EXPECT_EQ(diagnose.err, session.err);
  }
  if (c.cannot_read) {
    // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
    // system's reason after the colon is left open.
    EXPECT_EQ(diagnose.err.rfind("zor: cannot read the model " + model + ": ", 0), 0U) << diagnose.err;
    EXPECT_EQ(check.err, diagnose.err);
  }
}

// The two flags are loads and cannot_read, in that order. No case sets both, since a file that
// cannot be read cannot load. The function at the end turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Conventions, Agreement,
    ::testing::Values(OddModel{"good", true, false}, OddModel{"huge_numbers", true, false},
                      OddModel{"header_only", false, false}, OddModel{"header_of_commas", false, false},
                      OddModel{"malformed_line", false, false}, OddModel{"directory", false, true},
                      OddModel{"fifo", false, true}, OddModel{"device", false, true},
                      OddModel{"missing", false, true}, OddModel{"unreadable", false, true}),
    [](const ::testing::TestParamInfo<OddModel>& p) { return std::string(p.param.what); });

TEST(Conventions, MessagesQuoteTheFileAsWritten) {
  Scratch s;
  // The entry has spaces around it and exceeds a 64-bit integer, so quoting its digits unchanged
  // shows that the message uses the file's text and not a converted number.
  write_file(s / "m.csv", "T1,T2\nA,5000, 99999999999999999999 ,9000\nB,5000,9000,1000\n");
  const Ended c = run({"check", s / "m.csv"});
  EXPECT_EQ(c.code, 1);
  EXPECT_NE(c.out.find(s / "m.csv:2:3: out-of-range: entry 99999999999999999999 is outside 0 to 10000"),
            std::string::npos)
      << c.out;

  write_file(s / "none.csv", "T1,T2\n");
  const Ended d = run({"diagnose", s / "none.csv"});
  EXPECT_EQ(d.code, 2);
  EXPECT_EQ(d.err, "zor: the model " + (s / "none.csv") +
                       " has nothing to diagnose: the file has no component line; zor needs at "
                       "least one\n");
}

// ---- version, help, unknown commands, option values ----

TEST(Conventions, VersionNamesZorAndTheLibraryItLoads) {
  const Ended v = run({"--version"});
  EXPECT_EQ(v.code, 0) << v.err;
  // The library is expected in the program's own folder, so moving one without the other breaks
  // this test.
  const std::string library = fs::path(ZOR_PROGRAM).parent_path() / "libZOR_BBN_dll.so";
  EXPECT_EQ(v.out, std::string("zor ") + ZOR_VERSION_FOR_TESTS + "\nlibrary " + library + "\n");

  Scratch s;
  const Ended missing = run({"--library", s / "none.so", "--version"});
  EXPECT_EQ(missing.code, 3);
  // zor's own version still reaches the output when the library cannot be loaded; only the library
  // line is missing, and the exit code is 3.
  EXPECT_EQ(missing.out, std::string("zor ") + ZOR_VERSION_FOR_TESTS + "\n");
  EXPECT_EQ(missing.err.rfind("zor: cannot load the reasoner library " + (s / "none.so"), 0), 0U);
}

TEST(Conventions, HelpOnACommandBothWays) {
  for (const char* command : {"diagnose", "session", "check"}) {
    const Ended a = run({"help", command});
    const Ended b = run({command, "--help"});
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(b.code, 0);
    EXPECT_NE(a.out.find(std::string("Usage: zor ") + command + " [OPTIONS] MODEL"), std::string::npos)
        << a.out;
    // Comparing the two outputs whole keeps both routes to the help text from drifting apart.
    EXPECT_EQ(a.out, b.out);
  }
  const Ended all = run({"help"});
  EXPECT_EQ(all.code, 0);
  EXPECT_NE(all.out.find("Exit codes:"), std::string::npos);
}

TEST(Conventions, UsageErrorsAreSentences) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string commands = "the commands are diagnose, session, check, evaluate, serve, plan, help";
  const Case cases[] = {
      {{"diag", kModel}, "zor: unknown command 'diag' (did you mean 'diagnose'?); " + commands + "\n"},
      {{"--library", "x.so", "frobnicate"}, "zor: unknown command 'frobnicate'; " + commands + "\n"},
      {{"help", "sesion"}, "zor: unknown command 'sesion'; " + commands + "\n"},
      {{"diagnose", kModel, "--strategy", "x"},
       "zor: --strategy takes 1 (the test most likely to fail) or 3 (the lowest expected "
       "distance), not 'x'\n"},
      {{"session", kModel, "--stop", "abc"},
       "zor: --stop takes the fault probability that ends the session, a number from 0 to 1 such "
       "as 0.95, not 'abc'\n"},
      {{"session", kModel, "--stop", "1.5"},
       "zor: --stop takes the fault probability that ends the session, a number from 0 to 1 such "
       "as 0.95, not '1.5'\n"},
      {{"diagnose", kModel, "--top", "-1"},
       "zor: --top takes how many rows to show, a whole number (0 for every row), not '-1'\n"},
      {{"--color", "yes", "check", kModel}, "zor: --color takes auto, always or never, not 'yes'\n"},
  };
  for (const Case& c : cases) {
    const Ended r = run(c.args);
    EXPECT_EQ(r.code, 64) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// ---- rows, width and grammar ----

// Component rows of diagnose's text: the lines under the ranking's header.
std::vector<std::string> ranked_rows(const std::string& out) {
  std::vector<std::string> rows;
  // The header is recognised by its Rank column; output without a ranking yields no rows.
  std::size_t at = out.find("  Rank  ");
  if (at == std::string::npos) return rows;
  at = out.find('\n', at) + 1;
  // An empty line ends the table, since its newline stands right at the start position. A closing
  // line such as "... 25 more components" is kept and counts as a row.
  for (std::size_t end; (end = out.find('\n', at)) != std::string::npos && end > at; at = end + 1) {
    const std::string row = out.substr(at, end - at);
    if (row.rfind("  a-priori:", 0) == 0) break;  // the note under the table
    rows.push_back(row);
  }
  return rows;
}

// Columns a line takes on a terminal: its UTF-8 characters.
std::size_t columns(const std::string& line) {
  // Continuation bytes in UTF-8 have the top bits 10 and are skipped, so the ellipsis, three bytes
  // long, counts as one column.
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  }));
}

std::vector<std::string> all_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the newline, so the width check measures the text alone, and a last line without
  // a newline is still included.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Conventions, TopLimitsTheRankedRowsOfTextButNeverJson) {
  Scratch s;
  write_file(s / "big.csv", model_text(40, 8));
  const Ended fit = run({"diagnose", s / "big.csv"});
  const Ended five = run({"diagnose", s / "big.csv", "--top", "5"});
  const Ended all = run({"diagnose", s / "big.csv", "--top", "0"});
  const Ended j = run({"diagnose", s / "big.csv", "--top", "5", "--json"});
  ASSERT_EQ(fit.code, 0) << fit.err;
  EXPECT_EQ(ranked_rows(fit.out).size(), 16U) << fit.out;  // 15 and the line that says so
  EXPECT_EQ(ranked_rows(fit.out).back(), "  ... 25 more components, --top 0 for all");
  ASSERT_EQ(ranked_rows(five.out).size(), 6U) << five.out;
  EXPECT_EQ(ranked_rows(five.out)[4], ranked_rows(fit.out)[4]);
  // Every table, the tests' too, keeps to --top.
  EXPECT_NE(five.out.find("  ... 3 more candidates, --top 0 for all"), std::string::npos) << five.out;
  const std::size_t tests_at = five.out.find("\nTests\n");
  const std::string tests = five.out.substr(tests_at, five.out.find("\n\n", tests_at + 1) - tests_at);
  EXPECT_NE(tests.find("\n  5  T5  "), std::string::npos) << tests;
  EXPECT_EQ(tests.find("\n  6  T6  "), std::string::npos) << tests;
  EXPECT_NE(tests.find("\n  ... 3 more untested, --top 0 for all"), std::string::npos) << tests;
  EXPECT_EQ(ranked_rows(all.out).size(), 40U);
  EXPECT_EQ(all.out.find("--top 0 for all"), std::string::npos);
  EXPECT_EQ(json::parse(j.out)["components"].size(), 40U);

  const Ended session = run({"session", s / "big.csv", "--top", "5"}, "q\n");
  const std::string suspects = session.out.substr(session.out.find("Suspects:"));
  EXPECT_EQ(std::count(suspects.begin(), suspects.begin() + static_cast<long>(suspects.find('\n')), '.'), 5)
      << suspects;
}

TEST(Conventions, LongNamesAreCutToCOLUMNSInTablesOnly) {
  Scratch s;
  // 25 characters and 60 more make 85, wider than either width tried here, so the name has to be
  // cut in both.
  const std::string long_name = "Power_supply_board_relay_" + std::string(60, 'x');
  write_file(s / "m.csv", "T1,T2\n" + long_name + ",5000,1000,9000\nB,5000,9000,1000\n");
  Launch l;
  l.args = {"diagnose", s / "m.csv"};
  // Sets the width without a terminal: the output of run is captured, yet must keep to 72 columns.
  l.env["COLUMNS"] = "72";
  const Ended narrow = run(l);
  ASSERT_EQ(narrow.code, 0) << narrow.err;
  for (const std::string& line : all_lines(narrow.out)) EXPECT_LE(columns(line), 72U) << line;
  EXPECT_EQ(narrow.out.find(long_name), std::string::npos);
  // The name gets the room first: the bar and the a-priori column go, and
  // 72 columns less rank and fault (18) leave 54 for it.
  EXPECT_NE(narrow.out.find("  " + long_name.substr(0, 53) + "\xE2\x80\xA6  "), std::string::npos)
      << narrow.out;
  EXPECT_EQ(narrow.out.find("####"), std::string::npos) << narrow.out;

  // Without COLUMNS, the terminal's own width: 64 less 18 leave 46.
  l.env.erase("COLUMNS");
  // Colour codes could stand between the spaces and the name and spoil the search for them. This
  // must stay the last argument, because it is replaced through back() further on.
  l.args.push_back("--color=never");
  const std::string terminal = on_terminal(l, 64);
  EXPECT_NE(terminal.find("  " + long_name.substr(0, 45) + "\xE2\x80\xA6  "), std::string::npos)
      << terminal;

  l.args.back() = "--json";
  // Cutting is for tables only; JSON gives all 85 characters.
  EXPECT_EQ(json::parse(run(l).out)["components"][0]["name"], long_name);
  l.args = {"check", s / "m.csv", "--json"};
  // The model is rewritten with the long name twice, so that check has a finding whose message
  // quotes the name.
  write_file(s / "m.csv", "T1,T2\n" + long_name + ",5000,1000,9000\n" + long_name + ",5000,9000,1000\n");
  EXPECT_NE(run(l).out.find("'" + long_name + "'"), std::string::npos);
}

TEST(Conventions, CountsOfOneAreSingular) {
  Scratch s;
  // One component and one test are the smallest model with something to diagnose, and both counts
  // must lose their plural s.
  write_file(s / "one.csv", "T1\nA,5000,1000\n");
  const Ended d = run({"diagnose", s / "one.csv"});
  EXPECT_NE(d.out.find("Model " + (s / "one.csv") + ": 1 component, 1 test\n"), std::string::npos) << d.out;
  const Ended c = run({"check", s / "one.csv"});
  EXPECT_NE(c.out.find(": 1 test, 1 component, no findings\n"), std::string::npos) << c.out;
  write_file(s / "fewer.csv", "T1,T2\nA,5000,1000\n");
  const Ended f = run({"check", s / "fewer.csv"});
  // Singular and plural are chosen for each number separately: 1 entry, 2 tests.
  EXPECT_NE(f.out.find("component 'A' has 1 matrix entry for 2 tests"), std::string::npos) << f.out;
}

// ---- colour ----

TEST(Conventions, ColourFollowsTheFlagNOCOLORAndTERM) {
  struct Case {
    const char* what;
    std::vector<std::string> flag;
    std::map<std::string, std::optional<std::string>> env;
    bool terminal;
    bool colour;
  };
  // The cases fix the order of precedence: the flag wins over everything, then a NO_COLOR that is
  // not empty or TERM=dumb turns colour off, and otherwise a terminal gets colour and a file does
  // not.
  const Case cases[] = {
      {"terminal", {}, {{"TERM", "xterm"}}, true, true},
      {"NO_COLOR set", {}, {{"NO_COLOR", "1"}, {"TERM", "xterm"}}, true, false},
      {"NO_COLOR empty", {}, {{"NO_COLOR", ""}, {"TERM", "xterm"}}, true, true},
      {"TERM=dumb", {}, {{"TERM", "dumb"}}, true, false},
      {"never on a terminal", {"--color", "never"}, {{"TERM", "xterm"}}, true, false},
      {"always into a file", {"--color=always"}, {{"NO_COLOR", "1"}}, false, true},
      {"a file", {}, {{"TERM", "xterm"}}, false, false},
  };
  for (const Case& c : cases) {
    Launch l;
    l.args = c.flag;
    // The flag is already in the list, so --color comes before the command, as an option of zor
    // itself.
    for (const char* a : {"diagnose", kModel.c_str(), "--fail", "T2"}) l.args.emplace_back(a);
    l.env = c.env;
    const std::string out = c.terminal ? on_terminal(l) : run(l).out;
    // Shows that the command did its work; without this, an empty output would pass every case
    // that expects no colour.
    EXPECT_NE(out.find("recommended"), std::string::npos) << c.what << ": " << out;
    // Escape followed by an opening bracket begins a terminal control sequence, so finding one
    // means colour was written.
    EXPECT_EQ(out.find("\x1b[") != std::string::npos, c.colour) << c.what;
  }
}

TEST(Conventions, NoBusySignOnATerminalForAQuickStep) {
  Launch l;
  l.args = {"diagnose", kModel, "--fail", "T2"};
  const OnTerminal t = run_on_terminal(l, 0, true);
  EXPECT_EQ(t.ended.code, 0);
  EXPECT_NE(t.ended.out.find("recommended"), std::string::npos);
  // What reached the terminal is kept apart from the answer in ended.out, so a single stray
  // character of a progress sign would show here.
  EXPECT_EQ(t.terminal, "");
}

// ---- the JSON envelope ----

TEST(Conventions, EveryJsonDocumentCarriesVersionSchemaAndBothPaths) {
  Scratch s;
  fs::copy_file(kModel, s / "m.csv");
  for (const char* command : {"diagnose", "check"}) {
    Launch l;
    l.cwd = s.path();
    // The leading ./ must come back in model, which repeats the typed path, but be gone from
    // model_absolute.
    l.args = {command, "./m.csv", "--json"};
    const Ended r = run(l);
    ASSERT_EQ(r.code, 0) << command << ": " << r.err;
    // The ordered type keeps the keys as written. Plain json sorts them, and begin() would then
    // give the alphabetically first key instead of the document's first.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(j.begin().key(), "zor_version") << command;
    EXPECT_EQ(j["zor_version"], ZOR_VERSION_FOR_TESTS);
    EXPECT_EQ(j["schema"], 1);
    EXPECT_EQ(j["model"], "./m.csv");
    EXPECT_EQ(j["model_absolute"], s / "m.csv");
  }
}

}  // namespace
