#include "bv_game/terrain.hpp"

#include <bv_base/convert.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bv_game::terrain {

namespace {

using bv_base::convert::floor_float;
using bv_base::convert::sat_cast;

int64_t wrap_index(int64_t v, int64_t size) {
  const int64_t r = v % size;
  return r < 0 ? r + size : r;
}

// The fraction sub-range of [lo, hi] where `from + (to - from) * t` stays within [-limit,
// limit]; false when there is none.
bool clip_axis(double from, double to, double limit, double& lo, double& hi) {
  const double d = to - from;
  if (d == 0.0) return std::fabs(from) <= limit;
  double t1 = (-limit - from) / d;
  double t2 = (limit - from) / d;
  if (t1 > t2) std::swap(t1, t2);
  lo = std::max(lo, t1);
  hi = std::min(hi, t2);
  return lo <= hi;
}

// The grid-line crossings of one axis in order along the segment, restricted to fractions
// strictly inside (lo, hi). Generated one at a time so a long segment costs no memory.
class Crossings {
 public:
  Crossings(float g0, float g1, float lo, float hi) : g0_(g0), dg_(g1 - g0), hi_(hi) {
    if (!(std::fabs(dg_) > 1e-9f)) return;
    k_first_ = sat_cast<int64_t>(std::ceil(std::min(g0, g1)));
    k_last_ = sat_cast<int64_t>(std::floor(std::max(g0, g1)));
    if (k_first_ > k_last_) return;
    step_ = dg_ > 0 ? 1 : -1;
    // The first line past `lo` in the direction of travel, found by bisection (the fractions
    // grow along the travel), so a clipped-away part of the segment is never walked.
    int64_t before = step_ > 0 ? k_first_ : k_last_;  // candidate range, in travel order
    int64_t after = step_ > 0 ? k_last_ : k_first_;
    k_ = before;
    if (value_at(before) <= lo) {
      if (value_at(after) <= lo) return;
      // Invariant: value_at(before) <= lo < value_at(after).
      while (before != after && before + step_ != after) {
        const int64_t mid = std::midpoint(before, after);
        (value_at(mid) <= lo ? before : after) = mid;
      }
      k_ = after;
    }
    active_ = value() < hi_;
  }

  bool active() const noexcept { return active_; }
  float value() const noexcept { return value_at(k_); }
  void advance() noexcept {
    if (k_ == (step_ > 0 ? k_last_ : k_first_)) {
      active_ = false;
      return;
    }
    k_ += step_;
    if (!(value() < hi_)) active_ = false;
  }

 private:
  float value_at(int64_t k) const noexcept { return (static_cast<float>(k) - g0_) / dg_; }

  float g0_;
  float dg_;
  float hi_;
  int64_t k_first_ = 0;
  int64_t k_last_ = -1;
  int64_t k_ = 0;
  int64_t step_ = 1;
  bool active_ = false;
};

}  // namespace

HeightField HeightField::from_terrain(const bv_assets::terrain::Terrain& terrain,
                                      float square_size) {
  const int64_t size = int64_t{1} << std::min<int>(terrain.block_shift, 12);
  std::vector<float> heights(static_cast<std::size_t>(size * size), 0.0f);
  const std::size_t n = std::min(heights.size(), terrain.heights.size());
  for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(terrain.heights[i]) * 0.03125f;
  return HeightField(std::move(heights), size, square_size);
}

HeightField::HeightField(std::vector<float> heights, int64_t size, float square_size)
    : heights_(std::move(heights)), size_(std::max<int64_t>(size, 1)) {
  // A square size from data that is zero, negative or not finite would divide by zero, and
  // one so large that the grid's extent is no longer a finite float would turn every height
  // into not-a-number: both take the default. A tiny one would make every segment walk its
  // whole line budget: it is raised to the minimum.
  const float raised = std::max(square_size, kMinSquareSize);
  const bool usable = square_size > 0.0f && std::isfinite(square_size) &&
                      std::isfinite(0.5f * static_cast<float>(size_) * raised);
  square_size_ = usable ? raised : kDefaultSquareSize;
  mask_ = (size_ & (size_ - 1)) == 0 ? size_ - 1 : -1;
  const auto cells = static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_);
  heights_.resize(cells, 0.0f);
  origin_x_ = -0.5f * static_cast<float>(size_) * square_size_;
  origin_y_ = origin_x_;
  side_ = static_cast<float>(std::min<int64_t>(size_, int64_t{1} << 23));
  max_height_ = heights_.empty() ? 0.0f : heights_.front();
  for (float h : heights_) max_height_ = std::max(max_height_, h);
}

int64_t HeightField::wrap(int64_t v) const noexcept {
  // In two's complement, v & (size - 1) is v modulo size for negative v too.
  return mask_ >= 0 ? (v & mask_) : wrap_index(v, size_);
}


std::pair<float, Vec3> HeightField::height_and_normal(float x, float y) const noexcept {
  const float gx = (x - origin_x_) / square_size_;
  const float gy = (y - origin_y_) / square_size_;
  int64_t c = 0;
  int64_t r = 0;
  float fx = 0.0f;
  float fy = 0.0f;
  int64_t c0 = 0;
  int64_t r0 = 0;
  // Below 2^23 a float's truncation is its floor's integer, and the side is exact.
  if (gx > 0.0f && gx < side_ && gy > 0.0f && gy < side_) {
    // Inside the grid, as nearly every question is: the floor is the truncation, the cell
    // needs no wrapping, and the values are those of the general case below.
    c = static_cast<int32_t>(gx);
    r = static_cast<int32_t>(gy);
    fx = gx - static_cast<float>(c);
    fy = gy - static_cast<float>(r);
    c0 = c;
    r0 = r;
  } else {
    // Fractions from the floored floats: the same as gx - c wherever c is in range, and no
    // runaway fraction where the cell index saturates far outside it.
    const float cf = floor_float(gx);
    const float rf = floor_float(gy);
    c = sat_cast<int64_t>(cf);
    r = sat_cast<int64_t>(rf);
    fx = gx - cf;
    fy = gy - rf;
    c0 = wrap(c);
    r0 = wrap(r);
  }
  // The four corners of the cell, wrapped once: the next column or row after the last is 0.
  const int64_t c1 = c0 + 1 == size_ ? 0 : c0 + 1;
  const int64_t r1 = r0 + 1 == size_ ? 0 : r0 + 1;
  const auto at = [&](int64_t column, int64_t row) { return heights_[static_cast<std::size_t>(column + row * size_)]; };
  const float h00 = at(c0, r0);
  const float h10 = at(c1, r0);
  const float h01 = at(c0, r1);
  const float h11 = at(c1, r1);
  const float s = square_size_;
  if (((c ^ r) & 1) == 0) {
    if (fy >= fx) {
      return {h00 + fy * (h01 - h00) + fx * (h11 - h01), Vec3{h01 - h11, h00 - h01, s}};
    }
    return {h00 + fx * (h10 - h00) + fy * (h11 - h10), Vec3{h00 - h10, h10 - h11, s}};
  }
  if (fy >= 1.0f - fx) {
    return {h10 + (1.0f - fx) * (h01 - h11) + fy * (h11 - h10), Vec3{h01 - h11, h10 - h11, s}};
  }
  return {h10 + (1.0f - fx) * (h00 - h10) + fy * (h01 - h00), Vec3{h00 - h10, h00 - h01, s}};
}

std::optional<SegmentHit> HeightField::segment_hit(Vec3 p0, Vec3 p1) const {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(p0[i]) || !std::isfinite(p1[i])) return std::nullopt;
  }
  const float d0 = p0.z - height(p0.x, p0.y);
  if (d0 < 0.0f) return std::nullopt;

  // Only part of the segment can meet the surface: where it is below the highest sample (with
  // a margin) and inside the walk limit. Clipping to that part bounds the walk for segments of
  // any length; a segment that lies wholly inside it is walked exactly as given.
  double lo = 0.0;
  double hi = 1.0;
  const double ceiling = static_cast<double>(max_height_) + 1.0;
  if (p0.z > ceiling) {
    if (!(p1.z < ceiling)) return std::nullopt;
    lo = (static_cast<double>(p0.z) - ceiling) / (static_cast<double>(p0.z) - p1.z);
  }
  if (!clip_axis(p0.x, p1.x, kWalkLimit, lo, hi) || !clip_axis(p0.y, p1.y, kWalkLimit, lo, hi)) {
    return std::nullopt;
  }
  if (lo <= 0.0 && hi >= 1.0) return walk(p0, p1, d0);

  // Walk the clipped part as a segment of its own, its ends computed in double precision (the
  // whole segment's extent may not even be a float), and report fractions of the whole.
  auto at = [&](double t) {
    Vec3 q;
    for (int i = 0; i < 3; ++i) {
      q[i] = static_cast<float>(static_cast<double>(p0[i]) + (static_cast<double>(p1[i]) - p0[i]) * t);
    }
    return q;
  };
  const Vec3 q0 = at(lo);
  const Vec3 q1 = at(hi);
  const float dq = q0.z - height(q0.x, q0.y);
  // Entering the walked part already under the surface counts as starting below it.
  if (!(dq >= 0.0f)) return std::nullopt;
  auto hit = walk(q0, q1, dq);
  if (hit) hit->t = static_cast<float>(lo + static_cast<double>(hit->t) * (hi - lo));
  return hit;
}

std::optional<SegmentHit> HeightField::walk(Vec3 p0, Vec3 p1, float d0) const {
  const Vec3 dp = p1 - p0;
  auto at = [&](float s) { return Vec3{p0.x + dp.x * s, p0.y + dp.y * s, p0.z + dp.z * s}; };
  auto diff = [&](float s) {
    const Vec3 p = at(s);
    return p0.z + dp.z * s - height(p.x, p.y);
  };
  const float t_lo = 0.0f;
  const float t_hi = 1.0f;
  float prev_s = 0.0f;
  float prev_d = d0;

  auto test = [&](float s) -> std::optional<SegmentHit> {
    const float d = diff(s);
    if (d < 0.0f) {
      const float denom = prev_d - d;
      // The crossing lies between the two samples. With depths of a few denormal steps the
      // product below rounds to a whole step and the quotient can land far past `s` (even
      // past the segment's end): such a result is held to the interval.
      const float t = denom > 0.0f ? std::clamp(prev_s + (s - prev_s) * prev_d / denom, prev_s, s) : prev_s;
      const float x = p0.x + dp.x * t;
      const float y = p0.y + dp.y * t;
      const auto [h, n] = height_and_normal(x, y);
      return SegmentHit{t, Vec3{x, y, h}, bv_assets::math::normalize_or_zero(n)};
    }
    prev_s = s;
    prev_d = d;
    return std::nullopt;
  };

  auto grid_x = [&](float s) { return (p0.x + dp.x * s - origin_x_) / square_size_; };
  auto grid_y = [&](float s) { return (p0.y + dp.y * s - origin_y_) / square_size_; };
  Crossings xs((p0.x - origin_x_) / square_size_, (p1.x - origin_x_) / square_size_, t_lo, t_hi);
  Crossings ys((p0.y - origin_y_) / square_size_, (p1.y - origin_y_) / square_size_, t_lo, t_hi);
  // Inside the walk limit a segment crosses at most `lines` grid lines: a few thousand with the
  // usual square sizes, and below kMaxWalkLines with the smallest square allowed. The budget
  // stays as a last bound, so the walk can never stall the step.
  const double lines = 2.0 * std::ceil(2.0 * kWalkLimit / square_size_) + 8.0;
  int64_t budget = std::min(sat_cast<int64_t>(lines), kMaxWalkLines);

  float a = t_lo;
  for (;;) {
    float b = t_hi;
    bool last = true;
    if (xs.active() && (!ys.active() || xs.value() <= ys.value())) {
      b = xs.value();
      xs.advance();
      last = false;
    } else if (ys.active()) {
      b = ys.value();
      ys.advance();
      last = false;
    }
    if (b - a > 0.0f) {
      const float mid = (a + b) * 0.5f;
      const float gxm = grid_x(mid);
      const float gym = grid_y(mid);
      const float cf = floor_float(gxm);
      const float rf = floor_float(gym);
      const bool odd = ((sat_cast<int64_t>(cf) ^ sat_cast<int64_t>(rf)) & 1) != 0;
      auto measure = [&](float s) {
        const float fx = grid_x(s) - cf;
        const float fy = grid_y(s) - rf;
        return odd ? fx + fy - 1.0f : fx - fy;
      };
      const float ma = measure(a);
      const float mb = measure(b);
      if (ma * mb < 0.0f) {
        const float m = a + (b - a) * ma / (ma - mb);
        if (auto hit = test(m)) return hit;
      }
      if (auto hit = test(b)) return hit;
    }
    a = std::max(a, b);
    if (last || --budget < 0) break;
  }
  return std::nullopt;
}

}  // namespace bv_game::terrain
