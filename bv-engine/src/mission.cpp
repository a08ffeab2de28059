/*
 * Flattens mission scene trees into node lists and rebuilds listed scene objects with cleaned-up
 * fields.
 */
#include "bv_engine/mission.hpp"

#include <bv_base/text.hpp>

#include <algorithm>

namespace bv_engine::mission {

// The result points into tree, which must outlive it and stay unchanged.
std::vector<const SceneObject*> all_nodes(const std::vector<SceneObject>& tree) {
  std::vector<const SceneObject*> out;
  for (const SceneObject& top : tree) {
    const auto nodes = top.walk();
    out.insert(out.end(), nodes.begin(), nodes.end());
  }
  return out;
}

void remove_key(std::vector<SceneObject::Pair>& pairs, std::string_view key) {
  std::erase_if(pairs, [&](const SceneObject::Pair& p) {
    return bv_base::text::iequals(p.first, key);
  });
}

std::vector<SceneObject> mission_objects(
    const std::vector<std::pair<std::uint32_t, SceneObject>>& entries) {
  std::vector<SceneObject> out;
  out.reserve(entries.size());
  for (const auto& [id, source] : entries) {
    (void)id;
    SceneObject node;
    node.class_name = source.class_name;
    node.name = source.name;
    node.parent = source.parent;
    node.def = source.def;
    for (const auto& pair : source.fields) {
      // Names match in any letter case, and the last value wins and moves to the end: a=1, b=2,
      // A=3 leaves b=2, A=3. An empty value removes the field altogether.
      remove_key(node.fields, pair.first);
      if (!pair.second.empty()) node.fields.push_back(pair);
    }
    out.push_back(std::move(node));
  }
  return out;
}

}  // namespace bv_engine::mission
