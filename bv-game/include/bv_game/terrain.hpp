// The world's terrain: a square grid of heights centred on the origin and repeating outside
// it, with heights, surface normals and the first crossing of a segment. Single precision.
#pragma once

#include <bv_assets/math.hpp>
#include <bv_assets/terrain.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace bv_game::terrain {

using bv_assets::math::Vec3;

struct SegmentHit {
  float t = 0.0f;  // fraction along the segment, 0..1
  Vec3 point;      // on the surface: z is the terrain height at the hit's x and y
  Vec3 normal;     // unit surface normal there
};

class HeightField {
 public:
  // Square size used when a mission gives none (or one that is not a positive number).
  static constexpr float kDefaultSquareSize = 8.0f;
  // Segments are walked only inside this distance from the origin on x and y: the world
  // limit of 10000 plus a margin that keeps every segment of a normal step whole.
  static constexpr float kWalkLimit = 11000.0f;
  // Most grid lines one segment walks: more than any segment inside the walk limit crosses
  // with square sizes from about 0.7 units up.
  static constexpr int64_t kMaxWalkLines = 65536;
  // Smallest square size. Smaller squares from data are raised to it: with it no segment
  // inside the walk limit reaches kMaxWalkLines, whereas squares of 1e-22 units would make
  // every segment query, however short, walk the whole cap and then miss.
  static constexpr float kMinSquareSize = 1.0f;

  // Each 16-bit sample becomes sample / 32 world units; the grid side is 2^block shift.
  // Samples the terrain lacks read as 0. A square size that is not a positive finite number,
  // or so large that the grid's extent overflows, becomes kDefaultSquareSize; a positive one
  // below kMinSquareSize becomes kMinSquareSize.
  static HeightField from_terrain(const bv_assets::terrain::Terrain& terrain, float square_size);

  // A field of `size` x `size` heights (row-major, index column + row * size). A size below
  // 1 becomes 1; missing heights read as 0.
  HeightField(std::vector<float> heights, int64_t size, float square_size);

  // Height at world (x, y) and the unnormalised normal (-dh/dgx, -dh/dgy, square size) of the
  // triangle under the point.
  std::pair<float, Vec3> height_and_normal(float x, float y) const noexcept;
  // The height alone, bit for bit the first of height_and_normal; inline, as the suspension
  // asks for twelve a tank every step.
  float height(float x, float y) const noexcept;

  // First place where the segment goes under the surface. None when it stays above (touching
  // is not crossing), when `start` is below the surface, and when either end is not finite.
  std::optional<SegmentHit> segment_hit(Vec3 start, Vec3 end) const;

  const std::vector<float>& heights() const noexcept { return heights_; }
  int64_t size() const noexcept { return size_; }
  float origin_x() const noexcept { return origin_x_; }
  float origin_y() const noexcept { return origin_y_; }
  float square_size() const noexcept { return square_size_; }
  float max_height() const noexcept { return max_height_; }

 private:
  // A grid index taken into 0..size-1, as the field repeats; a mask where the side is a power
  // of two (every terrain's), a remainder otherwise.
  int64_t wrap(int64_t v) const noexcept;
  // The crossing walk over a whole segment whose start lies `d0` above the surface.
  std::optional<SegmentHit> walk(Vec3 p0, Vec3 p1, float d0) const;

  std::vector<float> heights_;
  int64_t size_ = 1;
  int64_t mask_ = 0;  // size_ - 1 when size_ is a power of two, else -1
  float origin_x_ = 0.0f;
  float origin_y_ = 0.0f;
  float square_size_ = kDefaultSquareSize;
  float max_height_ = 0.0f;
  float side_ = 1.0f;  // the grid side as a float, at most 2^23 (see height_and_normal)
};

inline float HeightField::height(float x, float y) const noexcept {
  const float gx = (x - origin_x_) / square_size_;
  const float gy = (y - origin_y_) / square_size_;
  if (!(gx > 0.0f && gx < side_ && gy > 0.0f && gy < side_)) return height_and_normal(x, y).first;
  // The inside case of height_and_normal, without the normal.
  const int64_t c = static_cast<int32_t>(gx);
  const int64_t r = static_cast<int32_t>(gy);
  const float fx = gx - static_cast<float>(c);
  const float fy = gy - static_cast<float>(r);
  const int64_t c1 = c + 1 == size_ ? 0 : c + 1;
  const int64_t r1 = r + 1 == size_ ? 0 : r + 1;
  const float* const row0 = heights_.data() + r * size_;
  const float* const row1 = heights_.data() + r1 * size_;
  const float h00 = row0[c];
  const float h10 = row0[c1];
  const float h01 = row1[c];
  const float h11 = row1[c1];
  if (((c ^ r) & 1) == 0) {
    if (fy >= fx) return h00 + fy * (h01 - h00) + fx * (h11 - h01);
    return h00 + fx * (h10 - h00) + fy * (h11 - h10);
  }
  if (fy >= 1.0f - fx) return h10 + (1.0f - fx) * (h01 - h11) + fy * (h11 - h10);
  return h10 + (1.0f - fx) * (h00 - h10) + fy * (h01 - h00);
}

}  // namespace bv_game::terrain
