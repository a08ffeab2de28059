// Small deterministic hashes: the same input gives the same value on every machine and in every
// build. An integer mixer for noise and jitter, and FNV-1a for names, files and fingerprints.
#pragma once

#include <cstdint>
#include <string_view>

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

// FNV-1a, 64 and 32 bits. A hash starts at the offset basis and takes one byte at a time, so
// several texts (and separators between them) can be fed into one running value.
inline constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv64Prime = 0x100000001b3ull;
inline constexpr std::uint32_t kFnv32Offset = 2166136261u;
inline constexpr std::uint32_t kFnv32Prime = 16777619u;

constexpr std::uint64_t fnv1a64_byte(std::uint64_t hash, std::uint8_t byte) noexcept {
  return (hash ^ byte) * kFnv64Prime;
}

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv64Offset) noexcept {
  for (const char c : bytes) hash = fnv1a64_byte(hash, static_cast<std::uint8_t>(c));
  return hash;
}

constexpr std::uint32_t fnv1a32_byte(std::uint32_t hash, std::uint8_t byte) noexcept {
  return (hash ^ byte) * kFnv32Prime;
}

}  // namespace bv_base::hash
