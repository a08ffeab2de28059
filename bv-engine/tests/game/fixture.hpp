// Shared pieces of the game host's tests: the program's own definitions as a store, and
// writers of shape and terrain files into a temporary asset tree.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <bv_assets/terrain.hpp>
#include <bv_assets/testing/dts_writer.hpp>
#include <bv_game/fields.hpp>
#include <bv_engine/testing/own_defs.hpp>

namespace bv_engine::game::testing {

inline std::filesystem::path own_assets() { return std::filesystem::path(BV_SOURCE_DIR) / "assets"; }

inline std::vector<bv_assets::mission::SceneObject> own_def_objects() {
  auto objects = bv_engine::testing::own_def_objects(own_assets());
  EXPECT_FALSE(objects.empty());
  return objects;
}

// A copy of the own definition `base` named `name`, with the value of `key` replaced.
inline bv_assets::mission::SceneObject variant_of(const std::vector<bv_assets::mission::SceneObject>& objects,
                                                  std::string_view base, std::string name, std::string_view key,
                                                  std::string value) {
  bv_assets::mission::SceneObject out;
  for (const auto& o : objects) {
    if (o.name == base) out = o;
  }
  EXPECT_FALSE(out.name.empty()) << base;
  out.name = std::move(name);
  for (auto& [k, v] : out.fields) {
    if (k == key) v = value;
  }
  return out;
}

inline bv_game::fields::Defs own_defs() { return bv_engine::testing::own_defs(own_assets()); }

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
