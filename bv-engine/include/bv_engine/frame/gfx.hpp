// The frame itself: the game view in 3-D through the scene renderer over a cleared target, then
// flat overlay rectangles.
#pragma once

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include <bv_render/gpu.hpp>
#include <bv_render/gui_gpu.hpp>
#include <bv_render/render/renderer.hpp>
#include <bv_render/scene.hpp>

#include "bv_engine/frame/perf.hpp"
#include "bv_engine/gfx/game_view.hpp"

namespace bv_engine::frame {

// Clears the target to the frame's background.
[[nodiscard]] tl::expected<void, std::string> clear(bv_render::gpu::Device& device, const bv_render::gpu::Texture& view);

// What a frame draws in 3-D: the renderer with its scene and the game view.
struct World3d {
  bv_render::render::Renderer& renderer;
  const bv_render::scene::Scene& scene;
  gfx::GameView& view;
};

// One game frame: the 3-D view (sample "render 3d") over a cleared target and the overlay when
// it has a rectangle list (sample "render gui"). The view clears what it covers itself; the
// target is cleared first only when there is no view or it does not cover the whole target, and
// after a view that failed. The first failure is returned; the rest is still drawn.
[[nodiscard]] tl::expected<void, std::string> draw_game_frame(const gfx::FrameTarget& target,
                                                              std::optional<World3d> world, const gfx::FxState* fx,
                                                              bv_render::gui_gpu::Overlay overlay,
                                                              bv_render::gui_gpu::GuiRenderer& gui, Perf& perf,
                                                              float t);

}  // namespace bv_engine::frame
