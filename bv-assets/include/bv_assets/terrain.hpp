// Terrain files (".ter"): a square grid of 16-bit heights with a material byte per sample,
// up to eight material names with their alpha maps, and two trailing texts. Read and written
// byte for byte: to_bytes(parse(b)) == b.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bv_assets/bytes.hpp"

namespace bv_assets::terrain {

struct Terrain {
  std::uint8_t version = 4;      // always 4 after reading
  std::uint8_t block_shift = 1;  // 1..12; the grid side is 2^block_shift samples
  std::array<std::uint8_t, 8> raw{};  // kept unchanged, no meaning given
  std::vector<std::uint16_t> heights;  // row-major, index x + y * size; world height = value / 32
  std::vector<std::uint8_t> materials;  // one material byte per sample, same order
  std::array<std::string, 8> names;     // material names (UTF-8); empty = unused slot
  std::array<std::optional<std::vector<std::uint8_t>>, 8> alpha;  // size^2 values per used name
  std::string text1;
  std::string text2;

  // Grid side in samples (2^block_shift; 0 when the shift is too large to mean anything).
  std::uint64_t size() const noexcept;

  // Parses a whole terrain file; anything after the second text is an error.
  [[nodiscard]] static bytes::Result<Terrain> parse(std::span<const std::uint8_t> data);

  // Height at (x, y); both wrap into 0..size-1 by Euclidean remainder. Value * 0.03125.
  float height(std::int64_t x, std::int64_t y) const noexcept;

  // Writes the file layout. Fails when the grids do not match the block size, when a text is
  // not latin-1 or a name too long, or when a used name has no alpha map of size^2 bytes.
  [[nodiscard]] bytes::Result<std::vector<std::uint8_t>> to_bytes() const;

  friend bool operator==(const Terrain&, const Terrain&) = default;
};

}  // namespace bv_assets::terrain
