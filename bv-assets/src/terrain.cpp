// Terrain file layout (little-endian; n = size^2 = 4^block_shift):
//   u8 version (4) | u8 block shift (1..12) | 8 raw bytes | n x u16 heights | n material bytes
//   | 8 x (u8 length, latin-1 name) | n alpha bytes per non-empty name, in name order
//   | u32 length, latin-1 text1 | u32 length, latin-1 text2 | nothing more
#include "bv_assets/terrain.hpp"

#include <algorithm>

#include "bv_assets/latin1.hpp"
#include "bv_base/result.hpp"
#include "bv_base/text.hpp"

namespace bv_assets::terrain {

namespace {

constexpr std::uint8_t kVersion = 4;
constexpr std::uint8_t kMaxBlockShift = 12;

[[nodiscard]] bytes::Result<std::string> read_text32(bytes::Reader& r) {
  const auto len = BV_TRY(r.u32());
  const auto text = BV_TRY(r.take(len));
  return latin1(text);
}

bytes::Error not_latin1(const std::string& text) {
  return bytes::error("{} is not latin-1", bv_base::text::quoted(text));
}

}  // namespace

std::uint64_t Terrain::size() const noexcept {
  return block_shift < 32 ? std::uint64_t{1} << block_shift : 0;
}

bytes::Result<Terrain> Terrain::parse(std::span<const std::uint8_t> data) {
  bytes::Reader r(data);
  Terrain t;
  const auto version = BV_TRY(r.u8());
  if (version != kVersion) return tl::unexpected(bytes::error("unsupported terrain version {}", version));
  t.version = version;

  const auto shift = BV_TRY(r.u8());
  if (shift == 0 || shift > kMaxBlockShift) {
    return tl::unexpected(bytes::error("implausible block shift {}", shift));
  }
  t.block_shift = shift;
  const std::size_t n = std::size_t{1} << (2 * shift);

  const auto raw = BV_TRY(r.take(8));
  std::copy(raw.begin(), raw.end(), t.raw.begin());

  // Each grid is taken whole first, so nothing is allocated for a file cut short.
  const auto heights = BV_TRY(r.take(2 * n));
  t.heights.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    t.heights[i] = static_cast<std::uint16_t>(heights[2 * i] | (heights[2 * i + 1] << 8));
  }
  const auto materials = BV_TRY(r.take(n));
  t.materials.assign(materials.begin(), materials.end());

  for (auto& name : t.names) {
    const auto len = BV_TRY(r.u8());
    const auto bytes = BV_TRY(r.take(len));
    name = latin1(bytes);
  }
  for (std::size_t i = 0; i < t.names.size(); ++i) {
    if (t.names[i].empty()) continue;
    const auto map = BV_TRY(r.take(n));
    t.alpha[i].emplace(map.begin(), map.end());
  }

  auto text1 = BV_TRY(read_text32(r));
  t.text1 = std::move(text1);
  auto text2 = BV_TRY(read_text32(r));
  t.text2 = std::move(text2);

  if (r.remaining() != 0) return tl::unexpected(bytes::error("{} trailing bytes", r.remaining()));
  return t;
}

float Terrain::height(std::int64_t x, std::int64_t y) const noexcept {
  const std::uint64_t side = size();
  if (side == 0 || side > (std::uint64_t{1} << 31)) return 0.0f;
  // The side is a power of two: the low bits of a coordinate in two's complement are its
  // remainder in 0..side-1, for negative coordinates too, without a division.
  const std::uint64_t mask = side - 1;
  const std::uint64_t wx = static_cast<std::uint64_t>(x) & mask;
  const std::uint64_t wy = static_cast<std::uint64_t>(y) & mask;
  const auto index = wx + wy * side;
  // A hand-built terrain may have a short grid; it reads as 0 rather than past the end.
  if (index >= heights.size()) return 0.0f;
  return static_cast<float>(heights[index]) * 0.03125f;
}

bytes::Result<std::vector<std::uint8_t>> Terrain::to_bytes() const {
  const std::uint64_t side = size();
  // A shift of 32 or more cannot describe vectors that exist in memory.
  const bool sane_shift = side != 0 && block_shift < 32;
  const std::uint64_t n = sane_shift ? side * side : 0;
  if (!sane_shift || heights.size() != n || materials.size() != n) {
    return tl::unexpected(bytes::Error("heights/material map do not match the block size"));
  }

  bytes::Writer w;
  w.u8(version);
  w.u8(block_shift);
  // The kept bytes go in one at a time: a block insert into the two-byte vector made g++ 12's
  // -O3 inliner warn about a copy past that vector's bound on a growth path it never takes.
  for (const std::uint8_t b : raw) w.u8(b);
  for (const std::uint16_t h : heights) w.u16(h);
  w.append(materials);

  for (const auto& name : names) {
    auto encoded = to_latin1(name);
    if (!encoded) return tl::unexpected(not_latin1(name));
    if (encoded->size() >= 256) {
      return tl::unexpected(bytes::error("material path {} too long", bv_base::text::quoted(name)));
    }
    w.u8(static_cast<std::uint8_t>(encoded->size()));
    w.append(*encoded);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    if (!alpha[i] || alpha[i]->size() != n) {
      return tl::unexpected(
          bytes::error("material {} needs {} alpha values", bv_base::text::quoted(names[i]), n));
    }
    w.append(*alpha[i]);
  }
  for (const std::string* text : {&text1, &text2}) {
    auto encoded = to_latin1(*text);
    if (!encoded) return tl::unexpected(not_latin1(*text));
    if (encoded->size() > UINT32_MAX) {
      return tl::unexpected(bytes::Error("terrain text too long"));
    }
    w.u32(static_cast<std::uint32_t>(encoded->size()));
    w.append(*encoded);
  }
  return std::move(w).take();
}

}  // namespace bv_assets::terrain
