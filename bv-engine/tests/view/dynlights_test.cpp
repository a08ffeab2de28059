// The game view's point lights: flashes, pad glows, projectile glows and prop lamps, their
// lifetimes and colours, and the choice of the 16 that matter to the viewer.
#include "bv_engine/view/dynlights.hpp"

#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_render/testing/files.hpp>

namespace {

namespace dl = bv_engine::dynlights;
namespace fs = std::filesystem;
using bv_assets::math::Vec3;
using bv_render::render::dynamic::DynamicInstance;
using bv_engine::gfx::TriggerAnim;

// Absolute tolerance for values that are products of several floats. Values expected to come out
// exactly, or within float rounding, use EXPECT_EQ or EXPECT_FLOAT_EQ instead.
constexpr float kEps = 1e-4f;

// Checks channel by channel, so a failure names the channel that is off rather than only reporting
// two unequal colours.
void expect_colour(const dl::PointLight& l, dl::Rgb want) {
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(l.colour[k], want[k], kEps) << "channel " << k;
}

// Builds an unrotated instance: uniform scale on the diagonal and the translation in elements 12
// to 14 of the matrix. Nothing is marked as shown, so a test that needs a visible part sets
// `shown` itself.
DynamicInstance at(const fs::path& shape, Vec3 p, float scale = 1.0f) {
  DynamicInstance i;
  i.shape = shape;
  i.model = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, p.x, p.y, p.z, 1};
  return i;
}

class DynLights : public ::testing::Test {
 protected:
  // The glow and lantern tests load these shapes from disk, so the files must exist before any
  // light is computed. The material name, the .ifl and the .png form one chain: "Lamp" leads to
  // lamp.ifl, which names white.png.
  void SetUp() override {
    // A pad shape whose one material "Lamp" is an image list of one white frame.
    auto pad = bv_render::testing::box_shape(1.0f, "Lamp", 0x08000000u);
    // Set by hand so that the pad glow's radius has a known value: 2 + 4 = 6.
    pad.radius = 2.0f;
    bv_render::testing::write_shape(dir_ / "pads/pad.dts", pad);
    bv_render::testing::write_file(dir_ / "pads/lamp.ifl", "white.png\n");
    bv_render::testing::write_png(dir_ / "pads/white.png", bv_render::testing::solid_image(4, 4, 4, {255, 255, 255, 255}));
    bv_render::testing::write_shape(dir_ / "Halloween/Lantern2.dts", bv_render::testing::box_shape(1.0f, "wax", 0));
    bv_render::testing::write_shape(dir_ / "Halloween/pumpkin.dts", bv_render::testing::box_shape(1.0f, "wax", 0));
  }
  // Starts flashes with the camera at the origin, no time passing and normal brightness, so the
  // returned lights show each flash at its freshest. The result is a reference; the tests read it
  // before they update `lights_` again.
  const std::vector<dl::PointLight>& explode(std::vector<std::pair<std::string, Vec3>> list,
                                             const bv_render::fx::FxLibrary* lib = nullptr) {
    explosions_ = std::move(list);
    dl::FrameInput in;
    in.explosions = explosions_;
    in.library = lib;
    return lights_.update(in, {0, 0, 0}, 0.0f, 1.0f);
  }
  // Advances time with an empty frame input: no new explosions arrive, so what comes back is left
  // from earlier calls.
  const std::vector<dl::PointLight>& step(float dt, float brightness = 1.0f, Vec3 camera = {0, 0, 0}) {
    return lights_.update({}, camera, dt, brightness);
  }
  bv_base::testing::TempDir dir_{"dynlights"};
  dl::DynLights lights_;
  // Holds the list behind `FrameInput::explosions` in the fixture, so it lives on after `explode`
  // returns.
  std::vector<std::pair<std::string, Vec3>> explosions_;
};

// With no library the name cannot be looked up, and the flash takes the defaults: 1 above the
// explosion, radius 7, life 0.45 s.
TEST_F(DynLights, UnknownExplosionFlashesAndFadesOverItsLife) {
  const auto& first = explode({{"NoSuchBoom", {5, 0, 0}}});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].position, (std::array<float, 3>{5, 0, 1}));
  EXPECT_FLOAT_EQ(first[0].radius, 7.0f);
  expect_colour(first[0], {0.4f, 0.22f, 0.08f});
  // Half-way through its 0.45 s: 0.4 x (1 - 0.5^4) of full colour.
  expect_colour(step(0.225f)[0], {0.375f, 0.20625f, 0.075f});
  // The two steps add up to 0.225 + 0.225 = 0.45 s, the whole life. The flash must leave the
  // stored list as well as the chosen lights.
  EXPECT_TRUE(step(0.225f).empty());
  EXPECT_TRUE(lights_.flashes().empty());
}

// The requested names differ in case from the library's, so this also covers lookup that ignores
// case.
TEST_F(DynLights, ExplosionColoursComeFromTheirPicturesOrTheDefault) {
  bv_render::testing::write_png(dir_ / "fx/blue.png", bv_render::testing::solid_image(64, 16, 4, {0, 0, 255, 255}));
  bv_render::fx::FxLibrary lib;
  lib.explosions.resize(3);
  lib.explosions[0] = {bv_render::fx::ImageResource{dir_ / "fx/gone.png"}, "Lost", {}, 1.0f, 1.0f, 500.0f};
  lib.explosions[1] = {bv_render::fx::ImageResource{dir_ / "fx/blue.png"}, "Blue", {}, 1.0f, 1.0f, 500.0f};
  // The 100 is a life in milliseconds, below the 0.3 s floor, so the flash gets 0.3 + 0.15 = 0.45
  // s.
  lib.explosions[2] = {bv_render::fx::NoResource{}, "Big", {}, 9.0f, std::nanf(""), 100.0f};
  const auto& out = explode({{"lost", {0, 0, 0}}, {"BLUE", {0, 0, 0}}, {"big", {0, 0, 0}}}, &lib);
  ASSERT_EQ(out.size(), 3u);
  // A picture that cannot be found gives 0.6 x default + (0.4, 0.22, 0.08): the default again.
  const auto& flashes = lights_.flashes();
  // Read from `flashes()`, which keeps the order of the explosions; the chosen lights are sorted
  // by score instead. The default solves c = 0.6c + (0.4, 0.22, 0.08), so c = (1, 0.55, 0.2).
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(flashes[0].colour[k], dl::kFlashColour[k], kEps);
  EXPECT_NEAR(flashes[0].life, 0.65f, kEps);  // max(0.5, 0.3) + 0.15
  // Pure blue through the same mix: 0.6 x (0, 0, 1) + (0.4, 0.22, 0.08).
  const dl::Rgb blue{0.4f, 0.22f, 0.68f};
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(flashes[1].colour[k], blue[k], kEps);
  // Reach 9 > 5 (end size not a number: the start size): higher, wider and brighter.
  EXPECT_EQ(flashes[2].position, (Vec3{0, 0, 3}));
  EXPECT_FLOAT_EQ(flashes[2].radius, 12.0f);
  EXPECT_FLOAT_EQ(flashes[2].intensity, 1.4f);
  EXPECT_NEAR(flashes[2].life, 0.45f, kEps);  // max(0.1, 0.3) + 0.15
}

TEST_F(DynLights, KeepsTheSixteenBestAndDropsFarLights) {
  std::vector<std::pair<std::string, Vec3>> many;
  // Added farthest first, from y = 100 down to 5, so the expected order cannot come from
  // insertion. The z of -1 cancels the flash's lift of 1, which leaves y as the exact distance to
  // the camera.
  for (int i = 19; i >= 0; --i) many.push_back({"boom", {0, static_cast<float>(5 * (i + 1)), -1}});
  const auto& out = explode(many);
  ASSERT_EQ(out.size(), 16u);
  // Equal flashes rank by nearness: y = 5 to 80 stay and the four at 85 to 100 are dropped.
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i].position[1], 5.0f * static_cast<float>(i + 1));

  // Radius 7 + 160: a light beyond that is never chosen, however bright.
  dl::DynLights far;
  // The two lie either side of the limit of 167: 168 is out, 166 is in.
  const std::vector<std::pair<std::string, Vec3>> two{{"boom", {0, 168, -1}}, {"boom", {0, 166, -1}}};
  dl::FrameInput in;
  in.explosions = two;
  const auto& kept = far.update(in, {0, 0, 0}, 0.0f, 2.0f);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FLOAT_EQ(kept[0].position[1], 166.0f);
}

TEST_F(DynLights, AFlashOutranksALampOfEqualLight) {
  // A lamp scores a quarter of its light: a flash and a brighter lantern at the same place and
  // radius rank the flash first.
  lights_.set_lamps({{dl::LampKind::Lantern, 1.0f, {0, 10, 0}, 7.0f, 0.0f}});
  // The lift of 1 brings the flash to z = 0, exactly where the lamp is, so distance cannot decide
  // the order.
  explosions_ = {{"boom", {0, 10, -1}}};
  dl::FrameInput in;
  in.explosions = explosions_;
  const auto& out = lights_.update(in, {0, 0, 0}, 0.0f, 1.0f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].radius, 7.0f);
  EXPECT_EQ(out[0].position, (std::array<float, 3>{0, 10, 0}));  // the flash, 1 above -1
  // In red, 0.86 against 0.4; a quarter of the lamp's is 0.215, which falls below the flash.
  EXPECT_GT(out[1].colour[0], out[0].colour[0]);                  // the lamp is brighter yet second
}

TEST_F(DynLights, BrightnessScalesEveryLightWithinZeroToTwo) {
  struct Case {
    float brightness;
    float red;  // of an unknown explosion's fresh flash
  } const cases[] = {{1.0f, 0.4f}, {2.0f, 0.8f}, {3.0f, 0.8f}, {0.5f, 0.2f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}};
  // 3 is clamped to 2 and gives 0.4 x 2 = 0.8. Negative and not-a-number both count as 0, where
  // the light is left out rather than returned black.
  for (const auto& c : cases) {
    // A new object for each case, as flashes from the previous one would still be alive and add to
    // the count.
    dl::DynLights lights;
    const std::vector<std::pair<std::string, Vec3>> boom{{"boom", {0, 0, 0}}};
    dl::FrameInput in;
    in.explosions = boom;
    const auto& out = lights.update(in, {0, 0, 0}, 0.0f, c.brightness);
    if (c.red == 0.0f) {
      EXPECT_TRUE(out.empty()) << c.brightness;
    } else {
      ASSERT_EQ(out.size(), 1u) << c.brightness;
      EXPECT_NEAR(out[0].colour[0], c.red, kEps) << c.brightness;
    }
  }
}

TEST_F(DynLights, LanternsFromHalloweenPropsFadeWithDistance) {
  // Only the first prop yields a lamp: a pumpkin is no lantern even in the same folder.
  const std::vector<std::pair<fs::path, bv_render::shapes::Mat4>> props{
      {dir_ / "Halloween/Lantern2.dts", at({}, {0, 0, 0}, 5.0f).model},
      {dir_ / "Halloween/pumpkin.dts", at({}, {0, 0, 0}).model},
      {dir_ / "Halloween/lantern9.dts", at({}, {0, 0, 0}).model},  // does not load
      {dir_ / "props/lantern.dts", at({}, {0, 0, 0}).model}};
  const auto lamps = dl::lantern_lamps(props);
  ASSERT_EQ(lamps.size(), 1u);
  EXPECT_FLOAT_EQ(lamps[0].range, 24.5f);
  // The box is 2 high from 0: its lamp point 0.45 up it, scaled by 5.
  EXPECT_NEAR(lamps[0].position.z, 4.5f, kEps);

  // The fade is linear over a span that grows with range. For range 7 it runs from 1 at 55 to 0 at
  // 85, so 70 gives 0.5 and a red of 0.86 x 0.25 = 0.215; range 14 doubles each distance.
  struct Case {
    float range, distance;
    float fade;  // g: the light is the flicker x g^2
  } const cases[] = {{7, 55, 1}, {7, 70, 0.5f}, {7, 85, 0}, {7, 100, 0}, {14, 110, 1}, {14, 140, 0.5f}, {14, 170, 0}};
  for (const auto& c : cases) {
    dl::DynLights lights;
    lights.set_lamps({{dl::LampKind::Lantern, 1.0f, {0, c.distance, 0}, c.range, 0.0f}});
    const auto& out = lights.update({}, {0, 0, 0}, 0.0f, 1.0f);
    if (c.fade == 0.0f) {
      EXPECT_TRUE(out.empty()) << c.range << " at " << c.distance;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.range << " at " << c.distance;
    EXPECT_NEAR(out[0].colour[0], 0.86f * c.fade * c.fade, kEps) << c.range << " at " << c.distance;  // t = 0, phase 0
    EXPECT_NEAR(out[0].colour[1], 0.45f * out[0].colour[0], kEps);
  }
}

TEST_F(DynLights, PadsGlowByKindAndTheAmmoPadOnlyWithItsElectroShown) {
  const fs::path pad = dir_ / "pads/pad.dts";
  // Triggers and `anims` pair up by index. The first two are the same ammo pad at the same place
  // and differ only in "Electro", so one glow at y = 10 proves the condition. The last has kind 0
  // and stays dark.
  std::vector<DynamicInstance> triggers{at(pad, {0, 10, 0}), at(pad, {0, 10, 0}), at(pad, {0, 20, 0}),
                                        at(pad, {0, 30, 0}), at(pad, {0, 40, 0})};
  triggers[1].shown = {"Electro"};
  const std::vector<TriggerAnim> anims{{{{"Lamp", 0.0f}}, 1}, {{{"Lamp", 0.0f}}, 1}, {{{"lamp", 2.0f}}, 2},
                                       {{{"Lamp", 0.5f}}, 3}, {{{"Lamp", 0.0f}}, 0}};
  dl::FrameInput in;
  in.triggers = triggers;
  in.anims = anims;
  const auto& out = lights_.update(in, {0, 0, 0}, 0.0f, 1.0f);
  ASSERT_EQ(out.size(), 3u);
  // Sorted by score: the ammo pad's glow is the strongest.
  EXPECT_EQ(out[0].position, (std::array<float, 3>{0, 10, 2.5f}));
  EXPECT_FLOAT_EQ(out[0].radius, 6.0f);  // shape radius 2 + 4
  expect_colour(out[0], {1.875f, 2.125f, 2.5f});
  EXPECT_EQ(out[1].position, (std::array<float, 3>{0, 20, 1.5f}));
  expect_colour(out[1], {0.9f, 0.9f, 0.9f});
  EXPECT_EQ(out[2].position, (std::array<float, 3>{0, 30, 1.0f}));
  expect_colour(out[2], {0.25f, 0.25f, 0.25f});
}

TEST_F(DynLights, ProjectilesWithoutSpriteButWithAnEmitterGlow) {
  // Only the first shot qualifies: the second has a sprite, the third an empty emitter name.
  const std::vector<dl::ProjectileGlow> shots{
      {7, {1, 2, 3}, std::nullopt, "smoke"}, {8, {1, 2, 3}, dir_ / "shot.png", "smoke"}, {9, {1, 2, 3}, std::nullopt, ""}};
  dl::FrameInput in;
  in.projectiles = shots;
  const auto& out = lights_.update(in, {0, 0, 0}, 0.0f, 1.0f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].radius, 3.0f);
  // At time 0 the flicker depends on the shot's own number, 7: 0.8 + 0.2 x 0.657 = 0.931, so red
  // is about 0.14.
  const float f = 0.8f + 0.2f * std::sin(7.0f);
  expect_colour(out[0], {0.15f * f, 0.0825f * f, 0.03f * f});
}

TEST_F(DynLights, EmbersGiveLampsAndWispsThatStandStillWithoutTime) {
  bv_render::scene::Scene scene = bv_render::scene::Scene::empty();
  scene.embers = {{{0, 10, 0}, 1.0f}, {{0, 20, 0}, 4.0f}};
  lights_.set_scene(scene, dir_.path());
  ASSERT_EQ(lights_.lamps().size(), 2u);
  EXPECT_FLOAT_EQ(lights_.lamps()[0].range, 6.0f);
  EXPECT_FLOAT_EQ(lights_.lamps()[1].range, 12.0f);
  EXPECT_FLOAT_EQ(lights_.lamps()[1].phase, 2.399963f);
  // A copy, so the comparisons below set later sprites against this moment.
  const auto wisps = lights_.wisp_sprites();
  ASSERT_EQ(wisps.size(), 16u);
  EXPECT_EQ(wisps[0].texture, dir_ / "models/effects/ember.png");
  EXPECT_EQ(wisps[0].blend, bv_render::sprites::SpriteBlend::Additive);
  // A step of zero must leave the wisps exactly equal, while half a second must move them.
  step(0.0f);
  EXPECT_EQ(lights_.wisp_sprites(), wisps);
  step(0.5f);
  EXPECT_NE(lights_.wisp_sprites(), wisps);
}

}  // namespace
