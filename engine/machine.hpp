// What of the machine the engine uses: its vector unit and its worker count.
//
// The vector path is the widest the processor supports (AVX-512, AVX2 or
// the generic one), chosen once when the library is loaded; ZOR_ISA=generic,
// avx2 or avx512 in the environment asks for one, and a path the processor
// lacks falls back to the widest it has. The worker cap is ZOR_THREADS (a
// whole number from 1; 1 runs everything on the calling thread) or, unset,
// empty or not a number, one per hardware thread; never more than
// kMaxWorkers. Neither changes any result.
#pragma once

#include "engine/kernel.hpp"

namespace zor::engine {

inline constexpr int kMaxWorkers = 64;

enum class Isa { kGeneric, kAvx2, kAvx512 };

// The widest path the processor and the system support.
Isa best_isa();
// The path in use, and its sample loop.
Isa current_isa();
SampleLoop current_sample_loop();
// The most workers a run may use.
int worker_cap();

// "generic", "avx2" or "avx512".
const char* isa_name(Isa isa);

// For tests and benchmarks: use this path (or the best there is, when the
// processor lacks it) and this worker cap (clamped to 1..kMaxWorkers).
void use_isa(Isa isa);
void use_worker_cap(int workers);

}  // namespace zor::engine
