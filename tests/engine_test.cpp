// Monte Carlo engine: set_random and compute_weight_opt, the fast
// ZOR_simulate against a per-sample loop built from them, the exact cases,
// the limits the estimates approach, and determinism across processes.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/kernel.hpp"
#include "engine/machine.hpp"
#include "engine/workers.hpp"
#include "engine/zor_mcmc_engine.hpp"
#include "model/zor_bbn.hpp"
#include "support/test_support.hpp"

namespace zor::engine {
namespace {

using model::_components_prob;
using model::_ctm;
using model::_evd_c_list;
using model::_evd_t_list;
using model::_tests_prob;

// ---- Fixtures ---------------------------------------------------------------------

// Puts an nc x nt model (matrix row by row) into the store, resets the
// evidence to one empty row, and writes `row_text` into test row `row`.
void set_model(int nc, int nt, const std::vector<double>& ctm, const std::string& row_text, int row = 0) {
  // A failed ASSERT in a void helper returns from the helper only. The calling test goes on, with
  // the store still holding the model of an earlier call, so a size mismatch can show up again as
  // later failures.
  ASSERT_EQ(ctm.size(), static_cast<std::size_t>(nc * nt));
  ASSERT_EQ(row_text.size(), static_cast<std::size_t>(nt));
  model::_components_num = nc;
  model::_tests_num = nt;
  for (int c = 0; c < nc; ++c) {
    for (int t = 0; t < nt; ++t) _ctm[c][t] = ctm[static_cast<std::size_t>(c * nt + t)];
  }
  // The reset comes before the copy below, so it cannot wipe the row just written. The copy brings
  // no terminating zero; readers rely on _tests_num for the row's length.
  model::ZOR_set_evds(nullptr, nullptr);
  std::memcpy(_evd_t_list[row], row_text.data(), row_text.size());
}

// nc x nt entries from a fixed sequence, spread over [lo, hi).
std::vector<double> seeded_matrix(int nc, int nt, std::uint64_t seed, double lo = 0.0, double hi = 1.0) {
  std::vector<double> ctm;
  std::uint64_t x = seed;
  for (int k = 0; k < nc * nt; ++k) {
    // A linear congruential step that wraps modulo 2^64, which unsigned arithmetic defines. The
    // shift keeps the top 53 bits, and dividing by 2^53 gives a fraction below 1 that a double
    // holds exactly. Seed 1 with the default range starts at about 0.4232, and the same seed gives
    // the same matrix on each run.
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    ctm.push_back(lo + (hi - lo) * static_cast<double>(x >> 11) / 9007199254740992.0);
  }
  return ctm;
}

// A row of 100 tests, each fifth repeating "-P-F-": half of them observed.
std::string half_observed_row() {
  std::string r;
  // Two of the five letters differ from '-', so the row holds 20 'P', 20 'F' and 60 '-'. A sample
  // on it therefore takes 61 draws: one for the fault and 60 for tests.
  for (int i = 0; i < 100; ++i) r += "-P-F-"[i % 5];
  return r;
}

// Owns copies of the values, so one run's result can still be compared after the next run has
// overwritten the arrays in the store.
struct Posteriors {
  std::vector<double> components;
  std::vector<double> tests;
};

Posteriors posteriors() {
  return {std::vector<double>(_components_prob, _components_prob + model::_components_num),
          std::vector<double>(_tests_prob, _tests_prob + model::_tests_num)};
}

// The estimation written sample by sample: draw, weigh, add the weight to
// the P-sum or the other-sum of every component and test.
Posteriors per_sample_run(int row, int samples) {
  const auto nc = static_cast<std::size_t>(model::_components_num);
  const auto nt = static_cast<std::size_t>(model::_tests_num);
  std::vector<WeightSums> c(nc, WeightSums{0.0, 0.0});
  std::vector<WeightSums> t(nt, WeightSums{0.0, 0.0});
  // The order inside the loop matters: set_random leaves the drawn fault in _evd_c_buffer, and
  // compute_weight_opt reads that state to find the faulty component. The weight then goes to
  // exactly one of the two sums for each component and test, and a byte such as 'x' lands in
  // other_sum because it is not kPass.
  for (int s = 0; s < samples; ++s) {
    set_random(row);
    const double w = compute_weight_opt(row);
    for (std::size_t j = 0; j < nc; ++j) {
      (_evd_c_buffer[j] == model::kPass ? c[j].p_sum : c[j].other_sum) += w;
    }
    for (std::size_t i = 0; i < nt; ++i) {
      (_evd_t_buffer[i] == model::kPass ? t[i].p_sum : t[i].other_sum) += w;
    }
  }
  Posteriors p;
  // With no samples, or with weights that are all zero, this is 0/0 and gives NaN. expect_close
  // relies on that to match the fast path's NaN.
  for (const WeightSums& s : c) p.components.push_back(s.p_sum / (s.p_sum + s.other_sum));
  for (const WeightSums& s : t) p.tests.push_back(s.p_sum / (s.p_sum + s.other_sum));
  return p;
}

// Counts kUnknown bytes only. An 'x' counts as observed: it costs no draw, so a sample takes one
// draw more than this number.
int unobserved(const std::string& row_text) {
  return static_cast<int>(std::count(row_text.begin(), row_text.end(), model::kUnknown));
}

// The pass threshold as documented for p >= 0.
std::int32_t threshold_of(double p) { return p < 1.0 ? static_cast<std::int32_t>(std::floor(p * 65535.0)) : 65535; }

// The bound is relative, so an exact 0 has to be met by an exact 0, while sums that were added up
// in another order may differ by rounding. When only `fast` is NaN the comparison below is false,
// and the check fails as it should.
void expect_close(double fast, double slow, const std::string& what) {
  if (std::isnan(slow)) {
    EXPECT_TRUE(std::isnan(fast)) << what << ": " << fast;
    return;
  }
  EXPECT_LE(std::fabs(fast - slow), 1e-12 * std::max(std::fabs(fast), std::fabs(slow)))
      << what << ": " << fast << " vs " << slow;
}

// ---- Process start ------------------------------------------------------------------

const Generator g_start_generator = generator();

// Checks the copy taken during static initialization, before a test could draw. Looking at
// generator() here instead would make the result depend on which tests ran earlier in the process.
TEST(Engine, GeneratorStartsInTheFixedState) {
  EXPECT_TRUE(g_start_generator == Generator{});
  EXPECT_EQ(g_start_generator.taken(), 0U);
}

// ---- set_random and compute_weight_opt ------------------------------------------------

TEST(Engine, PassThresholdFloorsBelowOneAndCapsAtOne) {
  const struct {
    double p;
    std::int32_t e;
  } cases[] = {{0.0, 0}, {1e-9, 0}, {0.25, 16383}, {0.5, 32767}, {0.99999, 65534},
               {1.0, 65535}, {1.5, 65535}, {-0.3, 0}, {1.0 / 65535.0, 1}, {0.99 / 65535.0, 0},
               {2.0 / 65535.0, 2}, {std::nan(""), 65535}};
  for (const auto& c : cases) EXPECT_EQ(pass_threshold(c.p), c.e) << c.p;
  // Every entry a model file can hold (k / 10000, k a signed 16-bit value)
  // and every product of two: floor(p * 65535) below 1, at least 0.
  const auto defined = [](double p) {
    if (!(p < 1.0)) return 65535;
    const double e = std::floor(p * 65535.0);
    return e > 0.0 ? static_cast<int>(e) : 0;
  };
  for (int k = -32768; k <= 32767; ++k) {
    const double p = k / 10000.0;
    ASSERT_EQ(pass_threshold(p), defined(p)) << k;
    ASSERT_EQ(pass_threshold(p * 0.7311), defined(p * 0.7311)) << k;
  }
}

TEST(Engine, SetRandomDrawsTheFaultThenOneDrawPerTestWithoutEvidence) {
  std::vector<double> ctm = seeded_matrix(5, 6, 11);
  // Each edited entry lies in a column that the row leaves as '-', so its threshold really meets a
  // draw. In an observed column it would not be compared at all.
  ctm[0 * 6 + 0] = 0.0;
  ctm[1 * 6 + 2] = 1.0;
  ctm[2 * 6 + 4] = 1.5;
  ctm[3 * 6 + 5] = 0.5;
  const std::string row = "-P-x--";
  set_model(5, 6, ctm, row, 4);
  int faults[5] = {};
  for (int k = 0; k < 3000; ++k) {
    // The copy replays the draws set_random is about to take without moving the real generator.
    // The test thereby fixes the order of use: first the fault, then the tests without evidence by
    // rising index.
    Generator peek = generator();
    ASSERT_EQ(set_random(4), 0);
    const auto f = static_cast<int>(peek.next() % 5U);
    ++faults[f];
    for (int j = 0; j < 5; ++j) ASSERT_EQ(_evd_c_buffer[j], j == f ? 'F' : 'P') << "sample " << k;
    for (int i = 0; i < 6; ++i) {
      const auto at = static_cast<std::size_t>(i);
      // An observed test keeps its byte from the row, 'x' included, and uses no draw. `peek` must
      // not advance here, or the comparison for the later tests would be off by one.
      if (row[at] != '-') {
        ASSERT_EQ(_evd_t_buffer[i], row[at]) << "sample " << k << ", test " << i;
        continue;
      }
      // Only the low 16 bits of a draw count, and the comparison includes equality. A threshold of
      // 65535 passes for any draw, while a threshold of 0 still passes when m is 0, once in 65536
      // draws on average.
      const auto m = static_cast<std::int32_t>(peek.next() % 65536U);
      ASSERT_EQ(_evd_t_buffer[i], m <= threshold_of(_ctm[f][i]) ? 'P' : 'F') << "sample " << k << ", test " << i;
    }
    // The row has four '-' entries, so both generators have to stand exactly five draws past the
    // start of the sample.
    ASSERT_TRUE(generator() == peek) << "sample " << k << " used 1 + NU draws";
  }
  // The mean is 3000 / 5 = 600 with a standard deviation of about 22, so 450 leaves wide room.
  // That matters because the generator is not reset here and the draws depend on the tests that
  // ran before.
  for (int f : faults) EXPECT_GT(f, 450);  // every component is drawn
}

TEST(Engine, ComputeWeightMultipliesTheObservedFactorsOfTheFaultyComponents) {
  // Binary fractions, so every product is exact.
  set_model(3, 5,
            {0.5, 0.25, 0.125, 0.5, 0.75,  //
             0.75, 0.5, 0.25, 0.25, 0.5,   //
             1.0, 0.0, 0.5, 1.0, 0.25},
            "PF-xP");
  // Row "PF-xP" brings in tests 0, 1 and 4; '-' and 'x' add no factor. With several faults the
  // pass probabilities multiply first, and a failed test then contributes one minus that product.
  // For "FFP": test 0 gives 0.5 * 0.75 = 0.375, test 1 gives 1 - 0.25 * 0.5 = 0.875, and test 4
  // gives 0.75 * 0.5 = 0.375.
  const struct {
    const char* states;
    double weight;
  } cases[] = {
      {"PFP", 0.75 * 0.5 * 0.5},  {"FPP", 0.5 * 0.75 * 0.75},   {"PPF", 1.0 * 1.0 * 0.25},
      {"PPP", 0.0},  // no fault: every pass probability is 1
      {"FFP", 0.375 * 0.875 * 0.375}, {"FPF", 0.5 * 1.0 * 0.1875},
  };
  const Generator before = generator();
  for (const auto& c : cases) {
    std::memcpy(_evd_c_buffer, c.states, 3);
    std::memset(_evd_t_buffer, 'F', sizeof _evd_t_buffer);  // not read
    EXPECT_EQ(compute_weight_opt(0), c.weight) << c.states;
    // Repeating the call with the opposite fill shows that the drawn test outcomes do not enter
    // the weight; only the component states and the evidence row do.
    std::memset(_evd_t_buffer, 'P', sizeof _evd_t_buffer);
    EXPECT_EQ(compute_weight_opt(0), c.weight) << c.states;
  }
  EXPECT_TRUE(generator() == before);
}

// ---- The fast path against the per-sample loop --------------------------------------------

TEST(Engine, SimulateGivesThePerSampleLoopsPosteriorsAndDraws) {
  // The edits below stay out of column 0, which row "P----" observes. Its entries are weight
  // factors and remain between 0.1 and 0.9, while the edited ones only set thresholds for drawing.
  std::vector<double> ranged = seeded_matrix(5, 5, 7, 0.1, 0.9);
  ranged[0 * 5 + 1] = 0.0;
  ranged[1 * 5 + 2] = 1.0;
  ranged[2 * 5 + 3] = 1.5;   // threshold 65535
  ranged[3 * 5 + 4] = -0.25; // threshold 0
  // Column 0 is 1 for all three components, so evidence "F-" gives each sample the factor 1 - 1 =
  // 0. Both methods then have to end in NaN.
  const std::vector<double> ones_column = {1.0, 0.3, 1.0, 0.6, 1.0, 0.9};
  const std::string half_observed = half_observed_row();
  // The generator is not reset between cases: each one starts where the case before it stopped, so
  // reordering the table changes the draws a case sees.
  const struct {
    const char* what;
    int nc;
    int nt;
    std::vector<double> ctm;
    std::string row_text;
    int row;
    int samples;
  } cases[] = {
      {"no evidence", 4, 6, seeded_matrix(4, 6, 1), "------", 0, 20000},
      {"P, F and another byte, on row 12", 6, 8, seeded_matrix(6, 8, 2, 0.05, 0.95), "P-Fx--F-", 12, 20000},
      {"entries 0, 1 and out of range", 5, 5, ranged, "P----", 0, 20000},
      {"one component", 1, 5, seeded_matrix(1, 5, 3), "-P-F-", 0, 5000},
      {"zero tests", 5, 0, {}, "", 0, 5000},
      {"every test observed", 3, 4, seeded_matrix(3, 4, 4), "PFPF", 0, 5000},
      {"impossible evidence", 3, 2, ones_column, "F-", 0, 3000},
      {"full-size model", 100, 100, seeded_matrix(100, 100, 5, 0.3, 0.95), half_observed, 0, 300},
      {"no evidence again, continuing the stream", 4, 6, seeded_matrix(4, 6, 1), "------", 0, 4097},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_model(c.nc, c.nt, c.ctm, c.row_text, c.row);
    // Plants a marker just past the counts to catch a write beyond them. The guard skips it when
    // the model fills the array, because no such element exists then.
    if (c.nc < kMaxComponents) _components_prob[c.nc] = 0.125;
    if (c.nt < kMaxTests) _tests_prob[c.nt] = 0.125;
    const Generator start = generator();
    ASSERT_EQ(ZOR_simulate(c.row, c.samples), 0);
    const Posteriors fast = posteriors();
    // Nothing past the counts is written.
    if (c.nc < kMaxComponents) {
      EXPECT_EQ(_components_prob[c.nc], 0.125);
    }
    if (c.nt < kMaxTests) {
      EXPECT_EQ(_tests_prob[c.nt], 0.125);
    }
    // The end position and the buffers have to be saved before the slow run, which rewinds the
    // generator and writes over both buffers.
    const Generator after = generator();
    const std::string fast_components(_evd_c_buffer, _evd_c_buffer + c.nc);
    const std::string fast_tests(_evd_t_buffer, _evd_t_buffer + c.nt);

    // Rewinding makes both methods work on identical draws. The results must then agree up to
    // rounding, and not merely within sampling error.
    generator() = start;
    const Posteriors slow = per_sample_run(c.row, c.samples);
    for (int j = 0; j < c.nc; ++j) {
      expect_close(fast.components[static_cast<std::size_t>(j)], slow.components[static_cast<std::size_t>(j)],
                   "component " + std::to_string(j));
    }
    for (int i = 0; i < c.nt; ++i) {
      expect_close(fast.tests[static_cast<std::size_t>(i)], slow.tests[static_cast<std::size_t>(i)],
                   "test " + std::to_string(i));
    }
    EXPECT_TRUE(generator() == after);
    EXPECT_EQ(generator().taken(), after.taken());
    // For example, row "P-Fx--F-" has four '-' entries, so 20000 samples take 20000 * 5 = 100000
    // draws.
    EXPECT_EQ(after.taken() - start.taken(),
              static_cast<std::uint64_t>(c.samples) * static_cast<std::uint64_t>(1 + unobserved(c.row_text)));
    // Both leave the last sample in the buffers.
    EXPECT_EQ(fast_components, std::string(_evd_c_buffer, _evd_c_buffer + c.nc));
    EXPECT_EQ(fast_tests, std::string(_evd_t_buffer, _evd_t_buffer + c.nt));
  }
}

// Everything a run leaves behind, as bytes.
std::string run_state() {
  // Comparing bytes instead of doubles is stricter: results that differ only in the last bit fail,
  // and NaN posteriors still compare equal when their bits are the same. Only the first nc and nt
  // elements are taken, since what lies beyond belongs to no part of the current model.
  const auto nc = static_cast<std::size_t>(model::_components_num);
  const auto nt = static_cast<std::size_t>(model::_tests_num);
  std::string bytes;
  const auto add = [&](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
  add(_components_prob, nc * sizeof(double));
  add(_tests_prob, nt * sizeof(double));
  add(_c_weights, nc * sizeof(WeightSums));
  add(_t_weights, nt * sizeof(WeightSums));
  add(_evd_c_buffer, nc);
  add(_evd_t_buffer, nt);
  return bytes;
}

TEST(Engine, EveryVectorPathAndWorkerCountLeavesTheSameBytes) {
  // Runs big enough to be split over workers, one starting part-way into a
  // refill, one whose draws per sample are not a multiple of the lanes.
  const std::string half = half_observed_row();
  // Draws per sample are one plus the number of '-' entries: 4 for the first case, 10 for the
  // second, 61 for the third and 1 for the last.
  const struct {
    const char* what;
    int nc;
    int nt;
    std::string row_text;
    int samples;
    int skip_first;  // draws taken before the run
  } cases[] = {
      {"3x3, no evidence", 3, 3, "---", 500000, 0},
      {"7x12, some evidence, odd start", 7, 12, "P--F---P----", 300007, 1237},
      {"100x100, half observed", 100, 100, half, 80000, 5},
      {"9x1, nothing to draw but the fault", 9, 1, "F", 700001, 3},
  };
  const Isa paths[] = {Isa::kGeneric, Isa::kAvx2, Isa::kAvx512};
  const int worker_counts[] = {1, 2, 3, 8, kMaxWorkers};
  // The path and the worker cap are settings of the whole process and are put back at the end. The
  // checks in between are EXPECTs, because a failing ASSERT in this body would return before the
  // restore and change how later tests run.
  const Isa saved_isa = current_isa();
  const int saved_cap = worker_cap();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_model(c.nc, c.nt, seeded_matrix(c.nc, c.nt, 11, 0.05, 1.0), c.row_text);
    for (int k = 0; k < c.skip_first; ++k) generator().next();
    const Generator start = generator();
    // The reference is the generic loop on a single worker. All combinations below, this one among
    // them, are held against its bytes and its end position.
    use_isa(Isa::kGeneric);
    use_worker_cap(1);
    ZOR_simulate(0, c.samples);
    const std::string expected = run_state();
    const Generator expected_end = generator();
    for (const Isa isa : paths) {
      for (const int workers : worker_counts) {
        SCOPED_TRACE(std::string(isa_name(isa)) + ", " + std::to_string(workers) + " workers");
        use_isa(isa);
        use_worker_cap(workers);
        generator() = start;
        // Clears the fault states left by the previous run. Without this, a path that forgot to
        // write its last sample would still match the expected bytes.
        std::memset(_evd_c_buffer, 0, sizeof _evd_c_buffer);
        ZOR_simulate(0, c.samples);
        EXPECT_TRUE(run_state() == expected);
        EXPECT_TRUE(generator() == expected_end);
        EXPECT_EQ(generator().taken(), expected_end.taken());
      }
    }
  }
  use_isa(saved_isa);
  use_worker_cap(saved_cap);
}

TEST(Engine, RunsOfOneRequestOnWorkersGiveWhatOneRunAfterAnotherGives) {
  // Rows with different numbers of tests without evidence, so each run
  // starts at its own place in the stream; one row impossible (no weight).
  const int nc = 6;
  const int nt = 9;
  std::vector<double> ctm = seeded_matrix(nc, nt, 21, 0.1, 0.95);
  // Test 8 passes under each component, so a row that has it as 'F' gets weight 0. Row text 4 does
  // this on purpose.
  for (int c = 0; c < nc; ++c) ctm[static_cast<std::size_t>(c * nt + 8)] = 1.0;
  set_model(nc, nt, ctm, "---------");
  // The number of '-' entries decides where the following run begins. Run 0 has eight, takes 9
  // draws per sample, and so puts the start of run 1 at 9 * 40000 = 360000 draws after its own.
  const char* rows_text[] = {"P--------", "F-P------", "---------", "PPFF-----", "--------F",
                             "-F-F-F-F-", "PPPPPPPPP", "-P-------", "F--------", "FFFFFFFF-"};
  constexpr int kRuns = 10;
  int rows[kRuns];
  for (int r = 0; r < kRuns; ++r) {
    // The rows used are 3, 5, 7 up to 21, so a run's number never equals its row. Mixing the two
    // up, for instance reading row 4 for run 4 instead of row 11, would change the results.
    rows[r] = 3 + 2 * r;
    std::memcpy(_evd_t_list[rows[r]], rows_text[r], nt);
  }
  struct Seen {
    std::string bytes[kRuns];
  };
  // Stores each result under its run number, so the order in which runs report does not matter.
  // The lambda captures nothing and reaches its target through `context`. The literal 6 and 9 are
  // nc and nt and have to change along with them. The closing letter records whether the run
  // carried weight.
  const auto record = [](void* context, int run, const RunView& view) {
    std::string& b = static_cast<Seen*>(context)->bytes[run];
    b.assign(reinterpret_cast<const char*>(view.components_prob), sizeof(double) * 6);
    b.append(reinterpret_cast<const char*>(view.tests_prob), sizeof(double) * 9);
    b += view.carried_weight ? 'w' : '-';
  };
  const int saved_cap = worker_cap();
  // Moves the starting point off the generator's current place by three draws, so the runs do not
  // depend on beginning at a round position.
  for (int k = 0; k < 3; ++k) generator().next();
  const Generator start = generator();
  use_worker_cap(1);
  Seen expected;
  simulate_rows(rows, kRuns, 40000, record, &expected);
  const std::string expected_state = run_state();
  const Generator expected_end = generator();
  // Checks the reference itself, so that the comparisons below are known to cover both a run with
  // weight and one without.
  EXPECT_EQ(expected.bytes[8].back(), 'w');
  EXPECT_EQ(expected.bytes[4].back(), '-');  // test 8 always passes
  for (const int workers : {2, 3, 10, kMaxWorkers}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    use_worker_cap(workers);
    generator() = start;
    Seen got;
    simulate_rows(rows, kRuns, 40000, record, &got);
    for (int r = 0; r < kRuns; ++r) EXPECT_TRUE(got.bytes[r] == expected.bytes[r]) << "run " << r;
    // What the whole request leaves in the store and buffers must not depend on which worker
    // finished last.
    EXPECT_TRUE(run_state() == expected_state);
    EXPECT_TRUE(generator() == expected_end);
  }
  use_worker_cap(saved_cap);
}

}  // namespace

// tests/engine_wide_loop.cpp
void sample_loop_sixteen_wide_for_tests(LaneStream& stream, const SampleTables& tables, int samples,
                                        SampleCounts& counts, std::uint32_t* last);
std::uint64_t floor_loop_sixteen_wide_for_tests(LaneStream& stream, const SampleTables& tables, int samples);
void pair_loop_sixteen_wide_for_tests(LaneStream& a, int samples_a, LaneStream& b, int samples_b,
                                      const SampleTables& tables, SampleCounts& counts, std::uint32_t* last);

namespace {

TEST(Engine, EverySampleLoopHandsOutTheGeneratorsDraws) {
  // One sample per call, so `last` shows every draw; samples of 128, 37 and
  // 1 draws, across many refills.
  std::vector<std::pair<const char*, SampleLoop>> loops = {{"generic", sample_loop_generic},
                                                          {"sixteen wide", sample_loop_sixteen_wide_for_tests}};
#if defined(ZOR_X86_VECTOR_PATHS)
  // Any best_isa() other than generic allows the AVX2 loop, and only kAvx512 allows the AVX-512
  // one. Calling a loop the processor lacks would end the process with an illegal instruction.
  if (best_isa() != Isa::kGeneric) loops.emplace_back("avx2", sample_loop_avx2);
  if (best_isa() == Isa::kAvx512) loops.emplace_back("avx512", sample_loop_avx512);
#endif
  // Static storage keeps these tables off the stack. `counts` goes on adding up over all loops and
  // samples, which does no harm because this test looks only at the draws.
  static SampleTables tables;
  static SampleCounts counts;
  for (const auto& [name, loop] : loops) {
    SCOPED_TRACE(name);
    Generator by_loop;
    Generator by_take;
    for (int s = 0; s < 3000; ++s) {
      const int n = s % 3 == 0 ? Generator::kMaxTake : s % 3 == 1 ? 37 : 1;
      // A sample takes one draw for the fault and `nu` for tests, so n draws need nu = n - 1; 37
      // draws mean 36 tests.
      tables.nu = n - 1;
      // Any draw modulo 1 is 0, so the fault is component 0 each time and only the first row of
      // thresholds needs filling.
      tables.mod_n = 1;
      tables.mod_m = 0;
      // A threshold of -1 lies below the smallest draw, so no test passes.
      std::fill_n(tables.threshold[0], kTestsPadded, -1);
      std::uint32_t last[Generator::kMaxTake];
      loop(by_loop.stream(), tables, 1, counts, last);
      const std::uint32_t* expected = by_take.take(n);
      ASSERT_EQ(std::memcmp(last, expected, sizeof(std::uint32_t) * static_cast<std::size_t>(n)), 0) << "sample " << s;
    }
    // Equal end states show that the loop also advanced the stream correctly after its last
    // refill. Each side has taken 1000 * (128 + 37 + 1) = 166000 draws by then.
    EXPECT_TRUE(by_loop == by_take);
  }
}

TEST(Engine, SixteenWideLoopCountsAsTheGenericOne) {
  // Draws per sample around multiples of 16, so runs of whole vectors read
  // past a sample's draws into the next sample's and past the buffer's end.
  for (const int nu : {0, 1, 15, 16, 17, 31, 100}) {
    SCOPED_TRACE("tests without evidence: " + std::to_string(nu));
    static SampleTables tables;
    tables.nu = nu;
    const int nc = 7;
    const FastMod mod(nc);
    tables.mod_n = mod.n();
    tables.mod_m = mod.m();
    for (int f = 0; f < nc; ++f) {
      // Fills the padding too, because the static table still holds the thresholds of the previous
      // `nu`. With -1 there, lanes past the last test cannot count a pass. The others get a fixed
      // spread of values: f = 1, u = 1 gives 112648 % 65536 = 47112.
      for (int u = 0; u < kTestsPadded; ++u) {
        tables.threshold[f][u] = u < nu ? static_cast<std::int32_t>((f * 7919 + u * 104729) % 65536) : -1;
      }
    }
    static SampleCounts generic_counts;
    static SampleCounts wide_counts;
    // Both count tables are static and would otherwise carry over the totals of the previous `nu`.
    generic_counts = SampleCounts{};
    wide_counts = SampleCounts{};
    Generator a;
    Generator b;
    // Zeroed because the memcmp below covers the whole array. Elements past 1 + nu then match
    // unless one loop writes there and the other does not.
    std::uint32_t a_last[Generator::kMaxTake] = {};
    std::uint32_t b_last[Generator::kMaxTake] = {};
    sample_loop_generic(a.stream(), tables, 5003, generic_counts, a_last);
    sample_loop_sixteen_wide_for_tests(b.stream(), tables, 5003, wide_counts, b_last);
    EXPECT_TRUE(a == b);
    // With nu = 15, for example, 5003 samples take 5003 * 16 = 80048 draws.
    EXPECT_EQ(a.taken(), static_cast<std::uint64_t>(5003) * static_cast<std::uint64_t>(1 + nu));
    EXPECT_EQ(std::memcmp(a_last, b_last, sizeof a_last), 0);
    for (int f = 0; f < nc; ++f) {
      EXPECT_EQ(generic_counts.faults[f], wide_counts.faults[f]) << "fault " << f;
      for (int u = 0; u < nu; ++u) ASSERT_EQ(generic_counts.passes[f][u], wide_counts.passes[f][u]) << f << ", " << u;
    }
  }
}

TEST(Engine, PairLoopsCountAndLeaveTheStreamAsOneLoopOverEverySample) {
  // The later stream is the earlier one jumped past the first part's draws;
  // starts part-way into a block, parts of one sample, and draws per sample
  // that do and do not divide a block, so the shared refill comes early for
  // either stream (and is undone for the later one).
  std::vector<std::pair<const char*, PairLoop>> loops = {{"generic", pair_loop_generic},
                                                        {"sixteen wide", pair_loop_sixteen_wide_for_tests}};
#if defined(ZOR_X86_VECTOR_PATHS)
  if (best_isa() != Isa::kGeneric) loops.emplace_back("avx2", pair_loop_avx2);
  if (best_isa() == Isa::kAvx512) loops.emplace_back("avx512", pair_loop_avx512);
#endif
  static SampleTables tables;
  static SampleCounts one;
  static SampleCounts two;
  const int nc = 5;
  const FastMod mod(nc);
  tables.mod_n = mod.n();
  tables.mod_m = mod.m();
  for (const auto& [name, loop] : loops) {
    for (const int nu : {0, 15, 16, 100}) {
      tables.nu = nu;
      for (int f = 0; f < nc; ++f) {
        for (int u = 0; u < kTestsPadded; ++u) {
          tables.threshold[f][u] = u < nu ? static_cast<std::int32_t>((f * 7919 + u * 104729) % 65536) : -1;
        }
      }
      for (const int skip : {0, 5, 2047}) {
        for (const auto& [samples, first] : {std::pair{3001, 1500}, {3001, 1}, {3001, 3000}, {2, 1}, {700, 0}}) {
          SCOPED_TRACE(std::string(name) + ", nu " + std::to_string(nu) + ", skip " + std::to_string(skip) +
                       ", " + std::to_string(first) + " of " + std::to_string(samples));
          Generator whole;
          whole.skip(static_cast<std::uint64_t>(skip));
          Generator a = whole;
          Generator b = whole;
          b.skip(static_cast<std::uint64_t>(first) * static_cast<std::uint64_t>(1 + nu));
          one = SampleCounts{};
          two = SampleCounts{};
          std::uint32_t last_one[Generator::kMaxTake] = {};
          std::uint32_t last_two[Generator::kMaxTake] = {};
          sample_loop_generic(whole.stream(), tables, samples, one, last_one);
          loop(a.stream(), first, b.stream(), samples - first, tables, two, last_two);
          EXPECT_TRUE(whole == b);
          EXPECT_EQ(whole.taken(), b.taken());
          EXPECT_EQ(std::memcmp(last_one, last_two, sizeof last_one), 0);
          for (int f = 0; f < nc; ++f) {
            ASSERT_EQ(one.faults[f], two.faults[f]) << "fault " << f;
            for (int u = 0; u < nu; ++u) ASSERT_EQ(one.passes[f][u], two.passes[f][u]) << f << ", " << u;
          }
          // The earlier stream stands where the later one started.
          EXPECT_EQ(a.taken(), static_cast<std::uint64_t>(skip) +
                                   static_cast<std::uint64_t>(first) * static_cast<std::uint64_t>(1 + nu));
        }
      }
    }
  }
}

TEST(EnginePool, EachThreadThatTookPartLeavesOnceAfterItsLastChunkAndBeforeTheCallReturns) {
  // The run's totals are summed in the leave step, so a thread that left
  // twice, before its last chunk, or after the call returned would lose or
  // double counts.
  constexpr int kSlots = 8;
  constexpr int kChunks = 64;
  for (const int seats : {0, kSlots - 1}) {
    for (int round = 0; round < 50; ++round) {
      std::atomic<int> ran[kSlots] = {};
      std::atomic<int> left[kSlots] = {};
      std::atomic<int> ran_at_leave[kSlots] = {};
      std::atomic<int> after_leave{0};
      const auto body = [&](int slot, int) {
        if (left[slot].load() != 0) after_leave.fetch_add(1);
        ran[slot].fetch_add(1);
      };
      const auto leave = [&](int slot) {
        left[slot].fetch_add(1);
        ran_at_leave[slot].store(ran[slot].load());
      };
      const int slots = run_chunks(seats, kChunks, round % 2 == 0 ? Then::kCallerWork : Then::kNextCall, body, leave);
      ASSERT_GE(slots, 1);
      ASSERT_LE(slots, seats + 1);
      int total = 0;
      for (int k = 0; k < kSlots; ++k) {
        total += ran[k].load();
        EXPECT_EQ(left[k].load(), ran[k].load() > 0 ? 1 : 0) << "slot " << k;
        EXPECT_EQ(ran_at_leave[k].load(), ran[k].load()) << "slot " << k;
      }
      EXPECT_EQ(total, kChunks);
      EXPECT_EQ(after_leave.load(), 0);
    }
  }
}

TEST(Engine, WorkersAndChunksFollowTheRunsSize) {
  // Work is samples * (nu + 7) draws; a further worker for every 1.3 million
  // of it, chunks of 650000 draws, 1 to 4 per worker.
  const int cap = worker_cap();
  use_worker_cap(15);
  const struct {
    int samples;
    int nu;
    int workers;
  } cases[] = {
      {100000, 3, 1},     // 3x3: 1.0 million
      {100000, 18, 1},    // 2.5 million
      {100000, 19, 2},    // 20x20: 2.6 million, the first run with a worker
      {100000, 32, 3},    // 3.9 million
      {100000, 100, 8},   // 100x100: 10.7 million
      {200000, 100, 15},  // 21.4 million: every worker the cap allows
      {0, 100, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(workers_for_run(c.samples, c.nu), c.workers) << c.samples << ", " << c.nu;
  use_worker_cap(2);
  EXPECT_EQ(workers_for_run(100000, 100), 2);
  EXPECT_EQ(workers_for_run(100000, 18), 1);
  use_worker_cap(1);
  EXPECT_EQ(workers_for_run(200000, 100), 1);
  use_worker_cap(cap);
  EXPECT_EQ(chunks_for_run(100000, 100, 8), 16);  // 10.7 million / 650000
  EXPECT_EQ(chunks_for_run(100000, 100, 2), 8);   // at most 4 per worker
  EXPECT_EQ(chunks_for_run(100000, 19, 2), 4);
  EXPECT_EQ(chunks_for_run(100000, 0, 4), 4);     // at least 1 per worker
}

// ---- Exact cases ----------------------------------------------------------------------

TEST(Engine, ObservedTestsAndAllOnesColumnsAreExact) {
  // Test 3 passes under every fault; tests 0 to 2 are observed.
  std::vector<double> ctm = seeded_matrix(4, 5, 9, 0.2, 0.8);
  // A column of ones gives threshold 65535 for each fault, so test 3 passes in each sample. Its
  // other-sum stays 0 and the quotient is exactly 1.0, although the test has no evidence.
  for (int c = 0; c < 4; ++c) ctm[static_cast<std::size_t>(c * 5 + 3)] = 1.0;
  set_model(4, 5, ctm, "PFx--");
  ZOR_simulate(0, 20000);
  EXPECT_TRUE(last_run_carried_weight());
  EXPECT_EQ(_tests_prob[0], 1.0);
  EXPECT_EQ(_tests_prob[1], 0.0);
  EXPECT_EQ(_tests_prob[2], 0.0);
  EXPECT_EQ(_tests_prob[3], 1.0);
  EXPECT_GT(_tests_prob[4], 0.0);
  EXPECT_LT(_tests_prob[4], 1.0);

  // A single component is the fault in each sample, so its P-sum stays 0. The weight is 0.3 * (1 -
  // 0.9), above zero, which makes the result an exact 0 and not NaN.
  set_model(1, 3, {0.3, 0.6, 0.9}, "P-F");
  ZOR_simulate(0, 20000);
  EXPECT_EQ(_components_prob[0], 0.0);
  EXPECT_EQ(_tests_prob[0], 1.0);
  EXPECT_EQ(_tests_prob[2], 0.0);
}

TEST(Engine, NoSampleOrNoWeightGivesNotANumberEverywhere) {
  // The last two cases reach weight 0 from either side: an 'F' on a column of ones gives the
  // factor 1 - 1, and a 'P' on a column of zeros the factor 0. The weight uses the matrix entry
  // itself, not the threshold, so the rare pass that a zero entry can draw does not rescue the
  // run.
  const struct {
    const char* what;
    std::vector<double> ctm;  // 3 x 3
    std::string row_text;
    int samples;
  } cases[] = {
      {"0 samples", seeded_matrix(3, 3, 12), "P--", 0},
      {"negative samples", seeded_matrix(3, 3, 12), "---", -5},
      {"failed test that always passes", {1.0, 0.5, 0.5, 1.0, 0.5, 0.5, 1.0, 0.5, 0.5}, "F--", 2000},
      {"passed test that always fails", {0.5, 0.0, 0.5, 0.5, 0.0, 0.5, 0.5, 0.0, 0.5}, "-P-", 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_model(3, 3, c.ctm, c.row_text);
    const Generator before = generator();
    ZOR_simulate(0, c.samples);
    EXPECT_FALSE(last_run_carried_weight());
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isnan(_components_prob[j])) << "component " << j;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(_tests_prob[i])) << "test " << i;
    // A negative sample count takes no draws, like zero. A run without weight still uses up its
    // draws: "F--" with 2000 samples takes 2000 * 3 = 6000.
    const auto draws = static_cast<std::uint64_t>(std::max(c.samples, 0) * (1 + unobserved(c.row_text)));
    EXPECT_EQ(generator().taken() - before.taken(), draws);
    if (draws == 0) {
      EXPECT_TRUE(generator() == before);
    }
  }
}

TEST(Engine, NoComponentDrawsNothingAndLeavesPosteriorsNotComputed) {
  set_model(0, 3, {}, "-P-");
  // Only the component array is filled here, and the run has to leave it alone. The -1.0 expected
  // for the tests must come from the code under test.
  std::fill_n(_components_prob, kMaxComponents, -1.0);
  const Generator before = generator();
  EXPECT_EQ(ZOR_simulate(0, 1000), 0);
  EXPECT_EQ(set_random(0), 0);
  EXPECT_TRUE(generator() == before);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(_tests_prob[i], -1.0) << i;
  EXPECT_EQ(_components_prob[0], -1.0);
}

// ---- What the estimates approach ----------------------------------------------------------

// Limits of the posteriors for row 0: components 1 - P(j), unobserved tests
// the sum over k of P(k) (e(k, i) + 1) / 65536, observed tests 1 for 'P', 0 else.
Posteriors limits(int nc, int nt, const std::string& row_text) {
  // Exactly one component is faulty and each is equally likely to be drawn, so P(k) is its weight
  // divided by the sum of all weights. The caller has to choose evidence that at least one
  // component can explain; otherwise `total` is 0 and the limits are not numbers.
  std::vector<double> weight(static_cast<std::size_t>(nc), 1.0);
  double total = 0.0;
  for (int k = 0; k < nc; ++k) {
    for (int i = 0; i < nt; ++i) {
      const char e = row_text[static_cast<std::size_t>(i)];
      if (e == 'P') weight[static_cast<std::size_t>(k)] *= _ctm[k][i];
      if (e == 'F') weight[static_cast<std::size_t>(k)] *= 1.0 - _ctm[k][i];
    }
    total += weight[static_cast<std::size_t>(k)];
  }
  Posteriors p;
  for (int j = 0; j < nc; ++j) p.components.push_back(1.0 - weight[static_cast<std::size_t>(j)] / total);
  for (int i = 0; i < nt; ++i) {
    const char e = row_text[static_cast<std::size_t>(i)];
    double pass = e == 'P' ? 1.0 : 0.0;
    if (e == '-') {
      for (int k = 0; k < nc; ++k) {
        // A draw passes for m from 0 to the threshold, which is threshold + 1 of 65536 values. An
        // entry of 0.5 gives 32768 / 65536 = 0.5, while an entry of 0 gives 1 / 65536. Using the
        // plain entry would put the limit slightly off.
        pass += weight[static_cast<std::size_t>(k)] / total * (threshold_of(_ctm[k][i]) + 1) / 65536.0;
      }
    }
    p.tests.push_back(pass);
  }
  return p;
}

// Works on the model and row 0 as set_model left them, so that call has to come first and must
// write to row 0.
void expect_near_limits(int samples, double tolerance) {
  const int nc = model::_components_num;
  const int nt = model::_tests_num;
  const std::string row_text(_evd_t_list[0], _evd_t_list[0] + nt);
  const Posteriors limit = limits(nc, nt, row_text);
  ZOR_simulate(0, samples);
  for (int j = 0; j < nc; ++j) {
    EXPECT_NEAR(_components_prob[j], limit.components[static_cast<std::size_t>(j)], tolerance) << "component " << j;
  }
  for (int i = 0; i < nt; ++i) {
    if (row_text[static_cast<std::size_t>(i)] == '-') {
      EXPECT_NEAR(_tests_prob[i], limit.tests[static_cast<std::size_t>(i)], tolerance) << "test " << i;
    } else {
      // Observed tests are not estimated: all the weight falls into one of the two sums, so the
      // comparison needs no tolerance.
      EXPECT_EQ(_tests_prob[i], limit.tests[static_cast<std::size_t>(i)]) << "test " << i;
    }
  }
}

TEST(Engine, WorkedExampleApproachesItsLimits) {
  // Test 0 failed, so the weights are 1 - 0.9 = 0.1 and 1 - 0.1 = 0.9, with sum 1. Component 0 is
  // healthy with probability 1 - 0.1 = 0.9, and test 1 passes with 0.1 * 0.2 + 0.9 * 0.8 = 0.74.
  // The wider 1e-3 for the test allows for the rounding of thresholds to 16 bits.
  set_model(2, 2, {0.9, 0.2, 0.1, 0.8}, "F-");
  const Posteriors limit = limits(2, 2, "F-");
  EXPECT_NEAR(limit.components[0], 0.9, 1e-12);
  EXPECT_NEAR(limit.tests[1], 0.74, 1e-3);
  expect_near_limits(kSamples, 0.01);
  EXPECT_EQ(_tests_prob[0], 0.0);
}

TEST(Engine, RandomModelApproachesTheExactLimits) {
  set_model(6, 8, seeded_matrix(6, 8, 21, 0.15, 0.85), "P--F-x--");
  expect_near_limits(2 * kSamples, 0.01);
  // With no evidence every component is near 1 - 1/NC.
  set_model(5, 4, seeded_matrix(5, 4, 22), "----");
  expect_near_limits(kSamples, 0.01);
}

// ---- What does not enter the estimate --------------------------------------------------------

TEST(Engine, ComponentEvidenceAndAprioriDoNotChangeTheResult) {
  set_model(4, 5, seeded_matrix(4, 5, 31), "P-F--");
  std::memcpy(_evd_c_list[0], "----", 4);
  std::fill_n(model::_apriori, 4, 0.5);
  const Generator start = generator();
  ZOR_simulate(0, 20000);
  const Posteriors plain = posteriors();
  const Generator after = generator();

  // Same draws as the first run, so any influence of the values changed below would show as a
  // difference in the bytes.
  generator() = start;
  std::memcpy(_evd_c_list[0], "FxP-", 4);
  const double apriori[] = {0.1, 7.0, -3.0, 0.0};
  std::copy_n(apriori, 4, model::_apriori);
  model::_evd_num = 9;
  ZOR_simulate(0, 20000);
  const Posteriors edited = posteriors();
  EXPECT_EQ(std::memcmp(plain.components.data(), edited.components.data(), 4 * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(plain.tests.data(), edited.tests.data(), 5 * sizeof(double)), 0);
  EXPECT_TRUE(generator() == after);
}

// ---- Determinism -----------------------------------------------------------------------------

// The fixed calls: two engine runs on a 5 x 6 model, the second after
// recording outcomes, each continuing the stream. Their posteriors and the
// draws taken, as text.
std::string fixed_run_text() {
  set_model(5, 6,
            {0.9, 0.8, 1.0, 0.3, 0.5, 0.0,  //
             0.1, 0.95, 0.7, 1.0, 0.5, 0.2,  //
             1.0, 0.4, 0.6, 0.9, 0.05, 1.0,  //
             0.5, 0.5, 0.5, 0.5, 0.5, 0.5,   //
             0.7, 0.0, 0.9, 0.25, 1.0, 0.6},
            "------");
  std::string text = "# posteriors of two engine runs from the start state\n";
  char line[96];
  const auto append_run = [&](const char* title) {
    ZOR_simulate(0, kSamples);
    text += title;
    for (int j = 0; j < model::_components_num; ++j) {
      // Seventeen significant digits tell any two different doubles apart, so equal texts mean
      // equal posteriors down to the last bit.
      std::snprintf(line, sizeof line, "component %d %.17g\n", j, _components_prob[j]);
      text += line;
    }
    for (int i = 0; i < model::_tests_num; ++i) {
      std::snprintf(line, sizeof line, "test %d %.17g\n", i, _tests_prob[i]);
      text += line;
    }
    // The count is a running total. From the start state, run 1 ends at 7 * kSamples because its
    // row has six '-' entries, and the figure for run 2 includes those draws.
    std::snprintf(line, sizeof line, "draws %llu\n", static_cast<unsigned long long>(generator().taken()));
    text += line;
  };
  append_run("run 1: no evidence\n");
  model::ZOR_add_evds("-F-P--", nullptr, 0);
  append_run("run 2: test 1 failed, test 3 passed\n");
  return text;
}

// When this variable names a file, the process makes the fixed calls from
// its start state before any test runs, writes their text there and exits.
constexpr char kFreshRunVariable[] = "ZOR_ENGINE_TEST_FRESH_RUN";

// This initializer runs before main. In fixed-run mode _Exit ends the process right here, without
// static destructors or exit handlers, and the exit code tells whether the file was written.
// Without the variable it yields false and the tests run as usual.
const bool g_fresh_run = [] {
  const char* path = std::getenv(kFreshRunVariable);
  if (path == nullptr) return false;
  const bool written = test::write_file(path, fixed_run_text());
  std::_Exit(written ? 0 : 1);
}();

// Runs this test program afresh (exec in a child) in its fixed-run mode.
std::string fresh_process_run(const std::string& path) {
  // A fork alone would inherit a generator that earlier tests have moved on; the exec starts the
  // program with new statics. Setting the variable in the child leaves this process's environment
  // unchanged.
  test::in_child([&] {
    ::setenv(kFreshRunVariable, path.c_str(), 1);
    ::execl("/proc/self/exe", "engine_test", static_cast<char*>(nullptr));
    // Reached only when execl fails, since a successful exec does not return.
    ADD_FAILURE() << "cannot run the test program again";
  });
  return test::read_file(path);
}

TEST(Engine, FreshProcessesMakingTheSameCallsGiveIdenticalPosteriors) {
  ASSERT_FALSE(g_fresh_run);
  const test::TempWorkDir dir(false);
  const std::string first = fresh_process_run(dir.path() + "/first.txt");
  const std::string second = fresh_process_run(dir.path() + "/second.txt");
  // Guards the comparison below: if both children had failed, two empty texts would compare equal.
  ASSERT_NE(first.find("run 2"), std::string::npos) << first;
  EXPECT_EQ(first, second);

  // The same calls here, from the start state, give the same text.
  generator() = Generator{};
  EXPECT_EQ(fixed_run_text(), first);
}

TEST(Engine, FixedRunMatchesTheCheckedInText) {
  // Earlier tests in this process have drawn from the generator, so it has to go back to the start
  // state first. The comparison is exact, and a change in the order of draws or of additions can
  // alter the text.
  generator() = Generator{};
  EXPECT_EQ(fixed_run_text(), test::read_file(ZOR_SOURCE_DIR "/tests/expected/engine_run.txt"));
}

// ---- Choosing the vector path ------------------------------------------------------

// Loops that differ from the generic one in a single count, and in the
// draws they take.
void loop_miscounting(LaneStream& stream, const SampleTables& tables, int samples, SampleCounts& counts,
                      std::uint32_t* last) {
  sample_loop_generic(stream, tables, samples, counts, last);
  // The wrong count exists only with more than seven tests to draw, so the known-answer check must
  // include such a table to notice this loop.
  if (tables.nu > 7) counts.passes[0][7] += 1;
}

void loop_taking_one_more_draw(LaneStream& stream, const SampleTables& tables, int samples, SampleCounts& counts,
                               std::uint32_t* last) {
  sample_loop_generic(stream, tables, samples, counts, last);
  // The counts stay correct here and only the stream position is off. The stream is copied into a
  // Generator to use its next(), then written back one draw further on.
  Generator g;
  g.stream() = stream;
  g.next();
  stream = g.stream();
}

// Pair loops that differ from the definition in one count, and in the
// generator the later stream is left with.
void pair_miscounting(LaneStream& a, int samples_a, LaneStream& b, int samples_b, const SampleTables& tables,
                      SampleCounts& counts, std::uint32_t* last) {
  pair_loop_generic(a, samples_a, b, samples_b, tables, counts, last);
  if (tables.nu > 7 && samples_a == 1) counts.passes[0][7] += 1;
}

void pair_leaving_an_early_block(LaneStream& a, int samples_a, LaneStream& b, int samples_b,
                                 const SampleTables& tables, SampleCounts& counts, std::uint32_t* last) {
  sample_loop_generic(a, tables, samples_a, counts, nullptr);
  sample_loop_generic(b, tables, samples_b, counts, last);
  jump_lanes(b.state, Generator::kBlock / Generator::kLanes);  // the lanes a block on, the draws in hand as they were
}

TEST(Engine, KnownAnswerCheckPassesEveryPathHereAndRejectsADifferingLoop) {
  EXPECT_TRUE(pair_agrees_with_generic(pair_loop_generic));
  EXPECT_TRUE(pair_agrees_with_generic(pair_loop_sixteen_wide_for_tests));
  EXPECT_FALSE(pair_agrees_with_generic(pair_miscounting));
  EXPECT_FALSE(pair_agrees_with_generic(pair_leaving_an_early_block));
  EXPECT_TRUE(agrees_with_generic(sample_loop_generic));
  for (const Isa isa : {Isa::kAvx2, Isa::kAvx512}) {
    if (best_isa() == Isa::kGeneric || (isa == Isa::kAvx512 && best_isa() != Isa::kAvx512)) continue;
    EXPECT_TRUE(agrees_with_generic(sample_loop_of(isa))) << isa_name(isa);
    EXPECT_TRUE(pair_agrees_with_generic(pair_loop_of(isa))) << isa_name(isa);
  }
  EXPECT_FALSE(agrees_with_generic(loop_miscounting));
  EXPECT_FALSE(agrees_with_generic(loop_taking_one_more_draw));
}

bool all_pass(Isa) { return true; }
bool avx512_fails(Isa isa) { return isa != Isa::kAvx512; }
// Generic still passes, as it is the path that the others are checked against and the last one to
// fall back to.
bool all_fail(Isa isa) { return isa == Isa::kGeneric; }

TEST(Engine, LoadTimeChoiceRunsTheKnownAnswerCheck) {
  // The widest path's check made to see a miscounting loop: the choice at
  // load passes over it to the next narrower one, and says why.
  const Isa best = best_isa();
  if (best == Isa::kGeneric) GTEST_SKIP() << "the generic path only";
  const IsaChoice normal = choose_isa_at_load();
  check_instead_for_tests(best, loop_miscounting);
  const IsaChoice broken = choose_isa_at_load();
  check_instead_for_tests(best, nullptr);
  const IsaChoice again = choose_isa_at_load();
  if (std::getenv("ZOR_ISA") != nullptr) GTEST_SKIP() << "ZOR_ISA is set";
  EXPECT_EQ(normal.isa, best);
  EXPECT_EQ(broken.isa, best == Isa::kAvx512 ? Isa::kAvx2 : Isa::kGeneric);
  EXPECT_EQ(std::string(broken.reason), std::string("the widest the processor supports; ") + isa_name(best) +
                                            " failed the known-answer check against generic");
  EXPECT_EQ(again.isa, best);
}

TEST(Engine, PathChoiceFallsBackPastAFailedCheckAndSaysWhy) {
  // The request, the best path and the check are all passed in, so each fallback can be tried on
  // any machine. With avx512 as best and failing, the choice moves to avx2; when that fails too,
  // it ends at generic. A request beyond the processor is lowered to its best path, and an unknown
  // name such as "sse" gives the same result as no request.
  const struct {
    const char* requested;
    Isa best;
    bool (*passes)(Isa);
    Isa expected;
    const char* reason;
  } cases[] = {
      {nullptr, Isa::kAvx512, all_pass, Isa::kAvx512,
       "the widest the processor supports; passed the known-answer check against generic"},
      {nullptr, Isa::kAvx512, avx512_fails, Isa::kAvx2,
       "the widest the processor supports; avx512 failed the known-answer check against generic"},
      {nullptr, Isa::kAvx512, all_fail, Isa::kGeneric,
       "the widest the processor supports; avx512 and avx2 failed the known-answer check against generic"},
      {nullptr, Isa::kGeneric, all_pass, Isa::kGeneric, "the widest the processor supports"},
      {"generic", Isa::kAvx512, all_pass, Isa::kGeneric, "ZOR_ISA=generic"},
      {"avx2", Isa::kAvx512, all_pass, Isa::kAvx2, "ZOR_ISA=avx2; passed the known-answer check against generic"},
      {"avx512", Isa::kAvx2, all_pass, Isa::kAvx2,
       "ZOR_ISA=avx512, which the processor lacks; the widest it has; passed the known-answer check against "
       "generic"},
      {"avx512", Isa::kAvx512, avx512_fails, Isa::kAvx2,
       "ZOR_ISA=avx512; avx512 failed the known-answer check against generic"},
      {"sse", Isa::kAvx2, all_pass, Isa::kAvx2,
       "the widest the processor supports; passed the known-answer check against generic"},
  };
  for (const auto& c : cases) {
    const IsaChoice choice = choose_isa(c.requested, c.best, c.passes);
    EXPECT_EQ(choice.isa, c.expected) << (c.requested != nullptr ? c.requested : "unset");
    EXPECT_STREQ(choice.reason, c.reason);
  }
}

}  // namespace
}  // namespace zor::engine
