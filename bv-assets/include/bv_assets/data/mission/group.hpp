// The inner node of a mission tree: a named list of child objects with an optional music track.
// A group has no parent: the parent a legacy declaration names is dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bv_assets/data/record.hpp"

namespace bv_assets::data::mission {

struct MissionObject;  // object.hpp; a group's children need it complete where they are used

struct Group {
  std::string name;
  std::optional<std::string> music_track;  // a music definition's name
  Pairs extra;
  std::vector<MissionObject> children;  // RON only; not part of the legacy fields

  static constexpr std::string_view record_name = "Group";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Group;
    return FieldList{name_field(&R::name), field("music_track", &R::music_track),
                      extra_field(&R::extra), field("children", &R::children)};
  }
  bool operator==(const Group&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::mission
