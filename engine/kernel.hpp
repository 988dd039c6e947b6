// The sample loop of an engine run, compiled once for each vector unit.
//
// sample_loop_generic is built with the compiler's default flags and runs on
// every processor; the AVX2 and AVX-512 loops are built from the same source
// (engine/kernel_body.inc) with those units enabled, and are called only
// when the processor has them (engine/machine.hpp). All of them hand out the
// draws exactly as take(1 + nu) does, sample after sample, and count exactly
// what the plain loops of the engine's definition count.
//
// The kernel files include nothing but this header and the plain-data
// headers it names, and keep all their code internal, so that no function
// compiled for a wider unit can be picked by the linker for other callers.
#pragma once

#include <cstdint>

#include "engine/stream.hpp"
#include "model/limits.hpp"

namespace zor::engine {

// Rows of the count and threshold tables are padded to a multiple of the
// widest vector, so the loops run whole vectors; the padding's thresholds
// are -1, which no draw passes, and its counts are never read.
inline constexpr int kTestsPadded = (kMaxTests + 15) / 16 * 16;
static_assert(LaneStream::kPad >= 16, "a whole vector may read past a sample's draws");

// What a run's samples are compared with.
struct SampleTables {
  int nu;  // tests of the row without evidence: a sample takes 1 + nu draws
  // The sample's fault is its first draw mod nc, computed as FastMod does
  // from n = nc and m = 2^64 / nc rounded up.
  std::uint64_t mod_n;
  std::uint64_t mod_m;
  // threshold[f][u]: a draw's low 16 bits pass test u (the u-th without
  // evidence) under fault f when they are at most this.
  alignas(64) std::int32_t threshold[kMaxComponents][kTestsPadded];
};

// Integer counts of a run or of a part of it.
struct SampleCounts {
  std::uint32_t faults[kMaxComponents];  // samples with fault f
  // passes[f][u]: samples with fault f that drew 'P' for test u
  alignas(64) std::uint32_t passes[kMaxComponents][kTestsPadded];
};

// Runs `samples` samples from the stream, adding to counts rows 0 to nc - 1
// (columns 0 to nu - 1 hold the counts; the padding gets zeros added). When
// last is not null and samples > 0, copies the last sample's 1 + nu draws
// there.
using SampleLoop = void (*)(LaneStream& stream, const SampleTables& tables, int samples, SampleCounts& counts,
                            std::uint32_t* last);

// The same for two streams at once: samples_a samples from a and then
// samples_b from b, as the loop above would run them one stream after the
// other (last: b's last sample, or a's when samples_b is 0). Both streams'
// lanes are stepped together in one wide value, two dependency chains side
// by side. Each stream is left as the loop above leaves it.
using PairLoop = void (*)(LaneStream& a, int samples_a, LaneStream& b, int samples_b, const SampleTables& tables,
                          SampleCounts& counts, std::uint32_t* last);

// The floor the benchmarks hold a sample loop against: the same draws and
// comparisons, all passes counted into one total, which it returns.
using FloorLoop = std::uint64_t (*)(LaneStream& stream, const SampleTables& tables, int samples);

std::uint64_t floor_loop_generic(LaneStream& stream, const SampleTables& tables, int samples);
#if defined(ZOR_X86_VECTOR_PATHS)
std::uint64_t floor_loop_avx2(LaneStream& stream, const SampleTables& tables, int samples);
std::uint64_t floor_loop_avx512(LaneStream& stream, const SampleTables& tables, int samples);
#endif

void sample_loop_generic(LaneStream& stream, const SampleTables& tables, int samples, SampleCounts& counts,
                         std::uint32_t* last);
void pair_loop_generic(LaneStream& a, int samples_a, LaneStream& b, int samples_b, const SampleTables& tables,
                       SampleCounts& counts, std::uint32_t* last);
#if defined(ZOR_X86_VECTOR_PATHS)
void pair_loop_avx2(LaneStream& a, int samples_a, LaneStream& b, int samples_b, const SampleTables& tables,
                    SampleCounts& counts, std::uint32_t* last);
void pair_loop_avx512(LaneStream& a, int samples_a, LaneStream& b, int samples_b, const SampleTables& tables,
                      SampleCounts& counts, std::uint32_t* last);
void sample_loop_avx2(LaneStream& stream, const SampleTables& tables, int samples, SampleCounts& counts,
                      std::uint32_t* last);
void sample_loop_avx512(LaneStream& stream, const SampleTables& tables, int samples, SampleCounts& counts,
                        std::uint32_t* last);
#endif

}  // namespace zor::engine
