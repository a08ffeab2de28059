/*
 * Flattens mission object trees and turns the loaded mission into a render scene. rebuild_scene is
 * the way in: when the dirty flag is set it calls build_scene, which copies the mission's objects
 * through mission_objects and passes them, with the declared definitions, to the renderer. The
 * caller's scene is replaced on success, emptied when no mission is loaded, and left as it was
 * when the build fails.
 */
#include "bv_engine/mission/mission.hpp"

#include <bv_base/text.hpp>
#include <bv_render/loadstats.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace bv_engine::mission {

// The result points into the nodes of `tree`, so the tree must outlive it and must not be changed
// while it is in use.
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

// The copies carry no children, so the result is a flat list in the order of the entries.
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
      // The earlier pair goes first, so the last of several equal keys wins and an empty value
      // deletes the key: Shape=a, shape=b leaves just shape=b.
      remove_key(node.fields, pair.first);
      if (!pair.second.empty()) node.fields.push_back(pair);
    }
    out.push_back(std::move(node));
  }
  return out;
}

std::optional<tl::expected<bv_render::scene::Scene, std::string>> build_scene(
    const game::Play& play, const bv_assets::data::defs::DefSet& declared, const std::filesystem::path& asset_root,
    bool leave_out_dynamic) {
  if (!play.mission) return std::nullopt;
  const auto objects = mission_objects(play.mission->objects);
  std::vector<const SceneObject*> pointers;
  for (const auto& o : objects) pointers.push_back(&o);
  std::vector<SceneObject> defs;
  for (const auto& def : declared.objects()) defs.push_back(def);
  const auto mission_dir = play.mission_dir.empty() ? asset_root / "missions" : play.mission_dir;
  const auto filter = [leave_out_dynamic](const SceneObject& o) {
    using bv_base::text::iequals;
    return !(leave_out_dynamic &&
             (iequals(o.class_name, "Flag") || iequals(o.class_name, "Boost") || iequals(o.class_name, "PowerUp")));
  };
  return bv_render::scene::Scene::from_objects_filtered(asset_root, mission_dir, pointers, defs, filter);
}

SceneRebuild rebuild_scene(host::MissionAccess host, std::optional<bv_render::scene::Scene>& scene, bool dev_view) {
  if (!host.scene_dirty) return SceneRebuild::Unchanged;
  // Cleared before the outcome is known, so a failed build does not leave the flag set.
  host.scene_dirty = false;
  bv_render::loadstats::milestone("scene rebuild starts", false);
  auto built = [&] {
    const auto span = bv_render::loadstats::span([] { return std::string("build_scene"); });
    return build_scene(host.play, host.defs, host.fs.root(), !dev_view);
  }();
  if (!built) {
    scene.reset();
    return SceneRebuild::Dropped;
  }
  if (!*built) {
    host.log.warn(fmt::format("scene: {}", built->error()));
    return SceneRebuild::Failed;
  }
  host.log.info(fmt::format("Scene built: {} ({} terrain vertices)", (*built)->display_name,
                            (*built)->terrain_vertices.size()));
  scene = std::move(**built);
  return SceneRebuild::Built;
}

}  // namespace bv_engine::mission
