// zor serve's bounds on one request line, zor run as a child process: a
// line past 1 MiB and arrays or objects nested past 64 levels are refused
// as bad-request with the limit in the message, at one past the limit and
// not at it, and the log records the request's text, so that no depth can
// crash it.
#include <fcntl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/tests/support/zor_child.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::read_file;
using zor::test::write_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    out.push_back(text.substr(at, end - at));
  }
  return out;
}

constexpr std::size_t kLine = std::size_t{1} << 20;
constexpr int kDepth = 64;

// A version request with a field "x" that makes its whole line `length`
// bytes long.
std::string line_of(std::size_t length) {
  const std::string head = R"({"id":7,"op":"version","x":")";
  const std::string tail = "\"}";
  return head + std::string(length - head.size() - tail.size(), 'a') + tail;
}

// A state request whose arrays and objects nest `depth` levels deep.
std::string nested(int depth) {
  const int arrays = depth - 1;  // the request object is the first level
  return R"({"id":8,"op":"state","x":)" + std::string(static_cast<std::size_t>(arrays), '[') +
         std::string(static_cast<std::size_t>(arrays), ']') + "}";
}

std::vector<json> serve(const Scratch& s, const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  write_file(s / "in.txt", input);
  Launch l;
  l.args = {"serve", "--log", s / "serve.log"};
  l.stdin_path = s / "in.txt";
  l.tmpdir = s / "tmp";
  fs::create_directory(l.tmpdir);
  const Ended r = run(l);
  EXPECT_EQ(r.code, 0) << "signal " << r.signal << ": " << r.err;
  std::vector<json> out;
  for (const std::string& line : lines_of(r.out)) out.push_back(json::parse(line));
  return out;
}

std::string message(const json& response) {
  return response.contains("error") ? response["error"]["message"].get<std::string>() : std::string();
}

TEST(ServeBounds, ALongLineOrADeepNestingIsABadRequestWithTheLimit) {
  Scratch s;
  const std::vector<json> got =
      serve(s, {line_of(kLine), line_of(kLine + 1), nested(kDepth), nested(kDepth + 1), nested(100000),
                R"({"id":9,"op":"version"})"});
  ASSERT_EQ(got.size(), 6U);
  EXPECT_EQ(message(got[0]).find("longer than"), std::string::npos) << got[0];
  EXPECT_EQ(got[1]["error"]["code"], "bad-request");
  EXPECT_EQ(message(got[1]),
            "a request line is longer than 1048576 bytes (1 MiB), the most zor serve reads; the line was left out");
  EXPECT_EQ(message(got[2]).find("levels deep"), std::string::npos) << got[2];
  for (const std::size_t i : {3U, 4U}) {
    EXPECT_EQ(got[i]["error"]["code"], "bad-request");
    EXPECT_EQ(message(got[i]), "a request nests arrays and objects more than 64 levels deep, the most zor serve reads");
  }
  EXPECT_EQ(got[5]["id"], 9);
  EXPECT_TRUE(got[5].contains("result"));
  // The log holds each request as its text: the same object, never cut.
  const std::vector<std::string> records = lines_of(read_file(s / "serve.log"));
  ASSERT_EQ(records.size(), 12U);
  EXPECT_EQ(json::parse(records[4])["request"], json::parse(nested(kDepth)));
  EXPECT_EQ(json::parse(records[10])["request"], json::parse(R"({"id":9,"op":"version"})"));
  EXPECT_EQ(json::parse(records[8])["request_line"], nested(100000));
}

}  // namespace
