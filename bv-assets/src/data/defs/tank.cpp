/*
 * Converts declared tank definitions into four plain value structs: the tank itself, its effects,
 * its miscellaneous settings and its AI. Each conversion starts from the struct's defaults and
 * lets the keys present in the entry overwrite them, one key per member. Nothing is looked up
 * here: references to other definitions stay as text. The effects repeat the same group of keys
 * for several collision kinds and engine sounds, so two helpers assemble those keys from a
 * pattern.
 */
#include "bv_assets/data/defs/tank.hpp"

#include <string_view>

#include <fmt/format.h>

#include "data/defs/entry_read.hpp"

namespace bv_assets::data::defs {

TankValues TankValues::from_entry(const bv_assets::mission::SceneObject& e) {
  TankValues v;
  entry::text(e, "shape", v.shape);
  entry::text(e, "brain_shape", v.brain_shape);
  entry::text(e, "camera", v.camera);
  // Read as names of other definitions, so white space around them is trimmed; camera above and ai
  // below are kept exactly as written.
  entry::name(e, "fx", v.fx);
  entry::name(e, "misc", v.misc);
  entry::name(e, "default_projectile", v.default_projectile);
  entry::text(e, "ai", v.ai);
  entry::number(e, "turn_rate", v.turn_rate);
  entry::number(e, "accel_rate", v.accel_rate);
  entry::number(e, "decel_rate", v.decel_rate);
  entry::number(e, "coast_decel_rate", v.coast_decel_rate);
  entry::number(e, "anti_slide_rate", v.anti_slide_rate);
  entry::number(e, "max_speed", v.max_speed);
  entry::number(e, "turret_pitch_center", v.turret_pitch_center);
  entry::number(e, "turret_yaw_range", v.turret_yaw_range);
  entry::number(e, "turret_pitch_range", v.turret_pitch_range);
  entry::number(e, "turret_auto_level", v.turret_auto_level);
  entry::number(e, "suspension_range", v.suspension_range);
  entry::number(e, "spring_range_x", v.spring_range_x);
  entry::number(e, "spring_range_y", v.spring_range_y);
  entry::number(e, "spring_range_z", v.spring_range_z);
  entry::number(e, "spring_vel_scale", v.spring_vel_scale);
  entry::number(e, "spring_correct_scale1", v.spring_correct_scale1);
  entry::number(e, "spring_correct_scale2", v.spring_correct_scale2);
  entry::number(e, "damage_amount", v.damage_amount);
  entry::number(e, "damage_scale", v.damage_scale);
  entry::number(e, "armor_scale", v.armor_scale);
  entry::number(e, "fire_scale", v.fire_scale);
  return v;
}

namespace {

// Fills one set of collision sounds. With kind "tank" the keys are hard_tank_collision_sound,
// hard_tank_collision_speed, the same two with soft, and tank_collision_interval_ms. Since they
// are put together at run time, searching the source for a full key does not lead here.
void read_collision(const bv_assets::mission::SceneObject& e, std::string_view kind, CollisionSounds& out) {
  // Returns an owning string; as a temporary it lives until the entry call it is passed to has
  // finished, so the view taken of it there stays valid.
  const auto key = [&](std::string_view strength, std::string_view what) {
    return fmt::format("{}_{}_collision_{}", strength, kind, what);
  };
  entry::text(e, key("hard", "sound"), out.hard_sound);
  entry::number(e, key("hard", "speed"), out.hard_speed);
  entry::text(e, key("soft", "sound"), out.soft_sound);
  entry::number(e, key("soft", "speed"), out.soft_speed);
  // This key has no hard or soft part: one interval serves both strengths.
  entry::number(e, fmt::format("{}_collision_interval_ms", kind), out.interval_ms);
}

// The letter picks the engine sound and the digit the end of its range: 'a' reads engine_sound_a,
// engine_pitch_a0, engine_pitch_a1, engine_vol_a0 and engine_vol_a1.
void read_engine(const bv_assets::mission::SceneObject& e, char which, EngineSound& out) {
  entry::text(e, fmt::format("engine_sound_{}", which), out.sound);
  entry::number(e, fmt::format("engine_pitch_{}0", which), out.pitch0);
  entry::number(e, fmt::format("engine_pitch_{}1", which), out.pitch1);
  entry::number(e, fmt::format("engine_vol_{}0", which), out.vol0);
  entry::number(e, fmt::format("engine_vol_{}1", which), out.vol1);
}

}  // namespace

TankFxValues TankFxValues::from_entry(const bv_assets::mission::SceneObject& e) {
  TankFxValues v;
  entry::number(e, "corpse_shake_time", v.corpse_shake_time);
  entry::number(e, "corpse_shake_speed", v.corpse_shake_speed);
  entry::number(e, "corpse_shake_amp", v.corpse_shake_amp);
  entry::number(e, "corpse_smoke_time", v.corpse_smoke_time);
  entry::number(e, "corpse_fade_time", v.corpse_fade_time);
  entry::number(e, "corpse_fade_speed", v.corpse_fade_speed);
  read_collision(e, "tank", v.tank);
  // The member is called statics because static is a C++ keyword; the keys still say "static".
  read_collision(e, "static", v.statics);
  read_collision(e, "ground", v.ground);
  entry::text(e, "loose_head_sound", v.loose_head_sound);
  entry::text(e, "fire_sound", v.fire_sound);
  entry::text(e, "dry_fire_sound", v.dry_fire_sound);
  entry::text(e, "engine_knock_sound", v.engine_knock_sound);
  read_engine(e, 'a', v.engine_a);
  read_engine(e, 'b', v.engine_b);
  entry::number(e, "damage_emitter_start", v.damage_emitter_start);
  entry::text(e, "damage_emitter", v.damage_emitter);
  entry::text(e, "damage_emitter_node", v.damage_emitter_node);
  // Must come after the read above: it also covers a key that is present but empty, which a
  // default in the struct could not, as the read would overwrite it.
  if (v.damage_emitter_node.empty()) v.damage_emitter_node = "smoke1";
  entry::name(e, "brain_projectile", v.brain_projectile);
  return v;
}

TankMiscValues TankMiscValues::from_entry(const bv_assets::mission::SceneObject& e) {
  TankMiscValues v;
  // Tick counts and unstuck_time go through whole into 32-bit integers; the bounce, boost and
  // repair values are floats.
  entry::whole(e, "boost_ticks", v.boost_ticks);
  entry::number(e, "bounce_static", v.bounce_static);
  entry::number(e, "bounce_tank", v.bounce_tank);
  entry::whole(e, "unstuck_time", v.unstuck_time);
  entry::number(e, "unstuck_boost", v.unstuck_boost);
  entry::number(e, "repair_rate", v.repair_rate);
  return v;
}

// The ranges and weights are copied as they stand, with no clamping and no check of one against
// another, so code using them cannot assume, say, that disengage_range exceeds target_range.
TankAiValues TankAiValues::from_entry(const bv_assets::mission::SceneObject& e) {
  TankAiValues v;
  entry::number(e, "home_range", v.home_range);
  entry::number(e, "target_range", v.target_range);
  entry::number(e, "disengage_range", v.disengage_range);
  entry::number(e, "aim", v.aim);
  entry::number(e, "aim_speed", v.aim_speed);
  entry::number(e, "trigger_happy", v.trigger_happy);
  entry::number(e, "long_shot_scale", v.long_shot_scale);
  entry::number(e, "flee_damage", v.flee_damage);
  entry::whole(e, "flee_on_time", v.flee_on_time);
  entry::whole(e, "flee_off_time", v.flee_off_time);
  entry::whole(e, "scan_delay", v.scan_delay);
  entry::flag(e, "follow", v.follow);
  entry::number(e, "snipe_weight", v.snipe_weight);
  entry::number(e, "ram_weight", v.ram_weight);
  entry::number(e, "flank_weight", v.flank_weight);
  entry::number(e, "back_weight", v.back_weight);
  entry::number(e, "oc_weight", v.oc_weight);
  entry::number(e, "revenge_weight", v.revenge_weight);
  return v;
}

}  // namespace bv_assets::data::defs
