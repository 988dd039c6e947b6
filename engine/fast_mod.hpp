// The remainder the engine takes of every sample's first draw: the sample's
// fault. Beside the kernel (kernel.hpp names the same n and m in its
// tables) and not included by the kernel files, which include nothing with
// code of its own.
#pragma once

#include <cstdint>

namespace zor::engine {

// d mod n for 1 <= n <= kMaxComponents, by one multiply instead of a divide.
struct FastMod {
  explicit FastMod(std::uint32_t n) : n_(n), m_(UINT64_C(0xFFFFFFFFFFFFFFFF) / n + 1) {}
  [[nodiscard]] std::uint64_t n() const { return n_; }
  [[nodiscard]] std::uint64_t m() const { return m_; }
  [[nodiscard]] std::uint32_t operator()(std::uint32_t d) const {
    const std::uint64_t low = m_ * d;
    const std::uint64_t hi = (low >> 32) * n_ + (((low & 0xFFFFFFFFU) * n_) >> 32);
    return static_cast<std::uint32_t>(hi >> 32);
  }

 private:
  std::uint64_t n_;
  std::uint64_t m_;
};

}  // namespace zor::engine
