// Shared pieces of the benchmarks: seeded random models, loud checks, and the
// ratio lines printed after the runs.
#pragma once

#include <string>

namespace zor::bench {

// Loads into the model store a model of nc components and nt tests whose
// matrix entries are k / 10000 for k drawn in 0..10000, from a fixed
// std::mt19937 seed, so every run of the benchmarks sees the same model.
// Resets the evidence to one row; with half_observed, row 0 holds outcomes
// for nt / 2 tests chosen at random, drawn as one fault (chosen from the same
// seed) would produce them, so at least that fault gives the row a weight.
void load_random_model(int nc, int nt, bool half_observed);

// Prints the message to standard error and ends the process with status 1.
[[noreturn]] void fail(const std::string& message);

// Fails unless a and b are equal, or both not a number, or within
// 1e-9 * max(1, |a|) of each other.
void check_close(double a, double b, const std::string& what);

// After the runs, prints "title: numerator / denominator = ratio (target)"
// with the mean time per iteration of the two named benchmarks.
void add_ratio(const std::string& title, const std::string& numerator,
               const std::string& denominator, const std::string& target);

// After the runs, prints "title: time (target)" with the mean time per
// iteration of the named benchmark.
void add_figure(const std::string& title, const std::string& name, const std::string& target);

}  // namespace zor::bench
