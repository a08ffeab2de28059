// Listings of a mission's scene-object tree used by the engine: every node of the tree (for the
// mission picture and the mission's metadata), and the cleaned flat copy of the game host's
// mission objects (for building the drawn scene).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_assets/mission/scene_object.hpp"

namespace bv_engine::mission {

using bv_assets::mission::SceneObject;

// Every node of the tree: each top-level node's walk, concatenated, so every node is listed
// once and before its descendants. The pointers refer to the nodes of `tree`.
std::vector<const SceneObject*> all_nodes(const std::vector<SceneObject>& tree);

// Removes every pair whose key equals `key` ignoring ASCII case; the others keep their order.
void remove_key(std::vector<SceneObject::Pair>& pairs, std::string_view key);

// The cleaned flat copy of the game host's objects (the number of each entry is not used): per
// entry a new node with its class, name, parent and def flag and no children; each key keeps
// only its last occurrence (ignoring ASCII case), at that place and in that spelling, and a key
// whose last value is empty is dropped.
std::vector<SceneObject> mission_objects(
    const std::vector<std::pair<std::uint32_t, SceneObject>>& entries);

}  // namespace bv_engine::mission
