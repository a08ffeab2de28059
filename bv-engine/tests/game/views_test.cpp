/*
 * Checks how a simulated game becomes what a player sees: tank, turret and flag poses between two
 * steps, the aim the player steers, and the chase and free cameras. Many tests write earlier
 * poses, aims or camera states straight into the game's interpolation and cameras members, then
 * ask for the drawn value at an alpha from 0 (previous step) to 1 (current step). Two camera tests
 * call the camera code directly with plain settings. The last test covers merging and subtracting
 * lists of named entries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <bv_assets/testing/scene_object.hpp>

#include "bv_engine/game/camera.hpp"
#include "bv_engine/game/overlay.hpp"
#include "bv_engine/game/sim.hpp"
#include "game/fixture.hpp"

namespace {

using namespace bv_engine::game;
namespace fx = bv_engine::game::testing;
using bv_assets::testing::scene_object;
using camera::CamSettings;
using camera::ChaseCam;
constexpr float kPi = std::numbers::pi_v<float>;

// A game without terrain over the program's own definitions plus `extra`.
GameSim empty_game(std::vector<bv_assets::mission::SceneObject> extra = {}) {
  auto objects = fx::own_def_objects();
  objects.insert(objects.end(), extra.begin(), extra.end());
  bv_game::fields::Defs defs;
  defs.add(objects);
  MissionNode root{scene_object("SimGroup", "MissionGroup", {}), {}, 1};
  auto game = GameSim::build(fx::own_assets(), fx::own_assets() / "missions", MissionLoad::from_tree(root, 1),
                             std::move(defs), 1);
  EXPECT_TRUE(game) << (game ? "" : game.error());
  return std::move(*game);
}

Mat3 heading(float a) {
  // Right axis first, forward second (heading = atan2(forward.x, forward.y)), up third.
  return Mat3::from_cols({std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1});
}

// Starts each test with one MediumTank at the origin, facing +y. The game is built as a member,
// before SetUp adds the tank. entity_ names the tank among the game's entities, id_ the same tank
// in the world.
class Views : public ::testing::Test {
 protected:
  void SetUp() override {
    entity_ = *game_.add_tank("MediumTank", "", {0, 0, 0}, Mat3{});
    id_ = *game_.entities.tank(entity_);
  }
  bv_game::vehicle::Tank& tank() { return *game_.world.tank(id_); }
  GameSim game_ = empty_game();
  EntityId entity_{};
  TankId id_{};
};

TEST_F(Views, RenderPoseInterpolatesUnlessNewOrJumped) {
  // 9.9 units is just short of the 10 that count as a jump, so one current pose serves both sides
  // of that limit.
  tank().position = {9.9f, 0, 0};
  tank().rotation = heading(1.0f);
  // New tank: the current pose for every alpha.
  EXPECT_EQ(game_.render_pose(tank(), 0.0f).first, (Vec3{9.9f, 0, 0}));

  struct Case {
    Vec3 previous;
    float alpha;
    Vec3 drawn;
    float heading;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0.0f, {0, 0, 0}, 0.0f},           // alpha 0: the previous pose
      {{0, 0, 0}, 0.5f, {4.95f, 0, 0}, 0.5f},       // 9.9 units: interpolated
      {{0, 0, 0}, 1.0f, {9.9f, 0, 0}, 1.0f},        // alpha 1: the current pose
      {{-0.1f, 0, 0}, 0.5f, {9.9f, 0, 0}, 1.0f},    // 10 units: a jump, drawn where it is
  };
  for (const Case& c : cases) {
    game_.interpolation.poses[id_] = {c.previous, heading(0.0f)};
    const auto [p, r] = game_.render_pose(tank(), c.alpha);
    EXPECT_NEAR(p.x, c.drawn.x, 1e-5f);
    // Column 1 is forward, so this undoes heading(). A jump leaves the rotation unblended too:
    // 1.0, not 0.5.
    EXPECT_NEAR(std::atan2(r.cols[1].x, r.cols[1].y), c.heading, 1e-5f);
  }
  // A correction comes after the interpolation.
  game_.interpolation.corrections[id_] = {{0, 0, 2}, bv_assets::math::from_axis_angle({0, 0, 1}, 0.0f)};
  // The jump of the last case is still stored, so the uncorrected z is 0 and the correction's 2
  // shows in full.
  EXPECT_NEAR(game_.render_pose(tank(), 1.0f).first.z, 2.0f, 1e-6f);
}

TEST_F(Views, RenderAimFollowsTheLocalInputAndStaysInRange) {
  tank().turret_yaw = 0.8f;
  game_.interpolation.aims[id_] = {0.4f, 0.0f};
  EXPECT_NEAR(game_.render_aim(tank(), 0.5f).first, 0.6f, 1e-6f);
  game_.interpolation.local_aim = LocalAim{id_, {0.1f, 0.0f}, {0.15f, -2.0f}};
  // alpha 0.5: half the step's input still to come plus the pending input.
  const auto [yaw, pitch] = game_.render_aim(tank(), 0.5f);
  // The step's 0.1 counts by what is left of the step, (1 - 0.5) * 0.1 = 0.05, while the pending
  // 0.15 counts in full: 0.8 together. The pitch sum, 0 - 2, is cut to -1.
  EXPECT_NEAR(yaw, 0.6f + 0.05f + 0.15f, 1e-6f);
  EXPECT_EQ(pitch, -1.0f);
  // Alpha 1 still adds the pending input; the sum is kept in range.
  EXPECT_FLOAT_EQ(game_.render_aim(tank(), 1.0f).first, 0.95f);
  // 0.8 + 0.5 = 1.3 is cut to 1, the end of the range.
  game_.interpolation.local_aim->pending_delta = {0.5f, 0.0f};
  EXPECT_EQ(game_.render_aim(tank(), 1.0f).first, 1.0f);
  // A corpse's turret is drawn as the world has it.
  tank().corpse = true;
  EXPECT_NEAR(game_.render_aim(tank(), 1.0f).first, 0.8f, 1e-6f);
}

TEST_F(Views, SyncFreeAimStartsWhereTheTurretLooksAndKeepsSteering) {
  tank().rotation = heading(0.5f);
  tank().turret_yaw = 0.5f;
  game_.sync_free_aim(true, id_);
  ASSERT_TRUE(game_.cameras.free_aim);
  const float range = tank().params->turret_yaw_range;
  // turret_yaw is a share of turret_yaw_range, which is in degrees, while free aim is a world
  // angle in radians: the hull's 0.5 plus half the range, wrapped.
  EXPECT_NEAR(game_.cameras.free_aim->yaw, angles::wrap(0.5f + 0.5f * range * kPi / 180.0f), 1e-6f);
  EXPECT_EQ(game_.cameras.free_aim->pitch, 0.0f);
  game_.cameras.free_aim->yaw = 2.0f;
  game_.cameras.free_aim->pitch = 0.3f;
  // A further call for the same tank must leave the steered angles alone; starting again from the
  // turret would undo the player's steering.
  game_.sync_free_aim(true, id_);
  EXPECT_EQ(game_.cameras.free_aim->yaw, 2.0f);
  EXPECT_EQ(game_.cameras.free_aim->pitch, 0.3f);

  struct Case {
    const char* name;
    bool wanted;
    bool present;
    bool player_ai;
    bool corpse;
  };
  // Each case breaks one condition only, so a free aim that survives shows which check is gone.
  const Case off[] = {{"not wanted", false, true, false, false},
                      {"no tank", true, false, false, false},
                      {"player AI", true, true, true, false},
                      {"corpse", true, true, false, true}};
  for (const Case& c : off) {
    SCOPED_TRACE(c.name);
    game_.cameras.free_aim = FreeAim{id_, 1.0f, 0.0f};
    game_.world.config.ignore_player_moves = c.player_ai;
    tank().corpse = c.corpse;
    game_.sync_free_aim(c.wanted, c.present ? std::optional(id_) : std::nullopt);
    EXPECT_FALSE(game_.cameras.free_aim);
  }
}

TEST_F(Views, TurretTargetYawTurnAndPitchLimits) {
  const float k = tank().params->turret_yaw_range * kPi / 180.0f;
  const auto target = [&](Vec3 eye, Vec3 forward) {
    return game_.turret_target(id_, {{1, 0, 0}, bv_assets::math::normalize_or_zero(forward), {0, 0, 1}, eye});
  };
  // Far ahead and a little right: aimed at the point, within reach.
  auto t = target({0, -6, 5}, {std::sin(0.2f), std::cos(0.2f), 0});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->turn, 0.0f);
  // The aim point lies 500 units along the view from the eye, which is 6 behind the tank. From the
  // tank the angle is atan2(99.3, 484.0) = 0.202, a little more than the view's 0.2; dividing by k
  // makes it a share of the range.
  EXPECT_NEAR(t->yaw, std::atan2(500 * std::sin(0.2f), 500 * std::cos(0.2f) - 6) / k, 1e-4f);
  // Far to the right: beyond reach, the hull is asked to turn.
  t = target({0, -6, 5}, {1, 0, 0});
  // Seen from the tank this point is at (500, -6), just behind its right side. The yaw stays at
  // its end while turn gives the side: 1 right, -1 left.
  EXPECT_EQ(t->turn, 1.0f);
  EXPECT_EQ(t->yaw, 1.0f);
  t = target({0, -6, 5}, {-1, 0.1f, 0});
  EXPECT_EQ(t->turn, -1.0f);
  EXPECT_EQ(t->yaw, -1.0f);
  // A point within 3 units of the tank: the turret follows the camera's heading instead.
  t = target({0, -6, 5}, {0.002f, 0.012f, -1.0f});
  ASSERT_TRUE(t);
  // 500 units along this steep view end near x = 1, y = -6 + 6 = 0. The angle to that point would
  // be about 1.57, the camera's heading is only 0.165, so the yaw below tells the two apart.
  EXPECT_LT(std::hypot(t->point.x, t->point.y), 3.0f);
  EXPECT_EQ(t->turn, 0.0f);
  EXPECT_NEAR(t->yaw, std::atan2(0.002f, 0.012f) / k, 1e-3f);
  // Far above: even the lowest shot ends below it; far below: even the highest ends above.
  EXPECT_EQ(target({0, -6, 5}, {0, 0.1f, 1})->pitch, -1.0f);
  // Turret pitch runs from -1 for targets above to 1 for targets below, the opposite sense of the
  // free camera's pitch, where positive looks up.
  EXPECT_EQ(target({0, -6, 5}, {0, 0.1f, -1})->pitch, 1.0f);
  // Level ahead: a pitch found between the limits.
  const float level = target({0, -6, 1.5f}, {0, 1, 0})->pitch;
  EXPECT_GT(level, -1.0f);
  EXPECT_LT(level, 1.0f);
  EXPECT_FALSE(game_.turret_target(TankId{424242}, {}));
}

TEST_F(Views, ProjectileParametersAreCachedAlsoWhenUnknown) {
  EXPECT_FALSE(game_.projectile("NoSuchShot"));
  ASSERT_TRUE(game_.projectile_params.contains("nosuchshot"));
  // The null entry is the remembered failure, kept under the lower-case name so that other
  // spellings find it too.
  EXPECT_EQ(game_.projectile_params.at("nosuchshot"), nullptr);
  const auto a = game_.projectile("DefaultProjectile");
  ASSERT_TRUE(a);
  EXPECT_EQ(game_.projectile("defaultprojectile"), a);
}

TEST_F(Views, FlagPositionInterpolatesUnlessItJumped) {
  bv_game::carry::Flag flag;
  flag.id = FlagId{7};
  flag.position = {0, 4, 0};
  game_.interpolation.flags[flag.id] = {0, 0, 0};
  EXPECT_NEAR(game_.render_flag_pos(flag, 0.25f).y, 1.0f, 1e-6f);
  game_.interpolation.flags[flag.id] = {0, -6, 0};
  // From -6 to 4 is exactly 10 units, which already counts as a jump; blending would have given -6
  // + 0.25 * 10 = -3.5.
  EXPECT_EQ(game_.render_flag_pos(flag, 0.25f).y, 4.0f);
}

// ---- Cameras

TEST(CameraData, DefinitionValuesOverDefaults) {
  auto objects = fx::own_def_objects();
  const auto fov_tank = fx::variant_of(objects, "MediumTank", "FovTank", "camera", "FovOnly");
  const auto nocam = fx::variant_of(objects, "MediumTank", "NoCamTank", "camera", "Missing");
  auto cam = scene_object("CameraDef", "FovOnly", {{"cam_fov", "70"}});
  cam.def = true;
  GameSim game = empty_game({fov_tank, nocam, cam});
  game.world.floor = -7.0f;
  const auto fov = game.camera_data(*game.entities.tank(*game.add_tank("FovTank", "", {}, Mat3{})));
  EXPECT_EQ(fov.tuning.cam_fov, 70.0f);
  EXPECT_EQ(fov.tuning.cam_backup_dist, CamSettings{}.tuning.cam_backup_dist);
  EXPECT_EQ(fov.floor, -7.0f);
  const auto missing = game.camera_data(*game.entities.tank(*game.add_tank("NoCamTank", "", {}, Mat3{})));
  EXPECT_EQ(missing.tuning.cam_fov, 90.0f);
  // A tank the world does not know still gets settings, not an error.
  EXPECT_EQ(game.camera_data(TankId{5555}).tuning.cam_smooth, 0.33f);
}

TEST(ChaseCamera, SmoothingJumpsAndFloor) {
  CamSettings s;
  s.floor = -100.0f;
  const Mat3 r = heading(0.0f);
  struct Case {
    const char* name;
    float smooth;
    float moved;  // x of the second frame
    double gap;   // ms between the frames
    float keep;   // share of the old eye x kept
  };
  // The share kept is smooth to the power of ms / 100: 0.33^0.32 is about 0.70, so when the tank
  // moves 1 unit the eye follows by 0.30.
  const Case cases[] = {
      {"32 ms", 0.33f, 1.0f, 32.0, std::pow(0.33f, 0.32f)},
      {"below 0.1 acts as 0.1", 0.01f, 1.0f, 32.0, std::pow(0.1f, 0.32f)},
      {"1 freezes", 3.0f, 1.0f, 32.0, 1.0f},
      {"a jump of more than 50 is taken at once", 0.33f, 60.0f, 32.0, 0.0f},
      {"a pause of more than 100 ms restarts", 0.33f, 1.0f, 101.0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.tuning.cam_smooth = c.smooth;
    ChaseCam cam;
    const auto first = cam.update({0, 0, 0}, r, s, nullptr, 1000.0);
    EXPECT_NEAR(first.eye.y, -s.tuning.cam_backup_dist, 1e-5f);
    EXPECT_NEAR(first.eye.z, s.tuning.cam_float_height, 1e-5f);
    const auto second = cam.update({c.moved, 0, 0}, r, s, nullptr, 1000.0 + c.gap);
    EXPECT_NEAR(second.eye.x, c.moved * (1.0f - c.keep), 1e-4f);
  }
  // Never below the floor.
  s.floor = 50.0f;
  ChaseCam cam;
  EXPECT_EQ(cam.update({0, 0, 0}, r, s, nullptr, 0.0).eye.z, 50.0f);
}

TEST(FreeCamera, LookingUpLowersTheEyeAndKeepsTheTankInView) {
  const CamSettings s;
  const float height = camera::free_eye_height({0, 0, 0}, 0.0f, s, nullptr);
  EXPECT_NEAR(height, s.tuning.cam_float_height, 1e-6f);
  const auto level = camera::free_view({0, 0, 0}, s, nullptr, 0.0f, 0.0f, height, 0.513f);
  EXPECT_EQ(level.pitch, 0.0f);
  EXPECT_NEAR(level.transform.eye.z, height, 1e-5f);
  // Looking up brings the eye down toward the tank, but no lower than cam_focus_up_dist above it;
  // the 1e-4 allows for rounding.
  const auto up = camera::free_view({0, 0, 0}, s, nullptr, 0.0f, 1.45f, height, 0.513f);
  EXPECT_GE(up.transform.eye.z, s.tuning.cam_focus_up_dist - 1e-4f);
  EXPECT_LT(up.transform.eye.z, height);
  EXPECT_LT(up.pitch, 1.45f);  // the tank would leave the bottom of the view
  const auto down = camera::free_view({0, 0, 0}, s, nullptr, 0.0f, -0.5f, height, 0.513f);
  EXPECT_GT(down.transform.eye.z, height);
  EXPECT_EQ(down.pitch, -0.5f);
}

TEST_F(Views, CameraTransformOnlyForALiveTank) {
  const EntityId pad_like{999};
  // An entity that is no tank gets no view, and asking must not leave a chase state behind.
  EXPECT_FALSE(game_.camera_transform(true, pad_like, 0.0, 1.0f));
  EXPECT_TRUE(game_.cameras.chase.empty());
  ASSERT_TRUE(game_.camera_transform(true, entity_, 0.0, 1.0f));
  EXPECT_TRUE(game_.cameras.chase.at(id_).valid);
  // Free aim on the tank: the free state takes over and the chase state is dropped.
  game_.cameras.free_aim = FreeAim{id_, 0.0f, 1.45f};
  ASSERT_TRUE(game_.camera_transform(true, entity_, 10.0, 1.0f));
  EXPECT_FALSE(game_.cameras.chase.at(id_).valid);
  EXPECT_TRUE(game_.cameras.chase.at(id_).free_valid);
  // The limited pitch is written back to free_aim, so steering goes on from the angle that is
  // shown.
  EXPECT_LT(game_.cameras.free_aim->pitch, 1.45f);
}

}  // namespace

namespace {

using bv_engine::game::overlay::Entries;

// Names match whatever their case, and the empty name matches itself. overlay drops Door and
// appends the new door at the end, so the order changes. except looks only at the second list's
// names; its values may have another type.
TEST(TriggerPose, OverlayAndExcept) {
  const Entries<char> first = {{"Door", 'a'}, {"lid", 'b'}, {"", 'e'}};
  EXPECT_EQ(bv_engine::game::overlay::overlay(first, Entries<char>{{"door", 'c'}}),
            (Entries<char>{{"lid", 'b'}, {"", 'e'}, {"door", 'c'}}));
  EXPECT_EQ(bv_engine::game::overlay::except(first, Entries<int>{{"LID", 1}, {"", 2}}), (Entries<char>{{"Door", 'a'}}));
  EXPECT_EQ(bv_engine::game::overlay::except(first, Entries<int>{}), first);
}

}  // namespace
