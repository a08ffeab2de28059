// The tank definition records: the tank itself (TankDef), its sounds and effects (TankFxDef),
// the physics values tanks share (TankMiscDef) and the bot driver (TankAiDef).
//
// Each record keeps its numbers as their exact text and whatever it does not model in
// `extra`; data/record.hpp gives the legacy conversions and the RON form from the field
// tables below, whose order is the order of the RON keys and of `to_fields`. References to
// other definitions are plain names: the records check neither that they exist nor their class.
//
// Beside the records, a tuning struct per reader says what that reader makes of a declared
// definition: each key it reads, through the record's table, and the value it uses when the
// key is missing (data/defs/tuning.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/defs/tuning.hpp"
#include "bv_assets/data/record.hpp"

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
    return FieldList{name_field(&R::name),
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
  bool operator==(const TankDef&) const;  // compiled once, in the library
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
    return FieldList{name_field(&R::name),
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
  bool operator==(const TankFxDef&) const;  // compiled once, in the library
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
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("boost_ticks", &R::boost_ticks),
                      field("bounce_static", &R::bounce_static),
                      field("bounce_tank", &R::bounce_tank),
                      field("unstuck_time", &R::unstuck_time),
                      field("unstuck_boost", &R::unstuck_boost),
                      field("repair_rate", &R::repair_rate),
                      extra_field(&R::extra)};
  }
  bool operator==(const TankMiscDef&) const;  // compiled once, in the library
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
    return FieldList{name_field(&R::name),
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
  bool operator==(const TankAiDef&) const;  // compiled once, in the library
};

// What the simulation reads from a tank definition's own keys (data/defs/tuning.hpp): each
// member's initialiser is its value when the key is missing. The definitions a tank names
// (`camera`, `fx`, `misc`, `default_projectile`, `ai`) are followed by their readers.
struct TankTuning {
  std::string shape;
  std::string brain_shape;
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
  float spring_range_z = 0.0f;
  float spring_vel_scale = 1.0f;
  float spring_correct_scale1 = 2.0f;
  float spring_correct_scale2 = 0.999f;
  float damage_amount = 10.0f;
  float damage_scale = 1.0f;
  float armor_scale = 1.0f;
  float fire_scale = 1.0f;

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = TankDef;
    using T = TankTuning;
    return FieldList{text(&D::shape, &T::shape),
                      text(&D::brain_shape, &T::brain_shape),
                      number(&D::turn_rate, &T::turn_rate),
                      number(&D::accel_rate, &T::accel_rate),
                      number(&D::decel_rate, &T::decel_rate),
                      number(&D::coast_decel_rate, &T::coast_decel_rate),
                      number(&D::anti_slide_rate, &T::anti_slide_rate),
                      number(&D::max_speed, &T::max_speed),
                      number(&D::turret_pitch_center, &T::turret_pitch_center),
                      number(&D::turret_yaw_range, &T::turret_yaw_range),
                      number(&D::turret_pitch_range, &T::turret_pitch_range),
                      number(&D::turret_auto_level, &T::turret_auto_level),
                      number(&D::suspension_range, &T::suspension_range),
                      number(&D::spring_range_x, &T::spring_range_x),
                      number(&D::spring_range_y, &T::spring_range_y),
                      // No field of the record: a definition carries it in its extra pairs.
                      extra_number("spring_range_z", &T::spring_range_z),
                      number(&D::spring_vel_scale, &T::spring_vel_scale),
                      number(&D::spring_correct_scale1, &T::spring_correct_scale1),
                      number(&D::spring_correct_scale2, &T::spring_correct_scale2),
                      number(&D::damage_amount, &T::damage_amount),
                      number(&D::damage_scale, &T::damage_scale),
                      number(&D::armor_scale, &T::armor_scale),
                      number(&D::fire_scale, &T::fire_scale)};
  }
  bool operator==(const TankTuning&) const = default;
};

// What the simulation reads from a tank effects definition. The engine draws the wreck's
// shaking and the damage smoke's start from the same values.
struct TankFxTuning {
  float corpse_smoke_time = 5.0f;
  float corpse_fade_time = 30.0f;
  float corpse_fade_speed = 1.0f;
  float damage_emitter_start = 0.0f;
  // A collision between two tanks harder than this knocks a carried flag loose; absent, only
  // very hard ones do. (For the collision sounds an absent speed is 0: TankFxCosmetics.)
  float hard_tank_collision_speed = 100.0f;
  float corpse_shake_time = 3.0f;  // seconds; the brain is ejected when a wreck reaches it
  float corpse_shake_speed = 1.0f;
  float corpse_shake_amp = 1.0f;

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = TankFxDef;
    using T = TankFxTuning;
    return FieldList{number(&D::corpse_smoke_time, &T::corpse_smoke_time),
                      number(&D::corpse_fade_time, &T::corpse_fade_time),
                      number(&D::corpse_fade_speed, &T::corpse_fade_speed),
                      number(&D::damage_emitter_start, &T::damage_emitter_start),
                      number(&D::hard_tank_collision_speed, &T::hard_tank_collision_speed),
                      number(&D::corpse_shake_time, &T::corpse_shake_time),
                      number(&D::corpse_shake_speed, &T::corpse_shake_speed),
                      number(&D::corpse_shake_amp, &T::corpse_shake_amp)};
  }
  bool operator==(const TankFxTuning&) const = default;
};

// What the engine's cosmetics read from a tank effects definition beside TankFxTuning: the
// collision sounds of each kind of collision (another tank, a static object, the ground), the
// other sounds, the two engine sounds with their pitch and volume at standstill (0) and at full
// speed (1), and the damage smoke. An absent speed, interval, pitch or volume is 0 here, and an
// absent or empty sound plays nothing.
struct TankFxCosmetics {
  std::string hard_tank_collision_sound;
  float hard_tank_collision_speed = 0.0f;
  std::string soft_tank_collision_sound;
  float soft_tank_collision_speed = 0.0f;
  float tank_collision_interval_ms = 0.0f;
  std::string hard_static_collision_sound;
  float hard_static_collision_speed = 0.0f;
  std::string soft_static_collision_sound;
  float soft_static_collision_speed = 0.0f;
  float static_collision_interval_ms = 0.0f;
  std::string hard_ground_collision_sound;
  float hard_ground_collision_speed = 0.0f;
  std::string soft_ground_collision_sound;
  float soft_ground_collision_speed = 0.0f;
  float ground_collision_interval_ms = 0.0f;
  std::string loose_head_sound;
  std::string fire_sound;
  std::string dry_fire_sound;
  std::string engine_knock_sound;
  std::string engine_sound_a;
  float engine_pitch_a0 = 0.0f;
  float engine_pitch_a1 = 0.0f;
  float engine_vol_a0 = 0.0f;
  float engine_vol_a1 = 0.0f;
  std::string engine_sound_b;
  float engine_pitch_b0 = 0.0f;
  float engine_pitch_b1 = 0.0f;
  float engine_vol_b0 = 0.0f;
  float engine_vol_b1 = 0.0f;
  std::string damage_emitter;                  // no damage smoke when empty
  std::string damage_emitter_node = "smoke1";  // also when the key is present but empty

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = TankFxDef;
    using T = TankFxCosmetics;
    return FieldList{text(&D::hard_tank_collision_sound, &T::hard_tank_collision_sound),
                      number(&D::hard_tank_collision_speed, &T::hard_tank_collision_speed),
                      text(&D::soft_tank_collision_sound, &T::soft_tank_collision_sound),
                      number(&D::soft_tank_collision_speed, &T::soft_tank_collision_speed),
                      number(&D::tank_collision_interval_ms, &T::tank_collision_interval_ms),
                      text(&D::hard_static_collision_sound, &T::hard_static_collision_sound),
                      number(&D::hard_static_collision_speed, &T::hard_static_collision_speed),
                      text(&D::soft_static_collision_sound, &T::soft_static_collision_sound),
                      number(&D::soft_static_collision_speed, &T::soft_static_collision_speed),
                      number(&D::static_collision_interval_ms, &T::static_collision_interval_ms),
                      text(&D::hard_ground_collision_sound, &T::hard_ground_collision_sound),
                      number(&D::hard_ground_collision_speed, &T::hard_ground_collision_speed),
                      text(&D::soft_ground_collision_sound, &T::soft_ground_collision_sound),
                      number(&D::soft_ground_collision_speed, &T::soft_ground_collision_speed),
                      number(&D::ground_collision_interval_ms, &T::ground_collision_interval_ms),
                      text(&D::loose_head_sound, &T::loose_head_sound),
                      text(&D::fire_sound, &T::fire_sound),
                      text(&D::dry_fire_sound, &T::dry_fire_sound),
                      text(&D::engine_knock_sound, &T::engine_knock_sound),
                      text(&D::engine_sound_a, &T::engine_sound_a),
                      number(&D::engine_pitch_a0, &T::engine_pitch_a0),
                      number(&D::engine_pitch_a1, &T::engine_pitch_a1),
                      number(&D::engine_vol_a0, &T::engine_vol_a0),
                      number(&D::engine_vol_a1, &T::engine_vol_a1),
                      text(&D::engine_sound_b, &T::engine_sound_b),
                      number(&D::engine_pitch_b0, &T::engine_pitch_b0),
                      number(&D::engine_pitch_b1, &T::engine_pitch_b1),
                      number(&D::engine_vol_b0, &T::engine_vol_b0),
                      number(&D::engine_vol_b1, &T::engine_vol_b1),
                      text(&D::damage_emitter, &T::damage_emitter),
                      filled_text(&D::damage_emitter_node, &T::damage_emitter_node)};
  }
  bool operator==(const TankFxCosmetics&) const = default;
};

// What the simulation reads from the misc definition a tank names.
struct TankMiscTuning {
  std::int32_t boost_ticks = 5;  // a zero is kept: its users guard the division
  float bounce_static = 0.5f;
  float bounce_tank = 0.5f;
  std::int32_t unstuck_time = 1000;  // milliseconds
  float unstuck_boost = 5.0f;
  float repair_rate = 0.5f;

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = TankMiscDef;
    using T = TankMiscTuning;
    return FieldList{number(&D::bounce_static, &T::bounce_static),
                      number(&D::bounce_tank, &T::bounce_tank),
                      whole(&D::boost_ticks, &T::boost_ticks),
                      whole(&D::unstuck_time, &T::unstuck_time),
                      number(&D::unstuck_boost, &T::unstuck_boost),
                      number(&D::repair_rate, &T::repair_rate)};
  }
  bool operator==(const TankMiscTuning&) const = default;
};

// What a bot reads from its driver definition.
struct TankAiTuning {
  float home_range = 1000.0f;
  float target_range = 200.0f;
  float disengage_range = 400.0f;
  float aim = 0.5f;  // degrees of aim error at full wobble
  float aim_speed = 0.5f;
  float trigger_happy = 0.8f;  // degrees
  float long_shot_scale = 4.0f;
  float flee_damage = 0.5f;
  std::int32_t flee_on_time = 8000;  // milliseconds
  std::int32_t flee_off_time = 10000;
  std::int32_t scan_delay = 1500;
  float snipe_weight = 1.0f;
  float ram_weight = 1.0f;
  float flank_weight = 1.0f;
  float back_weight = 1.0f;
  float oc_weight = 2.0f;
  float revenge_weight = 1.0f;
  bool follow = true;

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = TankAiDef;
    using T = TankAiTuning;
    return FieldList{number(&D::home_range, &T::home_range),
                      number(&D::target_range, &T::target_range),
                      number(&D::disengage_range, &T::disengage_range),
                      number(&D::aim, &T::aim),
                      number(&D::aim_speed, &T::aim_speed),
                      number(&D::trigger_happy, &T::trigger_happy),
                      number(&D::long_shot_scale, &T::long_shot_scale),
                      number(&D::flee_damage, &T::flee_damage),
                      whole(&D::flee_on_time, &T::flee_on_time),
                      whole(&D::flee_off_time, &T::flee_off_time),
                      whole(&D::scan_delay, &T::scan_delay),
                      number(&D::snipe_weight, &T::snipe_weight),
                      number(&D::ram_weight, &T::ram_weight),
                      number(&D::flank_weight, &T::flank_weight),
                      number(&D::back_weight, &T::back_weight),
                      number(&D::oc_weight, &T::oc_weight),
                      number(&D::revenge_weight, &T::revenge_weight),
                      flag(&D::follow, &T::follow)};
  }
  bool operator==(const TankAiTuning&) const = default;
};

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::TankDef);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::TankFxDef);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::TankMiscDef);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::TankAiDef);
