// Capacities of the diagnostic model and of the call-file channel.
//
// Every fixed array of the system is sized from these constants, and every
// reader checks its input against them before it writes: input beyond a
// capacity is refused, never written past an array.
#pragma once

namespace zor {

// Components of a model. A model file with more component lines is refused
// (status 8, no model); a binary model file announcing more is refused too.
inline constexpr int kMaxComponents = 100;

// Tests of a model. A header with more fields is refused like a malformed file.
inline constexpr int kMaxTests = 100;

// Evidence rows. Rows past this are never written; the next-test strategies
// use rows 1 to 2 * kMaxTests as scratch.
inline constexpr int kMaxEvidenceRows = 500;

// A name slot: a name of at most kNameSize - 1 characters and its zero.
// A longer name makes the model file malformed.
inline constexpr int kNameSize = 256;

// Scratch text for one formatted number of a full record.
inline constexpr int kNumberTextSize = 128;

// The call-file channel: the parameter line is cut after kMaxLineChars
// characters; kLineSize also sizes the result text.
inline constexpr int kLineSize = 2048;
inline constexpr int kMaxLineChars = kLineSize - 2;

// Parameters of one call. A line with more is refused whole (status 4).
inline constexpr int kMaxParams = 64;

// Samples of every engine run made through the exported calls.
inline constexpr int kSamples = 100000;

static_assert(kMaxEvidenceRows > 2 * kMaxTests,
              "strategy 3 needs two scratch rows per candidate test after row 0");
static_assert(kNumberTextSize > 32, "a formatted probability must fit tbuffer");
static_assert(kLineSize > kNameSize + 2 * kNumberTextSize,
              "the longest full record must fit the result text");

}  // namespace zor
