// The tank definition records: the tank itself (TankDef), its sounds and effects (TankFxDef),
// the physics values tanks share (TankMiscDef) and the bot driver (TankAiDef).
//
// Each record keeps its numbers as their exact text and whatever it does not model in
// `extra`; data/record.hpp gives the legacy conversions and the RON form from the field
// tables below, whose order is the order of the RON keys and of `to_fields`. References to
// other definitions are plain names: the records check neither that they exist nor their class.
//
// Beside each record, a `...Values` struct says what the run time makes of a declared
// definition of that class: each key read by its legacy rule (bv_base/legacy.hpp), the default
// shown when the key is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"
#include "bv_assets/mission/scene_object.hpp"

namespace bv_assets::data::defs {

// A tank type: shapes, the definitions it links to, driving, turret, suspension and damage.
struct TankDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> category;
  std::optional<std::string> shape;
  std::optional<std::string> brain_shape;
  std::optional<std::string> camera;  // a TankCameraDef
  std::optional<std::string> fx;      // a TankFxDef
  std::optional<std::string> misc;    // a TankMiscDef
  std::optional<Num> turn_rate;
  std::optional<Num> accel_rate;
  std::optional<Num> decel_rate;
  std::optional<Num> coast_decel_rate;
  std::optional<Num> anti_slide_rate;
  std::optional<Num> max_speed;
  std::optional<Num> turret_pitch_center;
  std::optional<Num> turret_yaw_range;
  std::optional<Num> turret_pitch_range;
  std::optional<Num> turret_auto_level;
  std::optional<Num> suspension_range;
  std::optional<Num> spring_range_x;
  std::optional<Num> spring_range_y;
  std::optional<Num> spring_vel_scale;
  std::optional<Num> spring_correct_scale1;
  std::optional<Num> spring_correct_scale2;
  std::optional<Num> damage_amount;
  std::optional<Num> damage_scale;
  std::optional<Num> armor_scale;
  std::optional<Num> fire_scale;
  std::optional<std::string> default_projectile;  // a ProjectileDef
  std::optional<std::string> ai;                  // a TankAiDef; empty: no driver
  Pairs extra;

  static constexpr std::string_view record_name = "TankDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = TankDef;
    return std::tuple{name_field(&R::name),
                      parent_field(&R::parent),
                      field("category", &R::category),
                      field("shape", &R::shape),
                      field("brain_shape", &R::brain_shape),
                      field("camera", &R::camera),
                      field("fx", &R::fx),
                      field("misc", &R::misc),
                      field("turn_rate", &R::turn_rate),
                      field("accel_rate", &R::accel_rate),
                      field("decel_rate", &R::decel_rate),
                      field("coast_decel_rate", &R::coast_decel_rate),
                      field("anti_slide_rate", &R::anti_slide_rate),
                      field("max_speed", &R::max_speed),
                      field("turret_pitch_center", &R::turret_pitch_center),
                      field("turret_yaw_range", &R::turret_yaw_range),
                      field("turret_pitch_range", &R::turret_pitch_range),
                      field("turret_auto_level", &R::turret_auto_level),
                      field("suspension_range", &R::suspension_range),
                      field("spring_range_x", &R::spring_range_x),
                      field("spring_range_y", &R::spring_range_y),
                      field("spring_vel_scale", &R::spring_vel_scale),
                      field("spring_correct_scale1", &R::spring_correct_scale1),
                      field("spring_correct_scale2", &R::spring_correct_scale2),
                      field("damage_amount", &R::damage_amount),
                      field("damage_scale", &R::damage_scale),
                      field("armor_scale", &R::armor_scale),
                      field("fire_scale", &R::fire_scale),
                      field("default_projectile", &R::default_projectile),
                      field("ai", &R::ai),
                      extra_field(&R::extra)};
  }
  bool operator==(const TankDef&) const = default;
};

// A tank's cosmetic behaviour: its wreck, collision sounds, other sounds, engine sounds,
// damage smoke and the brain a wreck ejects.
struct TankFxDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Num> corpse_rotate_rate;  // kept; nothing reads it
  std::optional<Num> corpse_shake_time;
  std::optional<Num> corpse_shake_speed;
  std::optional<Num> corpse_shake_amp;
  std::optional<Num> corpse_jump_height;  // kept; nothing reads it
  std::optional<Num> corpse_flip_speed;   // kept; nothing reads it
  std::optional<Num> corpse_smoke_time;
  std::optional<Num> corpse_fade_time;
  std::optional<Num> corpse_fade_speed;
  std::optional<std::string> hard_tank_collision_sound;
  std::optional<Num> hard_tank_collision_speed;
  std::optional<std::string> soft_tank_collision_sound;
  std::optional<Num> soft_tank_collision_speed;
  std::optional<Num> tank_collision_interval_ms;
  std::optional<std::string> hard_static_collision_sound;
  std::optional<Num> hard_static_collision_speed;
  std::optional<std::string> soft_static_collision_sound;
  std::optional<Num> soft_static_collision_speed;
  std::optional<Num> static_collision_interval_ms;
  std::optional<std::string> hard_ground_collision_sound;
  std::optional<Num> hard_ground_collision_speed;
  std::optional<std::string> soft_ground_collision_sound;
  std::optional<Num> soft_ground_collision_speed;
  std::optional<Num> ground_collision_interval_ms;
  std::optional<std::string> loose_head_sound;
  std::optional<std::string> fire_sound;
  std::optional<std::string> dry_fire_sound;
  std::optional<std::string> engine_knock_sound;
  std::optional<Num> engine_knock_start;  // kept; nothing reads it
  std::optional<Num> engine_knock_min;    // kept; nothing reads it
  std::optional<Num> engine_knock_max;    // kept; nothing reads it
  std::optional<std::string> engine_sound_a;
  std::optional<Num> engine_pitch_a0;
  std::optional<Num> engine_pitch_a1;
  std::optional<Num> engine_vol_a0;
  std::optional<Num> engine_vol_a1;
  std::optional<std::string> engine_sound_b;
  std::optional<Num> engine_pitch_b0;
  std::optional<Num> engine_pitch_b1;
  std::optional<Num> engine_vol_b0;
  std::optional<Num> engine_vol_b1;
  std::optional<Num> damage_emitter_start;
  std::optional<std::string> damage_emitter;       // an EmitterDef
  std::optional<std::string> damage_emitter_node;  // a node of the tank's shape
  std::optional<std::string> brain_projectile;     // a ProjectileDef
  Pairs extra;

  static constexpr std::string_view record_name = "TankFxDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = TankFxDef;
    return std::tuple{name_field(&R::name),
                      parent_field(&R::parent),
                      field("corpse_rotate_rate", &R::corpse_rotate_rate),
                      field("corpse_shake_time", &R::corpse_shake_time),
                      field("corpse_shake_speed", &R::corpse_shake_speed),
                      field("corpse_shake_amp", &R::corpse_shake_amp),
                      field("corpse_jump_height", &R::corpse_jump_height),
                      field("corpse_flip_speed", &R::corpse_flip_speed),
                      field("corpse_smoke_time", &R::corpse_smoke_time),
                      field("corpse_fade_time", &R::corpse_fade_time),
                      field("corpse_fade_speed", &R::corpse_fade_speed),
                      field("hard_tank_collision_sound", &R::hard_tank_collision_sound),
                      field("hard_tank_collision_speed", &R::hard_tank_collision_speed),
                      field("soft_tank_collision_sound", &R::soft_tank_collision_sound),
                      field("soft_tank_collision_speed", &R::soft_tank_collision_speed),
                      field("tank_collision_interval_ms", &R::tank_collision_interval_ms),
                      field("hard_static_collision_sound", &R::hard_static_collision_sound),
                      field("hard_static_collision_speed", &R::hard_static_collision_speed),
                      field("soft_static_collision_sound", &R::soft_static_collision_sound),
                      field("soft_static_collision_speed", &R::soft_static_collision_speed),
                      field("static_collision_interval_ms", &R::static_collision_interval_ms),
                      field("hard_ground_collision_sound", &R::hard_ground_collision_sound),
                      field("hard_ground_collision_speed", &R::hard_ground_collision_speed),
                      field("soft_ground_collision_sound", &R::soft_ground_collision_sound),
                      field("soft_ground_collision_speed", &R::soft_ground_collision_speed),
                      field("ground_collision_interval_ms", &R::ground_collision_interval_ms),
                      field("loose_head_sound", &R::loose_head_sound),
                      field("fire_sound", &R::fire_sound),
                      field("dry_fire_sound", &R::dry_fire_sound),
                      field("engine_knock_sound", &R::engine_knock_sound),
                      field("engine_knock_start", &R::engine_knock_start),
                      field("engine_knock_min", &R::engine_knock_min),
                      field("engine_knock_max", &R::engine_knock_max),
                      field("engine_sound_a", &R::engine_sound_a),
                      field("engine_pitch_a0", &R::engine_pitch_a0),
                      field("engine_pitch_a1", &R::engine_pitch_a1),
                      field("engine_vol_a0", &R::engine_vol_a0),
                      field("engine_vol_a1", &R::engine_vol_a1),
                      field("engine_sound_b", &R::engine_sound_b),
                      field("engine_pitch_b0", &R::engine_pitch_b0),
                      field("engine_pitch_b1", &R::engine_pitch_b1),
                      field("engine_vol_b0", &R::engine_vol_b0),
                      field("engine_vol_b1", &R::engine_vol_b1),
                      field("damage_emitter_start", &R::damage_emitter_start),
                      field("damage_emitter", &R::damage_emitter),
                      field("damage_emitter_node", &R::damage_emitter_node),
                      field("brain_projectile", &R::brain_projectile),
                      extra_field(&R::extra)};
  }
  bool operator==(const TankFxDef&) const = default;
};

// The physics values tanks share: boost spreading, bounces, unsticking, repair.
struct TankMiscDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Num> boost_ticks;  // read as a whole number
  std::optional<Num> bounce_static;
  std::optional<Num> bounce_tank;
  std::optional<Num> unstuck_time;  // milliseconds, read as a whole number
  std::optional<Num> unstuck_boost;
  std::optional<Num> repair_rate;
  Pairs extra;

  static constexpr std::string_view record_name = "TankMiscDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = TankMiscDef;
    return std::tuple{name_field(&R::name),
                      parent_field(&R::parent),
                      field("boost_ticks", &R::boost_ticks),
                      field("bounce_static", &R::bounce_static),
                      field("bounce_tank", &R::bounce_tank),
                      field("unstuck_time", &R::unstuck_time),
                      field("unstuck_boost", &R::unstuck_boost),
                      field("repair_rate", &R::repair_rate),
                      extra_field(&R::extra)};
  }
  bool operator==(const TankMiscDef&) const = default;
};

// A bot driver: target search, aiming, fleeing and the weights of its attack tactics. Every
// typed field is a number; `follow` too (a switch at run time).
struct TankAiDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Num> home_range;
  std::optional<Num> target_range;
  std::optional<Num> disengage_range;
  std::optional<Num> aim;
  std::optional<Num> aim_speed;
  std::optional<Num> trigger_happy;
  std::optional<Num> long_shot_scale;
  std::optional<Num> flee_damage;
  std::optional<Num> flee_on_time;   // milliseconds, read as a whole number
  std::optional<Num> flee_off_time;  // milliseconds, read as a whole number
  std::optional<Num> scan_delay;     // milliseconds, read as a whole number
  std::optional<Num> follow;
  std::optional<Num> snipe_weight;
  std::optional<Num> ram_weight;
  std::optional<Num> flank_weight;
  std::optional<Num> back_weight;
  std::optional<Num> oc_weight;
  std::optional<Num> revenge_weight;
  Pairs extra;

  static constexpr std::string_view record_name = "TankAiDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = TankAiDef;
    return std::tuple{name_field(&R::name),
                      parent_field(&R::parent),
                      field("home_range", &R::home_range),
                      field("target_range", &R::target_range),
                      field("disengage_range", &R::disengage_range),
                      field("aim", &R::aim),
                      field("aim_speed", &R::aim_speed),
                      field("trigger_happy", &R::trigger_happy),
                      field("long_shot_scale", &R::long_shot_scale),
                      field("flee_damage", &R::flee_damage),
                      field("flee_on_time", &R::flee_on_time),
                      field("flee_off_time", &R::flee_off_time),
                      field("scan_delay", &R::scan_delay),
                      field("follow", &R::follow),
                      field("snipe_weight", &R::snipe_weight),
                      field("ram_weight", &R::ram_weight),
                      field("flank_weight", &R::flank_weight),
                      field("back_weight", &R::back_weight),
                      field("oc_weight", &R::oc_weight),
                      field("revenge_weight", &R::revenge_weight),
                      extra_field(&R::extra)};
  }
  bool operator==(const TankAiDef&) const = default;
};

// What the run time makes of a declared tank definition's own keys. A key that is missing
// (from the definition and its parents) takes the default shown here; a present key is read
// by the legacy rule of its kind (numbers by their numeric prefix, so a word reads as 0).
// The names of the tank's effects, misc, camera, driver and cartridge are kept for the
// caller to resolve; this reader does not follow them.
struct TankValues {
  std::string shape;
  std::string brain_shape;
  std::string camera;
  std::string fx;                  // white space around the name removed
  std::string misc;                // white space around the name removed
  std::string default_projectile;  // white space around the name removed
  std::string ai;
  float turn_rate = 30.0f;
  float accel_rate = 10.0f;
  float decel_rate = 20.0f;
  float coast_decel_rate = 10.0f;
  float anti_slide_rate = 30.0f;
  float max_speed = 15.0f;
  float turret_pitch_center = 30.0f;
  float turret_yaw_range = 30.0f;
  float turret_pitch_range = 30.0f;
  float turret_auto_level = 0.0f;
  float suspension_range = 0.1f;
  float spring_range_x = 0.06f;
  float spring_range_y = 0.06f;
  float spring_range_z = 0.0f;  // no typed field: a definition carries it in its extra pairs
  float spring_vel_scale = 1.0f;
  float spring_correct_scale1 = 2.0f;
  float spring_correct_scale2 = 0.999f;
  float damage_amount = 10.0f;
  float damage_scale = 1.0f;
  float armor_scale = 1.0f;
  float fire_scale = 1.0f;

  static TankValues from_entry(const bv_assets::mission::SceneObject& entry);
};

// The collision sounds of one kind of collision (with a tank, a static object, the ground).
struct CollisionSounds {
  std::string hard_sound;
  float hard_speed = 0.0f;
  std::string soft_sound;
  float soft_speed = 0.0f;
  float interval_ms = 0.0f;
};

// One engine sound with its pitch and volume at standstill (0) and at full speed (1).
struct EngineSound {
  std::string sound;
  float pitch0 = 0.0f;
  float pitch1 = 0.0f;
  float vol0 = 0.0f;
  float vol1 = 0.0f;
};

// What the run time makes of a declared tank effects definition; defaults as TankValues.
// Keys that nothing reads (corpse_rotate_rate, corpse_jump_height, corpse_flip_speed and the
// engine knock numbers) have no value here.
struct TankFxValues {
  float corpse_shake_time = 3.0f;  // seconds; the brain is ejected when a wreck reaches it
  float corpse_shake_speed = 1.0f;
  float corpse_shake_amp = 1.0f;
  float corpse_smoke_time = 5.0f;
  float corpse_fade_time = 30.0f;
  float corpse_fade_speed = 1.0f;
  // The tank collision's hard speed also drops a carried flag; that rule's default is 100.
  CollisionSounds tank{{}, 100.0f, {}, 0.0f, 0.0f};
  CollisionSounds statics;
  CollisionSounds ground;
  std::string loose_head_sound;
  std::string fire_sound;
  std::string dry_fire_sound;
  std::string engine_knock_sound;
  EngineSound engine_a;
  EngineSound engine_b;
  float damage_emitter_start = 0.0f;
  std::string damage_emitter;
  std::string damage_emitter_node = "smoke1";  // also when the key is present but empty
  std::string brain_projectile;                // white space around the name removed

  static TankFxValues from_entry(const bv_assets::mission::SceneObject& entry);
};

// What the run time makes of a declared tank misc definition.
struct TankMiscValues {
  std::int32_t boost_ticks = 5;  // whole number; a zero is kept, its users guard the division
  float bounce_static = 0.5f;
  float bounce_tank = 0.5f;
  std::int32_t unstuck_time = 1000;  // milliseconds, whole number
  float unstuck_boost = 5.0f;
  float repair_rate = 0.5f;

  static TankMiscValues from_entry(const bv_assets::mission::SceneObject& entry);
};

// What the run time makes of a declared bot driver.
struct TankAiValues {
  float home_range = 1000.0f;
  float target_range = 200.0f;
  float disengage_range = 400.0f;
  float aim = 0.5f;
  float aim_speed = 0.5f;
  float trigger_happy = 0.8f;
  float long_shot_scale = 4.0f;
  float flee_damage = 0.5f;
  std::int32_t flee_on_time = 8000;   // milliseconds, whole number
  std::int32_t flee_off_time = 10000;  // milliseconds, whole number
  std::int32_t scan_delay = 1500;      // milliseconds, whole number
  bool follow = true;
  float snipe_weight = 1.0f;
  float ram_weight = 1.0f;
  float flank_weight = 1.0f;
  float back_weight = 1.0f;
  float oc_weight = 2.0f;
  float revenge_weight = 1.0f;

  static TankAiValues from_entry(const bv_assets::mission::SceneObject& entry);
};

}  // namespace bv_assets::data::defs
