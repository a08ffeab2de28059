// Straight segments through the world: the first thing a segment meets among the terrain, the
// tanks (optionally where they stood a moment ago, for lag compensation) and the static
// objects. Projectiles, bots, the reticle and the engine's camera ask these.
#pragma once

#include "bv_game/geom.hpp"
#include "bv_game/ids.hpp"
#include "bv_game/world.hpp"

#include <optional>

namespace bv_game::raycast {

using geom::Vec3;
using world::HitTarget;

// The first thing a segment met.
struct RayHit {
  float t = 0.0f;  // fraction along the segment
  Vec3 point;
  Vec3 normal;
  HitTarget target;
};

// The earliest hit of the segment start -> end; an equal fraction keeps the terrain before
// tanks and tanks before statics, each in list order. With `skip_own` the tank `own` is not
// hit. With `rewind` > 0 (ms) tanks are tested where the lag-compensation history had them
// that long ago, when it has them. A pad's shape blocks only while its pad is on. Normals of
// statics face the start.
std::optional<RayHit> ray_cast_back(const world::World& world, Vec3 start, Vec3 end, bool skip_own, TankId own,
                                    float rewind);

// The point of ray_cast_back without rewind.
std::optional<Vec3> segment_hit_point(const world::World& world, Vec3 start, Vec3 end, bool skip_own, TankId own);

}  // namespace bv_game::raycast
