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
#pragma once

#include <cstdint>
#include <cstring>

namespace zor::engine {

// Steps the kLanes lanes of state (four words per lane, word-major) n / kLanes
// times and writes their outputs to out, lane after lane. n is a multiple of
// kLanes. Kept out of line, where the compiler sees that state and out do not
// overlap and fills out with vector instructions.
void step_lanes(std::uint32_t* state, std::uint32_t* out, int n);
// The same in plain loops over the lanes: the definition that step_lanes
// must match draw for draw.
void step_lanes_portable(std::uint32_t* state, std::uint32_t* out, int n);

class Generator {
 public:
  static constexpr int kLanes = 8;
  static constexpr int kBlock = 2048;   // draws made per refill, a multiple of kLanes
  static constexpr int kMaxTake = 128;  // longest run take() hands out
  static constexpr std::uint64_t kSeed = 0x5A4F525F42424E31ULL;

  constexpr Generator() {
    std::uint64_t x = kSeed;
    for (int lane = 0; lane < kLanes; ++lane) {
      const std::uint64_t a = splitmix64(x);
      const std::uint64_t b = splitmix64(x);
      state_[0 * kLanes + lane] = static_cast<std::uint32_t>(a);
      state_[1 * kLanes + lane] = static_cast<std::uint32_t>(a >> 32);
      state_[2 * kLanes + lane] = static_cast<std::uint32_t>(b);
      state_[3 * kLanes + lane] = static_cast<std::uint32_t>(b >> 32);
    }
  }

  // The next draw of the stream.
  std::uint32_t next() {
    if (pos_ == end_) refill();
    ++taken_;
    return buf_[pos_++];
  }

  // The next n draws (0 <= n <= kMaxTake) as one run; valid until the next call.
  const std::uint32_t* take(int n) {
    if (end_ - pos_ < n) refill();
    const std::uint32_t* run = buf_ + pos_;
    pos_ += n;
    taken_ += static_cast<std::uint64_t>(n);
    return run;
  }

  // Number of draws handed out since process start.
  [[nodiscard]] std::uint64_t taken() const { return taken_; }

  // Two generators are equal when they will hand out the same draws.
  friend bool operator==(const Generator& a, const Generator& b) {
    const int rest = a.end_ - a.pos_;
    if (rest != b.end_ - b.pos_) return false;
    if (std::memcmp(a.state_, b.state_, sizeof a.state_) != 0) return false;
    return std::memcmp(a.buf_ + a.pos_, b.buf_ + b.pos_,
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

  // Keeps the draws not yet handed out and appends kBlock new ones.
  void refill() {
    const int rest = end_ - pos_;
    std::memmove(buf_, buf_ + pos_, static_cast<std::size_t>(rest) * sizeof(std::uint32_t));
    step_lanes(state_, buf_ + rest, kBlock);
    pos_ = 0;
    end_ = rest + kBlock;
  }

  // The lanes' four state words: state_[w * kLanes + lane].
  std::uint32_t state_[4 * kLanes]{};
  std::uint32_t buf_[kBlock + kMaxTake]{};
  int pos_ = 0;
  int end_ = 0;
  std::uint64_t taken_ = 0;
};

}  // namespace zor::engine
