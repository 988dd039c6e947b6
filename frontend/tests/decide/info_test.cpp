// The information choice against values worked out by hand on the example
// model (examples/example3x3.csv): rows C1 (0.1, 1, 1), C2 (1, 0.5, 1),
// C3 (1, 0.5, 0.1); h is the binary entropy in bits.
#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/decide/info.hpp"
#include "frontend/files/model_file.hpp"

namespace {

using namespace zor::frontend;

std::vector<std::vector<int>> example_matrix() {
  const std::optional<ModelMatrix> m = read_model_matrix(ZOR_EXAMPLE_MODEL);
  EXPECT_TRUE(m.has_value());
  return m ? m->entries : std::vector<std::vector<int>>{};
}

constexpr double kThird = 1.0 / 3.0;

// How many candidates may be recommended (not marked useless).
std::size_t useful(const std::vector<rules::CandidateIn>& candidates) {
  std::size_t n = 0;
  for (const rules::CandidateIn& c : candidates) n += c.useless == nullptr ? 1 : 0;
  return n;
}

// The test the decision rules recommend when the choice is by information,
// for a fault distribution and the tests still open; -1 when none.
int chosen(const std::vector<double>& fault, const std::vector<std::vector<int>>& matrix,
           const std::vector<int>& open, const std::vector<double>& cost = {}) {
  rules::Input in;
  in.matrix = matrix;
  in.fault = fault;
  const std::size_t nt = matrix.front().size();
  in.tests.assign(nt, rules::TestState::kPassed);
  in.pass.assign(nt, 1.0);
  for (const int t : open) {
    const auto u = static_cast<std::size_t>(t);
    in.tests[u] = rules::TestState::kOpen;
    in.pass[u] = 1.0 - info::gain_of(fault, matrix, t, 1.0).fail;
  }
  in.candidates = info::candidates_by_information(fault, matrix, open);
  in.rule = rules::ScoreRule::kHighest;
  in.stop = 0.95;
  in.cost = cost;
  const rules::Decision d = rules::decide(in);
  return d.verdict == rules::Verdict::kRecommend ? d.recommended : -1;
}

TEST(InfoGain, ExampleBeforeAnyOutcome) {
  // Uniform fault distribution, H = log2 3.
  //  T1: P(fail) = 0.9/3 = 0.3; gain = h(0.3) - h(0.9)/3            = 0.724959
  //      (by entropies: pass 0.7 -> (1/21, 10/21, 10/21), fail -> C1: 1.584963 - 0.860003)
  //  T2: P(fail) = 1/3; gain = h(1/3) - (2/3) h(0.5)                 = 0.251629
  //      (pass 2/3 -> (1/2, 1/4, 1/4), H 1.5; fail -> (0, 1/2, 1/2), H 1)
  //  T3: the mirror of T1                                            = 0.724959
  const auto matrix = example_matrix();
  const std::vector<double> uniform{kThird, kThird, kThird};
  struct Case {
    int test;
    double fail;
    double after;
    double gain;
  };
  for (const Case& c : {Case{0, 0.3, 0.860003, 0.724959}, Case{1, kThird, 1.333333, 0.251629},
                        Case{2, 0.3, 0.860003, 0.724959}}) {
    SCOPED_TRACE(c.test);
    const info::Gain g = info::gain_of(uniform, matrix, c.test, 1.0, 0);
    EXPECT_NEAR(g.entropy_now, std::log2(3.0), 1e-12);
    EXPECT_NEAR(g.fail, c.fail, 1e-12);
    EXPECT_NEAR(g.entropy_after, c.after, 1e-6);
    EXPECT_NEAR(g.gain, c.gain, 1e-6);
    EXPECT_NEAR(g.figure, c.gain, 1e-6);
  }
}

TEST(InfoGain, ExampleAfterT2Failed) {
  const auto matrix = example_matrix();
  // Bayes' rule on the uniform distribution: T2 fails with 0, 0.5, 0.5.
  const std::vector<double> after = info::after_outcome({kThird, kThird, kThird}, matrix, 1, false);
  ASSERT_EQ(after.size(), 3U);
  EXPECT_DOUBLE_EQ(after[0], 0.0);
  EXPECT_DOUBLE_EQ(after[1], 0.5);
  EXPECT_DOUBLE_EQ(after[2], 0.5);
  //  T1 fails only for C1, which is cleared: gain 0.
  //  T2 again: P(fail) = 1/2 = h^-1 of what it leaves open: gain 0.
  //  T3: P(fail) = 0.45; gain = h(0.45) - h(0.9)/2 = 0.758277.
  EXPECT_DOUBLE_EQ(info::gain_of(after, matrix, 0, 1.0).gain, 0.0);
  EXPECT_NEAR(info::gain_of(after, matrix, 1, 1.0).gain, 0.0, 1e-12);
  const info::Gain t3 = info::gain_of(after, matrix, 2, 2.0, 0);
  EXPECT_NEAR(t3.gain, 0.758277, 1e-6);
  EXPECT_NEAR(t3.figure, 0.758277 / 2.0, 1e-6);
  EXPECT_NEAR(t3.entropy_after, 1.0 - 0.758277, 1e-6);
  // The library's estimate after T2 failed, as it reports it (C2 0.5005,
  // C3 0.4995, C1 exactly 0): T3 is the only test left with information.
  const std::vector<double> library{0.0, 0.5005, 0.4995};
  EXPECT_EQ(chosen(library, matrix, {0, 2}), 2);
  EXPECT_NEAR(info::gain_of(library, matrix, 2, 1.0).gain,
              info::binary_entropy(0.4995 * 0.9) - 0.4995 * info::binary_entropy(0.9), 1e-12);
}

TEST(InfoGain, CostAndNoiseDecideTheChoice) {
  const auto matrix = example_matrix();
  const std::vector<double> uniform{kThird, kThird, kThird};
  // T1 and T3 carry the same information; the first wins, the cheaper wins
  // over it, and at a tenth of T1's cost even T2 wins.
  EXPECT_EQ(chosen(uniform, matrix, {0, 1, 2}), 0);
  EXPECT_EQ(chosen(uniform, matrix, {0, 1, 2}, {2.0, 1.0, 1.0}), 2);
  EXPECT_EQ(chosen(uniform, matrix, {0, 1, 2}, {10.0, 1.0, 10.0}), 1);
  // The library's uniform estimate is noisy (C3 0.3364, C2 0.3321, C1
  // 0.3315): T3's gain then exceeds T1's by noise alone; at equal cost the
  // better estimate is taken, T1 still being within the noise of it.
  EXPECT_EQ(chosen({0.3315, 0.3321, 0.3364}, matrix, {0, 1, 2}), 2);
  // Two components with identical rows: no test tells them apart, so none
  // is chosen, although the estimate's noise makes them differ.
  const std::vector<std::vector<int>> same{{1000, 1000}, {1000, 1000}};
  EXPECT_EQ(useful(info::candidates_by_information({0.5016, 0.4984}, same, {0, 1})), 0U);
  EXPECT_EQ(chosen({0.5016, 0.4984}, same, {0, 1}), -1);
  // A test that fails only for a cleared component carries nothing.
  const std::vector<std::vector<int>> rows{{0, 10000}, {10000, 10000}};
  // (test 1 passes whatever the fault: it has no information either).
  EXPECT_EQ(useful(info::candidates_by_information({0.0, 1.0}, rows, {0, 1})), 0U);
  EXPECT_EQ(useful(info::candidates_by_information({0.3, 0.7}, rows, {0, 1})), 1U);
}

// The noise of the gain against the spread of the gain over many estimates
// made as the library makes them: each of n samples draws its faulty
// component uniformly and weighs it by the likelihood of the evidence.
TEST(InfoGain, NoiseMatchesTheSpreadOfTheEstimate) {
  const auto matrix = example_matrix();
  constexpr int kSamplesPerEstimate = 400;
  constexpr int kEstimates = 4000;
  struct Case {
    std::vector<double> likelihood;
    int test;
  };
  // No evidence yet, test T1; and T1 passed (likelihoods 0.1, 1, 1), test T2.
  for (const Case& c : {Case{{1.0, 1.0, 1.0}, 0}, Case{{0.1, 1.0, 1.0}, 1}}) {
    SCOPED_TRACE(c.test);
    double total = 0.0;
    for (const double l : c.likelihood) total += l;
    std::vector<double> exact;
    for (const double l : c.likelihood) exact.push_back(l / total);
    std::mt19937_64 random(42);
    std::uniform_int_distribution<int> draw(0, 2);
    double sum = 0.0;
    double sum_sq = 0.0;
    for (int e = 0; e < kEstimates; ++e) {
      std::vector<double> weight(3, 0.0);
      for (int n = 0; n < kSamplesPerEstimate; ++n) {
        const int k = draw(random);
        weight[static_cast<std::size_t>(k)] += c.likelihood[static_cast<std::size_t>(k)];
      }
      const double g = info::gain_of(weight, matrix, c.test, 1.0, 0).gain;
      sum += g;
      sum_sq += g * g;
    }
    const double spread = std::sqrt(sum_sq / kEstimates - (sum / kEstimates) * (sum / kEstimates));
    const double noise = info::gain_of(exact, matrix, c.test, 1.0, kSamplesPerEstimate).noise;
    EXPECT_GT(noise, 0.0);
    EXPECT_NEAR(noise, spread, 0.1 * spread);
  }
}

TEST(InfoGain, EntriesAsTheLibraryReadsThem) {
  // 16-bit fold, then clamped to a probability.
  EXPECT_DOUBLE_EQ(info::pass_probability(library_value("5000")), 0.5);
  EXPECT_DOUBLE_EQ(info::pass_probability(library_value("75536")), 1.0);   // 10000 after the fold
  EXPECT_DOUBLE_EQ(info::pass_probability(library_value("40000")), 0.0);   // -2.5536, clamped
  EXPECT_DOUBLE_EQ(info::pass_probability(library_value("12000")), 1.0);   // above 1, clamped
  // Contradictory (not-a-number) estimates carry no information.
  EXPECT_EQ(info::gain_of({NAN, NAN}, {{0}, {10000}}, 0, 1.0).gain, 0.0);
}

// The matrix's entries worked out once for a session give each test the gain
// and noise, bit for bit, of the formulas worked out here per test (clamped
// entries among them); every slope coefficient too. A matrix short of the
// distribution's components, or a test past its end, is refused as before.
TEST(InfoGain, EntriesWorkedOutOnceGiveTheGainsOfEachTest) {
  const std::vector<std::vector<int>> matrix{
      {10000, 0, 5000, -40, 12000}, {2500, 10000, 5000, 9999, 1}, {7000, 300, 10000, 0, 10000}};
  const info::Entries entries = info::entries_of(matrix);
  ASSERT_EQ(entries.fail.size(), 5U);
  EXPECT_EQ(entries.fail[3][0], 1.0);  // -40 clamped to pass 0
  EXPECT_EQ(entries.fail[0][1], 0.75);
  EXPECT_EQ(entries.entropy[2][0], 1.0);
  const std::vector<int> open{0, 1, 2, 3, 4};
  for (const std::vector<double>& fault :
       {std::vector<double>{0.2, 0.5, 0.3}, {0.0, 1.0, 0.0}, {3.0, 1.0, 0.0}, {0.0, 0.0, 0.0}}) {
    const std::vector<rules::CandidateIn> got = info::candidates_by_information(fault, entries, open);
    ASSERT_EQ(got.size(), open.size());
    double sum = 0.0;
    for (const double f : fault) sum += f;
    std::vector<double> f(fault.size());
    for (std::size_t c = 0; c < f.size(); ++c) f[c] = sum > 0.0 ? fault[c] / sum : 0.0;
    for (const int t : open) {
      const rules::CandidateIn& c = got[static_cast<std::size_t>(t)];
      if (!(sum > 0.0)) {
        EXPECT_EQ(c.score, 0.0);
        continue;
      }
      double fail = 0.0;
      double within = 0.0;
      std::vector<double> q(f.size());
      for (std::size_t k = 0; k < f.size(); ++k) {
        q[k] = 1.0 - info::pass_probability(matrix[k][static_cast<std::size_t>(t)]);
        fail += f[k] * q[k];
        within += f[k] * info::binary_entropy(q[k]);
      }
      EXPECT_EQ(c.score, std::max(0.0, info::binary_entropy(std::clamp(fail, 0.0, 1.0)) - within)) << t;
      const info::Gain one = info::gain_of(fault, matrix, t, 1.0);
      EXPECT_EQ(c.noise, one.noise) << t;
      EXPECT_EQ(c.slope, one.slope) << t;
    }
  }
  EXPECT_THROW(info::candidates_by_information({0.5, 0.5}, entries, {5}), std::out_of_range);
  const info::Entries two_rows = info::entries_of({{10000}, {0}});
  EXPECT_THROW(info::candidates_by_information({0.2, 0.3, 0.5}, two_rows, {0}), std::out_of_range);
  EXPECT_THROW(info::gain_of({0.2, 0.3, 0.5}, {{10000}, {0}}, 0, 1.0), std::out_of_range);
}

}  // namespace
