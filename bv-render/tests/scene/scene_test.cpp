// The scene built from mission objects: the terrain surface, settings read from objects, the
// shape pass, the lighting step with its hidden instances, and the empty scene.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/scene.hpp"
#include "bv_render/testing/files.hpp"
#include "scene/scene_parts.hpp"

namespace {

namespace fs = std::filesystem;
namespace scene = bv_render::scene;
using bv_assets::math::Vec3;
using bv_render::testing::write_file;
using scene::SceneObject;

// Fields stay in the order given, and values are strings, as the builder parses them itself. The
// name comes last with an empty default because only two kinds of object here need one:
// definitions, which a "def" field refers to, and the props that a filter tells apart.
SceneObject object(std::string class_name, std::vector<SceneObject::Pair> fields, std::string name = "") {
  SceneObject o;
  o.class_name = std::move(class_name);
  o.name = std::move(name);
  o.fields = std::move(fields);
  return o;
}

// Default filter for build() and the one ShapePass::pass() uses, so no instance is hidden unless a
// test passes its own predicate.
bool keep_all(const SceneObject&) { return true; }

// The model matrix expected of an instance that the filter hides: a value-initialised Mat4,
// compared whole.
bv_render::shapes::Mat4 shapes_zero() { return {}; }

// A terrain of 2^shift samples a side whose sample (x, y) is height(x, y) metres (multiples of
// 1/32), with material names and, for each named slot, an alpha map of byte (slot + 1).
void write_terrain(const fs::path& path, std::uint8_t shift, float (*height)(std::size_t, std::size_t),
                   std::vector<std::string> names = {}) {
  bv_assets::terrain::Terrain t;
  t.block_shift = shift;
  // The side is a power of two: shift 2 gives 4 samples, 6 gives 64 and 8 gives 256.
  const std::size_t n = std::size_t{1} << shift;
  t.heights.resize(n * n);
  for (std::size_t y = 0; y < n; ++y) {
    // Heights are stored as unsigned 16-bit counts of 1/32 m, so 63 m becomes 2016. The cast drops
    // any finer fraction, and a height function must stay at 0 or above and below 2048 m to fit.
    for (std::size_t x = 0; x < n; ++x) t.heights[y * n + x] = static_cast<std::uint16_t>(height(x, y) * 32.0f);
  }
  t.materials.assign(n * n, 0);
  for (std::size_t k = 0; k < names.size(); ++k) {
    t.names[k] = names[k];
    // An empty name leaves its slot without a map. Adding 1 to the slot keeps slot 0's map
    // distinguishable from an image that was never written, whose bytes are 0.
    if (!names[k].empty()) t.alpha[k] = std::vector<std::uint8_t>(n * n, static_cast<std::uint8_t>(k + 1));
  }
  const auto bytes = t.to_bytes();
  // A failed ASSERT returns only from this helper, which has to return void for that. The calling
  // test goes on and then fails for lack of the file.
  ASSERT_TRUE(bytes) << bytes.error().text();
  // The string is built from a pair of iterators, so zero bytes in the terrain data are kept and
  // do not end it.
  write_file(path, std::string(bytes->begin(), bytes->end()));
}

// Height 0 everywhere makes the expected z of each vertex 0 and each normal (0, 0, 1), whatever
// the square size.
float flat_ground(std::size_t, std::size_t) { return 0.0f; }

// An asset tree with terrain files and a mission folder.
class SceneBuild : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }
  // Names that start with "./" are looked up here, other names under root().
  fs::path missions() const { return root() / "missions"; }

  // Runs the whole scene build on a list of objects and returns either the scene or the error
  // text. Definitions are passed apart from the placed objects, because objects only refer to them
  // by name.
  tl::expected<scene::Scene, std::string> build(const std::vector<SceneObject>& objects,
                                               const std::vector<SceneObject>& defs = {},
                                               const scene::Filter& filter = keep_all) {
    // The pointers borrow from the caller's vector and own nothing. A temporary list such as
    // {terrain()} is still fine, since it lives until the call to build() has ended.
    std::vector<const SceneObject*> pointers;
    for (const auto& o : objects) pointers.push_back(&o);
    return scene::Scene::from_objects_filtered(root(), missions(), pointers, defs, filter);
  }

  // The square size is the first parameter because most tests vary it alone. It is text so that a
  // test can pass values that are no number, such as "two" or "nan".
  SceneObject terrain(std::string square = "8", std::string file = "missions/t.ter") {
    return object("Terrain", {{"terrain_file", file}, {"square_size", square}});
  }

  // gtest makes a new fixture object for each test, so files written by one test are not seen by
  // the next.
  bv_base::testing::TempDir dir_{"scene-build"};
};

// The mesh spans about 2048 m around the centre, while the origin follows from the terrain itself:
// half of 256 samples times the square size, so -1280 for 10 m. In that case 2048 / 10 is rounded
// up to 205 squares, or 206 vertices a side. The first vertex is at grid 25, -1280 + 25 x 10 =
// -1030, and the last at grid 230, which is 1020.
TEST_F(SceneBuild, TerrainMeshAroundTheCentre) {
  write_terrain(missions() / "t.ter", 8, flat_ground);
  struct Case {
    const char* square;
    float origin;
    std::size_t side;          // vertices a side
    std::array<float, 3> first;  // first vertex position
    std::array<float, 2> grid;
    std::array<float, 3> last;
  } cases[] = {
      {"8", -1024, 257, {-1024, -1024, 0}, {0, 0}, {1024, 1024, 0}},
      {"10", -1280, 206, {-1030, -1030, 0}, {25, 25}, {1020, 1020, 0}},
      {"two", -1024, 257, {-1024, -1024, 0}, {0, 0}, {1024, 1024, 0}},  // not a number: 8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.square);
    const auto s = build({terrain(c.square)});
    ASSERT_TRUE(s) << s.error();
    // The size counts samples of the file, so it stays 256 even when the mesh has only 206
    // vertices a side.
    EXPECT_EQ(s->terrain_size, 256u);
    EXPECT_EQ(s->origin, c.origin);
    ASSERT_EQ(s->terrain_vertices.size(), c.side * c.side);
    // Each square is two triangles of three indices, and there is one square fewer than vertices
    // along a side: 257 vertices give 6 x 256 x 256 indices.
    EXPECT_EQ(s->terrain_indices.size(), 6 * (c.side - 1) * (c.side - 1));
    EXPECT_EQ(s->terrain_vertices.front().position, c.first);
    EXPECT_EQ(s->terrain_vertices.front().grid, c.grid);
    EXPECT_EQ(s->terrain_vertices.back().position, c.last);
    // ASSERT and not EXPECT, so that a wrong normal stops at the first vertex and does not print a
    // message for each of some 66,000.
    for (const auto& v : s->terrain_vertices) ASSERT_EQ(v.normal, (std::array<float, 3>{0, 0, 1}));
  }
}

// The split of a square depends on whether i + j is even or odd, so neighbouring squares have
// opposite diagonals. Both triangles of a square are checked index by index, which fixes their
// winding as well.
TEST_F(SceneBuild, CheckerboardDiagonalsFollowTheWorldGrid) {
  write_terrain(missions() / "t.ter", 8, flat_ground);
  const auto s = build({terrain()});
  ASSERT_TRUE(s) << s.error();
  // Vertices in one row of the mesh, one more than the 256 squares. Adding it to an index moves
  // one vertex up in y.
  const std::uint32_t row = 257;
  // Squares (i, j) with corner a at grid (first + i, first + j); first is 0 here.
  struct Case {
    std::uint32_t i, j;
    std::array<std::uint32_t, 6> corners;  // as offsets from a: 0 = a, 1 = a + 1, row = b, row + 1 = c
  } cases[] = {
      {0, 0, {0, 1, row + 1, 0, row + 1, row}},   // even: split along a-c
      {1, 0, {0, 1, row, 1, row + 1, row}},       // odd: split along (a + 1)-b
      {0, 1, {0, 1, row, 1, row + 1, row}},
      {1, 1, {0, 1, row + 1, 0, row + 1, row}},
  };
  for (const auto& c : cases) {
    const std::uint32_t a = c.j * row + c.i;
    // Squares lie row by row, 256 to a row with six indices each, while vertices lie 257 to a row.
    // Square (0, 1) therefore starts at index 1536 although its corner a is vertex 257.
    const std::size_t at = (std::size_t{c.j} * 256 + c.i) * 6;
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(s->terrain_indices[at + k], a + c.corners[k]) << c.i << "," << c.j;
  }
}

// Grid coordinates wrap modulo 64 in both directions, including below zero. The height x + 2y
// weighs the two axes differently, so swapping x and y would give other heights than the ones
// expected.
TEST_F(SceneBuild, TheMeshRepeatsTheTerrainBeyondItsEdges) {
  // 64 samples of 16 m: the mesh starts at grid -32 and reaches grid 96.
  write_terrain(missions() / "t.ter", 6, [](std::size_t x, std::size_t y) { return static_cast<float>(x + 2 * y); });
  const auto s = build({terrain("16")});
  ASSERT_TRUE(s) << s.error();
  // Searches by grid coordinate so that the test does not depend on vertex order. Exact float
  // comparison works because grid coordinates are whole numbers. The fallback of -1 cannot be
  // taken for a real height, as this terrain has none below 0.
  const auto height_at_grid = [&](float gx, float gy) {
    for (const auto& v : s->terrain_vertices) {
      if (v.grid == std::array<float, 2>{gx, gy}) return v.position[2];
    }
    return -1.0f;
  };
  EXPECT_EQ(height_at_grid(-1, 0), 63.0f);  // sample (63, 0)
  EXPECT_EQ(height_at_grid(64, 0), 0.0f);   // sample (0, 0)
  // Grid y -2 wraps to sample 62, so the height is 3 + 124 = 127.
  EXPECT_EQ(height_at_grid(3, -2), 3.0f + 2 * 62.0f);
}

// The mesh covers 2048 m, so the number of squares a side is 2048 divided by the square size,
// rounded up, with 1024 as the limit. A size that is zero, negative or not finite is replaced by 8
// before that, so it never reaches the division.
TEST_F(SceneBuild, SquareSizesThatGiveNoUsableGridCountAsEightTooSmallOnesAreRefused) {
  write_terrain(missions() / "t.ter", 2, flat_ground);
  for (const char* square : {"0", "-4", "nan", "inf", "-inf"}) {
    const auto s = build({terrain(square)});
    ASSERT_TRUE(s) << square << ": " << s.error();
    EXPECT_EQ(s->square_size, 8.0f) << square;
    // The terrain has only 4 samples a side, yet the mesh has the full 257 vertices: its extent
    // comes from the square size, not from the size of the file.
    EXPECT_EQ(s->terrain_vertices.size(), 257u * 257u) << square;
  }
  // 2 m gives 1024 squares a side, exactly the limit, and is still accepted.
  const auto finest = build({terrain("2")});
  ASSERT_TRUE(finest) << finest.error();
  EXPECT_EQ(finest->terrain_vertices.size(), 1025u * 1025u);
  // 2048 / 1.5 is 1365.3, rounded up to 1366 squares. The build returns an error here and does not
  // fall back to 8 m.
  const auto refused = build({terrain("1.5")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "terrain square size 1.5 needs a mesh of 1366 squares a side, more than 1024");
}

// Covers a missing Terrain object, a missing file name, a missing file, an unreadable file and a
// forbidden path. Each gives an error that names its cause.
TEST_F(SceneBuild, OnlyTheTerrainFailsABuild) {
  write_terrain(missions() / "t.ter", 2, flat_ground);
  write_file(missions() / "bad.ter", "not a terrain");
  // This file exists, so the last case is refused because its name climbs out of the missions
  // folder, not because nothing is found there.
  write_file(root() / "outside.ter", "");
  // No square size is given here, and the build still succeeds.
  const auto s = build({object("TERRAIN", {{"terrain_file", "./t.ter"}})});  // class in capitals, "./" names
  EXPECT_TRUE(s) << s.error();
  struct Case {
    std::vector<SceneObject> objects;
    std::string error_start;
  } cases[] = {
      {{object("Sky", {})}, "mission has no Terrain"},
      {{object("Terrain", {{"square_size", "8"}})}, "no terrainFile"},
      {{terrain("8", "missions/gone.ter")}, (missions() / "gone.ter").string() + ": "},
      {{terrain("8", "missions/bad.ter")}, (missions() / "bad.ter").string() + ": "},
      {{terrain("8", "./../outside.ter")}, "./../outside.ter: names a file outside the asset tree"},
  };
  for (const auto& c : cases) {
    const auto failed = build(c.objects);
    ASSERT_FALSE(failed) << c.error_start;
    // Only the start is compared, because what follows the path and colon is the detail of the
    // particular failure.
    EXPECT_TRUE(failed.error().starts_with(c.error_start)) << failed.error();
  }
}

// The eight slots share two RGBA images: slots 0 to 3 are the channels of alpha_lo and slots 4 to
// 7 those of alpha_hi. Slot 5 is thus channel 1 of alpha_hi, and its map holds byte 5 + 1 = 6.
TEST_F(SceneBuild, BlendImagesAndMaterialSlots) {
  write_terrain(missions() / "t.ter", 2, flat_ground, {"ground/grass", "", "", "", "", "ground/rock"});
  // The material names carry no extension; the loader finds the .png by itself. The 4 x 4 picture
  // ends up as 512 x 512 like the grey placeholders. ground/rock is left out on purpose to provoke
  // the warning.
  bv_render::testing::write_png(root() / "ground/grass.png", bv_render::testing::solid_image(4, 4, 3, {10, 20, 30, 255}));
  ::testing::internal::CaptureStderr();
  const auto s = build({terrain()});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->alpha_lo.size(), 4u * 4u * 4u);
  for (std::size_t p = 0; p < 16; ++p) {
    EXPECT_EQ(s->alpha_lo[p * 4], 1);  // slot 0's map in R
    // The bytes are unsigned and are added as int, so a sum of 0 proves that each of the three
    // channels is 0.
    EXPECT_EQ(s->alpha_lo[p * 4 + 1] + s->alpha_lo[p * 4 + 2] + s->alpha_lo[p * 4 + 3], 0);
    EXPECT_EQ(s->alpha_hi[p * 4 + 1], 6);  // slot 5's map in G
    EXPECT_EQ(s->alpha_hi[p * 4] + s->alpha_hi[p * 4 + 2] + s->alpha_hi[p * 4 + 3], 0);
  }
  ASSERT_EQ(s->materials.size(), 8u);
  EXPECT_EQ(s->materials[0][0], 10);
  // Unnamed slots and the slot whose file is missing get the same placeholder, 128 in all four
  // channels, so each slot has an image of the same size.
  for (std::size_t k = 1; k < 8; ++k) EXPECT_EQ(s->materials[k], std::vector<std::uint8_t>(512 * 512 * 4, 128)) << k;
  EXPECT_EQ(s->material_paths[0], root() / "ground/grass.png");
  // No path is recorded for slot 5 either: a path stands for a picture that was really loaded, not
  // for a name in the terrain file.
  for (std::size_t k = 1; k < 8; ++k) EXPECT_EQ(s->material_paths[k], std::nullopt) << k;
  EXPECT_NE(err.find("warning: texture not found: " + (root() / "ground/rock").string() + "\n"), std::string::npos)
      << err;
}

TEST_F(SceneBuild, AnAlphaMapOfTheWrongLengthIsLeftOutWithAMessage) {
  // A parsed terrain file always has S x S bytes per map; a terrain built otherwise must not
  // read or write past the images.
  scene::Scene s;
  // The terrain is filled in by hand and given straight to build_terrain, since a trip through a
  // terrain file could not carry a map of the wrong length.
  s.terrain.block_shift = 2;
  s.terrain.heights.assign(16, 0);
  s.terrain.materials.assign(16, 0);
  // One byte more than the 16 samples. The correct map beside it, in slot 2, shows that only the
  // faulty one is dropped.
  s.terrain.alpha[1] = std::vector<std::uint8_t>(17, 9);
  s.terrain.alpha[2] = std::vector<std::uint8_t>(16, 7);
  ::testing::internal::CaptureStderr();
  // The last argument is the name that the warning starts with. The terrain object supplies the
  // settings, and the samples come from the scene itself.
  ASSERT_TRUE(scene::parts::build_terrain(s, root(), missions(), terrain(), "t.ter"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("warning: t.ter: alpha map 1 holds 17 bytes, not 4 x 4; left out\n"), std::string::npos) << err;
  for (std::size_t p = 0; p < 16; ++p) {
    EXPECT_EQ(s.alpha_lo[p * 4 + 1], 0);
    EXPECT_EQ(s.alpha_lo[p * 4 + 2], 7);
  }
}

// The three colour channels share one factor, 128 divided by their mean, so the hue is kept. For
// 200, 100, 30 the mean is 110 and the factor 1.1636, giving 232.7, 116.4 and 34.9, rounded to
// 233, 116 and 35. A mean of 0 allows no factor, so black stays black.
TEST_F(SceneBuild, DetailImageIsNormalisedToMidBrightness) {
  write_terrain(missions() / "t.ter", 2, flat_ground);
  bv_render::testing::write_png(root() / "d/dim.png", bv_render::testing::solid_image(4, 4, 4, {64, 64, 64, 7}));
  bv_render::testing::write_png(root() / "d/bright.png", bv_render::testing::solid_image(4, 4, 4, {200, 100, 30, 255}));
  bv_render::testing::write_png(root() / "d/black.png", bv_render::testing::solid_image(4, 4, 3, {0, 0, 0, 255}));
  struct Case {
    const char* file;
    std::array<std::uint8_t, 4> pixel;
  } cases[] = {
      {"d/dim.png", {128, 128, 128, 7}},      // doubled, alpha kept
      {"d/bright.png", {233, 116, 35, 255}},  // mean 110: x 128 / 110
      {"d/black.png", {0, 0, 0, 255}},        // mean 0: left as it is
  };
  for (const auto& c : cases) {
    auto t = terrain();
    t.fields.emplace_back("detail_texture", c.file);
    t.fields.emplace_back("macro_texture", c.file);
    const auto s = build({t});
    // The macro texture is checked only for being present; its pixels are not compared.
    ASSERT_TRUE(s && s->detail && s->macro_texture) << c.file;
    EXPECT_EQ((std::array<std::uint8_t, 4>{(*s->detail)[0], (*s->detail)[1], (*s->detail)[2], (*s->detail)[3]}),
              c.pixel)
        << c.file;
  }
  const auto none = build({terrain()});
  // Without the two fields both images stay unset; no placeholder is made for them, unlike for
  // materials.
  EXPECT_FALSE(none->detail || none->macro_texture);
}

// Each case adds objects to a plain terrain and states all resulting settings, so a value that
// changes one setting by mistake is noticed in the others. A value with too few numbers, or one
// that does not parse, leaves the default in place.
TEST_F(SceneBuild, SunFogAndNameFromTheFirstObjects) {
  write_terrain(missions() / "t.ter", 2, flat_ground);
  struct Case {
    const char* what;
    std::vector<SceneObject> extra;
    // Written as the mission would give it and normalised before the comparison. The default
    // points down at 45 degrees, with 0.7071 for both y and z.
    Vec3 direction;
    Vec3 colour;
    // Three numbers are enough for a fog colour, and the fourth then becomes 1. With only two, the
    // whole default of 0.7 in each channel stays, its fourth number included.
    std::array<float, 4> fog;
    float fog_distance, visible_distance;
    // Of the three bands in the Sky case only "40 1 95" is kept. The one starting with 0.5 and the
    // one whose third number, 0, is below its second, 10, are dropped.
    std::vector<scene::FogVolume> volumes;
    std::string name;
  } cases[] = {
      {"nothing", {}, {0, 0.70710677f, -0.70710677f}, {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f, 0.7f}, 100, 500, {}, ""},
      {"two-number direction, four-number colour",
       {object("Sun", {{"direction", "0 0"}, {"color", "0.1 0.2 0.3 0.4"}})},
       {0, 0.70710677f, -0.70710677f}, {0.1f, 0.2f, 0.3f}, {0.7f, 0.7f, 0.7f, 0.7f}, 100, 500, {}, ""},
      {"four-number direction",
       {object("sun", {{"direction", "0 0 -1 5"}})},
       {0, 0.70710677f, -0.70710677f}, {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f, 0.7f}, 100, 500, {}, ""},
      {"three-number fog colour and bands",
       {object("Sky", {{"fog_color", "0.1 0.2 0.3"}, {"fog_distance", "30"}, {"visible_distance", "x"},
                       {"fog_volume1", "0.5 0 10"}, {"fog_volume2", "50 10 0"}, {"fog_volume3", "40 1 95"}})},
       {0, 0.70710677f, -0.70710677f}, {0.7f, 0.7f, 0.7f}, {0.1f, 0.2f, 0.3f, 1.0f}, 30, 500, {{40, 1, 95}}, ""},
      {"two-number fog colour",
       {object("Sky", {{"fog_color", "0.1 0.2"}})},
       {0, 0.70710677f, -0.70710677f}, {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f, 0.7f}, 100, 500, {}, ""},
      {"two Info objects: the first counts, even without a name",
       {object("Info", {}), object("Info", {{"display_name", "Second"}})},
       {0, 0.70710677f, -0.70710677f}, {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f, 0.7f}, 100, 500, {}, ""},
      {"a name", {object("INFO", {{"display_name", "Hills"}})},
       {0, 0.70710677f, -0.70710677f}, {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f, 0.7f}, 100, 500, {}, "Hills"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SceneObject> objects{terrain()};
    objects.insert(objects.end(), c.extra.begin(), c.extra.end());
    const auto s = build(objects);
    ASSERT_TRUE(s) << s.error();
    // The expected direction goes through the same Sun::make as the scene's, so the exact
    // comparison is not upset by rounding in the normalisation.
    const Vec3 unit = bv_render::lighting::Sun::make(c.direction, {}, {}).direction;  // normalised
    EXPECT_EQ(s->sun.direction, unit);
    // sun_dir is the reverse of the direction in which the light travels, so it points towards the
    // sun.
    EXPECT_EQ(s->sun_dir, -unit);
    EXPECT_EQ(s->sun.colour, c.colour);
    // The fourth number of the sun's colour is not taken over: "0.1 0.2 0.3 0.4" still gives 1
    // here.
    EXPECT_EQ(s->sun_color[3], 1.0f);
    EXPECT_EQ(s->fog_color, c.fog);
    EXPECT_EQ(s->fog_distance, c.fog_distance);
    EXPECT_EQ(s->visible_distance, c.visible_distance);
    EXPECT_EQ(s->fog_volumes, c.volumes);
    EXPECT_EQ(s->display_name, c.name);
    // A Sky object may set only fog and distances; without a sky list or sprites it adds no
    // geometry.
    EXPECT_TRUE(s->sky_faces.empty() && s->sky_vertices.empty() && s->sky_sprites.empty());
    EXPECT_EQ(s->lightmap_size, 512u);
    EXPECT_EQ(s->lightmap_rgba.size(), 512u * 512u * 4u);
  }
}

// Only a zero, with or without blanks around it, and the word false in any letter case switch
// tiling off. Blanks are not removed before the word is compared, so " false" counts as on, and so
// does an empty value.
TEST(TileFlag, ZeroAndFalseAreOff) {
  struct Case {
    std::optional<std::string> value;
    bool tile;
  } cases[] = {{std::nullopt, false}, {" 0 ", false}, {"FALSE", false}, {" false", true},
               {"1", true},           {"yes", true},  {"", true}};
  for (const auto& c : cases) {
    SceneObject t = object("Terrain", {});
    // A missing field and an empty one are different cases: the first is off, the second on.
    if (c.value) t.fields.emplace_back("tile", *c.value);
    EXPECT_EQ(scene::parts::tile_flag(t), c.tile) << c.value.value_or("(missing)");
  }
}

// Shapes for the shape pass: props/box.dts (a flat square 2 m across, 1 m above its origin)
// and markers/flag.dts.
class ShapePass : public SceneBuild {
 protected:
  // Both files hold the same plate, so when a test places one and not the other, the folder in the
  // path is the only cause. The terrain is for tests that run the full build; pass() itself does
  // not load it.
  void SetUp() override {
    write_terrain(missions() / "t.ter", 6, flat_ground);
    const auto plate = bv_render::testing::plate_shape();
    bv_render::testing::write_shape(root() / "props/box.dts", plate);
    bv_render::testing::write_shape(root() / "markers/flag.dts", plate);
  }
  // Runs the shape pass alone, without terrain or lighting. Instances come back in the result,
  // while the spawn point and the embers are written into shell_.
  scene::parts::ShapePass pass(const std::vector<SceneObject>& objects, const std::vector<SceneObject>& defs = {}) {
    std::vector<const SceneObject*> pointers;
    for (const auto& o : objects) pointers.push_back(&o);
    // Starts each pass from an empty scene; otherwise embers and the spawn point of an earlier
    // call in the same test would still be there.
    shell_ = scene::Scene::empty();
    return scene::parts::shape_pass(shell_, root(), missions(), pointers, defs, keep_all);
  }
  scene::Scene shell_;
};

// A prop is placed when it has three position numbers and a shape file that exists inside the
// asset tree and outside the markers folder. The object's own shape field comes first, even when
// empty, and the definition's is used only when that field is absent. Paths and definition names
// are matched without regard to letter case. A refused prop is skipped and the pass goes on.
TEST_F(ShapePass, WhatPlacesAShapeAndWhatDoesNot) {
  const std::vector<SceneObject> defs{object("PropDef", {{"shape", "props/box.dts"}}, "crate")};
  struct Case {
    const char* what;
    SceneObject o;
    bool placed;
  } cases[] = {
      {"a prop with a shape", object("Prop", {{"position", "1 2 3"}, {"shape", "props/box.dts"}}), true},
      {"letter case of the path", object("Prop", {{"position", "1 2 3"}, {"shape", "PROPS/Box.dts"}}), true},
      {"two position numbers", object("Prop", {{"position", "1 2"}, {"shape", "props/box.dts"}}), false},
      {"the def's shape", object("Prop", {{"position", "1 2 3"}, {"def", "CRATE"}}), true},
      {"an empty shape, whatever the def", object("Prop", {{"position", "1 2 3"}, {"def", "crate"}, {"shape", ""}}), false},
      {"a markers folder", object("Prop", {{"position", "1 2 3"}, {"shape", "markers/flag.dts"}}), false},
      {"a missing file", object("Prop", {{"position", "1 2 3"}, {"shape", "props/gone.dts"}}), false},
      {"a path leaving the tree", object("Prop", {{"position", "1 2 3"}, {"shape", "../props/box.dts"}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pass({c.o}, defs).instances.size(), c.placed ? 1u : 0u) << c.what;
  }
}

// Prop casts a static shadow by its class alone, PowerUp only if its definition says so with
// "TRUE" or "1", and Boost does not cast one even with a definition that asks for it. "no" counts
// as off, so a value that is merely not zero is not enough.
TEST_F(ShapePass, StaticShadowsByClassAndDef) {
  const std::vector<SceneObject> defs{object("PowerUpDef", {{"shape", "props/box.dts"}, {"static_shadow", "TRUE"}}, "a"),
                                      object("PowerUpDef", {{"shape", "props/box.dts"}, {"static_shadow", "1"}}, "b"),
                                      object("PowerUpDef", {{"shape", "props/box.dts"}, {"static_shadow", "0"}}, "c"),
                                      object("PowerUpDef", {{"shape", "props/box.dts"}, {"static_shadow", "no"}}, "d"),
                                      object("PowerUpDef", {{"shape", "props/box.dts"}}, "e")};
  struct Case {
    const char* class_name;
    const char* def;
    bool shadow;
  } cases[] = {{"PowerUp", "a", true}, {"powerup", "b", true}, {"PowerUp", "c", false}, {"PowerUp", "d", false},
               {"PowerUp", "e", false}, {"PowerUp", "", false}, {"PROP", "", true}, {"Boost", "a", false}};
  for (const auto& c : cases) {
    // The shape is set on the object itself, so it is placed even without a definition and the
    // shadow flag is the only thing that varies.
    SceneObject o = object(c.class_name, {{"position", "0 0 0"}, {"shape", "props/box.dts"}});
    if (*c.def) o.fields.emplace_back("def", c.def);
    const auto p = pass({o}, defs);
    ASSERT_EQ(p.instances.size(), 1u) << c.class_name << " " << c.def;
    EXPECT_EQ(p.instances[0].static_shadow, c.shadow) << c.class_name << " " << c.def;
  }
}

// The 16 numbers are four groups of four: the images of the x, y and z axes, then the position 4,
// 5, 6 with a closing 1. A rotation without exactly usable axis and angle counts as none, and a
// scale of a single number counts as 1 in each direction, not as a uniform factor.
TEST_F(ShapePass, RotationScaleAndPlacement) {
  struct Case {
    const char* rotation;
    const char* scale;
    std::array<float, 16> transform;
  } cases[] = {
      // 90 degrees about z, in the negative sense: x goes to -y.
      {"0 0 1 90", "1 1 1", {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}},
      {"0 0 0 90", "2", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}},  // zero axis; one scale number
      {"0 0 1", "1 2 3", {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1}},  // three rotation numbers
  };
  for (const auto& c : cases) {
    const auto p = pass({object("Prop", {{"position", "4 5 6"}, {"rotation", c.rotation}, {"scale", c.scale},
                                         {"shape", "props/box.dts"}, {"light_boost", "0.5"}, {"tree_lighting", "1"}})});
    ASSERT_EQ(p.instances.size(), 1u);
    // The tolerance is needed because the cosine of 90 degrees in floating point is not exactly 0.
    for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(p.instances[0].transform[k], c.transform[k], 1e-6f) << c.rotation << " " << k;
    EXPECT_EQ(p.instances[0].path, root() / "props/box.dts");
    EXPECT_EQ(p.instances[0].light_boost, 0.5f);
    EXPECT_TRUE(p.instances[0].tree_lighting);
  }
}

// The spawn point is the first object whose class is spelled exactly SpawnPoint and that has three
// position numbers. The lower-case one at 9 9 9 comes earlier and is passed over, so letter case
// matters here, unlike for Wisp and its kind.
TEST_F(ShapePass, EmbersAndTheFirstSpawnPoint) {
  pass({object("spawnpoint", {{"position", "9 9 9"}}), object("SpawnPoint", {{"position", "1 2 3"}}),
        object("SpawnPoint", {{"position", "4 5 6"}}), object("SpawnPoint", {{"position", "7 8"}}),
        object("Wisp", {{"position", "1 1 1"}, {"kind", "EMBER"}}),
        object("wisp", {{"position", "2 2 2"}, {"kind", "ember"}, {"size", "3"}}),
        object("Wisp", {{"position", "3 3 3"}, {"kind", "spark"}}), object("Wisp", {{"position", "3 3"}, {"kind", "ember"}})});
  EXPECT_EQ(shell_.spawn, (Vec3{1, 2, 3}));
  // Embers keep the order of the objects, and the size is 1 when no field gives it. The spark and
  // the wisp with two position numbers are left out.
  const std::vector<std::pair<Vec3, float>> embers{{{1, 1, 1}, 1.0f}, {{2, 2, 2}, 3.0f}};
  EXPECT_EQ(shell_.embers, embers);
}

// The filter takes away what is seen, not what is computed: a hidden prop still counts as a
// caster, keeps its place in the instance list and receives light.
TEST_F(ShapePass, AHiddenCasterStillShadowsAndIsLit) {
  // Two plates 4 m across, 1 m above their origins, one hidden by the filter; the sun straight
  // overhead. BV_LIGHTING_LOG set but empty still prints.
  bv_render::testing::write_shape(root() / "props/big.dts", bv_render::testing::plate_shape(2.0f, 1.0f));
  const std::vector<SceneObject> objects{
      terrain("8", "missions/t.ter"), object("Sun", {{"direction", "0 0 -1"}, {"color", "0.7 0.7 0.7"}}),
      object("Prop", {{"position", "0 0 4"}, {"shape", "props/big.dts"}}, "shown"),
      object("Prop", {{"position", "100 0 4"}, {"shape", "props/big.dts"}}, "hidden")};
  ::setenv("BV_LIGHTING_LOG", "", 1);
  ::testing::internal::CaptureStderr();
  // The filter goes by name, as the two props are otherwise alike but for their position.
  const auto s = build(objects, {}, [](const SceneObject& o) { return o.name != "hidden"; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("BV_LIGHTING_LOG");
  ASSERT_TRUE(s) << s.error();
  EXPECT_NE(err.find("lighting: 512\u00b2 lightmap, 2 casters, 2 shapes\n"), std::string::npos) << err;
  EXPECT_NE(err.find("lighting: baked in "), std::string::npos) << err;

  // The hidden prop keeps index 1, so instances stay in line with the placed objects; only its
  // model matrix is replaced.
  ASSERT_EQ(s->shapes.instances.size(), 2u);
  EXPECT_EQ(s->shapes.instances[1].model, shapes_zero());
  // One entry for the shape file, although two props refer to it.
  EXPECT_EQ(s->prop_shapes.size(), 1u);
  EXPECT_EQ(s->prop_shapes[0].first, root() / "props/big.dts");
  // Both shadows are in the lightmap; both instances got a light factor (a plate lies in no
  // shadow but its own).
  const float open = s->shape_light({50, 50, 0});
  // The ground at (50, 50) is far from both plates, so it gives the lit value against which the
  // two shadowed points stand out.
  EXPECT_GT(open, 0.5f);
  EXPECT_FLOAT_EQ(s->shape_light({0, 0, 0}), 0.0f);
  EXPECT_FLOAT_EQ(s->shape_light({100, 0, 0}), 0.0f);
  for (const auto& i : s->shapes.instances) EXPECT_GT(i.light[0], 0.5f);
  EXPECT_GT(s->bake_time.count(), 0);
}

// The empty scene still fills its buffers and images with something small: one triangle 10,000 m
// down, a 2 x 2 blend image with all weights at 255 in the first four channels, and a 2 x 2 white
// lightmap.
TEST(SceneEmpty, IsWellFormed) {
  const auto s = scene::Scene::empty();
  EXPECT_EQ(s.terrain.size(), 2u);
  // Coordinates beyond the 2 samples a side, negative ones too, are valid for a height query.
  EXPECT_EQ(s.terrain.height(5, -3), 0.0f);
  ASSERT_EQ(s.terrain_vertices.size(), 3u);
  EXPECT_EQ(s.terrain_vertices[1].position, (std::array<float, 3>{1, 0, -10000}));
  EXPECT_EQ(s.terrain_indices, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(s.alpha_lo, std::vector<std::uint8_t>(16, 255));
  EXPECT_EQ(s.alpha_hi, std::vector<std::uint8_t>(16, 0));
  ASSERT_EQ(s.materials.size(), 2u);
  EXPECT_EQ(s.materials[0].size(), 512u * 512u * 4u);
  EXPECT_EQ(s.material_paths.size(), 2u);
  EXPECT_EQ(s.shapes.layers.size(), 1u);
  EXPECT_TRUE(s.shapes.batches.empty());
  EXPECT_EQ(s.lightmap.texels.size(), 4u);
  EXPECT_EQ(s.lightmap_rgba, std::vector<std::uint8_t>(16, 255));
  EXPECT_EQ(s.visible_distance, 1000000.0f);
  EXPECT_EQ(s.fog_color, (std::array<float, 4>{0, 0, 0, 0}));
  // With the ambient already at full there is nothing left for direct light. The result has to be
  // a plain 0; a NaN would fail this comparison.
  EXPECT_FLOAT_EQ(s.shape_light({3, 4, 5}), 0.0f);  // white sample, full ambient
}

// shape_light reports only what the lightmap sample holds beyond the ambient, so the same sample
// gives different results as the ambient changes.
TEST(ShapeLight, DirectLightAboveTheAmbient) {
  auto s = scene::Scene::empty();
  s.sun.ambient = {0, 0, 0};
  EXPECT_FLOAT_EQ(s.shape_light({0, 0, 0}), 1.0f);  // white sample, no ambient
  s.sun.ambient = {0.5f, 0.5f, 0.5f};
  // The count stays at 4, matching the 2 x 2 lightmap of the empty scene; only the brightness
  // changes.
  s.lightmap.texels.assign(4, {0.5f, 0.5f, 0.5f});
  EXPECT_FLOAT_EQ(s.shape_light({0, 0, 0}), 0.0f);  // sample equals the ambient
}

TEST(LoadMaterial, GreyForEmptyAndMissingPaths) {
  const std::vector<std::uint8_t> grey(512 * 512 * 4, 128);
  ::testing::internal::CaptureStderr();
  // An empty path means that no material was asked for, so it gives the placeholder without a
  // warning, whereas a path that finds no file is reported.
  EXPECT_EQ(scene::load_material(""), grey);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(scene::load_material("/nowhere/rock"), grey);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "warning: texture not found: /nowhere/rock\n");
}

}  // namespace
