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
      s0_[lane] = static_cast<std::uint32_t>(a);
      s1_[lane] = static_cast<std::uint32_t>(a >> 32);
      s2_[lane] = static_cast<std::uint32_t>(b);
      s3_[lane] = static_cast<std::uint32_t>(b >> 32);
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
    for (int i = 0; i < kLanes; ++i) {
      if (a.s0_[i] != b.s0_[i] || a.s1_[i] != b.s1_[i] || a.s2_[i] != b.s2_[i] ||
          a.s3_[i] != b.s3_[i]) {
        return false;
      }
    }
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

  static constexpr std::uint32_t rotl(std::uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
  }

  // Keeps the draws not yet handed out and appends kBlock new ones.
  void refill() {
    const int rest = end_ - pos_;
    std::memmove(buf_, buf_ + pos_, static_cast<std::size_t>(rest) * sizeof(std::uint32_t));
    std::uint32_t* out = buf_ + rest;
    for (int k = 0; k < kBlock; k += kLanes) {
      for (int i = 0; i < kLanes; ++i) {
        const std::uint32_t result = rotl(s0_[i] + s3_[i], 7) + s0_[i];
        const std::uint32_t t = s1_[i] << 9;
        s2_[i] ^= s0_[i];
        s3_[i] ^= s1_[i];
        s1_[i] ^= s2_[i];
        s0_[i] ^= s3_[i];
        s2_[i] ^= t;
        s3_[i] = rotl(s3_[i], 11);
        out[k + i] = result;
      }
    }
    pos_ = 0;
    end_ = rest + kBlock;
  }

  std::uint32_t s0_[kLanes]{};
  std::uint32_t s1_[kLanes]{};
  std::uint32_t s2_[kLanes]{};
  std::uint32_t s3_[kLanes]{};
  std::uint32_t buf_[kBlock + kMaxTake]{};
  int pos_ = 0;
  int end_ = 0;
  std::uint64_t taken_ = 0;
};

}  // namespace zor::engine
