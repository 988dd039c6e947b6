// The engine generator: one fixed, portable stream of 32-bit draws.
//
// The stream interleaves eight xoshiro128++ generators (Blackman and Vigna's
// 128-bit-state xor/shift/rotate generator with the "++" output function):
// draw n of the stream is output n / 8 of lane n % 8. Each lane is seeded
// from a fixed constant through SplitMix64, so every process starts in the
// same state, and the state is never seeded from outside. Only 32-bit adds,
// xors, shifts and rotates are used, so the eight lanes are filled by plain
// loops that compilers vectorise, and every platform and compiler yields the
// same draws. A draw is uniform over 0 to 2^32 - 1, so its low 16 bits are
// uniform over 0 to 65535.
//
// Draws are made a block at a time; take(n) hands out the next n draws of
// the stream as one contiguous run, which is how the engine reads one sample.
//
// The lanes' step is linear over GF(2), so stepping a lane k times is one
// polynomial of degree below 128 in the step (x^k modulo the step's
// characteristic polynomial), applied to the state in 128 steps: skip(n)
// moves a generator n draws on in microseconds, which lets engine workers
// start far into the stream and reach exactly where one generator would be.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/stream.hpp"

namespace zor::engine {

// Steps the kLanes lanes of state (four words per lane, word-major) n / kLanes
// times and writes their outputs to out, lane after lane. n is a multiple of
// kLanes. Kept out of line, where the compiler sees that state and out do not
// overlap and fills out with vector instructions.
void step_lanes(std::uint32_t* state, std::uint32_t* out, int n);
// The same in plain loops over the lanes: the definition that step_lanes
// must match draw for draw.
void step_lanes_portable(std::uint32_t* state, std::uint32_t* out, int n);
// Steps the kLanes lanes of state `steps` times without making their outputs.
void jump_lanes(std::uint32_t* state, std::uint64_t steps);

class Generator {
 public:
  static constexpr int kLanes = LaneStream::kLanes;
  static constexpr int kBlock = LaneStream::kBlock;      // draws made per refill, a multiple of kLanes
  static constexpr int kMaxTake = LaneStream::kMaxTake;  // longest run take() hands out
  static constexpr std::uint64_t kSeed = 0x5A4F525F42424E31ULL;

  constexpr Generator() : s_{} {
    std::uint64_t x = kSeed;
    for (int lane = 0; lane < kLanes; ++lane) {
      const std::uint64_t a = splitmix64(x);
      const std::uint64_t b = splitmix64(x);
      s_.state[0 * kLanes + lane] = static_cast<std::uint32_t>(a);
      s_.state[1 * kLanes + lane] = static_cast<std::uint32_t>(a >> 32);
      s_.state[2 * kLanes + lane] = static_cast<std::uint32_t>(b);
      s_.state[3 * kLanes + lane] = static_cast<std::uint32_t>(b >> 32);
    }
  }

  // A copy holds the lanes and the draws not handed out yet, not the whole
  // buffer: the same generator, at a fraction of the bytes.
  Generator(const Generator& other) noexcept { assign(other); }
  Generator& operator=(const Generator& other) noexcept {
    if (this != &other) assign(other);
    return *this;
  }
  ~Generator() = default;

  // The next draw of the stream.
  std::uint32_t next() {
    if (s_.pos == s_.end) refill();
    ++s_.taken;
    return s_.buf[s_.pos++];
  }

  // The next n draws (0 <= n <= kMaxTake) as one run; valid until the next call.
  const std::uint32_t* take(int n) {
    if (s_.end - s_.pos < n) refill();
    const std::uint32_t* run = s_.buf + s_.pos;
    s_.pos += n;
    s_.taken += static_cast<std::uint64_t>(n);
    return run;
  }

  // Passes over the next n draws: afterwards the generator equals one that
  // handed them out by next() or take().
  void skip(std::uint64_t n);

  // Makes this generator `from` after from.skip(n), making only the draws
  // after the skipped ones.
  void set_skipped(const Generator& from, std::uint64_t n);

  // Number of draws handed out since process start.
  [[nodiscard]] std::uint64_t taken() const { return s_.taken; }

  // The stream's parts, for the engine's sample loops (engine/kernel.hpp),
  // which hand out draws exactly as take() does.
  LaneStream& stream() { return s_; }

  // Two generators are equal when they will hand out the same draws.
  friend bool operator==(const Generator& a, const Generator& b) {
    const int rest = a.s_.end - a.s_.pos;
    if (rest != b.s_.end - b.s_.pos) return false;
    if (std::memcmp(a.s_.state, b.s_.state, sizeof a.s_.state) != 0) return false;
    return std::memcmp(a.s_.buf + a.s_.pos, b.s_.buf + b.s_.pos,
                       static_cast<std::size_t>(rest) * sizeof(std::uint32_t)) == 0;
  }
  friend bool operator!=(const Generator& a, const Generator& b) { return !(a == b); }

 private:
  static constexpr std::uint64_t splitmix64(std::uint64_t& x) {
    x += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  void assign(const Generator& other) noexcept {
    const int rest = other.s_.end - other.s_.pos;
    std::memcpy(s_.state, other.s_.state, sizeof s_.state);
    std::memcpy(s_.buf, other.s_.buf + other.s_.pos, static_cast<std::size_t>(rest) * sizeof(std::uint32_t));
    // The words vector loops may read past the last draw are set, as in the source.
    std::memset(s_.buf + rest, 0, LaneStream::kPad * sizeof(std::uint32_t));
    s_.pos = 0;
    s_.end = rest;
    s_.taken = other.s_.taken;
  }

  // Keeps the draws not yet handed out and appends kBlock new ones.
  void refill() {
    const int rest = s_.end - s_.pos;
    std::memmove(s_.buf, s_.buf + s_.pos, static_cast<std::size_t>(rest) * sizeof(std::uint32_t));
    step_lanes(s_.state, s_.buf + rest, kBlock);
    s_.pos = 0;
    s_.end = rest + kBlock;
    std::memset(s_.buf + s_.end, 0, LaneStream::kPad * sizeof(std::uint32_t));
  }

  LaneStream s_;
};

}  // namespace zor::engine
