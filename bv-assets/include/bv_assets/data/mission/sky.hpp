// The sky of a mission: the Sky object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/record.hpp"

namespace bv_assets::data::mission {

struct Sky {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "Sky";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Sky;
    // The record's typed fields come next, between parent and extra.
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const Sky&) const = default;
};

}  // namespace bv_assets::data::mission
