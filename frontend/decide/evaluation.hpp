// The figures of zor evaluate, worked out from the sessions it played. Pure
// functions: no I/O, no library call.
//
// ---- What a run is ----
// For every true fault c and run r there is one run: the session's rules
// played from the library state of run r (its own place in the library's
// random stream), with the answers drawn from the matrix. A run is either
//  - exact: every branch of its answer tree played, each leaf a session
//    carrying its probability (the product of the pass or fail
//    probabilities of the answers along it), the leaves summing to 1; or
//  - sampled: one session, its answers drawn with zor's own generator,
//    weight 1.
// The value of a figure for a run is the weighted sum over its sessions
// (a rate: the weight of the sessions that count; a mean: the weighted
// length or cost), so an exact run carries no answer noise.
//
// ---- Estimates and their noise ----
// A component's figure is the mean of its runs' values; the model's figure
// is the mean over the components played (all equally likely). Run r of
// every component starts from the same library state, so the components'
// values within a run are not independent (on a diagonal model one run's
// test order shortens one fault's sessions and lengthens another's); the
// runs are. The standard error is therefore taken over the runs: with
// Y_r the mean over the components of their run-r values, SE = the
// standard deviation of the Y_r over sqrt(R). From fewer than 10 runs that
// spread is itself too rough (R - 1 degrees of freedom: two runs may agree
// by chance), and the error the components would give were they
// independent, the root sum of their squared errors over their number, is
// steady but leaves out what one run's library state does to all
// components at once (on random100 at 2 runs it overstated the mean tests'
// error 1.34 times, the first test of a run being the same for every
// component); the two variances are pooled in equal parts, so neither a
// chance agreement of the runs nor the shared state decides alone; with a
// single run the spread over the components stands in
// (larger, as components differ by more than noise). A figure is exact when every component is evaluated
// exactly and every Y_r agrees: no answer noise and no library noise left.
// A mean over the sessions that isolated the fault (tests to isolation) is
// a ratio of two such means, with the delta method's SE. A difference of
// two rules is taken run by run on the same runs (paired), so what the two
// share cancels.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decide/session.hpp"

namespace zor::frontend::evaluation {

// A component is evaluated exactly when at most this many of its row's
// entries are strictly between 0 and 1: its answer tree then has at most
// 2^kExactUncertainEntries branches (64) per run.
inline constexpr int kExactUncertainEntries = 6;
// Two-sided 95 % point of the standard normal distribution.
inline constexpr double kZ95 = 1.959964;
// A difference is reported as significant from this many standard errors.
inline constexpr double kSignificantZ = 2.0;

// How a session ended (session.hpp): the endings a played session can
// reach, each counted in a column of its own.
using End = session::End;
inline constexpr End kEnds[] = {End::kComponent,   End::kGroup,       End::kNoTestLeft,
                                End::kSkippedOnly, End::kImplausible, End::kContradiction};
// The ending a played session's record names, one of kEnds; nullopt else.
std::optional<End> played_end(const std::string& word);
using session::concluded;

struct Session {
  int component = 0;
  int run = 0;
  End end = End::kNoTestLeft;
  std::vector<int> named;  // the concluded component, the group, or the suspects left
  std::vector<int> tests;  // in the order asked
  std::string answers;     // 'P' or 'F' per test asked
  double cost = 0.0;       // with the costs file's costs, whether or not they chose
  double weight = 1.0;     // probability of its answers within its run (exact), else 1
};

// Whether the row (entries in ten-thousandths) is evaluated exactly.
bool evaluated_exactly(const std::vector<int>& row);

struct Estimate {
  double value = 0.0;
  double se = 0.0;
  bool exact = false;
  // Sessions whose answers were drawn (for a rate's interval).
  double sampled = 0.0;
};

// The Wilson score interval of a rate at the 95 % level, with n the
// effective number of sessions: p(1 - p) / SE^2, or the sampled sessions
// when the rate is 0 or 1.
std::pair<double, double> wilson95(const Estimate& rate);
// Whether a rate is better told by its interval than by value +- SE: fewer
// than 10 effective sessions on its rarer side.
bool rate_needs_interval(const Estimate& rate);

struct ComponentMeasures {
  double detection = 0.0;  // from the matrix exactly
  int runs = 0;
  bool exact = false;      // its runs played every answer branch
  Estimate correct, group, held, wrong, none;  // held: correct or group
  Estimate tests, cost;
  double tests_p95 = 0.0, cost_p95 = 0.0;
};

struct Measures {
  std::vector<ComponentMeasures> components;
  int runs = 0;              // component runs played
  std::size_t branches = 0;  // sessions played (leaves of exact runs count each)
  std::size_t distinct = 0;  // distinct sessions: component, tests and answers
  int exact_components = 0, sampled_components = 0;
  double detection = 0.0;
  Estimate correct, group, held, wrong, none;
  Estimate tests, cost, isolation_tests, isolation_cost;
  double tests_p95 = 0.0, cost_p95 = 0.0;
  // Counts in runs: a session counts its weight.
  std::map<int, double> group_sizes;    // size of what a conclusion names
  std::map<int, double> suspects_left;  // suspects named when no test was left
  double contradictions = 0.0;
  std::map<End, double> endings;        // runs ended without a conclusion, by ending
  std::vector<double> test_use;         // runs that asked each test
  std::map<int, double> lengths;        // tests asked
  std::vector<std::vector<double>> confusion;        // [true][concluded]; a group shares its weight
  std::vector<std::vector<double>> confusion_wrong;  // the part of it from wrong conclusions
  std::vector<double> none_column;                   // [true]: without a conclusion
  std::vector<Session> sessions;                     // by component, then run
};

// matrix: [component][test] entries in ten-thousandths; exact: per
// component, whether its runs were evaluated exactly.
Measures measure(const std::vector<std::vector<int>>& matrix, const std::vector<bool>& exact,
                 std::vector<Session> sessions);

// The difference other - base over the runs both played (paired: the same
// answer streams and library states), with its SE over the runs.
struct Difference {
  Estimate held, tests, cost;
};
Difference difference(const Measures& other, const Measures& base);
// The difference over its SE; 0 when both are 0.
double z_of(const Estimate& difference);

// ---- Bounds ----

// Sizes of the conclusion classes: components with identical rows form one
// class (no test tells them apart), in the order of their first member.
std::vector<std::size_t> conclusion_classes(const std::vector<std::vector<int>>& matrix);
// The mean length of a Huffman code for the probabilities: the least mean
// number of yes/no questions that identify the outcome.
double huffman_mean(const std::vector<double>& probabilities);
// Entropy in bits.
double entropy(const std::vector<double>& probabilities);
// The least mean number of pass/fail tests of a rule that ends wrongly in
// at most a share error of its sessions (Fano): H - h(error) - error
// log2(K - 1), never below 0.
double fano_floor(const std::vector<double>& probabilities, double error);

// The 95th percentile of weighted values: the least x whose cumulative
// weight reaches 95 % of the total (nearest rank with equal weights).
double percentile95(std::vector<std::pair<double, double>> value_weight);

}  // namespace zor::frontend::evaluation
