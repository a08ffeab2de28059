// Shared pieces of the game host's tests: the program's own definitions as a store, and
// writers of shape and terrain files into a temporary asset tree.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <bv_assets/data/defs.hpp>
#include <bv_assets/terrain.hpp>
#include <bv_assets/testing/dts_writer.hpp>
#include <bv_game/fields.hpp>

namespace bv_engine::game::testing {

// The definitions of the nine sets of the program's own data files, as declared scene objects.
inline std::vector<bv_assets::mission::SceneObject> own_def_objects() {
  std::vector<bv_assets::mission::SceneObject> out;
  for (const char* set : {"sounds", "cameras", "markers", "effects", "weapons", "pickups", "map_objects", "ai", "tanks"}) {
    const auto defs = bv_assets::data::defs::load_file(std::filesystem::path(BV_SOURCE_DIR) / "assets", set);
    EXPECT_TRUE(defs) << (defs ? std::string() : defs.error());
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

inline bv_game::fields::Defs own_defs() {
  bv_game::fields::Defs defs;
  defs.add(own_def_objects());
  return defs;
}

inline void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A small valid shape whose bounding box is `bounds`.
inline void write_shape(const std::filesystem::path& path, bv_assets::dts::Bounds bounds = {{-1, -2, 0}, {1, 2, 3}}) {
  auto shape = bv_assets::testing::sample_shape();
  shape.bounds = bounds;
  write_bytes(path, bv_assets::testing::write_shape(shape));
}

// A flat terrain of 2^shift samples a side.
inline void write_terrain(const std::filesystem::path& path, std::uint8_t shift = 2) {
  bv_assets::terrain::Terrain t;
  t.block_shift = shift;
  const std::size_t n = std::size_t{1} << (2 * shift);
  t.heights.assign(n, 64);
  t.materials.assign(n, 0);
  const auto bytes = t.to_bytes();
  ASSERT_TRUE(bytes) << bytes.error().text();
  write_bytes(path, *bytes);
}

}  // namespace bv_engine::game::testing
