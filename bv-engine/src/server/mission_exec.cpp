// Mission execution: a mission file of the game file system becomes the host's loaded mission,
// its definitions declared to the rules server's definition sets.

#include "bv_engine/server/mission_exec.hpp"

#include <fmt/format.h>

#include <bv_base/text.hpp>

#include "bv_engine/mission/mission.hpp"
#include "bv_engine/server/defs.hpp"
#include "bv_engine/server/glue.hpp"

namespace bv_engine::mission {

using bv_base::text::iequals;
namespace data_mission = bv_assets::data::mission;

namespace {

// The index of the last top-level node named `name` (ASCII case ignored), searched from the
// last to the first, each tree depth first.
game::MissionNode* find_in_trees(std::vector<game::MissionNode>& nodes, std::string_view name) {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    if (auto* found = it->find_named_mut(name)) return found;
  return nullptr;
}

void declare_defs(host::DefsAccess host, std::string_view path, const data_mission::Mission& m) {
  if (m.defs.empty()) return;
  if (auto* glue = server::glue_of(host.server)) glue->outside().manifest_entry(path);
  for (const auto& def : m.defs) server::defs::declare_def(host.defs, host.audio, def);
  server::defs::refresh(host.defs, host.weapons, host.data, host.log);
}

}  // namespace

bool exec_mission(host::MissionAccess host, std::string_view path) {
  const auto parsed = parse_ron(host.fs, host.log, path);
  if (!parsed) return false;
  declare_defs(host, path, *parsed);

  std::uint32_t counter = 0;
  std::vector<game::MissionNode> top;
  for (const auto& object : parsed->objects) top.push_back(build(object, counter));
  for (const auto& block : parsed->conditional) {
    if (!data_mission::applies_at_run_time(block.unless)) continue;
    for (const auto& object : block.objects) {
      auto node = build(object, counter);
      if (auto* target = find_in_trees(top, block.add_to)) target->children.push_back(std::move(node));
    }
  }

  host.mission_counter += 1;  // unsigned: wraps
  std::optional<game::MissionLoad> load;
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    if (iequals(it->object.name, "MissionGroup")) {
      load = game::MissionLoad::from_tree(*it, host.mission_counter);
      break;
    }
  }
  host.play.mission = std::move(load);
  // Terrain and shape names of the mission may be relative to its own folder.
  const auto file = host.fs.resolve(path);
  host.play.mission_dir = file ? file->parent_path() : std::filesystem::path{};
  host.scene_dirty = true;
  return true;
}

tl::expected<void, std::string> load_dev_mission(host::MissionAccess host, std::string_view path) {
  server::defs::load_server_data(host);
  if (host.play.mission) {
    host.play.mission.reset();
    host.scene_dirty = true;
  }
  if (auto* glue = server::glue_of(host.server)) glue->server_for_change().session.mission = std::string(path);
  if (!exec_mission(host, path)) return tl::unexpected(fmt::format("could not load {}", path));
  if (!host.play.mission) return tl::unexpected(fmt::format("{} has no MissionGroup", path));
  host.scene_dirty = true;
  return {};
}

bool declare_mission_defs(host::DefsAccess host, std::string_view path) {
  const auto lowered = bv_base::text::ascii_lower(path);
  if (lowered.size() <= 3 || !lowered.ends_with(".ron")) return false;
  if (!host.fs.exists(path)) return false;
  const auto parsed = parse_ron(host.fs, host.log, path);
  if (!parsed) return false;
  declare_defs(host, path, *parsed);
  return true;
}

}  // namespace bv_engine::mission
