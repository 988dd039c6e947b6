// The generator's lane stepping: xoshiro128++ on eight lanes at once.
//
// step_lanes_portable is the definition: plain loops over the lanes. With
// GCC and Clang, step_lanes holds the eight lanes in two four-lane vector
// values (the compilers' generic vector types, no processor intrinsics),
// which both compilers keep in registers; it makes exactly the same draws.
//
// Jumps: one lane's step is a 128 x 128 matrix M over GF(2). Its
// characteristic polynomial p (degree 128, found at compile time by
// Berlekamp-Massey from one state bit's sequence) gives M^k = r(M) with
// r = x^k mod p (Cayley-Hamilton), and r(M) s is the sum of M^b s over the
// bits b set in r: 128 steps. x^k mod p is the product of the precomputed
// x^(d 16^i) mod p over the hexadecimal digits d (place i) of k.
#include "engine/generator.hpp"

#include "engine/restrict.hpp"

namespace zor::engine {

namespace {

constexpr int kLanes = Generator::kLanes;

constexpr std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// One lane's state transition (the output is made from s0 and s3 before it):
// the linear map that the jump and the characteristic polynomial are built on.
constexpr void advance(std::uint32_t& s0, std::uint32_t& s1, std::uint32_t& s2, std::uint32_t& s3) {
  const std::uint32_t t = s1 << 9;
  s2 ^= s0;
  s3 ^= s1;
  s1 ^= s2;
  s0 ^= s3;
  s2 ^= t;
  s3 = rotl(s3, 11);
}

// A polynomial over GF(2) of degree below 128: bit i is the coefficient of x^i.
struct Poly {
  std::uint64_t lo;
  std::uint64_t hi;
};

constexpr bool bit(const Poly& a, int i) { return ((i < 64 ? a.lo >> i : a.hi >> (i - 64)) & 1U) != 0; }

// The characteristic polynomial of one lane's step, without its x^128 term.
constexpr Poly step_polynomial() {
  constexpr int kBits = 256;  // twice the degree
  std::uint8_t seq[kBits] = {};
  std::uint32_t s0 = 1, s1 = 2, s2 = 3, s3 = 4;
  for (int n = 0; n < kBits; ++n) {
    seq[n] = static_cast<std::uint8_t>(s0 & 1U);
    advance(s0, s1, s2, s3);
  }
  // Berlekamp-Massey: the shortest C with sum over i of C[i] seq[n - i] = 0.
  std::uint8_t c[kBits + 1] = {1};
  std::uint8_t b[kBits + 1] = {1};
  int length = 0;
  int shift = 1;
  for (int n = 0; n < kBits; ++n) {
    std::uint8_t d = seq[n];
    for (int i = 1; i <= length; ++i) d ^= static_cast<std::uint8_t>(c[i] & seq[n - i]);
    if (d == 0) {
      ++shift;
      continue;
    }
    std::uint8_t t[kBits + 1] = {};
    for (int i = 0; i <= kBits; ++i) t[i] = c[i];
    for (int i = 0; i + shift <= kBits; ++i) c[i + shift] ^= b[i];
    if (2 * length <= n) {
      length = n + 1 - length;
      for (int i = 0; i <= kBits; ++i) b[i] = t[i];
      shift = 1;
    } else {
      ++shift;
    }
  }
  // p(x) = x^length C(1/x); a full-period 128-bit generator has length 128.
  Poly p{0, 0};
  for (int j = 0; j < length && j < 128; ++j) {
    if (c[length - j] != 0) {
      if (j < 64) {
        p.lo |= std::uint64_t{1} << j;
      } else {
        p.hi |= std::uint64_t{1} << (j - 64);
      }
    }
  }
  return length == 128 ? p : Poly{0, 0};
}

constexpr Poly kStepPolynomial = step_polynomial();
static_assert(kStepPolynomial.lo != 0 || kStepPolynomial.hi != 0, "the lane step must have degree 128");

// All ones when bit i of a is set, else zero.
constexpr std::uint64_t bit_mask(const Poly& a, int i) { return std::uint64_t{0} - (bit(a, i) ? 1U : 0U); }

// a * b mod p. Without branches on the bits: they are the jump's, and a
// mispredicted branch per bit cost more than the arithmetic.
constexpr Poly multiply(const Poly& a, const Poly& b) {
  Poly r{0, 0};
  for (int i = 127; i >= 0; --i) {
    const std::uint64_t carry = std::uint64_t{0} - (r.hi >> 63);
    r.hi = (r.hi << 1) | (r.lo >> 63);
    r.lo <<= 1;
    r.lo ^= kStepPolynomial.lo & carry;
    r.hi ^= kStepPolynomial.hi & carry;
    const std::uint64_t take = bit_mask(b, i);
    r.lo ^= a.lo & take;
    r.hi ^= a.hi & take;
  }
  return r;
}

// x^(d 16^i) mod p for each hexadecimal digit d of a jump's length and its
// place i: a jump multiplies one entry per digit that is not zero.
constexpr int kDigitBits = 4;
constexpr int kDigits = 64 / kDigitBits;
constexpr int kDigitValues = 1 << kDigitBits;
struct PowerTable {
  Poly power[kDigits][kDigitValues];
};

constexpr PowerTable power_table() {
  PowerTable t{};
  Poly base{2, 0};  // x^(16^i)
  for (int i = 0; i < kDigits; ++i) {
    t.power[i][0] = Poly{1, 0};
    for (int d = 1; d < kDigitValues; ++d) t.power[i][d] = multiply(t.power[i][d - 1], base);
    base = multiply(t.power[i][kDigitValues - 1], base);
  }
  return t;
}

constexpr PowerTable kPowers = power_table();

}  // namespace

void jump_lanes(std::uint32_t* state, std::uint64_t steps) {
  if (steps == 0) return;
  Poly r{1, 0};
  for (int i = 0; i < kDigits; ++i) {
    const auto d = static_cast<int>((steps >> (kDigitBits * i)) & (kDigitValues - 1));
    if (d != 0) r = multiply(r, kPowers.power[i][d]);
  }
  std::uint32_t s[4 * kLanes];
  std::uint32_t sum[4 * kLanes] = {};
  std::memcpy(s, state, sizeof s);
  std::uint32_t* const s0 = s;
  std::uint32_t* const s1 = s + kLanes;
  std::uint32_t* const s2 = s + 2 * kLanes;
  std::uint32_t* const s3 = s + 3 * kLanes;
  for (int b = 0; b < 128; ++b) {
    const auto take = static_cast<std::uint32_t>(bit_mask(r, b));
    for (int w = 0; w < 4 * kLanes; ++w) sum[w] ^= s[w] & take;
    for (int i = 0; i < kLanes; ++i) advance(s0[i], s1[i], s2[i], s3[i]);
  }
  std::memcpy(state, sum, sizeof sum);
}

void Generator::skip(std::uint64_t n) {
  const auto rest = static_cast<std::uint64_t>(s_.end - s_.pos);
  s_.taken += n;
  if (n <= rest) {
    s_.pos += static_cast<int>(n);
    return;
  }
  // As refills would: whole blocks until the draws after the skipped ones
  // are made; only the last block's draws are made.
  const std::uint64_t need = n - rest;
  const std::uint64_t blocks = (need + kBlock - 1) / kBlock;
  jump_lanes(s_.state, (blocks - 1) * (kBlock / kLanes));
  step_lanes(s_.state, s_.buf, kBlock);
  std::memset(s_.buf + kBlock, 0, LaneStream::kPad * sizeof(std::uint32_t));
  s_.end = kBlock;
  s_.pos = kBlock - static_cast<int>(blocks * kBlock - need);
}

void Generator::set_skipped(const Generator& from, std::uint64_t n) {
  const auto rest = static_cast<std::uint64_t>(from.s_.end - from.s_.pos);
  if (n <= rest) {
    assign(from);
    s_.pos = static_cast<int>(n);
    s_.taken += n;
    return;
  }
  const std::uint64_t need = n - rest;
  const std::uint64_t blocks = (need + kBlock - 1) / kBlock;
  std::memcpy(s_.state, from.s_.state, sizeof s_.state);
  jump_lanes(s_.state, (blocks - 1) * (kBlock / kLanes));
  step_lanes(s_.state, s_.buf, kBlock);
  std::memset(s_.buf + kBlock, 0, LaneStream::kPad * sizeof(std::uint32_t));
  s_.end = kBlock;
  s_.pos = kBlock - static_cast<int>(blocks * kBlock - need);
  s_.taken = from.s_.taken + n;
}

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
      advance(s0[i], s1[i], s2[i], s3[i]);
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
