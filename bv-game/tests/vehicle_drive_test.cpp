#include "bv_game/vehicle.hpp"

#include "bv_game/bot.hpp"
#include "bv_game/data.hpp"
#include "bv_game/terrain.hpp"

#include <bv_base/angle.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using bv_game::TankId;
using bv_game::data::ProjectileParams;
using bv_game::data::TankParams;
using bv_game::vehicle::Mat3;
using bv_game::vehicle::Move;
using bv_game::vehicle::Tank;
using bv_game::vehicle::Vec3;
using bv_game::terrain::HeightField;

using bv_base::angle::kDegToRad;

std::shared_ptr<TankParams> default_params() {
  auto p = std::make_shared<TankParams>();
  p->derive_suspension();
  return p;
}

// A tank standing on the ground (flat, or the invisible ground without a height field).
Tank standing_tank(std::shared_ptr<const TankParams> params, Vec3 position = {}) {
  Tank t(TankId{1}, std::move(params), position, Mat3{});
  t.ground_contact = true;
  t.settled = true;
  return t;
}

float forward_speed(const Tank& t) { return bv_assets::math::dot(t.velocity, t.rotation.cols[1]); }

// A flat field of `size` x `size` samples at height h, square size 8.
HeightField flat_field(float h, int64_t size = 8) {
  return HeightField(std::vector<float>(static_cast<std::size_t>(size * size), h), size, 8.0f);
}

// Rotation by `angle` radians about the world x axis (nose up for positive angles).
Mat3 pitched(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return Mat3::from_cols(Vec3{1, 0, 0}, Vec3{0, c, s}, Vec3{0, -s, c});
}

// Rotation by `angle` radians about the world z axis (to the left for positive angles).
Mat3 yawed(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return Mat3::from_cols(Vec3{c, s, 0}, Vec3{-s, c, 0}, Vec3{0, 0, 1});
}

TEST(TankDrive, TurnsOnlyAboveTheInputThreshold) {
  struct Case {
    float turn;
    float heading_deg;  // clockwise seen from above
  };
  // 30 degrees per second at full input for one step of 0.032 s.
  const Case cases[] = {{0.3f, 0.0f}, {-0.3f, 0.0f}, {0.32f, 0.32f * 0.96f}, {-0.32f, -0.32f * 0.96f},
                        {1.0f, 0.96f}};
  for (const Case& c : cases) {
    Tank t = standing_tank(default_params());
    bv_game::vehicle::update_move(t, {c.turn, 0.0f}, nullptr, 1.0f);
    const Vec3 fwd = t.rotation.cols[1];
    const float heading = std::atan2(fwd.x, fwd.y) / kDegToRad;
    EXPECT_NEAR(heading, c.heading_deg, 1e-4f) << "turn " << c.turn;
    if (c.heading_deg == 0.0f) {
      EXPECT_EQ(t.rotation, Mat3{}) << "turn " << c.turn;
    }
    EXPECT_FLOAT_EQ(t.drive_input[0], c.turn);
  }
}

TEST(TankDrive, AcceleratesByRateAndLandsExactlyOnMaxSpeed) {
  Tank t = standing_tank(default_params());  // accel_rate 10, max_speed 15
  float before = 0.0f;
  int steps = 0;
  while (forward_speed(t) < 15.0f && steps < 100) {
    bv_game::vehicle::update_move(t, {0.0f, 1.0f}, nullptr, 1.0f);
    const float now = forward_speed(t);
    if (now < 15.0f) {
      EXPECT_NEAR(now - before, 0.32f, 1e-4f) << "step " << steps;
    }
    EXPECT_LE(now, 15.0f);
    before = now;
    ++steps;
  }
  EXPECT_EQ(steps, 47);  // 46 full steps of 0.32, then the rest of the way
  EXPECT_FLOAT_EQ(forward_speed(t), 15.0f);
  // Holding the drive at max speed keeps it there.
  bv_game::vehicle::update_move(t, {0.0f, 1.0f}, nullptr, 1.0f);
  EXPECT_FLOAT_EQ(forward_speed(t), 15.0f);
  EXPECT_TRUE(t.ground_contact);
  EXPECT_TRUE(t.settled);
  EXPECT_FLOAT_EQ(t.position.z, 0.0f);
}

TEST(TankDrive, CoastsBrakesAndShedsOverSpeed) {
  struct Case {
    float speed;
    float drive;
    float change;
  };
  const Case cases[] = {
      {15.0f, 0.0f, -0.32f},   // coasting, capped at coast_decel_rate 10
      {5.0f, 0.0f, -0.16f},    // coasting below the cap
      {-5.0f, 0.0f, 0.16f},    // coasting backwards
      {10.0f, -1.0f, -0.64f},  // braking at decel_rate 20
      {20.0f, 1.0f, -0.16f},   // over max speed 15 by 5 while driving on
      {-20.0f, -1.0f, 0.16f},  // the same backwards
      {10.0f, 0.0005f, -0.32f},  // a drive of at most 0.001 coasts
      {20.0f, 0.0005f, -0.16f},  // but over max speed the over-speed rule comes first
  };
  for (const Case& c : cases) {
    Tank t = standing_tank(default_params());
    t.velocity = Vec3{0.0f, c.speed, 0.0f};
    bv_game::vehicle::update_move(t, {0.0f, c.drive}, nullptr, 1.0f);
    EXPECT_NEAR(forward_speed(t) - c.speed, c.change, 1e-5f) << "speed " << c.speed << " drive " << c.drive;
  }
}

TEST(TankDrive, AntiSlideRemovesSidewaysSpeedUpToItsRate) {
  Tank t = standing_tank(default_params());  // anti_slide_rate 30: 0.96 per step
  t.velocity = Vec3{2.0f, 0.0f, 0.0f};
  bv_game::vehicle::update_move(t, {0.0f, 0.0f}, nullptr, 1.0f);
  EXPECT_NEAR(t.velocity.x, 1.04f, 1e-5f);
  t.velocity = Vec3{-0.5f, 0.0f, 0.0f};
  bv_game::vehicle::update_move(t, {0.0f, 0.0f}, nullptr, 1.0f);
  EXPECT_FLOAT_EQ(t.velocity.x, 0.0f);
}

TEST(TankDrive, NegativeRatesFromDataActAsTheirMagnitude) {
  auto negative = default_params();
  negative->anti_slide_rate = -30.0f;
  negative->coast_decel_rate = -10.0f;
  for (const float drive : {0.0f, 1.0f}) {
    Tank a = standing_tank(default_params());
    Tank b = standing_tank(negative);
    a.velocity = b.velocity = Vec3{2.0f, 20.0f, 0.0f};
    bv_game::vehicle::update_move(a, {0.0f, drive}, nullptr, 1.0f);
    bv_game::vehicle::update_move(b, {0.0f, drive}, nullptr, 1.0f);
    EXPECT_EQ(a.velocity, b.velocity) << "drive " << drive;
  }
}

TEST(TankDrive, ZeroAccelerationWithNegativeMaxSpeedStaysFinite) {
  auto p = default_params();
  p->accel_rate = 0.0f;
  p->max_speed = -1.0f;
  Tank t = standing_tank(p);
  bv_game::vehicle::update_move(t, {0.0f, 1.0f}, nullptr, 1.0f);
  EXPECT_EQ(t.velocity, Vec3{});
}

TEST(TankDrive, AirborneTankKeepsItsLastTurnAndFalls) {
  const HeightField field = flat_field(0.0f);
  Tank t(TankId{1}, default_params(), Vec3{0.0f, 0.0f, 50.0f}, Mat3{});
  t.drive_input = {1.0f, 0.0f};
  bv_game::vehicle::update_move(t, {-1.0f, 1.0f}, &field, 1.0f);
  EXPECT_FALSE(t.ground_contact);
  EXPECT_FALSE(t.settled);
  EXPECT_FLOAT_EQ(t.velocity.z, -0.32f);
  EXPECT_FLOAT_EQ(t.velocity.y, 0.0f);  // the drive input is ignored in the air
  EXPECT_FLOAT_EQ(t.drive_input[0], 1.0f);
  const Vec3 fwd = t.rotation.cols[1];
  EXPECT_NEAR(std::atan2(fwd.x, fwd.y) / kDegToRad, 0.96f, 1e-4f);  // still turning right
  bv_game::vehicle::update_move(t, {0.0f, 0.0f}, &field, 0.5f);
  EXPECT_FLOAT_EQ(t.velocity.z, -0.48f);  // half gravity
  EXPECT_NEAR(t.position.z, 50.0f - 0.32f * 0.032f - 0.48f * 0.032f, 1e-4f);
}

TEST(TankSuspension, WithoutTerrainStandsOnTheReferenceHeight) {
  Tank t(TankId{1}, default_params(), Vec3{3.0f, 4.0f, 7.0f}, Mat3{});
  bv_game::vehicle::update_suspension(t, t.position, nullptr, 1.0f);
  EXPECT_TRUE(t.ground_contact);
  EXPECT_TRUE(t.settled);
  EXPECT_EQ(t.position, (Vec3{3.0f, 4.0f, 7.0f}));
  EXPECT_EQ(t.rotation, Mat3{});
  for (float offset : t.spring_offsets) EXPECT_EQ(offset, 0.0f);
  for (int i = 0; i < 10; ++i) bv_game::vehicle::update_move(t, {0.0f, 0.0f}, nullptr, 1.0f);
  EXPECT_EQ(t.position, (Vec3{3.0f, 4.0f, 7.0f}));
  EXPECT_TRUE(t.settled);
}

TEST(TankSuspension, WithoutSpringRangeNoCornerTouchesAndTheTankFalls) {
  auto p = default_params();
  p->suspension_range = 0.0f;
  p->derive_suspension();
  Tank t = standing_tank(p, Vec3{0.0f, 0.0f, 7.0f});
  bv_game::vehicle::update_suspension(t, t.position, nullptr, 1.0f);
  EXPECT_FALSE(t.ground_contact);
  EXPECT_FALSE(t.settled);
  bv_game::vehicle::update_move(t, {0.0f, 0.0f}, nullptr, 1.0f);
  bv_game::vehicle::update_move(t, {0.0f, 0.0f}, nullptr, 1.0f);
  EXPECT_FLOAT_EQ(t.velocity.z, -0.64f);
  EXPECT_LT(t.position.z, 7.0f);
}

TEST(TankSuspension, LiftsASunkenTankOntoTheTerrain) {
  const HeightField field = flat_field(2.0f);
  Tank t(TankId{1}, default_params(), Vec3{1.0f, 1.0f, 0.0f}, Mat3{});
  bv_game::vehicle::update_suspension(t, t.position, &field, 1.0f);
  EXPECT_NEAR(t.position.z, 2.0f, 1e-5f);
  EXPECT_TRUE(t.ground_contact);
  EXPECT_TRUE(t.settled);
  EXPECT_EQ(t.spring_velocities, (std::array<float, 4>{}));
  EXPECT_EQ(t.rotation, Mat3{});
}

TEST(TankSuspension, TiltsToTheSlopeAndKeepsItsHeading) {
  // Heights rise by 0.5 per sample along x with square size 4: a slope of 1/8.
  const int64_t size = 16;
  std::vector<float> h(static_cast<std::size_t>(size * size));
  for (int64_t r = 0; r < size; ++r) {
    for (int64_t c = 0; c < size; ++c) h[static_cast<std::size_t>(c + r * size)] = 0.5f * static_cast<float>(c);
  }
  const HeightField field(std::move(h), size, 4.0f);
  Tank t(TankId{1}, default_params(), Vec3{0.0f, 0.0f, field.height(0.0f, 0.0f)}, Mat3{});
  for (int i = 0; i < 10; ++i) bv_game::vehicle::update_suspension(t, t.position, &field, 1.0f);
  const Vec3 normal = bv_assets::math::normalize_or_zero(Vec3{-0.125f, 0.0f, 1.0f});
  // Corners above the ground are not pulled down, so the hull comes to rest at any tilt that
  // keeps every corner on or above the slope: within a fraction of a degree of it here.
  const Vec3 up = t.rotation.cols[2];
  EXPECT_NEAR(up.x, normal.x, 5e-3f);
  EXPECT_NEAR(up.y, normal.y, 1e-6f);
  EXPECT_NEAR(up.z, normal.z, 1e-3f);
  EXPECT_NEAR(t.rotation.cols[1].x, 0.0f, 1e-6f);
  EXPECT_NEAR(t.rotation.cols[1].y, 1.0f, 1e-6f);
  EXPECT_TRUE(t.settled);
}

TEST(TankSuspension, HangingCornersFallAndShareSpeedAcrossTheAxle) {
  // A step in the ground under the left side: the left corners hang over a drop of 4.
  const int64_t size = 8;
  std::vector<float> h(static_cast<std::size_t>(size * size), 0.0f);
  for (int64_t r = 0; r < size; ++r) {
    for (int64_t c = 4; c < size; ++c) h[static_cast<std::size_t>(c + r * size)] = 4.0f;
  }
  const HeightField field(std::move(h), size, 8.0f);
  // x = 0 is the edge of the raised half; the tank stands with its right side on it.
  Tank t(TankId{1}, default_params(), Vec3{0.05f, 4.0f, 4.0f}, Mat3{});
  std::array<float, 4> before{0.0f, 0.0f, -0.1f, -0.1f};
  t.spring_velocities = before;
  bv_game::vehicle::update_suspension(t, t.position, &field, 1.0f);
  ASSERT_TRUE(t.ground_contact);
  ASSERT_FALSE(t.settled);
  // Near corners stop; hanging ones gain 0.32 of fall; each keeps 0.9 of its own speed and
  // takes 0.1 of the other side's.
  const float hang = -0.1f - 0.32f;
  EXPECT_NEAR(t.spring_velocities[0], 0.1f * hang, 1e-5f);  // right-front
  EXPECT_NEAR(t.spring_velocities[1], 0.1f * hang, 1e-5f);  // right-rear
  EXPECT_NEAR(t.spring_velocities[2], 0.9f * hang, 1e-5f);  // left-rear
  EXPECT_NEAR(t.spring_velocities[3], 0.9f * hang, 1e-5f);  // left-front
}

TEST(TankTurret, AimSaturatesAtTheEnds) {
  constexpr float pi = std::numbers::pi_v<float>;
  struct Case {
    float yaw_in, pitch_in, yaw, pitch;
  };
  const Case cases[] = {{10.0f, -10.0f, 1.0f, -1.0f}, {0.1f * pi, -0.25f * pi, 0.1f, -0.25f}, {-1e9f, 1e9f, -1.0f, 1.0f}};
  for (const Case& c : cases) {
    Tank t = standing_tank(default_params());
    Move m;
    m.turret_yaw = c.yaw_in;
    m.turret_pitch = c.pitch_in;
    bv_game::vehicle::update_turret(t, m, t.rotation);
    EXPECT_NEAR(t.turret_yaw, c.yaw, 1e-6f);
    EXPECT_NEAR(t.turret_pitch, c.pitch, 1e-6f);
  }
}

// World direction of the barrel of a tank with the given hull rotation and aim.
Vec3 barrel(const TankParams& p, const Mat3& rotation, float yaw, float pitch) {
  const float ty = -yaw * p.turret_yaw_range * kDegToRad;
  const float tp = (p.turret_pitch_center + p.turret_pitch_range * pitch) * kDegToRad;
  return rotation * Vec3{-std::sin(ty) * std::cos(tp), std::cos(ty) * std::cos(tp), -std::sin(tp)};
}

TEST(TankTurret, AutoLevelKeepsTheBarrelsElevationForPlayersOnly) {
  auto p = default_params();
  p->turret_auto_level = 1.0f;
  const Mat3 level{};
  const Mat3 nose_up = pitched(0.1f);

  Tank player = standing_tank(p);
  player.turret_yaw = 0.3f;
  player.rotation = nose_up;
  bv_game::vehicle::update_turret(player, Move{}, level);
  EXPECT_GT(player.turret_pitch, 0.0f);  // lowered against the hull
  EXPECT_NEAR(barrel(*p, nose_up, 0.3f, player.turret_pitch).z, barrel(*p, level, 0.3f, 0.0f).z, 1e-3f);

  Tank bot = standing_tank(p);
  bot.bot = std::make_unique<bv_game::ai::Bot>();
  bot.rotation = nose_up;
  bv_game::vehicle::update_turret(bot, Move{}, level);
  EXPECT_EQ(bot.turret_pitch, 0.0f);

  auto off = default_params();  // turret_auto_level 0
  Tank plain = standing_tank(off);
  plain.rotation = nose_up;
  bv_game::vehicle::update_turret(plain, Move{}, level);
  EXPECT_EQ(plain.turret_pitch, 0.0f);

  auto no_range = default_params();
  no_range->turret_auto_level = 1.0f;
  no_range->turret_pitch_range = 0.0f;
  Tank flat = standing_tank(no_range);
  flat.rotation = nose_up;
  bv_game::vehicle::update_turret(flat, Move{}, level);
  EXPECT_EQ(flat.turret_pitch, 0.0f);  // no range to move in: nothing to divide by
}

TEST(TankPose, WorldBoxAndMuzzleFollowTheHull) {
  auto p = default_params();
  Tank t(TankId{1}, p, Vec3{10.0f, 0.0f, 1.0f}, yawed(0.5f * std::numbers::pi_v<float>));
  const auto box = t.world_box();
  EXPECT_NEAR(box.min.x, 8.7f, 1e-5f);
  EXPECT_NEAR(box.max.x, 11.3f, 1e-5f);
  EXPECT_NEAR(box.min.y, -1.3f, 1e-5f);
  EXPECT_NEAR(box.max.z, 3.6f, 1e-5f);

  t.turret_yaw = 0.5f;
  t.turret_pitch = -0.25f;
  const auto local = p->geometry.muzzle(*p, 0.5f, -0.25f);
  const auto world = t.muzzle();
  // Facing -x: the hull's forward is world -x, its right world +y.
  EXPECT_NEAR(world.translation.x, 10.0f - local.translation.y, 1e-5f);
  EXPECT_NEAR(world.translation.y, local.translation.x, 1e-5f);
  EXPECT_NEAR(world.translation.z, 1.0f + local.translation.z, 1e-5f);
  EXPECT_NEAR(world.matrix.cols[1].x, -local.matrix.cols[1].y, 1e-5f);
  EXPECT_NEAR(world.matrix.cols[1].y, local.matrix.cols[1].x, 1e-5f);
}

// Whatever changes the pose or the hull shows in the next ask, exactly as a fresh transform of
// the hull box gives it.
TEST(TankPose, WorldBoxFollowsEachChangeAfterAnAsk) {
  using Params = std::shared_ptr<TankParams>;
  struct Case {
    const char* change;
    bool built_on_narrow;  // the tank starts with the narrow record instead of its own
    void (*apply)(Tank&, const Params& narrow);
  };
  const Case cases[] = {
      {"position", false, [](Tank& t, const Params&) { t.position.x += 3.0f; }},
      {"rotation", false, [](Tank& t, const Params&) { t.rotation = yawed(0.3f); }},
      {"parameters", false, [](Tank& t, const Params& narrow) { t.params = narrow; }},
      {"hull of the same record", true, [](Tank&, const Params& narrow) { narrow->geometry.box_max.z = 4.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const Params narrow = default_params();
    narrow->geometry.box_min = Vec3{-0.5f, -2.0f, 0.0f};
    narrow->geometry.box_max = Vec3{0.5f, 2.0f, 1.0f};
    Tank t(TankId{1}, c.built_on_narrow ? narrow : default_params(), Vec3{1.0f, 0.0f, 2.0f}, yawed(1.0f));
    (void)t.world_box();
    c.apply(t, narrow);
    const auto& g = t.params->geometry;
    const auto fresh =
        bv_game::geom::Aabb{g.box_min, g.box_max}.transformed(bv_game::geom::Affine{t.rotation, t.position});
    const auto box = t.world_box();
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(std::bit_cast<uint32_t>(box.min[axis]), std::bit_cast<uint32_t>(fresh.min[axis])) << axis;
      EXPECT_EQ(std::bit_cast<uint32_t>(box.max[axis]), std::bit_cast<uint32_t>(fresh.max[axis])) << axis;
    }
    const Tank copy = t;
    EXPECT_EQ(copy.world_box(), box);
  }
}

ProjectileParams lobbed_shell() {
  ProjectileParams w;
  w.launch_pitch_min = 20.0f;
  w.launch_pitch_max = 60.0f;
  w.launch_range_min = 10.0f;
  w.launch_range_max = 120.0f;
  return w;
}

TEST(TankAim, HighAngleAimTurnsTheMuzzleOntoTheTarget) {
  auto p = default_params();
  const Tank t = standing_tank(p);
  const ProjectileParams w = lobbed_shell();
  const Vec3 target{20.0f, 50.0f, 0.0f};
  const auto [yaw, pitch] = t.high_angle_aim(w, target, 0.0f, 1.0f);
  EXPECT_GT(yaw, 0.0f);  // the target is to the right
  EXPECT_LT(yaw, 1.0f);
  const auto m = p->geometry.muzzle(*p, yaw, pitch);
  const Vec3 to = target - m.translation;
  const float heading_target = std::atan2(to.x, to.y);
  const float heading_muzzle = std::atan2(m.matrix.cols[1].x, m.matrix.cols[1].y);
  EXPECT_NEAR(heading_muzzle, heading_target, 2e-3f);
  const float dist = std::sqrt(to.x * to.x + to.y * to.y);
  EXPECT_NEAR(pitch, w.pitch_n_for_reach(dist, target.z + 0.5f * w.sprite_scale - m.translation.z, 1.0f), 1e-2f);
}

TEST(TankAim, HighAngleAimAtATargetUnderTheMuzzleKeepsTheStartYaw) {
  auto p = default_params();
  const Tank t = standing_tank(p);
  const auto m = p->geometry.muzzle(*p, 0.25f, 0.0f);
  const Vec3 target{m.translation.x + 0.5f, m.translation.y, 0.0f};
  const auto [yaw, pitch] = t.high_angle_aim(lobbed_shell(), target, 0.25f, 1.0f);
  EXPECT_EQ(yaw, 0.25f);
  EXPECT_GE(pitch, -1.0f);
  EXPECT_LE(pitch, 1.0f);

  auto no_range = default_params();
  no_range->turret_yaw_range = 0.0f;
  const Tank fixed = standing_tank(no_range);
  const auto [y2, p2] = fixed.high_angle_aim(lobbed_shell(), Vec3{20.0f, 50.0f, 0.0f}, 0.0f, 1.0f);
  EXPECT_TRUE(std::isfinite(y2));
  EXPECT_TRUE(std::isfinite(p2));
}

}  // namespace
