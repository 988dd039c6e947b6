// The information choice of the next test: how much a test's outcome is
// expected to tell about which component is the faulty one, per unit cost.
// Pure functions of the fault distribution the library reported and of the
// model's matrix entries as the library reads them; no I/O, no library call.
//
// With f(c) the fault probability of component c (normalised to sum 1) and
// q(c,t) = 1 - p(c,t) the probability that test t fails when c is faulty:
//   P(t fails)            = sum_c f(c) q(c,t)
//   f(c | t failed)       = f(c) q(c,t) / P(t fails)        (Bayes' rule)
//   f(c | t passed)       = f(c) p(c,t) / P(t passes)
//   expected entropy after t = P(pass) H(f | passed) + P(fail) H(f | failed)
//   gain                  = H(f) - expected entropy after t   (bits)
//   figure                = gain / cost(t)
// The gain equals the mutual information between the fault and the outcome,
// h(P(t fails)) - sum_c f(c) h(q(c,t)) with h the binary entropy, which is
// how it is computed: no division by a vanishing outcome probability.
//
// The fault distribution is the library's estimate, so the gain carries its
// noise. To first order the gain is linear in f, I ~ sum_c a(c) f(c) with
// a(c) = dI/df(c) = log2((1 - F) / F) q(c,t) - h(q(c,t)), F = P(t fails); for
// the self-normalised estimate (rules.hpp) a linear function of f has the
// variance (NC / N) sum_k f(k)^2 (a(k) - sum_c a(c) f(c))^2, N the samples.
// A gain within kTieZ of these standard errors of zero is noise, not
// information: such a test is never recommended.
#pragma once

#include <vector>

#include "decide/rules.hpp"

namespace zor::frontend::info {

// Entropy in bits of a distribution (entries <= 0 add nothing); the entries
// are taken as they are, not normalised.
double entropy_bits(const std::vector<double>& distribution);

// Binary entropy in bits of a probability x (0 at 0 and at 1).
double binary_entropy(double x);

// A matrix entry in ten-thousandths, as the library reads it (a signed 16-bit
// value), as a probability; values outside 0 to 10000 are clamped, since a
// probability outside 0 to 1 has no entropy.
double pass_probability(int entry);

// The fault distribution after observing test t: Bayes' rule over the
// components, normalised. Empty when the outcome has probability 0 under
// the distribution (it cannot happen).
std::vector<double> after_outcome(const std::vector<double>& fault,
                                  const std::vector<std::vector<int>>& matrix, int test,
                                  bool passed);

struct Gain {
  double fail = 0.0;           // P(t fails)
  double entropy_now = 0.0;    // H(f), bits
  double entropy_after = 0.0;  // expected entropy after the outcome, bits
  double gain = 0.0;           // entropy_now - entropy_after, bits, never below 0
  double noise = 0.0;          // standard error of the gain (0 when samples <= 0)
  double figure = 0.0;         // gain / cost
  // dI/df(c) per component, the gain's first-order coefficients (empty
  // when the outcome is certain); the rules compare two gains by them.
  std::vector<double> slope;
};

// The gain of test t for the fault distribution (normalised here), with the
// cost of t, for an estimate from samples samples.
Gain gain_of(const std::vector<double>& fault, const std::vector<std::vector<int>>& matrix,
             int test, double cost, int samples = rules::kSamples);

// The matrix as the gains read it: per test, per component, the probability
// q(c,t) that the test fails when c is faulty and its binary entropy. Fixed
// by the model, so a session works it out once for all its decisions.
struct Entries {
  std::vector<std::vector<double>> fail;     // [test][component]
  std::vector<std::vector<double>> entropy;  // [test][component]
};
Entries entries_of(const std::vector<std::vector<int>>& matrix);

// The candidates for the decision rules when the choice is by information:
// each open test with its gain as the score (the rules divide by the cost)
// and the gain's standard error as its noise. Tests whose gain is within z
// standard errors of zero are marked useless.
std::vector<rules::CandidateIn> candidates_by_information(
    const std::vector<double>& fault, const std::vector<std::vector<int>>& matrix,
    const std::vector<int>& open_tests, int samples = rules::kSamples, double z = rules::kTieZ);
// The same from the matrix's entries worked out before (entries_of).
std::vector<rules::CandidateIn> candidates_by_information(
    const std::vector<double>& fault, const Entries& entries,
    const std::vector<int>& open_tests, int samples = rules::kSamples, double z = rules::kTieZ);

}  // namespace zor::frontend::info
