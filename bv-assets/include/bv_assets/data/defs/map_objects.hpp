// The map object records: boost and jump pads, the volcano and the ball.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

// A boost or jump pad with four numbered states.
// The record's own fields come next; until then it has the members every definition has.
struct BoostDef {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "BoostDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = BoostDef;
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const BoostDef&) const = default;
};

// The volcano with five numbered target zones.
// The record's own fields come next; until then it has the members every definition has.
struct VolcanoDef {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "VolcanoDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = VolcanoDef;
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const VolcanoDef&) const = default;
};

// The ball.
// The record's own fields come next; until then it has the members every definition has.
struct FlagDef {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "FlagDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = FlagDef;
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const FlagDef&) const = default;
};

}  // namespace bv_assets::data::defs
