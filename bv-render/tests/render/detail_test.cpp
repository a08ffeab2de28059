// Detail levels: the level a projected size picks, the skipped levels, the usable levels and
// the scale of the model matrix.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "bv_render/render/detail.hpp"

namespace {

namespace detail = bv_render::render::detail;
using bv_render::shapes::LodGroup;

// A shape of radius 1 at distance 1 projects to exactly the detail scale.
struct Case {
  const char* name;
  std::vector<float> sizes;
  float projected;
  std::uint32_t skipped;
  std::int32_t last;
  std::uint32_t level;
};

TEST(InstanceDetail, PicksTheFirstLevelTheProjectedSizeExceeds) {
  const Case cases[] = {
      {"between the first two sizes", {200, 100, 50, -1}, 150, 0, 3, 1},
      {"above the finest", {200, 100, 50, -1}, 300, 0, 3, 0},
      {"below the smallest size: just above it", {200, 100, 50, -1}, 10, 0, 3, 2},
      {"equal to a size takes the next", {200, 100, 50}, 100, 0, 2, 2},
      {"a near instance skips one level", {200, 100, 50, -1}, 300, 1, 2, 1},
      {"skipped levels stop at the last drawable one", {200, 100, 50, -1}, 300, 5, 2, 2},
      {"never past the last drawable level", {200, 100, 50}, 60, 0, 1, 1},
      {"a negative last level draws the finest", {200, 100, 50}, 10, 3, -1, 0},
      {"no sizes", {}, 10, 0, 0, 0},
  };
  bv_render::render::RenderSettings settings;
  for (const Case& c : cases) {
    LodGroup lod;
    lod.sizes = c.sizes;
    lod.radius = 1.0f;
    lod.smallest_visible_size = 50.0f;
    lod.smallest_visible_level = c.last;
    settings.skipped_detail_levels = c.skipped;
    const bv_render::render::view::Mat4 model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    EXPECT_EQ(detail::instance_detail(lod, model, {0, 0, 0}, settings, c.projected), c.level) << c.name;
  }
}

TEST(InstanceDetail, ScaleDistanceAndAdjustMoveTheProjectedSize) {
  LodGroup lod;
  lod.sizes = {200, 100, 50};
  lod.radius = 10.0f;
  lod.smallest_visible_level = 2;
  bv_render::render::RenderSettings settings;
  // Radius 10 at distance 1: 10 x the scale; the scale 15 projects 150 (level 1).
  const bv_render::render::view::Mat4 near{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
  EXPECT_EQ(detail::instance_detail(lod, near, {0, 0, 0}, settings, 15.0f), 1u);
  // Twice as far but scaled by 2 in every axis: the same level.
  bv_render::render::view::Mat4 scaled{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 2, 0, 1};
  EXPECT_EQ(detail::instance_detail(lod, scaled, {0, 0, 0}, settings, 15.0f), 1u);
  // A column that is not a number is passed over: the scale of the others counts.
  scaled[0] = NAN;
  EXPECT_EQ(detail::instance_detail(lod, scaled, {0, 0, 0}, settings, 15.0f), 1u);
  // A detail adjust of 2 doubles the projected size: 300 draws the finest level.
  settings.detail_adjust = 2.0f;
  EXPECT_EQ(detail::instance_detail(lod, near, {0, 0, 0}, settings, 15.0f), 0u);
}

TEST(DetailScale, ViewportAndFieldOfView) {
  // 640 x 480 at 90 degrees: 1 x 240 / tan(45).
  EXPECT_NEAR(detail::detail_scale(640, 480, 90.0f), 240.0f, 1e-3f);
  EXPECT_NEAR(detail::detail_scale(1280, 720, 60.0f), 2.0f * 360.0f / std::tan(0.5235988f), 1e-2f);
  EXPECT_NEAR(detail::detail_scale(640, 2, 0.0f), 10000.0f, 1e-2f) << "tan below 0.0001 counts as 0.0001";
}

}  // namespace
