// A record is written before it is told: a log or report that cannot be
// written stops zor session and zor serve with exit 12 and a sentence, no
// answer whose record failed is echoed as recorded, a record cut by a full
// disk leaves the next session's records whole lines, sessions sharing a log
// never cut each other's lines, and an undo takes a station's own result back
// only when it is named. zor run as a child process.
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/exit_codes.hpp"
#include "frontend/tests/support/zor_child.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::read_file;
using zor::test::write_file;

const std::string kModel = ZOR_EXAMPLE_MODEL;
const std::string kModel100 = std::string(ZOR_BENCH_MODELS) + "/random100.csv";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The log's lines: those that are whole JSON objects, and the others.
struct LogLines {
  std::vector<json> whole;
  std::vector<std::string> broken;
};

LogLines log_lines(const std::string& path) {
  LogLines r;
  for (const std::string& line : lines_of(read_file(path))) {
    json j = json::parse(line, nullptr, false);
    if (j.is_object()) {
      r.whole.push_back(std::move(j));
    } else {
      r.broken.push_back(line);
    }
  }
  return r;
}

TEST(RecordsWritten, ADeviceThatRefusesWritesStopsSessionAndServeWithASentence) {
  const Ended s = run({"session", kModel, "--log", "/dev/full"}, "p\nq\n");
  EXPECT_EQ(s.code, zor::frontend::kExitOutput) << s.err;
  EXPECT_EQ(s.err,
            "zor: the log /dev/full could not be written: No space left on device; the session stops, before "
            "any answer (its start is not in the log)\n");
  EXPECT_EQ(s.out.find("recorded"), std::string::npos) << s.out;

  // --json: the one document says how the session ended.
  const Ended j = run({"session", kModel, "--log", "/dev/full", "--json"}, "p\nq\n");
  EXPECT_EQ(j.code, zor::frontend::kExitOutput) << j.err;
  const json doc = json::parse(j.out);
  EXPECT_EQ(doc["outcome"], "record failed");
  EXPECT_EQ(doc["exit_code"], zor::frontend::kExitOutput);

  // serve: the request whose record failed is answered by the error, not carried out.
  const Ended v = run({"serve", "--log", "/dev/full"},
                      "{\"id\":1,\"op\":\"open\",\"model\":\"" + kModel + "\"}\n{\"id\":2,\"op\":\"version\"}\n");
  EXPECT_EQ(v.code, zor::frontend::kExitOutput) << v.err;
  const std::vector<std::string> answers = lines_of(v.out);
  ASSERT_EQ(answers.size(), 1U) << v.out;
  const json error = json::parse(answers[0]);
  EXPECT_EQ(error["id"], 1);
  EXPECT_EQ(error["error"]["code"], "log");
  EXPECT_EQ(error["error"]["message"],
            "the log /dev/full could not be written: No space left on device; the server stops, request 1 was "
            "not carried out");
  EXPECT_EQ(v.err, "zor: " + error["error"]["message"].get<std::string>() + "\n");

  // A response whose record fails is not sent: the error says the request was carried out.
  Scratch scratch;
  Launch l;
  l.args = {"serve", "--log", scratch / "serve.jsonl"};
  preload(l, ZOR_WRITE_SHIM);
  l.env["ZOR_SHIM_WRITE_FILE"] = "/serve.jsonl";
  l.env["ZOR_SHIM_WRITE_NTH"] = "2";
  l.env["ZOR_SHIM_WRITE_MODE"] = "enospc";
  const Ended w = run(l, "{\"id\":\"a\",\"op\":\"version\"}\n{\"id\":\"b\",\"op\":\"version\"}\n");
  EXPECT_EQ(w.code, zor::frontend::kExitOutput) << w.err;
  const std::vector<std::string> sent = lines_of(w.out);
  ASSERT_EQ(sent.size(), 1U) << w.out;
  const json unsent = json::parse(sent[0]);
  EXPECT_EQ(unsent["id"], "a");
  EXPECT_EQ(unsent["error"]["message"],
            "the log " + scratch / "serve.jsonl" + " could not be written: No space left on device; the server stops, "
            "request 1 was carried out but its answer is not in the log");
  const LogLines logged = log_lines(scratch / "serve.jsonl");
  ASSERT_EQ(logged.whole.size(), 1U);
  EXPECT_TRUE(logged.whole[0].contains("request"));
}

// The answers of a session that never concludes on the example model: each
// line one record, each record but the start echoed.
const std::string kAnswers = "p\nu\np\nu\np\nu\np\nu\nq\n";

TEST(RecordsWritten, ARecordThatDoesNotReachTheLogIsNeverEchoedAndTheNextSessionStartsANewLine) {
  struct Case {
    const char* name;
    const char* mode;  // the shim's, or nullptr for a file size limit
    const char* reason;
    bool cut;  // a part of the failed record is in the file
  };
  const Case cases[] = {
      {"short write, then a full disk", "short", "No space left on device", true},
      {"a full disk", "enospc", "No space left on device", false},
      {"a file size limit", nullptr, "File too large", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    const std::string log = s / "station.jsonl";
    Launch l;
    l.args = {"session", kModel, "--log", log};
    if (c.mode != nullptr) {
      preload(l, ZOR_WRITE_SHIM);
      l.env["ZOR_SHIM_WRITE_FILE"] = "/station.jsonl";
      l.env["ZOR_SHIM_WRITE_NTH"] = "4";
      l.env["ZOR_SHIM_WRITE_MODE"] = c.mode;
    } else {
      // An earlier session's records fill the log to 1850 bytes below the
      // limit: the start and two records fit, the third is cut.
      constexpr rlim_t kLimit = 64 * 1024;
      const std::string head = "{\"earlier\":\"";
      const std::string tail = "\"}\n";
      write_file(log, head + std::string(kLimit - 1850 - head.size() - tail.size(), 'x') + tail);
      l.file_size_limit = kLimit;
    }
    const Ended r = run(l, kAnswers);
    EXPECT_EQ(r.code, zor::frontend::kExitOutput) << r.err;
    EXPECT_NE(r.err.find("zor: the log " + log + " could not be written: " + c.reason +
                         "; the session stops, its answers so far are "),
              std::string::npos)
        << r.err;
    const LogLines after = log_lines(log);
    std::size_t records = 0;
    for (const json& j : after.whole) records += j.contains("session") ? 1U : 0U;
    EXPECT_EQ(records, 3U);
    // Every record but the start was echoed, and nothing more.
    EXPECT_EQ(count_of(r.out, "recorded: ") + count_of(r.out, "Undone: "), records - 1) << r.out;
    EXPECT_EQ(after.broken.size(), c.cut ? 1U : 0U);

    // The next session's records are lines of their own after the cut one.
    ASSERT_EQ(run({"session", kModel, "--log", log}, "q\n").code, zor::frontend::kExitQuit);
    const LogLines next = log_lines(log);
    EXPECT_EQ(next.broken, after.broken);
    ASSERT_EQ(next.whole.size(), after.whole.size() + 2);
    EXPECT_EQ(next.whole[next.whole.size() - 2]["action"], "start");
    EXPECT_EQ(next.whole.back()["action"], "end");
  }
}

TEST(RecordsWritten, TheEndRecordGoesToTheDiskBeforeTheSessionEnds) {
  Scratch s;
  const std::string log = s / "station.jsonl";
  Launch l;
  l.args = {"session", kModel, "--log", log};
  preload(l, ZOR_WRITE_SHIM);
  l.env["ZOR_SHIM_WRITE_FILE"] = "/station.jsonl";
  l.env["ZOR_SHIM_WRITE_MODE"] = "fsync";
  const Ended r = run(l, "p\nq\n");
  EXPECT_EQ(r.code, zor::frontend::kExitOutput) << r.err;
  EXPECT_NE(r.err.find("zor: the log " + log + " could not be written: Input/output error; the session stops, "
                       "its answers so far are T3 passed (its records may not all be on the disk)\n"),
            std::string::npos)
      << r.err;
  const LogLines records = log_lines(log);
  ASSERT_EQ(records.whole.size(), 3U);
  EXPECT_EQ(records.whole.back()["action"], "end");
}

TEST(RecordsWritten, AReportThatCannotBeWrittenStopsTheSessionAndTheLogSaysSo) {
  // A file size limit the log's records fit under and the page does not.
  Scratch s;
  const std::string log = s / "run.jsonl";
  const std::string report = s / "run.html";
  Launch l;
  l.args = {"session", kModel, "--log", log, "--report", report};
  l.file_size_limit = 2048;
  const Ended r = run(l, "p\nq\n");
  EXPECT_EQ(r.code, zor::frontend::kExitOutput) << r.err;
  EXPECT_EQ(r.err, "zor: the report " + report + " could not be written: File too large; the session stops, "
                   "before any answer (the log " + log + " holds the session's records)\n");
  EXPECT_FALSE(fs::exists(report));
  EXPECT_FALSE(fs::exists(report + ".part"));
  const LogLines records = log_lines(log);
  ASSERT_EQ(records.whole.size(), 2U);
  EXPECT_TRUE(records.broken.empty());
  EXPECT_EQ(records.whole[1]["outcome"], "record failed");
  EXPECT_EQ(records.whole[1]["exit_code"], zor::frontend::kExitOutput);

  // A report path that is no regular file is refused, never replaced.
  const std::string fifo = s / "pipe.html";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Ended f = run({"session", kModel, "--report", fifo}, "q\n");
  EXPECT_EQ(f.code, zor::frontend::kExitOutput) << f.err;
  EXPECT_NE(f.err.find("could not be written: it is not a regular file"), std::string::npos) << f.err;
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(RecordsWritten, SessionsAndServersSharingOneLogLeaveEveryLineWhole) {
  // Records of a 100-component model are larger than a stdio buffer.
  Scratch s;
  const std::string log = s / "shared.jsonl";
  fs::create_directory(s / "tmp");
  std::string answers;
  for (int i = 0; i < 10; ++i) answers += "p\nu\n";
  answers += "q\n";
  write_file(s / "answers", answers);
  std::string requests = "{\"id\":0,\"op\":\"open\",\"model\":\"" + kModel100 + "\"}\n";
  for (int i = 1; i <= 10; ++i) {
    requests += "{\"id\":" + std::to_string(2 * i - 1) + ",\"op\":\"skip\"}\n";
    requests += "{\"id\":" + std::to_string(2 * i) + ",\"op\":\"undo\"}\n";
  }
  requests += "{\"id\":99,\"op\":\"close\"}\n";
  write_file(s / "requests", requests);

  std::vector<Child> children;
  for (int i = 0; i < 10; ++i) {
    Launch l;
    const bool session = i < 6;
    l.args = session ? std::vector<std::string>{"session", kModel100, "--log", log}
                     : std::vector<std::string>{"serve", "--log", log};
    l.tmpdir = s / "tmp";
    l.stdin_path = s / (session ? "answers" : "requests");
    children.push_back(start(l, s, "zor" + std::to_string(i)));
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Ended r = finish(children[i]);
    EXPECT_EQ(r.code, i < 6 ? zor::frontend::kExitQuit : zor::frontend::kExitOk) << r.err;
  }
  EXPECT_TRUE(empty_dir(s / "tmp"));
  const LogLines lines = log_lines(log);
  EXPECT_TRUE(lines.broken.empty()) << lines.broken.size() << " broken lines, the first: "
                                    << lines.broken.front().substr(0, 200);
  // Each session: its start, 20 answers and undos, its end; each server: a
  // request and a response for each of its 22 exchanges.
  EXPECT_EQ(lines.whole.size(), 6U * 22 + 4U * 44);
}

TEST(RecordsWritten, UndoTakesBackAKnownResultOnlyWhenItIsNamed) {
  Scratch s;
  write_file(s / "run.csv", "test,outcome\nT2,fail\n");
  struct Case {
    std::vector<std::string> source;
    const char* from;
  };
  const Case cases[] = {{{"--results", s / "run.csv"}, "the results file"}, {{"--fail", "T2"}, "the command line"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const std::string log = s / "u.jsonl";
    fs::remove(log);
    std::vector<std::string> args{"session", kModel, "--log", log};
    args.insert(args.end(), c.source.begin(), c.source.end());
    const Ended bare = run(args, "u\nq\n");
    EXPECT_EQ(bare.code, zor::frontend::kExitQuit) << bare.err;
    EXPECT_NE(bare.out.find(std::string("T2 failed is a known result from ") + c.from +
                            "; undo T2 takes it back."),
              std::string::npos)
        << bare.out;
    EXPECT_EQ(bare.out.find("Undone"), std::string::npos) << bare.out;
    for (const json& j : log_lines(log).whole) EXPECT_NE(j["action"], "undo") << j;

    const Ended named = run(args, "undo T2\nq\n");
    EXPECT_EQ(named.code, zor::frontend::kExitQuit) << named.err;
    EXPECT_NE(named.out.find("Undone: T2\n"), std::string::npos) << named.out;
  }

  // serve: the same rule, the results file's outcome undone only by name.
  const Ended v = run({"serve"}, "{\"id\":1,\"op\":\"open\",\"model\":\"" + kModel + "\",\"results\":\"" +
                                     s / "run.csv" + "\"}\n{\"id\":2,\"op\":\"undo\"}\n"
                                     "{\"id\":3,\"op\":\"undo\",\"test\":\"T2\"}\n");
  EXPECT_EQ(v.code, zor::frontend::kExitOk) << v.err;
  const std::vector<std::string> answers = lines_of(v.out);
  ASSERT_EQ(answers.size(), 3U) << v.out;
  const json bare = json::parse(answers[1]);
  EXPECT_EQ(bare["error"]["code"], "nothing-to-undo");
  EXPECT_EQ(bare["error"]["message"],
            "nothing of the session's to undo: T2 failed is a known result from the results file; undo it by "
            "name (\"test\": \"T2\")");
  EXPECT_TRUE(json::parse(answers[2]).contains("result")) << answers[2];
}

}  // namespace
