/*
 * Turns world events and tank motion into sounds and queued visual effects. cosmetic_event handles
 * one event at a time, reading names from the definitions, playing sounds through play_at and
 * leaving explosion effects in game.effects.pending. update_engine_sounds instead compares the
 * living tanks with the engine voices it started earlier, then stops, starts and adjusts them. The
 * bookkeeping between calls, such as last collision times and voice handles, lives in game.sounds
 * and game.effects.
 */
#include "bv_engine/game/cosmetic.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include <bv_assets/data/defs/tank.hpp>
#include <bv_assets/data/defs/tuning.hpp>
#include <bv_base/convert.hpp>

namespace bv_engine::game::cosmetic {

namespace {

namespace ev = bv_game::world::event;

using bv_assets::data::defs::TankFxCosmetics;

// What the cosmetics read from the tank's effects definition: the definition named by the "fx"
// field of the tank entity's definition; all zeros and empty texts when any piece is missing.
TankFxCosmetics fx_of(const GameSim& game, TankId tank) {
  const auto* entity = game.entities.of_tank(tank);
  if (!entity) return {};
  const auto name = game.defs.field(entity->def, "fx");
  if (!name) return {};
  const auto fields = game.defs.fields(*name);
  if (!fields) return {};
  return bv_assets::data::defs::tuning::read<TankFxCosmetics>(*fields);
}

// A field of the definition of the trigger's entity; empty when any piece is missing.
std::string_view trigger_text(const GameSim& game, TriggerId trigger, std::string_view key) {
  const auto* entity = game.entities.of_trigger(trigger);
  if (!entity) return {};
  return game.defs.field(entity->def, key).value_or(std::string_view{});
}

// Needs the trigger both in the entity table, for its definition, and in the world, for its
// position; a missing or empty field is silent.
void trigger_sound(audio::Audio& audio, const GameSim& game, TriggerId id, std::string_view key) {
  if (!game.entities.of_trigger(id)) return;
  const auto* trigger = game.world.trigger(id);
  if (!trigger) return;
  const std::string_view sound = trigger_text(game, id, key);
  if (!sound.empty()) play_at(audio, sound, trigger->transform.translation);
}

// One kind of collision: its slot in the sound times and its values.
struct CollisionKind {
  // Part of the last_played key, so each kind of collision is throttled on its own and the slots
  // must stay distinct.
  std::uint8_t slot;
  // Pointers to members let collided run the same steps for each kind, reading different fields of
  // the same effects struct.
  std::string TankFxCosmetics::*hard_sound;
  float TankFxCosmetics::*hard_speed;
  std::string TankFxCosmetics::*soft_sound;
  float TankFxCosmetics::*soft_speed;
  float TankFxCosmetics::*interval_ms;
};

constexpr CollisionKind kTankCollision{0, &TankFxCosmetics::hard_tank_collision_sound,
                                       &TankFxCosmetics::hard_tank_collision_speed,
                                       &TankFxCosmetics::soft_tank_collision_sound,
                                       &TankFxCosmetics::soft_tank_collision_speed,
                                       &TankFxCosmetics::tank_collision_interval_ms};
constexpr CollisionKind kStaticCollision{1, &TankFxCosmetics::hard_static_collision_sound,
                                         &TankFxCosmetics::hard_static_collision_speed,
                                         &TankFxCosmetics::soft_static_collision_sound,
                                         &TankFxCosmetics::soft_static_collision_speed,
                                         &TankFxCosmetics::static_collision_interval_ms};
constexpr CollisionKind kGroundCollision{2, &TankFxCosmetics::hard_ground_collision_sound,
                                         &TankFxCosmetics::hard_ground_collision_speed,
                                         &TankFxCosmetics::soft_ground_collision_sound,
                                         &TankFxCosmetics::soft_ground_collision_speed,
                                         &TankFxCosmetics::ground_collision_interval_ms};

const CollisionKind& collision_kind(const bv_game::world::HitTarget& target) {
  if (std::holds_alternative<bv_game::world::hit::Tank>(target)) return kTankCollision;
  if (std::holds_alternative<bv_game::world::hit::Static>(target)) return kStaticCollision;
  // Any target that is neither a tank nor a static object uses the ground values.
  return kGroundCollision;
}

void collided(audio::Audio& audio, GameSim& game, const ev::Collided& e) {
  if (!game.entities.of_tank(e.tank)) return;
  const auto* tank = game.world.tank(e.tank);
  if (!tank) return;
  const CollisionKind& kind = collision_kind(e.target);
  const TankFxCosmetics fx = fx_of(game, e.tank);
  const std::int64_t now = game.world.clock;
  const auto key = std::pair{e.tank, kind.slot};
  // Throttles per tank and kind: with an interval of 500 and a sound at 1000, a hit at 1400 is
  // dropped and one at 1500 passes. A first collision has no entry and passes.
  if (const auto it = game.sounds.last_played.find(key);
      it != game.sounds.last_played.end() && now - it->second < bv_base::convert::sat_cast<std::int64_t>(fx.*kind.interval_ms)) {
    return;
  }
  std::string_view sound;
  // The hard limit is tested first, and both limits are inclusive: with hard 20 and soft 5, a
  // speed of 12 gives the soft sound and 4 gives none. When the effects definition is missing the
  // limits are zero, but the empty sound name ends the call below.
  if (e.speed >= fx.*kind.hard_speed) {
    sound = fx.*kind.hard_sound;
  } else if (e.speed >= fx.*kind.soft_speed) {
    sound = fx.*kind.soft_sound;
  } else {
    return;
  }
  // Returning before the time is stored means a hit without a sound does not use up the interval.
  if (sound.empty()) return;
  play_at(audio, sound, tank->position);
  // Stored whether or not the sound could start, so a failed attempt is throttled as well.
  game.sounds.last_played[key] = now;
}

void exploded(audio::Audio& audio, GameSim& game, const ev::ProjectileExploded& e,
              std::optional<TankId> controlled) {
  const auto params = game.defs.projectile(e.name);
  if (!params) return;
  std::string effect;
  if (const auto* hit = std::get_if<bv_game::world::hit::Tank>(&e.target)) {
    // The special explosion applies only when the controlled tank is the one hit and its
    // projectile names one; otherwise the general tank explosion is used.
    effect = controlled && hit->id == *controlled && !params->own_tank_explosion.empty() ? params->own_tank_explosion
                                                                                         : params->tank_explosion;
  } else {
    effect = params->other_explosion;
  }
  if (effect.empty()) return;
  // The one name is used twice: queued as the visual effect and looked up as a definition for its
  // sound. The effect is queued even when there is no sound.
  game.effects.pending.emplace_back(effect, e.point);
  const std::string_view sound = game.defs.field(effect, "sound").value_or(std::string_view{});
  if (!sound.empty()) play_at(audio, sound, e.point);
}

}  // namespace

// True only when the profile is known and playback gave a nonzero handle; callers that count
// sounds rely on this.
bool play_at(audio::Audio& audio, std::string_view sound, Vec3 position) {
  return audio.profile_name(sound) && audio.play_profile(sound, position) != 0;
}

// The branch is chosen at compile time for each event type, and types without a branch are
// ignored. `controlled` matters only for explosions.
void cosmetic_event(audio::Audio& audio, GameSim& game, const bv_game::world::Event& event,
                    std::optional<TankId> controlled) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Fired>) {
          // Recorded before the tank lookup, so the firing time is kept even if the shooter is no
          // longer in the world.
          game.effects.last_fire[e.shooter] = game.world.clock;
          const auto* tank = game.world.tank(e.shooter);
          if (!tank) return;
          // The default, replaced only when the projectile's definition is found and names its own
          // sound.
          std::string sound = "fireSound";
          if (!e.projectile.empty()) {
            if (const auto params = game.projectile(e.projectile); params && !params->fire_sound.empty()) {
              sound = params->fire_sound;
            }
          }
          // Counts only shots whose sound started.
          if (play_at(audio, sound, tank->position)) game.sounds.fire_sounds[e.shooter] += 1;
        } else if constexpr (std::is_same_v<E, ev::DryFired>) {
          if (const auto* tank = game.world.tank(e.tank)) play_at(audio, "dryFireSound", tank->position);
        } else if constexpr (std::is_same_v<E, ev::ProjectileBounced>) {
          const auto* projectile = game.world.projectile(e.projectile);
          if (projectile && projectile->params && !projectile->params->bounce_explosion.empty()) {
            game.effects.pending.emplace_back(projectile->params->bounce_explosion, e.point);
          }
        } else if constexpr (std::is_same_v<E, ev::ProjectileExploded>) {
          exploded(audio, game, e, controlled);
        } else if constexpr (std::is_same_v<E, ev::ProjectileRemoved>) {
          // Drops the shape name that a BrainEjected event may have stored for this projectile, so
          // the map does not keep entries for removed projectiles.
          game.effects.projectile_names.erase(e.projectile);
        } else if constexpr (std::is_same_v<E, ev::Collided>) {
          collided(audio, game, e);
        } else if constexpr (std::is_same_v<E, ev::PowerUpSwitched>) {
          // The switch time and state are kept only for pads in live_triggers, while the sound
          // below is attempted for any pad.
          if (game.effects.live_triggers.contains(e.pad)) game.effects.trigger_events[e.pad] = {game.world.clock, e.on};
          trigger_sound(audio, game, e.pad, e.on ? "sound" : "sound_off");
        } else if constexpr (std::is_same_v<E, ev::PadUsed> || std::is_same_v<E, ev::VolcanoErupted>) {
          trigger_sound(audio, game, e.pad, "sound");
        } else if constexpr (std::is_same_v<E, ev::BrainEjected>) {
          // Stored ahead of the tank checks, so the projectile gets its shape even when the tank
          // is already gone.
          if (e.projectile && !e.brain_shape.empty()) game.effects.projectile_names[*e.projectile] = e.brain_shape;
          if (!game.entities.of_tank(e.tank)) return;
          const auto* tank = game.world.tank(e.tank);
          if (!tank) return;
          const std::string sound = fx_of(game, e.tank).loose_head_sound;
          if (!sound.empty()) play_at(audio, sound, tank->position);
        }
      },
      event);
}

// Meant to be called repeatedly: each call refreshes position, pitch and volume from the tanks'
// current motion.
void update_engine_sounds(audio::Audio& audio, GameSim& game) {
  struct Live {
    TankId id;
    Vec3 position;
    float speed;
  };
  std::vector<Live> live;
  for (const auto& tank : game.world.tanks) {
    if (tank.removed || tank.corpse || !game.entities.of_tank(tank.id)) continue;
    // The lower bound avoids dividing by zero for a tank with no top speed. Speed becomes a
    // fraction from 0 to 1, so 15 out of 20 gives 0.75 and anything above the maximum gives 1.
    const float max_speed = std::max(tank.params->max_speed, 0.1f);
    live.push_back({tank.id, tank.position, std::min(1.0f, bv_assets::math::length(tank.velocity) / max_speed)});
  }
  // Tanks that were removed, became corpses or lost their entity have both voices stopped before
  // their entry goes; the handles would be lost otherwise.
  std::erase_if(game.sounds.engine_voices, [&](const auto& entry) {
    const bool alive = std::any_of(live.begin(), live.end(), [&](const Live& l) { return l.id == entry.first; });
    if (alive) return false;
    audio.stop(entry.second.first);
    audio.stop(entry.second.second);
    return true;
  });
  for (const Live& l : live) {
    const TankFxCosmetics fx = fx_of(game, l.id);
    auto it = game.sounds.engine_voices.find(l.id);
    if (it == game.sounds.engine_voices.end()) {
      // Gives 0 for an empty name, an unknown profile or a failed start, and drive skips a voice
      // of 0.
      const auto start = [&](const std::string& name) -> std::uint32_t {
        if (name.empty()) return 0;
        const auto profile = audio.profile_name(name);
        if (!profile) return 0;
        const std::uint32_t handle = audio.create_source(*profile, std::nullopt, l.position);
        if (handle == 0) return 0;
        return audio.play(handle) ? handle : 0;
      };
      const std::uint32_t a = start(fx.engine_sound_a);
      const std::uint32_t b = start(fx.engine_sound_b);
      // The pair is stored even if both handles are 0, so a failed start is not retried on every
      // call while the tank lives.
      it = game.sounds.engine_voices.emplace(l.id, std::pair{a, b}).first;
    }
    const auto drive = [&](std::uint32_t voice, float p0, float p1, float v0, float v1) {
      if (voice == 0) return;
      audio.source_3f(voice, kPosition, l.position);
      // Pitch and volume run linearly from the value at rest to the value at full speed: 0.8 to
      // 1.4 at half speed gives 1.1. The lower bounds keep pitch above zero and volume from going
      // negative.
      audio.source_f(voice, kPitch, std::max(p0 + (p1 - p0) * l.speed, 0.05f));
      audio.source_f(voice, kVolume, std::max(v0 + (v1 - v0) * l.speed, 0.0f));
    };
    drive(it->second.first, fx.engine_pitch_a0, fx.engine_pitch_a1, fx.engine_vol_a0, fx.engine_vol_a1);
    drive(it->second.second, fx.engine_pitch_b0, fx.engine_pitch_b1, fx.engine_vol_b0, fx.engine_vol_b1);
  }
}

}  // namespace bv_engine::game::cosmetic
