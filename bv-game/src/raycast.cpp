// Straight segments through the world: the first thing met among terrain, tanks and static
// objects (with tanks optionally rewound for lag compensation), and a bot's line of sight.
#include "bv_game/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace bv_game::world {

namespace {

using bv_assets::math::dot;
using bv_assets::math::length_squared;
using bv_assets::math::transpose_mul;

geom::Aabb segment_box(Vec3 a, Vec3 b) {
  return {{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
          {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
}

// Keeps the earliest hit; an equal fraction keeps the candidate found first.
struct FirstHit {
  Vec3 start;
  Vec3 d;
  std::optional<RayHit> best;

  void offer(float t, Vec3 normal, HitTarget target) {
    if (best && !(t < best->t)) return;
    best = RayHit{t, start + d * t, normal, target};
  }
};

}  // namespace

std::optional<RayHit> World::ray_cast_back(Vec3 start, Vec3 end, bool skip_own, TankId own, float rewind) const {
  FirstHit first{start, end - start, std::nullopt};

  if (height_field) {
    if (const auto hit = height_field->segment_hit(start, end)) first.offer(hit->t, hit->normal, hit::Terrain{});
  }

  const geom::Aabb reach = segment_box(start, end);

  for (const Tank& candidate : tanks) {
    if (candidate.removed || !candidate.params) continue;
    if (skip_own && candidate.id == own) continue;
    const geom::Aabb hull{candidate.params->geometry.box_min, candidate.params->geometry.box_max};
    if (rewind > 0.0f) {
      if (const auto pose = lagcomp.pose_at(candidate.id, static_cast<float>(clock) - rewind)) {
        const auto& [position, rotation] = *pose;
        if (!hull.transformed(Affine{rotation, position}).overlaps(reach)) continue;
        const Vec3 a = transpose_mul(rotation, start - position);
        const Vec3 b = transpose_mul(rotation, end - position);
        if (const auto hit = geom::segment_aabb(a, b, hull)) {
          first.offer(hit->first, rotation * hit->second, hit::Tank{candidate.id});
        }
        continue;
      }
    }
    // No rewind, or no recorded pose: the tank where it stands now.
    if (!candidate.world_box().overlaps(reach)) continue;
    if (const auto hit = ballistics::segment_tank(start, end, candidate)) {
      first.offer(hit->first, hit->second, hit::Tank{candidate.id});
    }
  }

  for (std::size_t i = 0; i < statics.size(); ++i) {
    const StaticObject& object = statics[i];
    if (!object.bounds.overlaps(reach)) continue;
    // A pad's shape blocks only while its pad is on.
    if (object.owner) {
      const Trigger* pad = trigger(*object.owner);
      if (pad == nullptr || !pad->on) continue;
    }
    const std::size_t count = std::min(object.triangles.size(), object.normals.size());
    for (std::size_t k = 0; k < count; ++k) {
      const auto t = geom::segment_triangle(start, end, object.triangles[k]);
      if (!t) continue;
      Vec3 normal = object.normals[k];
      if (dot(normal, first.d) > 0.0f) normal = -normal;  // always facing the start
      first.offer(*t, normal, hit::Static{static_cast<uint32_t>(i)});
    }
  }

  return first.best;
}

std::optional<Vec3> World::segment_hit_point(Vec3 start, Vec3 end, bool skip_own, TankId own) const {
  const auto hit = ray_cast_back(start, end, skip_own, own, 0.0f);
  if (!hit) return std::nullopt;
  return hit->point;
}

bool World::line_of_sight(const Tank& shooter, Vec3 aim, Vec3 offset, Vec3 relative_velocity,
                          const ai::TargetInfo& target, float speed) const {
  // Flight time of the shot to the target.
  const Vec3 q = relative_velocity - aim * speed;
  const float q2 = length_squared(q);
  float t_hit = 0.0f;
  if (q2 > 0.0f) {
    const float quotient = length_squared(offset) / q2;
    if (quotient > 0.0f) t_hit = std::sqrt(quotient);
  }
  const Vec3 w = shooter.rotation * aim * speed + shooter.velocity;
  // Time to the top of the arc under a fall of 10 units/s^2; a flat shot bends at mid-flight.
  float t_arc = w.z > 0.0f ? 0.1f * w.z : 0.5f * t_hit;
  if (t_hit < t_arc) t_arc *= 0.5f;

  const geom::Aabb box = shooter.world_box();
  const Vec3 centre = (box.min + box.max) * 0.5f;
  const Vec3 arc{centre.x + w.x * t_arc, centre.y + w.y * t_arc, centre.z + w.z * t_arc - 5.0f * (t_arc * t_arc)};

  bool blocked = false;
  bool met_tank = false;
  for (const auto& [from, to] : {std::pair{centre, arc}, std::pair{arc, target.centre}}) {
    const auto hit = ray_cast_back(from, to, true, shooter.id, 0.0f);
    if (!hit) continue;
    const auto* tank_hit = std::get_if<hit::Tank>(&hit->target);
    if (tank_hit == nullptr) {
      blocked = true;
      continue;
    }
    met_tank = true;
    const Tank* other = tank(tank_hit->id);
    const bool team_counts = shooter.team != 0 || config.no_team_allied;
    if (other != nullptr && team_counts && other->team == shooter.team) blocked = true;
  }
  return !blocked && (met_tank || target.kind != ai::kInfoObject);
}

}  // namespace bv_game::world
