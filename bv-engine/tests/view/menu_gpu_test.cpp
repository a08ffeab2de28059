// The GUI layers on the headless device: the HUD painted over a game view, the menus' scale,
// the channel order of a painted frame on the window surface's format, and the tank preview
// that turns with the clock.
#include "bv_engine/view/menu_gpu.hpp"

#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_render/render/renderer.hpp>
#include <bv_render/testing/battle.hpp>
#include <bv_render/testing/headless.hpp>

namespace {

namespace gpu = bv_render::gpu;
namespace mg = bv_engine::menu_gpu;

class GuiLayers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto g = bv_render::testing::headless_gpu();
    ASSERT_TRUE(g) << g.error();
    gpu_ = new gpu::Gpu(std::move(*g));
  }
  static void TearDownTestSuite() {
    delete gpu_;
    gpu_ = nullptr;
  }
  gpu::Device& device() { return *gpu_->device; }
  std::vector<std::uint8_t> read(const gpu::Texture& t) {
    auto rgba = gpu::read_rgba(device(), t, t.width(), t.height());
    EXPECT_TRUE(rgba) << rgba.error();
    return rgba ? std::move(*rgba) : std::vector<std::uint8_t>{};
  }
  static gpu::Gpu* gpu_;
  bv_base::testing::TempDir dir_{"gui-layers"};
};
gpu::Gpu* GuiLayers::gpu_ = nullptr;

TEST_F(GuiLayers, HudIsPaintedOverTheGameView) {
  ASSERT_NE(gpu_, nullptr);
  const auto tanks = bv_render::testing::write_tanks(dir_.path());
  auto target = gpu::render_target(device(), "frame", 320, 180, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(target) << target.error();
  // The game view: a tank in the middle of a cleared view.
  auto view = bv_render::objectview::ObjectView::create(device(), gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(view) << view.error();
  view->background = std::array<float, 4>{0.1f, 0.2f, 0.4f, 1.0f};
  const auto tank = bv_render::objectview::ObjectView::tank_preview(tanks.hull, tanks.turret);
  ASSERT_TRUE(view->render(device(), *target, std::nullopt, tank, {{0, -12, 2}, 0.0f, 0.0f}, {}));
  const auto game = read(*target);

  auto hud = mg::HudLayer::create(device(), dir_ / "no-art");
  ASSERT_TRUE(hud) << hud.error();
  bv_menu::hud::HudView v;
  v.score = "0012450";
  v.clock = "01:02:03";
  v.center_print = "Collect every brain";
  ASSERT_TRUE(hud->draw(device(), *target, v, 1.0, 1.0f));
  const auto both = read(*target);
  ASSERT_EQ(both.size(), game.size());

  std::size_t changed = 0;
  for (std::size_t i = 0; i < game.size(); i += 4) changed += game[i] != both[i] || game[i + 1] != both[i + 1] ? 1 : 0;
  EXPECT_GT(changed, 200u) << "the HUD drew nothing";
  EXPECT_LT(changed, game.size() / 8) << "the HUD covered the game view";
  // The sky colour of the view is still in the top-left corner, and the tank is still there.
  const auto px = [&](const std::vector<std::uint8_t>& p, std::size_t x, std::size_t y) {
    return std::array<std::uint8_t, 3>{p[(y * 320 + x) * 4], p[(y * 320 + x) * 4 + 1], p[(y * 320 + x) * 4 + 2]};
  };
  EXPECT_EQ(px(both, 2, 40), px(game, 2, 40));
  EXPECT_NE(px(game, 160, 90), px(game, 2, 40)) << "no tank in the game view";
}

TEST_F(GuiLayers, MenusScaleTheirCanvasToTheWindow) {
  ASSERT_NE(gpu_, nullptr);
  auto menu = mg::MenuLayer::create(device());
  ASSERT_TRUE(menu) << menu.error();
  const struct {
    std::uint32_t w, h;
    float ppp;
  } cases[] = {{1920, 1080, 1.5f}, {800, 600, 0.625f}, {320, 200, 0.5f}, {1280, 720, 1.0f}};
  for (const auto& c : cases) {
    menu->set_size(c.w, c.h);
    EXPECT_FLOAT_EQ(menu->context().pixels_per_point(), c.ppp) << c.w << " x " << c.h;
  }
}

// The painter's colours land in the right channels both on RGBA targets and on the window
// surface's BGRA texture: red, green and blue thirds read back as red, green and blue.
TEST_F(GuiLayers, PaintedColoursKeepTheirChannelsOnEverySurfaceFormat) {
  ASSERT_NE(gpu_, nullptr);
  auto menu = mg::MenuLayer::create(device());
  ASSERT_TRUE(menu) << menu.error();
  for (const auto format : {gpu::TextureFormat::bgra8_unorm_srgb, gpu::TextureFormat::rgba8_unorm_srgb}) {
    auto target = gpu::render_target(device(), "frame", 96, 32, format);
    ASSERT_TRUE(target) << target.error();
    bv_gui::RawInput input;
    input.screen_rect = bv_gui::Rect{{0, 0}, {96, 32}};
    const auto output = menu->context().run(std::move(input), [](bv_gui::Context& c) {
      auto painter = c.layer_painter(bv_gui::LayerId::background());
      painter.rect_filled(bv_gui::Rect{{0, 0}, {32, 32}}, 0.0f, bv_gui::Color32::from_rgb(255, 0, 0));
      painter.rect_filled(bv_gui::Rect{{32, 0}, {64, 32}}, 0.0f, bv_gui::Color32::from_rgb(0, 255, 0));
      painter.rect_filled(bv_gui::Rect{{64, 0}, {96, 32}}, 0.0f, bv_gui::Color32::from_rgb(0, 0, 255));
    });
    ASSERT_TRUE(mg::paint(menu->renderer(), device(), *target, output, "menu"));
    const auto rgba = read(*target);
    ASSERT_EQ(rgba.size(), 96u * 32u * 4u);
    for (std::size_t third = 0; third < 3; ++third) {
      const std::size_t at = (16 * 96 + third * 32 + 16) * 4;
      for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(rgba[at + c], c == third ? 255 : 0) << (gpu::is_bgra8(format) ? "BGRA" : "RGBA") << ": third " << third << ", channel " << c;
    }
  }
}

TEST_F(GuiLayers, TankPreviewTurnsWithElapsedTimeAndKeepsItsTexture) {
  ASSERT_NE(gpu_, nullptr);
  const auto tanks = bv_render::testing::write_tanks(dir_.path());
  auto menu = mg::MenuLayer::create(device());
  ASSERT_TRUE(menu) << menu.error();
  bv_engine::menu::PreviewRequest request{tanks.hull, tanks.turret, 7, {4000, 8}};
  auto first = menu->render_preview(device(), request, 10.0);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->tank, 7u);
  const auto& p = *menu->preview();
  EXPECT_EQ(p.width, 2048u);
  EXPECT_EQ(p.height, 16u);
  EXPECT_FLOAT_EQ(p.angle, 2.7f);

  // Many requests at one time do not turn it; the turn follows the seconds that pass.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(menu->render_preview(device(), request, 10.0));
  EXPECT_FLOAT_EQ(p.angle, 2.7f);
  ASSERT_TRUE(menu->render_preview(device(), request, 12.5));
  EXPECT_FLOAT_EQ(p.angle, 2.7f + 2.5f * mg::kPreviewTurnRate);

  // A new size replaces the picture but keeps its texture id and the angle.
  request.size = {64, 48};
  auto resized = menu->render_preview(device(), request, 12.5);
  ASSERT_TRUE(resized) << resized.error();
  EXPECT_EQ(resized->texture, first->texture);
  EXPECT_EQ(p.width, 64u);
  EXPECT_FLOAT_EQ(p.angle, 2.7f + 2.5f * mg::kPreviewTurnRate);
  EXPECT_TRUE(menu->renderer().has_texture(first->texture));

  // The tank shows against the transparent preview.
  const auto rgba = read(p.target);
  std::size_t covered = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) covered += rgba[i] > 0 ? 1 : 0;
  EXPECT_GT(covered, 50u);
}

}  // namespace
