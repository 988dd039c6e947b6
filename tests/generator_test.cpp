// The engine generator: its pinned stream from the fixed start state, take()
// against next(), equality, and the engine's fast reduction d mod n.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/generator.hpp"
#include "engine/zor_mcmc_engine.hpp"
#include "support/test_support.hpp"

namespace zor::engine {
namespace {

// "index draw" lines of tests/expected/generator_first_draws.txt, in
// increasing index order; lines starting with '#' are comments.
std::vector<std::pair<std::uint64_t, std::uint32_t>> expected_draws() {
  std::istringstream in(test::read_file(ZOR_SOURCE_DIR "/tests/expected/generator_first_draws.txt"));
  std::vector<std::pair<std::uint64_t, std::uint32_t>> draws;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::uint64_t index = 0;
    std::uint32_t draw = 0;
    fields >> index >> draw;
    EXPECT_TRUE(fields && fields.eof()) << "bad line: " << line;
    draws.emplace_back(index, draw);
  }
  return draws;
}

TEST(Generator, StreamFromTheFixedStartMatchesTheCheckedInDraws) {
  const auto expected = expected_draws();
  // The file pins the first draws, the first refill and a draw far on.
  ASSERT_GE(expected.size(), 50U);
  ASSERT_GT(expected.back().first, static_cast<std::uint64_t>(2 * Generator::kBlock));

  Generator g;
  std::uint64_t index = 0;
  for (const auto& [at, draw] : expected) {
    ASSERT_GE(at, index) << "indices must increase";
    while (index < at) {
      g.next();
      ++index;
    }
    EXPECT_EQ(g.next(), draw) << "draw " << at;
    ++index;
  }
  EXPECT_EQ(g.taken(), index);
}

TEST(Generator, TakeHandsOutTheSameStreamAsNext) {
  // Run lengths from 0 to kMaxTake, so runs straddle refills at every offset.
  Generator by_next;
  Generator by_take;
  std::uint64_t drawn = 0;
  for (int k = 0; k < 400; ++k) {
    const int n = (k * 37) % (Generator::kMaxTake + 1);
    const std::uint32_t* run = by_take.take(n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(run[i], by_next.next()) << "draw " << drawn + static_cast<std::uint64_t>(i);
    }
    drawn += static_cast<std::uint64_t>(n);
    ASSERT_EQ(by_take.taken(), drawn);
    ASSERT_EQ(by_next.taken(), drawn);
    ASSERT_TRUE(by_take == by_next) << "after " << drawn << " draws";
    // Single draws in between keep both on the same stream.
    if (k % 5 == 0) {
      ASSERT_EQ(by_take.next(), by_next.next());
      ++drawn;
    }
  }
  EXPECT_GT(drawn, static_cast<std::uint64_t>(10 * Generator::kBlock));
}

TEST(Generator, EqualExactlyWhenTheSameDrawsFollow) {
  Generator a;
  Generator b;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);

  a.next();
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  b.next();
  EXPECT_TRUE(a == b);

  // A copy continues the same stream and stays equal in lockstep.
  for (int i = 0; i < Generator::kBlock + 3; ++i) b.next();
  Generator copy = b;
  EXPECT_TRUE(copy == b);
  EXPECT_FALSE(copy == a);
  for (int i = 0; i < 3 * Generator::kBlock; ++i) {
    ASSERT_EQ(copy.next(), b.next());
  }
  EXPECT_TRUE(copy == b);
  EXPECT_EQ(copy.taken(), b.taken());

  // One draw apart, across a refill, they differ.
  Generator c = b;
  c.take(Generator::kMaxTake);
  Generator d = b;
  d.take(Generator::kMaxTake - 1);
  EXPECT_FALSE(c == d);
  d.next();
  EXPECT_TRUE(c == d);
}

TEST(Generator, VectorStepMakesTheSameDrawsAsThePlainLoops) {
  // Both start from the same lane state and run many blocks; the lane state
  // and every output must agree.
  Generator start;
  start.next();  // fills the first block, so the lanes have moved on from the seed
  std::uint32_t fast_state[4 * Generator::kLanes];
  std::uint32_t plain_state[4 * Generator::kLanes];
  for (int i = 0; i < 4 * Generator::kLanes; ++i) {
    fast_state[i] = start.next();
    plain_state[i] = fast_state[i];
  }
  std::vector<std::uint32_t> fast(Generator::kBlock);
  std::vector<std::uint32_t> plain(Generator::kBlock);
  for (int block = 0; block < 64; ++block) {
    step_lanes(fast_state, fast.data(), Generator::kBlock);
    step_lanes_portable(plain_state, plain.data(), Generator::kBlock);
    ASSERT_EQ(fast, plain) << "block " << block;
    ASSERT_TRUE(std::equal(fast_state, fast_state + 4 * Generator::kLanes, plain_state)) << "block " << block;
  }
}

TEST(FastMod, EqualsRemainderForEveryDivisorOfTheEngine) {
  std::vector<std::uint32_t> values = {0U, 1U, 2U, 3U, 99U, 100U, 101U, 65535U, 65536U,
                                       0x7FFFFFFFU, 0x80000000U, 0xFFFFFFFEU, 0xFFFFFFFFU};
  Generator g;
  for (int i = 0; i < 20000; ++i) values.push_back(g.next());
  for (std::uint32_t n = 1; n <= static_cast<std::uint32_t>(kMaxComponents); ++n) {
    // Multiples of n and their neighbours, low and near 2^32.
    std::vector<std::uint32_t> cases = values;
    const std::uint32_t top = 0xFFFFFFFFU / n * n;
    for (std::uint32_t k = 0; k < 4; ++k) {
      for (const std::uint32_t base : {n * k, top - n * k}) {
        cases.push_back(base);
        cases.push_back(base + 1U);
        cases.push_back(base - 1U);
      }
    }
    const FastMod mod(n);
    for (const std::uint32_t d : cases) {
      ASSERT_EQ(mod(d), d % n) << d << " mod " << n;
    }
  }
}

}  // namespace
}  // namespace zor::engine

namespace zor::engine {
namespace {

TEST(Generator, SkipLeavesTheGeneratorAsHandingOutTheDrawsWould) {
  // Within the buffer, to a block's edge, just past it, across many blocks
  // at every lane offset, and far on.
  const std::uint64_t lengths[] = {0, 1, 7, Generator::kBlock - 1, Generator::kBlock, Generator::kBlock + 1,
                                   5 * Generator::kBlock + 3, 1000003, 3000017};
  for (const std::uint64_t n : lengths) {
    for (const int before : {0, 5, 200}) {
      Generator handed;
      Generator skipped;
      for (int i = 0; i < before; ++i) {
        handed.take(3);
        skipped.take(3);
      }
      for (std::uint64_t i = 0; i < n; ++i) handed.next();
      // Set from a copy, and skipped in place.
      Generator set;
      set.set_skipped(skipped, n);
      skipped.skip(n);
      EXPECT_EQ(skipped.taken(), handed.taken());
      EXPECT_EQ(set.taken(), handed.taken());
      EXPECT_TRUE(skipped == handed) << "skip " << n << " after " << before << " takes";
      EXPECT_TRUE(set == handed) << "set " << n << " after " << before << " takes";
      const Generator copy = set;
      EXPECT_TRUE(copy == handed);
      const std::uint32_t next = handed.take(100)[99];
      EXPECT_EQ(skipped.take(100)[99], next);
      EXPECT_EQ(set.take(100)[99], next);
    }
  }
}

TEST(Generator, JumpingTheLanesEqualsSteppingThem) {
  std::uint32_t stepped[4 * Generator::kLanes];
  for (int i = 0; i < 4 * Generator::kLanes; ++i) stepped[i] = 0x9E3779B9U * static_cast<std::uint32_t>(i + 1);
  std::uint32_t jumped[4 * Generator::kLanes];
  std::memcpy(jumped, stepped, sizeof jumped);
  std::vector<std::uint32_t> out(Generator::kLanes * 4099);
  // 4099 steps: all bits of a 12-bit count and one more.
  step_lanes_portable(stepped, out.data(), static_cast<int>(out.size()));
  jump_lanes(jumped, 4099);
  EXPECT_EQ(std::memcmp(stepped, jumped, sizeof jumped), 0);
}

}  // namespace
}  // namespace zor::engine
