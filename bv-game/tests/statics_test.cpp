/*
 * Checks how a model shape becomes collision triangles, how those are placed in the world and how
 * a shape file is found in an asset tree. The shapes are built in memory: from_shape picks the
 * triangles out, and StaticObject then moves them by an Affine and derives normals and bounds. The
 * loading tests write the same shape to a temporary directory and read it back through load_shape,
 * so the expected triangle count of 4 holds on both paths.
 */
#include "bv_game/mission.hpp"
#include "bv_game/statics.hpp"

#include <bv_assets/testing/dts_writer.hpp>

#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace bv_game::statics;
using bv_assets::dts::MeshKind;
using bv_assets::dts::Shape;

// Two chained nodes one unit apart (world z 1 and 2), each with a unit quad object; the
// second detail level is renamed to a collision level.
Shape collision_shape() {
  Shape s = bv_assets::testing::sample_shape(24, 2);
  s.details[1].name = "Collision-1";
  s.names.push_back("Collision-1");
  return s;
}

// Two objects with one quad each give 2 * 2 = 4 triangles in object order, so triangle 2 is the
// first one of the upper quad, at z 2.
TEST(StaticShape, TakesTrianglesOfCollisionLevelsInTheDefaultPose) {
  const StaticShape c = StaticShape::from_shape(collision_shape());
  ASSERT_EQ(c.triangles.size(), 4u);
  EXPECT_EQ(c.triangles[0][0], (Vec3{-1, -1, 1}));
  EXPECT_EQ(c.triangles[2][0], (Vec3{-1, -1, 2}));
  // The shape's bounds grown to hold the triangles.
  EXPECT_EQ(c.bounds.min, (Vec3{-1, -1, 0}));
  EXPECT_EQ(c.bounds.max, (Vec3{1, 1, 2}));
}

TEST(StaticShape, SkipsDecalsBadIndicesAndOtherLevels) {
  // Meshes lie per object with one entry per detail level, so the collision meshes are 0 * 2 + 1 =
  // 1 and 1 * 2 + 1 = 3. Vertex 9 spoils just the first triangle of mesh 3; the second, 0 2 3,
  // survives and ends in vertex 3 at (-1, 1, 2).
  Shape s = collision_shape();
  s.meshes[1].kind = MeshKind::Decal;     // object 0's collision mesh
  s.meshes[3].indices = {0, 1, 9, 0, 2, 3};  // object 1: first triangle out of range
  const StaticShape c = StaticShape::from_shape(s);
  ASSERT_EQ(c.triangles.size(), 1u);
  EXPECT_EQ(c.triangles[0][2], (Vec3{-1, 1, 2}));

  // An object detail past the object's meshes is skipped.
  s = collision_shape();
  s.details[1].object_detail = 2;
  EXPECT_TRUE(StaticShape::from_shape(s).triangles.empty());
  // "collision" must begin the name.
  s = collision_shape();
  s.details[1].name = "LOScollision";
  EXPECT_TRUE(StaticShape::from_shape(s).triangles.empty());
}

TEST(StaticObject, PlacesTrianglesAndFallsBackToTransformedBounds) {
  auto shape = std::make_shared<const StaticShape>(StaticShape::from_shape(collision_shape()));
  bv_game::geom::Affine t;
  t.translation = Vec3{10, 0, 0};
  const StaticObject placed(shape, t);
  ASSERT_EQ(placed.triangles.size(), 4u);
  EXPECT_EQ(placed.triangles[0][0], (Vec3{9, -1, 1}));
  EXPECT_EQ(placed.normals[0], (Vec3{0, 0, 1}));
  // The placed bounds come from the triangles and not from the shape's bounds, which begin at z 0:
  // the lowest triangle lies at z 1.
  EXPECT_EQ(placed.bounds.min, (Vec3{9, -1, 1}));
  EXPECT_EQ(placed.bounds.max, (Vec3{11, 1, 2}));
  EXPECT_FALSE(placed.owner);

  // No collision level: no triangles, the shape's own bounds, placed.
  auto bare = std::make_shared<const StaticShape>(
      StaticShape::from_shape(bv_assets::testing::sample_shape(24, 2)));
  EXPECT_TRUE(bare->triangles.empty());
  EXPECT_EQ(bare->bounds.max, (Vec3{1, 1, 1}));
  const StaticObject empty(bare, t);
  EXPECT_EQ(empty.bounds.min, (Vec3{9, -1, 0}));
  EXPECT_EQ(empty.bounds.max, (Vec3{11, 1, 1}));

  // A degenerate triangle gets a zero normal.
  auto flat = std::make_shared<StaticShape>();
  flat->triangles.push_back({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{2, 0, 0}});
  EXPECT_EQ(StaticObject(flat, t).normals[0], (Vec3{}));
}

class LoadShape : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "Shapes" / "Props");
    const auto bytes = bv_assets::testing::write_shape(collision_shape());
    std::ofstream(root_ / "Shapes" / "Props" / "Rock.DTS", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(root_ / "Shapes" / "junk.dts") << "not a shape";
  }
  // Must stay declared before root_, which is initialised from it.
  bv_base::testing::TempDir tmp_{"load_shape"};
  std::filesystem::path root_ = tmp_.path();
};

// Either kind of slash works, and a leading slash still means the asset root.
TEST_F(LoadShape, FindsTheFileWhateverItsCase) {
  const auto shape = bv_game::mission::load_shape(root_, "shapes\\props\\rock.dts");
  ASSERT_TRUE(shape);
  EXPECT_EQ(StaticShape::from_shape(*shape).triangles.size(), 4u);
  EXPECT_TRUE(bv_game::mission::load_shape(root_, "/SHAPES/PROPS/ROCK.dts"));
}

TEST_F(LoadShape, MissingInvalidOrOutsideSaysWhy) {
  struct Case {
    std::filesystem::path root;
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {root_, "shapes/missing.dts", "no such file"},
      // "not a shape": its first bytes read as version 0x6f6e, exporter 0x2074.
      {root_, "shapes/junk.dts", "unsupported dts version 28526 (exporter 8308)"},
      {root_, "shapes/props", "not a file"},
      {root_, "", "not a file"},  // the asset root itself
      {root_ / "Shapes", "../Shapes/Props/Rock.DTS", "the name leaves the asset tree"},
      {root_, ".//" + (root_ / "Shapes/Props/Rock.DTS").string(), "the name leaves the asset tree"},
  };
  // The last two names lead to a file that exists, so their error comes from the path check and
  // not from a failed lookup.
  for (const Case& c : cases) {
    const auto shape = bv_game::mission::load_shape(c.root, c.name);
    ASSERT_FALSE(shape) << c.name;
    EXPECT_EQ(shape.error(), c.error) << c.name;
  }
}

// A name with "./" starts at the mission's directory, any other at the asset root. The last name
// would climb out of Shapes and come back to the same rock, yet it is refused.
TEST_F(LoadShape, DotSlashNamesAreLookedUpBesideTheMission) {
  const auto mission_dir = root_ / "Shapes";
  EXPECT_TRUE(bv_game::mission::load_shape(root_, mission_dir, "./props/rock.dts"));
  EXPECT_TRUE(bv_game::mission::load_shape(root_, mission_dir, "shapes/props/rock.dts"));
  const auto outside = bv_game::mission::load_shape(root_, mission_dir, "./../Shapes/Props/Rock.DTS");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "the name leaves the asset tree");
}

}  // namespace
