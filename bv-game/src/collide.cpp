// The collision test of a moving tank against the other tanks and the static objects: the
// largest free eighth of the tank's move is found by a binary search over eight sub-steps, the
// tank is put back there, and the contact just beyond it is answered with an impulse. Also the
// separation of tanks standing in one place.
#include "bv_game/collide.hpp"

#include "bv_game/bot.hpp"
#include "bv_game/carry.hpp"
#include "bv_game/data.hpp"
#include "bv_game/pads.hpp"
#include "bv_game/world.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

namespace bv_game::collide {

namespace {

using bv_assets::math::dot;
using bv_assets::math::length;
using bv_assets::math::Quat;
using geom::Aabb;
using world::World;
namespace event = world::event;
namespace hit = world::hit;

constexpr float kStep = 0.032f;

struct Pose {
  Vec3 position;
  Mat3 rotation;
};

// A triangle of a static object that lies near the move.
struct Candidate {
  geom::Triangle triangle;
  Vec3 normal;
  std::size_t static_index = 0;
};

struct Contact {
  bool with_tank = false;
  std::size_t index = 0;  // into tanks or statics
  Vec3 normal;            // from the obstacle toward the moving tank
};

// A hard hit between tanks knocks a carried flag loose: the carrier's own when it is the
// moving tank, else the other tank's. A carrying tank never knocks the other's flag loose.
void knock_flag(World& world, Tank& tank, Tank& other, float impulse) {
  Tank& holder = tank.carried_flag ? tank : other;
  if (impulse > holder.params->fx.hard_tank_collision_speed) carry::drop_carried(world, holder);
}

}  // namespace

void separate(World& world, Tank& tank) {
  const data::TankParams& params = vehicle::params_of(tank);
  const float radius = params.geometry.flat_radius();
  const Vec3 centre = params.geometry.box_centre(tank.rotation, tank.position);
  // Only tanks whose centre lies within both radii push; the cube around the centre holds
  // them all, with a margin for the rounding of the distance.
  const float margin = 1.0f + 1e-4f * (std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z));
  const float reach = radius + world.broad_phase.widest_flat_radius(world) + margin;
  const Aabb around{centre - Vec3{reach, reach, reach}, centre + Vec3{reach, reach, reach}};
  float push_x = 0.0f;
  float push_y = 0.0f;
  for (const uint32_t index : world.broad_phase.tanks_centred_in(world, around)) {
    const Tank& other = world.tanks[index];
    if (other.id == tank.id || other.faded()) continue;
    const data::TankGeometry& other_geometry = vehicle::params_of(other).geometry;
    const Vec3 other_centre = other_geometry.box_centre(other.rotation, other.position);
    const float overlap = radius + other_geometry.flat_radius() - bv_assets::math::length(centre - other_centre);
    if (!(overlap > 0.01f)) continue;
    const float amount = std::min(0.5f * overlap, 0.25f);
    const float dx = centre.x - other_centre.x;
    const float dy = centre.y - other_centre.y;
    const float flat_squared = dx * dx + dy * dy;
    float ux = 0.0f;
    float uy = 0.0f;
    if (flat_squared < 1e-6f) {
      // Centres on top of each other: both tanks derive one direction from the smaller
      // identifier and go opposite ways along it.
      const auto self_id = static_cast<uint32_t>(tank.id);
      const auto other_id = static_cast<uint32_t>(other.id);
      const float angle = 2.399963f * static_cast<float>(std::min(self_id, other_id));
      const float sign = self_id < other_id ? 1.0f : -1.0f;
      ux = std::cos(angle) * sign;
      uy = std::sin(angle) * sign;
    } else {
      const float len = std::sqrt(flat_squared);
      ux = dx / len;
      uy = dy / len;
    }
    push_x = push_x + ux * amount;
    push_y = push_y + uy * amount;
  }
  tank.position.x = tank.position.x + push_x;
  tank.position.y = tank.position.y + push_y;
}

bool check_collisions(World& world, Tank& tank, Vec3 prev_position, const Mat3& prev_rotation) {
  const data::TankGeometry& geo = tank.params->geometry;
  const Vec3 new_position = tank.position;
  const Mat3 new_rotation = tank.rotation;

  // The box swept by the move: the hull box at the start, grown by its half diagonal and a
  // margin, stretched along the displacement.
  Aabb swept = world.broad_phase.hull_box(geo, prev_rotation, prev_position);
  const float grow = 0.5f * length(geo.box_max - geo.box_min) + 0.1f;
  swept.min -= Vec3{grow, grow, grow};
  swept.max += Vec3{grow, grow, grow};
  const Vec3 shift = new_position - prev_position;
  for (int a = 0; a < 3; ++a) {
    if (shift[a] > 0.0f) swept.max[a] += shift[a];
    if (shift[a] < 0.0f) swept.min[a] += shift[a];
  }

  std::vector<uint32_t> near_tanks = world.broad_phase.tanks_overlapping(world, swept);
  std::erase_if(near_tanks, [&](uint32_t i) {
    const Tank& o = world.tanks[i];
    return o.id == tank.id || o.faded();
  });
  std::vector<Candidate> near_triangles;
  std::optional<uint32_t> object_seen;
  bool object_blocks = false;
  for (const broad::TriangleRef ref : world.broad_phase.triangles_overlapping(world, swept)) {
    const statics::StaticObject& object = world.statics[ref.object];
    if (ref.object != object_seen) {
      object_seen = ref.object;
      object_blocks = true;
      if (object.owner) {
        // A pad's shape blocks only while the pad is on, and a pick-up's never.
        const pads::Trigger* pad = world.trigger(*object.owner);
        object_blocks = pad != nullptr && pad->on &&
                        !(std::holds_alternative<pads::PowerUp>(pad->kind) && pad->power_up().is_pickup());
      }
    }
    if (!object_blocks) continue;
    const Vec3 normal = ref.triangle < object.normals.size() ? object.normals[ref.triangle] : Vec3{};
    near_triangles.push_back(Candidate{object.triangles[ref.triangle], normal, ref.object});
  }
  if (near_tanks.empty() && near_triangles.empty()) return true;

  const Quat q0 = bv_assets::math::from_mat3(prev_rotation);
  const Quat q1 = bv_assets::math::from_mat3(new_rotation);
  auto pose = [&](int k) -> Pose {
    if (k == 0) return {prev_position, prev_rotation};
    if (k == 8) return {new_position, new_rotation};
    const float t = static_cast<float>(k) * 0.125f;
    return {bv_assets::math::lerp(prev_position, new_position, t),
            bv_assets::math::to_mat3(bv_assets::math::slerp(q0, q1, t))};
  };

  const float radius = geo.flat_radius();
  const Vec3 half = (geo.box_max - geo.box_min) * 0.5f;
  const Vec3 heading = bv_assets::math::normalize_or_zero(tank.velocity);
  auto test = [&](int k) -> std::optional<Contact> {
    const Pose at = pose(k);
    const Vec3 c = geo.box_centre(at.rotation, at.position);
    std::optional<Contact> found;
    float deepest = 0.0f;
    for (const uint32_t i : near_tanks) {
      const Tank& o = world.tanks[i];
      const data::TankGeometry& og = o.params->geometry;
      const Vec3 co = og.box_centre(o.rotation, o.position);
      const float depth = radius + og.flat_radius() - length(c - co);
      if (depth > 0.0f && (!found || depth > deepest)) {
        deepest = depth;
        found = Contact{true, i, bv_assets::math::normalize_or_zero(c - co)};
      }
    }
    if (found) return found;
    float facing = 0.0f;
    for (const Candidate& cand : near_triangles) {
      geom::Triangle local;
      for (int v = 0; v < 3; ++v) local[v] = bv_assets::math::transpose_mul(at.rotation, cand.triangle[v] - c);
      if (!geom::tri_box_overlap(half, local)) continue;
      // A face the tank moves away from never holds it: a tank can back out of a wall.
      const float f = dot(cand.normal, heading);
      if (!(f <= 0.0f)) continue;
      if (!found || f < facing) {
        facing = f;
        found = Contact{false, cand.static_index, cand.normal};
      }
    }
    return found;
  };

  // Binary search for the last free eighth of the move; pose(0) is never tested.
  std::array<std::optional<Contact>, 9> contacts;
  int k = 8;
  int step = 8;
  while (true) {
    contacts[k] = test(k);
    if (contacts[k]) {
      k &= ~step;
    } else if (k == 8) {
      return true;
    }
    step /= 2;
    if (step == 0) break;
    k |= step;
  }

  if (k == 0 && tank.bot) tank.bot->stuck = true;
  const Pose rest = pose(k);
  tank.position = rest.position;
  tank.rotation = rest.rotation;

  const std::optional<Contact>& contact = contacts[k + 1];
  if (!contact) return k != 0;
  const Vec3 n = contact->normal;
  const Vec3 vn = n * dot(tank.velocity, n);
  if (contact->with_tank) {
    Tank& other = world.tanks[contact->index];
    const Vec3 von = n * dot(other.velocity, n);
    const float e = tank.params->bounce_tank;
    const Vec3 impulse = (vn - von) * (1.0f + e) / 2.0f;
    tank.velocity -= impulse;
    if (!other.replicated) other.velocity += impulse;
    if (world.config.authoritative) knock_flag(world, tank, other, length(impulse));
    world.push_event(event::Collided{tank.id, hit::Tank{other.id}, length(vn - von)});
  } else {
    const float e = tank.params->bounce_static;
    const Vec3 impulse = vn * (1.0f + e);
    tank.velocity -= impulse;
    world.push_event(event::Collided{tank.id, hit::Static{static_cast<uint32_t>(contact->index)}, length(vn * 2.0f)});
  }
  return k != 0;
}

void resolve_move(World& world, Tank& tank, Vec3 start_position, const Mat3& start_rotation) {
  if (check_collisions(world, tank, start_position, start_rotation)) return;
  tank.position = start_position + tank.velocity * kStep;
  if (check_collisions(world, tank, start_position, start_rotation)) return;
  tank.velocity = Vec3{};
  tank.spring_velocities = {};
}

}  // namespace bv_game::collide
