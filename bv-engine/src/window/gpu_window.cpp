/*
 * Joins a window with the surface and GPU device that draw in it, and keeps the order in which
 * they are built and torn down. A frame goes through fit, which matches the surface to the window,
 * then frame for the texture to draw on, then present. The window can outlive its graphics:
 * release drops the device and hands the open window on.
 */
#include "bv_engine/window/gpu_window.hpp"

#include <algorithm>
#include <utility>

#include <SDL.h>

namespace bv_engine::window {

namespace gpu = bv_render::gpu;

// The window belongs to the result from the first step, so any failure below also closes it. The
// surface needs the window, and the device needs the surface.
tl::expected<GpuWindow, std::string> GpuWindow::open(icon::Window window, bool vsync) {
  GpuWindow out;
  out.window_ = std::move(window);
  auto surface = gpu::WindowSurface::create(out.window_.get());
  if (!surface) return tl::unexpected(surface.error());
  out.surface_ = std::move(*surface);
  auto instance = gpu::instance();
  auto made = gpu::gpu(out.surface_.get(), instance);
  if (!made) return tl::unexpected(made.error());
  out.gpu_ = std::move(*made);
  const auto [w, h] = drawable_size(out.window_.get());
  if (!out.surface_->configure(*out.gpu_.device, w, h)) return tl::unexpected(std::string("no surface configuration"));
  out.width_ = w;
  out.height_ = h;
  out.set_vsync(vsync);
  return out;
}

GpuWindow& GpuWindow::operator=(GpuWindow&& other) noexcept {
  if (this != &other) {
    // Must come before the window is replaced, since that assignment closes the old window under
    // its device.
    drop_gpu();
    window_ = std::move(other.window_);
    surface_ = std::move(other.surface_);
    gpu_ = std::move(other.gpu_);
    width_ = other.width_;
    height_ = other.height_;
    opened_ = other.opened_;
    framed_ = other.framed_;
  }
  return *this;
}

GpuWindow::~GpuWindow() { drop_gpu(); }

void GpuWindow::drop_gpu() {
  if (gpu_.device) gpu_.device->wait_idle();
  // The surface's framebuffer lives in the device's context: it goes first.
  surface_.reset();
  gpu_.device.reset();
  gpu_.adapter.reset();
}

icon::Window GpuWindow::release() {
  drop_gpu();
  return std::move(window_);
}

tl::expected<void, std::string> GpuWindow::resize(std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  // The stored size changes only after success, so it keeps matching what the surface was last
  // configured for.
  if (auto r = surface_->configure(*gpu_.device, width, height); !r) return r;
  width_ = width;
  height_ = height;
  return {};
}

tl::expected<void, std::string> GpuWindow::fit() {
  // The desktop may report a window's borders only some time after it opens, so the fit is tried
  // again on each call until it succeeds or five seconds have passed. After that the size is left
  // alone.
  if (!framed_ && std::chrono::steady_clock::now() - opened_ < std::chrono::seconds(5))
    framed_ = icon::fit_to_desktop(window_.get());
  const auto [w, h] = drawable_size(window_.get());
  if (w == width_ && h == height_) return {};
  return resize(w, h);
}

const gpu::Texture* GpuWindow::frame() const { return surface_ ? surface_->current_texture() : nullptr; }

// The frame was laid out at the size `fit` measured: it fills exactly that much of the window.
tl::expected<void, std::string> GpuWindow::present() { return surface_->present(*gpu_.device, width_, height_); }

void GpuWindow::set_vsync(bool on) {
  // The swap interval belongs to the current context, so this window's must be made current first.
  gpu_.device->make_current();
  // Adaptive sync first when waiting; a driver without swap control keeps its own behaviour.
  if (on) {
    if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
  } else {
    SDL_GL_SetSwapInterval(0);
  }
}

void MenuInput::collect(const SDL_Event& event) {
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_TEXTINPUT) collected.push_back(event);
}

bv_gui::RawInput MenuInput::take(std::uint32_t width, std::uint32_t height, double time) {
  auto in = menu::window_raw_input(&collected, pointer, width, height, time);
  // Cleared so that each event reaches the GUI in one frame only.
  collected.clear();
  return in;
}

}  // namespace bv_engine::window
