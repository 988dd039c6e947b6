// What of the machine the engine uses: its vector unit and its worker count.
//
// The vector path is the widest the processor supports (AVX-512, AVX2 or
// the generic one), chosen once when the library is loaded; ZOR_ISA=generic,
// avx2 or avx512 in the environment asks for one, and a path the processor
// lacks falls back to the widest it has. Before a vector path is used it
// must pass a known-answer check at load: a few thousand samples counted by
// it and by the generic path from the same generator state must agree in
// every count, in the last sample and in the generator left behind. A path
// that disagrees is not used; the next narrower one that passes is.
//
// The worker cap is ZOR_THREADS (a whole number from 1; 1 runs everything on
// the calling thread) or, unset, empty or not a number, the number of
// processors the process may run on (platform::usable_cpus); never more
// than kMaxWorkers. Neither changes any result.
//
// With ZOR_ENGINE_INFO=<file> in the environment, the library writes the
// path it chose and the worker cap, each with its reason, into that file
// when it is loaded (see engine_info()).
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

// The sample loop of a path (the generic one for a path not built here).
SampleLoop sample_loop_of(Isa isa);
// The two-stream loop of a path, and the one in use.
PairLoop pair_loop_of(Isa isa);
PairLoop current_pair_loop();

// Whether `loop` counts as the generic loop does on the check's fixed
// cases: counts, last sample and generator after the run.
bool agrees_with_generic(SampleLoop loop);
// The same for a two-stream loop: on the check's cases cut in two at
// several places, against the generic loop running every sample.
bool pair_agrees_with_generic(PairLoop loop);

// The choice of a path: from the value of ZOR_ISA (null when unset), the
// widest path the processor supports and which paths pass the check.
inline constexpr int kReasonSize = 256;
struct IsaChoice {
  Isa isa;
  char reason[kReasonSize];
};
IsaChoice choose_isa(const char* requested, Isa best, bool (*passes)(Isa));
// The choice made when the library is loaded: from ZOR_ISA and the
// processor, each path it considers first passing the known-answer check
// (run once per path and kept).
IsaChoice choose_isa_at_load();
// For tests: the check of `isa` runs `loop` in place of the path's own
// sample loop (null: its own again), and every path is checked afresh on
// its next need. The path in use does not change.
void check_instead_for_tests(Isa isa, SampleLoop loop);

// The lines the library writes to ZOR_ENGINE_INFO: "vector path: <name>
// (<reason>)" and "workers: <n> (<reason>)", each ending in '\n'.
// Returns the length written (at most size - 1).
int engine_info(char* out, int size);

// For tests and benchmarks: use this path (or, when the processor lacks it
// or it failed its check, the best there is) and this worker cap (clamped
// to 1..kMaxWorkers).
void use_isa(Isa isa);
void use_worker_cap(int workers);

}  // namespace zor::engine
