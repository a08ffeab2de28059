// The drawing surface of an SDL window.
//
// Frames are drawn into the surface's own texture, under the same orientation rule as every
// other target (row 0 at the top); `present` copies it into the window the right way up and
// swaps the window's buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"

struct SDL_Window;

namespace bv_render::gpu {

class WindowSurface final : public Surface {
 public:
  // The surface of a window made with SDL_WINDOW_OPENGL; other windows are refused. The window
  // must outlive the surface and every device opened on it.
  [[nodiscard]] static tl::expected<std::unique_ptr<WindowSurface>, std::string> create(SDL_Window* window);

  ~WindowSurface() override;
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  SDL_Window* window() const noexcept { return window_; }
  // The default format of the surface's texture.
  static constexpr TextureFormat format() noexcept { return TextureFormat::bgra8_unorm_srgb; }

  // (Re)makes the surface's texture at this size, each side at least 1.
  [[nodiscard]] tl::expected<void, std::string> configure(Device& device, std::uint32_t width,
                                            std::uint32_t height);
  // The texture a frame draws into; none before `configure`.
  const Texture* current_texture() const noexcept { return texture_ ? &*texture_ : nullptr; }
  // Shows the current texture in the window, scaled to the window's drawable size as the caller
  // measured it. Not SDL's idea of the size: a full-screen request that no window manager
  // carried out leaves SDL with the screen's size and the window with its own.
  [[nodiscard]] tl::expected<void, std::string> present(Device& device, std::uint32_t window_width,
                                                        std::uint32_t window_height);

 private:
  explicit WindowSurface(SDL_Window* window) : window_(window) {}
  void release_framebuffer();
  SDL_Window* window_;
  std::optional<Texture> texture_;
  std::shared_ptr<Context> framebuffer_ctx_;
  std::uint32_t framebuffer_ = 0;
};

// An adapter that draws into the window, with its GL context made by SDL; none when SDL cannot
// make a GL 4.5 core context for it.
std::unique_ptr<Adapter> window_adapter(const WindowSurface& surface, bool debug);

}  // namespace bv_render::gpu
