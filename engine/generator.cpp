// The generator's lane stepping: xoshiro128++ on eight lanes at once.
#include "engine/generator.hpp"

#include "platform/platform.hpp"

namespace zor::engine {

namespace {

constexpr int kLanes = Generator::kLanes;

constexpr std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

}  // namespace

void step_lanes(std::uint32_t* ZOR_RESTRICT state, std::uint32_t* ZOR_RESTRICT out, int n) {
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

}  // namespace zor::engine
