// Tanks on steep terrain: on a ramp of several angles, tanks drive up, down and across it, rest
// on it and land on it, and no corner of the hull's floor may ever go deeper into the ground
// than its spring range (inner corners) or its allowance (outer corners) lets it.
#include "bv_game/testing/scenario.hpp"

#include "bv_game/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace bv_game {
namespace {

using geom::Mat3;
using geom::Vec3;
using terrain::HeightField;
using vehicle::Move;
using world::World;
namespace t = testing;

constexpr std::int64_t kSize = 64;
constexpr float kSquare = 4.0f;  // the field spans -128..128 on x and y
constexpr float kRampFrom = -60.0f;
constexpr float kRampTo = 60.0f;

// Flat at 0 up to x = -60, rising at `degrees` to x = 60, flat again at the top.
HeightField ramp(float degrees) {
  const float rise = std::tan(degrees * std::numbers::pi_v<float> / 180.0f);
  std::vector<float> h(static_cast<std::size_t>(kSize * kSize));
  for (std::int64_t r = 0; r < kSize; ++r) {
    for (std::int64_t c = 0; c < kSize; ++c) {
      const float x = -0.5f * kSize * kSquare + static_cast<float>(c) * kSquare;
      h[static_cast<std::size_t>(c + r * kSize)] = rise * (std::clamp(x, kRampFrom, kRampTo) - kRampFrom);
    }
  }
  return HeightField(std::move(h), kSize, kSquare);
}

// A level rotation whose forward column points along (fx, fy).
Mat3 facing(float fx, float fy) { return Mat3::from_cols(Vec3{fy, -fx, 0.0f}, Vec3{fx, fy, 0.0f}, Vec3{0, 0, 1}); }

struct Driver {
  const char* what;
  Vec3 start;
  Mat3 rotation;
  Move move;
  bool dropped = false;  // starts 6 units above the ground, in the air
};

// How far the deepest corner of the tank's floor is below what the suspension allows (0 when
// none is).
float excess_depth(const World& w, const vehicle::Tank& tank) {
  const data::TankParams& p = *tank.params;
  const data::TankGeometry& g = p.geometry;
  float worst = 0.0f;
  for (std::size_t k = 0; k < 8; ++k) {
    const Vec3 corner = k < 4 ? g.inner[k] : g.outer[k - 4];
    const float limit = k < 4 ? p.spring_ranges[k] : p.corner_allowances[k - 4];
    const Vec3 at = tank.position + tank.rotation * Vec3{corner.x, corner.y, g.box_min.z};
    const float depth = w.height_field->height(at.x, at.y) - at.z;
    worst = std::max(worst, depth - limit);
  }
  return worst;
}

TEST(TankOnSlope, HullNeverSinksDeeperThanTheSuspensionAllows) {
  constexpr float kTolerance = 0.02f;
  Move forward;
  forward.drive = 1.0f;
  Move backward;
  backward.drive = -1.0f;
  Move weave = forward;
  weave.turn = 1.0f;
  for (const float degrees : {10.0f, 25.0f, 40.0f, 55.0f}) {
    const std::vector<Driver> drivers = {
        {"up", {-75, -100, 0}, facing(1, 0), forward},
        {"down", {55, -75, 0}, facing(-1, 0), forward},
        {"reversing down", {55, -50, 0}, facing(1, 0), backward},
        {"across", {0, -110, 0}, facing(0, 1), forward},
        {"diagonally up", {-40, 0, 0}, facing(0.7071f, 0.7071f), forward},
        {"turning", {0, 40, 0}, facing(0, 1), weave},
        {"resting", {0, 70, 0}, facing(1, 0), Move{}},
        {"resting across", {0, 95, 0}, facing(0, 1), Move{}},
        {"landing", {10, -25, 0}, facing(1, 0), Move{}, true},
    };
    World w(ramp(degrees));
    std::vector<TankId> ids;
    for (const Driver& d : drivers) {
      const TankId id = w.add_tank_at(t::tank_params(), d.start, d.rotation);
      w.set_tank_transform(id, d.start, d.rotation);
      if (d.dropped) {
        Vec3 high = w.tank(id)->position;
        high.z += 6.0f;
        w.tank(id)->position = high;
      }
      ids.push_back(id);
    }
    std::vector<float> worst(drivers.size(), 0.0f);
    for (int step = 0; step < 250; ++step) {
      for (std::size_t i = 0; i < ids.size(); ++i) w.set_move(ids[i], drivers[i].move);
      w.tick();
      for (std::size_t i = 0; i < ids.size(); ++i) {
        const vehicle::Tank* tank = w.tank(ids[i]);
        ASSERT_NE(tank, nullptr);
        worst[i] = std::max(worst[i], excess_depth(w, *tank));
      }
    }
    for (std::size_t i = 0; i < drivers.size(); ++i) {
      EXPECT_LE(worst[i], kTolerance) << drivers[i].what << " on a " << degrees << " degree slope";
    }
  }
}

}  // namespace
}  // namespace bv_game
