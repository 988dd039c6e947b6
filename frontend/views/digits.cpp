// Numbers with the digits their noise allows (see digits.hpp).
#include "views/digits.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace zor::frontend::digits {

int decimals_for(double se) {
  if (!(se > 0.0) || !std::isfinite(se)) return kMostDecimals;
  const int magnitude = static_cast<int>(std::floor(std::log10(se)));
  const double lead = se / std::pow(10.0, magnitude);
  return std::clamp(-magnitude + (lead < 2.0 ? 1 : 0), 0, kMostDecimals);
}

std::string with_noise(double value, double se) {
  if (std::isnan(value)) return "nan";
  return fmt::format("{:.{}f}", value, decimals_for(se));
}

}  // namespace zor::frontend::digits
