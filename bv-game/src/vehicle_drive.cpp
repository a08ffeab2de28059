// The physical model of one tank for one 32 ms step: driving, the four-corner suspension that
// stands the hull on the terrain, the turret's aim, and the muzzle, box and ballistic aim the
// tank step, the bots and the reticle ask for. Everything is single precision with the step
// written as the factor 0.032; client prediction replays this code, so the order of
// operations and the constants are part of the motion.
#include "bv_game/vehicle.hpp"

#include "bv_game/data.hpp"
#include "bv_game/terrain.hpp"
#include "bv_game/terrain_lanes.hpp"

#include <bv_assets/normalize.hpp>
#include <bv_base/angle.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace bv_game::vehicle {

namespace {

using bv_assets::math::cross;
using bv_assets::math::dot;
using bv_assets::math::length;
using bv_assets::math::length_squared;
using bv_assets::normalize::unit;

constexpr float kDt = 0.032f;
using bv_base::angle::kDegToRad;
constexpr float kPi = std::numbers::pi_v<float>;

// A symmetric clamp to the bound's magnitude: a definition may carry a negative rate, and
// swapped bounds must never reach std::clamp.
float clamp_sym(float v, float bound) {
  const float b = std::fabs(bound);
  return std::clamp(v, -b, b);
}

// Heights of the points reference + offset, for four offsets, above the terrain under them.
// Without terrain a gap is 0: every corner then stands exactly on the ground.
void ground_gaps4(const terrain::HeightField& field, Vec3 reference, const Vec3* offsets, float* gaps) {
  float x[4];
  float y[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = reference.x + offsets[i].x;
    y[i] = reference.y + offsets[i].y;
  }
  float heights[4];
  terrain::heights4(field, x, y, heights);
  for (int i = 0; i < 4; ++i) gaps[i] = reference.z + offsets[i].z - heights[i];
}

// The turret's yaw range in radians, never below 0.001 (a definition's 0, negative or NaN range
// would otherwise divide the aim correction by zero).
float turret_yaw_range_rad(const data::TankParams& p) {
  const float r = p.turret_yaw_range * kDegToRad;
  return r > 0.001f ? r : 0.001f;
}

geom::Affine muzzle_at(const Tank& tank, float yaw, float pitch) {
  const geom::Affine local = tank.params->geometry.muzzle(*tank.params, yaw, pitch);
  return geom::Affine{tank.rotation * local.matrix, tank.rotation * local.translation + tank.position};
}

}  // namespace

void update_move(Tank& tank, std::array<float, 2> input, const terrain::HeightField* field, float gravity) {
  const data::TankParams& p = *tank.params;
  Vec3 v = tank.velocity;
  Vec3 x = tank.rotation.cols[0];
  Vec3 y = tank.rotation.cols[1];
  const Vec3 z = tank.rotation.cols[2];

  // Vertical: a settled tank loses only the part of its velocity pointing into the ground;
  // a tank in the air falls; the suspension holds a tank with partial contact.
  if (tank.settled) {
    v -= z * std::min(dot(v, z), 0.0f);
  } else if (!tank.ground_contact) {
    v.z += -0.032f * 10.0f * gravity;
  }

  float turn = tank.drive_input[0];
  if (tank.ground_contact) {
    turn = input[0];
    const float drive = input[1];
    tank.drive_input = input;

    const float k = kDt * std::fabs(p.anti_slide_rate);
    const float lateral = std::clamp(dot(v, x), -k, k);
    v -= x * lateral;

    const float f = dot(v, y);
    if (std::fabs(f) > p.max_speed && drive * f > 0.0f) {
      const float excess = f > 0.0f ? f - p.max_speed : f + p.max_speed;
      v -= y * kDt * clamp_sym(excess, p.coast_decel_rate);
    } else if (std::fabs(drive) <= 0.001f) {
      v -= y * kDt * clamp_sym(f, p.coast_decel_rate);
    } else if (drive * f < 0.0f) {
      v += y * (p.decel_rate * drive * kDt);
    } else {
      const float a = p.accel_rate * drive * kDt;
      float scaled = drive;
      const float after = std::fabs(f + a);
      if (after > p.max_speed) {
        // Scale the drive so that the speed ends exactly at max_speed; a step that does not
        // add speed has nothing to scale.
        const float gain = after - std::fabs(f);
        scaled = gain > 0.0f ? drive * (p.max_speed - std::fabs(f)) / gain : 0.0f;
      }
      v += y * (p.accel_rate * scaled * kDt);
    }
  }

  if (turn * turn > 0.1f) {
    const float phi = turn * p.turn_rate * kDegToRad * -0.032f;
    const float c = std::cos(phi);
    const float s = std::sin(phi);
    const Vec3 nx = x * c + y * s;
    const Vec3 ny = y * c - x * s;
    x = nx;
    y = ny;
    tank.rotation.cols[0] = x;
    tank.rotation.cols[1] = y;
  }

  tank.velocity = v;
  tank.position += v * kDt;
  // The ground is measured where the tank now stands: measured from where it stood before the
  // step, the lift would leave a falling or climbing tank a whole step's travel in the ground.
  update_suspension(tank, tank.position, field, gravity);
}

void update_suspension(Tank& tank, Vec3 reference, const terrain::HeightField* field, float gravity) {
  const data::TankParams& p = *tank.params;
  const data::TankGeometry& g = p.geometry;
  const Mat3 r0 = tank.rotation;
  const float zmin = g.box_min.z;

  // Orientation: the outer corners where the springs would carry them this step, each lifted
  // out of the ground when it would sink.
  std::array<Vec3, 4> outer;
  for (std::size_t c = 0; c < 4; ++c) outer[c] = r0 * Vec3{g.outer[c].x, g.outer[c].y, zmin};
  std::array<float, 4> outer_gaps{};
  if (field != nullptr) ground_gaps4(*field, reference, outer.data(), outer_gaps.data());
  std::array<Vec3, 4> corners;
  for (std::size_t c = 0; c < 4; ++c) {
    const Vec3 q = outer[c];
    float zc = q.z + tank.spring_velocities[c] * kDt;
    if (field != nullptr) zc = zc - std::min(outer_gaps[c], 0.0f);
    corners[c] = Vec3{q.x, q.y, zc};
  }
  Vec3 sum;
  for (std::size_t c = 0; c < 4; ++c) {
    const Vec3 here = corners[c];
    const Vec3 next = corners[(c + 1) % 4];
    const Vec3 prev = corners[(c + 3) % 4];
    auto n = unit(cross(prev - here, next - here));
    if (!n) continue;
    if (n->z < 0.0f) *n = -*n;
    sum += *n;
  }
  const Vec3 up = unit(sum).value_or(r0.cols[2]);
  const Vec3 right = unit(cross(r0.cols[1], up)).value_or(r0.cols[0]);
  const Mat3 rot = Mat3::from_cols(right, cross(up, right), up);

  // Lift: no inner corner sinks below its spring range and no outer corner below its
  // allowance; then the highest outer corner is brought up to the ground.
  std::array<float, 8> d{};
  if (field != nullptr) {
    std::array<Vec3, 8> offsets;
    for (std::size_t k = 0; k < 8; ++k) {
      const Vec3 corner = k < 4 ? g.inner[k] : g.outer[k - 4];
      offsets[k] = rot * Vec3{corner.x, corner.y, zmin};
    }
    ground_gaps4(*field, reference, offsets.data(), d.data());
    ground_gaps4(*field, reference, offsets.data() + 4, d.data() + 4);
  }
  bool lifted = false;
  auto lift = [&](float delta) {
    tank.position.z += delta;
    for (float& dk : d) dk += delta;
    lifted = true;
  };
  for (std::size_t k = 0; k < 4; ++k) {
    if (d[k] < -p.spring_ranges[k]) lift(-(d[k] + p.spring_ranges[k]));
  }
  for (std::size_t k = 0; k < 4; ++k) {
    if (d[k + 4] < -p.corner_allowances[k]) lift(-(d[k + 4] + p.corner_allowances[k]));
  }
  float highest = -100.0f;
  for (std::size_t k = 4; k < 8; ++k) highest = std::max(highest, d[k]);
  if (highest < 0.0f) lift(-highest);

  for (std::size_t k = 0; k < 4; ++k) {
    tank.spring_offsets[k] = std::isnan(p.spring_ranges[k]) ? d[k] : std::min(d[k], p.spring_ranges[k]);
  }

  std::array<bool, 4> near{};
  int near_count = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    near[k] = d[k + 4] < 0.75f * p.spring_ranges[k];
    if (near[k]) ++near_count;
  }
  if (near_count == 4) {
    tank.ground_contact = true;
    tank.settled = true;
    tank.spring_velocities = {};
  } else if (near_count > 0) {
    tank.ground_contact = true;
    tank.settled = false;
    const float fall = gravity * 10.0f * kDt;
    std::array<float, 4> v{};
    for (std::size_t k = 0; k < 4; ++k) v[k] = near[k] ? 0.0f : tank.spring_velocities[k] - fall;
    // Corners of one axle share a tenth of each other's speed.
    constexpr std::size_t rf = 0, rr = 1, lr = 2, lf = 3;
    tank.spring_velocities[rf] = 0.9f * v[rf] + 0.1f * v[lf];
    tank.spring_velocities[lf] = 0.9f * v[lf] + 0.1f * v[rf];
    tank.spring_velocities[rr] = 0.9f * v[rr] + 0.1f * v[lr];
    tank.spring_velocities[lr] = 0.9f * v[lr] + 0.1f * v[rr];
  } else {
    tank.ground_contact = false;
    tank.settled = false;
    // Held up by the ground with no corner near it (a hull perched on an edge on its inner
    // springs): the ground stops the fall, so the tank gathers no fall speed that it does not
    // fall by and would let loose at once when it moves off.
    if (lifted) tank.velocity.z = std::max(tank.velocity.z, 0.0f);
  }
  tank.rotation = rot;
}

void update_turret(Tank& tank, const Move& move, const Mat3& previous_rotation) {
  const data::TankParams& p = *tank.params;
  if (!tank.bot && p.turret_auto_level > 0.01f) {
    // Keep the barrel's world elevation while the hull pitches under it.
    const float ty = -tank.turret_yaw * p.turret_yaw_range * kDegToRad;
    const float tp = (p.turret_pitch_center + p.turret_pitch_range * tank.turret_pitch) * kDegToRad;
    const Vec3 barrel{-std::sin(ty) * std::cos(tp), std::cos(ty) * std::cos(tp), -std::sin(tp)};
    const Vec3 side = tank.rotation * Vec3{std::cos(ty), std::sin(ty), 0.0f};
    Vec3 want = previous_rotation * barrel;
    want -= side * dot(want, side);
    const float scale = p.turret_pitch_range * (-kDegToRad);
    if (length_squared(want) > 0.1f && scale != 0.0f) {
      want = want / length(want);
      const Vec3 now = tank.rotation * barrel;
      const float cosine = dot(want, now);
      float angle = cosine < 0.99999f ? std::acos(std::max(cosine, -1.0f)) : 0.0f;
      if (now.z > want.z) angle = -angle;
      tank.turret_pitch += angle * p.turret_auto_level / scale;
    }
  }
  tank.turret_yaw = std::clamp(tank.turret_yaw + move.turret_yaw / kPi, -1.0f, 1.0f);
  tank.turret_pitch = std::clamp(tank.turret_pitch + move.turret_pitch / kPi, -1.0f, 1.0f);
}

geom::Affine Tank::muzzle() const { return muzzle_at(*this, turret_yaw, turret_pitch); }

geom::Aabb Tank::world_box() const {
  const data::TankGeometry& g = params->geometry;
  return geom::Aabb{g.box_min, g.box_max}.transformed(geom::Affine{rotation, position});
}

std::pair<float, float> Tank::high_angle_aim(const data::ProjectileParams& weapon, Vec3 target, float start_yaw,
                                             float gravity) const {
  const float range = turret_yaw_range_rad(*params);
  const Vec3 aim{target.x, target.y, target.z + 0.5f * weapon.sprite_scale};
  auto solve = [&](float yaw, float pitch) {
    const Vec3 m = muzzle_at(*this, yaw, pitch).translation;
    const float dx = aim.x - m.x;
    const float dy = aim.y - m.y;
    return weapon.pitch_n_for_reach(std::sqrt(dx * dx + dy * dy), aim.z - m.z, gravity);
  };
  // The pitch for a yaw, solved from the current pitch and once more from that answer.
  auto solve_twice = [&](float yaw) { return solve(yaw, solve(yaw, turret_pitch)); };

  float yaw = start_yaw;
  float pitch = solve_twice(yaw);
  for (int round = 0; round < 10; ++round) {
    const geom::Affine m = muzzle_at(*this, yaw, pitch);
    const Vec3 o{aim.x - m.translation.x, aim.y - m.translation.y, 0.0f};
    const float o_len = length(o);
    if (!(o_len >= 1.0f)) break;
    const Vec3 f{m.matrix.cols[1].x, m.matrix.cols[1].y, 0.0f};
    const float f_len = length(f);
    if (!(f_len >= 0.001f)) break;
    const float cosine = std::clamp(dot(f / f_len, o / o_len), -1.0f, 1.0f);
    float alpha = std::acos(cosine);
    if (cross(f, o).z < 0.0f) alpha = -alpha;
    if (std::fabs(alpha) < 1e-4f) break;
    yaw = std::clamp(yaw - alpha / range, -1.0f, 1.0f);
    pitch = solve_twice(yaw);
  }
  return {yaw, pitch};
}

}  // namespace bv_game::vehicle
