// A tank's drawn pose: the corpse's shake and death flip, turret and gun, the road wheels on
// the treads and the firing animation.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <bv_render/pose.hpp>

#include "bv_engine/scene/tank_pose.hpp"
#include "scene/fixture.hpp"

namespace bv_engine::scene {
namespace {

using namespace testing;
using bv_render::render::dynamic::DynamicInstance;
constexpr float kPi = std::numbers::pi_v<float>;

class TankPose : public ::testing::Test {
 protected:
  // The pose of the tank at `alpha` with its shape built by `shape`, placed at (10, 0, 0).
  DynamicInstance pose(const ShapeBuilder& shape, float alpha) {
    DynamicInstance instance;
    instance.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    pose_tank(game_, tank_of(game_, id_), shape.build(), instance, alpha);
    return instance;
  }
  bv_game::vehicle::Tank& tank() { return tank_of(game_, id_); }
  static const bv_render::pose::NodeLocal* node(const DynamicInstance& i, std::string_view name) {
    for (const auto& n : i.nodes) {
      if (n.node == name) return &n;
    }
    return nullptr;
  }

  bv_base::testing::TempDir dir_{"tank_pose"};
  game::GameSim game_ = game_in(dir_.path());
  bv_game::TankId id_ = add_tank(game_, {10, 0, 0}, [](bv_game::data::TankParams& p) {
    p.turret_yaw_range = 30.0f;
    p.turret_pitch_range = 20.0f;
    p.turret_pitch_center = 5.0f;
    p.fx.corpse_shake_time = 0.5f;
    p.fx.corpse_shake_speed = 1.0f;
    p.fx.corpse_shake_amp = 1.0f;
  });
  ShapeBuilder turret_shape_ = ShapeBuilder().node("codeTurret", {0, 0, 1}).node("codeWeapon", {0, 1, 0}, "codeTurret");
};

TEST_F(TankPose, CorpseShakesThenItsDeathSequenceFlipsIt) {
  auto shape = turret_shape_;
  shape.node("tankall").node("codeFlip").sequence({"death1", 2.0f, false, {{"codeFlip", {0, 0, 3}}}, {}, {}});
  tank().corpse = true;

  // g = 0: A = 0 and B = -0.15 sin(-9 pi 0.5) = 0.15, a turn about y.
  tank().corpse_age = 0.0f;
  auto shaking = pose(shape, 1.0f);
  expect_near(apply(shaking.model, {1, 0, 0}, 0.0f), {std::cos(0.15f), 0, -std::sin(0.15f)});
  EXPECT_NE(node(shaking, "codeTurret"), nullptr);

  // Past the shake with a death sequence: its pose only, moved by codeFlip against tankall.
  tank().corpse_age = 1.0f;
  tank().death_anim = bv_game::vehicle::DeathAnim{0, 2.0f};
  auto dying = pose(shape, 1.0f);
  expect_near(apply(dying.model, {}), {10, 0, 3});
  EXPECT_EQ(node(dying, "codeTurret"), nullptr);
  ASSERT_EQ(dying.nodes.size(), 1u);

  // Without codeFlip the transform stays, the nodes still come from the sequence.
  auto flipless = turret_shape_;
  flipless.node("tankall").node("lid").sequence({"death1", 2.0f, false, {{"lid", {0, 0, 3}}}, {}, {}});
  auto kept = pose(flipless, 1.0f);
  expect_near(apply(kept.model, {}), {10, 0, 0});
  ASSERT_EQ(kept.nodes.size(), 1u);
  EXPECT_EQ(kept.nodes[0].node, "lid");

  // Past the shake without a death sequence: posed like a live tank.
  tank().death_anim.reset();
  EXPECT_NE(node(pose(shape, 1.0f), "codeTurret"), nullptr);
}

TEST_F(TankPose, TurretYawsAndGunPitchesFromTheirRestTransforms) {
  tank().turret_yaw = 0.5f;     // 15 degrees
  tank().turret_pitch = -0.25f;  // -5 - 5 = -10 degrees
  const auto posed = pose(turret_shape_, 1.0f);
  const auto* turret = node(posed, "codeTurret");
  ASSERT_NE(turret, nullptr);
  const float yaw = -15.0f * kPi / 180.0f;
  expect_near(apply(turret->local, {1, 0, 0}), {std::cos(yaw), std::sin(yaw), 1});
  const auto* gun = node(posed, "codeWeapon");
  ASSERT_NE(gun, nullptr);
  const float pitch = 10.0f * kPi / 180.0f;
  expect_near(apply(gun->local, {0, 1, 0}), {0, 1 + std::cos(pitch), std::sin(pitch)});

  // No turret node: no turret entry, the gun's still.
  const auto gun_only = pose(ShapeBuilder().node("codeWeapon"), 1.0f);
  ASSERT_EQ(gun_only.nodes.size(), 1u);
  EXPECT_EQ(gun_only.nodes[0].node, "codeWeapon");
}

TEST_F(TankPose, WheelsRollWithTheirTreadAtTheirRestPosition) {
  auto shape = ShapeBuilder().node("inner_RF_rot", {1, 1, 0.5f}).node("outer_LR_rot", {-1, -1, 0.5f});
  treads::Treads t;
  t.rig.inner_heights = {0.5f, 0.5f, 0.5f, 0.5f};
  t.rig.outer_radii = {0.0f, 0.0f, 0.25f, 0.0f};
  t.state.right_travel = 1.0f;
  t.state.right_delta = 0.5f;
  t.state.left_travel = -0.5f;
  game_.treads[id_] = t;
  struct Case {
    float alpha;
    float right_angle;  // travel / radius
  } cases[] = {{1.0f, 2.0f}, {0.0f, 3.0f}, {0.5f, 2.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    const auto posed = pose(shape, c.alpha);
    const auto* right = node(posed, "inner_RF_rot");
    ASSERT_NE(right, nullptr);
    expect_near(apply(right->local, {}), {1, 1, 0.5f});
    expect_near(apply(right->local, {0, 1, 0}, 0.0f), {0, std::cos(c.right_angle), std::sin(c.right_angle)});
    const auto* left = node(posed, "outer_LR_rot");
    ASSERT_NE(left, nullptr);
    expect_near(apply(left->local, {0, 1, 0}, 0.0f), {0, std::cos(-2.0f), std::sin(-2.0f)});
  }
  // A wheel of no size stays still.
  t.rig.outer_radii = {};
  game_.treads[id_] = t;
  const auto at_rest = pose(shape, 1.0f);
  const auto* still = node(at_rest, "outer_LR_rot");
  ASSERT_NE(still, nullptr);
  expect_near(apply(still->local, {0, 1, 0}, 0.0f), {0, 1, 0});
}

TEST_F(TankPose, FiringShowsItsObjectsWhileItRunsAndPosesALittleLonger) {
  auto shape = turret_shape_;
  shape.node("barrel").object("flash", 0.0f).sequence(
      {"Fire", 0.5f, false, {{"barrel", {0, 2, 0}}, {"codeTurret", {0, 0, 9}}}, {{"flash", 1.0f}}, {}});
  game_.world.clock = 10'000;
  struct Case {
    const char* what;
    std::int64_t fired;
    float alpha;
    bool shown;
    bool posed;
  } cases[] = {
      {"50 ms ahead: the pose at 0, no visibility", 10'050, 1.0f, false, true},
      {"running", 9'800, 1.0f, true, true},
      {"just past its end, within the step", 9'490, 0.0f, false, true},
      {"well past its end", 9'000, 0.0f, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    game_.effects.last_fire[id_] = c.fired;
    const auto posed = pose(shape, c.alpha);
    EXPECT_EQ(posed.shown == std::vector<std::string>{"flash"}, c.shown);
    EXPECT_EQ(node(posed, "barrel") != nullptr, c.posed);
    // The turret's own entry wins over the sequence's.
    const auto turret = std::count_if(posed.nodes.begin(), posed.nodes.end(),
                                      [](const auto& n) { return n.node == "codeTurret"; });
    EXPECT_EQ(turret, 1);
    EXPECT_NEAR(node(posed, "codeTurret")->local[14], 1.0f, 1e-6f);
  }
}

}  // namespace
}  // namespace bv_engine::scene
