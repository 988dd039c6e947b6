// Numbers printed with the digits their noise allows: every estimate zor
// prints in text (a fault probability, an evaluate figure) goes through
// here. The standard error to one significant digit (two when it starts
// with 1), the value to the same place: a fault probability of 0.5045 with
// an error of 0.005 reads 0.505, a ratio of 1.456 with 0.04 reads 1.46. A
// value without noise keeps four decimals. JSON carries the full value and
// its error instead.
#pragma once

#include <string>

namespace zor::frontend::digits {

// Most decimals a number is printed with (a value without noise has them).
inline constexpr int kMostDecimals = 4;

// Decimals that show a standard error to one significant digit (two when
// it starts with 1); 0 to kMostDecimals, kMostDecimals for no error.
int decimals_for(double se);

// The value to the decimals its standard error allows: "0.505".
std::string with_noise(double value, double se);

}  // namespace zor::frontend::digits
