// Listings of a mission's scene-object tree used by the engine: every node of the tree (for the
// mission picture and the mission's metadata), and the cleaned flat copy of the game host's
// mission objects (for building the drawn scene). Mission execution: a mission file becomes the
// host's loaded mission, its definitions declared; its catalogue metadata; mission arguments
// resolved to game paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/data/mission.hpp"
#include "bv_assets/mission/scene_object.hpp"
#include "bv_render/scene.hpp"
#include "bv_engine/game/sim.hpp"
#include "bv_engine/host/access.hpp"
#include "bv_shell/catalog.hpp"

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

// --- the drawn scene ------------------------------------------------------------------------

// The scene of the loaded mission of `play`: its cleaned objects and the declared definitions
// given to the scene builder, names resolved in `asset_root` and the mission's folder. With
// `leave_out_dynamic` the objects of class "Flag", "Boost" and "PowerUp" (any case) are not drawn
// as static shapes (the game view draws them itself). None when no mission is loaded.
std::optional<tl::expected<bv_render::scene::Scene, std::string>> build_scene(
    const game::Play& play, const bv_assets::data::defs::DefSet& defs, const std::filesystem::path& asset_root,
    bool leave_out_dynamic);

// What the frame driver's scene step did.
enum class SceneRebuild { Unchanged, Built, Dropped, Failed };

// The frame driver's scene step: when the host's scene-rebuild flag is set, clears it and builds
// the scene of the loaded mission into `scene` ("Scene built: {name} ({n} terrain vertices)"
// logged), drops it when no mission is loaded, or keeps it as it was when the build fails
// ("scene: {error}" logged as a warning). Leaves out the dynamic objects unless `dev_view`.
SceneRebuild rebuild_scene(host::MissionAccess host, std::optional<bv_render::scene::Scene>& scene, bool dev_view);

// --- mission files -------------------------------------------------------------------------
// Paths are game paths with "/" separators; they resolve only through the game file system.

// The mission file at `path`; none (with "Missing file: <path>!", "<path>: <decoder text>" or
// "<path>: <reader's error>" logged at error level, nothing for a failed read) when it cannot be
// had.
std::optional<bv_assets::data::mission::Mission> parse_ron(fs::GameFs& files, log::Logger& log,
                                                           std::string_view path);

// One node of the loaded tree from a mission object and its sub-objects; `counter` numbers the
// nodes in pre-order from its value + 1.
game::MissionNode build(const bv_assets::data::mission::MissionObject& object, std::uint32_t& counter);

// The catalogue metadata of a mission file; none for any failure, nothing logged.
std::optional<bv_shell::catalog::MissionMeta> mission_meta(const fs::GameFs& files, std::string_view path);

// The game path (relative to `asset_root`, letter case as on disk) of the mission file a
// mission argument names: a mission id, a legacy mission path, a path under the root, or a path
// of a file that lies under the root. Error: "<argument>: not a mission of the asset directory
// <root>".
[[nodiscard]] tl::expected<std::string, std::string> game_relative(const std::filesystem::path& asset_root,
                                                     std::string_view argument);

}  // namespace bv_engine::mission
