// Reading a recorded sequence in a test: the Linux and the Windows replays
// share it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sequences/sequence_file.hpp"

namespace zor::sequences {

// The sequence recorded in file, into *out; fails saying where the file is
// malformed, or when it holds no step.
inline ::testing::AssertionResult read_recorded(const std::filesystem::path& file, Sequence* out) {
  std::string error;
  if (!parse(read_bytes(file.string()), out, &error)) return ::testing::AssertionFailure() << file << ": " << error;
  if (out->steps.empty()) return ::testing::AssertionFailure() << file << ": no steps";
  return ::testing::AssertionSuccess();
}

}  // namespace zor::sequences
