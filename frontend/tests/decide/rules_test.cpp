// The decision rules, in process: the noise formulas against a simulation of
// the same likelihood-weighted estimator, and a table of decisions.
#include "frontend/decide/rules.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/decide/info.hpp"

namespace {

using namespace zor::frontend::rules;
using Matrix = std::vector<std::vector<int>>;

// ---- the noise formulas against a simulated estimator ----

struct Estimate {
  std::vector<double> fault;  // per component
  std::vector<double> pass;   // per test
};

// One likelihood-weighted run: `samples` faulty components drawn uniformly,
// each weighted by likelihood[f], with every test's outcome drawn from the
// matrix entry of the faulty component.
Estimate simulate(const std::vector<double>& likelihood, const Matrix& m, int samples, std::mt19937_64& gen) {
  const std::size_t nc = likelihood.size();
  const std::size_t nt = m[0].size();
  std::uniform_int_distribution<std::size_t> pick(0, nc - 1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> cw(nc, 0.0);
  std::vector<double> tw(nt, 0.0);
  double total = 0.0;
  for (int s = 0; s < samples; ++s) {
    const std::size_t f = pick(gen);
    const double w = likelihood[f];
    cw[f] += w;
    total += w;
    for (std::size_t t = 0; t < nt; ++t) {
      if (u(gen) < m[f][t] / kEntryScale) tw[t] += w;
    }
  }
  Estimate r{std::vector<double>(nc), std::vector<double>(nt)};
  for (std::size_t k = 0; k < nc; ++k) r.fault[k] = cw[k] / total;
  for (std::size_t t = 0; t < nt; ++t) r.pass[t] = tw[t] / total;
  return r;
}

double spread(const std::vector<double>& xs) {
  double mean = 0.0;
  for (double x : xs) mean += x;
  mean /= static_cast<double>(xs.size());
  double var = 0.0;
  for (double x : xs) var += (x - mean) * (x - mean);
  return std::sqrt(var / static_cast<double>(xs.size() - 1));
}

double distance(const std::vector<double>& pass, const Matrix& m, std::size_t r,
                const std::vector<std::size_t>& over) {
  double sq = 0.0;
  for (std::size_t u : over) sq += std::pow(pass[u] - m[r][u] / kEntryScale, 2.0);
  return std::sqrt(sq);
}

// Three components, four tests; test 0 has failed.
const Matrix kNoisy{{1000, 2000, 9000, 5000}, {5000, 7000, 3000, 5000}, {9500, 9000, 1000, 8000}};
constexpr int kFewSamples = 500;
constexpr int kRepeats = 1000;

TEST(Rules, NoiseFormulasMatchTheSpreadOfTheSimulatedEstimator) {
  std::vector<double> likelihood;  // of test 0 failed
  for (const std::vector<int>& row : kNoisy) likelihood.push_back(1.0 - row[0] / kEntryScale);
  double total = 0.0;
  for (double l : likelihood) total += l;
  std::vector<double> exact_fault;
  for (double l : likelihood) exact_fault.push_back(l / total);
  std::vector<double> exact_pass(4, 0.0);
  for (std::size_t t = 0; t < 4; ++t) {
    for (std::size_t k = 0; k < 3; ++k) exact_pass[t] += exact_fault[k] * kNoisy[k][t] / kEntryScale;
  }
  exact_pass[0] = 0.0;
  const std::vector<TestState> states{TestState::kFailed, TestState::kOpen, TestState::kOpen,
                                      TestState::kOpen};

  // The reference component of a strategy 3 request, from the exact values.
  std::size_t ref = 0;
  double best = 1e9;
  for (std::size_t k = 0; k < 3; ++k) {
    const double d = distance(exact_pass, kNoisy, k, {0, 1, 2, 3});
    if (d < best) {
      best = d;
      ref = k;
    }
  }

  std::mt19937_64 gen(20261224);
  std::vector<double> f0, diff01, pass2, score1;
  for (int rep = 0; rep < kRepeats; ++rep) {
    const Estimate now = simulate(likelihood, kNoisy, kFewSamples, gen);
    f0.push_back(now.fault[0]);
    diff01.push_back(now.fault[0] - now.fault[1]);
    pass2.push_back(now.pass[2]);
    // Strategy 3 score of test 1: one run with it passed, one with it failed.
    std::vector<double> lp, lf;
    for (std::size_t k = 0; k < 3; ++k) {
      lp.push_back(likelihood[k] * kNoisy[k][1] / kEntryScale);
      lf.push_back(likelihood[k] * (1.0 - kNoisy[k][1] / kEntryScale));
    }
    const Estimate passed = simulate(lp, kNoisy, kFewSamples, gen);
    const Estimate failed = simulate(lf, kNoisy, kFewSamples, gen);
    const double p = now.pass[1];
    score1.push_back(p * distance(passed.pass, kNoisy, ref, {2, 3}) +
                     (1 - p) * distance(failed.pass, kNoisy, ref, {2, 3}));
  }

  struct Check {
    const char* what;
    double simulated;
    double formula;
  };
  const Check checks[] = {
      {"fault of component 0", spread(f0), fault_error(exact_fault, 0, kFewSamples)},
      {"difference of components 0 and 1", spread(diff01), difference_error(exact_fault, 0, 1, kFewSamples)},
      {"pass probability of test 2", spread(pass2), pass_error(exact_fault, kNoisy, 2, kFewSamples)},
      {"strategy 3 score of test 1", spread(score1),
       distance_score_error(exact_fault, kNoisy, exact_pass, states, 1, kFewSamples)},
      // A skipped test has no outcome either: its distance term stays.
      {"strategy 3 score of test 1, test 2 skipped", spread(score1),
       distance_score_error(exact_fault, kNoisy, exact_pass,
                            {TestState::kFailed, TestState::kOpen, TestState::kSkipped, TestState::kOpen}, 1,
                            kFewSamples)},
  };
  for (const Check& c : checks) {
    EXPECT_NEAR(c.formula / c.simulated, 1.0, 0.12) << c.what << ": formula " << c.formula
                                                    << ", simulated " << c.simulated;
  }
  // Without evidence the fault estimate is a binomial share.
  EXPECT_NEAR(fault_error({0.25, 0.25, 0.25, 0.25}, 2), std::sqrt(0.25 * 0.75 / kSamples), 1e-12);
}

// ---- decisions ----

const Matrix kExample{{1000, 10000, 10000}, {10000, 5000, 10000}, {10000, 5000, 1000}};
const Matrix kTwins{{1000, 10000, 10000}, {1000, 10000, 10000}, {10000, 1000, 10000}, {10000, 10000, 1000}};
const Matrix kSame{{1000, 1000}, {1000, 1000}};
const Matrix kApart{{1000, 9000}, {9000, 1000}};

struct DecideCase {
  const char* what;
  Matrix matrix;
  std::vector<double> fault;
  std::string states;  // per test: '-' open, 'P', 'F', 'S' skipped
  ScoreRule rule = ScoreRule::kHighest;
  double stop = 0.95;
  std::vector<double> cost;
  std::vector<double> scores;  // per test; empty: 1 - predicted pass
  double noise = -1.0;         // given for every candidate when >= 0
  // expected
  Verdict verdict;
  std::vector<int> ranks;      // per component index
  int recommended;
  std::vector<int> members;    // the conclusion, or what an ending names
  std::vector<int> useless;    // tests, in order
  bool identical = false;      // a group's rows are identical
  std::vector<int> splitting = {};  // kSkippedOnly: the skipped tests
};

void PrintTo(const DecideCase& c, std::ostream* os) { *os << c.what; }

Input input_of(const DecideCase& c) {
  Input in;
  in.matrix = c.matrix;
  in.fault = c.fault;
  in.rule = c.rule;
  in.stop = c.stop;
  in.cost = c.cost;
  double sum = 0.0;
  for (double f : c.fault) sum += std::isnan(f) ? 0.0 : f;
  for (std::size_t t = 0; t < c.states.size(); ++t) {
    const char s = c.states[t];
    in.tests.push_back(s == 'P' ? TestState::kPassed
                       : s == 'F' ? TestState::kFailed
                       : s == 'S' ? TestState::kSkipped
                                  : TestState::kOpen);
    double pass = 0.0;
    for (std::size_t k = 0; k < c.fault.size(); ++k) {
      pass += (sum > 0 ? c.fault[k] / sum : 0.0) * c.matrix[k][t] / kEntryScale;
    }
    in.pass.push_back(s == 'P' ? 1.0 : s == 'F' ? 0.0 : pass);
    if (s == '-' || s == 'S') {
      in.candidates.push_back(
          {static_cast<int>(t), c.scores.empty() ? 1.0 - pass : c.scores[t], c.noise, nullptr, {}});
    }
  }
  return in;
}

class Decide : public ::testing::TestWithParam<DecideCase> {};

TEST_P(Decide, VerdictRankingGroupsAndChoice) {
  const DecideCase& c = GetParam();
  const Decision d = decide(input_of(c));
  ASSERT_EQ(d.verdict, c.verdict);
  if (c.verdict == Verdict::kContradiction) {
    EXPECT_EQ(d.recommended, -1);
    EXPECT_TRUE(d.candidates.empty());
    return;
  }
  std::vector<int> ranks(c.fault.size(), 0);
  for (const Ranked& r : d.ranking) ranks[static_cast<std::size_t>(r.component)] = r.rank;
  EXPECT_EQ(ranks, c.ranks);
  EXPECT_EQ(d.recommended, c.recommended);
  if (c.verdict != Verdict::kRecommend) {
    EXPECT_EQ(d.conclusion.members, c.members);
  }
  if (c.verdict == Verdict::kGroup) {
    EXPECT_EQ(d.conclusion.identical_rows, c.identical);
  }
  EXPECT_EQ(d.splitting, c.splitting);
  std::vector<int> useless;
  for (const CandidateOut& o : d.candidates) {
    if (o.useless) useless.push_back(o.test);
    EXPECT_FALSE(o.useless && o.recommended) << "test " << o.test;
  }
  EXPECT_EQ(useless, c.useless);
}

const double kNaN = std::nan("");

// Six components: P1 and P2 have identical rows, R1..R4 each differ from
// them on one of T2..T5.
const Matrix kAmb6{{1000, 9000, 9000, 9000, 9000}, {1000, 9000, 9000, 9000, 9000},
                   {9000, 1000, 9000, 9000, 9000}, {9000, 9000, 1000, 9000, 9000},
                   {9000, 9000, 9000, 1000, 9000}, {9000, 9000, 9000, 9000, 1000}};
// The exact fault probabilities on kAmb6 after T1 failed and the rest
// passed (0.9^5 against 0.1^2 0.9^3), and after T1 failed, T2 and T3 passed.
const std::vector<double> kAmb6AllRun{0.488, 0.488, 0.006, 0.006, 0.006, 0.006};
const std::vector<double> kAmb6ThreeRun{0.4451, 0.4451, 0.0055, 0.0055, 0.0494, 0.0494};

INSTANTIATE_TEST_SUITE_P(
    Rules, Decide,
    ::testing::Values(
        DecideCase{"uniform example: a three-way tie, not a ranking", kExample, {0.3315, 0.3321, 0.3364},
                   "---", ScoreRule::kHighest, 0.95, {}, {}, -1, Verdict::kRecommend, {1, 1, 1}, 1, {}, {}},
        // A leading set must be a whole block: C3 alone is no conclusion.
        DecideCase{"a tied leader concludes nothing at a low stop level", kExample, {0.3315, 0.3321, 0.3364},
                   "---", ScoreRule::kHighest, 0.3, {}, {}, -1, Verdict::kRecommend, {1, 1, 1}, 1, {}, {}},
        DecideCase{"clear lead is ranked", kApart, {0.6, 0.4}, "--", ScoreRule::kHighest, 0.95, {}, {}, -1,
                   Verdict::kRecommend, {1, 2}, 0, {}, {}},
        DecideCase{"identical rows after T1 failed: a group, not the 0.5012 one", kTwins,
                   {0.5012, 0.4988, 0, 0}, "F--", ScoreRule::kHighest, 0.95, {}, {}, -1, Verdict::kGroup,
                   {1, 1, 3, 3}, -1, {0, 1}, {1, 2}, true},
        DecideCase{"identical rows holding every component conclude nothing", kSame, {0.5016, 0.4984}, "--",
                   ScoreRule::kHighest, 0.95, {}, {}, -1, Verdict::kNoTestLeft, {1, 1}, -1, {0, 1}, {0, 1}},
        DecideCase{"not-a-number posteriors are a contradiction", kExample, {kNaN, kNaN, kNaN}, "FF-",
                   ScoreRule::kHighest, 0.95, {}, {}, -1, Verdict::kContradiction, {}, -1, {}, {}},
        DecideCase{"the stop level itself concludes", kExample, {0, 0, 1}, "-FF", ScoreRule::kHighest, 1.0,
                   {}, {}, -1, Verdict::kComponent, {2, 2, 1}, -1, {2}, {0}},
        DecideCase{"two suspects no open test splits conclude together", kExample, {0, 0.909091, 0.090909},
                   "-FP", ScoreRule::kHighest, 0.95, {}, {}, -1, Verdict::kGroup, {3, 1, 2}, -1, {1, 2}, {0}},
        // Ambiguity on the open tests only: after T3 passed, C2 and C3 differ
        // on T3 but on no test still open.
        DecideCase{"a passed test does not split a group of the open tests", kExample,
                   {0.4762, 0.4762, 0.0476}, "--P", ScoreRule::kHighest, 0.4, {}, {}, -1, Verdict::kRecommend,
                   {1, 1, 3}, 0, {}, {}},
        DecideCase{"a skipped test that splits the suspects is no conclusion", kExample, {0, 0.5, 0.5}, "-FS",
                   ScoreRule::kHighest, 0.95, {}, {}, -1, Verdict::kSkippedOnly, {3, 1, 1}, -1, {1, 2}, {0},
                   false, {2}},
        DecideCase{"every test skipped: the skipped tests, not a group of all", kExample,
                   {0.3315, 0.3321, 0.3364}, "SSS", ScoreRule::kHighest, 0.95, {}, {}, -1,
                   Verdict::kSkippedOnly, {1, 1, 1}, -1, {2, 1, 0}, {}, false, {0, 1, 2}},
        DecideCase{"the identical pair concludes without its look-alikes", kAmb6, kAmb6AllRun, "FPPPP",
                   ScoreRule::kHighest, 0.95, {}, {}, -1, Verdict::kGroup, {1, 1, 3, 3, 3, 3}, -1, {0, 1}, {},
                   true},
        DecideCase{"the pair concludes while a look-alike still shares its open tests", kAmb6, kAmb6ThreeRun,
                   "FPP--", ScoreRule::kHighest, 0.85, {}, {}, -1, Verdict::kGroup, {1, 1, 5, 5, 3, 3}, 3,
                   {0, 1}, {}, true},
        DecideCase{"a group below the stop level goes on", kAmb6, {0.409, 0.409, 0.0455, 0.0455, 0.0455, 0.0455},
                   "F----", ScoreRule::kHighest, 0.95, {}, {}, -1, Verdict::kRecommend, {1, 1, 3, 3, 3, 3}, 1,
                   {}, {}},
        DecideCase{"strategy 1: probability of failing per unit cost", kExample, {1.0 / 3, 1.0 / 3, 1.0 / 3},
                   "---", ScoreRule::kHighest, 0.95, {1, 10, 1}, {}, -1, Verdict::kRecommend, {1, 1, 1}, 0,
                   {}, {}},
        DecideCase{"strategy 3: the lowest score beyond the noise, whatever it costs", kExample,
                   {1.0 / 3, 1.0 / 3, 1.0 / 3}, "---", ScoreRule::kLowest, 0.95, {1, 5, 1}, {0.30, 0.20, 0.25},
                   0.001, Verdict::kRecommend, {1, 1, 1}, 1, {}, {}},
        DecideCase{"strategy 3: within the noise the lower cost wins", kExample, {1.0 / 3, 1.0 / 3, 1.0 / 3},
                   "---", ScoreRule::kLowest, 0.95, {1, 5, 1}, {0.30, 0.2000, 0.2010}, 0.001,
                   Verdict::kRecommend, {1, 1, 1}, 2, {}, {}},
        DecideCase{"a certain outcome is useless, so is a missing score", kApart, {0.6, 0.4}, "--",
                   ScoreRule::kLowest, 0.95, {}, {kNaN, 0.5}, -1, Verdict::kRecommend, {1, 2}, 1, {}, {0}}),
    [](const ::testing::TestParamInfo<DecideCase>& p) {
      std::string name = p.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(Rules, APredictedPassOfExactlyOneIsNeverRecommended) {
  Input in;
  in.matrix = kApart;
  in.fault = {0.6, 0.4};
  in.pass = {1.0, 0.5};
  in.tests = {TestState::kOpen, TestState::kOpen};
  in.candidates = {{0, 0.0, -1, nullptr, {}}, {1, 0.5, -1, nullptr, {}}};
  in.rule = ScoreRule::kLowest;  // test 0 has the lowest score
  const Decision d = decide(in);
  ASSERT_EQ(d.candidates.size(), 2U);
  EXPECT_TRUE(d.candidates[0].useless);
  EXPECT_EQ(d.candidates[0].why, "its outcome is certain");
  EXPECT_EQ(d.recommended, 1);
}

}  // namespace

namespace {

// ---- simulated estimates of a state, many times over ----

// The fault estimate of one likelihood-weighted run: the samples drawn per
// component are multinomial, each weighted by that component's likelihood.
std::vector<double> estimate_fault(const std::vector<double>& likelihood, int samples, std::mt19937_64& gen) {
  const std::size_t nc = likelihood.size();
  std::vector<double> weight(nc, 0.0);
  double total = 0.0;
  int left = samples;
  for (std::size_t k = 0; k < nc && left > 0; ++k) {
    const int drawn = k + 1 == nc ? left
                                  : std::binomial_distribution<int>(left, 1.0 / static_cast<double>(nc - k))(gen);
    left -= drawn;
    weight[k] = drawn * likelihood[k];
    total += weight[k];
  }
  for (double& w : weight) w /= total;
  return weight;
}

// An input on `m` with the given test states and fault estimate; every open
// test a candidate with 1 - its predicted pass probability as the score.
Input state_input(const Matrix& m, const std::vector<TestState>& states, const std::vector<double>& fault,
                  int samples, double stop) {
  Input in;
  in.matrix = m;
  in.fault = fault;
  in.tests = states;
  in.samples = samples;
  in.stop = stop;
  for (std::size_t t = 0; t < states.size(); ++t) {
    double pass = 0.0;
    for (std::size_t k = 0; k < fault.size(); ++k) pass += fault[k] * m[k][t] / kEntryScale;
    in.pass.push_back(states[t] == TestState::kPassed ? 1.0 : states[t] == TestState::kFailed ? 0.0 : pass);
    if (states[t] == TestState::kOpen) in.candidates.push_back({static_cast<int>(t), 1.0 - pass, -1.0, nullptr, {}});
  }
  return in;
}

// Distinct rows, one test each: the ranking alone is tested.
Matrix distinct_rows(std::size_t n) {
  Matrix m;
  for (std::size_t k = 0; k < n; ++k) m.push_back({static_cast<int>(100 * k)});
  return m;
}

}  // namespace

// Without evidence every component is exactly as likely as every other: the
// table must show one tie of them all in at least 99 % of estimates (Holm
// over the pairs at 0.1 % allows at most 0.1 %).
TEST(RulesSimulated, NoEvidenceShowsOneTieOfAllInNearlyEveryEstimate) {
  std::mt19937_64 gen(4711);
  for (const std::size_t n : {std::size_t{100}, std::size_t{64}}) {
    const Matrix m = distinct_rows(n);
    constexpr int kEstimates = 1000;
    int one_tie = 0;
    for (int e = 0; e < kEstimates; ++e) {
      const std::vector<double> fault = estimate_fault(std::vector<double>(n, 1.0), kSamples, gen);
      const Decision d = decide(state_input(m, {TestState::kOpen}, fault, kSamples, 0.95));
      one_tie += std::all_of(d.ranking.begin(), d.ranking.end(), [](const Ranked& r) { return r.rank == 1; });
    }
    EXPECT_GE(one_tie, kEstimates * 99 / 100) << n << " components";
  }
}

// Components that share a rank never stand apart, and ranks never fall
// down the table, on a state with a spread of exact values.
TEST(RulesSimulated, SharedRanksHoldPairwiseAndRanksRiseDownTheTable) {
  std::mt19937_64 gen(99);
  const std::size_t n = 40;
  std::vector<double> likelihood;
  for (std::size_t k = 0; k < n; ++k) likelihood.push_back(1.0 + 0.02 * static_cast<double>(k % 20));
  for (int e = 0; e < 50; ++e) {
    const std::vector<double> fault = estimate_fault(likelihood, kSamples, gen);
    const Decision d = decide(state_input(distinct_rows(n), {TestState::kFailed}, fault, kSamples, 0.95));
    for (std::size_t r = 1; r < d.ranking.size(); ++r) EXPECT_GE(d.ranking[r].rank, d.ranking[r - 1].rank);
    for (const Ranked& a : d.ranking) {
      for (const Ranked& b : d.ranking) {
        if (a.component >= b.component || a.rank != b.rank) continue;
        const auto i = static_cast<std::size_t>(a.component);
        const auto j = static_cast<std::size_t>(b.component);
        // Holm's cut is never looser than Bonferroni's over the 780 pairs
        // (two-sided 0.001 / 780: z = 4.84); a tie carried through
        // neighbours would join pairs far beyond it.
        EXPECT_LE(std::fabs(fault[i] - fault[j]) / difference_error(fault, i, j), 4.84) << i << " " << j;
      }
    }
  }
}

// A conclusion holds for the exact posterior: at an exact fault probability
// just below the stop level it is (nearly) never reached, just above it
// nearly always, with a set as with one component.
TEST(RulesSimulated, ConclusionsNeedTheLowerBoundToReachTheStopLevel) {
  std::mt19937_64 gen(2026);
  const Matrix m = distinct_rows(10);
  struct Case {
    const char* what;
    double top;   // exact fault probability of the leader (or of the pair)
    bool pair;    // the leader is a pair with identical rows
    bool concludes;
  };
  for (const Case& c : {Case{"one component just below", 0.9495, false, false},
                        Case{"one component above", 0.956, false, true},
                        Case{"a pair just below", 0.9495, true, false},
                        Case{"a pair above", 0.956, true, true}}) {
    SCOPED_TRACE(c.what);
    Matrix mm = m;
    std::vector<double> likelihood(10, (1.0 - c.top) / (c.pair ? 8.0 : 9.0));
    likelihood[0] = c.pair ? c.top / 2 : c.top;
    if (c.pair) {
      likelihood[1] = c.top / 2;
      mm[1] = mm[0];
    }
    constexpr int kEstimates = 2000;
    int concluded = 0;
    int estimate_reached = 0;
    for (int e = 0; e < kEstimates; ++e) {
      const std::vector<double> fault = estimate_fault(likelihood, kSamples, gen);
      const Decision d = decide(state_input(mm, {TestState::kFailed}, fault, kSamples, 0.95));
      concluded += d.concluded();
      estimate_reached += fault[0] + (c.pair ? fault[1] : 0.0) >= 0.95;
    }
    if (c.concludes) {
      EXPECT_GE(concluded, kEstimates * 99 / 100);
    } else {
      EXPECT_LE(concluded, kEstimates * 2 / 1000);
      EXPECT_GE(estimate_reached, kEstimates / 20);  // what the estimate alone would conclude
    }
  }
}

// Two information gains from the same estimate are compared by the noise of
// their difference: T1 tells more than T0 (0.934 against 0.881 bits), within
// the noise of either gain but far beyond that of their difference.
TEST(RulesSimulated, TheBetterTestWinsWhenOnlyTheDifferenceIsBeyondTheNoise) {
  constexpr std::size_t kN = 20;
  constexpr int kFew = 1000;
  Matrix m(kN, std::vector<int>(2, 10000));
  for (std::size_t k = 0; k < 7; ++k) m[k][1] = 0;
  for (std::size_t k = 0; k < 6; ++k) m[k][0] = 0;
  std::mt19937_64 gen(7);
  int better = 0;
  int individually_near = 0;
  constexpr int kEstimates = 500;
  for (int e = 0; e < kEstimates; ++e) {
    const std::vector<double> fault = estimate_fault(std::vector<double>(kN, 1.0), kFew, gen);
    Input in = state_input(m, {TestState::kOpen, TestState::kOpen}, fault, kFew, 0.95);
    in.candidates = zor::frontend::info::candidates_by_information(fault, m, {0, 1}, kFew);
    const Decision d = decide(in);
    better += d.recommended == 1;
    ASSERT_EQ(d.candidates.size(), 2U);
    individually_near += std::fabs(d.candidates[1].value - d.candidates[0].value) <=
                         kTieZ * std::hypot(d.candidates[0].noise, d.candidates[1].noise);
  }
  EXPECT_GE(better, kEstimates * 99 / 100);
  // The individual noises alone would not tell them apart in most estimates.
  EXPECT_GE(individually_near, kEstimates / 2);
}

// ---- plausibility, the kinds of contradiction, groups on the open tests ----

std::vector<TestState> states_of(const std::string& text) {
  std::vector<TestState> out;
  for (char c : text) {
    out.push_back(c == 'P' ? TestState::kPassed : c == 'F' ? TestState::kFailed : c == 'S' ? TestState::kSkipped
                                                                                          : TestState::kOpen);
  }
  return out;
}

TEST(RulesPlausibility, TheTailOfTheRecordedOutcomesUnderEachComponent) {
  // Every test of kAmb6 failed: under P1 that is T1 as expected and four
  // failures of probability 0.1; outcomes at most as likely have at least
  // four of the five unexpected: 5 * 0.1^4 * 0.9 + 0.1^5 = 4.6e-4.
  EXPECT_NEAR(outcome_tail(kAmb6, states_of("FFFFF"), 0), 4.6e-4, 1e-9);
  // T1 failed and the rest passed: under P1 every outcome is the likelier one.
  EXPECT_DOUBLE_EQ(outcome_tail(kAmb6, states_of("FPPPP"), 0), 1.0);
  EXPECT_DOUBLE_EQ(outcome_tail(kAmb6, states_of("-----"), 3), 1.0);
  // Impossible under C1 of the example: T2 failed with an entry of 10000.
  EXPECT_DOUBLE_EQ(outcome_tail(kExample, states_of("-F-"), 0), 0.0);
  const std::vector<double> ll = log_likelihoods(kAmb6, states_of("FPPPP"));
  EXPECT_NEAR(ll[0], 5 * std::log(0.9), 1e-12);
  EXPECT_NEAR(ll[2], 2 * std::log(0.1) + 3 * std::log(0.9), 1e-12);

  struct Case {
    const char* what;
    Matrix m;
    std::string states;
    std::vector<double> fault;
    Verdict verdict;
    bool plausible;
    bool underflow;
  };
  // Ninety tests that each fail with probability 1e-4 under A and B, and
  // cannot fail under C: the library's weights underflow to not-a-number.
  Matrix ninety{std::vector<int>(90, 9999), std::vector<int>(90, 9999), std::vector<int>(90, 9999)};
  ninety[2][0] = 10000;
  const std::vector<double> uniform6(6, 1.0 / 6);
  for (const Case& c : {
           Case{"every test of the pairs model failed", kAmb6, "FFFFF", uniform6, Verdict::kNoTestLeft, false, false},
           Case{"the evidence the pair explains", kAmb6, "FPPPP", kAmb6AllRun, Verdict::kGroup, true, false},
           Case{"a true contradiction", kExample, "FF-", {kNaN, kNaN, kNaN}, Verdict::kContradiction, true, false},
           Case{"outcomes possible but underflowed", ninety, std::string(90, 'F'), {kNaN, kNaN, kNaN},
                Verdict::kContradiction, true, true},
       }) {
    SCOPED_TRACE(c.what);
    const Decision d = decide(state_input(c.m, states_of(c.states), c.fault, kSamples, 0.95));
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.plausible, c.plausible);
    EXPECT_EQ(d.underflow, c.underflow);
  }
}

TEST(RulesGroups, AmbiguityIsJudgedOnTheOpenTestsOnly) {
  // T3 passed: C2 and C3 differ on T3 but on no test still open.
  const Decision d = decide(state_input(kExample, states_of("--P"), {0.4762, 0.4762, 0.0476}, kSamples, 0.95));
  ASSERT_EQ(d.groups.size(), 1U);
  EXPECT_EQ(d.groups[0].members, (std::vector<int>{1, 2}));
  EXPECT_FALSE(d.groups[0].identical_rows);
}
