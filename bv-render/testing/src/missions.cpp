/*
 * Turns a mission file into plain scene input. The definitions pass through one DefSet, first
 * those of the listed data sets and then the mission's own, and the object trees become a flat
 * list of copies. A file that fails to load goes to bv_base::fatal.
 */
#include "bv_render/testing/missions.hpp"

#include <fmt/format.h>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/defset.hpp"
#include "bv_assets/data/mission.hpp"
#include "bv_base/fatal.hpp"

namespace bv_render::testing {

namespace {

constexpr std::string_view kSets[] = {"sounds", "cameras", "markers", "effects", "weapons",
                                      "pickups", "map_objects", "ai", "tanks"};

}  // namespace

// The pointers lead into `objects`, so they hold only while this MissionInput lives and its list
// is not resized.
std::vector<const bv_assets::mission::SceneObject*> MissionInput::pointers() const {
  std::vector<const bv_assets::mission::SceneObject*> out;
  for (const auto& o : objects) out.push_back(&o);
  return out;
}

MissionInput own_mission(const std::filesystem::path& assets, std::string_view id) {
  namespace data = bv_assets::data;
  const auto mission = data::mission::load(assets / "missions" / fmt::format("{}.ron", id));
  if (!mission) bv_base::fatal(mission.error());
  data::defs::DefSet set;
  for (const auto name : kSets) {
    const auto defs = data::defs::load_file(assets, name);
    if (!defs) bv_base::fatal(defs.error());
    for (const auto& def : *defs) set.declare_def(def);
  }
  for (const auto& def : mission->defs) set.declare_def(def);

  MissionInput input;
  for (const auto& node : set.objects()) input.defs.push_back(node);
  for (const auto& top : mission->scene_objects(data::mission::applies_at_run_time)) {
    for (const auto* node : top.walk()) {
      auto copy = *node;
      // The copied node brings its subtree along. Without this, a descendant would be listed once
      // by itself and again inside the copy of each ancestor.
      copy.children.clear();
      input.objects.push_back(std::move(copy));
    }
  }
  return input;
}

bv_assets::mission::SceneObject definition(std::string cls, std::string name,
                                           std::vector<bv_assets::mission::SceneObject::Pair> fields) {
  bv_assets::mission::SceneObject o;
  o.class_name = std::move(cls);
  o.name = std::move(name);
  o.fields = std::move(fields);
  o.def = true;
  return o;
}

}  // namespace bv_render::testing
