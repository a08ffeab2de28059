// The map object records: boost and jump pads, the volcano and the ball.
//
// Numbered slots (a pad's states, the volcano's zones) are ordinary typed fields whose keys end
// in the slot number: a legacy field matches one only by its whole name with an empty index, so
// "Velocity3" sets velocity3 while "velocity" with index 3, "velocity5" or "max_duration2" stays
// in `extra` under its whole key, where the run time still finds it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/defs/tuning.hpp"
#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

// A boost or jump pad: up to four states, each a direction (a sequence of the pad's shape that
// poses its "direction" node), a speed and a shortest duration in milliseconds. The world reads
// a fifth state and the longest durations (max_durationN) from `extra`.
struct BoostDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> category;
  std::optional<std::string> shape;  // .dts: drawn model, trigger volume, direction node
  std::optional<std::string> kind;   // "override", "overridedir", else additive
  std::optional<Num> shadow;
  std::optional<Num> advance_delay_on_enter;  // ms after a tank enters until the state ends
  std::optional<Num> num_states;              // 1..5, unset counts as 1
  std::optional<std::string> state_name1;
  std::optional<Num> velocity1;
  std::optional<Num> min_duration1;  // ms; 0 or unset: no timed end
  std::optional<std::string> state_name2;
  std::optional<Num> velocity2;
  std::optional<Num> min_duration2;
  std::optional<std::string> state_name3;
  std::optional<Num> velocity3;
  std::optional<Num> min_duration3;
  std::optional<std::string> state_name4;
  std::optional<Num> velocity4;
  std::optional<Num> min_duration4;
  std::optional<std::string> sound;  // a SoundDef, played when a tank uses the pad
  Pairs extra;

  static constexpr std::string_view record_name = "BoostDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = BoostDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("category", &R::category),
                      field("shape", &R::shape),
                      field("kind", &R::kind),
                      field("shadow", &R::shadow),
                      field("advance_delay_on_enter", &R::advance_delay_on_enter),
                      field("num_states", &R::num_states),
                      field("state_name1", &R::state_name1),
                      field("velocity1", &R::velocity1),
                      field("min_duration1", &R::min_duration1),
                      field("state_name2", &R::state_name2),
                      field("velocity2", &R::velocity2),
                      field("min_duration2", &R::min_duration2),
                      field("state_name3", &R::state_name3),
                      field("velocity3", &R::velocity3),
                      field("min_duration3", &R::min_duration3),
                      field("state_name4", &R::state_name4),
                      field("velocity4", &R::velocity4),
                      field("min_duration4", &R::min_duration4),
                      field("sound", &R::sound),
                      extra_field(&R::extra)};
  }
  bool operator==(const BoostDef&) const;  // compiled once, in the library
};

// What the simulation reads from a boost pad's own keys (data/defs/tuning.hpp); the pad's
// power-up keys are PowerUpTuning's. Each member's initialiser is its value when the key is
// missing.
struct BoostTuning {
  std::int32_t advance_delay_on_enter = 0;
  std::int32_t num_states = 0;

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = BoostDef;
    using T = BoostTuning;
    return FieldList{whole(&D::advance_delay_on_enter, &T::advance_delay_on_enter),
                      whole(&D::num_states, &T::num_states)};
  }
  bool operator==(const BoostTuning&) const = default;
};

// The keys of the five boost states, state i (0 ..= 4) under index i. The fifth state's keys and
// every max_durationN are no fields of the record: they travel in its extra pairs, and this is
// the only place they are written.
struct BoostStateKeys {
  static constexpr std::array<std::string_view, 5> state_name{
      tuning::key<&BoostDef::state_name1>, tuning::key<&BoostDef::state_name2>,
      tuning::key<&BoostDef::state_name3>, tuning::key<&BoostDef::state_name4>, "state_name5"};
  static constexpr std::array<std::string_view, 5> velocity{
      tuning::key<&BoostDef::velocity1>, tuning::key<&BoostDef::velocity2>, tuning::key<&BoostDef::velocity3>,
      tuning::key<&BoostDef::velocity4>, "velocity5"};
  static constexpr std::array<std::string_view, 5> min_duration{
      tuning::key<&BoostDef::min_duration1>, tuning::key<&BoostDef::min_duration2>,
      tuning::key<&BoostDef::min_duration3>, tuning::key<&BoostDef::min_duration4>, "min_duration5"};
  static constexpr std::array<std::string_view, 5> max_duration{"max_duration1", "max_duration2", "max_duration3",
                                                                "max_duration4", "max_duration5"};
};

// The volcano: erupts after a random pause and throws rocks (projectiles) at up to five target
// zones, each named by a mission object that marks it.
struct VolcanoDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> category;
  std::optional<Num> shadow;
  std::optional<Num> static_shadow;
  std::optional<std::string> shape;
  std::optional<Num> num_zones;         // zones 1..num_zones (at most 5) are drawn from
  std::optional<Num> min_attack_delay;  // ms
  std::optional<Num> max_attack_delay;  // ms
  std::optional<Num> min_attack_rocks;
  std::optional<Num> max_attack_rocks;
  std::optional<std::string> zone_name1;  // mission object marking the target
  std::optional<Num> zone_weight1;        // weight while not the focus zone
  std::optional<Num> zone_focus_weight1;  // weight while the focus zone
  std::optional<Num> zone_radius1;        // widening of the landing area; 10 when absent
  std::optional<std::string> zone_name2;
  std::optional<Num> zone_weight2;
  std::optional<Num> zone_focus_weight2;
  std::optional<Num> zone_radius2;
  std::optional<std::string> zone_name3;
  std::optional<Num> zone_weight3;
  std::optional<Num> zone_focus_weight3;
  std::optional<Num> zone_radius3;
  std::optional<std::string> zone_name4;
  std::optional<Num> zone_weight4;
  std::optional<Num> zone_focus_weight4;
  std::optional<Num> zone_radius4;
  std::optional<std::string> zone_name5;
  std::optional<Num> zone_weight5;
  std::optional<Num> zone_focus_weight5;
  std::optional<Num> zone_radius5;
  std::optional<std::string> projectile;  // a ProjectileDef thrown as a rock
  std::optional<std::string> sound;       // played at the volcano when it erupts
  Pairs extra;

  static constexpr std::string_view record_name = "VolcanoDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = VolcanoDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("category", &R::category),
                      field("shadow", &R::shadow),
                      field("static_shadow", &R::static_shadow),
                      field("shape", &R::shape),
                      field("num_zones", &R::num_zones),
                      field("min_attack_delay", &R::min_attack_delay),
                      field("max_attack_delay", &R::max_attack_delay),
                      field("min_attack_rocks", &R::min_attack_rocks),
                      field("max_attack_rocks", &R::max_attack_rocks),
                      field("zone_name1", &R::zone_name1),
                      field("zone_weight1", &R::zone_weight1),
                      field("zone_focus_weight1", &R::zone_focus_weight1),
                      field("zone_radius1", &R::zone_radius1),
                      field("zone_name2", &R::zone_name2),
                      field("zone_weight2", &R::zone_weight2),
                      field("zone_focus_weight2", &R::zone_focus_weight2),
                      field("zone_radius2", &R::zone_radius2),
                      field("zone_name3", &R::zone_name3),
                      field("zone_weight3", &R::zone_weight3),
                      field("zone_focus_weight3", &R::zone_focus_weight3),
                      field("zone_radius3", &R::zone_radius3),
                      field("zone_name4", &R::zone_name4),
                      field("zone_weight4", &R::zone_weight4),
                      field("zone_focus_weight4", &R::zone_focus_weight4),
                      field("zone_radius4", &R::zone_radius4),
                      field("zone_name5", &R::zone_name5),
                      field("zone_weight5", &R::zone_weight5),
                      field("zone_focus_weight5", &R::zone_focus_weight5),
                      field("zone_radius5", &R::zone_radius5),
                      field("projectile", &R::projectile),
                      field("sound", &R::sound),
                      extra_field(&R::extra)};
  }
  bool operator==(const VolcanoDef&) const;  // compiled once, in the library
};

// What the simulation reads from a volcano's own keys (data/defs/tuning.hpp); its power-up keys
// are PowerUpTuning's and its zones are read under VolcanoZoneKeys. Each member's initialiser
// is its value when the key is missing.
struct VolcanoTuning {
  std::int32_t num_zones = 0;
  std::int32_t min_attack_delay = 0;
  std::int32_t max_attack_delay = 0;
  std::int32_t min_attack_rocks = 0;
  std::int32_t max_attack_rocks = 0;

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = VolcanoDef;
    using T = VolcanoTuning;
    return FieldList{whole(&D::num_zones, &T::num_zones),
                      whole(&D::min_attack_delay, &T::min_attack_delay),
                      whole(&D::max_attack_delay, &T::max_attack_delay),
                      whole(&D::min_attack_rocks, &T::min_attack_rocks),
                      whole(&D::max_attack_rocks, &T::max_attack_rocks)};
  }
  bool operator==(const VolcanoTuning&) const = default;
};

// The keys of the five volcano zones, zone i (0 ..= 4) under index i.
struct VolcanoZoneKeys {
  using D = VolcanoDef;
  static constexpr std::array<std::string_view, 5> name{tuning::key<&D::zone_name1>, tuning::key<&D::zone_name2>,
                                                        tuning::key<&D::zone_name3>, tuning::key<&D::zone_name4>,
                                                        tuning::key<&D::zone_name5>};
  static constexpr std::array<std::string_view, 5> weight{
      tuning::key<&D::zone_weight1>, tuning::key<&D::zone_weight2>, tuning::key<&D::zone_weight3>,
      tuning::key<&D::zone_weight4>, tuning::key<&D::zone_weight5>};
  static constexpr std::array<std::string_view, 5> focus_weight{
      tuning::key<&D::zone_focus_weight1>, tuning::key<&D::zone_focus_weight2>, tuning::key<&D::zone_focus_weight3>,
      tuning::key<&D::zone_focus_weight4>, tuning::key<&D::zone_focus_weight5>};
  static constexpr std::array<std::string_view, 5> radius{
      tuning::key<&D::zone_radius1>, tuning::key<&D::zone_radius2>, tuning::key<&D::zone_radius3>,
      tuning::key<&D::zone_radius4>, tuning::key<&D::zone_radius5>};
};

// The ball (called a flag in the data): its shape, how it bounces and rolls, when it is kicked
// loose, its sounds and whether tanks may pick it up. The extra key "practice" marks a practice
// ball.
struct FlagDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> category;
  std::optional<std::string> shape;
  std::optional<Num> bounce_terrain;    // restitution on the terrain
  std::optional<Num> bounce_static;     // restitution against static shapes
  std::optional<Num> friction_terrain;  // share of the ground velocity lost at a contact
  std::optional<Num> unstuck_time;      // ms a ball at rest waits before it is kicked loose
  std::optional<Num> unstuck_boost;     // speed of that kick
  std::optional<Num> spring_range;
  std::optional<Num> spring_vel_scale;
  std::optional<Num> spring_correct_scale1;
  std::optional<Num> spring_correct_scale2;
  std::optional<std::string> hard_collision_sound;
  std::optional<Num> hard_collision_speed;
  std::optional<std::string> soft_collision_sound;
  std::optional<Num> soft_collision_speed;
  std::optional<Num> collision_interval_ms;
  std::optional<std::string> snag_sound;
  std::optional<Num> no_pickup;  // flag: no tank picks the ball up
  Pairs extra;

  static constexpr std::string_view record_name = "FlagDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = FlagDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("category", &R::category),
                      field("shape", &R::shape),
                      field("bounce_terrain", &R::bounce_terrain),
                      field("bounce_static", &R::bounce_static),
                      field("friction_terrain", &R::friction_terrain),
                      field("unstuck_time", &R::unstuck_time),
                      field("unstuck_boost", &R::unstuck_boost),
                      field("spring_range", &R::spring_range),
                      field("spring_vel_scale", &R::spring_vel_scale),
                      field("spring_correct_scale1", &R::spring_correct_scale1),
                      field("spring_correct_scale2", &R::spring_correct_scale2),
                      field("hard_collision_sound", &R::hard_collision_sound),
                      field("hard_collision_speed", &R::hard_collision_speed),
                      field("soft_collision_sound", &R::soft_collision_sound),
                      field("soft_collision_speed", &R::soft_collision_speed),
                      field("collision_interval_ms", &R::collision_interval_ms),
                      field("snag_sound", &R::snag_sound),
                      field("no_pickup", &R::no_pickup),
                      extra_field(&R::extra)};
  }
  bool operator==(const FlagDef&) const;  // compiled once, in the library
};

// The ball's practice switch: no field of the record, it travels in the extra pairs.
inline constexpr std::string_view kBallPracticeKey = "practice";

// What the simulation reads from a ball definition (data/defs/tuning.hpp): each member's
// initialiser is its value when the key is missing.
struct FlagTuning {
  std::string shape;
  float bounce_terrain = 0.0f;
  float bounce_static = 0.5f;
  float friction_terrain = 0.5f;
  std::int32_t unstuck_time = 1000;
  float unstuck_boost = 5.0f;
  bool no_pickup = false;
  bool practice = false;

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = FlagDef;
    using T = FlagTuning;
    return FieldList{text(&D::shape, &T::shape),
                      number(&D::bounce_terrain, &T::bounce_terrain),
                      number(&D::bounce_static, &T::bounce_static),
                      number(&D::friction_terrain, &T::friction_terrain),
                      whole(&D::unstuck_time, &T::unstuck_time),
                      number(&D::unstuck_boost, &T::unstuck_boost),
                      flag(&D::no_pickup, &T::no_pickup),
                      extra_flag(kBallPracticeKey, &T::practice)};
  }
  bool operator==(const FlagTuning&) const = default;
};

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::BoostDef);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::VolcanoDef);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::FlagDef);
