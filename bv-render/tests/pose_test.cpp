// Shape poses: rigs and their instance matrices, node transforms, sequence queries and the
// parsed-shape cache.
#include <cmath>
#include <future>
#include <latch>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_assets/mods.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/pose.hpp"
#include "bv_render/testing/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace pose = bv_render::pose;
namespace dts = bv_assets::dts;
using bv_assets::math::Quat;
using bv_assets::math::Vec3;
using pose::Mat4;

constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kHalfSqrt2 = 0.70710678f;

Mat4 translation(float x, float y, float z) {
  Mat4 m = kIdentity;
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// The rotation part as the shape format defines it, from bv-assets.
Mat4 rotation(Quat q) {
  const auto t = dts::local_transform(q, {});
  Mat4 m = kIdentity;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[static_cast<std::size_t>(c * 4 + r)] = t.m[r][c];
  }
  return m;
}

void expect_near(const Mat4& got, const Mat4& want, float tolerance = 1e-5f) {
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
}

dts::Node node(std::string name, std::optional<std::uint32_t> parent, Vec3 translation = {},
               Quat rotation = Quat::identity()) {
  return dts::Node{std::move(name), parent, rotation, translation};
}

dts::Object object(std::string name, std::optional<std::uint32_t> node, float visibility = 1.0f) {
  return dts::Object{std::move(name), node, 0, 0, visibility};
}

dts::Material material(std::string name, std::uint32_t flags = 0) {
  dts::Material m;
  m.name = std::move(name);
  m.flags = flags;
  return m;
}

// A sequence over one visibility member whose table holds 10, 20, 30, 40 at key frames 0..3:
// the level read back shows which key frames were blended and by how much.
dts::Shape keyed_shape(std::uint32_t keyframes, bool cyclic) {
  dts::Shape s;
  s.nodes = {node("root", std::nullopt)};
  s.objects = {object("lamp", 0u)};
  s.object_state_visibility = {10.0f, 20.0f, 30.0f, 40.0f};
  dts::Sequence q;
  q.name = "Blink";
  q.flags = cyclic ? 0x10 : 0;
  q.keyframe_count = keyframes;
  q.duration = 2.0f;
  q.visibility_members = {0};
  s.sequences = {q};
  return s;
}

float level_at(const dts::Shape& s, float time) {
  const auto levels = pose::sequence_visibility_level_of(s, "blink", time);
  EXPECT_EQ(levels.size(), 1u);
  return levels.empty() ? -1.0f : levels.front().level;
}

TEST(SequenceKeys, PicksAndBlendsTheKeyFramesAroundTheTime) {
  struct Case {
    const char* what;
    std::uint32_t keyframes;
    bool cyclic;
    float u;  // time / duration
    float level;
  } cases[] = {
      {"cyclic 0.9 wraps to the first key: k0 3, k1 0, frac 0.6", 4, true, 0.9f, 40 * 0.4f + 10 * 0.6f},
      {"non-cyclic 0.9: k0 2, k1 3, frac 0.7", 4, false, 0.9f, 30 * 0.3f + 40 * 0.7f},
      {"non-cyclic past the end holds the last key", 4, false, 1.5f, 40},
      {"non-cyclic before the start holds the first", 4, false, -3.0f, 10},
      {"cyclic -0.25 is 0.75", 4, true, -0.25f, 40},
      {"cyclic 2.25 is 0.25", 4, true, 2.25f, 20},
      {"one key frame, cyclic", 1, true, 0.6f, 10},
      {"one key frame", 1, false, 0.6f, 10},
      {"no key frame", 0, false, 0.6f, 10},
      {"a NaN time is 0", 4, false, std::nanf(""), 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(level_at(keyed_shape(c.keyframes, c.cyclic), c.u * 2.0f), c.level, 1e-4f);
  }
  const dts::Shape s = keyed_shape(4, true);
  EXPECT_NEAR(level_at(s, -0.5f), level_at(s, 1.5f), 1e-5f);
  EXPECT_TRUE(pose::sequence_visibility_level_of(s, "nope", 0.5f).empty());
}

TEST(SequenceKeys, MembersOutsideTheTablesAreSkipped) {
  dts::Shape s = keyed_shape(4, false);
  s.objects.push_back(object("second", 0u));
  s.sequences[0].visibility_members = {0, 1, 7};  // member 1's rows are 4..7: past the table
  auto levels = pose::sequence_visibility_level_of(s, "BLINK", 0.0f);
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].object, "lamp");
  s.sequences[0].base_object_state = 1;  // rows 1..4 for member 0: key frame 3 is past the table
  EXPECT_EQ(pose::sequence_visibility_level_of(s, "blink", 2.0f).size(), 0u);
  EXPECT_EQ(pose::sequence_visibility_level_of(s, "blink", 0.0f).size(), 1u);  // k1 = 1: inside
}

TEST(SequenceVisibility, VisibleAboveZero) {
  dts::Shape s = keyed_shape(2, false);
  s.objects = {object("Shown", 0u), object("Gone", 0u)};
  s.object_state_visibility = {1.0f, 0.0f, 0.0f, 0.0f};  // member 0: 1 then 0; member 1: 0, 0
  s.sequences[0].visibility_members = {0, 1};
  EXPECT_EQ(pose::sequence_visibility_of(s, "blink", 1.0f),
            (std::vector<pose::ObjectVisible>{{"Shown", true}, {"Gone", false}}));
  EXPECT_EQ(pose::sequence_visibility_of(s, "blink", 2.0f),
            (std::vector<pose::ObjectVisible>{{"Shown", false}, {"Gone", false}}));
}

// Nodes "Eye" and "eye", both animated by "Look": a rotation, a translation and a uniform scale.
dts::Shape look_shape() {
  dts::Shape s;
  s.nodes = {node("eye", std::nullopt, {0, 0, 5}), node("Eye", std::nullopt, {1, 0, 0})};
  const Quat quarter{0, 0, kHalfSqrt2, kHalfSqrt2};  // 90 degrees about z
  // Key 1 of node 0 is stored negated: the blend must take the shorter arc.
  s.node_rotations = {Quat::identity(), -quarter};
  s.node_translations = {{0, 0, 0}, {2, 4, 6}};
  s.uniform_scales = {1.0f, 3.0f};
  dts::Sequence q;
  q.name = "Look";
  q.flags = 0x1;  // uniform scale
  q.keyframe_count = 2;
  q.duration = 1.0f;
  q.rotated_nodes = {0};
  q.translated_nodes = {1};
  q.scaled_nodes = {1};
  s.sequences = {q};
  return s;
}

TEST(SequencePose, BlendsRotationsTranslationsAndScales) {
  const dts::Shape s = look_shape();
  const auto pose_at_half = pose::sequence_pose_of(s, "look", 0.5f);
  ASSERT_EQ(pose_at_half.size(), 2u);
  // Sorted by bytes, names as stored: "Eye" before "eye".
  EXPECT_EQ(pose_at_half[0].node, "Eye");
  EXPECT_EQ(pose_at_half[1].node, "eye");
  // Eye: translated halfway, scaled 2, its default rotation.
  Mat4 scaled_and_moved = translation(1, 2, 3);
  scaled_and_moved[0] = scaled_and_moved[5] = scaled_and_moved[10] = 2.0f;
  expect_near(pose_at_half[0].local, scaled_and_moved);
  // eye: halfway to a quarter turn is an eighth (45 degrees), not the long way round; its
  // default translation stays.
  const float c = std::cos(0.3926991f), sn = std::sin(0.3926991f);
  Mat4 eighth = rotation(Quat{0, 0, sn, c});
  eighth[14] = 5.0f;
  expect_near(pose_at_half[1].local, eighth);
  EXPECT_TRUE(pose::sequence_pose_of(s, "missing", 0.5f).empty());
}

TEST(SequencePose, ScaleKinds) {
  struct Case {
    std::uint32_t flags;
    Vec3 diagonal;
  } cases[] = {
      {0x1, {2, 2, 2}},        // uniform
      {0x2, {1.5f, 2, 2.5f}},  // aligned
      {0x3, {2, 2, 2}},        // uniform wins over aligned
      {0x0, {}},               // no scale kind: no scale
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    dts::Shape s;
    s.nodes = {node("n", std::nullopt)};
    s.uniform_scales = {1.0f, 3.0f};
    s.aligned_scales = {{1, 1, 1}, {2, 3, 4}};
    dts::Sequence q;
    q.name = "grow";
    q.flags = c.flags;
    q.keyframe_count = 2;
    q.duration = 1.0f;
    q.scaled_nodes = {0};
    s.sequences = {q};
    const auto p = pose::sequence_pose_of(s, "grow", 0.5f);
    if (c.flags == 0) {
      EXPECT_TRUE(p.empty());  // nothing animated the node
      continue;
    }
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(p[0].local[0], c.diagonal.x, 1e-6f);
    EXPECT_NEAR(p[0].local[5], c.diagonal.y, 1e-6f);
    EXPECT_NEAR(p[0].local[10], c.diagonal.z, 1e-6f);
  }
}

TEST(SequencePose, ArbitraryScaleTurnsTheFactorsIntoItsFrame) {
  dts::Shape s;
  s.nodes = {node("n", std::nullopt)};
  s.arbitrary_scale_factors = {{2, 1, 1}};
  s.arbitrary_scale_rotations = {Quat{0, 0, kHalfSqrt2, kHalfSqrt2}};
  dts::Sequence q;
  q.name = "stretch";
  q.flags = 0x4;
  q.keyframe_count = 1;
  q.duration = 1.0f;
  q.scaled_nodes = {0};
  s.sequences = {q};
  const auto p = pose::sequence_pose_of(s, "stretch", 0.0f);
  ASSERT_EQ(p.size(), 1u);
  // A stretch along x, turned a quarter about z: a stretch along y.
  Mat4 want = kIdentity;
  want[5] = 2.0f;
  expect_near(p[0].local, want);
}

TEST(SequenceIfl, TimesWrapOrClampThenAddTheBeginTime) {
  dts::Shape s;
  s.materials = {material("glass"), material("Lamp.ifl", 0x08000000)};
  s.ifl_materials = {dts::IflMaterial{"Lamp.ifl", 1, 0, 0, 0}, dts::IflMaterial{"broken", 9, 0, 0, 0}};
  dts::Sequence q;
  q.name = "glow";
  q.duration = 2.0f;
  q.tool_begin = 0.5f;
  q.ifl_members = {0, 1, 5};  // 1 names a slot past the materials, 5 no list material
  struct Case {
    bool cyclic;
    float time;
    float seconds;
  } cases[] = {{true, 3.0f, 1.5f}, {true, -0.5f, 2.0f}, {false, 3.0f, 2.5f}, {false, -1.0f, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    q.flags = c.cyclic ? 0x10 : 0;
    s.sequences = {q};
    EXPECT_EQ(pose::sequence_ifl_of(s, "GLOW", c.time), (std::vector<pose::IflTime>{{"Lamp.ifl", c.seconds}}));
  }
}

// A chain root -> arm -> hand with objects on each, one invisible by default.
dts::Shape arm_shape() {
  dts::Shape s;
  s.nodes = {node("Root", std::nullopt, {0, 0, 1}), node("arm", 0u, {0, 2, 0}), node("hand", 1u, {3, 0, 0})};
  s.objects = {object("Body", 0u), object("flare", 2u, 0.0f), object("loose", std::nullopt),
               object("badnode", 9u)};
  return s;
}

TEST(Rig, EvaluationOrderIsDepthFirstThenCycles) {
  struct Case {
    std::vector<std::optional<std::uint32_t>> parents;
    std::vector<std::uint32_t> order;
  } cases[] = {
      {{std::nullopt, 0u, std::nullopt, 0u, 1u}, {0, 1, 4, 3, 2}},
      {{1u, 0u, std::nullopt}, {2, 0, 1}},        // 0 and 1 are each other's parent
      {{0u, 7u, std::nullopt}, {0, 1, 2}},        // self and out-of-range parents are roots
      {{2u, std::nullopt, 1u}, {1, 2, 0}},
  };
  for (const auto& c : cases) {
    dts::Shape s;
    for (std::size_t i = 0; i < c.parents.size(); ++i) s.nodes.push_back(node("n" + std::to_string(i), c.parents[i]));
    const pose::Rig rig(s);
    EXPECT_EQ(rig.order(), c.order);
    EXPECT_EQ(rig.default_instance().size(), c.parents.size() + 1);
  }
}

TEST(Rig, ObjectsHiddenShownAndOutOfRange) {
  const pose::Rig rig(arm_shape());
  using Names = std::vector<std::string>;
  struct Case {
    Names hidden;
    Names shown;
    bool body;
    bool flare;
  } cases[] = {
      {{}, {}, true, false},                 // flare is invisible by default
      {{}, {"FLARE"}, true, true},           // shown by name, any case
      {{"flare"}, {"flare"}, true, false},   // hidden wins
      {{"body"}, {}, false, false},
  };
  for (const auto& c : cases) {
    const auto m = rig.instance_matrices({}, c.hidden, c.shown, {});
    ASSERT_EQ(m.size(), 4u + 3u + 1u);
    EXPECT_EQ(m[0] != Mat4{}, c.body);
    EXPECT_EQ(m[1] != Mat4{}, c.flare);
    EXPECT_EQ(m[2], kIdentity);  // no node
    EXPECT_EQ(m[3], kIdentity);  // its node is out of range
  }
  EXPECT_EQ(rig.objects()[3].node, std::nullopt);
  EXPECT_EQ(rig.default_instance(), rig.instance_matrices({}, {}, {}, {}));
}

TEST(Rig, OverridesMoveNodesAndTheirChildren) {
  dts::Shape s = arm_shape();
  // Object 0 draws in node space: its mesh for detail 0 has flag bit 31.
  s.objects[0].mesh_count = 1;
  s.meshes.push_back(dts::Mesh::empty(dts::MeshKind::Standard));
  s.meshes[0].flags = 0x80000000u;
  s.details.push_back(dts::DetailLevel{"detail", 0, 0});
  const pose::Rig rig(s);
  EXPECT_TRUE(rig.objects()[0].node_space);
  EXPECT_FALSE(rig.objects()[1].node_space);

  const auto still = rig.default_instance();
  for (std::size_t n = 0; n < 3; ++n) expect_near(still[4 + n], kIdentity);  // default pose: no change
  expect_near(still[0], translation(0, 0, 1));                              // node space: the node's world

  // The arm lifted by 1 more: the arm and the hand move, the root does not.
  const pose::NodeLocal lifted{"ARM", translation(0, 2, 1)};
  const pose::NodeLocal ignored{"nothing", translation(9, 9, 9)};
  const std::vector<pose::NodeLocal> overrides{{"arm", translation(5, 5, 5)}, lifted, ignored};
  const std::vector<std::string> shown{"flare"};
  const auto m = rig.instance_matrices(overrides, {}, shown, {});
  expect_near(m[4], kIdentity);
  expect_near(m[5], translation(0, 0, 1));
  expect_near(m[6], translation(0, 0, 1));
  expect_near(m[1], translation(0, 0, 1));  // flare rides on the hand

  // The same through node_transform: the last override of a name wins.
  expect_near(*pose::node_transform(s, overrides, "HAND"), translation(3, 2, 2));
  expect_near(*pose::node_transform(s, {}, "hand"), translation(3, 2, 1));
  expect_near(*pose::node_default(s, "hand"), translation(3, 0, 0));
  EXPECT_EQ(pose::node_transform(s, {}, "foot"), std::nullopt);
  EXPECT_EQ(pose::node_default(s, "foot"), std::nullopt);
}

TEST(Rig, NodeTransformStopsOnAParentCycle) {
  dts::Shape s;
  s.nodes = {node("a", 1u, {1, 0, 0}), node("b", 0u, {0, 1, 0})};
  // Two steps, one per node: b's local, then a's.
  expect_near(*pose::node_transform(s, {}, "a"), translation(1, 1, 0));
  const pose::Rig rig(s);
  EXPECT_EQ(rig.default_instance().size(), 3u);
}

TEST(Rig, ImageListFramesPerMaterial) {
  dts::Shape s;
  s.materials = {material("foo.ifl"), material("Foo"), material("bar")};
  for (int i = 3; i < 16; ++i) s.materials.push_back(material("filler" + std::to_string(i)));
  s.materials.push_back(material("foo"));  // the 17th: never framed
  const pose::Rig rig(s);
  const std::vector<pose::IflTime> ifl{{"Foo.IFL", 1.0f}, {"bar", -2.0f}, {"BAR.ifl", 0.51f}, {".ifl", 3.0f}};
  const Mat4 frames = rig.instance_matrices({}, {}, {}, ifl).back();
  EXPECT_EQ(frames[0], 30.0f);
  EXPECT_EQ(frames[1], 30.0f);
  EXPECT_EQ(frames[2], 15.0f);  // the later entry wins: floor(0.51 x 30)
  for (std::size_t i = 3; i < 16; ++i) EXPECT_EQ(frames[i], -1.0f);
  EXPECT_EQ(rig.default_instance().back(), (Mat4{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
}

// ---- The cache ----

class ShapeCache : public ::testing::Test {
 protected:
  bv_base::testing::TempDir dir_{"shape-cache"};
  // Moves the mods generation on, as enabling or disabling a mod does.
  void change_mods() {
    bv_assets::mods::Overlay overlay(dir_ / "assets");
    overlay.add_mod(dir_ / "mod", {{"unused.txt", dir_ / "mod/unused.txt"}});
    bv_assets::mods::install(overlay);
    bv_assets::mods::install(bv_assets::mods::Overlay(dir_ / "assets"));
  }
};

TEST_F(ShapeCache, ParsesOncePerPathAndRemembersFailures) {
  dts::Shape tower = arm_shape();
  tower.objects.pop_back();  // its node is out of range: not a shape a file can hold
  bv_render::testing::write_shape(dir_ / "models/Tower.dts", tower);
  bv_render::testing::write_file(dir_ / "models/broken.dts", "DTS?");

  std::latch go(6);
  std::vector<std::future<pose::SharedShape>> callers;
  for (int i = 0; i < 6; ++i) {
    callers.push_back(std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return pose::shape(dir_ / "models/tower.dts");  // found case-insensitively
    }));
  }
  std::vector<pose::SharedShape> got;
  for (auto& c : callers) got.push_back(c.get());
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(got[0]->nodes.size(), 3u);
  for (const auto& g : got) EXPECT_EQ(g.get(), got[0].get());

  EXPECT_EQ(pose::shape(dir_ / "models/broken.dts"), nullptr);
  EXPECT_EQ(pose::shape(dir_ / "models/later.dts"), nullptr);
  EXPECT_TRUE(pose::sequence_pose(dir_ / "models/later.dts", "any", 0.0f).empty());
  bv_render::testing::write_shape(dir_ / "models/later.dts", tower);
  EXPECT_EQ(pose::shape(dir_ / "models/later.dts"), nullptr);  // the failure is remembered

  // A mod change empties the cache: the missing shape loads, the parsed one is read anew.
  change_mods();
  EXPECT_TRUE(pose::shape(dir_ / "models/later.dts"));
  const auto again = pose::shape(dir_ / "models/tower.dts");
  ASSERT_TRUE(again);
  EXPECT_NE(again.get(), got[0].get());
  EXPECT_EQ(pose::shape(dir_ / "models/tower.dts").get(), again.get());
}

TEST_F(ShapeCache, PathQueriesGoThroughTheCache) {
  dts::Shape s = look_shape();
  s.names = {"eye", "Eye", "Look"};
  bv_render::testing::write_shape(dir_ / "eye.dts", s);
  const auto from_path = pose::sequence_pose(dir_ / "eye.dts", "Look", 0.25f);
  ASSERT_EQ(from_path.size(), 2u);
  EXPECT_EQ(from_path, pose::sequence_pose_of(*pose::shape(dir_ / "eye.dts"), "Look", 0.25f));
  EXPECT_TRUE(pose::sequence_visibility_level(dir_ / "eye.dts", "Look", 0.25f).empty());
  EXPECT_TRUE(pose::sequence_ifl(dir_ / "none.dts", "Look", 0.25f).empty());
}

}  // namespace
