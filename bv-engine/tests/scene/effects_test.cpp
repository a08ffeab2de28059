// Effect input from the definitions and the game: preloaded files, damage smoke and exhaust
// emitters, projectile sprites.
#include <gtest/gtest.h>

#include <cmath>

#include <bv_game/ballistics.hpp>

#include "bv_engine/scene/effects.hpp"
#include "scene/fixture.hpp"

namespace bv_engine::scene {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using bv_assets::testing::scene_object;

// Both power-ups name the same pad, which comes out once, and the overlay lying beside it on disk
// is added although no definition names it. The order follows the paths, not the definitions:
// brain.dts precedes pad.DTS, and a.jpg precedes spark.PNG. Left out are old.bmp, the bare dts
// that has no file name before an extension, and ../up.dts, which leads out of the root.
TEST(Preload, ListsShapesAfterTheirOverlaysAndPicturesOnce) {
  bv_base::testing::TempDir dir("preload");
  ShapeBuilder().write(dir / "models" / "pad.dts");
  ShapeBuilder().write(dir / "models" / "pad.overlay.dts");
  const std::vector<bv_assets::mission::SceneObject> defs{
      scene_object("PowerUpDef", "a", {{"shape", "models/pad.DTS"}, {"resource", "art/spark.PNG"}}),
      scene_object("PowerUpDef", "b", {{"shape", "models/pad.DTS"}, {"brain_shape", "models/brain.dts"}}),
      scene_object("ProjectileDef", "c", {{"resource", "art/old.bmp"}, {"shape", "dts"}}),
      scene_object("ProjectileDef", "d", {{"resource", "art/a.jpg"}, {"shape", "../up.dts"}}),
  };
  const auto out = preload_assets(defs, dir.path(), dir / "missions");
  // Paths keep the definition's spelling, so pad.DTS is expected although the file was written as
  // pad.dts. brain.dts is expected without being on disk at all.
  EXPECT_EQ(out.shapes, (std::vector<fs::path>{dir / "models/brain.dts", dir / "models/pad.DTS",
                                                dir / "models/pad.overlay.dts"}));
  EXPECT_EQ(out.images, (std::vector<fs::path>{dir / "art/a.jpg", dir / "art/spark.PNG"}));
}

class SceneEffects : public ::testing::Test {
 protected:
  std::shared_ptr<bv_game::data::ProjectileParams> params() {
    auto p = std::make_shared<bv_game::data::ProjectileParams>();
    p->resource = "spark.png";
    p->sprite_scale = 2.0f;
    return p;
  }
  // Both positions are equal, so the interpolated place is the same at any alpha. The returned
  // reference points into the world's vector, which the next call may reallocate: finish editing
  // one projectile before adding another.
  bv_game::ballistics::Projectile& projectile(std::shared_ptr<bv_game::data::ProjectileParams> p, Vec3 velocity) {
    bv_game::ballistics::Projectile x;
    x.id = bv_game::ProjectileId{5};
    x.params = std::move(p);
    x.velocity = velocity;
    x.position = {0, 0, 10};
    x.prev_position = {0, 0, 10};
    game_.world.projectiles.push_back(x);
    return game_.world.projectiles.back();
  }

  // Has to stay declared before game_, whose initialiser reads this path; members are built in
  // declaration order.
  bv_base::testing::TempDir dir_{"scene_effects"};
  // SmokyTank has a start fraction but no node, NodeTank a node but no start fraction, so the two
  // together cover both defaults.
  game::GameSim game_ =
      game_in(dir_.path(), {fx_variant("SmokyTank", "SmokyFx"), scene_object("TankFxDef", "SmokyFx", {{"damage_emitter", "smoke"},
                                                                                                 {"damage_emitter_start", "0.5"}}),
                     fx_variant("NodeTank", "NodeFx"), scene_object("TankFxDef", "NodeFx", {{"damage_emitter", "fire"},
                                                                                             {"damage_emitter_node", "exhaust"}})});

  static bv_assets::mission::SceneObject fx_variant(std::string name, std::string fx) {
    return game::testing::variant_of(game::testing::own_def_objects(), "MediumTank", std::move(name), "fx", std::move(fx));
  }
};

TEST_F(SceneEffects, NoGameGivesNothing) {
  EXPECT_TRUE(smoke_emitters(nullptr, 0.5f).empty());
  EXPECT_TRUE(sprite_projectiles(nullptr, 0.5f).empty());
}

// With damage_amount 10 and a start fraction of 0.5, SmokyTank begins at 5.0: 4.9 gives nothing,
// 5.0 smokes, and a removed tank gives nothing even at 9.0. NodeTank smokes in every row, which is
// why the count is 2 or 1 and its emitter is the last one.
TEST_F(SceneEffects, TanksSmokeFromTheirStartFractionOfDamage) {
  ShapeBuilder().node("smoke1", {0, -1, 2}).node("exhaust", {0, -2, 1}).write(dir_ / "tank.dts");
  const auto edit = [](bv_game::data::TankParams& p) {
    p.shape = "tank.dts";
    p.damage_amount = 10.0f;
  };
  const auto smoky = add_tank(game_, {5, 0, 0}, edit, "SmokyTank");
  const auto node = add_tank(game_, {0, 5, 0}, edit, "NodeTank");
  add_tank(game_, {0, 0, 5}, edit);  // its effects name no emitter

  struct Case {
    float damage;
    bool removed;
    bool smokes;
  } cases[] = {{4.9f, false, false}, {5.0f, false, true}, {9.0f, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    tank_of(game_, smoky).damage = c.damage;
    tank_of(game_, smoky).removed = c.removed;
    const auto emitters = smoke_emitters(&game_, 1.0f);
    ASSERT_EQ(emitters.size(), c.smokes ? 2u : 1u);
    const auto& own_node = emitters.back();
    EXPECT_EQ(own_node.key, static_cast<std::uint32_t>(node));
    EXPECT_EQ(own_node.emitter, "fire");
    expect_near(apply(own_node.transform, {}), {0, 3, 1});  // start empty: smokes from the start
    if (!c.smokes) continue;
    EXPECT_EQ(emitters[0].key, static_cast<std::uint32_t>(smoky));
    EXPECT_EQ(emitters[0].emitter, "smoke");
    expect_near(apply(emitters[0].transform, {}), {5, -1, 2});  // no node named: "smoke1"
  }
  // A shape without the node smokes from the tank's origin.
  ShapeBuilder().write(dir_ / "plain.dts");
  for (auto& tank : game_.world.tanks) {
    auto params = std::make_shared<bv_game::data::TankParams>(*tank.params);
    params->shape = "plain.dts";
    tank.params = params;
  }
  // The last row left this tank removed with 9.0 damage, so clearing the flag is enough to make it
  // smoke again.
  tank_of(game_, smoky).removed = false;
  const auto plain = smoke_emitters(&game_, 1.0f);
  ASSERT_EQ(plain.size(), 2u);
  expect_near(apply(plain[0].transform, {}), {5, 0, 0});
}

TEST_F(SceneEffects, ProjectilesTrailTheirExhaustBehindThem) {
  auto p = params();
  p->emitter = "puff";
  p->exhaust_offset = 2.0f;
  projectile(p, {0, 0, 0});
  auto& moving = projectile(p, {0, 10, 0});
  moving.id = bv_game::ProjectileId{6};
  projectile(p, {0, 10, 0}).stopped_at = 0;  // at rest: no exhaust
  const auto emitters = smoke_emitters(&game_, 1.0f);
  ASSERT_EQ(emitters.size(), 2u);
  // The key is the projectile's id 5 with the top bit set. Tanks use their bare id, so a tank and
  // a projectile with the same small id keep different keys.
  EXPECT_EQ(emitters[0].key, 0x80000005u);
  expect_near(apply(emitters[0].transform, {}), {0, 0, 8});  // standing still: along -z
  expect_near(apply(emitters[1].transform, {}), {0, -2, 10});
  // A w of 0 drops the translation and leaves the direction: the emitter's z axis points against
  // the flight.
  expect_near(apply(emitters[1].transform, {0, 0, 1}, 0.0f), {0, -1, 0});
}

TEST_F(SceneEffects, PictureProjectilesGetTrailGlowAndBody) {
  auto trail = params();
  trail->trail_length = 50.0f;
  auto& young = projectile(trail, {0, 100, 0});
  young.spawn_time = 0;
  game_.world.clock = 32;
  const auto sprites = sprite_projectiles(&game_, 0.5f);
  // The trail sprites come first, from the far end inwards, and the body is last at index 5.
  ASSERT_EQ(sprites.size(), 6u);
  // The trail reaches back no further than the projectile has flown. Its age is 32 ms plus half a
  // 32 ms step, 0.048 s, which at speed 100 makes 4.8.
  const float length = (0.032f + 0.032f * 0.5f) * 100.0f;  // not the full 50
  EXPECT_NEAR(sprites[0].position.y, -length, 1e-3f);
  EXPECT_NEAR(sprites[4].position.y, -0.2f * length, 1e-3f);
  EXPECT_NEAR(sprites[0].colour[3], 0.10f, 1e-6f);
  EXPECT_NEAR(sprites[4].size, 2.0f * 0.88f, 1e-6f);
  EXPECT_EQ(sprites[0].blend, bv_render::sprites::SpriteBlend::Additive);
  EXPECT_EQ(sprites[5].texture, dir_ / "spark.png");
  EXPECT_EQ(sprites[5].blend, bv_render::sprites::SpriteBlend::Alpha);
  EXPECT_EQ(sprites[5].size, 2.0f);

  // Without a trail: the glow and the body; with a display shape: no body.
  game_.world.projectiles.clear();
  auto glow = params();
  glow->exhaust_glow = "glow.png";
  glow->exhaust_glow_size = 1.0f;
  glow->exhaust_offset = 1.0f;
  projectile(glow, {0, 0, 0});
  auto shaped = params();
  shaped->display_shape = "shell.dts";
  projectile(shaped, {0, 0, 0});
  auto resting = params();
  projectile(resting, {0, 0, 0}).stopped_at = 0;
  const auto plain = sprite_projectiles(&game_, 1.0f);
  // The first projectile gives a glow and a body; the one with a display shape and the resting one
  // give nothing.
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].texture, dir_ / "glow.png");
  expect_near(plain[0].position, {0, 0, 9});
  // The size is held to a band around exhaust_glow_size, which is 1, and not to one exact value.
  EXPECT_GT(plain[0].size, 0.7f);
  EXPECT_LT(plain[0].size, 1.3f);
  EXPECT_EQ(plain[1].texture, dir_ / "spark.png");
}

}  // namespace
}  // namespace bv_engine::scene
