#include "bv_game/terrain.hpp"
#include "bv_game/terrain_lanes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>
#include <random>

namespace {

using bv_game::terrain::HeightField;
using bv_game::terrain::Vec3;

// A 4 x 4 field, square size 2, origin (-4, -4), heights h(c, r) = c + 10 r.
HeightField ramp_field() {
  std::vector<float> h(16);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) h[static_cast<std::size_t>(c + r * 4)] = static_cast<float>(c + 10 * r);
  }
  return HeightField(std::move(h), 4, 2.0f);
}

TEST(HeightField, BuildsFromTerrainSamples) {
  bv_assets::terrain::Terrain t;
  t.block_shift = 2;
  t.heights.assign(16, 0);
  t.heights[0] = 65535;
  t.heights[5] = 32;
  const HeightField f = HeightField::from_terrain(t, 8.0f);
  EXPECT_EQ(f.size(), 4);
  EXPECT_EQ(f.origin_x(), -16.0f);
  EXPECT_EQ(f.origin_y(), -16.0f);
  EXPECT_EQ(f.heights()[0], 2047.96875f);
  EXPECT_EQ(f.heights()[5], 1.0f);
  EXPECT_EQ(f.height(-16.0f, -16.0f), 2047.96875f);
  // A square size from data that would divide by zero falls back to the default.
  EXPECT_EQ(HeightField::from_terrain(t, 0.0f).square_size(), 8.0f);
  EXPECT_EQ(HeightField::from_terrain(t, -3.0f).square_size(), 8.0f);
  EXPECT_EQ(HeightField::from_terrain(t, NAN).square_size(), 8.0f);
  EXPECT_EQ(HeightField::from_terrain(t, 3e38f).square_size(), 8.0f);  // grid would overflow
  // Positive squares below the minimum are raised to it.
  EXPECT_EQ(HeightField::from_terrain(t, 1e-40f).square_size(), HeightField::kMinSquareSize);
  EXPECT_EQ(HeightField::from_terrain(t, 1e-22f).square_size(), HeightField::kMinSquareSize);
  EXPECT_EQ(HeightField::from_terrain(t, 0.25f).square_size(), HeightField::kMinSquareSize);
  EXPECT_EQ(HeightField::from_terrain(t, 1.5f).square_size(), 1.5f);
  // Missing samples read as 0.
  t.heights.resize(3);
  EXPECT_EQ(HeightField::from_terrain(t, 8.0f).heights().size(), 16u);
}

TEST(HeightField, TrianglesFollowTheCheckerboard) {
  const HeightField f = ramp_field();
  // Cell (0, 0), even: h00 = 0, h10 = 1, h01 = 10, h11 = 11. On a plane every triangle gives it.
  EXPECT_FLOAT_EQ(f.height(-3.0f, -3.0f), 0.5f + 5.0f);
  // Grid lines belong to the cell on their upper side; fx = fy in an even cell uses the first
  // triangle, whose normal is (h01 - h11, h00 - h01, s).
  auto [h, n] = f.height_and_normal(-2.0f, -2.0f);  // exactly on the corner (1, 1)
  EXPECT_FLOAT_EQ(h, 11.0f);
  // A bumped field tells the triangles apart.
  std::vector<float> bump(16, 0.0f);
  bump[1 + 1 * 4] = 4.0f;  // sample (1, 1)
  const HeightField g(bump, 4, 1.0f);  // origin (-2, -2)
  // Cell (0, 0) even, diagonal (0,0)-(1,1): at fx = 0.75, fy = 0.25 (below the diagonal) the
  // height is h00 + fx (h10 - h00) + fy (h11 - h10) = 0.25 * 4.
  auto [h1, n1] = g.height_and_normal(-2.0f + 0.75f, -2.0f + 0.25f);
  EXPECT_FLOAT_EQ(h1, 1.0f);
  EXPECT_EQ(n1, (Vec3{0.0f, -4.0f, 1.0f}));
  // Cell (1, 0) odd, diagonal (1,0)-(0,1): h10 = 0, h01 = 4 (sample (1,1)), others 0.
  auto [h2, n2] = g.height_and_normal(-1.0f + 0.25f, -2.0f + 0.5f);  // fy < 1 - fx
  EXPECT_FLOAT_EQ(h2, 0.5f * 4.0f);
  EXPECT_EQ(n2, (Vec3{0.0f, -4.0f, 1.0f}));
  auto [h3, n3] = g.height_and_normal(-1.0f + 0.75f, -2.0f + 0.5f);  // fy >= 1 - fx
  EXPECT_FLOAT_EQ(h3, (1.0f - 0.75f) * 4.0f);
  EXPECT_EQ(n3.z, 1.0f);
  // At fx = fy the even cell's first triangle applies: normal (h01 - h11, h00 - h01, s).
  auto [h4, n4] = g.height_and_normal(-2.0f + 0.5f, -2.0f + 0.5f);
  EXPECT_FLOAT_EQ(h4, 2.0f);
  EXPECT_EQ(n4, (Vec3{-4.0f, 0.0f, 1.0f}));
}

TEST(HeightField, RepeatsOutsideTheSquare) {
  const HeightField f = ramp_field();
  const float span = 4 * 2.0f;
  for (float x : {-3.3f, 0.7f, 2.9f}) {
    for (float y : {-1.1f, 1.9f}) {
      EXPECT_FLOAT_EQ(f.height(x + span, y), f.height(x, y));
      EXPECT_FLOAT_EQ(f.height(x - 3 * span, y + span), f.height(x, y));
    }
  }
  // Far away and not-a-number coordinates stay defined.
  EXPECT_TRUE(std::isfinite(f.height(1e30f, -1e30f)));
  (void)f.height(NAN, 0.0f);
}

TEST(HeightField, WrapsAtTheLastRowAndColumnForEverySide) {
  // Sides that are powers of two and sides that are not: the cell after the last column and
  // row is the first, and a point whole grid spans further away lies on the same ground (an
  // even number of cells in all, since the triangles' split alternates from cell to cell).
  for (const int side : {1, 3, 4, 5, 8}) {
    std::vector<float> h(static_cast<std::size_t>(side * side));
    for (int i = 0; i < side * side; ++i) h[static_cast<std::size_t>(i)] = static_cast<float>((i * 7) % 11);
    const HeightField f(std::move(h), side, 2.0f);
    const float span = 2.0f * static_cast<float>(side);
    const float last = f.origin_x() + span - 0.5f;  // inside the last cell
    const auto expect_same = [&](float x, float y, float x2, float y2) {
      const auto [a, na] = f.height_and_normal(x, y);
      const auto [b, nb] = f.height_and_normal(x2, y2);
      EXPECT_EQ(a, b) << "side " << side << " at " << x << ", " << y;
      EXPECT_EQ(na, nb) << "side " << side << " at " << x << ", " << y;
    };
    expect_same(last, last, last - span, last - span);
    // The height alone, inside the last cell too, is the first of height and normal.
    for (const float y : {last, f.origin_y() + 0.5f}) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(f.height(last, y)),
                std::bit_cast<std::uint32_t>(f.height_and_normal(last, y).first))
          << "side " << side;
    }
    expect_same(last, f.origin_y() + 0.5f, last + 2 * span, f.origin_y() + 0.5f - 4 * span);
    // The last cell's far corner is the first sample.
    EXPECT_EQ(f.height(f.origin_x() + span, f.origin_y() + span), f.heights()[0]) << "side " << side;
  }
}

TEST(HeightField, PointsInsideTheGridAgreeBitForBitWithTheirImagesOutsideIt) {
  // Points inside the grid and the same points two grid spans away, where the cell index must
  // be floored and wrapped: on a lattice of 1/64 every coordinate and fraction is exact, so the
  // ground must be the same to the bit, the cell edges and the diagonals included.
  constexpr int kSide = 16;
  std::vector<float> h(kSide * kSide);
  std::mt19937 rng(11);
  for (float& v : h) v = static_cast<float>(rng() % 4000) / 64.0f - 20.0f;
  const HeightField f(std::move(h), kSide, 8.0f);
  const float span = 8.0f * kSide;
  std::uniform_int_distribution<int> lattice(0, kSide * 8 * 64 - 1);
  for (int n = 0; n < 4000; ++n) {
    float x = f.origin_x() + static_cast<float>(lattice(rng)) / 64.0f;
    float y = f.origin_y() + static_cast<float>(lattice(rng)) / 64.0f;
    if (n % 4 == 0) x = f.origin_x() + 8.0f * static_cast<float>(rng() % kSide);  // on a cell edge
    if (n % 8 == 1) y = x - f.origin_x() + f.origin_y();                       // on a diagonal
    const auto [inside, inside_normal] = f.height_and_normal(x, y);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(inside), std::bit_cast<std::uint32_t>(f.height(x, y))) << x << ", " << y;
    for (const auto& [dx, dy] : {std::pair{2.0f, 0.0f}, {0.0f, -2.0f}, {-2.0f, 2.0f}}) {
      const auto [away, away_normal] = f.height_and_normal(x + dx * span, y + dy * span);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(inside), std::bit_cast<std::uint32_t>(away)) << x << ", " << y;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(inside), std::bit_cast<std::uint32_t>(f.height(x + dx * span, y + dy * span)))
          << x << ", " << y;
      ASSERT_EQ(inside_normal, away_normal) << x << ", " << y;
    }
  }
}

TEST(HeightField, FourHeightsAtOnceAreEachHeightToTheBit) {
  // Lanes on a lattice of 1/64 (cell edges and diagonals, where a triangle's test is an
  // equality), in the last cell of sides that are and are not powers of two, and groups with a
  // lane outside the grid, at a NaN or at infinity, which are asked one point at a time.
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::mt19937 rng(5);
  for (const int side : {3, 5, 16}) {
    std::vector<float> h(static_cast<std::size_t>(side * side));
    // Heights off the lattice, so the two triangles' planes round apart even where they meet.
    std::uniform_real_distribution<float> height(-20.0f, 60.0f);
    for (float& v : h) v = height(rng);
    const HeightField f(std::move(h), side, 8.0f);
    std::uniform_int_distribution<int> lattice(1, side * 8 * 64 - 1);
    std::vector<std::pair<float, float>> points;
    for (int n = 0; n < 2000; ++n) {
      float x = f.origin_x() + static_cast<float>(lattice(rng)) / 64.0f;
      float y = f.origin_y() + static_cast<float>(lattice(rng)) / 64.0f;
      if (n % 5 == 0) x = f.origin_x() + 8.0f * static_cast<float>(1 + rng() % (side - 1));  // on a cell edge
      if (n % 7 == 1) y = x - f.origin_x() + f.origin_y();                                  // on a diagonal
      if (n % 7 == 2) y = f.origin_y() + 8.0f * static_cast<float>(side) - (x - f.origin_x());  // the other one
      if (n % 11 == 3) x = f.origin_x() + 8.0f * static_cast<float>(side) - 0.25f;          // the last column
      if (n % 13 == 4) y = f.origin_y() + 8.0f * static_cast<float>(side) - 0.25f;          // the last row
      if (n % 97 == 5) x = f.origin_x() - 3.0f;                                             // outside
      if (n % 89 == 6) y = kNan;
      if (n % 83 == 7) x = kInf;
      points.emplace_back(x, y);
    }
    for (std::size_t i = 0; i + 4 <= points.size(); i += 4) {
      float x[4];
      float y[4];
      for (std::size_t k = 0; k < 4; ++k) {
        x[k] = points[i + k].first;
        y[k] = points[i + k].second;
      }
      float out[4];
      bv_game::terrain::heights4(f, x, y, out);
      for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k]), std::bit_cast<std::uint32_t>(f.height(x[k], y[k])))
            << "side " << side << " at " << x[k] << ", " << y[k];
      }
    }
  }
}

TEST(HeightFieldSegment, VerticalAndTouchingAndStartBelow) {
  const HeightField flat(std::vector<float>(16, 5.0f), 4, 2.0f);
  // Vertical: tested at fraction 1 only, the crossing interpolated between 0 and 1.
  auto hit = flat.segment_hit(Vec3{0.3f, 0.3f, 10.0f}, Vec3{0.3f, 0.3f, 0.0f});
  ASSERT_TRUE(hit);
  EXPECT_FLOAT_EQ(hit->t, 0.5f);
  EXPECT_FLOAT_EQ(hit->point.z, 5.0f);
  EXPECT_EQ(hit->normal, (Vec3{0, 0, 1}));
  // Touching at the end is not crossing.
  EXPECT_FALSE(flat.segment_hit(Vec3{0, 0, 10}, Vec3{1, 1, 5}));
  // Start below the surface: none, even when the segment leaves and re-enters.
  EXPECT_FALSE(flat.segment_hit(Vec3{0, 0, 4}, Vec3{3, 0, 4}));
  // Above all the way.
  EXPECT_FALSE(flat.segment_hit(Vec3{-100, 0, 6}, Vec3{100, 3, 5.5f}));
  // Not finite: none.
  EXPECT_FALSE(flat.segment_hit(Vec3{0, 0, 10}, Vec3{INFINITY, 0, -10}));
  EXPECT_FALSE(flat.segment_hit(Vec3{0, 0, NAN}, Vec3{0, 0, -10}));
}

TEST(HeightFieldSegment, HitPointLiesOnTheSurface) {
  const HeightField f = ramp_field();
  auto hit = f.segment_hit(Vec3{-3.5f, -3.9f, 40.0f}, Vec3{3.0f, 2.0f, -5.0f});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->point.z, f.height(hit->point.x, hit->point.y));
  const float seg_z = 40.0f + (-45.0f) * hit->t;
  EXPECT_NEAR(hit->point.z, seg_z, 1e-3f);
  EXPECT_NEAR(bv_assets::math::length(hit->normal), 1.0f, 1e-6f);
}

TEST(HeightFieldSegment, HugeSegmentsAreClippedNotWalked) {
  const HeightField f = ramp_field();  // 2 units per square: a naive walk would take 1e30 cells
  auto hit = f.segment_hit(Vec3{0.1f, 0.2f, 50.0f}, Vec3{1e30f, 3e29f, -1e30f});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->point.z, f.height(hit->point.x, hit->point.y), 1e-3f);
  EXPECT_FALSE(f.segment_hit(Vec3{-3e38f, 1.0f, 100.0f}, Vec3{3e38f, 2.0f, 100.0f}));
  // A long horizontal skim above the ramp's lowest row walks only the clipped part.
  std::vector<float> low(16, 0.0f);
  const HeightField flat(low, 4, 0.5f);
  EXPECT_FALSE(flat.segment_hit(Vec3{-3e38f, 1.0f, 0.5f}, Vec3{3e38f, -1.0f, 0.5f}));
  auto skim = flat.segment_hit(Vec3{-1e6f, 1.0f, 0.5f}, Vec3{1e6f, -1.0f, -0.5f});
  ASSERT_TRUE(skim);
  EXPECT_NEAR(skim->t, 0.5f, 1e-6f);
  EXPECT_NEAR(skim->point.x, 0.0f, 2.0f);
}

TEST(HeightFieldSegment, TinySquaresStopAtTheWalkBound) {
  // 0.01-unit squares would have a skim across the world cross millions of grid lines; they
  // are raised to the minimum, with which no walk inside the limit reaches its bound.
  const HeightField tiny(std::vector<float>(16, 0.0f), 4, 0.01f);
  EXPECT_EQ(tiny.square_size(), HeightField::kMinSquareSize);
  EXPECT_LT(2.0 * std::ceil(2.0 * HeightField::kWalkLimit / HeightField::kMinSquareSize) + 8.0,
            static_cast<double>(HeightField::kMaxWalkLines));
  EXPECT_FALSE(tiny.segment_hit(Vec3{-10000, 3, 0.5f}, Vec3{10000, -3, 0.4f}));
  // Near the start the walk is exact: the same segment dipping early still hits.
  auto hit = tiny.segment_hit(Vec3{-10000, 3, 0.5f}, Vec3{-9999, 3, -0.5f});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->t, 0.5f, 1e-3f);
}

TEST(HeightFieldSegment, HitsStayOnTheSegmentWhenDepthsAreDenormal) {
  // From the segment_hit fuzz corpus: over flat ground the start lies a denormal height above
  // it and the end a denormal depth below; the interpolated crossing came out at t = 1.00001.
  const HeightField flat(std::vector<float>(16, 0.0f), 4, 8.0f);
  const Vec3 start{0.0f, 0.0f, 0x1.818p-127f};
  const Vec3 end{-672.375f, -0x1.7ffep-134f, -0x1.f8p-144f};
  const auto hit = flat.segment_hit(start, end);
  ASSERT_TRUE(hit);
  EXPECT_GE(hit->t, 0.0f);
  EXPECT_LE(hit->t, 1.0f);
}

// Reference: the first sample along the segment that is clearly under the surface.
std::optional<float> first_under(const HeightField& f, Vec3 a, Vec3 b, int samples, float margin) {
  for (int i = 0; i <= samples; ++i) {
    const float s = static_cast<float>(i) / static_cast<float>(samples);
    const Vec3 p = a + (b - a) * s;
    if (p.z - f.height(p.x, p.y) < -margin) return s;
  }
  return std::nullopt;
}

TEST(HeightFieldSegment, AgreesWithDenseSamplingOnRandomSegments) {
  std::mt19937 gen(99);
  std::uniform_real_distribution<float> height(0.0f, 20.0f);
  std::vector<float> h(64);
  for (float& v : h) v = height(gen);
  const HeightField f(h, 8, 3.0f);  // 24 x 24 units, repeating
  std::uniform_real_distribution<float> xy(-40.0f, 40.0f);
  std::uniform_real_distribution<float> z(-5.0f, 30.0f);
  int hits = 0;
  for (int i = 0; i < 400; ++i) {
    Vec3 a{xy(gen), xy(gen), z(gen)};
    const Vec3 b{xy(gen), xy(gen), z(gen)};
    if (a.z < f.height(a.x, a.y)) a.z = f.height(a.x, a.y) + 1.0f;
    const auto hit = f.segment_hit(a, b);
    constexpr int kSamples = 4000;
    const auto under = first_under(f, a, b, kSamples, 1e-2f);
    if (under) {
      ASSERT_TRUE(hit) << i;
      EXPECT_LE(hit->t, *under + 1e-4f) << i;
    }
    if (hit) {
      ++hits;
      // Nothing clearly under the surface before the reported crossing, and the crossing is
      // where the segment meets the surface.
      const auto earlier = first_under(f, a, a + (b - a) * hit->t, kSamples, 1e-2f);
      EXPECT_FALSE(earlier) << i;
      const Vec3 p = a + (b - a) * hit->t;
      EXPECT_NEAR(p.z, hit->point.z, 2e-3f) << i;
    }
  }
  EXPECT_GT(hits, 100);
}

}  // namespace
