#include "bv_engine/game/cosmetic.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_game/fields.hpp>

namespace bv_engine::game::cosmetic {

namespace {

namespace ev = bv_game::world::event;

std::string_view fx_text(const GameSim& game, TankId tank, std::string_view key) {
  return game.fx_value(tank, key).value_or(std::string_view{});
}

float fx_number(const GameSim& game, TankId tank, std::string_view key) {
  const auto text = game.fx_value(tank, key);
  return text ? bv_game::fields::atof(*text) : 0.0f;
}

// A field of the definition of the trigger's entity; empty when any piece is missing.
std::string_view trigger_text(const GameSim& game, TriggerId trigger, std::string_view key) {
  const auto* entity = game.entities.of_trigger(trigger);
  if (!entity) return {};
  return game.defs.field(entity->def, key).value_or(std::string_view{});
}

void trigger_sound(audio::Audio& audio, const GameSim& game, TriggerId id, std::string_view key) {
  if (!game.entities.of_trigger(id)) return;
  const auto* trigger = game.world.trigger(id);
  if (!trigger) return;
  const std::string_view sound = trigger_text(game, id, key);
  if (!sound.empty()) play_at(audio, sound, trigger->transform.translation);
}

struct CollisionKind {
  std::string_view name;
  std::uint8_t slot;
};

CollisionKind collision_kind(const bv_game::world::HitTarget& target, bool ground) {
  if (ground) return {"ground", 2};
  if (std::holds_alternative<bv_game::world::hit::Tank>(target)) return {"tank", 0};
  if (std::holds_alternative<bv_game::world::hit::Static>(target)) return {"static", 1};
  return {"ground", 2};
}

void collided(audio::Audio& audio, GameSim& game, const ev::Collided& e) {
  if (!game.entities.of_tank(e.tank)) return;
  const auto* tank = game.world.tank(e.tank);
  if (!tank) return;
  const CollisionKind kind =
      collision_kind(e.target, std::holds_alternative<bv_game::world::hit::Terrain>(e.target));
  const std::int64_t now = game.world.clock;
  const auto key = std::pair{e.tank, kind.slot};
  const float interval = fx_number(game, e.tank, fmt::format("{}_collision_interval_ms", kind.name));
  if (const auto it = game.sound_times.find(key);
      it != game.sound_times.end() && now - it->second < bv_base::convert::sat_cast<std::int64_t>(interval)) {
    return;
  }
  std::string_view sound;
  if (e.speed >= fx_number(game, e.tank, fmt::format("hard_{}_collision_speed", kind.name))) {
    sound = fx_text(game, e.tank, fmt::format("hard_{}_collision_sound", kind.name));
  } else if (e.speed >= fx_number(game, e.tank, fmt::format("soft_{}_collision_speed", kind.name))) {
    sound = fx_text(game, e.tank, fmt::format("soft_{}_collision_sound", kind.name));
  } else {
    return;
  }
  if (sound.empty()) return;
  play_at(audio, sound, tank->position);
  game.sound_times[key] = now;
}

void exploded(audio::Audio& audio, GameSim& game, const ev::ProjectileExploded& e,
              std::optional<TankId> controlled) {
  const auto params = game.defs.projectile(e.name);
  if (!params) return;
  std::string effect;
  if (const auto* hit = std::get_if<bv_game::world::hit::Tank>(&e.target)) {
    effect = controlled && hit->id == *controlled && !params->own_tank_explosion.empty() ? params->own_tank_explosion
                                                                                         : params->tank_explosion;
  } else {
    effect = params->other_explosion;
  }
  if (effect.empty()) return;
  game.pending_effects.emplace_back(effect, e.point);
  const std::string_view sound = game.defs.field(effect, "sound").value_or(std::string_view{});
  if (!sound.empty()) play_at(audio, sound, e.point);
}

}  // namespace

void play_at(audio::Audio& audio, std::string_view sound, Vec3 position) {
  if (audio.profile_name(sound)) audio.play_profile(sound, position);
}

void cosmetic_event(audio::Audio& audio, GameSim& game, const bv_game::world::Event& event,
                    std::optional<TankId> controlled) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Fired>) {
          game.last_fire[e.shooter] = game.world.clock;
          const auto* tank = game.world.tank(e.shooter);
          if (!tank) return;
          std::string sound = "fireSound";
          if (!e.projectile.empty()) {
            if (const auto params = game.projectile(e.projectile); params && !params->fire_sound.empty()) {
              sound = params->fire_sound;
            }
          }
          play_at(audio, sound, tank->position);
        } else if constexpr (std::is_same_v<E, ev::DryFired>) {
          if (const auto* tank = game.world.tank(e.tank)) play_at(audio, "dryFireSound", tank->position);
        } else if constexpr (std::is_same_v<E, ev::ProjectileBounced>) {
          const auto* projectile = game.world.projectile(e.projectile);
          if (projectile && projectile->params && !projectile->params->bounce_explosion.empty()) {
            game.pending_effects.emplace_back(projectile->params->bounce_explosion, e.point);
          }
        } else if constexpr (std::is_same_v<E, ev::ProjectileExploded>) {
          exploded(audio, game, e, controlled);
        } else if constexpr (std::is_same_v<E, ev::ProjectileRemoved>) {
          game.projectile_names.erase(e.projectile);
        } else if constexpr (std::is_same_v<E, ev::Collided>) {
          collided(audio, game, e);
        } else if constexpr (std::is_same_v<E, ev::PowerUpSwitched>) {
          if (game.live_triggers.contains(e.pad)) game.trigger_events[e.pad] = {game.world.clock, e.on};
          trigger_sound(audio, game, e.pad, e.on ? "sound" : "sound_off");
        } else if constexpr (std::is_same_v<E, ev::PadUsed> || std::is_same_v<E, ev::VolcanoErupted>) {
          trigger_sound(audio, game, e.pad, "sound");
        } else if constexpr (std::is_same_v<E, ev::BrainEjected>) {
          if (e.projectile && !e.brain_shape.empty()) game.projectile_names[*e.projectile] = e.brain_shape;
          if (!game.entities.of_tank(e.tank)) return;
          const auto* tank = game.world.tank(e.tank);
          if (!tank) return;
          const std::string_view sound = fx_text(game, e.tank, "loose_head_sound");
          if (!sound.empty()) play_at(audio, sound, tank->position);
        }
      },
      event);
}

void update_engine_sounds(audio::Audio& audio, GameSim& game) {
  struct Live {
    TankId id;
    Vec3 position;
    float speed;
  };
  std::vector<Live> live;
  for (const auto& tank : game.world.tanks) {
    if (tank.removed || tank.corpse || !game.entities.of_tank(tank.id)) continue;
    const float max_speed = std::max(tank.params->max_speed, 0.1f);
    live.push_back({tank.id, tank.position, std::min(1.0f, bv_assets::math::length(tank.velocity) / max_speed)});
  }
  std::erase_if(game.engine_voices, [&](const auto& entry) {
    const bool alive = std::any_of(live.begin(), live.end(), [&](const Live& l) { return l.id == entry.first; });
    if (alive) return false;
    audio.stop(entry.second.first);
    audio.stop(entry.second.second);
    return true;
  });
  for (const Live& l : live) {
    const auto n = [&](const char* key) { return fx_number(game, l.id, key); };
    const float pa0 = n("engine_pitch_a0"), pa1 = n("engine_pitch_a1");
    const float va0 = n("engine_vol_a0"), va1 = n("engine_vol_a1");
    const float pb0 = n("engine_pitch_b0"), pb1 = n("engine_pitch_b1");
    const float vb0 = n("engine_vol_b0"), vb1 = n("engine_vol_b1");
    auto it = game.engine_voices.find(l.id);
    if (it == game.engine_voices.end()) {
      const auto start = [&](const char* key) -> std::uint32_t {
        const std::string_view name = fx_text(game, l.id, key);
        if (name.empty()) return 0;
        const auto profile = audio.profile_name(name);
        if (!profile) return 0;
        const std::uint32_t handle = audio.create_source(*profile, std::nullopt, l.position);
        if (handle == 0) return 0;
        return audio.play(handle) ? handle : 0;
      };
      const std::uint32_t a = start("engine_sound_a");
      const std::uint32_t b = start("engine_sound_b");
      it = game.engine_voices.emplace(l.id, std::pair{a, b}).first;
    }
    const auto drive = [&](std::uint32_t voice, float p0, float p1, float v0, float v1) {
      if (voice == 0) return;
      audio.source_3f(voice, kPosition, l.position);
      audio.source_f(voice, kPitch, std::max(p0 + (p1 - p0) * l.speed, 0.05f));
      audio.source_f(voice, kVolume, std::max(v0 + (v1 - v0) * l.speed, 0.0f));
    };
    drive(it->second.first, pa0, pa1, va0, va1);
    drive(it->second.second, pb0, pb1, vb0, vb1);
  }
}

}  // namespace bv_engine::game::cosmetic
