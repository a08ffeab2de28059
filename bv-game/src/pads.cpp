// Pads in the world step: tanks entering and leaving them, switched-off pads coming back on,
// boost pads cycling through their states, and volcanoes erupting rocks at the named zones of
// the mission.
#include "bv_game/pads.hpp"

#include "bv_game/rng.hpp"
#include "bv_game/vehicle.hpp"
#include "bv_game/world.hpp"

#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace bv_game::pads {

namespace {

const data::BoostParams& boost_params(const Boost& boost) {
  static const data::BoostParams defaults;
  return boost.params ? *boost.params : defaults;
}

const data::VolcanoParams& volcano_params(const VolcanoState& volcano) {
  static const data::VolcanoParams defaults;
  return volcano.params ? *volcano.params : defaults;
}

}  // namespace

const data::PowerUpParams& Trigger::power_up() const noexcept {
  static const data::PowerUpParams kDefaults;
  const data::PowerUpParams* part = std::visit(
      [](const auto& k) -> const data::PowerUpParams* {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, PowerUp>) {
          return k.params.get();
        } else {
          return k.params ? &k.params->base : nullptr;
        }
      },
      kind);
  return part ? *part : kDefaults;
}

Vec3 Trigger::boost_direction() const {
  std::optional<Affine> pose = shape.direction;
  if (const Boost* boost = std::get_if<Boost>(&kind)) {
    const data::BoostParams& params = boost_params(*boost);
    const std::string& name = params.state_names[std::min<std::size_t>(boost->state, 4)];
    // A state named after a sequence of the pad shape pushes along the direction node as
    // that sequence poses it; any other state along the node's rest pose.
    if (!name.empty()) pose = shape.state_pose(name);
  }
  if (!pose) return transform.matrix.cols[2];
  return transform.transform_vector(pose->matrix.cols[1]);
}

std::optional<uint32_t> VolcanoState::pick_zone(int32_t& rng) const {
  const data::VolcanoParams& params = volcano_params(*this);
  const std::size_t count = static_cast<std::size_t>(std::clamp(params.num_zones, 0, 5));
  if (count == 0) return std::nullopt;
  int64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const data::VolcanoZone& zone = params.zones[i];
    total += i == zone_cursor ? zone.focus_weight : zone.weight;
  }
  if (total <= 0) return std::nullopt;

  rng = bv_game::rng::step(rng);
  uint32_t x = static_cast<uint32_t>(rng) ^ bv_game::rng::kOutputMask;
  if (total < 65536) x >>= 16;
  // One value past the last zone's range picks nothing.
  const uint64_t r = static_cast<uint64_t>(x) % static_cast<uint64_t>(total + 1);
  int64_t end = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const data::VolcanoZone& zone = params.zones[i];
    end += i == zone_cursor ? zone.focus_weight : zone.weight;
    if (static_cast<int64_t>(r) < end) return static_cast<uint32_t>(i);
  }
  return std::nullopt;
}

int32_t boost_steps(const data::TankParams& params) {
  return std::clamp(params.boost_ticks, 1, std::numeric_limits<int32_t>::max() / 2);
}

namespace {

using bv_base::convert::sat_cast;
using bv_base::convert::wrap_sub;
using vehicle::Tank;
using world::World;
namespace event = world::event;

// The point in the frame of `t`, or none when the transform cannot be inverted.
std::optional<Vec3> to_local(const Affine& t, Vec3 p) {
  const auto& c = t.matrix.cols;
  const Vec3 q = p - t.translation;
  const Vec3 c12 = bv_assets::math::cross(c[1], c[2]);
  const float det = bv_assets::math::dot(c[0], c12);
  if (!(std::isfinite(det) && det != 0.0f)) return std::nullopt;
  return Vec3{bv_assets::math::dot(q, c12) / det,
              bv_assets::math::dot(c[0], bv_assets::math::cross(q, c[2])) / det,
              bv_assets::math::dot(c[0], bv_assets::math::cross(c[1], q)) / det};
}

float box_distance_squared(Vec3 p, Vec3 lo, Vec3 hi) {
  float sum = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    float d = 0.0f;
    if (p[axis] < lo[axis]) d = lo[axis] - p[axis];
    else if (p[axis] > hi[axis]) d = p[axis] - hi[axis];
    sum = sum + d * d;
  }
  return sum;
}

// A boost pad pushes the tank: the push is spread over the last steps of a new boost (when
// the tank is not boosted yet); in a world that decides outcomes the pad may hold its state
// longer and reports the push.
void enter_boost(World& world, Tank& tank, Trigger& pad, Boost& boost, bool boost_idle) {
  const data::BoostParams* bp = boost.params.get();
  const float speed = bp ? bp->velocities[std::min<uint32_t>(boost.state, 4)] : 0.0f;
  Vec3 impulse = pad.boost_direction() * speed;
  const uint8_t mode = bp ? bp->mode : 0;
  if (mode == 1) {
    impulse -= tank.velocity;
  } else if (mode == 2) {
    const Vec3 dir = bv_assets::math::normalize_or_zero(pad.boost_direction());
    impulse -= dir * bv_assets::math::dot(tank.velocity, dir);
  }
  if (boost_idle) {
    const int32_t n = boost_steps(vehicle::params_of(tank));
    tank.boost_velocity = impulse / static_cast<float>(n);
    tank.boost_ticks = 2 * n;
    tank.spring_velocities = {};
  }
  if (world.config.authoritative) {
    if (bp && bp->advance_delay_on_enter != 0) {
      boost.state_end = world.clock + static_cast<int64_t>(bp->advance_delay_on_enter);
    }
    world.push_event(event::PadUsed{pad.id, tank.id, impulse});
  }
}

// A power-up reports the tank and, when it has an off time, switches off for a random while.
void enter_power_up(World& world, const Tank& tank, Trigger& pad) {
  const data::PowerUpParams& power_up = pad.power_up();
  world.push_event(event::PowerUpEntered{power_up.name, pad.id, tank.id});
  if (power_up.max_off_ms != 0) {
    const double u = rng::draw_f32(world.rng);
    const double min_off = power_up.min_off_ms;
    const double max_off = power_up.max_off_ms;
    pad.off_until = sat_cast<int64_t>((max_off - min_off) * u + (min_off + static_cast<double>(world.clock)));
    pad.on = false;
    world.push_event(event::PowerUpSwitched{pad.id, false});
  }
}

// clock + min + u (max - min) in double precision with u a single-precision draw of the
// world generator, truncated toward zero (saturating, NaN -> 0).
int64_t draw_time(int64_t clock, int32_t min, int32_t max, int32_t& rng) {
  const double u = static_cast<double>(bv_game::rng::draw_f32(rng));
  const double at = static_cast<double>(clock) + static_cast<double>(min) +
                    u * (static_cast<double>(max) - static_cast<double>(min));
  return sat_cast<int64_t>(at);
}

// clock + min + bounded(max - min).
int64_t draw_eruption_time(int64_t clock, const data::VolcanoParams& p, int32_t& rng) {
  const uint32_t extra = bv_game::rng::bounded(rng, wrap_sub(p.max_attack_delay, p.min_attack_delay));
  return clock + p.min_attack_delay + static_cast<int64_t>(extra);
}

// Launch velocity of a rock of speed `speed` under gravity `g` that lands on `target`: the
// low or the high arc at random, straight up when the target is out of reach.
Vec3 ballistic_aim(Vec3 origin, Vec3 target, float speed, float g, int32_t& rng) {
  const Vec3 d = target - origin;
  if (bv_assets::math::length_squared(d) < 0.001f) {
    return Vec3{0.0f, 0.0f, d.z > 0.0f ? speed : -speed};
  }
  const float h2 = d.x * d.x + d.y * d.y;
  const float k = g / (speed * speed);
  const float disc = 1.0f - k * (k * h2 + 2.0f * d.z);
  if (disc < 1e-6f) return Vec3{0.0f, 0.0f, speed};
  const float s = std::sqrt(disc);
  float arc = 1.0f + s;
  if (s < 1.0f) {
    const double u = bv_game::rng::draw_f64(rng);
    if (u < 0.4999999850988388) arc = 1.0f - s;
  }
  const float t = arc / k;
  // Without gravity (k = 0) the high arc is straight up in the limit; the formula itself
  // would give an endless rock of not-a-number speed.
  if (!std::isfinite(t)) return Vec3{0.0f, 0.0f, speed};
  return speed * Vec3{d.x, d.y, t} / std::sqrt(h2 + t * t);
}

// The eruption rock count: min + bounded(max - min), never below zero.
uint32_t draw_rock_count(const data::VolcanoParams& p, int32_t& rng) {
  const uint32_t extra = bv_game::rng::bounded(rng, wrap_sub(p.max_attack_rocks, p.min_attack_rocks));
  const int64_t rocks = static_cast<int64_t>(p.min_attack_rocks) + static_cast<int64_t>(extra);
  return static_cast<uint32_t>(std::clamp<int64_t>(rocks, 0, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

void touch(World& world, Tank& tank, float reach) {
  const bool boost_idle = tank.boost_ticks == 0;
  bool touched_any = false;
  for (Trigger& pad : world.triggers) {
    const auto local = to_local(pad.transform, tank.position);
    if (!local || !(box_distance_squared(*local, pad.shape.box_min, pad.shape.box_max) < reach * reach)) {
      continue;
    }
    touched_any = true;
    if (tank.current_pad || !pad.on) continue;
    auto* boost = std::get_if<Boost>(&pad.kind);
    if (boost && (world.config.authoritative || world.config.predict_boosts)) {
      enter_boost(world, tank, pad, *boost, boost_idle);
    } else if (!boost && world.config.authoritative) {
      enter_power_up(world, tank, pad);
    }
    tank.current_pad = pad.id;
  }
  if (!touched_any && tank.current_pad) {
    const TriggerId left = *tank.current_pad;
    tank.current_pad.reset();
    if (world.config.authoritative) {
      const Trigger* pad = world.trigger(left);
      if (pad && !pad->is_boost()) {
        world.push_event(event::PowerUpLeft{pad->power_up().name, left, tank.id});
      }
    }
  }
}

void step(World& world) {
  if (!world.config.authoritative) return;
  const int64_t clock = world.clock;
  const std::size_t count = world.triggers.size();
  for (std::size_t i = 0; i < count; ++i) {
    Trigger& pad = world.triggers[i];

    if (!pad.on && pad.off_until < clock) {
      pad.on = true;
      world.push_event(event::PowerUpSwitched{pad.id, true});
    }

    if (auto* boost = std::get_if<Boost>(&pad.kind)) {
      if (!pad.on || !boost->state_end || !(clock > *boost->state_end)) continue;
      const data::BoostParams& params = boost_params(*boost);
      const uint32_t states = static_cast<uint32_t>(std::clamp(params.num_states, 1, 5));
      const uint32_t next = (boost->state + 1) % states;
      if (next == boost->state) continue;
      boost->state = next;
      const auto [min, max] = params.duration_range(next);
      boost->state_end = std::nullopt;
      if (min != 0) boost->state_end = draw_time(clock, min, max, world.rng);
      world.push_event(event::PadStateChanged{params.state_names[next], next, pad.id});
      continue;
    }

    auto* volcano = std::get_if<VolcanoState>(&pad.kind);
    if (volcano == nullptr) continue;
    const data::VolcanoParams& params = volcano_params(*volcano);

    if (volcano->rocks_left == 0) {
      if (pad.on && clock > volcano->next_eruption) volcano->rocks_left = draw_rock_count(params, world.rng);
      continue;
    }

    // One or two rocks this step, chosen by bit 16 of the generator's raw state.
    world.rng = rng::step(world.rng);
    const uint32_t rocks = std::min((static_cast<uint32_t>(world.rng) & 0x10000u) != 0 ? 1u : 2u,
                                    volcano->rocks_left);
    volcano->rocks_left -= rocks;

    const data::TriggerShape& shape = pad.shape;
    const Vec3 local = shape.muzzle ? *shape.muzzle
                                    : Vec3{(shape.box_min.x + shape.box_max.x) / 2.0f,
                                           (shape.box_min.y + shape.box_max.y) / 2.0f, shape.box_max.z};
    const Vec3 origin = pad.transform.transform_point(local);

    if (params.projectile) {
      const float speed = params.projectile->velocity;
      const float g = 10.0f * params.projectile->gravity_scale * world.gravity;
      uint32_t thrown = 0;
      while (thrown < rocks) {
        const std::optional<uint32_t> zone_index = volcano->pick_zone(world.rng);
        if (!zone_index) break;
        const data::VolcanoZone& zone = params.zones[*zone_index];
        const auto marker = world.markers.find(bv_base::text::ascii_lower(zone.name));
        if (marker == world.markers.end()) break;
        const Vec3 grow{zone.radius, zone.radius, zone.radius};
        const Vec3 lo = marker->second.min - grow;
        const Vec3 hi = marker->second.max + grow;
        const float ux = rng::draw_f32(world.rng);
        const float uy = rng::draw_f32(world.rng);
        const float uz = rng::draw_f32(world.rng);
        const Vec3 target{lo.x + (hi.x - lo.x) * ux, lo.y + (hi.y - lo.y) * uy, lo.z + (hi.z - lo.z) * uz};
        const Vec3 velocity = ballistic_aim(origin, target, speed, g, world.rng);
        // Spawning appends to the projectile list only: `pad` and `volcano` stay valid.
        world.spawn_projectile(params.projectile, origin, velocity, std::nullopt, 1.0f);
        ++thrown;
      }
      world.push_event(event::VolcanoErupted{pad.id, thrown});
    }

    if (volcano->rocks_left == 0) {
      const uint32_t zones = static_cast<uint32_t>(std::max(params.num_zones, 1));
      volcano->zone_cursor = (volcano->zone_cursor + 1) % zones;
      volcano->next_eruption = draw_eruption_time(clock, params, world.rng);
    }
  }
}

}  // namespace bv_game::pads
