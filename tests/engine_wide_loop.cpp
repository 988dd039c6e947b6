// The sample loop's source built sixteen draws wide with the default flags,
// so the sixteen-wide counting of the AVX-512 path (its padding, its steps
// through a sample's draws) is checked on any processor; engine_test.cpp
// compares it with the generic loop.
#include "engine/kernel.hpp"

#define ZOR_SAMPLE_LOOP sample_loop_sixteen_wide_for_tests
#define ZOR_PAIR_LOOP pair_loop_sixteen_wide_for_tests
#define ZOR_FLOOR_LOOP floor_loop_sixteen_wide_for_tests
#define ZOR_COUNT_WIDTH 16
#include "engine/kernel_body.inc"
