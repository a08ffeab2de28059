// Sky faces from material lists, seam matching, sprites and the box mesh.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_base/angle.hpp"
#include "bv_base/hash.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/sky.hpp"
#include "bv_render/testing/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace sky = bv_render::sky;
using bv_render::scene::Image;
using bv_render::testing::write_file;

class SkyList : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }
  bv_base::testing::TempDir dir_{"sky-list"};
};

// A list counts only if its first five names all stay inside the list's folder. Blank lines,
// indents and carriage returns are dropped before counting, and names after the fifth are ignored.
// One bad name rejects the whole list, not just its face.
TEST_F(SkyList, FiveNamesInTheListsFolder) {
  const fs::path sky_dir = root() / "sky";
  std::array<fs::path, 5> want;
  for (int i = 0; i < 5; ++i) want[static_cast<std::size_t>(i)] = sky_dir / ("f" + std::to_string(i) + ".png");
  struct Case {
    const char* what;
    std::string text;
    bool faces;
  } cases[] = {
      {"clean", "f0.png\nf1.png\nf2.png\nf3.png\nf4.png\n", true},
      {"Windows line ends, blank lines, indents, a sixth name",
       "\r\n  f0.png\r\n\r\n\tf1.png \r\nf2.png\r\nf3.png\r\nf4.png\r\nextra.png\r\n", true},
      {"four names", "f0.png\nf1.png\nf2.png\nf3.png\n", false},
      {"a name leaving the folder", "f0.png\n../f1.png\nf2.png\nf3.png\nf4.png\n", false},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so the lookup is the same and only the text differs.
    write_file(sky_dir / "day.dml", c.text);
    const auto bases = sky::sky_bases(root(), root() / "missions", "sky/day.dml");
    if (c.faces) {
      EXPECT_EQ(bases, want) << c.what;
    } else {
      EXPECT_EQ(bases, std::nullopt) << c.what;
    }
  }
  // "./" names are in the mission's folder; other names in the asset tree.
  write_file(root() / "missions/local.dml", "a\nb\nc\nd\ne\n");
  const auto local = sky::sky_bases(root(), root() / "missions", "./local.dml");
  ASSERT_TRUE(local);
  // The names of the list follow its own folder, here missions, and need not exist as files for
  // this step.
  EXPECT_EQ((*local)[4], root() / "missions/e");
}

// Two failures that both give no faces: a list that cannot be found is reported, one that is read
// but has too few names is not.
TEST_F(SkyList, AnUnreadableListWarnsAndGivesNoFaces) {
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(sky::load_faces(root(), root(), "sky/none.dml").empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: sky list not found: " + (root() / "sky/none.dml").string() + "\n");
  write_file(root() / "sky/four.dml", "a\nb\nc\nd\n");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(sky::load_faces(root(), root(), "sky/four.dml").empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // silently none
}

// An entry is a file name and three numbers: two angles in degrees and a radius. Entries are split
// at semicolons, and the limit of two counts only valid ones, so a malformed entry does not use up
// a place.
TEST_F(SkyList, SpritesFromTheValue) {
  struct Case {
    const char* what;
    const char* value;
    std::vector<float> sizes_degrees;
  } cases[] = {
      {"two entries around an empty piece", "sun.png 90 0 5;; moon.png 0 90 3", {5, 3}},
      {"five tokens skipped, the next takes its place", "a.png 1 2 3 4; b.png 0 0 2; c.png 0 0 7", {2, 7}},
      {"a third entry ignored", "a 0 0 1; b 0 0 2; c 0 0 3", {1, 2}},
      {"a radius that is not a number", "a 0 0 x; b 0 0 4", {4}},
      {"empty", "", {}},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    const auto sprites = sky::sky_sprites(root(), root(), c.value);
    ASSERT_EQ(sprites.size(), c.sizes_degrees.size()) << c.what;
    for (std::size_t i = 0; i < sprites.size(); ++i) {
      // Sizes are given in degrees and kept in radians: 5 becomes about 0.0873.
      EXPECT_FLOAT_EQ(sprites[i].size, c.sizes_degrees[i] * bv_base::angle::kDegToRad) << c.what;
      // None of the named pictures exists, yet each sprite has a full 512 x 512 image, so a
      // missing file does not remove it.
      EXPECT_EQ(sprites[i].image.size(), 512u * 512u * 4u);
    }
  }
  // An azimuth of 90 at elevation 0 points along +x. An elevation of 90 points straight up,
  // whatever the azimuth, here 33.
  const auto dirs = sky::sky_sprites(root(), root(), "a 90 0 1; b 33 90 1");
  ::testing::internal::GetCapturedStderr();
  EXPECT_NEAR(dirs[0].dir.x, 1.0f, 1e-6f);
  EXPECT_NEAR(dirs[0].dir.y, 0.0f, 1e-6f);
  EXPECT_NEAR(dirs[0].dir.z, 0.0f, 1e-6f);
  EXPECT_NEAR(dirs[1].dir.x, 0.0f, 1e-6f);
  EXPECT_NEAR(dirs[1].dir.z, 1.0f, 1e-6f);
}

TEST(SkyMesh, ThirtyVerticesTwoTrianglesAFace) {
  using V = bv_render::scene::SkyVertex;
  // Four sides and a top, with no face below: 5 x 6 = 30 vertices. Faces 0 to 3 look towards +y,
  // +x, -y and -x, and face 4 lies at z = 1. The last number of a vertex is its face, and the
  // comparison is exact, so order and winding count too.
  const std::vector<V> want{
      {{-1, 1, 1}, {0, 0}, 0},   {{1, 1, 1}, {1, 0}, 0},   {{1, 1, -1}, {1, 1}, 0},
      {{-1, 1, 1}, {0, 0}, 0},   {{1, 1, -1}, {1, 1}, 0},  {{-1, 1, -1}, {0, 1}, 0},
      {{1, 1, 1}, {0, 0}, 1},    {{1, -1, 1}, {1, 0}, 1},  {{1, -1, -1}, {1, 1}, 1},
      {{1, 1, 1}, {0, 0}, 1},    {{1, -1, -1}, {1, 1}, 1}, {{1, 1, -1}, {0, 1}, 1},
      {{1, -1, 1}, {0, 0}, 2},   {{-1, -1, 1}, {1, 0}, 2}, {{-1, -1, -1}, {1, 1}, 2},
      {{1, -1, 1}, {0, 0}, 2},   {{-1, -1, -1}, {1, 1}, 2}, {{1, -1, -1}, {0, 1}, 2},
      {{-1, -1, 1}, {0, 0}, 3},  {{-1, 1, 1}, {1, 0}, 3},  {{-1, 1, -1}, {1, 1}, 3},
      {{-1, -1, 1}, {0, 0}, 3},  {{-1, 1, -1}, {1, 1}, 3}, {{-1, -1, -1}, {0, 1}, 3},
      {{-1, -1, 1}, {0, 1}, 4},  {{1, -1, 1}, {1, 1}, 4},  {{1, 1, 1}, {1, 0}, 4},
      {{-1, -1, 1}, {0, 1}, 4},  {{1, 1, 1}, {1, 0}, 4},   {{-1, 1, 1}, {0, 0}, 4},
  };
  EXPECT_EQ(sky::sky_mesh(), want);
}

// Five faces of `size` pixels, face f filled with grey level base + 20 x f, alpha 200.
std::vector<Image> faces(std::uint32_t size, std::uint8_t base, std::uint8_t step = 20) {
  std::vector<Image> out;
  for (std::uint8_t f = 0; f < 5; ++f) {
    Image image(std::size_t{size} * size * 4, static_cast<std::uint8_t>(base + step * f));
    // The fill above also wrote the grey level into the alpha bytes. Giving them a level of their
    // own shows whether seam matching touches them.
    for (std::size_t i = 3; i < image.size(); i += 4) image[i] = 200;
    out.push_back(std::move(image));
  }
  return out;
}

// Neighbouring faces start 20 levels apart, 40 against 60 at the first seam, and must end within 1
// of each other.
TEST(MatchSeams, EvensOutSideSeamsAndLeavesAlpha) {
  const std::uint32_t size = 64;
  auto sky = faces(size, 40);
  sky::match_seams(sky, size);
  const auto px = [&](std::size_t f, std::uint32_t x, std::uint32_t y, int c) {
    return sky[f][(std::size_t{y} * size + x) * 4 + static_cast<std::size_t>(c)];
  };
  // Below the top w = 4 rows, face 0's right column meets face 1's left column.
  for (std::uint32_t y = 4; y < size; ++y) {
    // The top rows are left out because there the side faces also meet the top face, which pulls
    // their colours another way.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px(0, size - 1, y, c), px(1, 0, y, c), 1) << y;
  }
  EXPECT_EQ(px(0, size / 2, size / 2, 0), 40);  // the middle of a face is untouched
  for (const auto& face : sky) {
    for (std::size_t i = 3; i < face.size(); i += 4) ASSERT_EQ(face[i], 200);
  }
}

// Matching works in place and has no error result, so input it cannot use must come back byte for
// byte the same: fewer than five faces, a size that is too small, or a size that disagrees with
// the length of the images.
TEST(MatchSeams, LeavesEqualFacesAndBadSizesAlone) {
  // A step of 0 makes the five faces equal, so there is no difference to spread.
  auto same = faces(64, 90, 0);
  const auto before = same;
  sky::match_seams(same, 64);
  EXPECT_EQ(same, before);
  for (const std::uint32_t size : {7u, 64u}) {
    auto small = faces(7, 10);
    const auto kept = small;
    sky::match_seams(small, size);  // 7 is too small; 64 does not match the faces' length
    EXPECT_EQ(small, kept) << size;
  }
  auto four = faces(8, 10);
  four.pop_back();
  const auto kept = four;
  sky::match_seams(four, 8);
  EXPECT_EQ(four, kept);
  auto eight = faces(8, 10);  // the smallest size that is matched: w = 2, r = 1, w2 = 2
  sky::match_seams(eight, 8);
  EXPECT_NE(eight, faces(8, 10));
}

TEST(MatchSeams, NoisyFacesGiveTheSameBytesAsBefore) {
  // Every texel of five noisy faces, hashed: the band near the edges is worked on apart from the
  // rest of each face, and corners meet two seams, so a texel mapped to the wrong place shows.
  for (const auto& [size, want] : {std::pair{8u, 0x27a435919f36df07ull}, std::pair{64u, 0xae3a4c0c7d3792eaull}}) {
    std::vector<Image> sky(5);
    // The seed restarts for each size but runs on from face to face, so the five faces differ and
    // each size gives the same bytes on each run.
    std::uint32_t noise = 1;
    for (auto& face : sky) {
      face.resize(std::size_t{size} * size * 4);
      for (auto& byte : face) {
        noise = noise * 1664525u + 1013904223u;
        // Takes the top byte, as the low bits of such a generator repeat after short periods. The
        // multiplication wraps at 32 bits, which is well defined for unsigned numbers.
        byte = static_cast<std::uint8_t>(noise >> 24);
      }
    }
    sky::match_seams(sky, size);
    // One hash runs through all the faces in order, so bytes that end up in the wrong face change
    // it as well as wrong values do.
    std::uint64_t hash = bv_base::hash::kFnv64Offset;
    for (const auto& face : sky) {
      for (const std::uint8_t byte : face) hash = bv_base::hash::fnv1a64_byte(hash, byte);
    }
    EXPECT_EQ(hash, want) << size;
  }
}

// Near an end the average covers only the values that exist and divides by their number. With
// radius 1 the first is (0 + 3) / 2 = 1.5, the second (0 + 3 + 6) / 3 = 3 and the last (6 + 9) / 2
// = 7.5. Radius 0 returns the input.
TEST(BoxFilter, CentredAverageThatShrinksAtTheEnds) {
  const std::vector<float> v{0, 3, 6, 9};
  EXPECT_EQ(sky::box_filter(v, 1), (std::vector<float>{1.5f, 3.0f, 6.0f, 7.5f}));
  EXPECT_EQ(sky::box_filter(v, 0), v);
}

}  // namespace
