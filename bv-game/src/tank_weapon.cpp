// Firing, damage, death and the corpse's life: the last sections of a tank's step.
#include "bv_game/tank_weapon.hpp"

#include "bv_game/bot.hpp"
#include "bv_game/carry.hpp"
#include "bv_game/rng.hpp"
#include "bv_game/world.hpp"

#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>

#include <cmath>
#include <cstdlib>

namespace bv_game::tank_weapon {

using geom::Affine;
using geom::Vec3;
using vehicle::DeathAnim;
using bv_base::convert::sat_cast;
using bv_base::convert::wrap_add;
using bv_base::convert::wrap_sub;
namespace event = world::event;

namespace {

// Time added to a corpse's age per step; repair is scaled by it too.
constexpr float kStep = 0.032f;

// Fires one shot of `weapon`: spawns its pellets at the muzzle and reports the shot.
void launch(world::World& world, Tank& tank, const std::shared_ptr<const data::ProjectileParams>& weapon) {
  // The caller has already counted this shot, so `shots_fired` is its own number and seeds the
  // spread. The reticle predicts the next shot with the count plus one, and the two must stay in
  // agreement. The event names only the first pellet, and an empty direction list reports nothing.
  const data::ProjectileParams& w = *weapon;
  const Affine muzzle = tank.muzzle();
  const float speed = w.launch_speed(tank.turret_pitch, world.gravity);
  const std::vector<Vec3> dirs = w.launch_dirs(muzzle, static_cast<uint32_t>(tank.shots_fired), tank.turret_pitch);
  std::optional<ProjectileId> first;
  for (const Vec3 d : dirs) {
    const ProjectileId id = world.spawn_projectile(weapon, muzzle.translation,
                                                   d * speed + tank.velocity * w.inherit_velocity,
                                                   tank.id, tank.params->damage_scale);
    if (!first) first = id;
  }
  if (first) world.push_event(event::Fired{w.name, tank.id, *first});
}

// The trigger logic of one step with the fire input held.
void pull_trigger(world::World& world, Tank& tank) {
  const auto& fallback = tank.params->default_projectile;
  // The held weapon needs at least one round; otherwise the default one sets the timing, even for
  // a dry fire.
  const auto& weapon = (tank.weapon && tank.ammo >= 1) ? tank.weapon : fallback;
  if (!weapon) return;
  const data::ProjectileParams& w = *weapon;
  const float f = fire_scale(world, tank);

  // A new volley needs a release since the last shot and a delay that has fully passed: with a
  // scale of 2 and a delay of 500 ms, more than 1000 ms. Holding fire then spends the volley one
  // shot per reload and stops when it is used up.
  if (tank.trigger_released &&
      static_cast<float>(world.clock) >
          static_cast<float>(tank.last_fire) + f * static_cast<float>(w.volley_delay_ms)) {
    tank.burst_left = w.volley_size;
  }
  // The reload saturates (a scale of not-a-number gives none); comparing it with the time since
  // the last shot keeps a saturated reload from wrapping round into an instant one.
  const int64_t reload = sat_cast<int64_t>(f * static_cast<float>(w.reload_ms));
  if (tank.burst_left < 1 || !(reload < wrap_sub(world.clock, tank.last_fire))) return;

  // The release is used up only when the shot goes ahead, so a press made too early still counts
  // while held. Burst and time are updated before the ammo check, which makes dry fires keep the
  // same rhythm as real ones.
  tank.trigger_released = false;
  tank.burst_left -= 1;
  tank.last_fire = world.clock;
  const bool replay = !world.config.authoritative && world.config.replaying;
  if (tank.ammo == 0) {
    // A replayed step keeps the counter in step with the original run but reports nothing.
    tank.dry_fires = wrap_add(tank.dry_fires, 1);
    if (!replay) world.push_event(event::DryFired{tank.id});
    return;
  }
  tank.ammo = wrap_sub(tank.ammo, 1);
  tank.shots_fired = wrap_add(tank.shots_fired, 1);
  // A replay has moved the counters by now, but must not spawn the pellets a second time.
  if (replay) return;
  launch(world, tank, weapon);
}

// An emptied weapon gives way to the kept one, else to the default one; a bot's default
// weapon never runs dry, a player's waits for rounds from the rules.
void exhaust_weapon(Tank& tank) {
  if (tank.ammo != 0) return;
  tank.weapon = std::move(tank.prev_weapon);
  tank.prev_weapon.reset();
  tank.ammo = tank.prev_ammo;
  tank.prev_ammo = 0;
  // This covers both no kept weapon and a kept one without rounds, since either leaves a count of
  // 0.
  if (tank.ammo == 0) {
    const auto& fallback = tank.params->default_projectile;
    tank.weapon = fallback;
    if (tank.bot) tank.ammo = fallback ? fallback->rounds : 0;
  }
}

bool out_of_bounds(const world::World& world, const Tank& tank) {
  if (bv_base::text::iequals(tank.params->name, "bosstank")) return false;
  const Vec3 p = tank.position;
  if (p.z <= world.floor) return true;
  if (!world.area) return false;
  const world::Area& a = *world.area;
  // The area has a margin of 5 on each side: from 0 with a width of 100, x is still inside at -5
  // and at 105. Without an area only the floor counts.
  return p.x < a.x - 5.0f || p.x > a.x + a.width + 5.0f || p.y < a.y - 5.0f ||
         p.y > a.y + a.height + 5.0f;
}

void eject_brain(world::World& world, Tank& tank) {
  const data::TankParams& params = *tank.params;
  if (!tank.death_anim) {
    // Returning before `brain_ejected` is set means a tank without death animations reports no
    // ejection, and the corpse step asks again next time.
    if (params.death_durations.empty()) return;
    const auto count = params.death_durations.size();
    // The upper limit is inclusive, hence the count minus 1.
    const uint32_t index = rng::bounded(world.rng, static_cast<int32_t>(count - 1));
    tank.death_anim = DeathAnim{index, params.death_durations[index]};
  }
  tank.brain_ejected = true;

  // The brain leaves from the seat, along the seat's up axis.
  Vec3 point{0.0f, 0.0f, 0.0f};
  Vec3 dir{0.0f, 0.0f, 1.0f};
  const data::TankGeometry& g = params.geometry;
  // The point and direction are in the tank's space until its rotation is applied below; without a
  // valid seat they stay at the origin, pointing up.
  if (g.seat && *g.seat < g.nodes.size()) {
    const Affine seat = g.posed_node(*g.seat, params, tank.turret_yaw, tank.turret_pitch);
    point = seat.translation;
    dir = seat.matrix.cols[2];
  }

  std::optional<ProjectileId> spawned;
  if (const auto& brain = params.fx.brain_projectile) {
    const Vec3 velocity = tank.rotation * dir * brain->velocity + tank.velocity * brain->inherit_velocity;
    spawned = world.spawn_projectile(brain, tank.position + tank.rotation * point, velocity, tank.id, 0.0f);
    if (auto* p = world.projectile(*spawned)) p->stopped_at = world.clock;
  }
  // The event is sent even when no brain projectile is defined; its projectile id is then empty.
  world.push_event(event::BrainEjected{params.brain_shape, spawned, tank.id});
}

}  // namespace

// Multiplies both the volley delay and the reload, so a larger value means slower fire. A bot
// slows with the summed axis distance to its target: offsets of 60, 30 and 10 make 100 and a
// factor of 1.75, 400 gives 4, and anything beyond jumps to 10.
float fire_scale(const world::World& world, const Tank& tank) {
  float f = tank.params->fire_scale;
  if (tank.bot && tank.bot->target_kind != ai::kNoTarget) {
    const ai::TargetInfo info = ai::target_info(world, tank.bot->target_kind, tank.bot->target);
    if (info.kind != ai::kInfoMissing) {
      const Vec3 d = info.position - tank.position;
      const float m = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
      const float k = m > 400.0f ? 10.0f : 1.0f + 3.0f * m / 400.0f;
      f *= k;
    }
  }
  return f;
}

void weapon_step(world::World& world, Tank& tank, const std::optional<Move>& move,
                 const Mat3& start_rotation) {
  if (tank.corpse || !move) return;
  vehicle::update_turret(tank, *move, start_rotation);
  // A client that does not predict fire still turns its turret, but leaves trigger, ammo and
  // weapon alone.
  if (!world.config.authoritative && !world.config.predict_fire) return;
  if (move->fire) {
    pull_trigger(world, tank);
  } else {
    tank.trigger_released = true;
  }
  // Runs after the trigger, so a weapon emptied by this shot is already replaced when the next
  // step begins.
  exhaust_weapon(tank);
}

void damage_step(world::World& world, Tank& tank) {
  if (!world.config.authoritative || tank.corpse) return;
  const data::TankParams& params = *tank.params;
  const float d0 = tank.damage;
  // Death is judged on the damage at entry, so this step's repair cannot undo it and damage from
  // leaving the area counts in the next step at the earliest. With a damage amount of 1, anything
  // above 0.99 kills.
  const bool killed = d0 > params.damage_amount - 0.01f;
  if (killed) world.push_event(event::Killed{tank.last_attacker, tank.id});

  if (out_of_bounds(world, tank)) tank.damage = std::min(tank.damage + 0.1f, params.damage_amount);
  if (tank.damage > 0.0f) tank.damage = std::max(tank.damage - params.repair_rate * kStep, 0.0f);

  if (!killed) return;
  // The corpse flag ends this function early from the next step on, so a death is reported and its
  // load dropped once.
  tank.corpse = true;
  carry::drop_carried(world, tank);
}

// Asked by the corpse step and again by the world's tick, which overwrites `removed` after the
// step. It must therefore change nothing and give both the same answer. A corpse with a
// controlling client stays.
bool fades_out(const world::World& world, const Tank& tank) {
  const data::TankFxParams& fx = tank.params->fx;
  return world.config.authoritative && tank.controlling_client == 0 &&
         tank.corpse_age > fx.corpse_fade_time + fx.corpse_fade_speed;
}

void corpse_step(world::World& world, Tank& tank) {
  if (world.config.authoritative && tank.corpse) tank.corpse_age += kStep;

  const data::TankFxParams& fx = tank.params->fx;
  if (world.config.brain_eject && tank.corpse && !tank.brain_ejected && tank.corpse_age >= fx.corpse_shake_time) {
    eject_brain(world, tank);
  }

  // The test cannot read `removed`, because the world sets that flag for the whole duration of the
  // step.
  if (fades_out(world, tank)) {
    tank.removed = true;
    world.push_event(event::TankRemoved{tank.id});
  }
}

// The order matters: a tank with lethal damage can still fire in the step that kills it, and a new
// corpse gets its first 0.032 of age in that same step.
void finish_step(world::World& world, Tank& tank, const std::optional<Move>& move,
                 const Mat3& start_rotation) {
  weapon_step(world, tank, move, start_rotation);
  damage_step(world, tank);
  corpse_step(world, tank);
}

}  // namespace bv_game::tank_weapon
