// zor session and the conclusions of zor diagnose, zor run as a child
// process: known results, ties, ambiguity groups, useless tests, the
// contradiction, costs, and the record a session leaves (log, JSON, page).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/exit_codes.hpp"
#include "frontend/tests/support/browser.hpp"
#include "frontend/tests/support/zor_child.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::read_file;
using zor::test::write_file;
namespace codes = zor::frontend;

// The expectations below lean on these facts of the example: a failed T2 rules out C1 and leaves
// C2 and C3 about even, a failed T3 leaves C3 alone, and a failed T1 leaves C1 alone. So T2 and T3
// failed conclude on C3, while T1 and T2 failed leave nobody. A change to the example's numbers
// has to keep these or the expected texts change with it.
const std::string kModel = ZOR_EXAMPLE_MODEL;
// A and B have identical rows; C and D are told apart by T2 and T3.
const std::string kTwins =
    "T1,T2,T3\nA,5000,1000,10000,10000\nB,5000,1000,10000,10000\nC,5000,10000,1000,10000\n"
    "D,5000,10000,10000,1000\n";
// Two components that no test tells apart.
const std::string kSame = "T1,T2\nA,5000,1000,1000\nB,5000,1000,1000\n";
// T2 fails nine times in ten whichever component is faulty: the test most
// likely to fail, and useless.
const std::string kUseless = "T1,T2\nA,5000,1000,1000\nB,5000,9000,1000\n";

// The lines of text that start with prefix.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can match at the line's start alone, so a prefix that turns up further
    // along a line does not count, and the search does not run through the rest of it.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

// ---- the scripted sessions ----

struct Scripted {
  // Also the source of the test's name, so two cases must still differ once their punctuation and
  // spaces have become underscores; GoogleTest rejects duplicate names.
  const char* what;
  std::string model;  // the text of the model; empty: the example
  std::vector<std::string> args;  // after the model; "{results}" and "{costs}" name the files
  // Written to disk for each case, even when empty, but zor is pointed at the file only if args
  // holds "{results}"; costs works the same way.
  std::string results;
  std::string costs;
  // The whole of the child's standard input. When a case gives fewer answers than the dialogue
  // asks for, zor meets the end of input, and the expected code is the one for that ending.
  std::string answers;
  int code;
  // A piece listed twice must be printed twice, since the search goes on behind the previous
  // match.
  std::vector<std::string> in_order;  // pieces of standard output, in this order
  std::vector<std::string> absent;    // pieces that must not appear
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Scripted. Without it a failure would show the parameter as raw bytes.
void PrintTo(const Scripted& c, std::ostream* os) { *os << c.what; }

class ScriptedSession : public ::testing::TestWithParam<Scripted> {};

TEST_P(ScriptedSession, AnswersPipedIn) {
  const Scripted& c = GetParam();
  Scratch s;
  std::string model = kModel;
  if (!c.model.empty()) {
    model = s / "model.csv";
    write_file(model, c.model);
  }
  write_file(s / "results.csv", c.results);
  write_file(s / "costs.csv", c.costs);
  std::vector<std::string> args{"session", model, "--choose", "score", "--no-confirm"};
  for (std::string a : c.args) {
    if (a == "{results}") a = s / "results.csv";
    if (a == "{costs}") a = s / "costs.csv";
    args.push_back(a);
  }
  const Ended r = run(args, c.answers);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  std::size_t at = 0;
  for (const std::string& piece : c.in_order) {
    const std::size_t found = r.out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "'" << piece << "' after offset " << at << " in\n" << r.out;
    at = found + piece.size();
  }
  for (const std::string& piece : c.absent) {
    EXPECT_EQ(r.out.find(piece), std::string::npos) << "'" << piece << "' in\n" << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Session, ScriptedSession,
    ::testing::Values(
        // A station's start: what the automatic run measured is not asked again.
        Scripted{"start from a results file", "", {"--results", "{results}"},
                 "test,outcome\n# automatic run\nT2,F\n", "", "f\n", codes::kExitOk,
                 {"Suspects:  C2 0.50", "C1 0.0000", "Next test: T3", "Conclusion: C3 is the faulty component",
                  "Path: T2 failed, T3 failed"},
                 {"Outcome of T2"}},
        Scripted{"start from --fail on the command line", "", {"--fail", "T2"}, "", "", "f\n", codes::kExitOk,
                 {"C1 0.0000", "Next test: T3", "Conclusion: C3", "Path: T2 failed, T3 failed"},
                 {"Outcome of T2"}},
        Scripted{"typed outcome of a test not recommended", "", {}, "", "", "T3 fail\n", codes::kExitOk,
                 {"Next test: T2", "T3 fail", "Conclusion: C3 is the faulty component", "Path: T3 failed"}, {}},
        Scripted{"typed outcome by number and short word", "", {}, "", "", "3 f\n", codes::kExitOk,
                 {"Next test: T2", "recorded: T3 failed; undo T3 takes it back",
                  "Conclusion: C3 is the faulty component", "Path: T3 failed"}, {}},
        // The number beside a test is the test meant: 2 is T2, never T3.
        Scripted{"a typed number is the test the screen numbers so", "", {"--pass", "T1"}, "", "",
                 "T3 p\nundo\n2 f\nq\n", codes::kExitQuit,
                 {"Known results: T1 passed\n", "recorded: T3 passed; undo T3 takes it back", "Undone: T3",
                  "recorded: T2 failed; undo T2 takes it back", "Stopped. Path: T1 passed, T2 failed"},
                 {"T3 failed", "Conclusion"}},
        Scripted{"undo by name, after a conclusion", "", {}, "", "", "f\nf\nundo T2\n", codes::kExitOk,
                 {"Path: T2 failed, T3 failed", "Undone: T2", "Conclusion: C3", "Path: T3 failed\n"}, {}},
        Scripted{"undo of a test without an answer", "", {}, "", "", "undo T1\nq\n", codes::kExitQuit,
                 {"T1 has no answer to undo.", "Stopped. Path: no test run"}, {"Undone"}},
        Scripted{"identical rows conclude on the group", kTwins, {}, "", "", "f\n", codes::kExitGroup,
                 {"Next test: T1", "Suspects:  A 0.5", " = B 0.4",
                  "Conclusion: the fault is in A or B; no test of the model tells them apart"},
                 {"most likely", "Next test: T2"}},
        // "The fault is in A or B" names every component: it says nothing.
        Scripted{"a model whose rows are all alike asks nothing and concludes nothing", kSame, {}, "", "",
                 "f\nf\n", codes::kExitNoTestLeft,
                 {"No conclusion: no test left that can tell the suspects apart; the suspects: A 0.5", "Path: no test run"},
                 {"Next test", "the fault is in"}},
        Scripted{"the uniform start is a tie, not a ranking", "", {}, "", "", "q\n", codes::kExitQuit,
                 {"Suspects:  C3 0.3", " = C2 0.3", " = C1 0.3", "(=: within the sampling noise, not a ranking)",
                  "Stopped. Path: no test run"},
                 {" > "}},
        Scripted{"a useless test is never recommended, then no test is left", kUseless, {}, "", "", "p\n",
                 codes::kExitNoTestLeft,
                 {"Next test: T1",
                  "No conclusion: no test left that can tell the suspects apart; the suspects: B 0.", ", A 0.1",
                  "Path: T1 passed"},
                 {"Next test: T2"}},
        // Skipped is not impossible: T3 could still split C2 and C3.
        Scripted{"a skipped test that could split the suspects ends on its own verdict", "", {}, "", "", "f\ns\n",
                 codes::kExitSkippedOnly,
                 {"Next test: T3",
                  "No conclusion: no test left except the skipped T3 (#3) that can tell C2 or C3 apart",
                  "Path: T2 failed, T3 skipped"},
                 {"the fault is in"}},
        Scripted{"contradiction, then undo", "", {"--fail", "T1,T2"}, "", "", "undo T1\nf\n", codes::kExitOk,
                 {"No single faulty component explains these outcomes: T1 failed, T2 failed.", "undo T1",
                  "Undone: T1", "Next test: T3", "Conclusion: C3 is the faulty component"},
                 {"nan", "Suspects:  C1"}},
        Scripted{"contradiction on piped input without an undo", "", {}, "", "", "T1 f\nT2 f\nf\n",
                 codes::kExitContradiction,
                 {"Conclusion: C1", "No single faulty component explains these outcomes: T1 failed, T2 failed."},
                 {}},
        Scripted{"costs change the recommendation", "", {"--costs", "{costs}"}, "", "test,cost\nT2,10\n", "p\nq\n",
                 codes::kExitQuit,
                 // T1 and T3 cost 1 and are within the noise of their difference:
                 // the better estimate, T3's, wins.
                 {"Next test: T3 (#3, score 0.30", "cost 1)", "T1 (#1) scores within the sampling noise of it",
                  "Stopped. Path: T3 passed", "Cost: 1\n"},
                 {"Next test: T2"}}),
    [](const ::testing::TestParamInfo<Scripted>& p) {
      std::string name = p.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// ---- diagnose: ties, groups, the contradiction and the a-priori label ----

TEST(SessionDiagnose, UniformExampleIsATieWithTheAPrioriColumnLabelled) {
  const Ended j = run({"diagnose", kModel, "--json"});
  // Stops here on failure, because parsing output that is not JSON would throw and hide the
  // message zor left on standard error.
  ASSERT_EQ(j.code, 0) << j.err;
  const json doc = json::parse(j.out);
  EXPECT_TRUE(doc["consistent"].get<bool>());
  for (const json& c : doc["components"]) {
    // With no outcome recorded nothing favours one component, so all share rank 1 instead of being
    // numbered 1, 2, 3 by noise.
    EXPECT_EQ(c["rank"], 1) << c;
    EXPECT_TRUE(c["tied"].get<bool>()) << c;
  }
  const Ended t = run({"diagnose", kModel});
  ASSERT_EQ(t.code, 0) << t.err;
  // The prefix holds the rank, the tie mark and the start of the name, with exact column spacing.
  // The count of three also shows that no component is missing, which the loop over the JSON would
  // not notice.
  EXPECT_EQ(lines_with(t.out, "    1=  C").size(), 3U) << t.out;
  const std::vector<std::string> header = lines_with(t.out, "  Rank  ");
  ASSERT_EQ(header.size(), 1U) << t.out;
  EXPECT_NE(header[0].find("a-priori"), std::string::npos) << header[0];
  EXPECT_NE(t.out.find("\n  a-priori: the model's values, not used by the estimate\n"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("=: tied, the difference is within the sampling noise"), std::string::npos);
}

TEST(SessionDiagnose, IdenticalRowsAreAGroupInTextAndJson) {
  Scratch s;
  write_file(s / "m.csv", kTwins);
  const Ended j = run({"diagnose", s / "m.csv", "--fail", "T1", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  const json doc = json::parse(j.out);
  ASSERT_EQ(doc["groups"].size(), 1U) << doc;
  EXPECT_EQ(doc["groups"][0]["members"], json::parse(R"(["A","B"])"));
  EXPECT_TRUE(doc["groups"][0]["identical_rows"].get<bool>());
  EXPECT_EQ(doc["components"][0]["rank"], doc["components"][1]["rank"]);
  // T2 and T3 have the same entry for A and B: neither splits them. The
  // group is concluded, and T2, which A and B pass surely and C fails, is
  // recommended only as its confirming test; T3 stays useless.
  for (const json& c : doc["candidates"]) {
    const bool check = c["name"] == "T2";
    EXPECT_EQ(c["useless"].get<bool>(), !check) << c;
    EXPECT_EQ(c["recommended"].get<bool>(), check) << c;
  }
  EXPECT_EQ(doc["recommended"]["name"], "T2") << doc;
  EXPECT_TRUE(doc["recommended"]["confirming"].get<bool>()) << doc;
  const Ended t = run({"diagnose", s / "m.csv", "--fail", "T1"});
  EXPECT_NE(t.out.find("Ambiguity group: A or B together 1.0000 (no test of the model tells them"), std::string::npos)
      << t.out;
  EXPECT_NE(t.out.find("Before concluding on A or B, a confirming test"), std::string::npos) << t.out;
}

TEST(SessionDiagnose, ContradictionSaysSoAndShowsNoRanking) {
  const Ended t = run({"diagnose", kModel, "--fail", "T1,T2"});
  // The contradiction has its own exit code although the explanation goes to standard output like
  // a normal result.
  EXPECT_EQ(t.code, codes::kExitContradiction) << t.err;
  EXPECT_NE(t.out.find("The outcomes contradict the model: no single faulty component explains them.\n"
                       "Recorded outcomes: T1 failed, T2 failed\n"),
            std::string::npos)
      << t.out;
  // With every component excluded the probabilities add up to zero, and dividing by that sum would
  // give nan. The other pieces belong to a ranking or a recommendation, which would mislead here.
  for (const char* absent : {"nan", "?", "#", "Rank", "recommended"}) {
    EXPECT_EQ(t.out.find(absent), std::string::npos) << absent << " in\n" << t.out;
  }
  const Ended j = run({"diagnose", kModel, "--fail", "T1,T2", "--json"});
  EXPECT_EQ(j.code, codes::kExitContradiction);
  const json doc = json::parse(j.out);
  EXPECT_FALSE(doc["consistent"].get<bool>());
  EXPECT_TRUE(doc["recommended"].is_null());
  // The components are still listed, but with a null rank, so the shape of the document does not
  // depend on the outcome.
  for (const json& c : doc["components"]) EXPECT_TRUE(c["rank"].is_null()) << c;
}

TEST(SessionDiagnose, ResultsFileFeedsDiagnoseAndABadLineStopsEverything) {
  Scratch s;
  write_file(s / "run.csv", "T1,pass\n# T2 measured twice\nT2,0\n");
  const Ended ok = run({"diagnose", kModel, "--results", s / "run.csv", "--json"});
  ASSERT_EQ(ok.code, 0) << ok.err;
  const json doc = json::parse(ok.out);
  EXPECT_EQ(doc["tests"][0]["outcome"], "passed");
  EXPECT_EQ(doc["tests"][1]["outcome"], "failed");

  // The first line is good and the second is not. The expected result is a refusal of the whole
  // file, not a run with T1 alone.
  write_file(s / "bad.csv", "T1,pass\nT7,fail\n");
  for (const char* command : {"diagnose", "session"}) {
    // The answer is there for session, which could go on if it wrongly started; diagnose gets the
    // same input so that both commands share one check.
    const Ended bad = run({command, kModel, "--results", s / "bad.csv"}, "f\n");
    EXPECT_EQ(bad.code, codes::kExitUsage) << command;
    // Empty output shows that the file was checked before any result or question was printed.
    EXPECT_EQ(bad.out, "") << command;
    EXPECT_EQ(bad.err, "zor: " + (s / "bad.csv") +
                           ":2: unknown test 'T7' (the model's tests: T1, T2, T3; or a test's number from 1 to 3, as the "
                           "tables show it)\n")
        << command;
  }
  const Ended conflict = run({"diagnose", kModel, "--pass", "T2", "--results", s / "run.csv"});
  EXPECT_EQ(conflict.code, codes::kExitUsage);
  // Neither source overrides the other: a test that passed in one and failed in the other is a
  // usage error, reported at the file's line.
  EXPECT_EQ(conflict.err, "zor: " + (s / "run.csv") + ":3: test 'T2' is passed on the command line and failed here\n");
  const Ended missing = run({"session", kModel, "--costs", s / "none.csv"});
  EXPECT_EQ(missing.code, codes::kExitUsage);
  EXPECT_EQ(missing.err, "zor: cannot read the costs file " + (s / "none.csv") + ": no such file\n");
}

// ---- the record: log, JSON summary, HTML page ----

std::vector<json> log_records(const std::string& text) {
  std::vector<json> out;
  std::istringstream in(text);
  // One JSON value per line. A record cut off in the middle, or a blank line, makes parse throw
  // and fails the calling test, so the callers need no separate check for whole records.
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

TEST(SessionRecord, LogAndJsonSummaryOfAFinishedSession) {
  Scratch s;
  write_file(s / "costs.csv", "T3,2.5\n");
  const Ended r = run({"session", kModel, "--no-confirm", "--json", "--log", s / "log.jsonl", "--costs", s / "costs.csv",
                       "--fail", "T2"},
                      "f\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Next test: T3"), std::string::npos) << "the dialogue goes to stderr: " << r.err;
  const json sum = json::parse(r.out);
  EXPECT_EQ(sum["outcome"], "component");
  EXPECT_EQ(sum["exit_code"], 0);
  EXPECT_EQ(sum["component"]["name"], "C3");
  EXPECT_EQ(sum["cost"], 2.5);
  ASSERT_EQ(sum["path"].size(), 2U);
  EXPECT_EQ(sum["path"][0]["chosen"], "command line");
  EXPECT_EQ(sum["path"][1]["test"], "T3");
  EXPECT_EQ(sum["path"][1]["chosen"], "recommended");

  const std::vector<json> log = log_records(read_file(s / "log.jsonl"));
  ASSERT_EQ(log.size(), 3U) << read_file(s / "log.jsonl");
  EXPECT_EQ(log[0]["action"], "start");
  EXPECT_EQ(log[0]["known"][0]["test"], "T2");
  EXPECT_EQ(log[0]["recommendation"]["test"], "T3");
  EXPECT_EQ(log[1]["action"], "answer");
  EXPECT_EQ(log[1]["answer"], "failed");
  EXPECT_EQ(log[1]["suspects"][0]["name"], "C3");
  EXPECT_EQ(log[1]["cost"], 2.5);
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["step"], i);
    EXPECT_EQ(log[i]["time"].get<std::string>().size(), 24U) << log[i];
  }
  // The last record is the summary without the path.
  json last = log.back();
  for (const char* key : {"step", "time"}) last.erase(key);
  for (const char* key : {"zor_version", "schema", "model", "model_absolute", "path", "log", "log_absolute"}) {
    EXPECT_TRUE(sum.contains(key)) << key;
  }
  EXPECT_FALSE(last.contains("path"));
  EXPECT_EQ(last["outcome"], sum["outcome"]);
  EXPECT_EQ(last["conclusion"], sum["conclusion"]);
  EXPECT_EQ(last["suspects"], sum["suspects"]);
}

TEST(SessionRecord, JsonSummaryNamesEveryMemberOfAGroup) {
  Scratch s;
  write_file(s / "m.csv", kTwins);
  const Ended r = run({"session", s / "m.csv", "--no-confirm", "--json"}, "f\n");
  EXPECT_EQ(r.code, codes::kExitGroup) << r.err;
  const json sum = json::parse(r.out);
  EXPECT_EQ(sum["outcome"], "group");
  EXPECT_EQ(sum["group"]["members"], json::parse(R"(["A","B"])"));
  EXPECT_TRUE(sum["group"]["identical_rows"].get<bool>());
  EXPECT_TRUE(sum["component"].is_null());
  EXPECT_NE(sum["conclusion"].get<std::string>().find("the fault is in A or B"), std::string::npos);
}

TEST(SessionRecord, LogKeepsEveryFinishedStepAfterAKill) {
  Scratch s;
  const WaitingSession session({"session", kModel, "--choose", "score", "--log", s / "log.jsonl"});
  ASSERT_TRUE(session.ready());
  session.answer("f\n");
  // Two records: the start and the answer; then zor waits for the next one.
  std::string text;
  for (long i = 0; i < zor::frontend_test::scaled(600L); ++i) {
    text = read_file(s / "log.jsonl");
    if (std::count(text.begin(), text.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(session.child().pid, SIGKILL);
  const Ended r = finish(session.child());
  EXPECT_EQ(r.signal, SIGKILL);
  const std::vector<json> log = log_records(read_file(s / "log.jsonl"));
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[1]["test"], "T2");
  EXPECT_EQ(log[1]["answer"], "failed");
  EXPECT_EQ(log[1]["chosen"], "recommended");
  EXPECT_EQ(log[1]["recommendation"]["test"], "T3");
}

// The values of every attribute `name` in the text, in order.
std::vector<std::string> attributes(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  // The leading space keeps a longer name from matching: "points" does not match inside
  // "data-points". Only double-quoted values are found.
  const std::string key = " " + name + "=\"";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    // The value runs to the next quote and is returned as written, with character references left
    // undecoded. Without a closing quote, substr takes the rest of the text.
    out.push_back(text.substr(start, text.find('"', start) - start));
  }
  return out;
}

TEST(SessionRecord, HtmlPageRendersThePathTheConclusionAndTheChart) {
  Scratch s;
  const std::string page = s / "session.html";
  const Ended r = run({"session", kModel, "--choose", "score", "--no-confirm", "--report", page}, "f\nf\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string raw = read_file(page);
  for (const char* outside : {"<script", "src=", "href=", "@import", "url("}) {
    EXPECT_EQ(raw.find(outside), std::string::npos) << outside << ": the page must stand alone";
  }
  if (zor::test::chromium_path().empty()) GTEST_SKIP() << "no Chromium to render the page";
  const std::string dom = zor::test::rendered_dom(page);
  ASSERT_FALSE(dom.empty()) << "Chromium did not render " << page;
  EXPECT_NE(dom.find("C3 is the faulty component"), std::string::npos) << dom;
  // The path as a table: one row per step, after the header row.
  const std::size_t table = dom.find("<table id=\"path\"");
  ASSERT_NE(table, std::string::npos) << dom;
  const std::string rows = dom.substr(table, dom.find("</table>", table) - table);
  EXPECT_NE(rows.find("<td>1</td><td>T2</td><td>failed</td><td>recommended</td>"), std::string::npos) << rows;
  EXPECT_NE(rows.find("<td>2</td><td>T3</td><td>failed</td><td>recommended</td>"), std::string::npos) << rows;
  // The chart: one line per component, a point for the start and for each step.
  const std::size_t svg = dom.find("<svg");
  ASSERT_NE(svg, std::string::npos) << dom;
  const std::string chart = dom.substr(svg, dom.find("</svg>", svg) - svg);
  const std::vector<std::string> names = attributes(chart, "data-name");
  EXPECT_EQ(names, (std::vector<std::string>{"C3", "C2", "C1"}));
  std::vector<std::string> lines;
  for (const std::string& points : attributes(chart, "points")) {
    if (std::count(points.begin(), points.end(), ',') == 3) lines.push_back(points);
  }
  EXPECT_EQ(lines.size(), 3U) << chart;
}

TEST(SessionRecord, AnInterruptedSessionPrintsItsPath) {
  const WaitingSession session({"session", kModel, "--choose", "score"});
  ASSERT_TRUE(session.ready());
  session.answer("f\n");
  // Waiting for the question about T3 makes sure the answer to T2 has been taken. A signal sent
  // earlier could arrive before it, and the path in the message would then differ.
  ASSERT_TRUE(session.prompted("Outcome of T3"));
  ::kill(session.child().pid, SIGINT);
  const Ended r = finish(session.child());
  // zor must end by the signal itself and not by an ordinary exit, so that a calling shell can see
  // it was interrupted.
  EXPECT_EQ(r.signal, SIGINT);
  // The whole of standard error is compared. The message opens with a newline because the cursor
  // still stands behind the unanswered prompt.
  EXPECT_EQ(r.err, "\nzor: interrupted; path so far: T2 failed\n");
  // An interrupt must leave no temporary files behind, unlike the kill test above, where no
  // cleanup can be expected.
  EXPECT_TRUE(empty_dir(session.tmp()));
}

}  // namespace
