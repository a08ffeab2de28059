/*
 * Turns one loaded mission into a game simulation. The mission tree is copied into a flat
 * pre-order list, and the build works from that list: terrain first, then area, floor and gravity,
 * then one pass that places triggers, spawn points, props and markers. Terrain that is named but
 * cannot be loaded ends the build with an error, while bad or missing values elsewhere leave the
 * world's defaults or skip the object. List order matters, since the first object of a class
 * supplies the settings and the first point marker of a name is kept.
 */
#include "bv_engine/game/sim.hpp"

#include <span>

#include <fmt/format.h>

#include <bv_assets/file_read.hpp>
#include <bv_assets/resolve.hpp>
#include <bv_assets/terrain.hpp>
#include <bv_base/text.hpp>
#include <bv_game/mission.hpp>
#include <bv_game/statics.hpp>
#include <bv_game/terrain.hpp>

#include "bv_engine/game/transform.hpp"
#include "game/numbers.hpp"

namespace bv_engine::game {

namespace {

using bv_base::text::ascii_lower;
using bv_base::text::iequals;

// An unnamed node matches nothing, so a search for an empty name finds no node instead of the
// first unnamed one.
bool name_matches(const MissionNode& node, std::string_view name) {
  return !node.object.name.empty() && iequals(node.object.name, name);
}

// Depth first, with a node tested before its children, so among equal names the outer or earlier
// one wins. The template lets the const and the mutable lookup share one body.
template <typename Node>
Node* find_in(Node& node, std::string_view name) {
  if (name_matches(node, name)) return &node;
  for (auto& child : node.children) {
    if (Node* found = find_in(child, name)) return found;
  }
  return nullptr;
}

// A parent goes in before its children; first_of and the marker rules in GameSim::build depend on
// this order.
void flatten(const MissionNode& node, std::vector<std::pair<std::uint32_t, SceneObject>>& out) {
  out.emplace_back(node.id, node.object);
  for (const auto& child : node.children) flatten(child, out);
}

// The first object of the class, in pre-order.
const SceneObject* first_of(const MissionLoad& load, std::string_view class_name) {
  for (const auto& [id, object] : load.objects) {
    if (iequals(object.class_name, class_name)) return &object;
  }
  return nullptr;
}

// A missing field and an empty one read the same here; code that must tell them apart calls get
// itself, as the floor setting does.
std::string_view text_of(const SceneObject& object, std::string_view key) {
  return object.get(key).value_or(std::string_view{});
}

// The height field of the mission's first "Terrain" object; none without one.
[[nodiscard]] tl::expected<std::optional<bv_game::terrain::HeightField>, std::string> load_terrain(
    const std::filesystem::path& asset_root, const std::filesystem::path& mission_dir, const MissionLoad& load) {
  const SceneObject* terrain = first_of(load, "Terrain");
  // A mission without terrain is a success holding no height field, not an error.
  if (!terrain) return std::optional<bv_game::terrain::HeightField>{};
  const float given = bv_game::fields::atof(text_of(*terrain, "square_size"));
  // A value that is not above zero, a missing field included, gives squares of 8; "4" gives 4.
  const float square_size = given > 0.0f ? given : 8.0f;
  const std::string_view file_text = text_of(*terrain, "terrain_file");
  // The mission names the file: it may only name one inside the asset tree or the mission's folder.
  const auto resolved = bv_assets::resolve_contained(asset_root, mission_dir, file_text);
  // A name that is refused and a name with no file behind it end in the same "not found" error.
  const auto found = resolved ? bv_assets::find_ci(*resolved) : std::nullopt;
  if (!found) return tl::unexpected(fmt::format("terrain {} not found", file_text));
  const auto bytes = bv_assets::read_regular_file(*found);
  if (!bytes) return tl::unexpected(bytes.error());
  const auto parsed = bv_assets::terrain::Terrain::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!parsed) return tl::unexpected(parsed.error().text());
  return std::optional(bv_game::terrain::HeightField::from_terrain(*parsed, square_size));
}

}  // namespace

MissionNode* MissionNode::find_named_mut(std::string_view name) { return find_in(*this, name); }

const MissionNode* MissionLoad::group_named::find(const MissionNode& node, std::string_view name) {
  return find_in(node, name);
}

MissionLoad MissionLoad::from_tree(const MissionNode& root, std::uint32_t serial) {
  MissionLoad load;
  // The list holds its own copies of the objects, so a later change to the tree does not show in
  // it.
  flatten(root, load.objects);
  load.root = root;
  load.serial = serial;
  return load;
}

// Numbering starts at first_entity, which lets a rebuilt game continue after the ids of the one it
// replaces.
GameSim::GameSim(bv_game::world::World w, bv_game::fields::Defs d, std::uint32_t first_entity)
    : world(std::move(w)),
      defs(std::move(d)),
      entities(bv_gameplay::entity::EntityTable::starting_at(first_entity)) {}

tl::expected<GameSim, std::string> GameSim::build(const std::filesystem::path& asset_root,
                                                  const std::filesystem::path& mission_dir, const MissionLoad& load,
                                                  bv_game::fields::Defs defs, std::uint32_t first_entity) {
  auto height_field = load_terrain(asset_root, mission_dir, load);
  if (!height_field) return tl::unexpected(std::move(height_field.error()));

  GameSim sim(bv_game::world::World(std::move(*height_field)), std::move(defs), first_entity);
  sim.asset_root = asset_root;
  sim.mission_dir = mission_dir;
  // update_world compares this serial with the current mission's to decide whether to build again.
  sim.mission_serial = load.serial;
  auto& world = sim.world;

  if (const SceneObject* area = first_of(load, "MissionArea")) {
    const auto n = numbers::f32s(text_of(*area, "area"));
    // Exactly four numbers are needed; "0 0 100" has three and leaves the area as it was.
    if (n.size() == 4) world.area = bv_game::world::Area{n[0], n[1], n[2], n[3]};
    // Written only when the field exists, because reading a missing one as a number would
    // overwrite the world's own floor.
    if (const auto floor = area->get("floor")) world.floor = bv_game::fields::atof(*floor);
  }

  if (const SceneObject* info = first_of(load, "Info")) {
    const float gravity = bv_game::fields::atof(text_of(*info, "gravity"));
    if (gravity > 0.0f) world.gravity = gravity;
  }

  // Each distinct prop shape is loaded once per build; a shape that fails stays missing.
  std::unordered_map<std::string, std::shared_ptr<const bv_game::statics::StaticShape>> shapes;
  // Gives a named point a marker box of zero size. Keys are lower case, and a name that already
  // has a marker keeps it.
  const auto add_point_marker = [&](const std::string& name, Vec3 at) {
    if (name.empty()) return;
    const std::string key = ascii_lower(name);
    if (!world.markers.contains(key)) world.add_marker(key, bv_game::geom::Aabb{at, at});
  };
  for (const auto& [id, object] : load.objects) {
    const auto placement = transform::object_transform(object);
    const Vec3 position = placement.translation;
    const std::string& cls = object.class_name;
    if (iequals(cls, "PowerUp") || iequals(cls, "Volcano") || iequals(cls, "Boost")) {
      sim.add_trigger(object);
    } else if (iequals(cls, "SpawnPoint")) {
      world.spawn_points.push_back(position);
      add_point_marker(object.name, position);
    } else if (iequals(cls, "Prop")) {
      const std::string_view shape_text = text_of(object, "shape");
      if (shape_text.empty()) continue;
      const std::string key = ascii_lower(shape_text);
      auto it = shapes.find(key);
      if (it == shapes.end()) {
        std::shared_ptr<const bv_game::statics::StaticShape> made;
        if (const auto shape = bv_game::mission::load_shape(asset_root, mission_dir, shape_text)) {
          made = std::make_shared<const bv_game::statics::StaticShape>(
              bv_game::statics::StaticShape::from_shape(*shape));
        }
        // A failed load is stored as a null pointer, so later props with the same shape text skip
        // the load too. Keys are lower case, so "Rock" and "rock" share one entry.
        it = shapes.emplace(key, std::move(made)).first;
      }
      if (!it->second) continue;
      const auto index = world.add_static(it->second, placement);
      // A prop's marker spans the bounds of the placed shape, not just its position, and is added
      // without the check for an existing name.
      if (!object.name.empty()) world.add_marker(ascii_lower(object.name), world.statics[index].bounds);
    } else if (!text_of(object, "position").empty()) {
      add_point_marker(object.name, position);
    }
  }
  return sim;
}

}  // namespace bv_engine::game
