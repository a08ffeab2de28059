// The map object records: boost and jump pads, the volcano and the ball.
//
// Numbered slots (a pad's states, the volcano's zones) are ordinary typed fields whose keys end
// in the slot number: a legacy field matches one only by its whole name with an empty index, so
// "Velocity3" sets velocity3 while "velocity" with index 3, "velocity5" or "max_duration2" stays
// in `extra` under its whole key, where the run time still finds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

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
    return std::tuple{name_field(&R::name),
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
  bool operator==(const BoostDef&) const = default;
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
    return std::tuple{name_field(&R::name),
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
  bool operator==(const VolcanoDef&) const = default;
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
    return std::tuple{name_field(&R::name),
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
  bool operator==(const FlagDef&) const = default;
};

}  // namespace bv_assets::data::defs
