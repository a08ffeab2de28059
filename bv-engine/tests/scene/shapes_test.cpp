// The moving shapes of a frame: tanks with their brains, tread and death image lists,
// projectiles drawn as shapes, flags, and trigger pads with their activation, boost states,
// extra sequences and overlays.
#include <gtest/gtest.h>

#include <bv_game/ballistics.hpp>

#include "bv_engine/scene/shapes.hpp"
#include "scene/fixture.hpp"

namespace bv_engine::scene {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using bv_render::pose::IflTime;

class SceneShapes : public ::testing::Test {
 protected:
  // Runs after game_ is built, so the shape files appear only once the game exists and must be
  // written before a test draws. Each sequence runs an image list material of its own, so the
  // material name in a result tells which sequence was played.
  void SetUp() override {
    ShapeBuilder()
        .node("codeSeat", {0, 0, 2})
        .sequence({"LTread", 2.0f, false, {}, {}, {"ltread"}})
        .sequence({"RTread", 2.0f, false, {}, {}, {"rtread"}})
        .sequence({"death1", 5.0f, false, {}, {}, {"burn"}})
        .write(dir_ / "tank.dts");
    ShapeBuilder().write(dir_ / "seatless.dts");
    ShapeBuilder().write(dir_ / "brain.dts");
    // cloth is visible by default and wave sets its level to 0, so a flag that plays the sequence
    // has to report cloth as hidden.
    ShapeBuilder().object("cloth").sequence({"wave", 4.0f, true, {}, {{"cloth", 0.0f}}, {"ripple"}}).write(dir_ / "flag.dts");
  }

  // The shake time of 3 seconds is the offset from which the corpse test counts the death
  // sequence.
  bv_game::TankId tank(Vec3 at, std::string shape = "tank.dts") {
    return add_tank(game_, at, [&](bv_game::data::TankParams& p) {
      p.shape = shape;
      p.brain_shape = "brain.dts";
      p.fx.corpse_shake_time = 3.0f;
    });
  }

  // Declared before game_ because game_'s initialiser uses its path.
  bv_base::testing::TempDir dir_{"scene_shapes"};
  game::GameSim game_ = game_in(dir_.path());
};

TEST_F(SceneShapes, NoGameGivesEmptyLists) {
  const auto shapes = dynamic_shapes_with_ifl(nullptr, 0.5f);
  EXPECT_TRUE(shapes.instances.empty() && shapes.ifl.empty());
  const auto triggers = trigger_shapes_with_anim(nullptr, 0.5f);
  EXPECT_TRUE(triggers.instances.empty() && triggers.anims.empty());
}

// The lists instances and ifl run in parallel. A brain is an instance of its own, directly behind
// its tank and with an empty image list entry. Two tanks make three instances here because
// seatless.dts has no codeSeat node to carry a brain. The brain's place is the tank's (10, 0, 0)
// plus the seat's (0, 0, 2).
TEST_F(SceneShapes, TankCarriesItsBrainAtTheSeatUnlessTheShapeHasNone) {
  tank({10, 0, 0});
  tank({20, 0, 0}, "seatless.dts");
  const auto shapes = dynamic_shapes_with_ifl(&game_, 1.0f);
  ASSERT_EQ(shapes.instances.size(), 3u);
  ASSERT_EQ(shapes.ifl.size(), 3u);
  EXPECT_EQ(shapes.instances[0].shape.filename(), "tank.dts");
  EXPECT_EQ(shapes.instances[1].shape.filename(), "brain.dts");
  expect_near(apply(shapes.instances[1].model, {}), {10, 0, 2});
  EXPECT_TRUE(shapes.ifl[1].empty());
  EXPECT_EQ(shapes.instances[2].shape.filename(), "seatless.dts");
}

TEST_F(SceneShapes, TreadPhaseRunsBackFromTheTravel) {
  const auto id = tank({0, 0, 0});
  struct Case {
    float travel, change, alpha, phase;
  } cases[] = {
      {0.25f, 0.0f, 1.0f, 0.75f},
      {-0.25f, 0.0f, 1.0f, 0.25f},
      {0.25f, 0.5f, 1.0f, 0.75f},  // alpha 1: the change is not applied
      {0.25f, 0.5f, 0.0f, 0.25f},  // alpha 0: in full
      {1.0f, 0.0f, 1.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.travel);
    treads::Treads t;
    // The rig is filled in by hand with both sides present, which gives two entries, the left
    // tread before the right.
    t.rig.has_left = t.rig.has_right = true;
    t.rig.left_duration = t.rig.right_duration = 2.0f;
    t.state.left_travel = c.travel;
    t.state.left_delta = c.change;
    t.state.right_travel = -c.travel;
    game_.treads[id] = t;
    const auto shapes = dynamic_shapes_with_ifl(&game_, c.alpha);
    ASSERT_EQ(shapes.ifl[0].size(), 2u);
    EXPECT_EQ(shapes.ifl[0][0].material, "ltread");
    EXPECT_NEAR(shapes.ifl[0][0].seconds, c.phase * 2.0f, 1e-5f);
    EXPECT_EQ(shapes.ifl[0][1].material, "rtread");
  }
}

// The death sequence stands at 0 until the shake of 3 seconds is over and then runs with the
// corpse's age: 1.0 gives 0 and 4.5 gives 1.5. The brain stays an instance of its own until
// brain_ejected is set, so the count drops from 2 to 1.
TEST_F(SceneShapes, DyingCorpseLosesItsBrainAndPlaysItsDeathAfterTheShake) {
  const auto id = tank({0, 0, 0});
  // This reference into the world's tanks holds for the whole test because no tank is added after
  // it is taken.
  auto& t = tank_of(game_, id);
  t.corpse = true;
  t.death_anim = bv_game::vehicle::DeathAnim{0, 5.0f};
  struct Case {
    float age;
    bool ejected;
    float death_time;
    std::size_t instances;
  } cases[] = {{1.0f, false, 0.0f, 2u}, {4.5f, true, 1.5f, 1u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    t.corpse_age = c.age;
    t.brain_ejected = c.ejected;
    const auto shapes = dynamic_shapes_with_ifl(&game_, 0.0f);
    ASSERT_EQ(shapes.instances.size(), c.instances);
    ASSERT_EQ(shapes.ifl.size(), c.instances);
    ASSERT_EQ(shapes.ifl[0].size(), 1u);
    EXPECT_EQ(shapes.ifl[0][0], (IflTime{"burn", c.death_time}));
  }
}

// A shape's nose is its local y axis. It turns into the direction of the velocity, except for a
// projectile that stands still or has an entry in projectile_names; those keep y forward, even
// when flying along x. A resource that is a picture is drawn here only through its display shape,
// and no longer once that projectile rests.
TEST_F(SceneShapes, ProjectilesPointAlongTheirFlightAndShowTheirShape) {
  ShapeBuilder().write(dir_ / "rocket.dts");
  ShapeBuilder().write(dir_ / "brainball.dts");
  ShapeBuilder().write(dir_ / "shell.dts");
  const auto params = [](std::string resource, std::string display) {
    auto p = std::make_shared<bv_game::data::ProjectileParams>();
    p->resource = std::move(resource);
    p->display_shape = std::move(display);
    return std::shared_ptr<const bv_game::data::ProjectileParams>(p);
  };
  struct Case {
    const char* what;
    std::shared_ptr<const bv_game::data::ProjectileParams> params;
    Vec3 velocity;
    bool resting;
    bool named;
    const char* shape;  // nullptr: not drawn
    // Where the local y axis ends up in the world; not looked at when shape is null.
    Vec3 forward;
  } cases[] = {
      {"still: upright", params("rocket.dts", ""), {0, 0, 0}, false, false, "rocket.dts", {0, 1, 0}},
      {"along x", params("rocket.dts", ""), {10, 0, 0}, false, false, "rocket.dts", {1, 0, 0}},
      {"backwards", params("rocket.dts", ""), {0, -5, 0}, false, false, "rocket.dts", {0, -1, 0}},
      {"named: upright, named shape", params("spark.png", ""), {10, 0, 0}, false, true, "brainball.dts", {0, 1, 0}},
      {"sprite with a display shape", params("spark.png", "shell.dts"), {0, 0, 3}, false, false, "shell.dts", {0, 0, 1}},
      {"the display shape at rest", params("spark.png", "shell.dts"), {0, 0, 3}, true, false, nullptr, {}},
      {"plain sprite", params("spark.png", ""), {0, 0, 3}, false, false, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    game_.world.projectiles.clear();
    // Every case reuses id 7, so a name left over from one case would replace the shape of the
    // next.
    game_.effects.projectile_names.clear();
    bv_game::ballistics::Projectile p;
    p.id = bv_game::ProjectileId{7};
    p.params = c.params;
    p.velocity = c.velocity;
    p.prev_position = {0, 0, 0};
    p.position = {4, 0, 0};
    if (c.resting) p.stopped_at = 0;
    game_.world.projectiles.push_back(p);
    if (c.named) game_.effects.projectile_names[p.id] = "brainball.dts";
    const auto shapes = dynamic_shapes_with_ifl(&game_, 0.25f);
    if (!c.shape) {
      EXPECT_TRUE(shapes.instances.empty());
      continue;
    }
    ASSERT_EQ(shapes.instances.size(), 1u);
    EXPECT_EQ(shapes.instances[0].shape.filename(), c.shape);
    expect_near(apply(shapes.instances[0].model, {0, 1, 0}, 0.0f), c.forward);
    // A quarter of the way from (0, 0, 0) to (4, 0, 0), as alpha is 0.25.
    expect_near(apply(shapes.instances[0].model, {}), {1, 0, 0});
  }
}

TEST_F(SceneShapes, FlagsPlayTheirFirstSequenceAtTheFrameTime) {
  auto params = std::make_shared<bv_game::data::FlagParams>();
  params->shape = "flag.dts";
  game_.world.add_flag(params, {1, 2, 3});
  auto bare = std::make_shared<bv_game::data::FlagParams>();
  game_.world.add_flag(bare, {0, 0, 0});  // no shape: not drawn
  game_.world.clock = 1000;
  const auto shapes = dynamic_shapes_with_ifl(&game_, 0.5f);
  ASSERT_EQ(shapes.instances.size(), 1u);
  expect_near(apply(shapes.instances[0].model, {}), {1, 2, 3});
  EXPECT_EQ(shapes.instances[0].hidden, std::vector<std::string>{"cloth"});
  ASSERT_EQ(shapes.ifl[0].size(), 1u);
  EXPECT_EQ(shapes.ifl[0][0].material, "ripple");
  // The clock's 1000 ms plus half a 32 ms step, in seconds.
  EXPECT_NEAR(shapes.ifl[0][0].seconds, 1.016f, 1e-5f);
}

class SceneTriggers : public SceneShapes {
 protected:
  // The override replaces the base version, so it calls that first to keep the tank, brain and
  // flag files. In pad.dts the z offset of a node names its source: arm is at 1 under ambient and
  // at 2 under on, lid at 1 under ambient and at 5 under open. glow is hidden by default and shown
  // by ambient.
  void SetUp() override {
    SceneShapes::SetUp();
    ShapeBuilder()
        .node("arm")
        .node("lid")
        .object("glow", 0.0f)
        .sequence({"ambient", 1.0f, true, {{"arm", {0, 0, 1}}, {"lid", {0, 0, 1}}}, {{"glow", 1.0f}}, {"pulse"}})
        .sequence({"on", 1.0f, true, {{"arm", {0, 0, 2}}}, {}, {}})
        .sequence({"open", 1.0f, false, {{"lid", {0, 0, 5}}}, {}, {}})
        .sequence({"activate", 1.0f, false, {}, {}, {"flash"}})
        .write(dir_ / "pad.dts");
  }

  bv_game::TriggerId power_up(std::string kind, std::string shape = "pad.dts") {
    auto params = std::make_shared<bv_game::data::PowerUpParams>();
    params->kind = std::move(kind);
    params->shape = std::move(shape);
    const auto id = game_.world.add_trigger("pad", {}, {}, bv_game::pads::PowerUp{params});
    return id;
  }

  // Null when the instance has no entry for the node. The pointer leads into the instance's own
  // list, so the instance must outlive it.
  static const bv_render::pose::NodeLocal* node(const DynamicInstance& i, std::string_view name) {
    for (const auto& n : i.nodes) {
      if (n.node == name) return &n;
    }
    return nullptr;
  }
};

// Three pads have a shape, and each is followed directly by its overlay, which makes six
// instances. Kinds match without regard to case: AMMO gives the ammo light kind, while health
// gives the general power-up one.
TEST_F(SceneTriggers, KindsAndOverlays) {
  power_up("AMMO");
  power_up("health");
  power_up("health", "");  // no shape: skipped
  auto boost = std::make_shared<bv_game::data::BoostParams>();
  boost->base.shape = "pad.dts";
  game_.world.add_trigger("boost", {}, {}, bv_game::pads::Boost{std::nullopt, boost, 0});
  // Written after the pads are placed but before the shapes are collected, so the overlay is found
  // while collecting. It lacks the nodes arm and lid, so an arm entry on its instance can only
  // stem from the pad's pose.
  ShapeBuilder().sequence({"ambient", 1.0f, true, {}, {}, {"shine"}}).write(dir_ / "pad.overlay.dts");

  const auto shapes = trigger_shapes_with_anim(&game_, 0.0f);
  ASSERT_EQ(shapes.instances.size(), 6u);
  ASSERT_EQ(shapes.anims.size(), 6u);
  const std::uint8_t kinds[] = {gfx::kAmmoPad, gfx::kOverlayPad, gfx::kPowerUpPad, gfx::kOverlayPad, gfx::kBoostPad,
                                gfx::kOverlayPad};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(shapes.anims[i].light_kind, kinds[i]) << i;
  EXPECT_EQ(shapes.instances[1].shape.filename(), "pad.overlay.dts");
  // The overlay runs the image list of its own ambient sequence, not the pad's pulse.
  EXPECT_EQ(shapes.anims[1].ifl, (std::vector<IflTime>{{"shine", 0.0f}}));
  // The overlay keeps the pad's node pose.
  ASSERT_NE(node(shapes.instances[1], "arm"), nullptr);
  EXPECT_EQ(shapes.anims[0].ifl, (std::vector<IflTime>{{"pulse", 0.0f}}));
  EXPECT_EQ(shapes.instances[0].shown, std::vector<std::string>{"glow"});
}

// The state is a zero-based index into state_names. States 1 and 4 find on and put arm at 2. State
// 2 finds an empty name, and 5 and 9 lie past the five entries; these fall back to ambient, with
// arm at 1.
TEST_F(SceneTriggers, BoostStatesPickTheirBaseSequence) {
  auto boost = std::make_shared<bv_game::data::BoostParams>();
  boost->base.shape = "pad.dts";
  boost->state_names = {"ambient", "on", "", "missing", "on"};
  struct Case {
    std::uint32_t state;
    float arm_z;
  } cases[] = {{1, 2.0f}, {2, 1.0f}, {4, 2.0f}, {5, 1.0f}, {9, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    game_.world.triggers.clear();
    game_.world.add_trigger("boost", {}, {}, bv_game::pads::Boost{std::nullopt, boost, c.state});
    const auto shapes = trigger_shapes_with_anim(&game_, 0.0f);
    ASSERT_EQ(shapes.instances.size(), 1u);
    const auto* arm = node(shapes.instances[0], "arm");
    ASSERT_NE(arm, nullptr);
    // Element 14 is the z translation of the column-major matrix.
    EXPECT_NEAR(arm->local[14], c.arm_z, 1e-6f);
  }
  // A base the shape lacks animates nothing, but the image list and visibility stay "ambient".
  game_.world.triggers.clear();
  // State 3 selects the name missing, which is not empty and so does not fall back to ambient for
  // the nodes.
  game_.world.add_trigger("boost", {}, {}, bv_game::pads::Boost{std::nullopt, boost, 3});
  const auto shapes = trigger_shapes_with_anim(&game_, 0.0f);
  EXPECT_TRUE(shapes.instances[0].nodes.empty());
  EXPECT_EQ(shapes.anims[0].ifl.size(), 1u);
}

// A power-up that is off is drawn only during its activation of 1 second. At clock 10000 a start
// of 9750 is 0.25 s in, or 0.75 when played backwards. A start of 9000 has just run out and 10100
// lies ahead, so neither is drawn.
TEST_F(SceneTriggers, TakenPowerUpShowsWhileItsActivationRuns) {
  const auto id = power_up("health");
  game_.world.trigger(id)->on = false;
  game_.world.clock = 10'000;
  struct Case {
    std::int64_t start;
    bool forward;
    std::optional<float> activate;  // none: not drawn
  } cases[] = {
      {9'750, true, 0.25f}, {9'750, false, 0.75f}, {9'000, true, std::nullopt}, {10'100, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    game_.effects.trigger_events[id] = {c.start, c.forward};
    const auto shapes = trigger_shapes_with_anim(&game_, 0.0f);
    if (!c.activate) {
      EXPECT_TRUE(shapes.instances.empty());
      continue;
    }
    ASSERT_EQ(shapes.anims.size(), 1u);
    // The activation's image list is added behind the ambient one and does not replace it.
    EXPECT_EQ(shapes.anims[0].ifl, (std::vector<IflTime>{{"pulse", 0.0f}, {"flash", *c.activate}}));
  }
}

TEST(TriggerPose, ExtraSequencesReplaceTheNodesTheyDriveAndKeepTheRest) {
  bv_base::testing::TempDir dir("trigger_pose");
  ShapeBuilder()
      .node("arm")
      .node("lid")
      .sequence({"ambient", 1.0f, true, {{"arm", {0, 0, 1}}, {"lid", {0, 0, 1}}}, {}, {}})
      .sequence({"open", 1.0f, false, {{"lid", {0, 0, 5}}}, {}, {}})
      .write(dir / "pad.dts");
  // OPEN finds the sequence open, as names match without regard to case, and the unknown name is
  // passed over. open drives lid alone, so lid moves to 5 and arm keeps its ambient 1, with one
  // entry per node.
  const auto pose = trigger_pose(dir / "pad.dts", "ambient", {{"OPEN", 0.5f}, {"nothing", 0.0f}}, 0.0f);
  ASSERT_EQ(pose.nodes.size(), 2u);
  EXPECT_EQ(pose.nodes[0].node, "arm");
  EXPECT_NEAR(pose.nodes[0].local[14], 1.0f, 1e-6f);
  EXPECT_EQ(pose.nodes[1].node, "lid");
  EXPECT_NEAR(pose.nodes[1].local[14], 5.0f, 1e-6f);
  // No overlay file was written beside pad.dts, so there is no path to return; a shape that does
  // not exist gives none either.
  EXPECT_FALSE(overlay_path(dir / "pad.dts"));
  EXPECT_FALSE(overlay_path(dir / "missing.dts"));
}

}  // namespace
}  // namespace bv_engine::scene
