// A game view drawn under Mesa: the copying form draws what the taking form draws, and leaves
// the caller's view whole, so it can be drawn again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/testing/files.hpp>
#include <bv_render/testing/headless.hpp>

#include "bv_engine/gfx/game_view.hpp"

namespace bv_engine::gfx {
namespace {

namespace gpu = bv_render::gpu;
using bv_render::render::dynamic::DynamicInstance;

constexpr std::uint32_t kWidth = 96;
constexpr std::uint32_t kHeight = 64;

DynamicInstance box_at(const std::filesystem::path& shape, float x, float y, float z) {
  DynamicInstance box;
  box.shape = shape;
  box.model[12] = x;
  box.model[13] = y;
  box.model[14] = z;
  return box;
}

class GameViewDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = bv_render::testing::headless_gpu();
    ASSERT_TRUE(made) << made.error();
    g.emplace(std::move(*made));
    auto made_renderer = bv_render::render::Renderer::objects_only(device(), gpu::TextureFormat::rgba8_unorm_srgb);
    ASSERT_TRUE(made_renderer) << made_renderer.error();
    renderer.emplace(std::move(*made_renderer));
    auto made_target = gpu::render_target(device(), "game view", kWidth, kHeight, gpu::TextureFormat::rgba8_unorm_srgb);
    ASSERT_TRUE(made_target) << made_target.error();
    target.emplace(std::move(*made_target));
    scene.sun.ambient = {0, 0, 0};  // every shape in full sun

    bv_render::testing::write_shape(dir / "box.dts", bv_render::testing::box_shape(1.0f, "box", 0));
    bv_render::testing::write_png(dir / "box.png", bv_render::testing::solid_image(4, 4, 4, {60, 200, 60, 255}));
    bv_render::testing::write_png(dir / "spot.png", bv_render::testing::solid_image(4, 4, 4, {255, 255, 255, 255}));
    // From the origin along +y: a tank box on the left, a pad box on the right, a sprite above.
    view.dynamic = {box_at(dir / "box.dts", -3, 12, -1)};
    view.dynamic_ifl = {{}};
    view.triggers = {box_at(dir / "box.dts", 3, 12, -1)};
    view.trigger_anims = {TriggerAnim{{}, kPowerUpPad}};
    bv_render::sprites::Sprite spot;
    spot.texture = dir / "spot.png";
    spot.colour = {1, 0.2f, 0.2f, 1};
    spot.position = {0, 12, 3};
    spot.size = 2;
    view.sprites = {spot};
    view.smoke = {EmitterRecord{1, "smoke", {}, {}}};
    view.camera = {{0, 0, 0}, 0, 0};
    view.fov = 90.0f;
  }

  gpu::Device& device() { return *g->device; }
  FrameTarget frame() { return FrameTarget{device(), *target, kWidth, kHeight}; }
  std::vector<std::uint8_t> pixels() {
    auto read = gpu::read_rgba(device(), *target, kWidth, kHeight);
    EXPECT_TRUE(read) << read.error();
    return read ? *read : std::vector<std::uint8_t>{};
  }
  // The summed red, green and blue of the pixel at (x, y), rows from the top.
  static int brightness(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
    return i + 2 < rgba.size() ? rgba[i] + rgba[i + 1] + rgba[i + 2] : 0;
  }

  std::optional<gpu::Gpu> g;
  bv_base::testing::TempDir dir{"game_view"};
  std::optional<bv_render::render::Renderer> renderer;
  std::optional<gpu::Texture> target;
  bv_render::scene::Scene scene = bv_render::scene::Scene::empty();
  GameView view;
};

TEST_F(GameViewDraw, CopyDrawsWhatTheTakingFormDrawsAndKeepsTheView) {
  ASSERT_TRUE(render_game_view(*renderer, scene, frame(), view, nullptr, 0.0f));
  const auto kept = pixels();
  // Not a blank frame: both boxes and the sprite are there, the corner is the background.
  EXPECT_GT(brightness(kept, 36, 32), 60) << "tank box";
  EXPECT_GT(brightness(kept, 60, 32), 60) << "pad box";
  EXPECT_GT(brightness(kept, 48, 20), 200) << "sprite";
  EXPECT_LT(brightness(kept, 1, 1), 30) << "background";

  // The caller's view is whole: every list is still there to draw again.
  ASSERT_EQ(view.dynamic.size(), 1u);
  EXPECT_EQ(view.dynamic[0].shape, dir / "box.dts");
  EXPECT_EQ(view.dynamic_ifl.size(), 1u);
  ASSERT_EQ(view.triggers.size(), 1u);
  EXPECT_EQ(view.triggers[0].shape, dir / "box.dts");
  ASSERT_EQ(view.trigger_anims.size(), 1u);
  EXPECT_EQ(view.trigger_anims[0].light_kind, kPowerUpPad);
  EXPECT_EQ(view.sprites.size(), 1u);
  EXPECT_EQ(view.smoke.size(), 1u);
  ASSERT_TRUE(render_game_view(*renderer, scene, frame(), view, nullptr, 0.0f));
  EXPECT_TRUE(pixels() == kept) << "the kept view draws the same frame again";

  // The taking form, given a copy of the view, draws the very same pixels and empties it.
  GameView taken = view;
  ASSERT_TRUE(render_game_view_taking(*renderer, scene, frame(), taken, nullptr, 0.0f));
  EXPECT_TRUE(pixels() == kept) << "the taking form draws another frame";
  EXPECT_TRUE(taken.dynamic.empty());
}

}  // namespace
}  // namespace bv_engine::gfx
