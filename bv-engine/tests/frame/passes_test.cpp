// A game frame's passes on the recording device: the 3-D view clears what it covers itself, so
// the frame's own clear is recorded only where no view covers the whole target.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <bv_render/gpu.hpp>
#include <bv_render/gui_gpu.hpp>
#include <bv_render/render/renderer.hpp>
#include <bv_render/scene.hpp>

#include "bv_engine/frame/gfx.hpp"

namespace bv_engine::frame {
namespace {

namespace gpu = bv_render::gpu;

// The labels of the passes recorded from command `first` on, in order.
std::vector<std::string> recorded_passes(const gpu::Recording& rec, std::size_t first) {
  std::vector<std::string> out;
  for (std::size_t i = first; i < rec.commands.size(); ++i) {
    const std::string& c = rec.commands[i];
    if (c.rfind("begin_pass \"", 0) != 0) continue;
    const std::size_t from = c.find('"') + 1;
    out.push_back(c.substr(from, c.find('"', from) - from));
  }
  return out;
}

TEST(FramePasses, TheViewClearsTheTargetItCoversAndTheFrameOnlyTheRest) {
  auto device = gpu::Device::recording_device();
  constexpr auto kFormat = gpu::TextureFormat::rgba8_unorm_srgb;
  auto renderer = bv_render::render::Renderer::objects_only(*device, kFormat);
  ASSERT_TRUE(renderer) << renderer.error();
  auto gui = bv_render::gui_gpu::GuiRenderer::create(*device, kFormat);
  ASSERT_TRUE(gui) << gui.error();
  auto texture = gpu::render_target(*device, "frame", 64, 32, kFormat);
  ASSERT_TRUE(texture) << texture.error();
  const bv_render::scene::Scene scene;
  Perf perf;
  struct Case {
    const char* what;
    bool view;
    std::uint32_t width, height;  // of the frame, in the 64 x 32 texture
    std::vector<std::string> passes;
  };
  const Case cases[] = {
      {"a view over the whole target", true, 64, 32, {"scene", "gui"}},
      {"no view", false, 64, 32, {"clear", "gui"}},
      {"a view over part of the target", true, 48, 32, {"clear", "scene", "gui"}},
  };
  for (const Case& c : cases) {
    gfx::GameView view;
    view.camera.position = {0, 0, 1};
    std::optional<World3d> world;
    if (c.view) world.emplace(World3d{*renderer, scene, view});
    bv_render::gui_gpu::Overlay aim;
    aim.rects = std::vector<bv_render::gui_gpu::OverlayRect>{{30, 14, 4, 4, 0xFFFFFFFFu}};
    aim.width = c.width;
    aim.height = c.height;
    const std::size_t first = device->recording()->commands.size();
    const auto drawn = draw_game_frame(gfx::FrameTarget{*device, *texture, c.width, c.height}, world, nullptr,
                                       std::move(aim), *gui, perf, 0.0f);
    EXPECT_TRUE(drawn) << c.what << ": " << drawn.error();
    EXPECT_EQ(recorded_passes(*device->recording(), first), c.passes) << c.what;
  }
}

}  // namespace
}  // namespace bv_engine::frame
