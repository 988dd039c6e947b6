// Seeded models, checks, and the main of the benchmarks: the runs go through
// a console reporter that also keeps each benchmark's time, and the ratio
// lines are printed from those times at the end.
#include "bench/bench_support.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "model/zor_bbn.hpp"

namespace zor::bench {

namespace {

// Builds repeatable models for the benchmarks, stops the process when a check fails, and turns
// measured times into a closing summary. Benchmarks add their summary lines while registering,
// before main runs; the reporter then files each time under the benchmark's name, and print_ratios
// joins the two by that name at the end. The lists and tables live in function-local statics
// shared by these steps.
constexpr std::uint32_t kModelSeed = 20261222U;
constexpr std::uint32_t kTenThousand = 10000U;

// An empty denominator marks a single figure, printed without a ratio.
struct Ratio {
  std::string title;
  std::string numerator;
  std::string denominator;
  std::string target;
};

// Built on the first call, so static initializers in other source files can add entries whatever
// order they run in.
std::vector<Ratio>& ratios() {
  static std::vector<Ratio> list;
  return list;
}

// Seconds per iteration of every repetition of every benchmark, by name.
std::map<std::string, std::vector<double>>& timings() {
  static std::map<std::string, std::vector<double>> table;
  return table;
}

// The medians Google Benchmark reported itself, by name.
std::map<std::string, double>& medians() {
  static std::map<std::string, double> table;
  return table;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. 1, 2, 3, 4
// gives 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Plain tables, no colour codes, so the output reads the same in a log.
class TimingReporter : public benchmark::ConsoleReporter {
 public:
  TimingReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      // The adjusted time is per iteration in the run's own unit: 12 ms is divided by 1000 to give
      // 0.012 s. Storing seconds lets benchmarks with different units be compared.
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        // function_name lacks suffixes such as the minimum time, so it equals the name used at
        // registration and in add_ratio.
        timings()[run.run_name.function_name].push_back(seconds);
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        // With --benchmark_report_aggregates_only only the aggregates come.
        medians()[run.run_name.function_name] = seconds;
      }
    }
  }
};

// 1.5 prints as "1.50 s" and 0.0123 as "12.300 ms".
void print_time(const char* label, double seconds) {
  if (seconds >= 1.0) {
    std::printf("%s %.2f s", label, seconds);
  } else {
    std::printf("%s %.3f ms", label, seconds * 1e3);
  }
}

// Prefers the library's own median and otherwise computes one from the stored repetitions. Returns
// false, with *seconds unwritten, when the benchmark has no time.
bool median_of(const std::string& name, double* seconds) {
  const auto given = medians().find(name);
  if (given != medians().end()) {
    *seconds = given->second;
    return true;
  }
  const auto runs = timings().find(name);
  if (runs == timings().end() || runs->second.empty()) return false;
  *seconds = median(runs->second);
  return true;
}

void print_ratios() {
  if (ratios().empty()) return;
  std::printf("\nRatios (wall time per iteration, median of the repetitions):\n");
  for (const Ratio& r : ratios()) {
    double a = 0;
    double b = 0;
    if (r.denominator.empty()) {
      // A figure of its own against its target.
      if (!median_of(r.numerator, &a)) continue;
      std::printf("  %-38s", r.title.c_str());
      print_time("", a);
      std::printf("  (%s)\n", r.target.c_str());
      continue;
    }
    if (!median_of(r.numerator, &a) || !median_of(r.denominator, &b)) continue;  // filtered out
    std::printf("  %-38s", r.title.c_str());
    print_time("", a);
    print_time(" /", b);
    // Both values are in seconds even when printed in different units: 1.20 s / 10.000 ms gives
    // 120.00x.
    std::printf(" = %.2fx  (%s)\n", a / b, r.target.c_str());
  }
}

}  // namespace

void load_random_model(int nc, int nt, bool half_observed) {
  // The size enters the seed, so each size gets its own matrix: 20x20 adds 20020. The evidence
  // draws come after the matrix, so both evidence settings of one size share the same matrix.
  std::mt19937 rng(kModelSeed + static_cast<std::uint32_t>(nc * 1000 + nt));
  std::vector<double> ctm(static_cast<std::size_t>(nc) * static_cast<std::size_t>(nt));
  for (double& entry : ctm) entry = static_cast<double>(rng() % (kTenThousand + 1)) / kTenThousand;
  const std::vector<double> apriori(static_cast<std::size_t>(nc), 0.5);
  if (model::ZOR_init(ctm.data(), apriori.data(), nc, nt) != kStatusOk) {
    fail("the random model does not fit the model store");
  }
  if (!half_observed) return;

  // The first nt / 2 tests of a seeded shuffle, with the outcomes of one fault.
  std::vector<int> order(static_cast<std::size_t>(nt));
  for (int i = 0; i < nt; ++i) order[static_cast<std::size_t>(i)] = i;
  // Fisher-Yates shuffle: position i swaps with some j in 0..i, and i itself must stay possible.
  for (int i = nt - 1; i > 0; --i) {
    const auto j = static_cast<int>(rng() % static_cast<std::uint32_t>(i + 1));
    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
  }
  const auto fault = static_cast<int>(rng() % static_cast<std::uint32_t>(nc));
  // Rounds down: 3 tests get 1 outcome.
  for (int n = 0; n < nt / 2; ++n) {
    const int i = order[static_cast<std::size_t>(n)];
    const double u = static_cast<double>(rng() % kTenThousand) / kTenThousand;
    // u runs from 0 to 0.9999 and the comparison is strict, so an entry of 1 always passes and an
    // entry of 0 always fails. The fault thus never meets an outcome it gives probability zero.
    model::_evd_t_list[0][i] = u < model::_ctm[fault][i] ? model::kPass : model::kFail;
  }
}

void fail(const std::string& message) {
  // Flushed first so that tables already printed come out before the message.
  std::fflush(stdout);
  std::fprintf(stderr, "zor_bench: check failed: %s\n", message.c_str());
  std::exit(EXIT_FAILURE);
}

void check_close(double a, double b, const std::string& what) {
  // Equality is tested first because equal infinities have a difference that is not a number. If
  // just one side is not a number, both tests are false and the check fails.
  if (a == b || (std::isnan(a) && std::isnan(b))) return;
  if (std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a))) return;
  char text[128];
  std::snprintf(text, sizeof text, ": %.17g against %.17g", a, b);
  fail(what + text);
}

void add_ratio(const std::string& title, const std::string& numerator,
               const std::string& denominator, const std::string& target) {
  // The names are looked up only after the runs, so they must match the registered ones exactly.
  ratios().push_back({title, numerator, denominator, target});
}

void add_figure(const std::string& title, const std::string& name, const std::string& target) {
  ratios().push_back({title, name, "", target});
}

}  // namespace zor::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows; anything left over stops the program before a run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zor::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  zor::bench::print_ratios();
  return 0;
}
