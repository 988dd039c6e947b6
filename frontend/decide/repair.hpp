// The repair rule: the next action of a repair, a test or a replacement,
// chosen by the expected cost of the whole repair rather than by a fault
// probability reaching the stop level. Pure functions of the fault
// distribution, the model's matrix and the costs; no I/O, no library call.
//
// A repair ends when a replaced component was the faulty one and the check
// run after each replacement passes; a replacement that is followed by a
// failed check leaves its component known good. Under the single-fault
// model (the library's), knowing that component k is good is Bayes' rule
// with a likelihood of 0 for k and 1 for every other component: its fault
// probability is set to 0 and the rest scaled to sum 1. The library knows
// no replacements, so it is asked about the test outcomes alone and the
// replaced components are zeroed in its answer (known_good below); the plan
// and the exact optimum work from the model's matrix with the same prior as
// the library (every component equally likely) and the same zeroing.
//
// ---- Repairing now ----
// With f the fault distribution, R(k) the replacement cost of k and K the
// check's cost, replacing in decreasing f(k) / (R(k) + K) order until the
// check passes is the cheapest way to finish by replacements alone
// (Kadane and Simon, 1977: an interchange argument on two neighbours). Its
// expected cost, with C(k) = R(k) + K and the components in that order,
//   E_now(f) = sum_k C(k) (1 - sum_{j before k} f(j)) = sum_j f(j) S(j),
//   S(j) = sum_{k up to and including j} C(k)
// (each replacement is paid when every earlier one failed; S(j) is what a
// repair costs when j is the faulty one). Components with f = 0 are never
// replaced. Ties in the ratio go by the model's order.
//
// ---- A test's value ----
// Running test t first and then repairing now costs, in expectation,
//   V(t) = cost(t) + P(t passes) E_now(f | passed) + P(t fails) E_now(f | failed)
// with the distributions after each outcome by Bayes' rule on the matrix.
// Test t pays when V(t) < E_now(f). This is a one-step look-ahead: it stops
// testing as soon as no single test pays, which is where the replacement
// begins to earn more than any test.
//
// ---- The noise of the difference ----
// For the library's estimate (N samples, self-normalised over NC
// components; rules.hpp), both E_now and V(t) are linear in f for fixed
// orders: E_now = sum_j f(j) S(j) and V(t) = cost(t) + sum_j f(j) [p(j,t)
// S_pass(j) + (1 - p(j,t)) S_fail(j)], S_o the costs to reach j in the
// order after outcome o. The saving D(t) = E_now - V(t) therefore has the
// first-order coefficients a(j) = S(j) - p(j,t) S_pass(j) - (1 - p(j,t))
// S_fail(j) and the standard error sqrt((NC / N) sum_j f(j)^2 (a(j) - abar)^2),
// abar = sum_j a(j) f(j). A test pays only when D(t) exceeds kTieZ of these
// errors: the order of two numbers within the noise decides nothing. With
// exact posteriors (samples 0) the error is 0.
//
// ---- The recommendation ----
// While some test pays, the recommendation is the information choice's test:
// of all the open tests, the one with the highest expected information per
// unit cost (info.hpp; ties by the lower cost, then the model's order),
// whether or not that test pays on its own; on the library's estimate only
// a test whose gain stands beyond kTieZ of its standard errors (info.hpp)
// is chosen, and should none, the paying test with the most information. Otherwise it is the first
// replacement of the order above. The one-step look-ahead answers whether
// to go on testing: once no single test pays, a replacement earns more than
// any test. It answers badly which test: a test whose worth shows only two
// steps on saves little or nothing on its own, and with noisy tests (no one
// outcome moves the order of replacement) that is most of them. Choosing
// by the largest saving is measurably worse, and so is the information
// choice restricted to the tests that pay on their own: it replaces the
// wrong part first more often at no lower cost (docs/decisions.md).
//
// ---- Today's policy, for comparison ----
// conclude_then_replace: the information choice's test until the leading
// component's fault probability reaches the stop level or no test is useful,
// then the replacement of the most probable component; after a failed check
// it goes on in the same way.
//
// ---- The exact optimum ----
// For a model with at most kMaxExactStates states (3^T answers times 2^C
// replaced sets), solve_exact finds the least expected total cost by
// dynamic programming over (answers, replaced set) on the model's matrix.
// With w(s) the probability of reaching state s with the unit not yet fixed
// and U(s) = w(s) times the expected cost to go,
//   U(s) = min( min_t open   cost(t) w(s) + U(s + t passed) + U(s + t failed),
//               min_k        C(k) w(s) + U(s + k replaced) )
// since the two outcomes' w add up to w(s) and w(s + k) = w(s) - w_k(s). A
// state with w(s) = 0 cannot be reached (U = 0). On equal values a
// replacement wins over a test, a test over a later test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decide/rules.hpp"
#include "limits.hpp"

namespace zor::frontend::repair {

using limits::kMaxExactStates;

using Matrix = std::vector<std::vector<int>>;

struct Costs {
  std::vector<double> test;     // per test
  std::vector<double> replace;  // per component
  double check = 1.0;           // the check after each replacement
};

// Where a repair stands: the test outcomes and the components replaced (and
// so known good).
struct State {
  std::vector<rules::TestState> tests;
  std::vector<bool> replaced;
};

// The state at the start: every test open, nothing replaced.
State start_state(const Matrix& matrix);

// The fault distribution after the state's outcomes and replacements, from
// the model's matrix: every component equally likely a priori (as the
// library's estimate), Bayes' rule on the outcomes, replaced components 0.
// Empty when nothing explains the state.
std::vector<double> posterior(const Matrix& matrix, const State& state);

// The fault distribution with the replaced components known good: theirs
// set to 0, the rest scaled to sum 1 (empty when nothing is left).
std::vector<double> known_good(std::vector<double> fault, const std::vector<bool>& replaced);

// The components with f > 0 in decreasing f / (R + check) order.
std::vector<int> replacement_order(const std::vector<double>& fault, const Costs& costs);

// E_now: the expected cost of repairing now (the header's formula).
double repair_now(const std::vector<double>& fault, const Costs& costs);

struct TestValue {
  int test = 0;
  double pass = 0.0;     // P(t passes)
  double value = 0.0;    // V(t)
  double saving = 0.0;   // E_now - V(t)
  double noise = 0.0;    // standard error of the saving
  bool pays = false;     // saving > z * noise (and > 0)
  double figure = 0.0;   // a test that pays: its expected information per unit cost (info.hpp)
};

// V(t) for the open test t and whether it pays, for an estimate from
// samples samples (0: exact posteriors, no noise).
TestValue test_value(const std::vector<double>& fault, const Matrix& matrix, int test,
                     const Costs& costs, int samples = 0, double z = rules::kTieZ);

enum class Kind : char { kNone, kTest, kReplace };

struct Action {
  Kind kind = Kind::kNone;  // kNone: nothing is left to suspect
  int index = -1;           // the test or the component
  double repair_now = 0.0;  // E_now at the state
  std::vector<TestValue> values;  // the open tests, in test order (the repair rule)
};

// The repair rule's action at the state, for the fault distribution f (the
// replaced components already 0).
Action recommend(const std::vector<double>& fault, const Matrix& matrix, const State& state,
                 const Costs& costs, int samples = 0, double z = rules::kTieZ);

// Today's policy (header comment). With samples 0 it concludes when the
// leading fault probability reaches the stop level; with samples > 0, as a
// session does on the library's estimate, when its lower bound (kBoundZ
// standard errors below) does.
Action conclude_then_replace(const std::vector<double>& fault, const Matrix& matrix,
                             const State& state, const Costs& costs, double stop = limits::kDefaultStop,
                             int samples = 0);

// ---- The exact optimum ----

// Why the exact optimum is refused for a model of this size (a sentence),
// or nullopt when it fits.
std::optional<std::string> exact_refusal(int components, int tests);

class Exact {
 public:
  // The optimum over the whole tree; the model must fit (exact_refusal).
  Exact(const Matrix& matrix, const Costs& costs);
  // The least expected total cost from the start.
  [[nodiscard]] double expected_cost() const { return root_; }
  // The optimal action at a state without skipped tests.
  [[nodiscard]] Action action(const State& state) const;
  // The optimal expected cost to go from a state without skipped tests.
  [[nodiscard]] double cost_to_go(const State& state) const;

 private:
  int components_ = 0;
  int tests_ = 0;
  double root_ = 0.0;
  std::vector<double> reach_;       // w per answers and component: prior times likelihood
  std::vector<float> weighted_;     // U(s), per state
  [[nodiscard]] double weight(std::size_t answers, std::uint32_t replaced) const;
  std::vector<std::uint8_t> action_;
};

// ---- Playing a policy ----

// A policy: the action at a state, given the state's exact fault
// distribution from the model's matrix.
using Policy = std::function<Action(const State&, const std::vector<double>& fault)>;

// The state after an action and, for a test, its outcome.
State after(const State& state, const Action& action, bool passed);

// The cost of an action (a test, or a replacement with its check).
double action_cost(const Action& action, const Costs& costs);

// A policy's expected cost to go from any state, over its whole tree below
// it with the states reached in another order merged (each worked out once
// and kept); nullopt once the states visited pass max_states.
class CostToGo {
 public:
  CostToGo(const Matrix& matrix, const Costs& costs, Policy policy, std::size_t max_states);
  ~CostToGo();
  CostToGo(const CostToGo&) = delete;
  CostToGo& operator=(const CostToGo&) = delete;
  std::optional<double> at(const State& state);
  // The states worked out so far.
  [[nodiscard]] std::size_t states() const;

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// The policy's expected total cost from the start (CostToGo at the start).
std::optional<double> expected_cost(const Matrix& matrix, const Costs& costs, const Policy& policy,
                                    std::size_t max_states);

struct Played {
  double cost = 0.0;
  int tests = 0;
  int replacements = 0;
  bool first_right = false;  // the first replacement was the faulty component
};

// One repair with `fault` the faulty component and draws[t] the uniform
// number that decides test t's outcome (passes when below the entry), so
// that two policies can be played on the same draws.
Played play(const Matrix& matrix, const Costs& costs, const Policy& policy, int fault,
            const std::vector<double>& draws);
// The same from a given state (the fault not among its replaced components).
Played play_from(const State& from, const Matrix& matrix, const Costs& costs, const Policy& policy, int fault,
                 const std::vector<double>& draws);

}  // namespace zor::frontend::repair
