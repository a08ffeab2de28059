// The program's own definitions (the nine definition files under an asset tree's folder
// "data") as the game host's definition store takes them, for tests and benchmarks.
#pragma once

#include <filesystem>
#include <vector>

#include <bv_assets/mission/scene_object.hpp>
#include <bv_game/fields.hpp>

namespace bv_engine::testing {

// Every definition of the nine sets, in set order, as a declared scene object; a set that does
// not load is left out.
std::vector<bv_assets::mission::SceneObject> own_def_objects(const std::filesystem::path& asset_root);

bv_game::fields::Defs own_defs(const std::filesystem::path& asset_root);

}  // namespace bv_engine::testing
