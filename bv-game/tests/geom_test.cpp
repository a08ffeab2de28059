#include "bv_game/geom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace {

using namespace bv_game::geom;

const Aabb kUnit{{-1, -1, -1}, {1, 1, 1}};

TEST(SegmentAabb, SlabCases) {
  // Parallel to x and outside the box on y: misses.
  EXPECT_FALSE(segment_aabb({-5, 2, 0}, {5, 2, 0}, kUnit));
  // Parallel to x inside the y and z slabs: the x slab decides; enters the -x face.
  auto hit = segment_aabb({-5, 0.5f, 0}, {5, 0.5f, 0}, kUnit);
  ASSERT_TRUE(hit);
  EXPECT_FLOAT_EQ(hit->first, 0.4f);
  EXPECT_EQ(hit->second, (Vec3{-1, 0, 0}));
  // Coming down onto the top face.
  hit = segment_aabb({0, 0, 3}, {0, 0, -3}, kUnit);
  ASSERT_TRUE(hit);
  EXPECT_FLOAT_EQ(hit->first, 1.0f / 3.0f);
  EXPECT_EQ(hit->second, (Vec3{0, 0, 1}));
  // Stops short of the box.
  EXPECT_FALSE(segment_aabb({-5, 0, 0}, {-2, 0, 0}, kUnit));
  // Starts inside: t = 0 with the reversed direction.
  hit = segment_aabb({0, 0, 0}, {2, 0, 0}, kUnit);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first, 0.0f);
  EXPECT_EQ(hit->second, (Vec3{-1, -0.0f, -0.0f}));
  // Zero length inside: t = 0, normal (-0, -0, -1).
  hit = segment_aabb({0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, kUnit);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first, 0.0f);
  EXPECT_EQ(hit->second, (Vec3{-0.0f, -0.0f, -1.0f}));
  EXPECT_TRUE(std::signbit(hit->second.x));
  // Zero length outside: misses.
  EXPECT_FALSE(segment_aabb({3, 0, 0}, {3, 0, 0}, kUnit));
  // Grazing an edge counts.
  EXPECT_TRUE(segment_aabb({-5, 1, 1}, {5, 1, 1}, kUnit));
}

TEST(TriBoxOverlap, EdgeCases) {
  const Vec3 h{1, 1, 1};
  // Touching the +x face exactly.
  EXPECT_TRUE(tri_box_overlap(h, {Vec3{1, 0, 0}, Vec3{2, 1, 0}, Vec3{2, -1, 0}}));
  // Just beyond it.
  EXPECT_FALSE(tri_box_overlap(h, {Vec3{1.01f, 0, 0}, Vec3{2, 1, 0}, Vec3{2, -1, 0}}));
  // A large triangle through the box with no vertex inside.
  EXPECT_TRUE(tri_box_overlap(h, {Vec3{-10, -10, 0}, Vec3{10, -10, 0}, Vec3{0, 10, 0}}));
  // Separated only by the triangle's plane.
  EXPECT_FALSE(tri_box_overlap(h, {Vec3{3.1f, 0, 0}, Vec3{0, 3.1f, 0}, Vec3{0, 0, 3.1f}}));
  EXPECT_TRUE(tri_box_overlap(h, {Vec3{3, 0, 0}, Vec3{0, 3, 0}, Vec3{0, 0, 3}}));  // corner touch
  EXPECT_TRUE(tri_box_overlap(h, {Vec3{2.9f, 0, 0}, Vec3{0, 2.9f, 0}, Vec3{0, 0, 2.9f}}));
  // Separated only by an edge cross axis: a sliver passing by a box corner.
  EXPECT_FALSE(tri_box_overlap(h, {Vec3{2.2f, 0, -5}, Vec3{0, 2.2f, -5}, Vec3{1.1f, 1.1f, 5}}));
  // Degenerate (a line) crossing the box: overlaps once the other axes pass.
  EXPECT_TRUE(tri_box_overlap(h, {Vec3{-3, 0, 0}, Vec3{3, 0, 0}, Vec3{0, 0, 0}}));
}

TEST(SegmentTriangle, HitsInsideAndMissesOutside) {
  const Triangle tri{Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 2, 0}};
  auto t = segment_triangle({0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, tri);
  ASSERT_TRUE(t);
  EXPECT_FLOAT_EQ(*t, 0.5f);
  EXPECT_TRUE(segment_triangle({0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, tri));  // either side
  EXPECT_FALSE(segment_triangle({1.5f, 1.5f, 1}, {1.5f, 1.5f, -1}, tri));  // u + v > 1
  EXPECT_FALSE(segment_triangle({0.5f, 0.5f, 3}, {0.5f, 0.5f, 1}, tri));  // stops short
  EXPECT_FALSE(segment_triangle({-1, 0.5f, 0}, {3, 0.5f, 0}, tri));  // in the plane
  // Exactly on an edge counts.
  EXPECT_TRUE(segment_triangle({1, 0, 1}, {1, 0, -1}, tri));
}

TEST(GeomTransforms, MissionTransform) {
  const std::vector<float> pos{1, 2, 3};
  const std::vector<float> rot{0, 0, 1, 90};
  const std::vector<float> scale{2, 3, 4};
  Affine a = mission_transform(pos, rot, {});
  const Vec3 x = a.transform_vector({1, 0, 0});
  EXPECT_NEAR(x.x, 0.0f, 1e-6f);
  EXPECT_NEAR(x.y, -1.0f, 1e-6f);
  EXPECT_EQ(a.translation, (Vec3{1, 2, 3}));
  // A zero axis: no rotation; scale multiplies the columns.
  a = mission_transform(pos, std::vector<float>{0, 0, 0, 90}, scale);
  EXPECT_EQ(a.transform_point({1, 1, 1}), (Vec3{3, 5, 7}));
  // Too few values: origin, no rotation, unit scale.
  a = mission_transform(std::vector<float>{5, 6}, std::vector<float>{0, 0, 1}, std::vector<float>{2, 2});
  EXPECT_EQ(a, Affine::identity());
  // Rotation and scale together: columns of the rotation times their scale.
  a = mission_transform({}, rot, scale);
  const Vec3 y = a.transform_vector({0, 1, 0});
  EXPECT_NEAR(y.x, 3.0f, 1e-5f);
  EXPECT_NEAR(y.y, 0.0f, 1e-5f);
}

TEST(GeomTransforms, RowsAndBoxes) {
  const Affine a = affine_from_rows({{{0, -1, 0, 10}, {1, 0, 0, 20}, {0, 0, 1, 30}}});
  EXPECT_EQ(a.transform_point({1, 0, 0}), (Vec3{10, 21, 30}));
  const Aabb box{{0, 0, 0}, {2, 1, 1}};
  const Aabb t = box.transformed(a);
  EXPECT_EQ(t.min, (Vec3{9, 20, 30}));
  EXPECT_EQ(t.max, (Vec3{10, 22, 31}));
  EXPECT_TRUE(box.valid());
  EXPECT_FALSE((Aabb{{0, 0, 1}, {1, 1, 0}}).valid());
  EXPECT_TRUE(box.overlaps(Aabb{{2, 1, 1}, {3, 3, 3}}));  // touching corners
  EXPECT_FALSE(box.overlaps(Aabb{{2.1f, 0, 0}, {3, 3, 3}}));
}

TEST(GeomTransforms, BoxesMatchTheirCornersBitForBit) {
  // The box of the eight transformed corners, walked corner by corner: the transform must give
  // the very same bits, zeros' signs and infinities included (a NaN's sign bit is the
  // compiler's choice of operand order, so NaNs only need to be NaNs).
  const auto by_corners = [](const Aabb& box, const Affine& t) {
    Aabb out;
    for (int i = 0; i < 8; ++i) {
      const Vec3 p = t.transform_point(
          {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z});
      for (int k = 0; k < 3; ++k) {
        out.min[k] = i == 0 ? p[k] : std::min(out.min[k], p[k]);
        out.max[k] = i == 0 ? p[k] : std::max(out.max[k], p[k]);
      }
    }
    return out;
  };
  const auto bits = [](const Vec3& v) {
    std::array<std::uint32_t, 3> out{};
    for (int k = 0; k < 3; ++k) out[k] = std::isnan(v[k]) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(v[k]);
    return out;
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-50.0f, 50.0f);
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e38f, INFINITY, NAN};
  for (int n = 0; n < 20000; ++n) {
    auto pick = [&] { return n % 4 == 0 ? specials[rng() % std::size(specials)] : value(rng); };
    const Aabb box{{pick(), pick(), pick()}, {pick(), pick(), pick()}};
    Affine t;
    for (auto& c : t.matrix.cols) c = {pick(), pick(), pick()};
    t.translation = {pick(), pick(), pick()};
    if (n % 8 == 1) t.translation = {0.0f, -0.0f, 0.0f};
    const Aabb want = by_corners(box, t);
    const Aabb got = box.transformed(t);
    ASSERT_EQ(bits(got.min), bits(want.min)) << "case " << n;
    ASSERT_EQ(bits(got.max), bits(want.max)) << "case " << n;
  }
}

}  // namespace
