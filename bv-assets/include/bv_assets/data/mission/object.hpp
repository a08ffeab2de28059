// One object of a mission: a closed set of typed records plus `Other`, which keeps an object of
// any class the set does not model (and every object declared as a datablock). Groups hold
// further objects, so a mission's objects form a tree.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/mission/group.hpp"
#include "bv_assets/data/mission/info.hpp"
#include "bv_assets/data/mission/items.hpp"
#include "bv_assets/data/mission/prop.hpp"
#include "bv_assets/data/mission/sky.hpp"
#include "bv_assets/data/mission/spawn_point.hpp"
#include "bv_assets/data/mission/sun.hpp"
#include "bv_assets/data/mission/terrain.hpp"
#include "bv_assets/data/record.hpp"
#include "bv_assets/mission/scene_object.hpp"

namespace bv_assets::data::mission {

struct MissionObject {
  // RON: the case name, then the record's fields in its parentheses. Case names match exactly;
  // an unknown one fails with the thirteen names in this order.
  std::variant<Group, Info, MissionArea, Sky, Sun, Terrain, SpawnPoint, Prop, PowerUp, Boost,
               Volcano, Flag, Generic>
      value;
  static constexpr std::array<std::string_view, 13> case_names{
      "Group", "Info",  "MissionArea", "Sky",  "Sun",     "Terrain", "SpawnPoint",
      "Prop",  "PowerUp", "Boost",     "Volcano", "Flag", "Other"};

  // An imported object. A class equal to one of the first twelve case names (ignoring ASCII
  // case) with the flag clear gives that record; anything else, and every class with the flag
  // set, gives Other with the class text unchanged. A Group never keeps the parent and comes
  // out without children (the caller adds them). Never fails.
  static MissionObject from_fields(std::string_view class_name, std::string_view name,
                                   const std::optional<std::string>& parent, bool def,
                                   std::span<const Field> fields);

  // The run-time class: the case name, or an Other's own class text.
  std::string_view class_name() const;
  // None for a Group; the record's parent otherwise.
  std::optional<std::string> parent() const;
  // The record's legacy fields (an Other's pairs, each a field with an empty index). Name,
  // parent and a group's children are not part of it.
  std::vector<Field> to_fields() const;
  // A scene node owning copies of everything: class, name, the legacy fields as (key, value)
  // pairs, a group's children converted in order, the parent, and the def flag (an Other's
  // own; false for every typed record).
  bv_assets::mission::SceneObject to_scene_object() const;

  bool operator==(const MissionObject&) const;  // compiled once, in the library
};

// The first node of the subtree, in pre-order (a node before its children, a child's whole
// subtree before its next sibling), whose name equals `name` ignoring ASCII case; the node
// itself, or null.
const bv_assets::mission::SceneObject* scene_find(const bv_assets::mission::SceneObject& node,
                                                  std::string_view name);
bv_assets::mission::SceneObject* scene_find(bv_assets::mission::SceneObject& node,
                                            std::string_view name);

}  // namespace bv_assets::data::mission

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::Group);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::Info);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::MissionArea);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::Sky);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::Sun);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::Terrain);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::SpawnPoint);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::Prop);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::PowerUp);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::Boost);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::Volcano);
BV_DATA_EXTERN_OBJECT(bv_assets::data::mission::Flag);
BV_DATA_EXTERN_ENUM(bv_assets::data::mission::MissionObject);
