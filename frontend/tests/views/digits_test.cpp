// Digits as the noise allows: the one rule every printed estimate goes
// through, the standard errors the ranking gives each fault probability, and
// a conclusion's sentence printed with them.
#include "frontend/views/digits.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/decide/rules.hpp"
#include "frontend/views/decision.hpp"

namespace {

namespace digits = zor::frontend::digits;
namespace rules = zor::frontend::rules;

// The error to one significant digit, two when it starts with 1 (below 2),
// the value to the same place; no error, four decimals.
TEST(Digits, TheValueToThePlaceOfItsError) {
  struct Case {
    double value, se;
    const char* text;
  };
  for (const Case& c : {Case{1.456, 0.04, "1.46"}, Case{1.456, 0.0199, "1.456"}, Case{1.456, 0.02, "1.46"},
                        Case{0.5046, 0.0050, "0.505"}, Case{0.5120, 0.0019, "0.5120"},
                        Case{0.5120, 0.0, "0.5120"}, Case{0.9977, 0.00002, "0.9977"},
                        Case{6.8412, 2.6, "7"}, Case{123.4, 25.0, "123"}}) {
    EXPECT_EQ(digits::with_noise(c.value, c.se), c.text) << c.value << " ± " << c.se;
  }
}

// Two suspects at 0.5 each: Var P^(j) = (NC / N) p^2 (1 - 2p + sum p^2) =
// (2 / N) 0.25 * 0.5. With N = 62000 samples the error is 0.0020080 (one
// digit: 0.500), with N = 63000 0.0019920 (two digits: 0.5000).
TEST(Digits, FaultProbabilitiesCarryTheirError) {
  for (const auto& [samples, se, text] :
       {std::tuple{62000, 0.0020080, "0.500"}, std::tuple{63000, 0.0019920, "0.5000"}}) {
    rules::Input in;
    in.matrix = {{9000, 1000}, {1000, 9000}};
    in.tests.assign(2, rules::TestState::kOpen);
    in.fault = {0.5, 0.5};
    in.pass = {0.5, 0.5};
    in.samples = samples;
    const rules::Decision d = rules::decide(in);
    ASSERT_EQ(d.ranking.size(), 2u);
    for (const rules::Ranked& r : d.ranking) {
      EXPECT_NEAR(r.se, se, 1e-7) << samples;
      EXPECT_NEAR(r.se, rules::fault_error(in.fault, static_cast<std::size_t>(r.component), samples), 1e-12);
      EXPECT_EQ(digits::with_noise(r.fault, r.se), text) << samples;
    }
  }
}

// A conclusion's sentence prints the set's probability as its error allows:
// 0.9977 with an error of 0.005 reads 0.998; the stop level is no estimate.
TEST(Digits, AConclusionSaysWhatItsNoiseAllows) {
  rules::Decision d;
  d.verdict = rules::Verdict::kGroup;
  d.conclusion.members = {0, 1};
  d.conclusion.fault = 0.9977;
  d.conclusion.se = 0.005;
  const std::string text = zor::frontend::views::conclusion_text({"C3", "C4"}, {"T1"}, d, 0.95);
  EXPECT_NE(text.find("(fault probability 0.998 together, stop level 0.9500)"), std::string::npos) << text;
}

}  // namespace
