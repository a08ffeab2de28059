// Terrain files: parsing must never crash, and a parsed file must write back byte for byte.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <span>

#include "bv_assets/terrain.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  auto terrain = bv_assets::terrain::Terrain::parse(input);
  if (!terrain) return 0;
  (void)terrain->height(-1, static_cast<std::int64_t>(size));
  auto bytes = terrain->to_bytes();
  if (!bytes || bytes->size() != size || !std::equal(bytes->begin(), bytes->end(), input.begin())) {
    __builtin_trap();
  }
  return 0;
}
