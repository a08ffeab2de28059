// Projectiles: the per-step flight with its swept test, bounces, explosions with their
// damage, and the timing of removal.
#include "bv_game/ballistics.hpp"

#include "bv_game/raycast.hpp"
#include "bv_game/vehicle.hpp"
#include "bv_game/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <variant>
#include <vector>

namespace bv_game::ballistics {

using bv_assets::math::transpose_mul;

std::optional<std::pair<float, Vec3>> segment_tank(Vec3 from, Vec3 to, const vehicle::Tank& tank) {
  if (!tank.params) return std::nullopt;
  const data::TankGeometry& geometry = tank.params->geometry;
  const geom::Aabb hull{geometry.box_min, geometry.box_max};
  // The hull rotation is orthonormal, so its transpose takes world offsets into the hull frame.
  const Vec3 a = transpose_mul(tank.rotation, from - tank.position);
  const Vec3 b = transpose_mul(tank.rotation, to - tank.position);
  const auto hit = geom::segment_aabb(a, b, hull);
  if (!hit) return std::nullopt;
  return std::pair{hit->first, tank.rotation * hit->second};
}

namespace {

using raycast::RayHit;
using vehicle::Tank;
using world::World;
namespace event = world::event;
namespace hit = world::hit;

constexpr float kStep = 0.032f;
constexpr int64_t kExplodedKeepMs = 1000;
constexpr int64_t kInertKeepMs = 5000;
constexpr float kWorldLimit = 10000.0f;
constexpr float kBounceBackOff = 0.05f;
constexpr float kAreaBlastMin = 0.1f;
constexpr float kMinRewindMs = 8.0f;

void mark_removed(World& world, Projectile& p) {
  p.removed = true;
  world.push_event(event::ProjectileRemoved{p.id});
}

geom::Aabb hull_box(const Tank& tank) {
  const data::TankGeometry& geometry = tank.params->geometry;
  return {geometry.box_min, geometry.box_max};
}

// How far back (ms) a lag-compensated shot sees the tanks: the shooter's whole latency for
// the first latency of its flight, fading to nothing over the next latency.
float rewind_of(const World& world, ProjectileId id) {
  const auto it = world.lagcomp.shots.find(id);
  if (it == world.lagcomp.shots.end()) return 0.0f;
  const float elapsed = static_cast<float>(world.clock - it->second.fire_time);
  float rewind = 32.0f * it->second.latency;
  if (rewind < elapsed) rewind = rewind * std::max(0.0f, 1.0f - (elapsed - rewind) / rewind);
  return rewind < kMinRewindMs ? 0.0f : rewind;
}

// A live tank stands so close to the blast point that an area weapon goes off instead of
// bouncing.
bool tank_near(const World& world, Vec3 point, float blast_radius) {
  for (const Tank& tank : world.tanks) {
    if (tank.removed || !tank.params) continue;
    const geom::Aabb hull = hull_box(tank);
    const float reach = (0.5f * bv_assets::math::length(hull.max - hull.min) + 0.1f) * 0.7f + blast_radius;
    if (bv_assets::math::length(tank.position - point) < reach) return true;
  }
  return false;
}

void explode(World& world, Projectile& p, const RayHit& hit) {
  const data::ProjectileParams& params = *p.params;
  const std::optional<TankId> owner = p.owner;
  if (world.config.authoritative) {
    const float amount = p.damage_scale * params.damage;
    std::vector<TankId> victims;
    if (params.blast_radius >= kAreaBlastMin) {
      const Vec3 r{params.blast_radius, params.blast_radius, params.blast_radius};
      const geom::Aabb cube{hit.point - r, hit.point + r};
      for (const uint32_t index : world.broad_phase.tanks_overlapping(world, cube)) {
        victims.push_back(world.tanks[index].id);
      }
    } else if (const auto* target = std::get_if<hit::Tank>(&hit.target)) {
      victims.push_back(target->id);
    }
    for (const TankId victim : victims) world.apply_damage(victim, owner, amount);
  }
  p.position = hit.point;
  p.position.z += params.half_sprite_scale;
  p.velocity = Vec3{};
  p.exploded_at = world.clock;
  world.push_event(event::ProjectileExploded{params.name, owner, hit.target, p.id, hit.point, hit.normal});
}

// One projectile's step. Nothing here adds to or shortens the projectile list, so the
// reference stays valid throughout. Ages are compared against the clock minus the limit, so
// marks copied from elsewhere cannot overflow the sums.
void advance(World& world, std::size_t index) {
  Projectile& p = world.projectiles[index];
  if (p.removed) return;
  if (p.stopped_at && world.clock - kInertKeepMs > *p.stopped_at) {
    mark_removed(world, p);
    return;
  }
  if (p.exploded_at) {
    // Kept still for a while so that clients and effects see where it went off.
    if (world.clock - kExplodedKeepMs > *p.exploded_at) mark_removed(world, p);
    return;
  }
  const data::ProjectileParams& params = *p.params;
  if (params.max_life_ms > 0 && world.clock - params.max_life_ms >= p.spawn_time) {
    mark_removed(world, p);
    return;
  }

  const float rewind = rewind_of(world, p.id);
  const float g = -10.0f * world.gravity * params.gravity_scale;
  const Vec3 next = p.position + p.velocity * kStep;
  const Vec3 velocity_after{p.velocity.x, p.velocity.y, p.velocity.z + g * kStep};
  const float half = params.half_sprite_scale;
  // The sweep runs through the projectile's lower point, not its centre.
  const Vec3 from{p.position.x, p.position.y, p.position.z - half};
  const Vec3 to{next.x, next.y, next.z - half};
  const bool skip_owner = p.bounces == 0 && p.owner.has_value();
  const std::optional<RayHit> hit =
      raycast::ray_cast_back(world, from, to, skip_owner, p.owner.value_or(TankId{}), rewind);

  if (hit) {
    const bool near = params.blast_radius >= kAreaBlastMin && tank_near(world, hit->point, params.blast_radius);
    const bool explodes = !p.stopped_at && (std::holds_alternative<hit::Tank>(hit->target) || near ||
                                            p.bounces == params.bounces);
    if (explodes) {
      explode(world, p, *hit);
      return;
    }
    Vec3 dir = next - p.position;
    if (bv_assets::math::length_squared(dir) > 0.01f) dir = dir / bv_assets::math::length(dir);
    p.bounces += 1;
    world.push_event(event::ProjectileBounced{hit->target, p.id, hit->point, hit->normal});
    p.prev_position = p.position;
    p.position = hit->point - dir * kBounceBackOff;
    p.position.z += half;
    const float along = (1.0f + params.bounce_factor) * bv_assets::math::dot(velocity_after, hit->normal);
    p.velocity = velocity_after - hit->normal * along;
  } else {
    p.prev_position = p.position;
    p.position = next;
    p.velocity = velocity_after;
  }

  // A position that is not a number can never come back into the world either.
  const auto inside = [](float v) { return std::fabs(v) <= kWorldLimit; };
  if (!(inside(p.position.x) && inside(p.position.y) && inside(p.position.z))) mark_removed(world, p);
}

}  // namespace

void step(World& world) {
  // Only the projectiles present now fly in this step; nothing here shortens the list.
  const std::size_t count = world.projectiles.size();
  for (std::size_t i = 0; i < count; ++i) advance(world, i);
}

}  // namespace bv_game::ballistics
