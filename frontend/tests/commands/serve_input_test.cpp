// zor serve's input errors name the kind of file refused, also for the
// test instructions read unasked beside the model, zor run as a child.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/tests/support/zor_child.hpp"

namespace {

using namespace zor::frontend_test;
using nlohmann::json;
using zor::test::write_file;

json first_error(const Scratch& s, const std::string& fields) {
  const std::string request =
      R"({"id":1,"op":"open","model":")" + (s / "m.csv") + "\"" + fields + "}\n";
  const Ended r = run({"serve"}, request);
  const std::string line = r.out.substr(0, r.out.find('\n'));
  const json answer = json::parse(line);
  EXPECT_TRUE(answer.contains("error")) << line;
  return answer.value("error", json::object());
}

TEST(ServeInput, ARefusedFileIsNamedByItsKind) {
  Scratch s;
  write_file(s / "m.csv", "T1,T2\nA,5000,0,10000\nB,5000,10000,0\n");
  write_file(s / "bad.csv", "T9,1\n");
  const json costs = first_error(s, R"(,"costs":")" + (s / "bad.csv") + "\"");
  EXPECT_EQ(costs.value("code", ""), "input");
  EXPECT_EQ(costs.value("message", "").rfind("the costs file " + (s / "bad.csv") + ":1: unknown test 'T9'", 0), 0U)
      << costs;
  // Not in the request: the instructions beside the model.
  write_file(s / "m.tests.csv", "T9,what\n");
  const json beside = first_error(s, "");
  EXPECT_EQ(beside.value("code", ""), "input");
  EXPECT_EQ(beside.value("message", "").rfind("the test instructions file ", 0), 0U) << beside;
  EXPECT_NE(beside.value("message", "").find("m.tests.csv:1: unknown test 'T9'"), std::string::npos) << beside;
}

}  // namespace
