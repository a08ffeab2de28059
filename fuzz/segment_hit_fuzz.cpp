// Terrain segment hits with any endpoints, square size and heights: huge, tiny, infinite and
// not-a-number values must neither hang nor fault. Layout: square size, start, end (seven
// little-endian floats), then 16 heights of a 4 x 4 field as 16-bit samples.
#include "bv_game/terrain.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  float f[7] = {};
  const size_t floats = size < sizeof f ? size : sizeof f;
  std::memcpy(f, data, floats);
  std::vector<float> heights(16, 0.0f);
  for (size_t i = 0; i < 16 && sizeof f + 2 * i + 1 < size; ++i) {
    const uint16_t s = static_cast<uint16_t>(data[sizeof f + 2 * i] | (data[sizeof f + 2 * i + 1] << 8));
    heights[i] = static_cast<float>(s) * 0.03125f;
  }
  const bv_game::terrain::HeightField field(heights, 4, f[0]);
  const bv_game::terrain::Vec3 a{f[1], f[2], f[3]};
  const bv_game::terrain::Vec3 b{f[4], f[5], f[6]};
  (void)field.height_and_normal(a.x, a.y);
  if (const auto hit = field.segment_hit(a, b)) {
    if (!(hit->t >= 0.0f && hit->t <= 1.0f)) __builtin_trap();
  }
  return 0;
}
