// The mission-editor marker record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

// A mission-editor marker.
// The record's own fields come next; until then it has the members every definition has.
struct MarkerDef {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "MarkerDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = MarkerDef;
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const MarkerDef&) const = default;
};

}  // namespace bv_assets::data::defs
