// A small integer hash for deterministic noise and jitter: the same input gives the same value
// on every machine and in every build.
#pragma once

#include <cstdint>

namespace bv_base::hash {

// The 32-bit "lowbias" mixer, with wrapping arithmetic.
constexpr std::uint32_t lowbias32(std::uint32_t x) noexcept {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// A hash as a number in [0, 1): its top 24 bits over 2^24 (exact in a float).
constexpr float unit(std::uint32_t h) noexcept { return static_cast<float>(h >> 8) / 16777216.0f; }

}  // namespace bv_base::hash
