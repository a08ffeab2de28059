// The sun of a mission: the Sun object, the scene's one directional light. Nothing reads its
// placement.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/record.hpp"

namespace bv_assets::data::mission {

struct Sun {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Vec3> position;
  std::optional<Vec4> rotation;
  std::optional<Vec3> scale;
  std::optional<Vec3> direction;  // the way the light travels (z < 0: from above)
  std::optional<Vec4> color;      // red, green, blue, alpha, 0..1
  std::optional<Vec4> ambient;    // the same form
  std::optional<std::string> locked;
  Pairs extra;

  static constexpr std::string_view record_name = "Sun";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Sun;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("position", &R::position),
                      field("rotation", &R::rotation),
                      field("scale", &R::scale),
                      field("direction", &R::direction),
                      field("color", &R::color),
                      field("ambient", &R::ambient),
                      field("locked", &R::locked),
                      extra_field(&R::extra)};
  }
  bool operator==(const Sun&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::mission
