// The pick-up records: the power-up pad definition, one row of the weapon roll, and the
// pick-ups file data/pickups.ron that holds both lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bv_assets/data/defs/tuning.hpp"
#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

// A power-up pad: a weapon, health, a reload, a brain or the scrum goal, told apart by `kind`
// (or, on the three test pads, by `behavior`). The flags (`starts_on`, `ai_pickup`,
// `static_shadow`) are numbers here; a legacy "true" is no number and stays in `extra` under
// the flag's key, where the run time still reads it.
struct PowerUpDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> category;
  std::optional<std::string> shape;  // .dts: drawn model, trigger volume, sequences
  std::optional<std::string> kind;   // "weapon", "health", "ammo", "goal", "brain"
  std::optional<Num> shadow;
  std::optional<Num> shadow_animation;
  std::optional<Num> starts_on;   // flag; unset counts as on
  std::optional<Num> min_off_ms;  // shortest time off after a tank took the pad
  std::optional<Num> max_off_ms;  // longest; 0 or unset keeps the pad on
  std::optional<std::string> sound;      // played when the pad switches on
  std::optional<std::string> sound_off;  // played when it switches off
  std::optional<Num> ai_pickup;          // flag: bots steer towards the pad while it is on
  std::optional<std::string> activate_sequence;  // user sequence 1 of the pad's shape
  std::optional<Num> static_shadow;              // flag: casts a static shadow
  std::optional<std::string> behavior;  // a test behaviour taking the place of `kind`
  std::optional<std::string> test_projectile;
  std::optional<std::string> test_sound;
  Pairs extra;

  static constexpr std::string_view record_name = "PowerUpDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PowerUpDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("category", &R::category),
                      field("shape", &R::shape),
                      field("kind", &R::kind),
                      field("shadow", &R::shadow),
                      field("shadow_animation", &R::shadow_animation),
                      field("starts_on", &R::starts_on),
                      field("min_off_ms", &R::min_off_ms),
                      field("max_off_ms", &R::max_off_ms),
                      field("sound", &R::sound),
                      field("sound_off", &R::sound_off),
                      field("ai_pickup", &R::ai_pickup),
                      field("activate_sequence", &R::activate_sequence),
                      field("static_shadow", &R::static_shadow),
                      field("behavior", &R::behavior),
                      field("test_projectile", &R::test_projectile),
                      field("test_sound", &R::test_sound),
                      extra_field(&R::extra)};
  }
  bool operator==(const PowerUpDef&) const;  // compiled once, in the library
};

// What the simulation reads from a power-up pad's keys (data/defs/tuning.hpp), and from the same
// keys of a boost pad or a volcano: each member's initialiser is its value when the key is
// missing. The pad's `activate_sequence` is read beside it as the shape's user sequence 1.
struct PowerUpTuning {
  std::string kind;
  std::string shape;
  std::int32_t min_off_ms = 0;
  std::int32_t max_off_ms = 0;
  bool starts_on = true;
  bool ai_pickup = false;

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = PowerUpDef;
    using T = PowerUpTuning;
    return FieldList{text(&D::kind, &T::kind),
                      text(&D::shape, &T::shape),
                      whole(&D::min_off_ms, &T::min_off_ms),
                      whole(&D::max_off_ms, &T::max_off_ms),
                      flag(&D::starts_on, &T::starts_on),
                      flag(&D::ai_pickup, &T::ai_pickup)};
  }
  bool operator==(const PowerUpTuning&) const = default;
};

// One row of the weapon roll: a cartridge a weapon pad may hand out, the sound played when it
// is picked up, and how many slots of the roll it fills (1 when left out, 0 none). Read-only:
// every key but `weight` is required, and the program never writes the file from this type.
struct PowerUpWeapon {
  std::string projectile;  // a ProjectileDef
  std::string sound;       // a SoundDef
  std::optional<std::uint32_t> weight;

  // The slots the row fills in the roll.
  std::uint32_t slots() const noexcept { return weight.value_or(1); }

  static constexpr std::string_view record_name = "PowerUpWeapon";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PowerUpWeapon;
    return FieldList{field("projectile", &R::projectile, required),
                      field("sound", &R::sound, required), field("weight", &R::weight)};
  }
  bool operator==(const PowerUpWeapon&) const;  // compiled once, in the library
};

// The number of slots of a roll over `rows`: the sum of their slots, counted in 64 bits so that
// the weights of a table never wrap (the sum saturates in the impossible case beyond).
std::uint64_t roll_slots(std::span<const PowerUpWeapon> rows) noexcept;

struct Def;

// data/pickups.ron: the power-up definitions and the weapon roll. Both keys are required.
// Def is defined in data/defs.hpp, which includes this header: include that one to use it.
struct PickupsFile {
  std::vector<Def> pickups;
  std::vector<PowerUpWeapon> weapons;

  static constexpr std::string_view record_name = "PickupsFile";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PickupsFile;
    return FieldList{field("pickups", &R::pickups, required),
                      field("weapons", &R::weapons, required)};
  }
};

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::PowerUpDef);
BV_DATA_EXTERN_RECORD(bv_assets::data::defs::PowerUpWeapon);
