// The mission-editor marker record: a kind of marker (way points, spawn spheres) with its
// category and shape. Mission objects that mark a point of the map name one as their `def`.
//
// data/record.hpp gives the legacy conversions and the RON form from the field table below.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

struct MarkerDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> category;  // kept; nothing at run time reads it
  std::optional<std::string> shape;     // asset path of the marker's shape
  Pairs extra;

  static constexpr std::string_view record_name = "MarkerDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = MarkerDef;
    return FieldList{name_field(&R::name), parent_field(&R::parent),
                      field("category", &R::category), field("shape", &R::shape),
                      extra_field(&R::extra)};
  }
  bool operator==(const MarkerDef&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::MarkerDef);
