// A placed shape of a mission: the Prop object, a fixed piece of scenery that the world makes a
// static collision object and the scene draws. It has no `locked`: a legacy `locked` stays in
// `extra`, and a RON key `locked` is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/record.hpp"

namespace bv_assets::data::mission {

struct Prop {
  std::string name;  // a named prop is also a named marker of the world
  std::optional<std::string> parent;
  std::optional<Vec3> position;
  std::optional<Vec4> rotation;
  std::optional<Vec3> scale;
  std::optional<std::string> shape;  // asset path of the .dts shape
  std::optional<Num> tree_lighting;  // flag for the baking of the prop's light
  std::optional<Num> light_boost;    // raises the baked light, 0..1
  Pairs extra;

  static constexpr std::string_view record_name = "Prop";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Prop;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("position", &R::position),
                      field("rotation", &R::rotation),
                      field("scale", &R::scale),
                      field("shape", &R::shape),
                      field("tree_lighting", &R::tree_lighting),
                      field("light_boost", &R::light_boost),
                      extra_field(&R::extra)};
  }
  bool operator==(const Prop&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::mission
