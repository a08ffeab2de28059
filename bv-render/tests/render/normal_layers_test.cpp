// Normal-map layers: the "{stem}.normal.png" beside a texture, cached per path and size, and
// the flat layer wherever a texture has none.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "bv_assets/image/resample.hpp"
#include "bv_assets/normal_map.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/render/upload.hpp"
#include "bv_render/testing/files.hpp"
#include "bv_render/textures.hpp"

namespace {

namespace fs = std::filesystem;
using bv_assets::image::Image;
using bv_render::textures::flat_normal;
using bv_render::textures::normal_layer;
using bv_render::testing::write_png;

// A normal map made the way the importer makes them: from a height picture of soft hills.
Image hills_normal_map() {
  Image height = *Image::blank(64, 64, 1);
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const double v = 127.5 + 100.0 * std::sin(x * 0.2) * std::cos(y * 0.3);
      height.at(x, y, 0) = static_cast<std::uint8_t>(std::lround(v));
    }
  }
  return *bv_assets::normal_map::normal_map(height);
}

TEST(NormalLayer, ReadsTheNormalMapBesideTheTextureAtTheAskedSize) {
  bv_base::testing::TempDir dir("normal-layer");
  const Image map = hills_normal_map();
  write_png(dir / "rock.normal.png", map);
  const fs::path rock = dir / "rock.png";  // the texture itself need not exist

  const auto full = normal_layer(rock, 512);
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, bv_assets::image::to_rgba8(map).pixels);
  const auto small = normal_layer(rock, 256);
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, bv_assets::image::to_rgba8(bv_assets::image::resize(
                        map, 256, 256, bv_assets::image::Filter::Triangle)).pixels);
  // Once per (path, size): the same buffer again, also for the path with a doubled separator.
  EXPECT_EQ(normal_layer(rock, 512).get(), full.get());
  EXPECT_EQ(normal_layer(dir.path().string() + "//rock.png", 512).get(), full.get());
  EXPECT_NE(small.get(), full.get());
}

TEST(NormalLayer, MissingOrBrokenMapsGiveNoneAndStaySo) {
  bv_base::testing::TempDir dir("normal-layer-missing");
  std::ofstream(dir / "broken.normal.png") << "not a picture";
  write_png(dir / "rock.normal.png", hills_normal_map());
  struct Case {
    fs::path texture;
    std::uint32_t size;
  } cases[] = {
      {dir / "sand.png", 512},    // no normal map
      {dir / "broken.png", 512},  // one that does not decode
      {dir / "ROCK.png", 512},    // the name is used as it is
      {dir / "rock.png", 0},      // sizes out of range
      {dir / "rock.png", 100000},
      {dir.path(), 512},          // no stem
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texture.string());
    EXPECT_FALSE(normal_layer(c.texture, c.size));
  }
  // The missing map is remembered: a file that appears later is not read.
  write_png(dir / "sand.normal.png", hills_normal_map());
  EXPECT_FALSE(normal_layer(dir / "sand.png", 512));
}

TEST(NormalLayers, OnePerTextureLayerWithFlatOnesWhereThereIsNone) {
  bv_base::testing::TempDir dir("normal-layers");
  write_png(dir / "rock.normal.png", hills_normal_map());
  const fs::path rock = dir / "rock.png";
  const auto flat = flat_normal();
  using Paths = std::vector<std::optional<fs::path>>;
  const auto mapped = normal_layer(rock, 512);
  ASSERT_TRUE(mapped);
  struct Case {
    Paths paths;
    std::vector<const void*> want;
  } cases[] = {
      {{}, {flat.get(), flat.get()}},                        // always two, so it binds as an array
      {{std::nullopt}, {flat.get(), flat.get()}},
      {{rock}, {mapped.get(), flat.get()}},
      {{dir / "none.png", rock, std::nullopt, rock},
       {flat.get(), mapped.get(), flat.get(), mapped.get()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.size());
    const auto layers = bv_render::render::upload::normal_layers(c.paths);
    ASSERT_EQ(layers.size(), c.want.size());
    for (std::size_t i = 0; i < layers.size(); ++i) EXPECT_EQ(layers[i].get(), c.want[i]) << i;
  }
  // Many layers of one new texture, loaded in parallel, share one buffer.
  write_png(dir / "mud.normal.png", hills_normal_map());
  const auto many = bv_render::render::upload::normal_layers(Paths(16, dir / "mud.png"));
  ASSERT_EQ(many.size(), 16u);
  for (const auto& layer : many) {
    EXPECT_EQ(layer.get(), many[0].get());
    EXPECT_NE(layer.get(), flat.get());
  }
}

}  // namespace
