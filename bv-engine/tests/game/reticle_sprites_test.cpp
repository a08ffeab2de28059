// The controlled tank's reticle as render sprites, on a small flat game.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <variant>

#include <bv_assets/testing/scene_object.hpp>
#include <bv_base/testing/temp_dir.hpp>

#include "bv_engine/game/sim.hpp"
#include "game/fixture.hpp"

namespace {

using namespace bv_engine::game;
namespace fx = bv_engine::game::testing;
namespace sprites = bv_render::sprites;
using bv_assets::testing::scene_object;
using bv_game::reticle::ReticleSprite;

// The object with `key` set to `value`, added when the object lacks it.
bv_assets::mission::SceneObject with(bv_assets::mission::SceneObject o, std::string key, std::string value) {
  // Old entries are erased before the new one is added, so the key appears exactly once. The key
  // is moved from only after the comparison has finished with it.
  std::erase_if(o.fields, [&](const auto& f) { return f.first == key; });
  o.fields.emplace_back(std::move(key), std::move(value));
  return o;
}

// Holds a game with flat terrain and one tank, built in SetUp. A test arms the tank, asks the game
// for its sprites and compares them with the reticle that the world computes from the same inputs.
class ReticleSprites : public ::testing::Test {
 protected:
  void SetUp() override {
    // A shift of 5 gives 32 samples a side, and with squares of 8 the terrain spans 256 units, so
    // the tank at (100, 100) stands well inside it. The file must exist before the game is built.
    fx::write_terrain(assets_ / "terrains" / "flat.ter", 5);
    auto objects = fx::own_def_objects();
    // A splash weapon whose reticle rings its impact, one whose reticle draws its spots from
    // outside the asset tree, and one whose reticle is not defined.
    objects.push_back(with(fx::variant_of(objects, "DefaultReticle", "RingReticle", "", ""), "ring_image",
                           "models/reticles/ring.png"));
    // Copied from RingReticle, so that one must already be in the list. It keeps the ring image,
    // and only the spot image points outside. The new fields go through with() because variant_of
    // cannot add a missing one.
    objects.push_back(with(fx::variant_of(objects, "RingReticle", "EscapeReticle", "", ""), "spot_image",
                           "../outside.png"));
    objects.push_back(fx::variant_of(objects, "SplashProjectile", "RingProjectile", "reticle", "RingReticle"));
    objects.push_back(fx::variant_of(objects, "SplashProjectile", "EscapeProjectile", "reticle", "EscapeReticle"));
    // The weapon itself is valid; only the reticle it names does not exist.
    objects.push_back(fx::variant_of(objects, "SplashProjectile", "LostProjectile", "reticle", "NoSuchReticle"));
    bv_game::fields::Defs defs;
    defs.add(objects);
    MissionNode root{scene_object("SimGroup", "MissionGroup", {}), {}, 1};
    root.children.push_back(MissionNode{
        scene_object("Terrain", "Terrain", {{"terrain_file", "terrains/flat.ter"}, {"square_size", "8"}}), {}, 2});
    auto built = GameSim::build(assets_, assets_ / "missions", MissionLoad::from_tree(root, 1), std::move(defs), 1);
    ASSERT_TRUE(built) << built.error();
    // The build result is moved into the optional, which stays empty until the terrain file and
    // definitions are ready.
    game_.emplace(std::move(*built));
    ASSERT_TRUE(game_->world.height_field);
    // The tank is placed 1 above the ground, whose height is read from the terrain and not
    // assumed.
    const float ground = game_->world.height_field->height(100, 100);
    const auto entity = game_->add_tank("MediumTank", "", {100, 100, ground + 1.0f}, Mat3{});
    ASSERT_TRUE(entity);
    id_ = *game_->entities.tank(*entity);
  }
  // Gives the tank a weapon with full rounds and a lowered gun. The ammunition matters because a
  // tank without rounds shows no reticle.
  void arm(std::string_view weapon) {
    auto& tank = *game_->world.tank(id_);
    tank.weapon = game_->projectile(weapon);
    ASSERT_TRUE(tank.weapon) << weapon;
    tank.ammo = tank.weapon->rounds;
    tank.turret_pitch = 1.0f;  // lowest: the path meets the ground in front of the tank
  }
  // The world's reticle for the same inputs, from a copy of the smoothing state.
  bv_game::reticle::Reticle expected(std::string_view reticle, std::int64_t now) {
    // reticle_of changes the smoothing state it is given. Working on a copy leaves the game's own
    // state untouched, so call this before reticle_sprites to let both start from the same state.
    auto state = game_->cameras.reticle;
    const auto params = game_->defs.reticle(reticle);
    EXPECT_TRUE(params);
    auto r = bv_game::reticle::reticle_of(game_->world, *game_->world.tank(id_), *params, state, now);
    EXPECT_TRUE(r);
    return r ? *r : bv_game::reticle::Reticle{};
  }

  // The asset root is a subfolder of the temporary folder, so "../outside.png" leaves the asset
  // tree yet still points inside the temporary folder.
  bv_base::testing::TempDir tmp_{"reticle_sprites"};
  std::filesystem::path assets_ = tmp_.path() / "assets";
  std::optional<GameSim> game_;
  TankId id_{};
};

// One render sprite per reticle sprite: its place and size, opaque white, alpha blended, not
// turned in its plane.
void expect_copied(const sprites::Sprite& got, const ReticleSprite& from, const std::filesystem::path& texture) {
  // Checks only what the three kinds have in common; lift and facing differ, so the caller checks
  // those.
  EXPECT_EQ(got.texture, texture);
  EXPECT_EQ(got.position, from.position);
  EXPECT_EQ(got.size, from.size);
  EXPECT_EQ(got.colour, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(got.rotation, 0.0f);
  EXPECT_EQ(got.blend, sprites::SpriteBlend::Alpha);
}

TEST_F(ReticleSprites, RingsThenSpotsThenDotsEachFromItsImage) {
  arm("RingProjectile");
  game_->world.clock = 1000;
  // The time is worked out by hand: a clock of 1000 plus half of 32 ms is 1016, matching the alpha
  // of 0.5 used below.
  const auto want = expected("RingReticle", 1016);
  // Every kind must be present, or its loop below would check nothing; the ring check also needs a
  // first dot.
  ASSERT_FALSE(want.rings.empty());
  ASSERT_FALSE(want.spots.empty());
  ASSERT_FALSE(want.dots.empty());

  const auto got = game_->reticle_sprites(id_, 0.5f);
  EXPECT_EQ(game_->cameras.reticle.last_time, 1016) << "the clock plus 32 ms times alpha";
  ASSERT_EQ(got.size(), want.rings.size() + want.spots.size() + want.dots.size());
  // Equal capacity and size mean that room for the exact total was reserved once.
  EXPECT_EQ(got.capacity(), got.size());

  const auto reticles = assets_ / "models" / "reticles";
  // One index runs through all three loops, which is what checks the order of rings, spots and
  // dots.
  std::size_t i = 0;
  for (const auto& ring : want.rings) {
    const auto& s = got[i++];
    expect_copied(s, ring, reticles / "ring.png");
    EXPECT_EQ(s.lift, 0.4f);
    // Lying on the surface, its up axis back along the path.
    EXPECT_EQ(s.facing, sprites::Facing(sprites::facing::Plane{ring.direction, -want.dots.front().direction}));
  }
  for (const auto& spot : want.spots) {
    const auto& s = got[i++];
    expect_copied(s, spot, reticles / "reticlespot.png");
    EXPECT_EQ(s.lift, 0.0f);
    EXPECT_EQ(s.facing, sprites::Facing(sprites::facing::Axis{spot.direction}));
  }
  for (const auto& dot : want.dots) {
    const auto& s = got[i++];
    expect_copied(s, dot, reticles / "reticle.png");
    EXPECT_EQ(s.lift, 0.0f);
    EXPECT_EQ(s.facing, sprites::Facing(sprites::facing::Axis{dot.direction}));
  }
}

TEST_F(ReticleSprites, NothingWithoutAShowingReticle) {
  struct Case {
    const char* what;
    const char* weapon;  // null: no weapon
    std::optional<TankId> controlled;
    bool empty_ammo;
  };
  // Each row breaks one condition for showing a reticle. The table is built inside the test
  // because it uses id_, which SetUp assigns.
  const Case cases[] = {
      {"no controlled tank", "defaultProjectile", std::nullopt, false},
      {"a tank the world lacks", "defaultProjectile", TankId{9999}, false},
      {"no weapon", nullptr, id_, false},
      {"a weapon without a reticle", "brainProjectile", id_, false},
      {"a reticle that is not defined", "LostProjectile", id_, false},
      {"no rounds left", "defaultProjectile", id_, true},
  };
  for (const Case& c : cases) {
    if (c.weapon) {
      // Arming again in each row refills the rounds and replaces the weapon, so the change made by
      // one row does not reach the next.
      arm(c.weapon);
    } else {
      game_->world.tank(id_)->weapon.reset();
    }
    if (c.empty_ammo) game_->world.tank(id_)->ammo = 0;
    EXPECT_TRUE(game_->reticle_sprites(c.controlled, 1.0f).empty()) << c.what;
  }
  // The same tank with rounds shows its reticle.
  arm("defaultProjectile");
  // Shows that the empty results above come from the broken conditions and not from a setup that
  // could never show a reticle.
  EXPECT_FALSE(game_->reticle_sprites(id_, 1.0f).empty());
}

TEST_F(ReticleSprites, AnImageOutsideTheAssetTreeDrawsNothingOfItsKind) {
  arm("EscapeProjectile");
  const auto got = game_->reticle_sprites(id_, 1.0f);
  ASSERT_FALSE(got.empty());
  // Compares file names only, so a sprite from outside.png would be counted whichever folder its
  // path gave.
  const auto count = [&](std::string_view file) {
    return std::count_if(got.begin(), got.end(), [&](const auto& s) { return s.texture.filename() == file; });
  };
  EXPECT_EQ(count("outside.png"), 0);
  EXPECT_GT(count("ring.png"), 0) << "the other kinds still draw";
  EXPECT_GT(count("reticle.png"), 0);
  // Rings and dots make up the whole list, so the spots are left out entirely and not drawn with
  // some other image.
  EXPECT_EQ(count("ring.png") + count("reticle.png"), static_cast<std::ptrdiff_t>(got.size()));
}

TEST_F(ReticleSprites, AFrameFractionThatIsNotANumberDrawsAtTheWorldClock) {
  arm("defaultProjectile");
  game_->world.clock = 500;
  // A fraction that is not a number counts as 0. The last time is then exactly the clock, 500,
  // with nothing of the 32 ms step added, and the reticle still shows.
  EXPECT_FALSE(game_->reticle_sprites(id_, std::numeric_limits<float>::quiet_NaN()).empty());
  EXPECT_EQ(game_->cameras.reticle.last_time, 500);
}

}  // namespace
