#include "bv_engine/frame/gfx.hpp"

#include <chrono>

namespace bv_engine::frame {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

tl::expected<void, std::string> clear(bv_render::gpu::Device& device, const bv_render::gpu::Texture& view) {
  {
    auto pass = device.begin_render_pass(view, bv_render::gpu::ClearColor{0.02f, 0.02f, 0.03f, 1.0f}, "clear");
    if (!pass) return tl::unexpected(pass.error());
  }
  device.submit();
  return {};
}

tl::expected<void, std::string> draw_game_frame(const gfx::FrameTarget& target, std::optional<World3d> world,
                                                const gfx::FxState* fx, bv_render::gui_gpu::Overlay overlay,
                                                bv_render::gui_gpu::GuiRenderer& gui, Perf& perf, float t) {
  tl::expected<void, std::string> result;
  const auto keep_first = [&](tl::expected<void, std::string> step) {
    if (!step && result) result = std::move(step);
  };
  // The 3-D view clears and draws every pixel of a target it covers, so the frame's own clear
  // would only be drawn over: a pass less. A view that failed may have drawn nothing at all, and
  // the frame is then cleared after it.
  const bool covered = world && target.width == target.view.width() && target.height == target.view.height();
  if (!covered) keep_first(clear(target.device, target.view));
  if (world) {
    const auto start = Clock::now();
    keep_first(gfx::render_game_view_taking(world->renderer, world->scene, target, world->view, fx, t));
    perf.add("render 3d", ms_since(start));
    if (covered && !result) (void)clear(target.device, target.view);
  }
  if (overlay.rects) {
    const auto start = Clock::now();
    keep_first(gui.render(target.device, target.view, overlay));
    perf.add("render gui", ms_since(start));
  }
  return result;
}

}  // namespace bv_engine::frame
