// Shells, rockets, mines, volcano rocks and ejected brains in flight.
#pragma once

#include "bv_game/data.hpp"
#include "bv_game/geom.hpp"
#include "bv_game/ids.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace bv_game::vehicle {
struct Tank;
}
namespace bv_game::world {
class World;
}

namespace bv_game::ballistics {

using geom::Vec3;

struct Projectile {
  ProjectileId id{};
  std::shared_ptr<const data::ProjectileParams> params;
  std::optional<TankId> owner;
  int64_t spawn_time = 0;  // ms
  Vec3 position;
  Vec3 prev_position;
  Vec3 velocity;  // units per second
  float damage_scale = 1.0f;
  int32_t bounces = 0;
  std::optional<int64_t> exploded_at;  // ms
  // From this time on the projectile is inert: its hits always bounce and it is dropped
  // 5000 ms later.
  std::optional<int64_t> stopped_at;
  bool removed = false;
};

// The segment from -> to against the tank's hull box at its current pose: the entry fraction
// along the segment and the box face normal in world axes.
std::optional<std::pair<float, Vec3>> segment_tank(Vec3 from, Vec3 to, const vehicle::Tank& tank);

// The projectiles' part of the world step, for those present at its start: a projectile
// stopped (inert) for 5000 ms or exploded 1000 ms ago, or older than its life time, is
// removed; the others fly one step under gravity with a swept test (lag-compensated for
// direct fire), and a hit bounces or explodes (on a tank, near one with an area blast, or at
// the last bounce), dealing damage in a world that decides outcomes. A projectile leaving the
// world's 10000-unit limits is removed.
void step(world::World& world);

}  // namespace bv_game::ballistics
