// The rules on what the evidence has settled: pairs out of Holm's family,
// the library's rounding step in every tie margin, and classes whose members
// the tests left tell apart only weakly.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/decide/info.hpp"
#include "frontend/decide/rules.hpp"

namespace {

using namespace zor::frontend::rules;
using Matrix = std::vector<std::vector<int>>;

// Rows that differ from each other on the first test (no two identical).
Matrix distinct_rows(std::size_t nc, std::size_t nt) {
  Matrix m(nc, std::vector<int>(nt, 5000));
  for (std::size_t k = 0; k < nc; ++k) m[k][0] = static_cast<int>(k * 10000 / nc);
  return m;
}

const Ranked& ranked(const Decision& d, int component) {
  for (const Ranked& r : d.ranking) {
    if (r.component == component) return r;
  }
  throw std::runtime_error("not ranked");
}

Input open_input(Matrix m, std::vector<double> fault) {
  Input in;
  in.tests.assign(m[0].size(), TestState::kOpen);
  in.pass.assign(m[0].size(), 0.5);
  in.matrix = std::move(m);
  in.fault = std::move(fault);
  return in;
}

// Two suspects left among 100 components, the other 98 exactly 0: only
// their pair is in doubt, so Holm's last step tests it at the family's own
// level (z 3.29). Hand-computed z, with the library's step taken off the
// difference: D 0.073 gives 3.28 (a tie), 0.075 gives 3.37 (apart).
TEST(Doubt, SettledPairsLeaveTheFamily) {
  for (const auto& [diff, apart] : {std::pair{0.073, false}, std::pair{0.075, true}, std::pair{0.10, true}}) {
    std::vector<double> fault(100, 0.0);
    fault[10] = 0.5 + diff / 2;
    fault[20] = 0.5 - diff / 2;
    const Decision d = decide(open_input(distinct_rows(100, 2), fault));
    EXPECT_EQ(ranked(d, 10).rank, 1) << diff;
    EXPECT_EQ(ranked(d, 20).rank, apart ? 2 : 1) << diff;
    EXPECT_EQ(ranked(d, 10).block != ranked(d, 20).block, apart) << diff;
    // Every component left at 0 stands below both and shares one rank.
    EXPECT_EQ(ranked(d, 0).rank, 3) << diff;
    EXPECT_TRUE(ranked(d, 0).tied);
  }
}

// 4.47e-6 and 4.47e-6 read as 5e-6 and 4e-6: one step of the library's
// rounding, which is no difference, however small the standard error.
TEST(Doubt, OneRoundingStepIsATie) {
  const Decision d = decide(open_input(distinct_rows(3, 2), {1.0 - 9e-6, 5e-6, 4e-6}));
  EXPECT_EQ(ranked(d, 0).rank, 1);
  EXPECT_EQ(ranked(d, 1).rank, 2);
  EXPECT_EQ(ranked(d, 2).rank, 2);
  EXPECT_TRUE(ranked(d, 2).tied);
  EXPECT_EQ(ranked(d, 1).block, ranked(d, 2).block);
  // Two steps apart is a difference.
  const Decision two = decide(open_input(distinct_rows(3, 2), {1.0 - 8e-6, 6e-6, 2e-6}));
  EXPECT_EQ(ranked(two, 2).rank, 3);
  EXPECT_DOUBLE_EQ(tie_margin({0.5, 0.5, 0.0}, 2, 2), kLibraryStep);
}

// A component an entry of 0 rules out stands apart from one the library
// rounds to 1e-6, which may be small but is possible; a 0 that is only
// rounding does not.
TEST(Doubt, RuledOutStandsApartFromThePossible) {
  Matrix m = distinct_rows(4, 2);
  m[3][1] = 0;  // T2 passed: C4 is ruled out
  m[2][1] = 1;  // C3 very unlikely, not ruled out
  Input in = open_input(m, {0.6, 0.399999, 1e-6, 0.0});
  in.tests[1] = TestState::kPassed;
  const Decision d = decide(in);
  EXPECT_EQ(ranked(d, 2).rank, 3);
  EXPECT_EQ(ranked(d, 3).rank, 4);
  in.matrix[3][1] = 1;  // now C4's 0 is rounding only
  const Decision rounded = decide(in);
  EXPECT_EQ(ranked(rounded, 3).rank, 3);
  EXPECT_TRUE(ranked(rounded, 3).tied);
}

// Two look-alike members holding 0.98 and two others; the members differ
// only on T1, by 2 delta. For equal members the split's information is
// 1 - h(0.5 + delta): delta 0.055 gives 0.0088 bits (weak, below 0.01),
// 0.06 gives 0.0104 (it still splits them); at cost 2, 0.0052 per cost.
struct ClassCase {
  int delta;  // ten-thousandths
  double cost;
  bool concluded;
};

Input look_alikes(const ClassCase& c) {
  Matrix m{{5000 + c.delta, 9000, 9000}, {5000 - c.delta, 9000, 9000}, {5000, 1000, 9000}, {5000, 9000, 1000}};
  Input in = open_input(m, {0.49, 0.49, 0.01, 0.01});
  in.cost = {c.cost, 1.0, 1.0};
  return in;
}

TEST(Doubt, AClassTheTestsLeftSplitOnlyWeaklyConcludes) {
  for (const ClassCase& c : {ClassCase{550, 1.0, true}, ClassCase{600, 1.0, false}, ClassCase{600, 2.0, true},
                             ClassCase{200, 1.0, true}}) {
    const Decision d = decide(look_alikes(c));
    ASSERT_EQ(d.concluded(), c.concluded) << c.delta << " " << c.cost;
    if (!c.concluded) continue;
    EXPECT_EQ(d.verdict, Verdict::kGroup);
    EXPECT_EQ(d.conclusion.members, (std::vector<int>{0, 1}));
    EXPECT_EQ(d.conclusion.weak_test, 0);
    EXPECT_LT(d.conclusion.weak_bits, kClassBits);
    EXPECT_GT(d.conclusion.weak_bits, 0.0);
  }
  const Decision weak = decide(look_alikes({550, 1.0, true}));
  EXPECT_NEAR(weak.conclusion.weak_bits, 0.00875, 0.0001);
}

// A skipped test that splits the class enough to matter keeps it from
// concluding; a weak skipped one does not.
TEST(Doubt, SkippedTestsSplitAClassOnlyWhereTheyMatter) {
  Input strong = look_alikes({2000, 1.0, false});
  strong.tests[0] = TestState::kSkipped;
  EXPECT_EQ(decide(strong).verdict, Verdict::kSkippedOnly);
  Input weak = look_alikes({550, 1.0, true});
  weak.tests[0] = TestState::kSkipped;
  EXPECT_EQ(decide(weak).verdict, Verdict::kGroup);
}

// Beside a weak class's conclusion, a test whose only use is that split is
// not recommended; one that tells the class from the rest still is.
TEST(Doubt, NoTestWhoseOnlyUseIsTheWeakSplit) {
  Input in = look_alikes({550, 1.0, true});
  in.candidates = zor::frontend::info::candidates_by_information(in.fault, in.matrix, {0, 1, 2});
  const Decision d = decide(in);
  ASSERT_EQ(d.verdict, Verdict::kGroup);
  ASSERT_EQ(d.candidates.size(), 3U);
  EXPECT_TRUE(d.candidates[0].useless) << d.candidates[0].score;
  EXPECT_NE(d.candidates[0].why.find("only use"), std::string::npos) << d.candidates[0].why;
  EXPECT_FALSE(d.candidates[1].useless);
  EXPECT_NE(d.recommended, 0);
}

}  // namespace
