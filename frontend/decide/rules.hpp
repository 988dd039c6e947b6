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
// D = P(i) - P(j) (the estimates stand in for P). How the pairs are judged
// for a whole table is under Ranks below; kTieZ = 3.29, the two-sided 99.9 %
// point of the normal distribution, is the margin of one comparison, which
// the candidates' choice uses. The summed estimate of a set S has
//     Var P^(S) = (NC / N) * sum_k P(k)^2 ([k in S] - P(S))^2.
//
// A predicted pass probability of test t has, in the same way,
//     Var pi^(t) = (NC / N) * sum_k P(k)^2 (q(k,t) (1 - pi)^2 + (1 - q(k,t)) pi^2)
// with q(k,t) the matrix entry (the test's outcome is drawn in each sample).
// Two candidates' values are compared by the variance of their difference:
// for two pass probabilities of one run, with coefficients a and b,
//     (NC / N) * sum_k P(k)^2 E[(a (x_t - pi_t) + b (x_u - pi_u))^2 | k],
// for two information gains from their slopes in the fault probabilities
// (info.hpp), and for two strategy 3 scores the look-ahead runs of both
// plus the part from the current run that they share.
// A strategy 3 score p d_pass + (1 - p) d_fail comes from two further
// engine runs on the evidence with the candidate passed or failed; each
// distance d = |pi' - m_r| over the tests still open is linear to first order
// in pi', so Var d = (NC / N) * sum_k P'(k)^2 E[(g . (x - pi'))^2 | k] with
// g = (pi' - m_r) / d and x the drawn outcomes, and the two runs are
// independent. The posteriors P' after each outcome follow from Bayes' rule
// on the matrix.
//
// ---- Ranks ----
// The family of orders a table shows is controlled as a whole: every pair of
// components in doubt is tested (two-sided, (|D| - kLibraryStep) / SE of the
// difference above: the library's 6-decimal rounding alone can make two
// equal values differ by one step), and Holm's step-down procedure over
// those pairs at the family-wise level kFamilyLevel = 0.001 decides which
// pairs stand apart. Pairs the evidence has settled are not in doubt and
// leave the family: both estimates exactly 0 (never apart), or one
// component ruled out by an entry of 0 or 10000 against a recorded outcome
// and the other with a fault probability above 0 (always apart). Holm's rejections
// are the pairs whose p-value is at most one data-dependent cut, so standing
// apart is transitive (the standard error of a sum is at most the sum of the
// standard errors). Components with identical rows never stand apart. A
// component's rank is one more than the number of components above it that
// stand apart from it (taken as the least over the rows below it, so ranks
// never fall down the table); two components share a rank only when they do
// not stand apart, so no tie is carried through a neighbour. A separator
// (">" in the session's line) lies between two rows when every component
// above stands apart from every one below; the runs between separators are
// the blocks of the ranking.
//
// ---- Plausibility ----
// The likelihood L(k) of the recorded outcomes under component k is the
// product of its entries (a pass) and their complements (a fail) over the
// tests run, computed in log space. The outcomes are implausible under k
// when outcomes at most as likely as them have, under k's own outcome
// distribution over the same tests, a probability below kPlausibleTail =
// 0.001; they are implausible when that holds for every component. The
// threshold comes from the model: a raw likelihood of 2^-20 is what twenty
// coin-flip tests always give, while the tail probability is calibrated, so
// under the true fault the outcomes are called implausible at a given step at
// most once in a thousand. The tail is bounded from above (a Chernoff bound,
// and a sum over surprisal bins rounded up), so the call errs towards
// plausible. Not-a-number fault probabilities are a true contradiction when
// every component has an entry of exactly 0 or 10000 against a recorded
// outcome (L = 0), else the library's weights underflowed.
//
// ---- Weak classes ----
// Members of a leading set whose rows differ only a little are one class for
// the conclusion when no open (or skipped) test could move the split between
// them enough to matter: every such test's expected information about which
// member is the faulty one (the fault probabilities restricted to the set,
// normalised; info.hpp's gain) is below kClassBits = 0.01 bits per unit
// cost. For two equally likely members, a test of 0.01 bits moves the
// split from 0.5 to about 0.5 +- 0.06 on its outcome, and taking a member
// from 0.5 to 0.95 needs 1 - h(0.95) = 0.71 bits, some 70 such tests: they
// cost a session many tests that change nothing. The conclusion names the
// best of them and its information ("the tests left tell them apart only
// weakly: T11 at 0.009 bits"). Once such a class concludes, a test whose
// only use is that split (its information with the class merged into one
// component, entries weighted by fault, is below kClassBits per cost) is
// not recommended beside it.
//
// ---- The rules ----
// 1. Contradiction: some fault probability is not a number; `underflow`
//    says whether some component still explains the outcomes (rule above).
// 2. Ranking: the ranks and blocks above; suspects are the components with
//    a fault probability above 0. Suspects with equal entries on every test
//    still open (not run, not skipped) form an ambiguity group (listed when
//    two or more); identical rows: no test of the model splits them.
// 3. Plausibility: the rule above; implausible outcomes never conclude.
// 4. Leading set: the smallest union of leading blocks whose fault
//    probability, less kBoundZ = 3.09 standard errors (its one-sided 99.9 %
//    lower bound), reaches the stop level (>=). A conclusion holds for the
//    exact posterior, not only for the estimate.
// 5. Conclusion: a leading set of one component, or one whose members have
//    equal entries on every test not run (open or skipped) or differ on
//    them only weakly (Weak classes), concludes (kComponent, kGroup); a set of two or more holding every component
//    never does (it says nothing). Members outside the set are no part of
//    it, whatever entries they share.
// 6. Skipped is not impossible: when the leading set (or, with none, the
//    suspects) is split by no open test but by skipped ones, the verdict is
//    kSkippedOnly with those tests, once no useful open test is left or the
//    leading set reaches the stop level.
// 7. Useless tests: an open test whose entry is the same for every suspect,
//    or whose predicted pass probability is exactly 0 or 1, cannot move the
//    estimate between the suspects and is never recommended; nor, beside a
//    weak class's conclusion, a test whose only use is its split.
// 8. Recommendation, among the useful candidates, also beside a conclusion
//    (a confirming test): strategy 1 (kHighest) takes the highest value
//    (score per unit cost), strategy 3 (kLowest) the lowest score. Values
//    within kTieZ standard errors of the difference from the best, plus
//    the library's step (both are functions of the same estimate, so the
//    difference is far less noisy than either) are not told apart: among the run of them from the best,
//    the lower cost wins, then the better value, then the model's order.
// 9. No test left: no conclusion, no useful open test, no skipped test that
//    splits the suspects (kNoTestLeft).
#pragma once

#include <cstddef>
#include <string>
#include <vector>
#include "limits.hpp"

namespace zor::frontend::rules {

// Samples of one engine run of the library.
inline constexpr int kSamples = 100000;
// Two-sided 99.9 % point of the standard normal distribution.
inline constexpr double kTieZ = 3.29;
// One-sided 99.9 % point: a conclusion's lower bound.
inline constexpr double kBoundZ = 3.09;
// Family-wise error level of the orders a ranking shows.
inline constexpr double kFamilyLevel = 0.001;
// Below this z / sqrt(2) a pair's p-value erfc(z / sqrt(2)) is above
// kFamilyLevel (erfc(2.2) = 0.00186), so Holm's procedure skips computing it.
inline constexpr double kHolmSureAbove = 2.2;
// Tail probability below which outcomes are implausible under a component.
inline constexpr double kPlausibleTail = 0.001;
// Matrix entries are in ten-thousandths.
inline constexpr double kEntryScale = 10000.0;
// The library answers probabilities and scores with 6 decimals: two values
// it gives can differ by up to this step from rounding alone.
inline constexpr double kLibraryStep = 1e-6;
// Expected information, in bits per unit cost, below which a test cannot
// move the split between the members of a class enough to matter (see
// Weak classes).
inline constexpr double kClassBits = 0.01;

enum class TestState : char {
  kOpen,     // not run: a candidate
  kPassed,
  kFailed,
  kSkipped,  // not run, but put aside by the person: not a candidate
};

// How the candidates' scores are compared.
enum class ScoreRule : char {
  kHighest,  // strategy 1 and the information choice: per unit cost, higher is better
  kLowest,   // strategy 3: expected distance, lower is better
};

struct CandidateIn {
  int test = 0;
  double score = 0.0;   // as the library (or another chooser) gave it
  double noise = -1.0;  // standard error of the score; < 0: worked out here
  // Set by a chooser that knows the candidate cannot help, with the reason;
  // such a candidate is useless whatever the checks below find.
  const char* useless = nullptr;
  // First-order coefficients of the score in the fault probabilities, one
  // per component, from a chooser whose score is a function of the fault
  // estimate alone; the noise of two candidates' difference comes from them.
  std::vector<double> slope;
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
  double stop = limits::kDefaultStop;
  std::vector<double> cost;        // per test; empty: every test costs 1
  int samples = kSamples;
  double z = kTieZ;
};

enum class Verdict : char {
  kRecommend,      // no conclusion: go on with `recommended`
  kComponent,      // concluded on `conclusion` (one member)
  kGroup,          // concluded on `conclusion` (two or more)
  kSkippedOnly,    // only the skipped tests `splitting` could split `conclusion`
  kNoTestLeft,     // no useful test; `conclusion` holds the suspects
  kContradiction,  // nothing else is filled in but `ranking` (unranked)
};

struct Ranked {
  int component = 0;
  int rank = 0;        // 1-based; see the header comment
  bool tied = false;   // shares its rank with another component
  int block = 0;       // 0-based block of the ranking
  double fault = 0.0;
  double se = 0.0;     // standard error of fault (Var P^(j) above)
};

struct Group {
  std::vector<int> members;     // component indices, highest fault first
  double fault = 0.0;           // sum over the members
  double se = 0.0;              // standard error of fault (Var P^(S) above)
  double lower_bound = 0.0;     // fault less kBoundZ standard errors
  bool identical_rows = false;  // no test of the model tells them apart
  // A concluded class that open tests still split, each below kClassBits:
  // the one that splits it best and its information about the member, bits.
  int weak_test = -1;
  double weak_bits = 0.0;
};

struct CandidateOut {
  int test = 0;
  double score = 0.0;
  double cost = 1.0;
  double value = 0.0;   // score per cost (kHighest) or score (kLowest)
  double noise = 0.0;   // standard error of value
  bool useless = false;
  std::string why;      // for a useless test: the reason, in words
  bool near_best = false;  // within the noise of the difference from the best
  bool recommended = false;
  std::string why_not;  // near the best, not recommended: why, in words
};

struct Decision {
  Verdict verdict = Verdict::kRecommend;
  bool underflow = false;         // kContradiction: possible, but the weights underflowed
  bool plausible = true;          // see Plausibility
  // kNoTestLeft set by the confirming rule (confirm.hpp): `conclusion` was
  // reached, but answers went against a check and none is left to ask.
  bool unconfirmed = false;
  std::vector<Ranked> ranking;    // every component, highest fault first
  std::vector<int> suspects;      // fault > 0, in ranking order
  std::vector<Group> groups;      // ambiguity groups (two or more suspects)
  // kComponent, kGroup: what is concluded; kSkippedOnly: the set only
  // skipped tests split; kNoTestLeft: the suspects.
  Group conclusion;
  std::vector<int> splitting;     // kSkippedOnly: the skipped tests that split it
  std::vector<CandidateOut> candidates;  // the open candidates, in test order
  int recommended = -1;           // the best useful test, also beside a conclusion
  std::vector<int> near_best;     // other tests within the noise of it

  [[nodiscard]] bool concluded() const {
    return verdict == Verdict::kComponent || verdict == Verdict::kGroup;
  }
};

Decision decide(const Input& in);

// ---- The formulas, for callers that show or reuse them ----

// Standard error of the fault probability estimate of component j.
double fault_error(const std::vector<double>& fault, std::size_t j, int samples = kSamples);
// Standard error of the summed estimate of the components `members`.
double set_error(const std::vector<double>& fault, const std::vector<int>& members,
                 int samples = kSamples);
// Standard error of the difference of the estimates of components i and j.
double difference_error(const std::vector<double>& fault, std::size_t i, std::size_t j,
                        int samples = kSamples);
// The smallest difference that is not a tie for one pair: z times
// difference_error, plus the library's rounding step.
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
// Natural log of the likelihood of the recorded outcomes under each
// component (minus infinity where an entry of 0 or 10000 rules it out).
std::vector<double> log_likelihoods(const std::vector<std::vector<int>>& matrix,
                                    const std::vector<TestState>& tests);
// An upper bound on the probability, under component k's own outcome
// distribution over the tests run, of outcomes at most as likely as the
// recorded ones (1 when nothing was run; 0 when they are impossible under k).
double outcome_tail(const std::vector<std::vector<int>>& matrix,
                    const std::vector<TestState>& tests, std::size_t k);

}  // namespace zor::frontend::rules
