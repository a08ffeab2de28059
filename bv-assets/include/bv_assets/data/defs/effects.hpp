// The effect records: explosions, particle kinds and particle emitters. The renderer's effect
// library reads their declared entries by key.
//
// The records keep every value as its text and check nothing beyond the number form: an
// emitter whose period minus its variance is 0 or less, or a particle with two equal key times,
// is kept as written. The reader that times ejections and interpolates between keys must guard
// those divisions itself.
//
// data/record.hpp gives the legacy conversions and the RON form from the field tables below.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

// A one-shot explosion: a sprite or shape growing from start_size to end_size over
// duration_ms, with a sound.
struct ExplosionDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Num> start_size;
  std::optional<Num> end_size;
  std::optional<Num> duration_ms;
  std::optional<std::string> resource;  // image, or a shape when it ends in ".dts"; empty: none
  std::optional<std::string> sound;     // a sound definition's name
  Pairs extra;

  static constexpr std::string_view record_name = "ExplosionDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = ExplosionDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("start_size", &R::start_size),
                      field("end_size", &R::end_size),
                      field("duration_ms", &R::duration_ms),
                      field("resource", &R::resource),
                      field("sound", &R::sound),
                      extra_field(&R::extra)};
  }
  bool operator==(const ExplosionDef&) const;  // compiled once, in the library
};

// A kind of particle: its sprite, motion, life, spin, and its colour and size at key moments
// of its life.
//
// The three key lists are independent and take indexed legacy fields (colors0, sizes1 ...):
// an entry is placed when its index is canonical and at most the list's length (equal appends,
// lower replaces) and its value is accepted. Anything else, or any entry once `extra` holds a
// longer key starting with the list's name, sends the whole list to `extra` as colors0,
// colors1 ... and the entry after it under its own key, so no legacy field is lost.
struct ParticleDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> texture;
  std::optional<Num> drag_coefficient;
  std::optional<Num> gravity_coefficient;  // negative rises
  std::optional<Num> inherit_velocity;
  std::optional<Num> constant_acceleration;
  std::optional<Num> lifetime_ms;
  std::optional<Num> lifetime_variance_ms;
  std::optional<Num> inverse_alpha;  // a switch: how the sprite is blended
  std::optional<Num> spin_random_min;  // degrees per second
  std::optional<Num> spin_random_max;
  std::vector<Vec4> colors;  // red, green, blue, opacity
  std::vector<Num> sizes;
  std::vector<Num> times;  // fractions of the particle's life
  Pairs extra;

  static constexpr std::string_view record_name = "ParticleDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = ParticleDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("texture", &R::texture),
                      field("drag_coefficient", &R::drag_coefficient),
                      field("gravity_coefficient", &R::gravity_coefficient),
                      field("inherit_velocity", &R::inherit_velocity),
                      field("constant_acceleration", &R::constant_acceleration),
                      field("lifetime_ms", &R::lifetime_ms),
                      field("lifetime_variance_ms", &R::lifetime_variance_ms),
                      field("inverse_alpha", &R::inverse_alpha),
                      field("spin_random_min", &R::spin_random_min),
                      field("spin_random_max", &R::spin_random_max),
                      list_field("colors", &R::colors),
                      list_field("sizes", &R::sizes),
                      list_field("times", &R::times),
                      extra_field(&R::extra)};
  }
  bool operator==(const ParticleDef&) const;  // compiled once, in the library
};

// A particle emitter: ejects particles of the kinds named in `particles` (names separated by
// white space) at a period, speed and direction spread.
struct EmitterDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Num> ejection_period_ms;
  std::optional<Num> period_variance_ms;
  std::optional<Num> ejection_velocity;
  std::optional<Num> velocity_variance;
  std::optional<Num> ejection_offset;
  std::optional<Num> theta_min;  // degrees
  std::optional<Num> theta_max;
  std::optional<Num> phi_reference_vel;  // degrees per second
  std::optional<Num> phi_variance;       // degrees
  std::optional<Num> override_advances;  // a switch
  std::optional<std::string> particles;
  Pairs extra;

  static constexpr std::string_view record_name = "EmitterDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = EmitterDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("ejection_period_ms", &R::ejection_period_ms),
                      field("period_variance_ms", &R::period_variance_ms),
                      field("ejection_velocity", &R::ejection_velocity),
                      field("velocity_variance", &R::velocity_variance),
                      field("ejection_offset", &R::ejection_offset),
                      field("theta_min", &R::theta_min),
                      field("theta_max", &R::theta_max),
                      field("phi_reference_vel", &R::phi_reference_vel),
                      field("phi_variance", &R::phi_variance),
                      field("override_advances", &R::override_advances),
                      field("particles", &R::particles),
                      extra_field(&R::extra)};
  }
  bool operator==(const EmitterDef&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::ExplosionDef);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::ParticleDef);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::EmitterDef);
