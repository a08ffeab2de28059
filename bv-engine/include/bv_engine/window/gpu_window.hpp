// A window with its drawing state: the surface, the GPU device on it and the size frames are
// drawn at; and the window's input for the menus. The launcher's setup screens and
// the game window each build one on the same window and give the window back when they end.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <SDL_events.h>
#include <tl/expected.hpp>

#include "bv_engine/menu/window_input.hpp"
#include "bv_engine/window/icon.hpp"
#include "bv_gui/input.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/surface.hpp"

namespace bv_engine::window {

class GpuWindow {
 public:
  // The surface and an OpenGL 4.5 device on the window, configured at the window's drawable
  // size (each side at least 1), presenting in step with the display when `vsync`. Errors:
  // the surface's or the device's message, "no surface configuration".
  [[nodiscard]] static tl::expected<GpuWindow, std::string> open(icon::Window window, bool vsync);
  GpuWindow(GpuWindow&&) noexcept = default;
  GpuWindow& operator=(GpuWindow&&) noexcept;
  ~GpuWindow();

  // Waits for the device, drops the surface and the device and gives the window back.
  icon::Window release();

  SDL_Window* sdl() const noexcept { return window_.get(); }
  bv_render::gpu::Device& device() { return *gpu_.device; }
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  // Remakes the surface at a new size, 0 raised to 1.
  [[nodiscard]] tl::expected<void, std::string> resize(std::uint32_t width, std::uint32_t height);
  // Remakes the surface when the window's drawable size is no longer the one frames are drawn
  // at (checked every frame: a window manager may resize without telling, or not at all). In the
  // window's first seconds it also fits a window too large for the desktop inside the window
  // manager's frame, which is known only a moment after the window shows (`icon::fit_to_desktop`).
  [[nodiscard]] tl::expected<void, std::string> fit();
  // The texture this frame draws into.
  const bv_render::gpu::Texture* frame() const;
  [[nodiscard]] tl::expected<void, std::string> present();
  // Presentation waits for the display (vertical sync) or not.
  void set_vsync(bool on);

 private:
  GpuWindow() = default;
  void drop_gpu();

  icon::Window window_;
  std::unique_ptr<bv_render::gpu::WindowSurface> surface_;
  bv_render::gpu::Gpu gpu_;
  std::uint32_t width_ = 1;
  std::uint32_t height_ = 1;
  std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
  bool framed_ = false;  // fitted with the window manager's frame known
};

// The window's input for the menus: the key and text events kept for the next menu frame and
// the pointer input.
struct MenuInput {
  // Keeps a key or text event for the next frame's input.
  void collect(const SDL_Event& event);
  // The next frame's input for a window of width x height at `time` seconds.
  bv_gui::RawInput take(std::uint32_t width, std::uint32_t height, double time);

  std::vector<SDL_Event> collected;
  menu::PointerInput pointer;
};

// The window's physical inner size, each side at least 1. Under X11 it is read from the server:
// without a window manager a fullscreen request leaves the window at its size while SDL takes
// the screen's, and a frame drawn at SDL's size would be cropped.
std::array<std::uint32_t, 2> drawable_size(SDL_Window* window);

}  // namespace bv_engine::window
