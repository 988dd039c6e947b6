// The sample loop for every processor (the compiler's default flags).
#include "engine/kernel.hpp"

#define ZOR_SAMPLE_LOOP sample_loop_generic
#define ZOR_PAIR_LOOP pair_loop_generic
#define ZOR_FLOOR_LOOP floor_loop_generic
#define ZOR_COUNT_WIDTH 4
#include "engine/kernel_body.inc"
