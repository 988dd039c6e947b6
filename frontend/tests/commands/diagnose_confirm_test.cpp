// zor diagnose beside a conclusion the evidence has reached: it recommends
// the confirming test a session would ask first, not the best test by
// information. After T1 failed A is at 0.971 and B at 0.029; T2 passes
// surely under A and fails under B (a check of certainty 1) but costs 10,
// T3 passes under A with 0.95 and costs 1, so per unit cost T3 tells more.
#include <string>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "frontend/exit_codes.hpp"
#include "frontend/tests/support/zor_child.hpp"

namespace {

using namespace zor::frontend_test;
using zor::test::write_file;

constexpr char kModel[] = "T1,T2,T3\nA,5000,0,10000,9500\nB,5000,9700,0,500\n";

TEST(DiagnoseConfirm, AConclusionRecommendsItsConfirmingTest) {
  Scratch s;
  write_file(s / "m.csv", kModel);
  write_file(s / "costs.csv", "T2,10\n");
  const Ended text = run({"diagnose", s / "m.csv", "--fail", "T1", "--costs", s / "costs.csv"});
  EXPECT_EQ(text.code, zor::frontend::kExitOk) << text.out << text.err;
  EXPECT_NE(text.out.find("Conclusion: A is the faulty component"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("-> 2  T2"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("recommended (a confirming test)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Before concluding on A, a confirming test: A predicts a pass of T2 (#2)"),
            std::string::npos)
      << text.out;

  const Ended json = run({"diagnose", s / "m.csv", "--fail", "T1", "--costs", s / "costs.csv", "--json"});
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j.at("recommended").at("name"), "T2") << json.out;
  EXPECT_TRUE(j.at("recommended").at("confirming").get<bool>());
  EXPECT_EQ(j.at("recommended").at("prediction").at("outcome"), "passed");
  EXPECT_DOUBLE_EQ(j.at("recommended").at("prediction").at("certainty").get<double>(), 1.0);
  EXPECT_EQ(j.at("conclusion").at("kind"), "component");
}

// Without a conclusion (the stop level above A's bound) the best test per
// unit cost is recommended. At 0.99 it is also A's check: a pass takes A to
// 0.971 0.95 / (0.971 0.95 + 0.029 0.05) = 0.998; at 0.999 it cannot, and
// nothing is said of a check.
TEST(DiagnoseConfirm, WithoutAConclusionTheInformationChoiceStands) {
  Scratch s;
  write_file(s / "m.csv", kModel);
  write_file(s / "costs.csv", "T2,10\n");
  const Ended early = run({"diagnose", s / "m.csv", "--fail", "T1", "--costs", s / "costs.csv", "--stop", "0.99"});
  EXPECT_NE(early.out.find("-> 3  T3"), std::string::npos) << early.out;
  EXPECT_NE(early.out.find("T3 (#3) also checks the answers: the leading suspect A predicts a pass with"),
            std::string::npos)
      << early.out;
  const Ended text = run({"diagnose", s / "m.csv", "--fail", "T1", "--costs", s / "costs.csv", "--stop", "0.999"});
  EXPECT_NE(text.out.find("-> 3  T3"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("a confirming test"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("checks the answers"), std::string::npos) << text.out;
  const Ended json =
      run({"diagnose", s / "m.csv", "--fail", "T1", "--costs", s / "costs.csv", "--stop", "0.999", "--json"});
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j.at("recommended").at("name"), "T3") << json.out;
  EXPECT_FALSE(j.at("recommended").contains("prediction"));
  const Ended json_early =
      run({"diagnose", s / "m.csv", "--fail", "T1", "--costs", s / "costs.csv", "--stop", "0.99", "--json"});
  const nlohmann::json je = nlohmann::json::parse(json_early.out);
  EXPECT_TRUE(je.at("recommended").at("confirming").get<bool>()) << json_early.out;
  EXPECT_EQ(je.at("recommended").at("prediction").at("outcome"), "passed");
}

}  // namespace
