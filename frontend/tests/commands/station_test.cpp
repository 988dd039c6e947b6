// zor as a technician and a test engineer meet it at a station: a typed test
// is the test meant, records are never lost or written over, files come as
// stations write them, the screen fits, and every ending cleans up. zor run
// as a child process.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/files/checksum.hpp"
#include "frontend/tests/support/browser.hpp"
#include "frontend/tests/support/zor_child.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::read_file;
using zor::test::write_file;

// The path comes from a build macro. Many expectations below rest on this model's content: it has
// tests T1, T2 and T3, and with --choose score and no costs T2 is the first test recommended, so a
// bare answer such as "f" is an answer about T2.
const std::string kModel = ZOR_EXAMPLE_MODEL;
// A and B have identical rows: a group once C is ruled out.
const std::string kPair = "T1,T2\nA,5000,1000,9000\nB,5000,1000,9000\nC,5000,9000,1000\n";
// The same, but a failed T1 rules C out entirely (its fault probability 0).
const std::string kPairRulesOut = "T1,T2\nA,5000,1000,9000\nB,5000,1000,9000\nC,5000,10000,1000\n";

// getline drops the newline, and a newline at the end of the text adds no empty last entry:
// "a\nb\n" gives two lines. Blank lines in the middle stay as empty strings.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Reads a log as one JSON value per line. json::parse throws on a line that is not complete JSON,
// so a half-written or blank line fails the calling test instead of being passed over.
std::vector<json> records(const std::string& log) {
  std::vector<json> out;
  for (const std::string& line : lines_of(read_file(log))) out.push_back(json::parse(line));
  return out;
}

// Columns a line takes: its UTF-8 characters.
std::size_t columns(const std::string& line) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for them and
  // they are not counted. The ellipsis E2 80 A6 is three bytes but counts as one column.
  return static_cast<std::size_t>(std::count_if(
      line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

// ---- a typed test is the test meant ----

struct Typed {
  // Also becomes the test's name once its punctuation is replaced, so two cases must still differ
  // after that.
  const char* what;
  // The first line of the model. The rows below it are the same for every case, so only the test
  // names vary.
  std::string header;
  std::vector<std::string> args;
  // The exit code also decides which stream is compared: 0 looks in standard output, anything else
  // in standard error.
  int code;
  std::string out_or_err;  // a piece of standard output (code 0) or the error line
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's description in
// a failure, instead of the raw bytes of the struct.
void PrintTo(const Typed& c, std::ostream* os) { *os << c.what; }

class TypedTest : public ::testing::TestWithParam<Typed> {};

TEST_P(TypedTest, NumbersAreTheTablesNumbersAndANameWins) {
  const Typed& c = GetParam();
  Scratch s;
  // Each row has its low value in a different column, so every test sets another component apart
  // and one failed test is enough for a diagnosis that ends with code 0.
  write_file(s / "m.csv", c.header + "\nA,5000,1000,9000,9000\nB,5000,9000,1000,9000\nC,5000,9000,9000,1000\n");
  std::vector<std::string> args{"diagnose", s / "m.csv"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Ended r = run(args);
  EXPECT_EQ(r.code, c.code) << r.err;
  // A success is checked for one row of the table only. A refusal must match standard error from
  // first to last character, so any additional line or changed word fails the case.
  if (c.code == 0) {
    EXPECT_NE(r.out.find(c.out_or_err), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(r.err, c.out_or_err);
  }
}

// The pieces show a test's number, then its name. With header "T1,T2,7" the argument 7 can only be
// the name of test 3. With "2,T2,T3" the argument 2 fits test 1 by name and T2 by number, so it is
// refused with 64 rather than settled by a guess. With "1,1,T3" the name fits two tests, and #2
// picks the second.
INSTANTIATE_TEST_SUITE_P(
    Station, TypedTest,
    ::testing::Values(
        Typed{"a number counts from 1", "T1,T2,T3", {"--fail", "2"}, 0, "  2  T2    failed"},
        Typed{"a number with its sign", "T1,T2,T3", {"--fail", "#3"}, 0, "  3  T3    failed"},
        Typed{"a name made of digits wins", "T1,T2,7", {"--fail", "7"}, 0, "  3  7     failed"},
        Typed{"a name that is another test's number is refused", "2,T2,T3", {"--fail", "2"}, 64,
              "zor: '2' is both the name of test #1 and the number of T2 (#2); zor cannot tell which is "
              "meant: give #1 for the one, #2 for the other\n"},
        Typed{"a name of two tests asks for the number", "1,1,T3", {"--fail", "1"}, 64,
              "zor: '1' is the name of tests #1 and #2; give the one meant by its number, #1 or #2\n"},
        Typed{"the number then decides", "1,1,T3", {"--fail", "#2"}, 0, "  2  1     failed"}),
    [](const ::testing::TestParamInfo<Typed>& p) {
      // GoogleTest takes only letters, digits and underscores in these names, so "a number counts
      // from 1" becomes a_number_counts_from_1. The cast is needed because isalnum is undefined
      // for negative char values.
      std::string name = p.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(Station, ResultsFilesTakeTheSameNumbers) {
  Scratch s;
  write_file(s / "run.csv", "test,outcome\n#2,F\n");
  const Ended r = run({"diagnose", kModel, "--results", s / "run.csv", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["tests"][1]["outcome"], "failed");
  EXPECT_EQ(j["tests"][2]["outcome"], "unknown");
}

// ---- records ----

TEST(Station, RecordsNeverWriteOverAnInput) {
  Scratch s;
  const std::string victim = s / "victim.csv";
  write_file(victim, read_file(kModel));
  ASSERT_EQ(::symlink(victim.c_str(), (s / "alias.html").c_str()), 0);
  ASSERT_EQ(::link(victim.c_str(), (s / "hard.jsonl").c_str()), 0);
  write_file(s / "costs.csv", "T1,2\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--report", victim}, "zor: --report " + victim + " is the model zor reads; zor never writes over an "
                                                          "input: name another file\n"},
      {{"--log", victim}, "zor: --log " + victim + " is the model zor reads; zor never writes over an input: "
                                                    "name another file\n"},
      {{"--report", s / "alias.html"}, "zor: --report " + (s / "alias.html") + " is the model zor reads"},
      {{"--log", s / "hard.jsonl"}, "zor: --log " + (s / "hard.jsonl") + " is the model zor reads"},
      {{"--costs", s / "costs.csv", "--log", s / "costs.csv"},
       "zor: --log " + (s / "costs.csv") + " is the costs file zor reads"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"session", victim};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ended r = run(args, "f\n");
    EXPECT_EQ(r.code, 64) << c.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(read_file(victim), read_file(kModel)) << "the model was written over";
    EXPECT_EQ(read_file(s / "costs.csv"), "T1,2\n");
  }
}

TEST(Station, TheLogAppendsEachRecordWithItsSessionAndTheFirstNamesTheModel) {
  Scratch s;
  const std::string log = s / "station.jsonl";
  write_file(log, "{\"earlier\":true}\n");
  ASSERT_EQ(run({"session", kModel, "--no-confirm", "--log", log}, "T1 f\n").code, 0);
  ASSERT_EQ(run({"session", kModel, "--log", log}, "q\n").code, 7);
  const std::vector<json> r = records(log);
  ASSERT_GE(r.size(), 5U);
  EXPECT_TRUE(r[0]["earlier"].get<bool>()) << "the earlier content was lost";
  const std::string first = r[1]["session"];
  const std::string second = r.back()["session"];
  EXPECT_EQ(first.size(), 16U);
  EXPECT_NE(first, second);
  std::size_t starts = 0;
  for (std::size_t i = 1; i < r.size(); ++i) {
    ASSERT_TRUE(r[i].contains("session")) << r[i];
    if (r[i]["action"] != "start") continue;
    ++starts;
    EXPECT_FALSE(r[i]["started"].get<std::string>().empty());
    EXPECT_EQ(r[i]["model_absolute"], kModel);
    EXPECT_EQ(r[i]["model_sha256"], zor::frontend::sha256_hex(read_file(kModel)));
  }
  EXPECT_EQ(starts, 2U);
}

TEST(Station, Sha256IsTheStandardDigest) {
  // FIPS 180-4's examples: one block, and two blocks.
  EXPECT_EQ(zor::frontend::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // This message is 56 bytes long. Padding adds at least 9 more, one marker byte and eight for the
  // length, which makes 65 and spills into a second 64-byte block.
  EXPECT_EQ(zor::frontend::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(zor::frontend::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Station, AnInterruptedSessionWritesItsEndRecordAndFinishesTheReport) {
  Scratch s;
  const std::string log = s / "log.jsonl";
  const std::string page = s / "page.html";
  // With --choose score the first question is about T2, so the bare "f" below records T2 as
  // failed.
  const WaitingSession session({"session", kModel, "--choose", "score", "--log", log, "--report", page});
  ASSERT_TRUE(session.ready());
  session.answer("f\n");
  // Waiting for the next question makes sure the answer has been taken in before the signal is
  // sent. Without it the signal could arrive while the path is still empty, and the report would
  // not say "T2 failed".
  ASSERT_TRUE(session.prompted("Outcome of T3"));
  ::kill(session.child().pid, SIGTERM);
  const Ended r = finish(session.child());
  // The process must really end by the signal, while the log's end record gives the code a shell
  // would show for it: 128 + 15 = 143.
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_TRUE(empty_dir(session.tmp()));
  const std::vector<json> rec = records(log);
  ASSERT_FALSE(rec.empty());
  EXPECT_EQ(rec.back()["action"], "end");
  EXPECT_EQ(rec.back()["outcome"], "interrupted");
  EXPECT_EQ(rec.back()["exit_code"], 128 + SIGTERM);
  const std::string html = read_file(page);
  // The finished page must carry the closing sentence, and the text of a session still running
  // must be gone from it.
  EXPECT_NE(html.find("Interrupted before a conclusion; path so far: T2 failed."), std::string::npos);
  EXPECT_EQ(html.find("Session in progress"), std::string::npos);
}

TEST(Station, SessionJsonAndLogHoldEverySuspectAboveZero) {
  Scratch s;
  write_file(s / "amb.csv", kPairRulesOut);
  const std::string log = s / "log.jsonl";
  const Ended r = run({"session", s / "amb.csv", "--no-confirm", "--json", "--top", "1", "--log", log}, "f\n");
  ASSERT_EQ(r.code, 5) << r.err;
  const json j = json::parse(r.out);
  ASSERT_EQ(j["suspects"].size(), 2U) << j["suspects"];  // A and B; C is at 0
  for (const json& x : j["suspects"]) EXPECT_GT(x["fault"].get<double>(), 0.0);
  EXPECT_EQ(records(log).front()["suspects"].size(), 3U);  // at the start all three are suspects
}

// ---- station files ----

TEST(Station, AByteOrderMarkIsSkippedByZorAndReportedByCheck) {
  Scratch s;
  // The three bytes of the UTF-8 byte-order mark. They are put before the model, the results and
  // the costs, so each of the three readers has to step over them.
  const std::string bom = "\xEF\xBB\xBF";
  write_file(s / "m.csv", bom + read_file(kModel));
  write_file(s / "run.csv", bom + "test,outcome\nT2,f\n");
  write_file(s / "costs.csv", bom + "test,cost\nT3,4\n");
  // The mark is a finding and check ends with 1, yet diagnose below still reads the same model.
  const Ended check = run({"check", s / "m.csv"});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.out.find(":1:1: byte-order-mark: the file starts with a UTF-8 byte-order mark, which the "
                           "library reads as part of the first test's name 'T1'"),
            std::string::npos)
      << check.out;
  const Ended d = run({"diagnose", s / "m.csv", "--fail", "T1", "--results", s / "run.csv", "--costs",
                       s / "costs.csv", "--json"});
  ASSERT_EQ(d.code, 4) << d.err;  // T1 and T2 failed: no single component
  const json j = json::parse(d.out);
  // Each value proves one file was read past its mark: the name T1 comes from the model, the
  // failed T2 from the results, and the cost 4 from the costs.
  EXPECT_EQ(j["tests"][0]["name"], "T1");
  EXPECT_EQ(j["tests"][1]["outcome"], "failed");
  EXPECT_EQ(j["tests"][2]["cost"], 4.0);
}

TEST(Station, QuotedFieldsAndOtherSeparatorsAreFindingsWithWhatToChange) {
  Scratch s;
  write_file(s / "quoted.csv", "\"T1\",T2\nA,5000,1000,9000\nB,5000,9000,1000\n");
  write_file(s / "semi.csv", "T1;T2\nA;5000;1000;9000\nB;5000;9000;1000\n");
  // Quotes are a finding that leaves the file readable, hence code 1. Semicolons leave no usable
  // fields, hence code 2, both from check and from diagnose.
  const Ended q = run({"check", s / "quoted.csv"});
  EXPECT_EQ(q.code, 1);
  EXPECT_NE(q.out.find(":1:1: quoted-field: field \"T1\" is in quotes; the library keeps the quotes: save "
                       "the file without them (T1 rather than \"T1\")"),
            std::string::npos)
      << q.out;
  const Ended semi = run({"check", s / "semi.csv"});
  EXPECT_EQ(semi.code, 2);
  EXPECT_NE(semi.out.find(":1: separator: the fields are separated by ';' where the library takes only "
                          "commas"),
            std::string::npos)
      << semi.out;
  const Ended d = run({"diagnose", s / "semi.csv"});
  EXPECT_EQ(d.code, 2);
  EXPECT_NE(d.err.find("line 1: the fields are separated by ';'"), std::string::npos) << d.err;
}

TEST(Station, ResultsAndCostsComeFromStandardInputPipesAndFifos) {
  Scratch s;
  Launch l;
  // "-" stands for standard input, which is supplied from the file set in stdin_path below. That
  // file has no "test,outcome" heading, so the heading is optional.
  l.args = {"diagnose", kModel, "--results", "-", "--json"};
  Scratch io;
  l.tmpdir = io / "tmp";
  fs::create_directory(l.tmpdir);
  write_file(io / "in", "T2,f\n");
  l.stdin_path = io / "in";
  const Ended r = finish(start(l, io));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["tests"][1]["outcome"], "failed");

  // A FIFO, as a process substitution hands one over.
  const std::string fifo = s / "costs";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until something opens it for reading. The writer therefore
  // needs its own thread: on the test's thread it would wait for a zor that has not been started
  // yet. Closing the descriptor afterwards gives zor its end of file.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const std::string text = "T3,5\n";
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, text.data(), text.size()), 5);
      ::close(fd);
    }
  });
  const Ended c = run({"diagnose", kModel, "--costs", fifo, "--json"});
  writer.join();
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(json::parse(c.out)["tests"][2]["cost"], 5.0);
}

// ---- costs ----

TEST(Station, CostsAreDecimalPositiveAndAddUpToAFiniteTotal) {
  Scratch s;
  struct Case {
    std::string costs;
    int code;
    std::string err;
  };
  // 1e-310 is below the smallest normal double, about 2.2e-308, but still positive, so it is
  // accepted. Each 1.7e308 is finite by itself, but together they make 3.4e308, beyond the largest
  // double of about 1.8e308, so the total needs its own check. strtod would take "0x10", "+2" and
  // "nan", which is why each has a case that expects a refusal.
  const Case cases[] = {
      {"T1,1e-310\n", 0, ""},
      {"T1,1.7e308\nT2,1.7e308\n", 64, "the costs add up to more than 1e+300, which zor cannot sum"},
      {"T1,0x10\n", 64, ":1: cost '0x10' is not a positive decimal number"},
      {"T1,+2\n", 64, ":1: cost '+2' is not a positive decimal number"},
      {"T1,nan\n", 64, ":1: cost 'nan' is not a positive decimal number"},
  };
  for (const Case& c : cases) {
    write_file(s / "c.csv", c.costs);
    const Ended r = run({"diagnose", kModel, "--costs", s / "c.csv", "--json"});
    EXPECT_EQ(r.code, c.code) << c.costs << r.err;
    if (c.code == 0) {
      // Compared exactly, so the tiny cost must pass through the JSON unrounded. The value is
      // written out here because only one case succeeds; another accepted case would need its
      // expected cost in the table.
      EXPECT_EQ(json::parse(r.out)["tests"][0]["cost"], 1e-310);
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

// ---- the screen ----

TEST(Station, FortyColumnsHoldEveryLine) {
  Scratch s;
  write_file(s / "long.csv",
             "Check main board supply,Check relay coil\nMain board power supply unit,5000,1000,9000\n"
             "Relay module on the back plane,5000,9000,1000\n");
  for (const char* args : {"diagnose", "session"}) {
    Launch l;
    // A path relative to the model's folder: a long TMPDIR cannot be broken.
    l.cwd = s.path();
    l.args = {args, "long.csv"};
    l.env["COLUMNS"] = "40";
    const Ended r = run(l, "q\n");
    for (const std::string& line : lines_of(r.out)) EXPECT_LE(columns(line), 40U) << args << ": " << line;
    // The names get the room: cut only as far as 40 columns need.
    EXPECT_EQ(r.out.find("Main boa\xE2\x80\xA6"), std::string::npos) << r.out;
  }
}

TEST(Station, SessionLinesWrapAtWordsToTheTerminal) {
  Launch l;
  l.args = {"session", kModel, "--choose", "score"};
  l.env["COLUMNS"] = "50";
  const Ended r = run(l, "q\n");
  for (const std::string& line : lines_of(r.out)) {
    EXPECT_LE(columns(line), 50U) << line;
  }
  // Words stay whole: joined again, the lines give the long line back.
  std::string joined;
  // Undoes the wrapping. A line that starts with two spaces is taken as a continuation and joined
  // with one space; any other line starts anew. So "score" followed by "  0.332120, highest"
  // becomes "score 0.332120, highest". Other indented lines get joined too, which does no harm as
  // only one phrase is looked for.
  for (const std::string& line : lines_of(r.out)) {
    // A blank line gives npos here, and substr would throw on it, so it is replaced by an empty
    // string below.
    const std::size_t text = line.find_first_not_of(' ');
    joined += (line.rfind("  ", 0) == 0 && !joined.empty() ? " " : "\n") +
              (text == std::string::npos ? std::string() : line.substr(text));
  }
  // The phrase is 66 characters long and cannot fit on a line of 50, so finding it shows both that
  // it was wrapped and that no word was split.
  EXPECT_NE(joined.find("(#2, score 0.332120, highest probability of failing per unit cost)"),
            std::string::npos)
      << r.out;
}

TEST(Station, TopLimitsEveryTableAndSaysWhatWasCut) {
  const std::string model = std::string(ZOR_BENCH_MODELS) + "/random100.csv";
  const Ended r = run({"diagnose", model, "--top", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_LT(lines_of(r.out).size(), 40U) << r.out;
  EXPECT_NE(r.out.find("more untested, --top 0 for all"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("more components, --top 0 for all"), std::string::npos);
}

// ---- conventions ----

TEST(Station, BareZorAndHelpPrintTheCommands) {
  // The vector type is spelled out because run also takes a Launch, and empty braces could stand
  // for either.
  const Ended bare = run(std::vector<std::string>{});
  const Ended help = run({"help"});
  const Ended dash = run({"--help"});
  EXPECT_EQ(bare.code, 0);
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(bare.out, dash.out);
  EXPECT_EQ(help.out, dash.out);
  EXPECT_NE(help.out.find("\n  session "), std::string::npos) << help.out;
  EXPECT_NE(run({"help", "exit-codes"}).out.find("  64  usage error"), std::string::npos);
}

TEST(Station, CommandHelpShowsValueFormsAndPointsToTheExitCodes) {
  const Ended r = run({"session", "--help"});
  ASSERT_EQ(r.code, 0);
  // The space after each value form fixes its whole name: "--top N " would not match a longer word
  // beginning with N.
  for (const char* piece : {"--stop P ", "--costs FILE ", "--fail TEST ", "--top N ", "--color WHEN ",
                            "Exit codes: zor help exit-codes"}) {
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece << " in\n" << r.out;
  }
  // No option may show the general word TEXT as its value, and the table of exit codes must be
  // pointed to, not copied into each command's help.
  EXPECT_EQ(r.out.find("TEXT"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("  64  usage error"), std::string::npos) << "the whole table repeated";
}

TEST(Station, ParseErrorsAreSentencesAndJsonFailuresAnErrorObject) {
  const Ended extra = run({"diagnose", kModel, "T1", "--fail", "T2"});
  EXPECT_EQ(extra.code, 64);
  EXPECT_EQ(extra.err, "zor: unexpected argument 'T1': zor diagnose takes one MODEL; tests go after --fail "
                       "or --pass, e.g. --fail T1\n");
  EXPECT_EQ(run({"diagnose", kModel, "--fail"}).err, "zor: --fail needs a value, e.g. --fail T1\n");
  // Four kinds of failure: a model that cannot be opened, a test the model does not have, a value
  // out of range, and a missing argument. With --json each must report in the same shape.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"diagnose", "/nonexistent.csv", "--json"},
        std::vector<std::string>{"diagnose", kModel, "--fail", "T9", "--json"},
        std::vector<std::string>{"session", kModel, "--stop", "2", "--json"},
        std::vector<std::string>{"diagnose", "--json"}}) {
    const Ended r = run(args);
    ASSERT_NE(r.code, 0);
    // parse accepts nothing after the value, so standard output must hold the error object alone.
    // Standard error still carries the same sentence, with "zor: " before it and a newline after
    // it.
    const json j = json::parse(r.out);
    EXPECT_EQ(j["exit_code"], r.code) << r.out;
    EXPECT_EQ("zor: " + j["error"].get<std::string>() + "\n", r.err);
  }
}

// ---- session details ----

TEST(Station, CandidateTableShowsTheFigureItIsSortedBy) {
  Scratch s;
  write_file(s / "c.csv", "T2,4\n");
  const Ended r = run({"diagnose", kModel, "--choose", "score", "--costs", s / "c.csv"});
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Score  Per cost  Cost"), std::string::npos) << r.out;
  // T2 fails with probability 1/3 at the start (never for C1, half the time
  // for C2 and C3); at cost 4 that is 0.0833 per unit, so it comes last
  // although its score is the highest.
  const std::size_t table = r.out.find("Per cost");
  // The search starts at the table's heading, so a T2 row printed earlier in the output is not
  // taken for the candidate's row.
  const std::size_t row = r.out.find("  T2    ", table);
  ASSERT_NE(row, std::string::npos);
  const std::string line = r.out.substr(row, r.out.find('\n', row) - row);
  // Only two decimals are looked for, as the model's exact score is 0.332120 and not a full third;
  // divided by 4 it gives 0.0830.
  EXPECT_NE(line.find("  0.33"), std::string::npos) << line;
  EXPECT_NE(line.find("  0.08"), std::string::npos) << line;
  // A later position in the text means a lower place in the table, so T2 below T3 shows that the
  // order follows the cost-weighted figure.
  EXPECT_GT(row, r.out.find("  T3    ", table)) << r.out;
}

TEST(Station, TheLogSaysRecommendedWhenTheTypedTestIsTheRecommendedOne) {
  Scratch s;
  const std::string log = s / "log.jsonl";
  // T2 is the first recommendation, so typing its name still counts as following it. After T2 has
  // failed zor asks about T3, so T1 is the technician's own choice.
  ASSERT_EQ(run({"session", kModel, "--choose", "score", "--log", log}, "T2 f\nT1 p\nq\n").code, 7);
  // Record 0 is the start of the session, so the two answers are at 1 and 2.
  const std::vector<json> r = records(log);
  ASSERT_GE(r.size(), 3U);
  EXPECT_EQ(r[1]["test"], "T2");
  EXPECT_EQ(r[1]["chosen"], "recommended");
  EXPECT_EQ(r[2]["test"], "T1");
  EXPECT_EQ(r[2]["chosen"], "typed");
}

TEST(Station, TheSuspectsLineNamesAGroupBeforeTheEnd) {
  Scratch s;
  write_file(s / "m.csv", kPair);
  const Ended r = run({"session", s / "m.csv", "--stop", "0.99", "--choose", "score"}, "q\n");
  EXPECT_NE(r.out.find("Group:     A and B together 0.6"), std::string::npos) << r.out;
}

// The page as the browser lays it out: every text of the chart inside the
// picture, the group's sum drawn, undone steps in the path table.
TEST(Station, TheReportDrawsTheGroupShowsUndoneStepsAndKeepsLabelsWhole) {
  if (zor::test::chromium_path().empty()) GTEST_SKIP() << "no Chromium to render the page";
  Scratch s;
  write_file(s / "m.csv", kPairRulesOut);
  const std::string page = s / "page.html";
  // T1 failed rules C out: A or B. T2 passed is recorded, then taken back.
  const Ended r = run({"session", s / "m.csv", "--no-confirm", "--report", page, "--fail", "T1"}, "T2 p\nundo\n\n");
  ASSERT_EQ(r.code, 5) << r.out;
  const std::string html = read_file(page);
  const std::string prefix = "<g class=\"group\" data-name=\"";
  const std::size_t group = html.find(prefix);
  ASSERT_NE(group, std::string::npos) << html;
  const std::size_t at = group + prefix.size();
  const std::string name = html.substr(at, html.find('"', at) - at);
  EXPECT_TRUE(name == "A + B" || name == "B + A") << name;
  EXPECT_NE(html.find("<tr class=\"undone\"><td>2</td><td>T2</td><td>passed (undone)</td>"), std::string::npos)
      << html;
  // A copy that measures every text of the chart and writes what falls
  // outside into the page.
  std::string measured = html;
  measured.insert(measured.rfind("</body>"),
                  "<pre id=\"cut\"></pre><script>const svg=document.getElementById('chart');"
                  "const box=svg.getBoundingClientRect();let cut=[];"
                  "for(const t of svg.querySelectorAll('text')){const b=t.getBoundingClientRect();"
                  "if(b.left<box.left-0.5||b.right>box.right+0.5||b.top<box.top-0.5||b.bottom>box.bottom+0.5)"
                  "cut.push(t.textContent);}document.getElementById('cut').textContent="
                  "'measured '+svg.querySelectorAll('text').length+' cut ['+cut.join('|')+']';</script>");
  write_file(s / "measured.html", measured);
  const std::string dom = zor::test::rendered_dom(s / "measured.html");
  ASSERT_FALSE(dom.empty());
  EXPECT_NE(dom.find(" cut []</pre>"), std::string::npos) << dom.substr(dom.find("<pre id=\"cut\">"));
  EXPECT_EQ(dom.find("measured 0 "), std::string::npos);
}

// ---- the dialogue's rules ----

TEST(Station, DialogueRules) {
  struct Case {
    const char* what;
    std::string answers;
    // Pieces that must appear in this order, each after the end of the one before it.
    std::vector<std::string> in_order;
    // Pieces that must appear nowhere in the output, wherever the ordered pieces were found.
    std::vector<std::string> absent;
  };
  Scratch s;
  write_file(s / "c.csv", "T1,2\nT2,3\nT3,5\n");
  // With costs 2, 3 and 5, the total shows which steps were charged. Skipping T1 and then passing
  // it must give "Cost: 2" and list T1 once; a skip alone gives "Cost: 0".
  const Case cases[] = {
      {"bare undo takes back the last answer", "T1 p\nT3 p\nundo\nq\n",
       {"Undone: T3", "Stopped. Path: T1 passed\n"}, {"Undone: T1"}},
      {"an answered test is not answered again", "T1 p\nT1 f\nq\n",
       {"T1 is already passed; undo T1 first\n", "Stopped. Path: T1 passed\n"}, {"T1 failed"}},
      // With these costs T1 is recommended first.
      {"a skip answered later leaves the path", "s\nT1 p\nq\n",
       {"Stopped. Path: T1 passed\n", "Cost: 2\n"}, {"T1 skipped, T1"}},
      {"skipped steps cost nothing", "s\nq\n", {"Stopped. Path: T1 skipped\n", "Cost: 0\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ended r = run({"session", kModel, "--choose", "score", "--costs", s / "c.csv"}, c.answers);
    std::size_t at = 0;
    for (const std::string& piece : c.in_order) {
      const std::size_t found = r.out.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece << " in\n" << r.out;
      // Moves past the piece just found, so the same stretch of output cannot satisfy two
      // expectations.
      at = found + piece.size();
    }
    for (const std::string& piece : c.absent) EXPECT_EQ(r.out.find(piece), std::string::npos) << r.out;
  }
}

// ---- endings ----

// The shim raises SIGTERM at the named moment; the folder must go all the same.
TEST(Station, ASignalWhileTheFolderIsMadeOrRemovedLeavesNothing) {
  // The two moments at which the folder is only just coming into being or just going away.
  for (const char* moment : {"mkdtemp", "rmdir"}) {
    SCOPED_TRACE(moment);
    Launch l;
    l.args = {"diagnose", kModel, "--fail", "T2"};
    l.env["LD_PRELOAD"] = ZOR_SIGNAL_SHIM;
    // Under AddressSanitizer the shim loads before its runtime, which it
    // would otherwise refuse; the shim allocates nothing.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Added after any options already set, with a colon as the separator. The null check is needed
    // because a std::string cannot be built from a null pointer.
    l.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    l.env["ZOR_SHIM_SIGTERM"] = moment;
    const Ended r = run(l);  // checks that the folder is gone
    EXPECT_EQ(r.signal, SIGTERM) << r.code << r.err;
  }
}

// The pids of the process's children.
std::vector<pid_t> children_of(pid_t parent) {
  // Walks /proc, where each process has a directory named by its pid; entries with any other
  // character in the name are skipped.
  std::vector<pid_t> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The line begins with pid, name in parentheses, state and parent, as in "4242 (zor) S 4200".
    // Reading it word by word relies on the name having no space in it.
    std::istringstream stat(read_file(e.path().string() + "/stat"));
    std::string pid, comm, state;
    long ppid = 0;
    stat >> pid >> comm >> state >> ppid;
    // A zombie has already ended and is waiting to be collected, so it is not counted as a child
    // at work.
    if (ppid == parent && state != "Z") out.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  return out;
}

// An empty state means there was no process to read. A zombie counts as ended, because a worker
// whose parent was killed may stay one until its new parent collects it.
bool running(pid_t pid) {
  std::istringstream stat(read_file("/proc/" + std::to_string(pid) + "/stat"));
  std::string p, comm, state;
  stat >> p >> comm >> state;
  return !state.empty() && state != "Z";
}

TEST(Station, EvaluateWorkersEndWhenTheirParentIsKilled) {
  Scratch s;
  Launch l;
  l.args = {"evaluate", std::string(ZOR_BENCH_MODELS) + "/random100.csv", "--jobs", "2", "--runs", "200"};
  l.tmpdir = s / "tmp";
  fs::create_directory(l.tmpdir);
  const Child c = start(l, s);
  std::vector<pid_t> workers;
  for (long i = 0; i < scaled(1500L) && workers.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    workers = children_of(c.pid);
  }
  ASSERT_EQ(workers.size(), 2U);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(c.pid, SIGKILL);
  finish(c);
  bool any = true;
  for (int i = 0; i < 100 && any; ++i) {  // a second at most, not the seconds a session takes
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    any = std::any_of(workers.begin(), workers.end(), running);
  }
  EXPECT_FALSE(any) << "a worker went on computing";
}

TEST(Station, EvaluateUnderAnIgnoredHangUpFinishes) {
  Scratch s;
  Launch l;
  // Five runs: a few seconds of work, so the hang-up comes while it goes on.
  l.args = {"evaluate", std::string(ZOR_BENCH_MODELS) + "/diagonal16.csv", "--runs", "5", "--jobs", "2"};
  l.tmpdir = s / "tmp";
  fs::create_directory(l.tmpdir);
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &ignore, &previous);
  const Child c = start(l, s);
  ::sigaction(SIGHUP, &previous, nullptr);
  for (long i = 0; i < scaled(1500L) && children_of(c.pid).size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(c.pid, SIGHUP);
  const Ended r = finish(c);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("PARTIAL REPORT"), std::string::npos) << r.out;
}

TEST(Station, AClosedTerminalEndsEvaluateAsAHangUp) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
  Scratch s;
  Launch l;
  l.args = {"evaluate", std::string(ZOR_BENCH_MODELS) + "/random100.csv", "--jobs", "2", "--runs", "50"};
  l.tmpdir = s / "tmp";
  fs::create_directory(l.tmpdir);
  l.stdout_fd = pty.slave();
  l.stderr_fd = pty.slave();
  const Child c = start(l, s);
  pty.close_slave();
  // Once the progress line has started, the terminal closes (on a loaded
  // machine zor may take seconds to write its first line).
  EXPECT_TRUE(pty.wait_for_output(scaled(std::chrono::milliseconds(30000)).count())) << "no progress line";
  pty.close_master();  // the terminal closes: writes now fail with EIO
  const Ended r = finish(c);
  EXPECT_EQ(r.signal, SIGHUP) << "exit " << r.code << ": " << r.err;
  EXPECT_TRUE(empty_dir(l.tmpdir));
}

}  // namespace
