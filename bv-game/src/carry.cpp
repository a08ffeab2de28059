// Flags and balls: picked up, kicked and dropped by tanks; in the world step a carried flag
// rides on its carrier, and a loose one counts down its pick-up block, falls, bounces off the
// terrain and static objects, comes to rest, is kicked loose when it rests too long, and is
// reported when it leaves the play area.
#include "bv_game/carry.hpp"

#include "bv_game/rng.hpp"
#include "bv_game/vehicle.hpp"
#include "bv_game/world.hpp"

#include <bv_base/convert.hpp>
#include <bv_base/fatal.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace bv_game::carry {

namespace {

using bv_assets::math::dot;
using bv_assets::math::length_squared;
using bv_assets::math::normalize_or_zero;
using geom::Aabb;
using statics::StaticObject;
using vehicle::Tank;
using world::World;
namespace event = world::event;

constexpr float kStep = 0.032f;
// Past this distance from the middle on x or y, a kicked flag is sent back toward it.
constexpr float kKickBackDistance = 150.0f;
// A flag may lie this far outside the play area before it counts as out.
constexpr float kAreaMargin = 5.0f;

const data::FlagParams& flag_params(const Flag& f) {
  static const data::FlagParams defaults;
  return f.params ? *f.params : defaults;
}

Vec3 min_of(Vec3 a, Vec3 b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
Vec3 max_of(Vec3 a, Vec3 b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }

struct Candidate {
  const geom::Triangle* triangle;
  Vec3 normal;
};

// The triangles of the statics a flag's swept box reaches; shapes of pads that are switched
// off (or gone) do not count.
std::vector<Candidate> candidate_triangles(const World& world, const Aabb& swept) {
  std::vector<Candidate> out;
  for (const StaticObject& s : world.statics) {
    if (s.owner) {
      const pads::Trigger* pad = world.trigger(*s.owner);
      if (pad == nullptr || !pad->on) continue;
    }
    if (!s.bounds.overlaps(swept)) continue;
    for (std::size_t i = 0; i < s.triangles.size(); ++i) {
      out.push_back(Candidate{&s.triangles[i], i < s.normals.size() ? s.normals[i] : Vec3{}});
    }
  }
  return out;
}

// Keeps the flag's box out of static objects over its move from `old`: the last free eighth
// of the move found by halving, and a bounce off the triangle met just past it.
void collide_statics(const World& world, Flag& f, Vec3 old) {
  const data::FlagParams& p = flag_params(f);
  const Aabb swept{min_of(old, f.position) + p.box_min, max_of(old, f.position) + p.box_max};
  const std::vector<Candidate> candidates = candidate_triangles(world, swept);
  if (candidates.empty()) return;

  const Vec3 move = f.position - old;
  const Vec3 centre_offset = (p.box_min + p.box_max) / 2.0f;
  const Vec3 half = (p.box_max - p.box_min) / 2.0f;
  const Vec3 heading = normalize_or_zero(f.velocity);

  // The normal of the triangle that blocks the box at eighth k: among the overlapping ones
  // that face the motion, the one facing it most.
  std::array<std::optional<Vec3>, 9> contacts;
  auto test = [&](unsigned k) {
    const Vec3 centre = old + move * (static_cast<float>(k) / 8.0f) + centre_offset;
    std::optional<float> best;
    for (const Candidate& c : candidates) {
      const geom::Triangle local{(*c.triangle)[0] - centre, (*c.triangle)[1] - centre,
                                 (*c.triangle)[2] - centre};
      if (!geom::tri_box_overlap(half, local)) continue;
      const float facing = dot(c.normal, heading);
      if (!(facing <= 0.0f)) continue;
      if (!best || facing < *best) {
        best = facing;
        contacts[k] = c.normal;
      }
    }
    return contacts[k].has_value();
  };

  unsigned k = 8;
  unsigned step = 8;
  while (true) {
    if (test(k)) {
      k &= ~step;
    } else if (k == 8) {
      return;  // the whole move is free
    }
    step /= 2;
    if (step == 0) break;
    k |= step;
  }

  f.position = old + move * (static_cast<float>(k) / 8.0f);
  if (const std::optional<Vec3>& n = contacts[k + 1]) {
    f.velocity -= *n * dot(f.velocity, *n) * (1.0f + p.bounce_static);
  }
}

}  // namespace

void drop_loose(Flag& flag, TankId carrier) {
  flag.carrier.reset();
  flag.resting = false;
  flag.last_carrier = carrier;
  flag.pickup_block = kPickupBlockSteps;
}

void drop_carried(World& world, Tank& tank) {
  if (!tank.carried_flag) return;
  const FlagId carried = *tank.carried_flag;
  tank.carried_flag.reset();
  if (Flag* f = world.flag(carried)) drop_loose(*f, tank.id);
  world.push_event(event::FlagDropped{tank.id, carried});
}

void mount_at(World& world, std::size_t flag_index, Tank& tank) {
  if (flag_index >= world.flags.size()) bv_base::fatal("mount_at: flag index outside the flag list");
  Flag& f = world.flags[flag_index];
  if (f.carrier) {
    // The previous carrier may be marked removed (or be in its step); it still lets go.
    const TankId previous = *f.carrier;
    const auto it = std::find_if(world.tanks.begin(), world.tanks.end(),
                                 [previous](const Tank& t) { return t.id == previous; });
    if (it != world.tanks.end()) it->carried_flag.reset();
    f.last_carrier = previous;
    f.pickup_block = kPickupBlockSteps;
  }
  f.carrier = tank.id;
  tank.carried_flag = f.id;
  world.push_event(event::FlagPickedUp{f.id, tank.id});
}

void touch(World& world, Tank& tank, float reach) {
  if (tank.corpse || world.flags.empty()) return;
  Aabb tank_reach = tank.world_box();
  const Vec3 grow{reach, reach, reach};
  tank_reach.min = tank_reach.min - grow;
  tank_reach.max = tank_reach.max + grow;
  for (std::size_t i = 0; i < world.flags.size(); ++i) {
    Flag& f = world.flags[i];
    if (f.carrier || f.last_carrier == tank.id || !f.params) continue;
    const Aabb flag_box{f.position + f.params->box_min, f.position + f.params->box_max};
    if (!flag_box.overlaps(tank_reach)) continue;
    f.last_carrier.reset();
    if (f.params->no_pickup || tank.carried_flag) {
      Vec3 d = f.position - tank.position;
      if (length_squared(d) > 1e-4f) d = d / bv_assets::math::length(d);
      const float s = 1.5f * dot(tank.velocity, d);
      const float kx = d.x * s;
      const float ky = d.y * s;
      f.velocity.x = f.velocity.x + kx;
      f.velocity.y = f.velocity.y + ky;
      f.velocity.z = f.velocity.z + 0.1f * (std::fabs(kx) + std::fabs(ky));
      f.resting = false;
    } else if (world.config.authoritative) {
      mount_at(world, i, tank);
    }
  }
}

void step(World& world) {
  for (Flag& f : world.flags) {
    const data::FlagParams& p = flag_params(f);

    if (f.carrier) {
      if (const Tank* carrier = world.tank(*f.carrier)) {
        Vec3 local{0.0f, 0.0f, 2.0f};
        if (carrier->params && carrier->params->geometry.scrum) {
          const data::TankParams& tp = *carrier->params;
          local = tp.geometry.posed_node(*tp.geometry.scrum, tp, carrier->turret_yaw, carrier->turret_pitch)
                      .translation;
        }
        f.position = carrier->rotation * local + carrier->position;
        f.velocity = carrier->velocity;
        f.resting = false;
        continue;
      }
      // The carrier has left the world: the flag falls where it is, without a drop report.
      f.carrier.reset();
    }

    if (f.replicated) continue;

    // The block is read after this step's count: the step that brings it to 0 already lets
    // the last carrier take the flag again.
    if (f.pickup_block > 0) f.pickup_block -= 1;
    if (f.pickup_block == 0) f.last_carrier.reset();

    if (f.resting) {
      f.rest_counter = bv_base::convert::wrap_add(f.rest_counter, 1);
      if (static_cast<int64_t>(f.rest_counter) * 32 > p.unstuck_time && world.config.authoritative) {
        Vec3 d = rng::random_dir(world.rng_aux, Vec3{0.0f, 0.0f, 1.0f}, 0.0f, 45.0f, 0.0f, 360.0f);
        if (std::fabs(f.position.x) > kKickBackDistance || std::fabs(f.position.y) > kKickBackDistance) {
          d.x = std::copysign(std::fabs(d.x), -f.position.x);
          d.y = std::copysign(std::fabs(d.y), -f.position.y);
        }
        f.velocity += d * p.unstuck_boost;
        f.resting = false;
      }
    } else {
      const Vec3 old = f.position;
      f.velocity.z += -10.0f * world.gravity * kStep;
      f.position += f.velocity * kStep;
      bool touched = false;
      if (world.height_field) {
        const auto [ground, normal] = world.height_field->height_and_normal(f.position.x, f.position.y);
        if (ground >= f.position.z) {
          touched = true;
          const Vec3 n = normalize_or_zero(normal);
          f.position.z = ground;
          const float vn = dot(f.velocity, n);
          f.velocity = (f.velocity - n * vn) * (1.0f - p.friction_terrain) - n * vn * p.bounce_terrain;
        }
      }
      collide_statics(world, f, old);
      if (touched) {
        f.last_carrier.reset();
        if (length_squared(f.velocity) < 0.1f) {
          f.velocity = Vec3{};
          f.resting = true;
          f.rest_counter = 0;
        }
      }
    }

    if (!world.config.authoritative) continue;
    bool out = f.position.z <= world.floor;
    if (world.area) {
      const float dx = f.position.x - world.area->x;
      const float dy = f.position.y - world.area->y;
      const bool inside_x = dx > -kAreaMargin && dx < world.area->width + kAreaMargin;
      const bool inside_y = dy > -kAreaMargin && dy < world.area->height + kAreaMargin;
      if (!inside_x || !inside_y) out = true;
    }
    if (out) world.push_event(event::FlagOutOfBounds{f.id});
  }
}

}  // namespace bv_game::carry
