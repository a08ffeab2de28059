/*
 * Checks how node poses become matrices: one rotation and offset first, then chains of parents,
 * then key frames of a sequence, then skin bones built on the resulting world matrices. The shapes
 * are made in memory with small round offsets, so the expected positions can be added up by hand.
 * Most comparisons are exact, and a tolerance is used only where sine and cosine enter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bv_assets/dts.hpp"

namespace {

using namespace bv_assets::dts;
using Rows = std::array<std::array<float, 4>, 3>;

Node node(std::optional<std::uint32_t> parent, Vec3 t, Quat q = {}) {
  Node n;
  n.parent = parent;
  n.translation = t;
  n.rotation = q;
  return n;
}

TEST(DtsTransforms, LocalTransformFromQuaternion) {
  EXPECT_EQ(local_transform({0, 0, 0, 1}, {1, 2, 3}).m, (Rows{{{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}}}));
  // With no x, y or z part the result is the identity even though w is 2 and not 1.
  EXPECT_EQ(local_transform({0, 0, 0, 2}, {0, 0, 0}).m, Mat34::identity().m);
  EXPECT_EQ(local_transform({0, 0, 1, 0}, {4, 5, 6}).m, (Rows{{{-1, 0, 0, 4}, {0, -1, 0, 5}, {0, 0, 1, 6}}}));
  // A term such as 2 * z * w would be 2e-11 here, which a float can hold, so the exact zeros
  // demand that a tiny vector part counts as no rotation.
  EXPECT_EQ(local_transform({1e-11f, 1e-11f, 1e-11f, 1}, {7, 8, 9}).m,
            (Rows{{{1, 0, 0, 7}, {0, 1, 0, 8}, {0, 0, 1, 9}}}));
  // The transposed form: a quarter turn about z maps +x to -y.
  const float s = std::sin(0.78539816f), c = std::cos(0.78539816f);
  // A quaternion holds the sine and cosine of half the angle, so the 0.785 radians above give a
  // quarter turn.
  const Vec3 p = bv_assets::math::transform_point(local_transform({0, 0, s, c}, {}), {1, 0, 0});
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, -1.0f, 1e-6f);
  EXPECT_NEAR(p.z, 0.0f, 1e-6f);
  // A vector takes the rotation only: the offset {4, 5, 6} must not show up in the result.
  EXPECT_EQ(transform_vector(local_transform({0, 0, 1, 0}, {4, 5, 6}), {1, 2, 3}), (Vec3{-1, -2, 3}));
}

TEST(DtsTransforms, WorldTransformsFollowParents) {
  Shape s;
  // Nodes 0 to 2 form a chain whose x offsets add up to 1, 2 and 3. Node 3 names itself and must
  // be treated as a root.
  s.nodes = {node(std::nullopt, {1, 0, 0}), node(0, {1, 0, 0}), node(1, {1, 0, 0}), node(3, {0, 7, 0})};
  const auto w = s.node_world_transforms();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].translation(), (Vec3{1, 0, 0}));
  EXPECT_EQ(w[1].translation(), (Vec3{2, 0, 0}));
  EXPECT_EQ(w[2].translation(), (Vec3{3, 0, 0}));
  EXPECT_EQ(w[3], s.nodes[3].local_transform());  // its own parent

  // A turned parent turns its child's offset.
  s.nodes[0].rotation = {0, 0, 1, 0};
  // The half turn about z maps the child's offset {1, 0, 0} to {-1, 0, 0}, which cancels the
  // parent's own {1, 0, 0}.
  EXPECT_EQ(s.node_world_transforms()[1].translation(), (Vec3{0, 0, 0}));
}

TEST(DtsTransforms, CyclesAndDeepChainsEnd) {
  Shape cycle;
  // Each node is the other's parent, so no pose is right; the test asks only that both calls
  // return with one matrix per node.
  cycle.nodes = {node(1, {1, 0, 0}), node(0, {0, 1, 0})};
  EXPECT_EQ(cycle.node_world_transforms().size(), 2u);
  Sequence q;
  q.name = "a";
  cycle.sequences = {q};
  EXPECT_EQ(cycle.node_world_transforms_at("a", 0)->size(), 2u);

  Shape deep;
  // Deep enough that one nested call per node could exhaust the stack. The sum stays exact because
  // a float holds every whole number up to 2^24.
  constexpr std::uint32_t n = 200000;
  deep.nodes.reserve(n);
  deep.nodes.push_back(node(std::nullopt, {1, 0, 0}));
  for (std::uint32_t i = 1; i < n; ++i) deep.nodes.push_back(node(i - 1, {1, 0, 0}));
  const auto w = deep.node_world_transforms();
  EXPECT_EQ(w.back().translation(), (Vec3{float(n), 0, 0}));
}

// A shape with 6 nodes, 13 distinct animation rotations and translations, and one sequence.
Shape animated(std::uint32_t keyframes) {
  Shape s;
  for (int i = 0; i < 6; ++i) s.nodes.push_back(node(std::nullopt, {0, 0, float(i)}));
  for (int i = 0; i < 13; ++i) {
    s.node_rotations.push_back({0.1f * float(i), 0, 0, 1});
    s.node_translations.push_back({float(i), 0, 0});
  }
  Sequence q;
  q.name = "Fire";
  // The tables hold one run of key frames per listed node, so an entry's index is base + place in
  // the list * key frames + frame.
  q.keyframe_count = keyframes;
  q.base_rotation = 7;
  q.base_translation = -5;
  q.rotated_nodes = {2, 5};
  q.translated_nodes = {1, 9, 4};
  s.sequences = {q};
  return s;
}

TEST(DtsTransforms, KeyFramePoses) {
  const Shape s = animated(4);
  EXPECT_FALSE(s.node_world_transforms_at("walk", 0).has_value());
  auto w = s.node_world_transforms_at("fIRE", 1);
  ASSERT_TRUE(w.has_value());
  // Node 2 is first in the rotated list: 7 + 0 * 4 + 1 = 8. Only its rotation is animated, so it
  // keeps its default offset {0, 0, 2}.
  EXPECT_EQ((*w)[2], local_transform(s.node_rotations[8], {0, 0, 2}));
  // Node 5 is second in the list: 7 + 1 * 4 + 1 = 12, the last entry of the table.
  EXPECT_EQ((*w)[5], local_transform(s.node_rotations[12], {0, 0, 5}));
  EXPECT_EQ((*w)[0], s.nodes[0].local_transform());
  // Negative base counts as 0; the entry naming node 9 is skipped but still counts.
  EXPECT_EQ((*w)[1].translation(), (s.node_translations[1]));
  EXPECT_EQ((*w)[4].translation(), (s.node_translations[2 * 4 + 1]));

  // Frames clamp to the last key frame; rotation index 7 + 4 + 3 = 14 lies beyond the table.
  auto last = s.node_world_transforms_at("Fire", 25);
  EXPECT_EQ((*last)[2], local_transform(s.node_rotations[10], {0, 0, 2}));
  // With no rotation entry to read, node 5 falls back to its default pose.
  EXPECT_EQ((*last)[5], s.nodes[5].local_transform());

  // A count of 0 works like 1: frame 3 clamps to 0, so node 2 reads entry 7 and node 5 reads 7 + 1
  // * 1 + 0 = 8.
  for (std::uint32_t keyframes : {0u, 1u}) {
    const Shape one = animated(keyframes);
    auto f = one.node_world_transforms_at("Fire", 3);
    EXPECT_EQ((*f)[2], local_transform(one.node_rotations[7], {0, 0, 2})) << keyframes;
    EXPECT_EQ((*f)[5], local_transform(one.node_rotations[8], {0, 0, 5})) << keyframes;
  }

  // Parents are applied after the pose.
  Shape chained = animated(4);
  chained.nodes[2].parent = 0;
  auto c = chained.node_world_transforms_at("Fire", 0);
  EXPECT_EQ((*c)[2], chained.nodes[0].local_transform() * local_transform(chained.node_rotations[7], {0, 0, 2}));
}

TEST(DtsTransforms, SkinBonesAtDefaultPose) {
  Skin skin;
  std::array<float, 16> shift{1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 9, 9, 9, 9};  // fourth row ignored
  skin.transforms = {shift, shift, shift};
  // Three transforms but only two node numbers, so the third bone has nothing to follow and must
  // come back empty.
  skin.nodes = {1, 0};
  const std::vector<Mat34> world = {local_transform({}, {0, 0, 1}), local_transform({}, {0, 2, 0})};
  const auto bones = skin_default_pose(skin, world);
  ASSERT_EQ(bones.size(), 3u);
  // Bone 0 follows node 1: the shift {1, 0, 0}, read from the last column of the first three rows,
  // plus that node's {0, 2, 0}.
  EXPECT_EQ(bones[0]->translation(), (Vec3{1, 2, 0}));
  EXPECT_EQ(bones[1]->translation(), (Vec3{1, 0, 1}));
  EXPECT_FALSE(bones[2].has_value());
  skin.nodes = {5, 0, 1};
  // Node 5 lies beyond the two world matrices, which empties this bone instead of reading past the
  // end.
  EXPECT_FALSE(skin_default_pose(skin, world)[0].has_value());
}

}  // namespace
