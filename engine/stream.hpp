// The parts of the engine generator's stream, as plain data: the lanes'
// state, the draws made but not yet handed out, and the count handed out.
// Kept apart from the Generator class so that the sample loops compiled for
// each vector unit (engine/kernel.hpp) can work on it without sharing any
// inline code with the rest of the system.
#pragma once

#include <cstdint>

namespace zor::engine {

struct LaneStream {
  static constexpr int kLanes = 8;
  static constexpr int kBlock = 2048;   // draws made per refill, a multiple of kLanes
  static constexpr int kMaxTake = 128;  // longest run handed out at once
  static constexpr int kPad = 16;       // words after the longest run that vector loops may read

  // The lanes' four state words: state[w * kLanes + lane]. The state stands
  // after every draw made so far; draws are made kBlock at a time.
  std::uint32_t state[4 * kLanes];
  // buf[pos] to buf[end - 1]: the draws made but not handed out yet.
  // Room for two blocks: the paired sample loop may make a block before the
  // draws in hand run out.
  std::uint32_t buf[2 * kBlock + kMaxTake + kPad];
  int pos;
  int end;
  std::uint64_t taken;  // draws handed out since process start
};

}  // namespace zor::engine
