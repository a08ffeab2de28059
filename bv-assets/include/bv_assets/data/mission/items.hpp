// Placed items of a mission: power-up pads, boost pads, the volcano and the ball. Each places an
// item and names, by `def`, the definition that says what it is (a PowerUpDef, BoostDef,
// VolcanoDef or FlagDef); the records hold texts only and do not check the name.
//
// PowerUp, Boost and Volcano share one field list and one implementation (`PlacedItem`); only
// their record name, and so the mission object case and the run-time class, tells them apart.
// Flag has the same fields without `light_boost`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/record.hpp"

namespace bv_assets::data::mission {

template <class Kind>
struct PlacedItem {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Vec3> position;
  std::optional<Vec4> rotation;
  std::optional<Vec3> scale;
  std::optional<std::string> def;  // name of the item's definition
  std::optional<Num> light_boost;  // light boost of the drawn shape
  Pairs extra;

  static constexpr std::string_view record_name = Kind::record_name;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PlacedItem;
    return FieldList{name_field(&R::name),         parent_field(&R::parent),
                      field("position", &R::position), field("rotation", &R::rotation),
                      field("scale", &R::scale),       field("def", &R::def),
                      field("light_boost", &R::light_boost), extra_field(&R::extra)};
  }
  bool operator==(const PlacedItem&) const = default;
};

struct PowerUpKind {
  static constexpr std::string_view record_name = "PowerUp";
};
struct BoostKind {
  static constexpr std::string_view record_name = "Boost";
};
struct VolcanoKind {
  static constexpr std::string_view record_name = "Volcano";
};

using PowerUp = PlacedItem<PowerUpKind>;  // a power-up pad (goals are power-up pads too)
using Boost = PlacedItem<BoostKind>;      // a boost or jump pad
using Volcano = PlacedItem<VolcanoKind>;  // the volcano

// A ball placed in a mission. The game build makes no world object of it: balls are made from
// a FlagDef by name.
struct Flag {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Vec3> position;
  std::optional<Vec4> rotation;
  std::optional<Vec3> scale;
  std::optional<std::string> def;
  Pairs extra;

  static constexpr std::string_view record_name = "Flag";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Flag;
    return FieldList{name_field(&R::name),         parent_field(&R::parent),
                      field("position", &R::position), field("rotation", &R::rotation),
                      field("scale", &R::scale),       field("def", &R::def),
                      extra_field(&R::extra)};
  }
  bool operator==(const Flag&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::mission
