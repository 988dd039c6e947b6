// decide/: what the evidence allows a person to be told. This room owns the
// decision rules (rules.hpp) and the information choice of the next test
// (info.hpp). Everything here is a pure function of its arguments: no I/O, no
// library call, no clock, no global state, so every command and every test
// decides alike; it never includes drive/, views/ or commands/.
//
// The decision rules of zor: what a set of posteriors, the model's matrix,
// the tests run so far and the candidate scores allow a person to be told.
// Pure functions: no I/O, no library call, no global state; `zor diagnose`,
// `zor session` and `zor evaluate` all decide through decide() below.
//
// ---- The noise of the estimate ----
// The library estimates by likelihood weighting: N = 100000 samples, each
// with its faulty component drawn uniformly from the NC components and
// weighted by the likelihood L(k) of the observed outcomes under that
// component. The fault probability of j is the self-normalised share
//     P^(j) = sum_s w_s [f_s = j] / sum_s w_s.
// By the delta method its variance is, with P(k) = L(k) / sum L,
//     Var P^(j) = (NC / N) * sum_k P(k)^2 ([k = j] - P(j))^2,
// which without evidence is the binomial P(1 - P) / N. The difference of
// two components i and j shares the samples, so
//     Var (P^(i) - P^(j)) = (NC / N) * sum_k P(k)^2 ([k = i] - [k = j] - D)^2,
// D = P(i) - P(j). Two components are tied when their difference is within
// kTieZ standard errors of it (the estimates stand in for P), kTieZ = 3.29
// being the two-sided 99.9 % point of the normal distribution: a ranking of
// two components is shown only when noise alone would produce it less than
// once in a thousand. Components with identical matrix rows are always tied.
//
// A predicted pass probability of test t has, in the same way,
//     Var pi^(t) = (NC / N) * sum_k P(k)^2 (q(k,t) (1 - pi)^2 + (1 - q(k,t)) pi^2)
// with q(k,t) the matrix entry (the test's outcome is drawn in each sample).
// A strategy 3 score p d_pass + (1 - p) d_fail comes from two further
// engine runs on the evidence with the candidate passed or failed; each
// distance d = |pi' - m_r| over the tests still open is linear to first order
// in pi', so Var d = (NC / N) * sum_k P'(k)^2 E[(g . (x - pi'))^2 | k] with
// g = (pi' - m_r) / d and x the drawn outcomes, and the two runs are
// independent. The posteriors P' after each outcome follow from Bayes' rule
// on the matrix.
//
// ---- The rules ----
// 1. Contradiction: some fault probability is not a number (every sample
//    weighed 0: no single faulty component explains the outcomes).
// 2. Suspects: components with a fault probability above 0. Suspects that
//    no test still open (not run, not skipped) tells apart, because their
//    entries are equal on every such test, form an ambiguity group; a group
//    whose members have identical rows is one no test of the model can
//    split.
// 3. Conclusion: one component, not tied with another, with a fault
//    probability at or above the stop level (>=); otherwise one group whose
//    members are tied with each other and together reach it.
// 4. Useless tests: an open test whose entry is the same for every suspect,
//    or whose predicted pass probability is exactly 0 or 1, cannot move the
//    estimate between the suspects and is never recommended.
// 5. No test left: no conclusion and no open test is useful (the suspects
//    may then stand apart in the estimate, but nothing left can split them).
// 6. Recommendation, among the useful candidates: strategy 1 (kHighest)
//    takes the highest score per unit cost, strategy 3 (kLowest) the lowest
//    score. Candidates whose value is within kTieZ standard errors of the
//    best (the noise of the difference) are not told apart by their values:
//    among them the lower cost wins, then the lower test index.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zor::frontend::rules {

// Samples of one engine run of the library.
inline constexpr int kSamples = 100000;
// Two-sided 99.9 % point of the standard normal distribution.
inline constexpr double kTieZ = 3.29;
// Matrix entries are in ten-thousandths.
inline constexpr double kEntryScale = 10000.0;

enum class TestState : char {
  kOpen,     // not run: a candidate
  kPassed,
  kFailed,
  kSkipped,  // not run, but put aside by the person: not a candidate
};

// How the candidates' scores are compared.
enum class ScoreRule : char {
  kHighest,  // strategy 1: probability of failing, per unit cost
  kLowest,   // strategy 3: expected distance, lower is better
};

struct CandidateIn {
  int test = 0;
  double score = 0.0;   // as the library (or another chooser) gave it
  double noise = -1.0;  // standard error of the score; < 0: worked out here
  // Set by a chooser that knows the candidate cannot help, with the reason;
  // such a candidate is useless whatever the checks below find.
  const char* useless = nullptr;
};

struct Input {
  // [component][test] matrix entries in ten-thousandths, as the library
  // reads them.
  std::vector<std::vector<int>> matrix;
  std::vector<double> fault;       // per component: 1 - posterior of being good
  std::vector<double> pass;        // per test: predicted pass probability
  std::vector<TestState> tests;    // per test
  std::vector<CandidateIn> candidates;  // in any order; tests not kOpen are ignored
  ScoreRule rule = ScoreRule::kHighest;
  double stop = 0.95;
  std::vector<double> cost;        // per test; empty: every test costs 1
  int samples = kSamples;
  double z = kTieZ;
};

enum class Verdict : char {
  kRecommend,      // go on with `recommended`
  kComponent,      // concluded on `component`
  kGroup,          // concluded on `group`
  kNoTestLeft,     // `group` holds every suspect
  kContradiction,  // nothing else is filled in but `ranking` (unranked)
};

struct Ranked {
  int component = 0;
  int rank = 0;        // 1-based; tied components share the rank of the first
  bool tied = false;   // tied with at least one other component
  double fault = 0.0;
};

struct Group {
  std::vector<int> members;     // component indices, highest fault first
  double fault = 0.0;           // sum over the members
  bool identical_rows = false;  // no test of the model tells them apart
};

struct CandidateOut {
  int test = 0;
  double score = 0.0;
  double cost = 1.0;
  double value = 0.0;   // score per cost (kHighest) or score (kLowest)
  double noise = 0.0;   // standard error of value
  bool useless = false;
  std::string why;      // for a useless test: the reason, in words
  bool near_best = false;  // value within the noise of the best value
  bool recommended = false;
};

struct Decision {
  Verdict verdict = Verdict::kRecommend;
  std::vector<Ranked> ranking;    // every component, highest fault first
  std::vector<int> suspects;      // fault > 0, in ranking order
  std::vector<Group> groups;      // ambiguity groups (two or more suspects)
  int component = -1;             // kComponent
  Group group;                    // kGroup; kNoTestLeft: the suspects
  std::vector<CandidateOut> candidates;  // the open candidates, in test order
  int recommended = -1;           // kRecommend: test index
  std::vector<int> near_best;     // other tests within the noise of it
};

Decision decide(const Input& in);

// ---- The noise formulas, for callers that show or reuse them ----

// Standard error of the fault probability estimate of component j.
double fault_error(const std::vector<double>& fault, std::size_t j, int samples = kSamples);
// Standard error of the difference of the estimates of components i and j.
double difference_error(const std::vector<double>& fault, std::size_t i, std::size_t j,
                        int samples = kSamples);
// The smallest difference shown as a ranking: z times difference_error.
double tie_margin(const std::vector<double>& fault, std::size_t i, std::size_t j,
                  int samples = kSamples, double z = kTieZ);
// Standard error of the predicted pass probability of test t.
double pass_error(const std::vector<double>& fault, const std::vector<std::vector<int>>& matrix,
                  std::size_t t, int samples = kSamples);
// Standard error of the strategy 3 score of the open test t.
double distance_score_error(const std::vector<double>& fault,
                            const std::vector<std::vector<int>>& matrix,
                            const std::vector<double>& pass, const std::vector<TestState>& tests,
                            std::size_t t, int samples = kSamples);

}  // namespace zor::frontend::rules
