// The program's own missions as scene input, for scene tests and benchmarks: a mission file's
// objects flattened as the mission preview lists them, and the declared definitions of the nine
// data sets plus the mission's own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bv_assets/mission/scene_object.hpp"

namespace bv_render::testing {

struct MissionInput {
  std::vector<bv_assets::mission::SceneObject> objects;  // every node, depth first, without children
  std::vector<bv_assets::mission::SceneObject> defs;
  std::vector<const bv_assets::mission::SceneObject*> pointers() const;
};

// The mission "missions/{id}.ron" of the asset tree at `assets`; stops the program when it
// cannot be read.
MissionInput own_mission(const std::filesystem::path& assets, std::string_view id);

// A declared definition object of class `cls` with these fields, as a mission's loader gives it.
bv_assets::mission::SceneObject definition(std::string cls, std::string name,
                                           std::vector<bv_assets::mission::SceneObject::Pair> fields);

}  // namespace bv_render::testing
