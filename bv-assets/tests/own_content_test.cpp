// The program's own maps, pictures, shapes, sky lists and credits under assets/ (made by
// tools/content/visuals.sh): every file is there and reads with the program's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bv_assets/data/mission.hpp"
#include "bv_assets/dts.hpp"
#include "bv_assets/image/codec.hpp"
#include "bv_assets/terrain.hpp"

namespace {

namespace fs = std::filesystem;
namespace dts = bv_assets::dts;

// The macro must be a string literal, since it is joined to "/assets" at compile time. The tests
// therefore read the source tree, whatever the working directory is.
const fs::path kAssets = BV_SOURCE_DIR "/assets";

// Binary mode keeps line ends and other bytes as they are on disk. A file that cannot be opened
// gives an empty vector and no error, so callers have to check for the file or for a failed parse.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each id stands for three files under missions: the .ron, the .ter and the _macro.png. The
// terrain test also goes through this list, so a new id is checked there without further changes.
const std::vector<std::string> kMaps = {"bv1_5", "bv2_5", "bv3_5", "bv4_1", "bv4_2"};

// The generated own files, by asset path.
std::vector<std::string> own_paths() {
  std::vector<std::string> out;
  for (const std::string& id : kMaps) {
    for (const char* ext : {".ron", ".ter", "_macro.png"}) out.push_back("missions/" + id + ext);
  }
  for (const char* p :
       {"models/effects/ember.png", "models/projectiles/mortarrocket.dts", "models/projectiles/mortarrocket.png",
        "models/projectiles/mortarrockethot.png", "models/projectiles/scatterprojectile.png",
        "models/props/dev/devbox.dts", "models/props/dev/devbox.png", "models/props/green/driftlog.dts",
        "models/props/green/driftlog.png", "models/props/green/rowboat.dts", "models/props/green/rowboat.png",
        "models/props/halloween/halloween.png", "models/props/halloween/lantern.dts",
        "models/props/halloween/lantern_glow.png", "models/props/halloween/lantern_tall.dts",
        "models/props/halloween/lantern_tall_glow.png", "models/props/halloween/pumpkin_carved.dts",
        "models/props/halloween/pumpkin_carved_glow.png"}) {
    out.emplace_back(p);
  }
  // Each name gives a shape and a picture with the same base name.
  for (const char* m : {"basemodule", "boulder", "boulder2", "lander", "landingpad", "radardish", "rockslab",
                        "rockspire", "rubble", "solarpanel", "wreck_engine", "wreck_nose", "wreck_pipe",
                        "wreck_sphere", "wreck_tank"}) {
    out.push_back(std::string("models/props/moon/") + m + ".dts");
    out.push_back(std::string("models/props/moon/") + m + ".png");
  }
  for (const char* p : {"models/props/red/darktower.dts", "models/props/red/darktower.png",
                        "models/props/red/darktowerglow.png", "models/props/red/wreck_fighter.dts",
                        "models/props/red/wreck_fighter.png", "models/props/red/wreck_fighter_glow.png",
                        "models/reticles/scatterreticle.png", "sky/darkcortex.dml", "sky/eclipse.png",
                        "sky/halloween_cloud.png", "sky/halloween_moon.png", "sky/moon.dml", "sky/moon_earth.png",
                        "sky/moon_sun.png", "terrain/detail/moon_detail.png", "terrain/dev/devgrid.png",
                        "terrain/green/stream.png", "terrain/moon/moon_highland_dust.png", "terrain/moon/moon_ice.png",
                        "terrain/moon/moon_mare_basalt.png", "terrain/moon/moon_mare_dark.png",
                        "terrain/moon/moon_mare_regolith.png", "terrain/moon/moon_rim_rubble.png", "ui/credits.txt"}) {
    out.emplace_back(p);
  }
  // Five numbered pictures for each of the two skies, the same names that the .dml lists must
  // contain.
  for (int k = 1; k <= 5; ++k) {
    out.push_back("sky/darkcortex0" + std::to_string(k) + ".png");
    out.push_back("sky/moon0" + std::to_string(k) + ".png");
  }
  return out;
}

bool ends_with(const std::string& s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

TEST(OwnContent, EveryFileReadsWithTheProgramsReader) {
  const auto paths = own_paths();
  // 15 map files, 18 in the first list, 30 for the moon props, 24 in the last list and 10 sky
  // pictures make 97. Adding or removing a file means changing this number too.
  EXPECT_EQ(paths.size(), 97u);
  std::uintmax_t total = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const fs::path file = kAssets / path;
    // An assertion ends the whole test, so the first missing or unreadable file hides the state of
    // those after it; the trace names its path.
    ASSERT_TRUE(fs::is_regular_file(file));
    const auto bytes = read_bytes(file);
    total += bytes.size();
    // The extension picks the reader, and each result is asserted before it is used. A failure
    // prints the reader's own message.
    if (ends_with(path, ".png")) {
      const auto image = bv_assets::image::decode(bytes);
      ASSERT_TRUE(image.has_value()) << image.error();
      EXPECT_GT(image->width, 0u);
    } else if (ends_with(path, ".dts")) {
      const auto shape = dts::Shape::parse(bytes);
      ASSERT_TRUE(shape.has_value()) << shape.error().message;
    } else if (ends_with(path, ".ter")) {
      const auto terrain = bv_assets::terrain::Terrain::parse(bytes);
      ASSERT_TRUE(terrain.has_value()) << terrain.error().message;
      EXPECT_EQ(terrain->block_shift, 7);
    } else if (ends_with(path, ".ron")) {
      const auto mission = bv_assets::data::mission::load(file);
      ASSERT_TRUE(mission.has_value()) << mission.error();
    } else {
      // Only the .dml lists and the credits text get here, and they just have to hold something.
      // The lists are checked line by line in the next test.
      EXPECT_FALSE(bytes.empty());
    }
  }
  // Small beside the program: the whole set stays a few megabytes.
  EXPECT_LT(total, 6u * 1024 * 1024);
}

TEST(OwnContent, SkyListsNameFivePicturesBesideThem) {
  for (const std::string name : {"darkcortex", "moon"}) {
    SCOPED_TRACE(name);
    const auto bytes = read_bytes(kAssets / "sky" / (name + ".dml"));
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      // For a last line without a newline, end is npos and the length becomes huge, but substr
      // stops at the end of the text. A closing newline adds no empty line, because the loop ends
      // once at reaches the size.
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    // Must hold before the loop below indexes the lines from 0 to 4.
    ASSERT_EQ(lines.size(), 5u);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(lines[k], name + "0" + std::to_string(k + 1) + ".png");
      EXPECT_TRUE(fs::is_regular_file(kAssets / "sky" / lines[k]));
    }
  }
}

// Every own shape can be drawn and collided with: its materials name textures that lie beside
// it, every drawn triangle has a material, and it has a collision level with triangles.
TEST(OwnContent, ShapesHaveTexturesBesideThemAndACollisionLevel) {
  for (const std::string& path : own_paths()) {
    if (!ends_with(path, ".dts")) continue;
    SCOPED_TRACE(path);
    const auto shape = dts::Shape::parse(read_bytes(kAssets / path));
    ASSERT_TRUE(shape.has_value());
    const fs::path folder = (kAssets / path).parent_path();
    // Material names lead to a picture in the shape's own folder, not in a shared texture folder.
    for (const dts::Material& m : shape->materials) {
      EXPECT_TRUE(fs::is_regular_file(folder / (std::string(m.texture_name()) + ".png"))) << m.name;
    }
    bool collision = false;
    for (std::size_t d = 0; d < shape->details.size(); ++d) {
      const auto& detail = shape->details[d];
      // Levels whose name starts with "Collision" are told apart from drawn ones by that prefix
      // alone, so renaming such a level would put it through the drawing checks instead.
      if (detail.name.starts_with("Collision")) {
        for (const auto& object : shape->objects) {
          // The meshes of an object follow one another from first_mesh, and the level's
          // object_detail is the offset into them: with first_mesh 4 and object_detail 2 it is
          // mesh 6. An index past the end throws and so fails the test.
          const auto& mesh = shape->meshes.at(object.first_mesh + static_cast<std::uint32_t>(detail.object_detail));
          // One mesh with triangles in any collision level is enough; the other objects may have
          // none there.
          collision = collision || !mesh.triangles().empty();
        }
        // Collision levels skip the checks below, so their triangles need no material.
        continue;
      }
      for (const auto& piece : shape->detail_geometry(d)) {
        EXPECT_TRUE(piece.material.has_value());
        EXPECT_FALSE(piece.triangles.empty());
      }
    }
    EXPECT_TRUE(collision);
  }
}

TEST(OwnContent, TerrainMaterialsAreWeightedToAFullShareAtEverySample) {
  for (const std::string& id : kMaps) {
    SCOPED_TRACE(id);
    const auto terrain = bv_assets::terrain::Terrain::parse(read_bytes(kAssets / "missions" / (id + ".ter")));
    ASSERT_TRUE(terrain.has_value());
    const std::size_t samples = terrain->heights.size();
    // Eight shares of up to 255 can add up to 2040, so the sums need more room than a byte.
    std::vector<int> sums(samples, 0);
    int used = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      // An empty name marks an unused slot, whose weights are neither required nor counted.
      if (terrain->names[k].empty()) continue;
      ++used;
      // A named material must have weights, and they are indexed unchecked below, one for each
      // height sample.
      ASSERT_TRUE(terrain->alpha[k].has_value());
      for (std::size_t i = 0; i < samples; ++i) sums[i] += (*terrain->alpha[k])[i];
    }
    EXPECT_GE(used, 1);
    // The shares must add up to exactly 255 at each sample, such as 200 + 55; a sum of 254 from
    // rounding already fails.
    EXPECT_TRUE(std::all_of(sums.begin(), sums.end(), [](int s) { return s == 255; }));
  }
}

}  // namespace
