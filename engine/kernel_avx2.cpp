// The sample loop for processors with AVX2 (this file is compiled with it enabled).
#include "engine/kernel.hpp"

#define ZOR_SAMPLE_LOOP sample_loop_avx2
#define ZOR_PAIR_LOOP pair_loop_avx2
#define ZOR_FLOOR_LOOP floor_loop_avx2
#define ZOR_COUNT_WIDTH 8
#include "engine/kernel_body.inc"
