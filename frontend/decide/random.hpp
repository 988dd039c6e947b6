// zor's own pseudo-random generator, apart from the library's: it draws the
// answers of simulated sessions. SplitMix64: integer operations only, so the
// same seed gives the same sequence on every platform and compiler.
#pragma once

#include <cstdint>

namespace zor::frontend {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
  }
  // Uniform in [0, 1), 53 bits.
  double uniform() { return static_cast<double>(next() >> 11U) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

// The seed of one simulated session from the run's seed, the true faulty
// component and the run number: each value mixed in turn, so that every
// session draws its own sequence whatever order the sessions run in.
inline std::uint64_t session_seed(std::uint64_t seed, int component, int run) {
  Random mix(seed);
  constexpr std::uint64_t kComponentMix = 0xD6E8FEB86659FD93U;
  constexpr std::uint64_t kRunMix = 0xA0761D6478BD642FU;
  const std::uint64_t with_component =
      mix.next() ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(component)) * kComponentMix);
  Random second(with_component);
  const std::uint64_t with_run =
      second.next() ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(run)) * kRunMix);
  return Random(with_run).next();
}

}  // namespace zor::frontend
