// Straight segments through the world: the first thing met among terrain, tanks and static
// objects, with tanks optionally rewound for lag compensation.
#include "bv_game/raycast.hpp"

#include "bv_game/ballistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace bv_game::raycast {

namespace {

using bv_assets::math::dot;
using bv_assets::math::length_squared;
using bv_assets::math::transpose_mul;
using geom::Affine;
using world::World;
namespace hit = world::hit;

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

std::optional<RayHit> ray_cast_back(const World& world, Vec3 start, Vec3 end, bool skip_own, TankId own,
                                    float rewind) {
  FirstHit first{start, end - start, std::nullopt};

  if (world.height_field) {
    if (const auto hit = world.height_field->segment_hit(start, end)) first.offer(hit->t, hit->normal, hit::Terrain{});
  }

  const geom::Aabb reach = segment_box(start, end);

  // Without a rewind only tanks whose box meets the segment's can be hit; a rewound tank may
  // stand anywhere its history took it.
  std::vector<uint32_t> candidates;
  if (rewind > 0.0f) {
    candidates.reserve(world.tanks.size());
    for (uint32_t i = 0; i < world.tanks.size(); ++i) {
      if (!world.tanks[i].removed && world.tanks[i].params) candidates.push_back(i);
    }
  } else {
    candidates = world.broad_phase.tanks_overlapping(world, reach);
  }
  for (const uint32_t index : candidates) {
    const vehicle::Tank& candidate = world.tanks[index];
    if (skip_own && candidate.id == own) continue;
    const geom::Aabb hull{candidate.params->geometry.box_min, candidate.params->geometry.box_max};
    if (rewind > 0.0f) {
      if (const auto pose = world.lagcomp.pose_at(candidate.id, static_cast<float>(world.clock) - rewind)) {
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
    if (!world.broad_phase.tank_box(world, index).overlaps(reach)) continue;
    if (const auto hit = ballistics::segment_tank(start, end, candidate)) {
      first.offer(hit->first, hit->second, hit::Tank{candidate.id});
    }
  }

  for (std::size_t i = 0; i < world.statics.size(); ++i) {
    const statics::StaticObject& object = world.statics[i];
    if (!object.bounds.overlaps(reach)) continue;
    // A pad's shape blocks only while its pad is on.
    if (object.owner) {
      const pads::Trigger* pad = world.trigger(*object.owner);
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

std::optional<Vec3> segment_hit_point(const World& world, Vec3 start, Vec3 end, bool skip_own, TankId own) {
  const auto hit = ray_cast_back(world, start, end, skip_own, own, 0.0f);
  if (!hit) return std::nullopt;
  return hit->point;
}

}  // namespace bv_game::raycast
