// Ray casts through terrain, tanks and statics, rewound tanks, and a bot's line of sight.
#include "bv_game/raycast.hpp"
#include "bv_game/world.hpp"
#include "bv_game/testing/scenario.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace {

using bv_game::TankId;
using bv_game::TriggerId;
using bv_game::ai::line_of_sight;
using bv_game::ai::TargetInfo;
using bv_game::data::TankParams;
using bv_game::raycast::ray_cast_back;
using bv_game::raycast::segment_hit_point;
using bv_game::geom::Affine;
using bv_game::geom::Mat3;
using bv_game::geom::Vec3;
using bv_game::statics::StaticShape;
using bv_game::world::HitTarget;
using bv_game::world::World;
namespace hit = bv_game::world::hit;

using bv_game::testing::arena;
using bv_game::testing::at;
using bv_game::testing::box_shape;
using bv_game::testing::tank_params;

// A one-sided wall in the plane x = `x`, from y -5..5 and z 0..5, as two triangles.
std::shared_ptr<const StaticShape> wall(float x) {
  auto shape = std::make_shared<StaticShape>();
  shape->triangles = {{Vec3{x, -5, 0}, Vec3{x, 5, 0}, Vec3{x, 5, 5}}, {Vec3{x, -5, 0}, Vec3{x, 5, 5}, Vec3{x, -5, 5}}};
  shape->bounds = {{x, -5, 0}, {x, 5, 5}};
  return shape;
}

TEST(RayCast, TerrainWinsATieWithATank) {
  // A tank sunk so that the top of its box is level with the ground: a vertical ray meets
  // both at the middle of the segment.
  World bare;
  bare.add_tank_at(tank_params(), {0, 0, -2.6f}, Mat3{});
  const auto tank_only = ray_cast_back(bare, {0, 0, 1}, {0, 0, -1}, false, TankId{}, 0.0f);
  ASSERT_TRUE(tank_only);
  ASSERT_TRUE(std::holds_alternative<hit::Tank>(tank_only->target));
  ASSERT_EQ(tank_only->t, 0.5f);

  World world = arena();
  world.add_tank_at(tank_params(), {0, 0, -2.6f}, Mat3{});
  const auto hit = ray_cast_back(world, {0, 0, 1}, {0, 0, -1}, false, TankId{}, 0.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->t, 0.5f);
  EXPECT_TRUE(std::holds_alternative<hit::Terrain>(hit->target));
  EXPECT_EQ(hit->point, (Vec3{0, 0, 0}));
}

TEST(RayCast, NearestOfTerrainTankAndStatic) {
  World world = arena();
  const TankId tank = world.add_tank_at(tank_params(), {10, 0, 0}, Mat3{});
  const uint32_t wall_index = world.add_static(box_shape({5, -5, 0}, {6, 5, 5}), Affine{});
  // A slanted ray: wall at x = 5 first, then the tank (x = 8.7), then the ground.
  const Vec3 start{0, 0, 1};
  const Vec3 end{20, 0, -1};
  const auto first = ray_cast_back(world, start, end, false, TankId{}, 0.0f);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->target, HitTarget{hit::Static{wall_index}});
  EXPECT_FLOAT_EQ(first->t, 0.25f);
  EXPECT_EQ(first->normal, (Vec3{-1, 0, 0}));  // faces the start

  world.statics.pop_back();
  const auto second = ray_cast_back(world, start, end, false, TankId{}, 0.0f);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->target, HitTarget{hit::Tank{tank}});
  EXPECT_FLOAT_EQ(second->t, 8.7f / 20.0f);
  EXPECT_EQ(second->normal, (Vec3{-1, 0, 0}));
  EXPECT_FLOAT_EQ(second->point.x, 8.7f);
}

TEST(RayCast, StaticNormalFacesTheStartFromEitherSide) {
  World world;
  world.add_static(wall(5), Affine{});
  const auto from_left = ray_cast_back(world, {0, 0, 1}, {10, 0, 1}, false, TankId{}, 0.0f);
  const auto from_right = ray_cast_back(world, {10, 0, 1}, {0, 0, 1}, false, TankId{}, 0.0f);
  ASSERT_TRUE(from_left && from_right);
  EXPECT_LT(from_left->normal.x, 0.0f);
  EXPECT_GT(from_right->normal.x, 0.0f);
}

TEST(RayCast, PadShapesBlockOnlyWhileTheirPadIsOn) {
  enum class Pad { None, On, Off, Missing };
  struct Case {
    const char* name;
    Pad pad;
    bool blocks;
  };
  // The pad's collision plate covers x 4..6, y -1..1, z 0..0.5.
  const Vec3 start{0, 0, 0.25f};
  const Vec3 end{10, 0, 0.25f};
  for (const Case c : {Case{"plain static", Pad::None, true}, Case{"pad on", Pad::On, true},
                       Case{"pad off", Pad::Off, false}, Case{"missing pad", Pad::Missing, false}}) {
    SCOPED_TRACE(c.name);
    World world;
    if (c.pad == Pad::None) {
      world.add_static(box_shape({4, -1, 0}, {6, 1, 0.5f}), Affine{});
    } else {
      const TriggerId pad =
          world.add_power_up("health", at({5, 0, 0}), bv_game::testing::pad_shape(), bv_game::testing::power_up());
      ASSERT_EQ(world.statics.size(), 1u);
      ASSERT_EQ(world.statics[0].owner, pad);
      if (c.pad == Pad::Off) world.trigger(pad)->on = false;
      if (c.pad == Pad::Missing) world.statics[0].owner = TriggerId{999};
    }
    const auto hit = ray_cast_back(world, start, end, false, TankId{}, 0.0f);
    EXPECT_EQ(hit.has_value(), c.blocks);
    if (hit) {
      EXPECT_EQ(hit->target, HitTarget{hit::Static{0}});
    }
    const auto point = segment_hit_point(world, start, end, false, TankId{});
    EXPECT_EQ(point.has_value(), c.blocks);
    if (point) {
      EXPECT_FLOAT_EQ(point->x, 4.0f);
    }
  }
}

TEST(RayCast, OwnTankSkippedOnlyWhenAsked) {
  World world;
  const TankId own = world.add_tank_at(tank_params(), {0, 0, 0}, Mat3{});
  EXPECT_FALSE(ray_cast_back(world, {-5, 0, 1}, {5, 0, 1}, true, own, 0.0f));
  const auto hit = ray_cast_back(world, {-5, 0, 1}, {5, 0, 1}, false, own, 0.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->target, HitTarget{hit::Tank{own}});
  // skip_own with another identifier does not hide the tank.
  EXPECT_TRUE(ray_cast_back(world, {-5, 0, 1}, {5, 0, 1}, true, TankId{static_cast<uint32_t>(own) + 1}, 0.0f));
}

TEST(RayCast, RemovedTanksIgnoredCorpsesMet) {
  World world;
  const TankId removed = world.add_tank_at(tank_params(), {0, 0, 0}, Mat3{});
  const TankId corpse = world.add_tank_at(tank_params(), {4, 0, 0}, Mat3{});
  world.tanks[0].removed = true;
  world.tanks[1].corpse = true;
  const auto hit = ray_cast_back(world, {-5, 0, 1}, {10, 0, 1}, false, TankId{}, 0.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->target, HitTarget{hit::Tank{corpse}});
  (void)removed;
}

TEST(RayCast, RotatedTankHitInItsOwnFrame) {
  World world;
  // Turned 90 degrees about z and stretched along its forward axis.
  auto params = std::make_shared<TankParams>();
  params->geometry.box_min = {-1, -4, 0};
  params->geometry.box_max = {1, 4, 2};
  const Mat3 turned = Mat3::from_cols({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  const TankId tank = world.add_tank_at(params, {0, 0, 0}, turned);
  const auto hit = ray_cast_back(world, {-10, 0, 1}, {10, 0, 1}, false, TankId{}, 0.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->target, HitTarget{hit::Tank{tank}});
  EXPECT_FLOAT_EQ(hit->point.x, -4.0f);
  EXPECT_NEAR(hit->normal.x, -1.0f, 1e-6f);
  EXPECT_NEAR(hit->normal.y, 0.0f, 1e-6f);

  const auto direct = bv_game::ballistics::segment_tank({-10, 0, 1}, {10, 0, 1}, world.tanks[0]);
  ASSERT_TRUE(direct);
  EXPECT_FLOAT_EQ(direct->first, 0.3f);
}

// A tank that stood at x = 0 until 100 ms ago and now stands at x = 30.
TEST(RayCast, RewindUsesTheRecordedPoseWhenThereIsOne) {
  World world;
  world.clock = 1000;
  const TankId tank = world.add_tank_at(tank_params(), {30, 0, 0}, Mat3{});
  world.lagcomp.history.push_back({900, {{tank, Vec3{0, 0, 0}, Mat3{}}}});
  const Vec3 through_old_pose_a{-5, 0, 1};
  const Vec3 through_old_pose_b{5, 0, 1};
  const auto rewound = ray_cast_back(world, through_old_pose_a, through_old_pose_b, false, TankId{}, 100.0f);
  ASSERT_TRUE(rewound);
  EXPECT_EQ(rewound->target, HitTarget{hit::Tank{tank}});
  EXPECT_FALSE(ray_cast_back(world, through_old_pose_a, through_old_pose_b, false, TankId{}, 0.0f));

  // Older than any record: the tank is tested where it stands now.
  EXPECT_FALSE(ray_cast_back(world, through_old_pose_a, through_old_pose_b, false, TankId{}, 200.0f));
  EXPECT_TRUE(ray_cast_back(world, {25, 0, 1}, {35, 0, 1}, false, TankId{}, 200.0f));
}

// Line of sight from a shooter at the origin towards a tank 20 units ahead (+y), with a
// standing tank between them. Speed 0 and no motion: the arc point is the shooter's centre
// and only the straight segment decides.
struct SightCase {
  const char* name;
  int blocker_team;  // -1: no tank in between
  int shooter_team;
  bool no_team_allied;
  uint8_t target_kind;
  bool wall;
  bool sees;
};

TEST(LineOfSight, AlliesWallsAndObjectTargets) {
  const SightCase cases[] = {
      {"clear air to a tank", -1, 3, false, bv_game::ai::kInfoTank, false, true},
      {"teammate in between", 3, 3, false, bv_game::ai::kInfoTank, false, false},
      {"enemy in between", 4, 3, false, bv_game::ai::kInfoTank, false, true},
      {"team 0 is no team", 0, 0, false, bv_game::ai::kInfoTank, false, true},
      {"team 0 allied", 0, 0, true, bv_game::ai::kInfoTank, false, false},
      {"wall", -1, 3, false, bv_game::ai::kInfoTank, true, false},
      {"object in clear air", -1, 3, false, bv_game::ai::kInfoObject, false, false},
      {"object behind an enemy", 4, 3, false, bv_game::ai::kInfoObject, false, true},
  };
  for (const SightCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.config.no_team_allied = c.no_team_allied;
    const TankId shooter = world.add_tank_at(tank_params(), {0, 0, 0}, Mat3{});
    world.set_team(shooter, c.shooter_team);
    if (c.blocker_team >= 0) {
      const TankId blocker = world.add_tank_at(tank_params(), {0, 10, 0}, Mat3{});
      world.set_team(blocker, c.blocker_team);
    }
    if (c.wall) world.add_static(box_shape({-5, 9.5f, 0}, {5, 10.5f, 5}), Affine{});
    TargetInfo target;
    target.position = {0, 20, 0};
    target.centre = {0, 20, 1.3f};
    target.kind = c.target_kind;
    const Vec3 offset = target.position;
    EXPECT_EQ(line_of_sight(world, *world.tank(shooter), {0, 1, 0}, offset, {}, target, 0.0f), c.sees);
  }
}

// A lobbed shot: the arc point rises above a low wall that blocks the straight line.
TEST(LineOfSight, ArcClearsALowWall) {
  World world;
  const TankId shooter = world.add_tank_at(tank_params(), {0, 0, 0}, Mat3{});
  world.add_static(box_shape({-5, 4.5f, -1}, {5, 5.5f, 3}), Affine{});
  TargetInfo target;
  target.position = {0, 20, 0};
  target.centre = {0, 20, 1.3f};
  target.kind = bv_game::ai::kInfoTank;
  const Vec3 flat{0, 1, 0};
  const Vec3 up = bv_assets::math::normalize_or_zero(Vec3{0, 1, 1});
  EXPECT_FALSE(line_of_sight(world, *world.tank(shooter), flat, target.position, {}, target, 0.0f));
  // w = (0, 14.1, 14.1); the flight time 1 s halves the arc time to 0.71 s: the arc point is
  // 10 ahead at height 8.8, and the first segment passes over the wall (top at 3).
  EXPECT_TRUE(line_of_sight(world, *world.tank(shooter), up, target.position, {}, target, 20.0f));
}

}  // namespace
