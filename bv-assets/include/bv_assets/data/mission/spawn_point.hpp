// A place where a tank enters the game. Only class, position and rotation count at run time;
// radius, weights and counts are carried unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/record.hpp"

namespace bv_assets::data::mission {

struct SpawnPoint {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Vec3> position;
  std::optional<Vec4> rotation;
  std::optional<Vec3> scale;
  std::optional<std::string> def;  // a marker definition's name
  std::optional<Num> radius;
  std::optional<Num> sphere_weight;
  std::optional<Num> indoor_weight;
  std::optional<Num> outdoor_weight;
  std::optional<Num> lock_count;
  std::optional<Num> homing_count;
  std::optional<std::string> locked;
  Pairs extra;

  static constexpr std::string_view record_name = "SpawnPoint";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = SpawnPoint;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("position", &R::position),
                      field("rotation", &R::rotation),
                      field("scale", &R::scale),
                      field("def", &R::def),
                      field("radius", &R::radius),
                      field("sphere_weight", &R::sphere_weight),
                      field("indoor_weight", &R::indoor_weight),
                      field("outdoor_weight", &R::outdoor_weight),
                      field("lock_count", &R::lock_count),
                      field("homing_count", &R::homing_count),
                      field("locked", &R::locked),
                      extra_field(&R::extra)};
  }
  bool operator==(const SpawnPoint&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::mission
