/*
 * Parses and loads missions through the shared RON code, and turns a mission into a scene tree:
 * plain objects first, then the conditional blocks that the caller's predicate accepts.
 */
#include "bv_assets/data/mission.hpp"

#include "bv_assets/data/load.hpp"

namespace bv_assets::data::mission {

using bv_assets::mission::SceneObject;

bool applies_at_run_time(const std::pair<std::string, std::string>& unless) {
  return !unless.second.empty();
}

std::vector<SceneObject> Mission::scene_objects(const Applies& applies) const {
  std::vector<SceneObject> tree;
  tree.reserve(objects.size());
  for (const MissionObject& object : objects) tree.push_back(object.to_scene_object());
  // Blocks are merged in order, so a later block can add to an object that an earlier one brought
  // in.
  for (const Conditional& block : conditional) {
    if (block.objects.empty() || !applies(block.unless)) continue;
    SceneObject* target = nullptr;
    for (SceneObject& top : tree) {
      target = scene_find(top, block.add_to);
      if (target) break;
    }
    // With no object of that name, the block's objects land at the top level. The target is looked
    // up anew for each block because growing the tree can move its nodes.
    std::vector<SceneObject>& into = target ? target->children : tree;
    for (const MissionObject& object : block.objects) into.push_back(object.to_scene_object());
  }
  return tree;
}

[[nodiscard]] tl::expected<Mission, std::string> parse(std::string_view text) {
  return data::from_ron<Mission>(text);
}

[[nodiscard]] tl::expected<Mission, std::string> load(const std::filesystem::path& path) {
  return data::load<Mission>(path);
}

}  // namespace bv_assets::data::mission
