/*
 * Flattens the definition files into one list of scene objects and loads that list into a
 * definition store with a single add. Objects keep the order of the set names below, then their
 * order within the set.
 */
#include "bv_engine/testing/own_defs.hpp"

#include <bv_assets/data/defs.hpp>

namespace bv_engine::testing {

std::vector<bv_assets::mission::SceneObject> own_def_objects(const std::filesystem::path& asset_root) {
  std::vector<bv_assets::mission::SceneObject> out;
  for (const char* set : {"sounds", "cameras", "markers", "effects", "weapons", "pickups", "map_objects", "ai", "tanks"}) {
    const auto defs = bv_assets::data::defs::load_file(asset_root, set);
    // A set that fails is skipped silently, so if none loads the result is an empty list, not an
    // error.
    if (!defs) continue;
    for (const auto& d : *defs) {
      bv_assets::mission::SceneObject o;
      o.class_name = std::string(d.class_name());
      o.name = d.name();
      o.parent = d.parent();
      o.def = d.datablock();
      for (const auto& f : d.to_fields()) o.fields.emplace_back(f.key(), f.value);
      out.push_back(std::move(o));
    }
  }
  return out;
}

bv_game::fields::Defs own_defs(const std::filesystem::path& asset_root) {
  bv_game::fields::Defs defs;
  defs.add(own_def_objects(asset_root));
  return defs;
}

}  // namespace bv_engine::testing
