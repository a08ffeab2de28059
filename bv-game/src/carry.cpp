// Flags and balls in the world step: a carried flag rides on its carrier; a loose one counts
// down its pick-up block, falls, bounces off the terrain and static objects, comes to rest, is
// kicked loose when it rests too long, and is reported when it leaves the play area.
#include "bv_game/carry.hpp"

#include "bv_game/rng.hpp"
#include "bv_game/world.hpp"

#include <bv_base/convert.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace bv_game::world {

namespace {

using bv_assets::math::dot;
using bv_assets::math::length_squared;
using bv_assets::math::normalize_or_zero;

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
      const Trigger* pad = world.trigger(*s.owner);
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

void World::step_flags() {
  for (Flag& f : flags) {
    const data::FlagParams& p = flag_params(f);

    if (f.carrier) {
      if (const Tank* carrier = tank(*f.carrier)) {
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
      if (static_cast<int64_t>(f.rest_counter) * 32 > p.unstuck_time && config.authoritative) {
        Vec3 d = bv_game::rng::random_dir(rng_aux, Vec3{0.0f, 0.0f, 1.0f}, 0.0f, 45.0f, 0.0f, 360.0f);
        if (std::fabs(f.position.x) > kKickBackDistance || std::fabs(f.position.y) > kKickBackDistance) {
          d.x = std::copysign(std::fabs(d.x), -f.position.x);
          d.y = std::copysign(std::fabs(d.y), -f.position.y);
        }
        f.velocity += d * p.unstuck_boost;
        f.resting = false;
      }
    } else {
      const Vec3 old = f.position;
      f.velocity.z += -10.0f * gravity * kStep;
      f.position += f.velocity * kStep;
      bool touched = false;
      if (height_field) {
        const auto [ground, normal] = height_field->height_and_normal(f.position.x, f.position.y);
        if (ground >= f.position.z) {
          touched = true;
          const Vec3 n = normalize_or_zero(normal);
          f.position.z = ground;
          const float vn = dot(f.velocity, n);
          f.velocity = (f.velocity - n * vn) * (1.0f - p.friction_terrain) - n * vn * p.bounce_terrain;
        }
      }
      collide_statics(*this, f, old);
      if (touched) {
        f.last_carrier.reset();
        if (length_squared(f.velocity) < 0.1f) {
          f.velocity = Vec3{};
          f.resting = true;
          f.rest_counter = 0;
        }
      }
    }

    if (!config.authoritative) continue;
    bool out = f.position.z <= floor;
    if (area) {
      const float dx = f.position.x - area->x;
      const float dy = f.position.y - area->y;
      const bool inside_x = dx > -kAreaMargin && dx < area->width + kAreaMargin;
      const bool inside_y = dy > -kAreaMargin && dy < area->height + kAreaMargin;
      if (!inside_x || !inside_y) out = true;
    }
    if (out) push_event(event::FlagOutOfBounds{f.id});
  }
}

}  // namespace bv_game::world
