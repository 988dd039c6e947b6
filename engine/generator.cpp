// The generator's lane stepping: xoshiro128++ on eight lanes at once.
//
// step_lanes_portable is the definition: plain loops over the lanes. With
// GCC and Clang, step_lanes holds the eight lanes in two four-lane vector
// values (the compilers' generic vector types, no processor intrinsics),
// which both compilers keep in registers; it makes exactly the same draws.
#include "engine/generator.hpp"

#include "engine/restrict.hpp"

namespace zor::engine {

namespace {

constexpr int kLanes = Generator::kLanes;

constexpr std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

}  // namespace

void step_lanes_portable(std::uint32_t* ZOR_RESTRICT state, std::uint32_t* ZOR_RESTRICT out, int n) {
  std::uint32_t s0[kLanes];
  std::uint32_t s1[kLanes];
  std::uint32_t s2[kLanes];
  std::uint32_t s3[kLanes];
  std::memcpy(s0, state + 0 * kLanes, sizeof s0);
  std::memcpy(s1, state + 1 * kLanes, sizeof s1);
  std::memcpy(s2, state + 2 * kLanes, sizeof s2);
  std::memcpy(s3, state + 3 * kLanes, sizeof s3);
  for (int k = 0; k < n; k += kLanes) {
    std::uint32_t result[kLanes];
    for (int i = 0; i < kLanes; ++i) {
      result[i] = rotl(s0[i] + s3[i], 7) + s0[i];
      const std::uint32_t t = s1[i] << 9;
      s2[i] ^= s0[i];
      s3[i] ^= s1[i];
      s1[i] ^= s2[i];
      s0[i] ^= s3[i];
      s2[i] ^= t;
      s3[i] = rotl(s3[i], 11);
    }
    std::memcpy(out + k, result, sizeof result);
  }
  std::memcpy(state + 0 * kLanes, s0, sizeof s0);
  std::memcpy(state + 1 * kLanes, s1, sizeof s1);
  std::memcpy(state + 2 * kLanes, s2, sizeof s2);
  std::memcpy(state + 3 * kLanes, s3, sizeof s3);
}

#if defined(__GNUC__) || defined(__clang__)

namespace {

using Quad = std::uint32_t __attribute__((vector_size(16)));  // four lanes
static_assert(kLanes == 8, "the vector path holds the lanes in two quads");

Quad load(const std::uint32_t* p) {
  Quad q;
  std::memcpy(&q, p, sizeof q);
  return q;
}

void store(std::uint32_t* p, Quad q) { std::memcpy(p, &q, sizeof q); }

Quad rotl(Quad x, int k) { return (x << k) | (x >> (32 - k)); }

// One step of four lanes; returns their outputs.
Quad step(Quad& s0, Quad& s1, Quad& s2, Quad& s3) {
  const Quad result = rotl(s0 + s3, 7) + s0;
  const Quad t = s1 << 9;
  s2 ^= s0;
  s3 ^= s1;
  s1 ^= s2;
  s0 ^= s3;
  s2 ^= t;
  s3 = rotl(s3, 11);
  return result;
}

}  // namespace

void step_lanes(std::uint32_t* ZOR_RESTRICT state, std::uint32_t* ZOR_RESTRICT out, int n) {
  Quad a0 = load(state + 0 * kLanes);
  Quad a1 = load(state + 0 * kLanes + 4);
  Quad b0 = load(state + 1 * kLanes);
  Quad b1 = load(state + 1 * kLanes + 4);
  Quad c0 = load(state + 2 * kLanes);
  Quad c1 = load(state + 2 * kLanes + 4);
  Quad d0 = load(state + 3 * kLanes);
  Quad d1 = load(state + 3 * kLanes + 4);
  for (int k = 0; k < n; k += kLanes) {
    store(out + k, step(a0, b0, c0, d0));
    store(out + k + 4, step(a1, b1, c1, d1));
  }
  store(state + 0 * kLanes, a0);
  store(state + 0 * kLanes + 4, a1);
  store(state + 1 * kLanes, b0);
  store(state + 1 * kLanes + 4, b1);
  store(state + 2 * kLanes, c0);
  store(state + 2 * kLanes + 4, c1);
  store(state + 3 * kLanes, d0);
  store(state + 3 * kLanes + 4, d1);
}

#else

void step_lanes(std::uint32_t* ZOR_RESTRICT state, std::uint32_t* ZOR_RESTRICT out, int n) {
  step_lanes_portable(state, out, n);
}

#endif

}  // namespace zor::engine
