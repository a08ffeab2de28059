#include "bv_engine/game/treads.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace bv_engine::treads;
using bv_assets::dts::Shape;
using bv_assets::math::Mat3;

bv_assets::dts::Sequence sequence(std::string name, float duration, int first, int count) {
  bv_assets::dts::Sequence s;
  s.name = std::move(name);
  s.duration = duration;
  s.first_trigger = first;
  s.trigger_count = count;
  return s;
}

bv_assets::dts::Mesh mesh_of_width(float width) {
  bv_assets::dts::Mesh m;
  m.bounds = {{-width / 2, -1, -1}, {width / 2, 1, 1}};
  return m;
}

// A tank 4 wide (x -2 .. 2), bottom at z = -1, with the tread sequences and all eight wheels.
Shape tank_shape() {
  Shape s;
  s.bounds = {{-2, -3, -1}, {2, 3, 1}};
  s.triggers = {{1, 0.5f}, {1, 0.25f}};
  s.sequences = {sequence("ltread", 2.0f, 0, 1), sequence("RTread", 3.0f, 0, 2)};
  const char* names[] = {"inner_RF", "inner_RR", "inner_LR", "inner_LF",
                         "outer_RF", "outer_RR", "outer_LR", "outer_LF"};
  for (std::uint32_t i = 0; i < 8; ++i) {
    bv_assets::dts::Node n;
    n.name = names[i];
    n.translation = {0, 0, i < 4 ? 0.5f : 0.0f};
    s.nodes.push_back(n);
    bv_assets::dts::Object o;
    o.node = i;
    o.first_mesh = i;
    s.objects.push_back(o);
    s.meshes.push_back(mesh_of_width(i < 4 ? 1.0f : 2.0f));  // inner r 0.5, outer r 1
  }
  return s;
}

TEST(TreadRig, ReadsSequencesWheelsAndEdges) {
  const auto rig = TreadRig::from_shape(tank_shape());
  EXPECT_TRUE(rig.has_left);
  EXPECT_FLOAT_EQ(rig.left_duration, 2.0f);
  EXPECT_TRUE(rig.has_right);
  EXPECT_FLOAT_EQ(rig.right_duration, 3.0f);
  EXPECT_FLOAT_EQ(rig.left_scale, 2.0f);   // 1 / 0.5, the only trigger
  EXPECT_FLOAT_EQ(rig.right_scale, 4.0f);  // 1 / 0.25, the last of two
  for (float h : rig.inner_heights) EXPECT_FLOAT_EQ(h, 1.5f);
  // g = mean(1.5 - 0.5) = 1; outer = 1 + g.
  for (float r : rig.outer_radii) EXPECT_FLOAT_EQ(r, 2.0f);
  EXPECT_FLOAT_EQ(rig.left_x, -2.0f);
  EXPECT_FLOAT_EQ(rig.right_x, 2.0f);
}

TEST(TreadRig, ScaleFallsBackToOne) {
  struct Case {
    const char* what;
    std::vector<bv_assets::dts::Sequence> sequences;
    std::vector<bv_assets::dts::Trigger> triggers;
    bool has_left;
  };
  const Case cases[] = {
      {"no sequences", {}, {}, false},
      {"no triggers", {sequence("LTread", 1, 0, 0)}, {{1, 0.5f}}, true},
      {"trigger at 0", {sequence("LTread", 1, 0, 1)}, {{1, 0.0f}}, true},
      {"trigger index outside", {sequence("LTread", 1, 3, 1)}, {{1, 0.5f}}, true},
      {"name longer", {sequence("LTreads", 1, 0, 1)}, {{1, 0.5f}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shape s = tank_shape();
    s.sequences = c.sequences;
    s.triggers = c.triggers;
    const auto rig = TreadRig::from_shape(s);
    EXPECT_EQ(rig.has_left, c.has_left);
    EXPECT_FALSE(rig.has_right);
    EXPECT_EQ(rig.left_scale, 1.0f);
    EXPECT_EQ(rig.right_scale, 1.0f);
  }
}

TEST(TreadRig, MissingWheelsSitAtTheBottomAndChildMeshesCount) {
  Shape s = tank_shape();
  // inner_RF loses its own object: its child node's mesh (width 3) stands in.
  s.objects[0].node = std::nullopt;
  bv_assets::dts::Node child;
  child.name = "hub";
  child.parent = 0;
  s.nodes.push_back(child);
  s.objects.push_back({"hub", 8, 8, 1, 1.0f});
  s.meshes.push_back(mesh_of_width(3.0f));
  // The outer wheels are missing entirely.
  for (std::size_t i = 4; i < 8; ++i) s.nodes[i].name = "gone";
  const auto rig = TreadRig::from_shape(s);
  for (float h : rig.inner_heights) EXPECT_FLOAT_EQ(h, 1.5f);
  // g = ((1.5 - 1.5) + 3 x (1.5 - 0.5)) / 4 = 0.75; a missing outer wheel has r 0.
  for (float r : rig.outer_radii) EXPECT_FLOAT_EQ(r, 0.75f);
}

TEST(TreadState, DrivingStraightAndTurningInPlace) {
  TreadRig rig;
  rig.left_x = -2.0f;
  rig.right_x = 3.0f;
  const Pose start{{0, 0, 0}, Mat3::identity()};
  const auto [left, right] = TreadState::steps(rig, start, Pose{{0, 0.5f, 0}, Mat3::identity()});
  EXPECT_FLOAT_EQ(left, -0.5f);
  EXPECT_FLOAT_EQ(right, -0.5f);

  // A small turn about z in place: the treads move in opposite senses, in proportion to the
  // edges' distances from the centre.
  const float a = 0.01f;
  const Mat3 turned = Mat3::from_cols({std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1});
  const auto [l, r] = TreadState::steps(rig, start, Pose{{0, 0, 0}, turned});
  EXPECT_LT(l * r, 0.0f);
  EXPECT_NEAR(l / r, -2.0f / 3.0f, 1e-3f);
}

TEST(TreadState, AdvanceWrapsWholeCyclesAndStopsForCorpses) {
  TreadRig rig;
  rig.left_scale = 2.0f;
  rig.right_scale = 2.0f;
  rig.left_wrap = wrap_length(2.0f);
  rig.right_wrap = rig.left_wrap;
  TreadState state;
  // Forward driving: travel goes negative, wraps once it was already below 0.
  state.advance(rig, {-1.0f, 1.0f}, false);
  EXPECT_FLOAT_EQ(state.left_travel, -1.0f);
  EXPECT_FLOAT_EQ(state.left_delta, 1.0f);
  EXPECT_FLOAT_EQ(state.right_delta, -1.0f);
  state.advance(rig, {-1.0f, 1.0f}, false);
  EXPECT_FLOAT_EQ(state.left_travel, -2.0f + rig.left_wrap);
  // The phase after the wrap equals the unwrapped one.
  const auto phase = [](float travel, float scale) {
    const float p = std::fmod(travel * scale, 1.0f);
    return p < 0 ? p + 1 : p;
  };
  EXPECT_NEAR(phase(state.left_travel, 2.0f), phase(-2.0f, 2.0f), 1e-4f);

  const TreadState before = state;
  state.advance(rig, {-5.0f, 5.0f}, true);
  EXPECT_EQ(state.left_travel, before.left_travel);
  EXPECT_EQ(state.right_travel, before.right_travel);
  EXPECT_EQ(state.left_delta, 0.0f);
  EXPECT_EQ(state.right_delta, 0.0f);
}

TEST(WrapLength, WholeCyclesNearTheTargetAndBoundedForAnyScale) {
  struct Case {
    float scale;
    float wrap;
  };
  const Case cases[] = {
      {2.0f, 100.0f},            // 200 cycles of 0.5
      {0.3f, 30.0f / 0.3f},      // 30 cycles
      {-4.0f, 100.0f},           // the sign does not matter
      {0.001f, 1000.0f},         // one cycle longer than the target, still kept whole
      {1e-9f, kWrapTarget},      // a cycle beyond kMaxCycle: the jump is invisible
      {0.0f, kWrapTarget},
      {1e30f, 100.0f},           // very many tiny cycles
      {INFINITY, kWrapTarget},
      {NAN, kWrapTarget},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    const float w = wrap_length(c.scale);
    EXPECT_NEAR(w, c.wrap, c.wrap * 1e-5f);
    EXPECT_GT(w, 0.0f);
    EXPECT_TRUE(std::isfinite(w));
  }
}

}  // namespace
