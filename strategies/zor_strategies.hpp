// Next-test strategies (unit ZOR_Strategies).
//
// Lists every test without an outcome in evidence row 0 as a candidate, with
// a score: strategy 1 its probability of failing, strategy 3 the expected
// distance, after its outcome, between the predicted pass probabilities and
// the matrix row of the component that best matches the current ones.
// Reads the matrix, row 0 and the posteriors; strategy 3 uses evidence rows
// 1 to 2n as scratch for the engine and puts both posterior arrays back bit
// for bit. Owns the candidate list.
#pragma once

#include <cstddef>

#include "model/limits.hpp"

namespace zor::strategies {

extern int _strategy_num;                     // candidates in the list
extern int _strategy_tests[kMaxTests];        // test index of each candidate
extern double _strategy_metric[kMaxTests];    // score of each candidate
extern double temp_components_prob[kMaxComponents];
extern double temp_tests_prob[kMaxTests];

// Euclidean distance over tests 0 to _tests_num - 1.
int distance(const double* a, const double* b, double* out);
// The same over the tests whose symbol in test evidence row `row` is '-'.
int distance_w(const double* a, const double* b, double* out, int row);

// 1 and 3 build the list and return 0; any other number empties it and returns 4.
int ZOR_1step_Explore(int strategy);
int ZOR_1step_Explore_maxfail();
int ZOR_1step_Explore_distance();

int ZOR_getStrategy_num(int* num);
// Writes "%d,%.6f," (test, score) of candidate `index` into buf, or returns 4.
int ZOR_1step_getStrategy(int index, char* buf, std::size_t size);

}  // namespace zor::strategies
