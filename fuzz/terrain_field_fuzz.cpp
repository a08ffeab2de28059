// A parsed terrain file turned into the game's height field, with the mission's square size:
// nothing crashes; the square size in use is a finite number no smaller than the minimum; every
// height and normal is finite (samples are 16-bit); every segment hit lies on the segment.
// Layout: the square size (a little-endian float), then the terrain file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "bv_assets/terrain.hpp"
#include "bv_game/terrain.hpp"

namespace {

using bv_game::terrain::HeightField;
using bv_game::terrain::Vec3;

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  float square = 0.0f;
  std::memcpy(&square, data, 4);
  const auto terrain = bv_assets::terrain::Terrain::parse(std::span<const std::uint8_t>(data + 4, size - 4));
  if (!terrain) return 0;
  const HeightField field = HeightField::from_terrain(*terrain, square);
  const float s = field.square_size();
  if (!std::isfinite(s) || s < HeightField::kMinSquareSize) __builtin_trap();
  if (field.size() * field.size() != static_cast<std::int64_t>(field.heights().size())) __builtin_trap();

  // Points on the grid and far outside it, all with finite grid coordinates: half the grid's
  // side is finite whatever the square size (the whole side need not be), and points between
  // the origin corner and the centre, or far out beyond that corner, stay finite when the
  // corner is subtracted.
  const float half = -field.origin_x();
  const Vec3 points[] = {{0.0f, 0.0f, 0.0f}, {field.origin_x(), field.origin_y(), 0.0f},
                         {-0.74f * half, -0.81f * half, 0.0f}, {1e4f, -1e4f, 0.0f}, {-3e38f, 5.0f, 0.0f}};
  for (const Vec3& p : points) {
    const auto [h, n] = field.height_and_normal(p.x, p.y);
    if (!std::isfinite(h) || !finite(n)) __builtin_trap();
  }
  const float top = field.max_height() + 10.0f;
  const Vec3 segments[][2] = {
      {{1.0f, 2.0f, top}, {1.0f, 2.0f, -10.0f}},
      {{-half, -half, top}, {half, half, -1.0f}},
      {{-9000.0f, 300.0f, top}, {9000.0f, -300.0f, 0.0f}},
  };
  for (const auto& [a, b] : segments) {
    if (const auto hit = field.segment_hit(a, b)) {
      if (!(hit->t >= 0.0f && hit->t <= 1.0f) || !finite(hit->point)) __builtin_trap();
    }
  }
  return 0;
}
