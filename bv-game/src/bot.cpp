// Bot brains: target choice, behaviour states, tactics, steering around obstacles, aiming with
// lead, the line of sight and the trigger decision. Every random number is a float draw of the world's main
// generator, taken in a fixed order, so a brain thinks the same on every machine.
#include "bv_game/bot.hpp"

#include "bv_game/raycast.hpp"
#include "bv_game/rng.hpp"
#include "bv_game/vehicle.hpp"
#include "bv_game/world.hpp"

#include <bv_assets/normalize.hpp>
#include <bv_base/angle.hpp>
#include <bv_base/convert.hpp>
#include <bv_base/fatal.hpp>
#include <bv_base/text.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace bv_game::ai {

namespace {

using bv_assets::math::dot;
using bv_assets::math::length;
using bv_assets::math::length_squared;
using bv_assets::math::transpose_mul;
using geom::Aabb;
using vehicle::Tank;
using world::World;

using bv_base::angle::kDegToRad;
// Per-step decay of the hit, repeat-hit and stuck levels.
constexpr double kLevelDecay = 0.9885;

Vec3 unit_or_zero(Vec3 v) { return bv_assets::normalize::unit_or(v, Vec3{}); }

Vec3 box_centre(const Aabb& box) { return (box.min + box.max) * 0.5f; }

// The thinking tank's world box; the broad phase mostly holds it already.
Aabb own_box(const World& w, const Tank& t) {
  return w.broad_phase.hull_box(vehicle::params_of(t).geometry, t.rotation, t.position);
}

float box_half_diagonal(const data::TankParams& params) {
  return 0.5f * length(params.geometry.box_max - params.geometry.box_min);
}

// Counters that only grow; they stop at the top instead of overflowing.
int32_t bump(int32_t v) { return v < INT32_MAX ? v + 1 : v; }

// Apart from params_of, so that params_of, asked on every step of a bot, is inlined without
// the guard of the defaults.
[[gnu::noinline, gnu::cold]] const TankAiParams& default_params() {
  static const TankAiParams kDefaults;
  return kDefaults;
}

const TankAiParams& params_of(const Bot& bot) { return bot.params ? *bot.params : default_params(); }

// The flag game is on when the world has flags and its first flag is not a practice flag.
bool flag_game(const World& w) {
  return !w.flags.empty() && !(w.flags[0].params && w.flags[0].params->practice);
}

bool holds_default_weapon(const Tank& t) {
  // A plain pointer: a conditional of the shared pointer and nullptr would copy the pointer.
  const data::ProjectileParams* def = t.params ? t.params->default_projectile.get() : nullptr;
  return t.weapon && def && (t.weapon.get() == def || bv_base::text::iequals(t.weapon->name, def->name));
}

bool holds_other_weapon(const Tank& t) { return t.weapon && !holds_default_weapon(t); }

// The weapon the brain aims with: the current one, else the tank's default.
const data::ProjectileParams* aim_weapon(const Tank& t) {
  if (t.weapon) return t.weapon.get();
  if (t.params && t.params->default_projectile) return t.params->default_projectile.get();
  return nullptr;
}

float wobble_step(float w, float draw) {
  w += draw * 0.2f - 0.1f;
  if (w > 1.0f) {
    w = 2.0f - w;
  } else if (w < -1.0f) {
    w = -2.0f - w;
  }
  if (w > 0.25f) {
    w -= 0.05f;
  } else if (w < -0.25f) {
    w += 0.05f;
  }
  return w;
}

float decay(float level) { return bv_base::convert::to_f32(static_cast<double>(level) * kLevelDecay); }

}  // namespace

Bot Bot::create(std::shared_ptr<const TankAiParams> params, Vec3 position, int32_t& rng) {
  Bot bot;
  bot.params = std::move(params);
  bot.wobble_yaw = rng::draw_f32(rng);
  bot.wobble_pitch = rng::draw_f32(rng);
  bot.home = position;
  bot.destination = position;
  return bot;
}

Vec3 lead_aim(Vec3 p, Vec3 v, float s, float g) noexcept {
  if (s == 0.0f || length_squared(p) < 0.1f) return {};
  const float b = g * 0.01024f;
  float t = length(p) / s;
  Vec3 aim;
  bool overflowed = false;
  for (int round = 0; round < 4; ++round) {
    const int32_t n = bv_base::convert::sat_cast<int32_t>(std::floor(31.25f * t));
    // Steps of flight n give a fall of (n + 1)(n + 2) / 2 steps' worth of gravity; the product
    // wraps like the 32-bit integers it was first computed in.
    const int32_t product =
        bv_base::convert::wrap_mul(bv_base::convert::wrap_add(n, 1), bv_base::convert::wrap_add(n, 2));
    overflowed = product < 0;
    const float fall = static_cast<float>(product / 2);
    aim = {p.x + v.x * t, p.y + v.y * t, p.z + v.z * t + fall * b};
    if (round < 3) t = length(aim) / s;
  }
  const float len2 = length_squared(aim);
  if (overflowed || !(len2 >= 0.01f)) return {};
  const Vec3 unit = aim / std::sqrt(len2);
  if (!std::isfinite(unit.x) || !std::isfinite(unit.y) || !std::isfinite(unit.z)) return {};
  return unit;
}

namespace {

// The tank `World::tank` finds under `id`, looked for first at `slot`, which is left where it
// stands. A list in id order, as the world keeps it, is searched for the first record of the
// id: the live one at `slot` with a lower id before it is that record.
const Tank* tank_from(const World& world, TankId id, uint32_t& slot) {
  const std::size_t i = slot;
  if (i < world.tanks.size()) {
    const Tank& t = world.tanks[i];
    if (t.id == id && !t.removed && (i == 0 || world.tanks[i - 1].id < id)) return &t;
  }
  const Tank* t = world.tank(id);
  if (t != nullptr) slot = static_cast<uint32_t>(t - world.tanks.data());
  return t;
}

// target_info, with the tank of a tank target found by `find`.
template <typename FindTank>
TargetInfo target_info_by(const World& world, uint32_t kind, uint32_t id, FindTank find) {
  TargetInfo info;
  info.id = id;
  switch (kind) {
    case kTargetTank: {
      const Tank* t = find(TankId{id});
      if (t == nullptr) break;
      info.position = t->position;
      info.velocity = t->velocity;
      info.rotation = t->rotation;
      info.team = t->team;
      info.kind = t->corpse ? kInfoCorpse : kInfoTank;
      if (t->params) {
        const Aabb box = world.broad_phase.tank_box(world, static_cast<std::size_t>(t - world.tanks.data()));
        info.centre = (box.min + box.max) * 0.5f;
        info.radius = 0.5f * bv_assets::math::length(box.max - box.min);
      } else {
        info.centre = t->position;
      }
      break;
    }
    case kTargetPad: {
      const pads::Trigger* pad = world.trigger(TriggerId{id});
      if (pad == nullptr) break;
      info.position = pad->transform.translation;
      info.rotation = pad->transform.matrix;
      const Aabb box = Aabb{pad->shape.box_min, pad->shape.box_max}.transformed(pad->transform);
      info.centre = (box.min + box.max) * 0.5f;
      info.radius = 0.5f * bv_assets::math::length(box.max - box.min);
      info.kind = kInfoObject;
      break;
    }
    case kTargetFlag: {
      const carry::Flag* f = world.flag(FlagId{id});
      if (f == nullptr) break;
      info.position = f->position;
      info.velocity = f->velocity;
      const data::FlagParams defaults;
      const data::FlagParams& fp = f->params ? *f->params : defaults;
      const Aabb box{f->position + fp.box_min, f->position + fp.box_max};
      info.centre = (box.min + box.max) * 0.5f;
      info.radius = 0.5f * bv_assets::math::length(box.max - box.min);
      info.kind = kInfoObject;
      break;
    }
    default:
      break;
  }
  return info;
}

// What the brain knows of its own target, its tank looked for first where it last stood.
TargetInfo target_info(const World& world, Bot& bot) {
  return target_info_by(world, bot.target_kind, bot.target,
                        [&](TankId id) { return tank_from(world, id, bot.target_slot); });
}

}  // namespace

TargetInfo target_info(const World& world, uint32_t kind, uint32_t id) {
  return target_info_by(world, kind, id, [&](TankId tank) { return world.tank(tank); });
}

Target pick_target(const World& world, const Tank& self) {
  if (!self.bot) return {};
  const Bot& bot = *self.bot;
  const TankAiParams& p = params_of(bot);
  const Target current = bot.current_target();
  const auto is_current_tank = [&](const Tank& o) {
    return current.kind == kTargetTank && current.id == static_cast<uint32_t>(o.id);
  };
  const auto revenge = [&](const Tank& o) {
    return self.last_attacker && *self.last_attacker == o.id ? p.revenge_weight * bot.revenge_level + 1.0f
                                                             : 1.0f;
  };

  // Without follow a bot takes targets only near home.
  if (!p.follow && length_squared(bot.home - self.position) >= p.home_range * p.home_range) return {};

  if (flag_game(world)) {
    const carry::Flag& first = world.flags[0];
    if (!first.carrier) return {kTargetFlag, static_cast<uint32_t>(first.id)};
    if (*first.carrier == self.id) {
      if (first.goal) return {kTargetPad, static_cast<uint32_t>(*first.goal)};
      return {};
    }
    const Tank* carrier = world.tank(*first.carrier);
    if (carrier == nullptr) return {};
    if (carrier->team != self.team || (carrier->team == 0 && self.team == 0 && !world.config.no_team_allied)) {
      return {kTargetTank, static_cast<uint32_t>(carrier->id)};
    }
    // A teammate carries the flag: take on the enemy closest to both, weighted to the carrier.
    Target best;
    float best_score = 0.0f;
    for (const Tank& o : world.tanks) {
      if (o.removed || o.corpse || o.id == self.id || o.team == self.team) continue;
      const float to_self = length_squared(o.position - self.position);
      const float to_carrier = length_squared(o.position - carrier->position);
      float score = std::sqrt(std::max(0.0f, 2250000.0f - (0.2f * to_self + 0.8f * to_carrier)));
      if (is_current_tank(o)) score *= p.oc_weight;
      score *= revenge(o);
      if (score > best_score) {
        best_score = score;
        best = {kTargetTank, static_cast<uint32_t>(o.id)};
      }
    }
    return best;
  }

  const bool teams_only = self.team != 0 || world.config.no_team_allied;
  const float disengage2 = p.disengage_range * p.disengage_range;
  const float target2 = p.target_range * p.target_range;
  // Only tanks within the disengage range score; the cube around the tank holds them, with a
  // margin for rounding (a range that is not a finite number leaves every tank in).
  const float range = std::fabs(p.disengage_range);
  const float margin = 1.0f + 1e-3f * range +
                       1e-4f * (std::fabs(self.position.x) + std::fabs(self.position.y) + std::fabs(self.position.z));
  const float inf = std::numeric_limits<float>::infinity();
  const Vec3 reach = std::isfinite(range) ? Vec3{range + margin, range + margin, range + margin} : Vec3{inf, inf, inf};
  const Aabb around = std::isfinite(range) ? Aabb{self.position - reach, self.position + reach}
                                           : Aabb{-reach, reach};
  Target best;
  float best_score = 0.0f;
  // The candidates come in no order: of equal scores the tank first in the list wins, as in a
  // walk of the list.
  uint32_t best_index = 0;
  for (const uint32_t index : world.broad_phase.tanks_positioned_in_any_order(world, around)) {
    const Tank& o = world.tanks[index];
    if (o.corpse || o.id == self.id) continue;
    if (teams_only && o.team == self.team) continue;
    const float d2 = length_squared(o.position - self.position);
    if (d2 > disengage2) continue;
    float score = std::sqrt(std::max(0.0f, disengage2 - d2));
    if (d2 <= target2) {
      if (is_current_tank(o)) score *= p.oc_weight;
    } else {
      // Beyond target range only the current target is followed.
      if (!is_current_tank(o)) continue;
      score *= p.oc_weight;
    }
    score *= revenge(o);
    if (score > best_score || (score == best_score && !best.none() && index < best_index)) {
      best_score = score;
      best_index = index;
      best = {kTargetTank, static_cast<uint32_t>(o.id)};
    }
  }
  return best;
}

bool line_of_sight(const World& world, const Tank& shooter, Vec3 aim, Vec3 offset, Vec3 relative_velocity,
                   const TargetInfo& target, float speed) {
  // Flight time of the shot to the target.
  const Vec3 q = relative_velocity - aim * speed;
  const float q2 = length_squared(q);
  float t_hit = 0.0f;
  if (q2 > 0.0f) {
    const float quotient = length_squared(offset) / q2;
    if (quotient > 0.0f) t_hit = std::sqrt(quotient);
  }
  const Vec3 launch = shooter.rotation * aim * speed + shooter.velocity;
  // Time to the top of the arc under a fall of 10 units/s^2; a flat shot bends at mid-flight.
  float t_arc = launch.z > 0.0f ? 0.1f * launch.z : 0.5f * t_hit;
  if (t_hit < t_arc) t_arc *= 0.5f;

  const geom::Aabb box = own_box(world, shooter);
  const Vec3 centre = (box.min + box.max) * 0.5f;
  const Vec3 arc{centre.x + launch.x * t_arc, centre.y + launch.y * t_arc,
                 centre.z + launch.z * t_arc - 5.0f * (t_arc * t_arc)};

  bool blocked = false;
  bool met_tank = false;
  for (const auto& [from, to] : {std::pair{centre, arc}, std::pair{arc, target.centre}}) {
    const auto hit = raycast::ray_cast_back(world, from, to, true, shooter.id, 0.0f);
    if (!hit) continue;
    const auto* tank_hit = std::get_if<world::hit::Tank>(&hit->target);
    if (tank_hit == nullptr) {
      blocked = true;
      continue;
    }
    met_tank = true;
    const Tank* other = world.tank(tank_hit->id);
    const bool team_counts = shooter.team != 0 || world.config.no_team_allied;
    if (other != nullptr && team_counts && other->team == shooter.team) blocked = true;
  }
  return !blocked && (met_tank || target.kind != kInfoObject);
}

Vec3 random_spawn_point(World& world, const Tank& tank) {
  if (!tank.bot) bv_base::fatal("bot");
  const Bot& brain = *tank.bot;
  const float range = brain.params ? brain.params->home_range : TankAiParams{}.home_range;
  if (world.spawn_points.empty()) return brain.home;
  const float range_sq = range * range;
  // A stable order keeps runs reproducible: the points in range keep their relative order.
  // A negative range holds no point (its square alone would read as a positive one).
  const auto in_range_end = std::stable_partition(
      world.spawn_points.begin(), world.spawn_points.end(), [&](Vec3 p) {
        return range >= 0.0f && bv_assets::math::length_squared(p - tank.position) <= range_sq;
      });
  const auto k = static_cast<int32_t>(in_range_end - world.spawn_points.begin());
  if (k == 0) return brain.home;
  // One bounded draw over the k in-range points (indices 0 .. k - 1).
  const uint32_t index = rng::bounded(world.rng, k - 1);
  return world.spawn_points[index];
}

namespace {

// Whether a target described by `info` may still be chased: a live tank or an object above
// the floor and inside the play area grown by 5.
bool target_still_valid(const World& w, const TargetInfo& info) {
  if (info.kind != kInfoTank && info.kind != kInfoObject) return false;
  if (!(info.position.z > w.floor)) return false;
  if (w.area) {
    const world::Area& a = *w.area;
    const Vec3& q = info.position;
    if (!(q.x >= a.x - 5.0f && q.x <= a.x + a.width + 5.0f && q.y >= a.y - 5.0f &&
          q.y <= a.y + a.height + 5.0f)) {
      return false;
    }
  }
  return true;
}

bool targets_differ(Target a, Target b) {
  if (a.none() || b.none()) return a.none() != b.none();
  return a.kind != b.kind || a.id != b.id;
}

// The brain's view of one step: what its aim and move are computed from.
struct Plan {
  bool valid_target = false;
  TargetInfo info;
  Vec3 aim_offset;         // target relative to the tank, hull frame
  Vec3 aim_velocity;       // target velocity relative to the tank, hull frame
  bool wants_fire = false;
};

// Keeps, drops or rescans the target.
void update_target(World& w, Tank& t, Bot& bot, const TankAiParams& p, Plan& plan) {
  const int64_t clock = w.clock;
  // The target as checked, held in the plan; nothing below changes the world, so a target
  // kept is not looked up twice.
  bool checked = false;
  const uint32_t checked_kind = bot.target_kind;
  const uint32_t checked_id = bot.target;
  if (!bot.current_target().none()) {
    plan.info = target_info(w, bot);
    checked = true;
    if (!target_still_valid(w, plan.info)) {
      bot.set_target(pick_target(w, t));
      bot.still_steps = 0;
    }
  }
  if (bot.next_scan < clock && bot.state != kFlee) {
    const Target found = pick_target(w, t);
    if (targets_differ(found, bot.current_target())) bot.still_steps = 0;
    bot.set_target(found);
    bot.next_scan = clock + p.scan_delay;
    if (!found.none()) {
      if (bot.state != kEngage) {
        bot.state_until = clock + p.flee_off_time;
        bot.tactic = kNoTactic;
        bot.can_fire = true;
        bot.los_countdown = 0;
      }
      bot.state = kEngage;
    }
  }
  plan.valid_target = false;
  if (!bot.current_target().none()) {
    const bool same = checked && bot.target_kind == checked_kind && bot.target == checked_id;
    if (!same) plan.info = target_info(w, bot);
    plan.valid_target = plan.info.kind == kInfoTank || plan.info.kind == kInfoObject;
  }
}

// Whether the current tactic stays; draws as the tactic needs.
bool keep_tactic(World& w, const Bot& bot, float closing, float dist2) {
  if (bot.hurt_level > 3.0f && rng::draw_f32(w.rng) < 0.7f) return false;
  switch (bot.tactic) {
    case kSnipe:
      if (!bot.can_fire) return false;
      if (bot.hurt_level > 1.5f && rng::draw_f32(w.rng) < 0.7f) return false;
      if (closing < -5.0f && rng::draw_f32(w.rng) < 0.35f) return false;
      return true;
    case kRam:
      return rng::draw_f32(w.rng) >= 0.2f;
    case kFlankLeft:
    case kFlankRight:
      return closing > 5.0f;
    case kBackOff:
      return !(bot.stuck_level <= 0.5f && dist2 <= 2500.0f && bot.can_fire);
    default:
      return false;
  }
}

// A new tactic drawn from the weights of the situation.
uint8_t choose_tactic(World& w, const Bot& bot, const TankAiParams& p, const TargetInfo& info,
                      Vec3 u, float closing, float dist2) {
  const float side = dot(u, info.rotation.cols[0]);
  const float behind = dot(u, info.rotation.cols[1]);
  float flank_left = 0.0f;
  float flank_right = 0.0f;
  if (behind > 0.0f) {
    flank_left = flank_right = 0.1f;
  } else if (side >= 0.0f) {
    flank_left = 1.0f;
  } else {
    flank_right = 1.0f;
  }
  if (closing > 1.0f) flank_left = flank_right = 0.01f;
  float back = closing < -5.0f ? 1.5f : (behind > 0.0f ? 0.1f : 1.0f);
  float snipe = bot.hurt_level > 0.5f ? 0.5f / bot.hurt_level : 1.0f;
  if (closing < -5.0f) snipe *= 0.5f;
  if (!bot.can_fire) snipe = back = 0.0f;
  if (info.kind == kInfoObject) {
    snipe = flank_left = flank_right = back = 0.0f;
  } else {
    if (dist2 > 900.0f) back = 0.0f;
    if (bot.stuck_level > 0.5f) back *= 0.25f;
  }
  float ram = 1.0f;
  if (bot.target_kind == kTargetTank && flag_game(w) && w.flags[0].carrier &&
      static_cast<uint32_t>(*w.flags[0].carrier) == bot.target) {
    ram = 5.0f;
  }
  snipe *= p.snipe_weight;
  ram *= p.ram_weight;
  flank_left *= p.flank_weight;
  flank_right *= p.flank_weight;
  back *= p.back_weight;
  const float weights[5] = {snipe, ram, flank_left, flank_right, back};
  const float sum = snipe + ram + flank_left + flank_right + back;
  float r = rng::draw_f32(w.rng) * sum;
  for (uint8_t i = 0; i < 5; ++i) {
    if (weights[i] > r) return i;
    r -= weights[i];
  }
  return kRam;
}

// Where the tactic takes the bot, from the target's current pose.
Vec3 tactic_destination(uint8_t tactic, Vec3 position, Vec3 u, const TargetInfo& info, Vec3 current) {
  const Vec3 tp = info.position;
  const Vec3 right = info.rotation.cols[0];
  const Vec3 forward = info.rotation.cols[1];
  switch (tactic) {
    case kSnipe:
      return position + u;
    case kRam:
      return tp + u * 15.0f;
    case kFlankLeft:
    case kFlankRight: {
      const Vec3 p = tactic == kFlankLeft ? tp - right * 10.0f - forward * 10.0f
                                          : tp + right * 10.0f - forward * 10.0f;
      const float f = dot(position - tp, forward) / 10.0f;
      if (!(f < 1.0f)) return p;
      const float k = f <= 0.0f ? 0.0f : std::clamp((f + 1.0f) / 2.0f, 0.5f, 1.0f);
      return p * k + tp * (1.0f - k);
    }
    case kBackOff:
      return position * 2.0f - tp;
    default:
      return current;
  }
}

// Engaging a valid target: tactic, destination and the aim point.
void engage(World& w, Tank& t, Bot& bot, const TankAiParams& p, Plan& plan) {
  const TargetInfo& info = plan.info;
  const int64_t clock = w.clock;
  const Vec3 to_target = info.position - t.position;
  const Vec3 u = unit_or_zero(to_target);
  const float closing = dot(u, info.velocity);
  const float dist2 = length_squared(to_target);

  const uint8_t before = bot.tactic;
  if (bot.tactic == kNoTactic || bot.tactic_until < clock) {
    if (!keep_tactic(w, bot, closing, dist2)) {
      bot.tactic = choose_tactic(w, bot, p, info, u, closing, dist2);
      bot.tactic_until = clock + 1000;
    }
  }
  bot.destination = tactic_destination(bot.tactic, t.position, u, info, bot.destination);
  bot.tactic_age = bot.tactic != before ? 1 : bump(bot.tactic_age);

  const Vec3 forward = t.rotation.cols[1];
  if (length_squared(bot.destination - t.position) < 90000.0f && dot(u, forward) > 0.7f) {
    const Aabb own = own_box(w, t);
    const Vec3 centre = box_centre(own);
    Vec3 a = info.centre - centre;
    const data::ProjectileParams* weapon = aim_weapon(t);
    if (weapon != nullptr && weapon->blast_radius > 0.1f) {
      const Vec3 toward = unit_or_zero(info.position - centre);
      a = info.position - centre - toward * 1.5f * info.radius + Vec3{0.0f, 0.0f, 1.0f};
    }
    plan.aim_offset = transpose_mul(t.rotation, a);
    plan.aim_velocity = transpose_mul(t.rotation, info.velocity - t.velocity);
    plan.wants_fire = t.burst_left > 0 ? true : t.trigger_released;
  }
}

// Behaviour states: engage, flee, start roaming, roam.
void run_state(World& w, Tank& t, Bot& bot, const TankAiParams& p, Plan& plan) {
  const int64_t clock = w.clock;
  const float damage_amount = t.params ? t.params->damage_amount : 0.0f;
  switch (bot.state) {
    case kEngage: {
      const bool no_flag_game = !flag_game(w);
      if (bot.state_until < clock && t.damage > damage_amount * p.flee_damage && holds_default_weapon(t) &&
          no_flag_game) {
        bot.set_target({});
        plan.valid_target = false;
        bot.destination = random_spawn_point(w, t);
        bot.state_until = clock + p.flee_on_time;
        bot.state = kFlee;
      } else if (plan.valid_target) {
        engage(w, t, bot, p, plan);
      } else {
        bot.set_target({});
        bot.destination = random_spawn_point(w, t);
        bot.state = kRoam;
      }
      return;
    }
    case kFlee: {
      const bool near = length_squared(bot.destination - t.position) < 121.0f;
      if (t.damage >= 0.5f * p.flee_damage * damage_amount && !holds_other_weapon(t)) {
        if (near) {
          if (clock < bot.state_until) {
            bot.destination = random_spawn_point(w, t);
          } else {
            bot.state = kStartRoaming;
          }
        }
      } else {
        bot.state = kStartRoaming;
      }
      return;
    }
    case kStartRoaming:
      bot.destination = random_spawn_point(w, t);
      bot.state = kRoam;
      [[fallthrough]];
    case kRoam:
    default:
      if (length_squared(bot.destination - t.position) < 121.0f) bot.destination = random_spawn_point(w, t);
      return;
  }
}

// Way to the destination with pushes away from statics and tanks and pulls toward wanted pads.
Vec3 steer(const World& w, const Tank& t, const Bot& bot) {
  Vec3 s = bot.destination - t.position;
  if (!(length_squared(s) >= 0.1f)) return s;
  s = unit_or_zero(s);
  if (bot.state == kEngage && bot.tactic == kSnipe) return s;

  const Vec3 lo{std::min(t.position.x, bot.destination.x), std::min(t.position.y, bot.destination.y),
                std::min(t.position.z, bot.destination.z)};
  const Vec3 hi{std::max(t.position.x, bot.destination.x), std::max(t.position.y, bot.destination.y),
                std::max(t.position.z, bot.destination.z)};
  const Vec3 grow{10.0f, 10.0f, 10.0f};
  const Aabb corridor{lo - grow, hi + grow};
  const float r = (t.params ? box_half_diagonal(*t.params) : 0.0f) + 0.1f;
  const float k = bot.stuck_level + 1.0f;

  Vec3 push;
  for (const statics::StaticObject& obj : w.statics) {
    if (!obj.bounds.overlaps(corridor)) continue;
    const Vec3 d = t.position - box_centre(obj.bounds);
    const float d2 = length_squared(d);
    if (!(d2 > 0.1f)) continue;
    const Vec3 half = (obj.bounds.max - obj.bounds.min) * 0.5f;
    float gap = 0.0f;
    for (int axis = 0; axis < 3; ++axis) gap += std::max(0.0f, std::fabs(d[axis]) - half[axis] - r);
    push += d / std::sqrt(d2) * k / (0.5f + gap);
  }
  for (const uint32_t index : w.broad_phase.tanks_overlapping(w, corridor)) {
    const Tank& o = w.tanks[index];
    if (o.id == t.id) continue;
    const Aabb box = w.broad_phase.tank_box(w, index);
    const Vec3 d = t.position - box_centre(box);
    const float dl = length(d);
    const float reach = box_half_diagonal(*o.params) + 0.1f + r;
    if (dl > reach) push += d * k / (dl + 1.0f - reach) / dl;
  }
  for (const pads::Trigger& pad : w.triggers) {
    if (!pad.on || !pad.power_up().ai_pickup) continue;
    const Aabb box = Aabb{pad.shape.box_min, pad.shape.box_max}.transformed(pad.transform);
    if (!box.overlaps(corridor)) continue;
    const Vec3 e = pad.transform.translation - t.position;
    const float el = length(e);
    if (el < 10.0f) {
      if (el > 0.0f) s = e / el;
    } else if (el < 50.0f) {
      push += e * 20.0f;
    }
  }
  s = s + push;
  if (length_squared(s) > 0.01f) s = unit_or_zero(s);
  return s;
}

// The pitch input that lobs a shell of `weapon` onto `point`, solved twice from the muzzle at
// the current turret yaw.
float lob_pitch(const World& w, const Tank& t, const data::ProjectileParams& weapon, Vec3 point) {
  const Vec3 aim_point{point.x, point.y, point.z + 0.5f * weapon.sprite_scale};
  const geom::Affine hull{t.rotation, t.position};
  float pitch = t.turret_pitch;
  for (int pass = 0; pass < 2; ++pass) {
    const geom::Affine local = t.params->geometry.muzzle(*t.params, t.turret_yaw, pitch);
    const Vec3 muzzle = hull.transform_point(local.translation);
    const float dx = aim_point.x - muzzle.x;
    const float dy = aim_point.y - muzzle.y;
    pitch = weapon.pitch_n_for_reach(std::sqrt(dx * dx + dy * dy), aim_point.z - muzzle.z, w.gravity);
  }
  return pitch;
}

struct Aim {
  float yaw_now = 0.0f;
  float pitch_now = 0.0f;
  float yaw_cmd = 0.0f;
  float pitch_cmd = 0.0f;
  bool fire = false;
};

Aim aim(World& w, Tank& t, Bot& bot, const TankAiParams& p, const Plan& plan) {
  const data::TankParams& tp = *t.params;
  const float yaw_range = tp.turret_yaw_range * kDegToRad;
  const float pitch_range = tp.turret_pitch_range * kDegToRad;
  const float pitch_center = tp.turret_pitch_center * kDegToRad;
  Aim out;
  out.yaw_now = yaw_range * t.turret_yaw;
  out.pitch_now = pitch_range * t.turret_pitch - pitch_center;

  float yaw_t = 0.0f;
  float pitch_t = 0.0f;
  bool lobbed = false;
  Vec3 d;
  const data::ProjectileParams* weapon = aim_weapon(t);
  if (weapon != nullptr) {
    d = lead_aim(plan.aim_offset, plan.aim_velocity, weapon->velocity, w.gravity * weapon->gravity_scale);
    if (length_squared(d) >= 0.9f) {
      yaw_t = std::fabs(d.z) <= 0.99f ? std::atan2(d.x, d.y) : 0.0f;
      pitch_t = -std::asin(std::clamp(d.z, -1.0f, 1.0f));
    }
    const bool nonzero = d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
    if (weapon->launch_pitch_max > weapon->launch_pitch_min && nonzero) {
      const Aabb own = own_box(w, t);
      const Vec3 point = box_centre(own) + t.rotation * plan.aim_offset;
      pitch_t = pitch_range * lob_pitch(w, t, *weapon, point) - pitch_center;
      lobbed = true;
    }
  }

  bot.wobble_yaw = wobble_step(bot.wobble_yaw, rng::draw_f32(w.rng));
  bot.wobble_pitch = wobble_step(bot.wobble_pitch, rng::draw_f32(w.rng));

  float error = 1.0f;
  if (bot.state == kEngage) {
    const float tactic_factor =
        bot.tactic != kSnipe ? 1.0f
                             : static_cast<float>(30 - std::min(bot.tactic_age, 30)) / 60.0f + 0.5f;
    error = tactic_factor * (static_cast<float>(60 - std::min(bot.still_steps, 60)) / 120.0f + 0.5f);
  }

  bot.can_fire = true;
  const float aim_error = p.aim * kDegToRad;
  out.yaw_cmd = (1.0f - p.aim_speed) * out.yaw_now + p.aim_speed * (yaw_t + error * aim_error * bot.wobble_yaw);
  out.pitch_cmd =
      (1.0f - p.aim_speed) * out.pitch_now + p.aim_speed * (pitch_t + error * aim_error * bot.wobble_pitch);

  const float tol = p.trigger_happy * kDegToRad;
  if (std::fabs(out.yaw_cmd - yaw_t) > tol) {
    // Still turning toward the target.
  } else if (std::fabs(out.pitch_cmd - pitch_t) > tol / 2.0f) {
    if (std::fabs(pitch_t + pitch_center) > pitch_range) bot.can_fire = false;  // out of the gun's reach
  } else if (plan.wants_fire && bot.can_fire) {
    out.fire = true;
    if (plan.valid_target && weapon != nullptr && !lobbed) {
      if (bot.los_countdown <= 0) {
        bot.los_countdown = 15;
        if (!line_of_sight(w, t, d, plan.aim_offset, plan.aim_velocity, plan.info, weapon->velocity)) {
          bot.can_fire = false;
        }
      } else {
        --bot.los_countdown;
      }
    }
  }
  out.fire = out.fire && bot.can_fire;
  return out;
}

// A move input that is not a number turns nothing; it must not reach the tank's state.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

vehicle::Move think(World& w, Tank& t) {
  vehicle::Move move;
  if (!t.bot || !t.params) return move;
  Bot& bot = *t.bot;
  const TankAiParams& p = params_of(bot);

  // Stuck bookkeeping.
  if (bot.stuck) {
    if (bot.backup_steps == 0 && !(bot.state == kEngage && bot.tactic == kBackOff)) bot.backup_steps = 30;
    bot.stuck_level += 1.0f;
  }
  if (bot.backup_steps > 0) --bot.backup_steps;

  // Target check and scan, then the behaviour state.
  Plan plan;
  update_target(w, t, bot, p, plan);
  run_state(w, t, bot, p, plan);

  // A target standing still is easier to hit.
  if (plan.valid_target && !bot.current_target().none() && length_squared(plan.info.velocity) < 1.0f) {
    bot.still_steps = bump(bot.still_steps);
  }

  // Backing out after getting stuck.
  const Vec3 right = t.rotation.cols[0];
  const Vec3 forward = t.rotation.cols[1];
  if (bot.backup_steps > 0) bot.destination = t.position - forward * 50.0f;

  // Steering, aim and the move.
  const Vec3 s = steer(w, t, bot);
  if (!plan.valid_target || bot.current_target().none()) plan = Plan{};
  const Aim a = aim(w, t, bot, p, plan);

  const float c = dot(s, right);
  float turn = 0.0f;
  if (c < -0.1f) {
    turn = -1.0f;
  } else if (c > 0.1f) {
    turn = 1.0f;
  } else if (dot(s, forward) < 0.0f) {
    turn = c >= 0.0f ? -1.0f : 1.0f;
  }
  const float f = dot(bot.destination - t.position, forward);
  float drive = (f < -1.0f || f > 5.0f) ? 1.0f : 0.0f;
  if (bot.state == kEngage && bot.tactic == kBackOff) {
    turn = -turn;
    drive = -drive;
  }
  if (bot.backup_steps > 0) drive = -1.0f;

  move.turn = turn;
  move.drive = drive;
  move.turret_yaw = finite_or_zero(a.yaw_cmd - a.yaw_now);
  move.turret_pitch = finite_or_zero(a.pitch_cmd - a.pitch_now);
  move.fire = a.fire;

  bot.hurt_level = decay(bot.hurt_level);
  bot.revenge_level = decay(bot.revenge_level);
  bot.stuck_level = decay(bot.stuck_level);
  bot.stuck = false;
  return move;
}

}  // namespace bv_game::ai
