// The weapon cartridge record: what a tank fires and how. One record settles the projectile's
// flight, the firing rhythm and ammunition, the damage and blast, a spread of pellets, a mortar
// launch and what players see and hear.
//
// Every value is kept as its text; the simulation and the engine read the declared entry by
// key, each with its own default for a missing key. Names of other definitions (explosions,
// the emitter, the reticle, the firing sound) are kept as text and looked up at run time.
// data/record.hpp gives the legacy conversions and the RON form from the field table below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/defs/tuning.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

struct ProjectileDef {
  std::string name;
  std::optional<std::string> parent;
  // Flight.
  std::optional<Num> velocity;          // world units per second
  std::optional<Num> inherit_velocity;  // multiple of the firing tank's velocity
  std::optional<Num> bounces;
  std::optional<Num> blast_radius;
  // Ammunition and firing rhythm.
  std::optional<Num> rounds;
  std::optional<Num> keep_previous_weapon;  // a switch
  std::optional<Num> can_be_kept;           // a switch
  std::optional<Num> reload_ms;
  std::optional<Num> volley_delay_ms;
  std::optional<Num> volley_size;
  std::optional<Num> sync_ms;
  std::optional<Num> sync_lead_ms;
  std::optional<Num> damage;
  std::optional<Num> gravity_scale;
  // Looks.
  std::optional<Num> sprite_scale;
  std::optional<std::string> resource;  // sprite image, or a shape when it ends in ".dts"
  std::optional<std::string> tank_explosion;
  std::optional<std::string> own_tank_explosion;
  std::optional<std::string> bounce_explosion;
  std::optional<std::string> other_explosion;
  std::optional<std::string> reticle;
  std::optional<Num> bounce_factor;
  std::optional<std::string> emitter;  // smoke trail
  std::optional<Num> max_rotation;
  // Pellets of one shot: a fan by default, a ring with spread_ring.
  std::optional<Num> pellet_count;
  std::optional<Num> spread_angle;  // degrees, full angle
  std::optional<Num> spread_exponent;
  std::optional<Num> spread_ring;  // a switch
  std::optional<Num> spread_jitter;
  std::optional<Num> spread_inner;
  std::optional<Num> trail_length;
  // Mortar launch: pitch (degrees) and reach follow the barrel's pitch setting.
  std::optional<Num> launch_pitch_min;
  std::optional<Num> launch_pitch_max;
  std::optional<Num> launch_range_min;
  std::optional<Num> launch_range_max;
  std::optional<Num> max_life_ms;
  std::optional<std::string> fire_sound;
  std::optional<std::string> display_shape;
  std::optional<std::string> exhaust_glow;
  std::optional<Num> exhaust_glow_size;
  std::optional<Num> exhaust_offset;
  Pairs extra;

  static constexpr std::string_view record_name = "ProjectileDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = ProjectileDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("velocity", &R::velocity),
                      field("inherit_velocity", &R::inherit_velocity),
                      field("bounces", &R::bounces),
                      field("blast_radius", &R::blast_radius),
                      field("rounds", &R::rounds),
                      field("keep_previous_weapon", &R::keep_previous_weapon),
                      field("can_be_kept", &R::can_be_kept),
                      field("reload_ms", &R::reload_ms),
                      field("volley_delay_ms", &R::volley_delay_ms),
                      field("volley_size", &R::volley_size),
                      field("sync_ms", &R::sync_ms),
                      field("sync_lead_ms", &R::sync_lead_ms),
                      field("damage", &R::damage),
                      field("gravity_scale", &R::gravity_scale),
                      field("sprite_scale", &R::sprite_scale),
                      field("resource", &R::resource),
                      field("tank_explosion", &R::tank_explosion),
                      field("own_tank_explosion", &R::own_tank_explosion),
                      field("bounce_explosion", &R::bounce_explosion),
                      field("other_explosion", &R::other_explosion),
                      field("reticle", &R::reticle),
                      field("bounce_factor", &R::bounce_factor),
                      field("emitter", &R::emitter),
                      field("max_rotation", &R::max_rotation),
                      field("pellet_count", &R::pellet_count),
                      field("spread_angle", &R::spread_angle),
                      field("spread_exponent", &R::spread_exponent),
                      field("spread_ring", &R::spread_ring),
                      field("spread_jitter", &R::spread_jitter),
                      field("spread_inner", &R::spread_inner),
                      field("trail_length", &R::trail_length),
                      field("launch_pitch_min", &R::launch_pitch_min),
                      field("launch_pitch_max", &R::launch_pitch_max),
                      field("launch_range_min", &R::launch_range_min),
                      field("launch_range_max", &R::launch_range_max),
                      field("max_life_ms", &R::max_life_ms),
                      field("fire_sound", &R::fire_sound),
                      field("display_shape", &R::display_shape),
                      field("exhaust_glow", &R::exhaust_glow),
                      field("exhaust_glow_size", &R::exhaust_glow_size),
                      field("exhaust_offset", &R::exhaust_offset),
                      extra_field(&R::extra)};
  }
  bool operator==(const ProjectileDef&) const;  // compiled once, in the library
};

// What the simulation reads from a projectile definition (data/defs/tuning.hpp): each member's
// initialiser is its value when the key is missing. The rules' game data reads `damage` and
// `rounds` for its own tables with defaults of its own (a missing damage is 0 there, 1 here).
struct ProjectileTuning {
  std::string resource;
  std::string tank_explosion;
  std::string own_tank_explosion;
  std::string bounce_explosion;
  std::string other_explosion;
  std::string reticle;
  std::string emitter;
  std::string fire_sound;
  std::string display_shape;
  std::string exhaust_glow;
  float velocity = 30.0f;
  float inherit_velocity = 1.0f;
  std::int32_t bounces = 0;
  float bounce_factor = 1.0f;
  float blast_radius = 0.0f;
  std::int32_t rounds = 0;
  std::int32_t reload_ms = 1000;
  std::int32_t volley_delay_ms = 0;
  std::int32_t volley_size = 0;
  std::int32_t sync_ms = 1000;
  std::int32_t sync_lead_ms = 500;
  float damage = 1.0f;
  float gravity_scale = 1.0f;
  float sprite_scale = 1.0f;
  float max_rotation = 0.0f;
  std::int32_t pellet_count = 1;  // the reader keeps it to 1 ..= 9
  float spread_angle = 0.0f;      // degrees, full width
  float spread_exponent = 1.0f;
  float spread_jitter = 0.0f;
  float spread_inner = 1.0f;
  float trail_length = 0.0f;
  float launch_pitch_min = 0.0f;  // degrees
  float launch_pitch_max = 0.0f;
  float launch_range_min = 0.0f;
  float launch_range_max = 0.0f;
  std::int32_t max_life_ms = 0;
  float exhaust_glow_size = 0.0f;
  float exhaust_offset = 0.0f;
  bool keep_previous_weapon = false;
  bool can_be_kept = true;
  bool spread_ring = false;

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = ProjectileDef;
    using T = ProjectileTuning;
    return FieldList{number(&D::sprite_scale, &T::sprite_scale),
                      number(&D::velocity, &T::velocity),
                      number(&D::inherit_velocity, &T::inherit_velocity),
                      whole(&D::bounces, &T::bounces),
                      number(&D::bounce_factor, &T::bounce_factor),
                      number(&D::blast_radius, &T::blast_radius),
                      whole(&D::rounds, &T::rounds),
                      flag(&D::keep_previous_weapon, &T::keep_previous_weapon),
                      flag(&D::can_be_kept, &T::can_be_kept),
                      whole(&D::reload_ms, &T::reload_ms),
                      whole(&D::volley_delay_ms, &T::volley_delay_ms),
                      whole(&D::volley_size, &T::volley_size),
                      whole(&D::sync_ms, &T::sync_ms),
                      whole(&D::sync_lead_ms, &T::sync_lead_ms),
                      number(&D::damage, &T::damage),
                      number(&D::gravity_scale, &T::gravity_scale),
                      number(&D::max_rotation, &T::max_rotation),
                      text(&D::resource, &T::resource),
                      text(&D::tank_explosion, &T::tank_explosion),
                      text(&D::own_tank_explosion, &T::own_tank_explosion),
                      text(&D::bounce_explosion, &T::bounce_explosion),
                      text(&D::other_explosion, &T::other_explosion),
                      text(&D::reticle, &T::reticle),
                      text(&D::emitter, &T::emitter),
                      whole(&D::pellet_count, &T::pellet_count),
                      number(&D::spread_angle, &T::spread_angle),
                      number(&D::spread_exponent, &T::spread_exponent),
                      flag(&D::spread_ring, &T::spread_ring),
                      number(&D::spread_jitter, &T::spread_jitter),
                      number(&D::spread_inner, &T::spread_inner),
                      number(&D::trail_length, &T::trail_length),
                      number(&D::launch_pitch_min, &T::launch_pitch_min),
                      number(&D::launch_pitch_max, &T::launch_pitch_max),
                      number(&D::launch_range_min, &T::launch_range_min),
                      number(&D::launch_range_max, &T::launch_range_max),
                      whole(&D::max_life_ms, &T::max_life_ms),
                      text(&D::fire_sound, &T::fire_sound),
                      text(&D::display_shape, &T::display_shape),
                      text(&D::exhaust_glow, &T::exhaust_glow),
                      number(&D::exhaust_glow_size, &T::exhaust_glow_size),
                      number(&D::exhaust_offset, &T::exhaust_offset)};
  }
  bool operator==(const ProjectileTuning&) const = default;
};

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::ProjectileDef);
