/*
 * Checks the tank preview and the vertical field of view: shapes written to a temporary directory
 * are read back by path, so the turret's placement comes from the file's own nodes.
 */
#include <gtest/gtest.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/objectview.hpp"
#include "bv_render/testing/files.hpp"

namespace {

namespace ov = bv_render::objectview;

TEST(ObjectView, TurretMountsAtTheSeatOnly) {
  bv_base::testing::TempDir dir("objectview");
  auto tank = bv_render::testing::box_shape(1.0f, "hull", 0);
  bv_render::testing::write_shape(dir.path() / "plain.dts", tank);
  tank.nodes.push_back({"CODESEAT", 0u, {}, {1, 2, 3}});
  // The added node must be counted in the sub-shape, and the rotation table grown to one entry per
  // node, before the shape is written.
  tank.sub_shapes[0].node_count = 2;
  tank.node_rotations.resize(tank.nodes.size());
  bv_render::testing::write_shape(dir.path() / "seated.dts", tank);

  EXPECT_EQ(ov::ObjectView::tank_preview(dir.path() / "plain.dts", "turret.dts").size(), 1u);
  // A missing hull file still gives one entry, the same as a hull without the seat node.
  EXPECT_EQ(ov::ObjectView::tank_preview(dir.path() / "missing.dts", "turret.dts").size(), 1u);
  const auto seated = ov::ObjectView::tank_preview(dir.path() / "seated.dts", "turret.dts");
  ASSERT_EQ(seated.size(), 2u);
  EXPECT_EQ(seated[1].shape, std::filesystem::path("turret.dts"));
  EXPECT_EQ(seated[1].model[12], 1.0f);
  EXPECT_EQ(seated[1].model[13], 2.0f);
  EXPECT_EQ(seated[1].model[14], 3.0f);
  EXPECT_EQ(ov::shape_center(dir.path() / "seated.dts"), (std::array<float, 3>{0, 0, 1}));
  EXPECT_FALSE(ov::shape_center(dir.path() / "missing.dts"));
}

TEST(ObjectView, VerticalFieldOfViewFollowsTheAspect) {
  // The angle goes in as horizontal radians and comes out as vertical degrees: 2 x
  // atan(tan(0.4488) / 2) is 0.4726 rad, or 27.08; at aspect 1 the angle is only converted.
  EXPECT_NEAR(ov::vertical_fov_deg(0.8976f, 2.0f), 27.08f, 0.01f);
  EXPECT_NEAR(ov::vertical_fov_deg(0.8976f, 1.0f), 51.43f, 0.01f);
}

}  // namespace
