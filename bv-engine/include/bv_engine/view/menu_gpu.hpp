// The GUI on the screen: the HUD layer draws the in-game HUD of a frame over the game view, the
// menu layer keeps the menus' 1280 x 720 canvas scaled to the window and renders the turning
// tank picture the tank-choice menus show. Both paint a finished GUI frame with `paint`.
//
// Engine thread only; every call needs the device's GL context current.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <bv_gui/context.hpp>
#include <bv_gui/gl_renderer.hpp>
#include <bv_menu/hud.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/objectview.hpp>

#include "bv_engine/menu/bridge.hpp"

namespace bv_engine::menu_gpu {

// Paints one GUI frame over what `target` holds: texture changes first, then the shapes in one
// pass labelled `label`, submitted, and only then the textures the frame frees.
[[nodiscard]] tl::expected<void, std::string> paint(bv_gui::GlRenderer& renderer, bv_render::gpu::Device& device,
                                      const bv_render::gpu::Texture& target, const bv_gui::FullOutput& output,
                                      std::string_view label);

class HudLayer {
 public:
  [[nodiscard]] static tl::expected<HudLayer, std::string> create(bv_render::gpu::Device& device, std::filesystem::path art_folder);

  // Lays out and draws one HUD frame into the target at the scale of its size and `hud_size`.
  [[nodiscard]] tl::expected<void, std::string> draw(bv_render::gpu::Device& device, const bv_render::gpu::Texture& target,
                                       const bv_menu::hud::HudView& view, double time, float hud_size);

  bv_gui::Context& context() noexcept { return context_; }

 private:
  HudLayer(bv_gui::GlRenderer renderer, std::filesystem::path art);

  bv_gui::GlRenderer renderer_;
  bv_gui::Context context_;
  std::unique_ptr<bv_menu::hud::HudArt> art_;
};

// The picture that answers a request while its tank stands.
struct PreviewAnswer {
  std::size_t tank = 0;
  bv_gui::TextureId texture;
};

// The tank turns this many radians per second of elapsed time, however often it is drawn.
inline constexpr float kPreviewTurnRate = 0.12f;

class MenuLayer {
 public:
  [[nodiscard]] static tl::expected<MenuLayer, std::string> create(bv_render::gpu::Device& device);

  // The menus' points-to-pixels scale for a window: max(min(w / 1280, h / 720), 0.5).
  void set_size(std::uint32_t width, std::uint32_t height);

  // Renders the requested tank at the orbit angle reached at `time` seconds (the angle advances
  // by kPreviewTurnRate per elapsed second), into a texture of the requested size clamped to
  // 16..2048 a side. The texture keeps its GUI id when a new size replaces it.
  [[nodiscard]] tl::expected<PreviewAnswer, std::string> render_preview(bv_render::gpu::Device& device,
                                                                        const menu::PreviewRequest& request, double time);

  struct TankPreview {
    bv_gui::TextureId texture;
    std::unique_ptr<bv_render::objectview::ObjectView> view;
    bv_render::gpu::Texture target;
    std::uint32_t width = 0, height = 0;
    float angle = 2.7f;
    float distance = 6.0f;
    bv_assets::math::Vec3 offset;
    std::optional<double> last_time;
  };
  const std::optional<TankPreview>& preview() const noexcept { return preview_; }

  bv_gui::Context& context() noexcept { return context_; }
  bv_gui::GlRenderer& renderer() noexcept { return renderer_; }

 private:
  explicit MenuLayer(bv_gui::GlRenderer renderer);

  bv_gui::GlRenderer renderer_;
  bv_gui::Context context_;
  std::optional<TankPreview> preview_;
};

}  // namespace bv_engine::menu_gpu
