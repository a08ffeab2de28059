// Placed items of a mission: power-up pads, boost pads, the volcano and the ball.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/record.hpp"

namespace bv_assets::data::mission {

struct PowerUp {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "PowerUp";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PowerUp;
    // The record's typed fields come next, between parent and extra.
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const PowerUp&) const = default;
};

struct Boost {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "Boost";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Boost;
    // The record's typed fields come next, between parent and extra.
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const Boost&) const = default;
};

struct Volcano {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "Volcano";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Volcano;
    // The record's typed fields come next, between parent and extra.
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const Volcano&) const = default;
};

struct Flag {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "Flag";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Flag;
    // The record's typed fields come next, between parent and extra.
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const Flag&) const = default;
};

}  // namespace bv_assets::data::mission
