// A mission's information object ("MissionInfo": the name the menus show, description lines,
// gravity) and its playing area.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/record.hpp"

namespace bv_assets::data::mission {

struct Info {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> display_name;
  std::optional<std::string> desc0;
  std::optional<std::string> desc1;
  std::optional<std::string> desc2;
  std::optional<Num> gravity;
  Pairs extra;

  static constexpr std::string_view record_name = "Info";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Info;
    return FieldList{name_field(&R::name),          parent_field(&R::parent),
                      field("display_name", &R::display_name), field("desc0", &R::desc0),
                      field("desc1", &R::desc1),     field("desc2", &R::desc2),
                      field("gravity", &R::gravity), extra_field(&R::extra)};
  }
  bool operator==(const Info&) const;  // compiled once, in the library
};

struct MissionArea {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Vec4> area;  // lower corner x, y, then the extent along x and y, in metres
  std::optional<Num> flight_ceiling;
  std::optional<Num> flight_ceiling_range;
  std::optional<Num> floor;  // floor height (z) given to the world
  std::optional<std::string> locked;
  Pairs extra;

  static constexpr std::string_view record_name = "MissionArea";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = MissionArea;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("area", &R::area),
                      field("flight_ceiling", &R::flight_ceiling),
                      field("flight_ceiling_range", &R::flight_ceiling_range),
                      field("floor", &R::floor),
                      field("locked", &R::locked),
                      extra_field(&R::extra)};
  }
  bool operator==(const MissionArea&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::mission
