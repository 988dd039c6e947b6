// A station's day with zor: what each test is, which unit and who, a
// session interrupted and taken up again from its log, and the sentences
// the screen says about it. zor run as a child process.
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/files/checksum.hpp"
#include "frontend/tests/support/zor_child.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::read_file;
using zor::test::write_file;

const std::string kModel = read_file(ZOR_EXAMPLE_MODEL);
// The example's replacement costs (C1 10, C2 2, C3 8), beside its model.
const std::string kRepairs =
    std::string(ZOR_EXAMPLE_MODEL).substr(0, std::string(ZOR_EXAMPLE_MODEL).rfind('/')) + "/repairs.csv";
const std::string kInstructions =
    "test,description,procedure,limits,reference\n"
    "# the bench's own tests\n"
    "T1,Supply rail at J3,\"Probe J3 pin 2 to ground, unit powered\",4.75 V to 5.25 V,TM-114 4.2\n"
    "#2,Clock at U7,Scope on TP4,,\n"
    "T3,Output stage load\n";

std::vector<json> records(const std::string& log) {
  std::vector<json> out;
  std::istringstream in(read_file(log));
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

// Answers from..to, one a line, as the session reads them.
std::string lines_of(const std::vector<std::string>& answers, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t k = from; k < to; ++k) text += answers[k] + "\n";
  return text;
}

// A folder holding the example model as board.csv and its instructions as
// board.tests.csv, where zor finds them by name.
struct Bench {
  Scratch s;
  std::string model = s / "board.csv";
  std::string log = s / "day.jsonl";
  std::string page = s / "day.html";
  Bench() {
    write_file(model, kModel);
    write_file(s / "board.tests.csv", kInstructions);
  }
};

// ---- what a test is ----

TEST(StationDay, TheRecommendedTestShowsItsInstructionAtThePromptInTheReportAndInJson) {
  Bench b;
  // --choose score recommends T2 first, then T3 after T2 failed.
  const Ended r = run({"session", b.model, "--choose", "score", "--report", b.page}, "f\nq\n");
  EXPECT_EQ(r.code, 7) << r.err;
  EXPECT_NE(r.out.find("Next test: T2 (#2, score"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  What: Clock at U7\n  How: Scope on TP4\nOutcome of T2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  What: Output stage load\nOutcome of T3"), std::string::npos) << r.out;
  const std::string html = read_file(b.page);
  EXPECT_NE(html.find("<p id=\"next\">T3 (#3)</p>"), std::string::npos);
  EXPECT_NE(html.find("<dt>What</dt><dd>Output stage load</dd>"), std::string::npos);
  EXPECT_NE(html.find("<td>T2</td><td>Clock at U7</td><td>failed</td>"), std::string::npos);

  const Ended d = run({"diagnose", b.model, "--choose", "score", "--pass", "T2", "--json"});
  ASSERT_EQ(d.code, 0) << d.err;
  const json j = json::parse(d.out);
  ASSERT_EQ(j["recommended"]["name"], "T1");
  EXPECT_EQ(j["recommended"]["instruction"],
            json::parse(R"({"description":"Supply rail at J3","procedure":"Probe J3 pin 2 to ground, unit powered",
                            "limits":"4.75 V to 5.25 V","reference":"TM-114 4.2"})"));
  const Ended text = run({"diagnose", b.model, "--choose", "score", "--pass", "T2"});
  EXPECT_NE(text.out.find("  T1 (#1):\n    What: Supply rail at J3\n"), std::string::npos) << text.out;
}

TEST(StationDay, ATestsFileNamedOnTheLineWinsAndNoneMeansNoInstruction) {
  Bench b;
  write_file(b.s / "other.csv", "test,description\nT2,Clock seen from the other bench\n");
  const Ended named = run({"diagnose", b.model, "--choose", "score", "--tests", b.s / "other.csv", "--json"});
  EXPECT_EQ(json::parse(named.out)["recommended"]["instruction"]["description"], "Clock seen from the other bench");
  EXPECT_TRUE(json::parse(named.out)["recommended"]["instruction"]["procedure"].is_null());
  Scratch alone;
  write_file(alone / "m.csv", kModel);
  const Ended none = run({"diagnose", alone / "m.csv", "--choose", "score", "--json"});
  EXPECT_TRUE(json::parse(none.out)["recommended"]["instruction"].is_null());
}

TEST(StationDay, ServesStateCarriesTheRecommendedTestsInstruction) {
  Bench b;
  const Ended r = run({"serve"}, "{\"id\":1,\"op\":\"open\",\"model\":\"" + b.model +
                                     "\",\"choose\":\"score\"}\n{\"id\":2,\"op\":\"close\"}\n");
  const json state = json::parse(r.out.substr(0, r.out.find('\n')))["result"];
  EXPECT_EQ(state["recommended"]["name"], "T2");
  EXPECT_EQ(state["recommended"]["instruction"]["description"], "Clock at U7");
  EXPECT_EQ(state["recommended"]["instruction"]["procedure"], "Scope on TP4");
  EXPECT_TRUE(state["recommended"]["instruction"]["limits"].is_null());
}

struct BadLine {
  const char* what;
  std::string line;
  std::string reason;  // after "FILE:2: "
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.what; }

class BadInstructions : public ::testing::TestWithParam<BadLine> {};

// A session refuses the line before anything runs; check reports it with
// every test the file leaves without an instruction.
TEST_P(BadInstructions, SessionRefusesTheLineAndCheckFindsIt) {
  const BadLine& c = GetParam();
  Scratch s;
  write_file(s / "m.csv", kModel);
  write_file(s / "m.tests.csv", "T1,Supply rail\n" + c.line + "\n");
  const Ended r = run({"session", s / "m.csv"}, "q\n");
  EXPECT_EQ(r.code, 64);
  EXPECT_EQ(r.err, "zor: " + (s / "m.tests.csv") + ":2: " + c.reason + "\n");
  const Ended k = run({"check", s / "m.csv", "--json"});
  EXPECT_EQ(k.code, 1) << k.out;
  const json f = json::parse(k.out)["findings"];
  ASSERT_EQ(f.size(), 2U) << f;
  EXPECT_EQ(f[0]["kind"], "instructions");
  EXPECT_EQ(f[0]["file"], s / "m.tests.csv");
  EXPECT_EQ(f[0]["line"], 2);
  EXPECT_EQ(f[0]["message"], c.reason);
  EXPECT_EQ(f[1]["kind"], "instructions-missing");
  EXPECT_EQ(f[1]["file"], s / "m.tests.csv");
  EXPECT_EQ(f[1]["message"], "2 of the model's 3 tests have no instruction: T2 (#2), T3 (#3)");
}

INSTANTIATE_TEST_SUITE_P(
    StationDay, BadInstructions,
    ::testing::Values(
        BadLine{"unknown", "T9,A test the model lacks", "unknown test 'T9' (the model's tests: T1, T2, T3; or a test's number from 1 to 3, as the tables show it)"},
        BadLine{"twice", "#1,Supply rail again", "T1 (#1) has its instruction on line 1 already"},
        BadLine{"no description", "T2,", "expected 'test,description' and optionally ',procedure,limits,reference'"},
        BadLine{"open quote", "T2,\"Clock, at U7", "a quoted field is not closed, or text follows its closing quote"},
        BadLine{"six fields", "T2,a,b,c,d,e",
                "6 fields; a line holds test,description,procedure,limits,reference (put a field with commas in "
                "double quotes)"}),
    [](const ::testing::TestParamInfo<BadLine>& p) {
      std::string name = p.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(StationDay, CheckIsCleanWhenEveryTestHasItsInstruction) {
  Bench b;
  const Ended k = run({"check", b.model});
  EXPECT_EQ(k.code, 0) << k.out;
  EXPECT_NE(k.out.find("no findings"), std::string::npos) << k.out;
}

// ---- which unit, who, where ----

TEST(StationDay, TheUnitAndThePeopleGoIntoTheStartRecordTheJsonAndTheReportsHead) {
  Bench b;
  write_file(b.s / "costs.csv", "T1,2\n");
  Launch l;
  l.args = {"session", b.model, "--unit", "SN1042", "--operator", "kim", "--costs", b.s / "costs.csv",
            "--log", b.log, "--report", b.page, "--json"};
  l.env = {{"ZOR_OPERATOR", "lee"}, {"ZOR_STATION", "bench-3"}};
  const Ended r = run(l, "q\n");
  EXPECT_EQ(r.code, 7) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["unit"], "SN1042");
  EXPECT_EQ(j["operator"], "kim");  // the option wins over the variable
  EXPECT_EQ(j["station"], "bench-3");
  const std::vector<json> rec = records(b.log);
  ASSERT_GE(rec.size(), 2U);
  const json& start = rec.front();
  EXPECT_EQ(start["action"], "start");
  EXPECT_EQ(start["unit"], "SN1042");
  EXPECT_EQ(start["operator"], "kim");
  EXPECT_EQ(start["station"], "bench-3");
  EXPECT_EQ(start["choose"], "info");
  EXPECT_EQ(start["zor_version"], ZOR_VERSION_FOR_TESTS);
  EXPECT_EQ(start["costs_sha256"], zor::frontend::sha256_hex("T1,2\n"));
  EXPECT_EQ(start["tests_sha256"], zor::frontend::sha256_hex(kInstructions));
  EXPECT_TRUE(start["repair_costs"].is_null());
  const std::string html = read_file(b.page);
  for (const std::string& piece :
       {std::string("<tr><th>Unit</th><td>SN1042</td></tr>"), std::string("<tr><th>Operator</th><td>kim</td></tr>"),
        std::string("<tr><th>Station</th><td>bench-3</td></tr>"),
        "<tr><th>Started</th><td>" + start["started"].get<std::string>() + "</td></tr>",
        "<tr><th>Session</th><td>" + start["session"].get<std::string>() + "</td></tr>",
        std::string("<tr><th>Tests chosen by</th><td>information (most information per unit cost"),
        std::string("<tr><th>zor</th><td>") + ZOR_VERSION_FOR_TESTS + "</td></tr>"}) {
    EXPECT_NE(html.find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(html.find("Strategy 1"), std::string::npos);
}

TEST(StationDay, TheReportSaysWhichStrategyChoseWhenTheScoreDid) {
  Bench b;
  run({"session", b.model, "--strategy", "3", "--report", b.page}, "q\n");
  EXPECT_NE(read_file(b.page).find("<tr><th>Tests chosen by</th><td>strategy 3 (lowest expected distance"),
            std::string::npos);
  EXPECT_NE(read_file(b.page).find("<tr><th>Unit</th><td>not given</td></tr>"), std::string::npos);
}

// ---- taking a session up again ----

struct Ending {
  const char* what;
  int signal;  // sent to zor waiting at the prompt
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.what; }

class TakenUp : public ::testing::TestWithParam<Ending> {};

TEST_P(TakenUp, ASessionEndedAtThePromptGoesOnFromItsLog) {
  Bench b;
  {
    const WaitingSession first({"session", b.model, "--choose", "score", "--unit", "SN7", "--operator", "kim", "--log", b.log});
    ASSERT_TRUE(first.ready());
    first.answer("f\n");
    ASSERT_TRUE(first.prompted("Outcome of T3"));
    ::kill(first.child().pid, GetParam().signal);
    const Ended gone = finish(first.child());
    EXPECT_EQ(gone.signal, GetParam().signal);
  }
  const std::vector<json> before = records(b.log);
  const std::string id = before.front()["session"];
  Launch l;
  l.args = {"session", b.model, "--resume", b.log, "--report", b.page, "--json"};
  l.env = {{"ZOR_OPERATOR", "lee"}};
  const Ended r = run(l, "p\np\n\n");
  // T2 failed, T3 passed, then T1 passed as the confirming test: the pair C2, C3 concludes.
  EXPECT_EQ(r.code, 5) << r.err;
  EXPECT_NE(r.err.find("taken up: 1 answer from " + b.log + " (session " + id + ")\n"), std::string::npos) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["session"], id);
  EXPECT_EQ(j["unit"], "SN7");       // from the start record
  EXPECT_EQ(j["operator"], "lee");   // given anew
  EXPECT_EQ(j["strategy"], 1);
  EXPECT_EQ(j["choose"], "score");  // the session's own choice, from its start record
  ASSERT_EQ(j["path"].size(), 3U);
  EXPECT_EQ(j["path"][0]["test"], "T2");
  EXPECT_EQ(j["path"][0]["answer"], "failed");
  EXPECT_EQ(j["path"][1]["test"], "T3");
  EXPECT_EQ(j["group"]["members"], json::parse(R"(["C2","C3"])"));
  const std::vector<json> after = records(b.log);
  ASSERT_GT(after.size(), before.size());
  int step = -1;
  std::size_t resumed = 0;
  for (std::size_t k = 0; k < after.size(); ++k) {
    EXPECT_EQ(after[k]["session"], id) << k;
    EXPECT_GT(after[k]["step"].get<int>(), step) << k;  // the steps go on counting
    step = after[k]["step"];
    if (after[k]["action"] == "resumed") {
      ++resumed;
      EXPECT_EQ(k, before.size());
      EXPECT_EQ(after[k]["answers"], 1);
      EXPECT_EQ(after[k]["operator"], "lee");
    }
  }
  EXPECT_EQ(resumed, 1U);
  EXPECT_EQ(after.back()["action"], "end");
  EXPECT_EQ(after.back()["outcome"], "group");
  // The report's chart holds the steps before and after.
  const std::string html = read_file(b.page);
  EXPECT_NE(html.find(">T2 failed</text>"), std::string::npos);
  EXPECT_NE(html.find(">taken up</text>"), std::string::npos);
  EXPECT_NE(html.find("<tr><th>Taken up again</th>"), std::string::npos);
  EXPECT_NE(html.find("<tr><th>Operator</th><td>lee (taken up again; started by kim)"), std::string::npos)
      << html.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(StationDay, TakenUp,
                         ::testing::Values(Ending{"interrupt", SIGINT}, Ending{"hang_up_signal", SIGHUP},
                                           Ending{"kill_9", SIGKILL}),
                         [](const ::testing::TestParamInfo<Ending>& p) { return std::string(p.param.what); });

// The window closed for real: the session reads and writes a terminal whose
// far end goes away (no signal sent), and is taken up from its log.
TEST(StationDay, ASessionWhoseTerminalClosedIsTakenUp) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
  Bench b;
  Launch l;
  l.args = {"session", b.model, "--choose", "score", "--log", b.log};
  l.tmpdir = b.s / "tmp";
  fs::create_directory(l.tmpdir);
  l.stdin_path = "/proc/self/fd/" + std::to_string(pty.slave());
  l.stdout_fd = pty.slave();
  l.stderr_fd = pty.slave();
  const Child c = start(l, b.s);
  pty.close_slave();
  std::string screen;
  for (int i = 0; i < 100 && screen.find("Outcome of T2") == std::string::npos; ++i) screen += pty.read_for(50);
  ASSERT_TRUE(pty.type("f\n"));
  for (int i = 0; i < 100 && screen.find("Outcome of T3") == std::string::npos; ++i) screen += pty.read_for(50);
  ASSERT_NE(screen.find("Outcome of T3"), std::string::npos) << screen;
  pty.close_master();
  EXPECT_EQ(finish(c).signal, SIGHUP);
  const Ended r = run({"session", b.model, "--resume", b.log}, "p\np\n\n");
  EXPECT_EQ(r.code, 5) << r.out << r.err;
  EXPECT_NE(r.out.find("taken up: 1 answer from " + b.log), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Path: T2 failed, T3 passed, T1 passed"), std::string::npos) << r.out;
}

TEST(StationDay, OnlyAnUnfinishedSessionOnTheSameModelIsTakenUp) {
  Bench b;
  // One session that concluded, one that stopped before a conclusion.
  run({"session", b.model, "--choose", "score", "--log", b.log}, "f\np\np\n\n");
  run({"session", b.model, "--choose", "score", "--log", b.log}, "s\nq\n");
  const std::vector<json> rec = records(b.log);
  const std::string concluded = rec.front()["session"];
  const std::string stopped = rec.back()["session"];
  ASSERT_NE(concluded, stopped);

  const Ended ended = run({"session", b.model, "--resume", b.log, "--session", concluded});
  EXPECT_EQ(ended.code, 64);
  EXPECT_EQ(ended.err, "zor: session " + concluded + " in " + b.log +
                           " ended (group); only an unfinished session can be taken up\n");
  const Ended unknown = run({"session", b.model, "--resume", b.log, "--session", "0123456789abcdef"});
  EXPECT_EQ(unknown.err, "zor: " + b.log + " holds no session 0123456789abcdef\n");
  const Ended known = run({"session", b.model, "--resume", b.log, "--fail", "T1"});
  EXPECT_EQ(known.err, "zor: --resume takes the known results from the log: give no --pass, --fail or --results\n");

  // Another model of the same name: refused with both checksums.
  write_file(b.s / "changed.csv", kModel + "C4,100,5000,5000,5000\n");
  const std::string was = zor::frontend::sha256_hex(kModel);
  const std::string now = zor::frontend::sha256_hex(kModel + "C4,100,5000,5000,5000\n");
  const Ended other = run({"session", b.s / "changed.csv", "--resume", b.log});
  EXPECT_EQ(other.code, 64);
  EXPECT_EQ(other.err, "zor: session " + stopped + " in " + b.log + " ran on a model with SHA-256 " + was + "; " +
                           (b.s / "changed.csv") + " now has " + now +
                           ": zor takes a session up only on the model it ran on\n");

  // The stopped one is the last unfinished: taken up with its skip.
  const Ended r = run({"session", b.model, "--resume", b.log}, "q\n");
  EXPECT_EQ(r.code, 7) << r.err;
  EXPECT_NE(r.out.find("taken up: 1 answer from " + b.log + " (session " + stopped + ")"), std::string::npos);
  // Once ended again by a conclusion, nothing is left to take up.
  run({"session", b.model, "--resume", b.log}, "T2 f\nT3 p\nT1 p\n\n");
  const Ended none = run({"session", b.model, "--resume", b.log});
  EXPECT_EQ(none.err, "zor: " + b.log + " holds no unfinished session to take up: every session in it ended\n");
}

// A confirming test answered against B (T2 passed) withdraws the
// conclusion, and three checks are then needed: taken up after any answer,
// the session must still know it, and end as the one never interrupted.
TEST(StationDay, ATakenUpSessionEndsAsTheOneNeverInterrupted) {
  Scratch s;
  write_file(s / "m.csv", "T1,T2,T3,T4,T5\nA,5000,100,10000,10000,10000,10000\nB,5000,10000,500,500,500,500\n");
  const std::vector<std::string> answers{"p", "f", "f", "f", ""};
  auto joined = [&](std::size_t from, std::size_t to) { return lines_of(answers, from, to); };
  auto ending = [](const Ended& r) {
    const json j = json::parse(r.out);
    return std::make_tuple(r.code, j["outcome"], j["path"], j["suspects"]);
  };
  const auto whole = ending(run({"session", s / "m.csv", "--pass", "T1", "--json"}, joined(0, answers.size())));
  EXPECT_EQ(std::get<0>(whole), 6);  // no test left to check B again
  for (std::size_t split = 1; split + 1 < answers.size(); ++split) {
    const std::string log = s / ("split" + std::to_string(split) + ".jsonl");
    run({"session", s / "m.csv", "--pass", "T1", "--log", log}, joined(0, split));
    const Ended taken = run({"session", s / "m.csv", "--resume", log, "--json"}, joined(split, answers.size()));
    EXPECT_EQ(ending(taken), whole) << "taken up after " << split << " answers";
  }
}

// A repair taken up after any of its steps, a replacement that did not fix
// the unit and its undo among them, ends as the one never interrupted: the
// replacements and their costs come back from the log with the tests.
TEST(StationDay, ATakenUpRepairEndsAsTheOneNeverInterrupted) {
  Scratch s;
  const std::string& repairs = kRepairs;
  const std::vector<std::string> answers{"pass", "pass", "not fixed", "u", "not fixed", "pass", "fixed"};
  auto joined = [&](std::size_t from, std::size_t to) { return lines_of(answers, from, to); };
  auto ending = [](const Ended& r) {
    const json j = json::parse(r.out);
    return std::make_tuple(r.code, j["outcome"], j["path"], j["tally"], j["suspects"]);
  };
  const std::vector<std::string> repair{"session", ZOR_EXAMPLE_MODEL, "--repair-costs", repairs, "--check-cost", "2"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = repair;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const auto whole = ending(run(with({"--json"}), joined(0, answers.size())));
  EXPECT_EQ(std::get<0>(whole), 0);
  EXPECT_EQ(std::get<1>(whole), "fixed");
  EXPECT_EQ(std::get<3>(whole)["total"], 19.0);  // T3, T1, T2 at 1; C2 2 and C1 10, two checks at 2
  for (std::size_t split = 1; split < answers.size(); ++split) {
    const std::string log = s / ("split" + std::to_string(split) + ".jsonl");
    run(with({"--log", log}), joined(0, split));
    const Ended taken = run({"session", ZOR_EXAMPLE_MODEL, "--resume", log, "--json"}, joined(split, answers.size()));
    EXPECT_EQ(ending(taken), whole) << "taken up after " << split << " steps: " << taken.err;
  }
  const std::string part = s / "part.jsonl";
  run(with({"--log", part}), joined(0, 3));
  const json start = records(part).front();
  EXPECT_EQ(start["check_cost"], 2.0);
  EXPECT_EQ(start["check_cost_given"], "2");
  EXPECT_EQ(start["exact"], false);
  const Ended r = run({"session", ZOR_EXAMPLE_MODEL, "--resume", part}, "q\n");
  EXPECT_NE(r.out.find("taken up: 2 answers and 1 replacement from "), std::string::npos) << r.out;
}

TEST(StationDay, ARepairIsTakenUpOnlyWithItsOwnReplacementCosts) {
  Bench b;
  const std::string costs = b.s / "repairs.csv";
  write_file(costs, read_file(kRepairs));
  run({"session", b.model, "--repair-costs", costs, "--log", b.log}, "pass\n");
  const std::string id = records(b.log).front()["session"];
  write_file(costs, "C1,10\nC2,3\nC3,8\n");
  const Ended changed = run({"session", b.model, "--resume", b.log});
  EXPECT_EQ(changed.code, 64);
  EXPECT_EQ(changed.err, "zor: session " + id + " in " + b.log + " ran with the repair-costs file " + costs +
                             ", which has changed or gone since: give the repair-costs to go on with as "
                             "--repair-costs\n");
  // A session without replacements is not turned into a repair.
  const std::string plain = b.s / "plain.jsonl";
  run({"session", b.model, "--log", plain}, "p\n");
  const std::string plain_id = records(plain).front()["session"];
  const Ended repair = run({"session", b.model, "--resume", plain, "--repair-costs", costs});
  EXPECT_EQ(repair.code, 64);
  EXPECT_EQ(repair.err, "zor: session " + plain_id + " in " + plain + " chose no replacements: leave "
                        "--repair-costs out to take it up, or start a repair\n");
}

// ---- sentences that are true word for word ----

TEST(StationDay, AGroupLineNamesExactlyTheGroupAndTheTiedSuspectOutsideIt) {
  Bench b;
  write_file(b.s / "run.csv", "T3,1\n");
  const Ended r = run({"session", b.model, "--results", b.s / "run.csv"}, "q\n");
  EXPECT_NE(r.out.find("Suspects:  C2 0.4783 = C1 0.4740 > C3 0.0477"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Group:     C2 and C3 together 0.5260 (no test not yet run tells them apart); C1 is as likely "
                       "as C2 and outside the group\n"),
            std::string::npos)
      << r.out;
}

TEST(StationDay, AfterEverySkipThePromptNamesTheTestsThatCanStillDecide) {
  Bench b;
  const Ended r = run({"session", b.model, "--choose", "score"}, "s\ns\ns\nq\n");
  EXPECT_EQ(r.code, 9) << r.out;
  EXPECT_NE(r.out.find("Only a skipped test can still decide: answer T1 (#1), T2 (#2) or T3 (#3) (TEST OUTCOME)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("no test left except the skipped T1 (#1), T2 (#2) and T3 (#3) that can tell"),
            std::string::npos);
}

// ---- every line within the width ----

// Columns a line takes: its UTF-8 characters.
std::size_t columns(const std::string& line) {
  std::size_t n = 0;
  for (const char c : line) n += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  return n;
}

TEST(StationDay, EveryLineFitsFortyColumns) {
  Bench b;
  // 30 components and a test name longer than the room a table leaves.
  std::string big = "Backlight_inverter_supply_check";
  for (int t = 2; t <= 4; ++t) big += ",T" + std::to_string(t);
  big += "\n";
  for (int c = 1; c <= 30; ++c) {
    big += "C" + std::to_string(c) + ",100," + std::to_string(1000 + 300 * c) + ",5000," +
           std::to_string(9000 - 200 * c) + ",1.5\n";  // a likely mistake for the warning
  }
  write_file(b.s / "big.csv", big);
  write_file(b.s / "costs.csv", "T2,3\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{"diagnose", "big.csv", "--fail", "T3"}, ""},
      {{"diagnose", "board.csv", "--fail", "T2", "--top", "1"}, ""},
      {{"session", "board.csv", "--unit", "SN1042", "--costs", "costs.csv", "--log", "day.jsonl"}, "s\nq\n"},
      {{"session", "board.csv", "--resume", "day.jsonl"}, "q\n"},
      {{"session", "big.csv", "--top", "2"}, "p\nf\nq\n"},
      {{"evaluate", "board.csv", "--runs", "5"}, ""},
      {{"--help"}, ""},
      {{"help", "exit-codes"}, ""},
      {{"session", "--help"}, ""},
      {{"diagnose", "--help"}, ""},
      {{"evaluate", "--help"}, ""},
      {{"check", "--help"}, ""},
      {{"serve", "--help"}, ""},
  };
  for (const auto& [args, answers] : runs) {
    Launch l;
    l.args = args;
    l.cwd = b.s.path();  // the model named relative to it: a path is never broken
    l.env = {{"COLUMNS", "40"}};
    const Ended r = run(l, answers);
    std::istringstream lines(r.out + r.err);
    for (std::string line; std::getline(lines, line);) {
      // A path standing alone on its line is the one text never broken.
      const std::size_t word = line.find_first_not_of(' ');
      const bool lone_path = word != std::string::npos && line.find(' ', word) == std::string::npos &&
                             line.find('/', word) != std::string::npos;
      if (lone_path) continue;
      EXPECT_LE(columns(line), 40U) << args.front() << " " << (args.size() > 1 ? args[1] : "") << ": " << line;
    }
  }
}

TEST(StationDay, TopNeverHidesATestWithAKnownResult) {
  Bench b;
  const Ended r = run({"diagnose", b.model, "--fail", "T2", "--top", "1"});
  EXPECT_NE(r.out.find("Tests\n  #  Test  Outcome  P(pass)\n  2  T2    failed    0.0000\n"
                       "  ... 2 more untested, --top 0 for all\n"),
            std::string::npos)
      << r.out;
  const Ended two = run({"diagnose", b.model, "--fail", "T3", "--top", "2"});
  EXPECT_NE(two.out.find("  1  T1    unknown   1.0000\n  3  T3    failed    0.0000\n  ... 1 more untested"),
            std::string::npos)
      << two.out;
}

TEST(StationDay, TheRecommendedTestsNameKeepsItsRoomBeforeTheScoreColumns) {
  Scratch s;
  write_file(s / "m.csv",
             "T1,Backlight_inverter,T3\nC1,6600,1000,10000,10000\nC2,6600,10000,5000,10000\n"
             "C3,6600,10000,5000,1000\n");
  Launch l;
  l.args = {"diagnose", s / "m.csv", "--choose", "score"};
  // The name takes 18 columns: at 50 "Per cost" gives way, at 40 "Score" too;
  // the name stays whole.
  for (const auto& [width, header] :
       {std::pair{"50", "     #  Test                   Score  Cost\n  -> 2  Backlight_inverter  "},
        std::pair{"40", "     #  Test                Cost\n  -> 2  Backlight_inverter     1\n"},
        std::pair{"80", "     #  Test                   Score  Per cost  Cost\n  -> 2  Backlight_inverter  "}}) {
    l.env = {{"COLUMNS", width}};
    const Ended r = run(l);
    EXPECT_NE(r.out.find(header), std::string::npos) << width << ":\n" << r.out;
  }
}

}  // namespace
