/*
 * Opens and closes SDL windows, gives them the embedded icon and keeps them inside the usable part
 * of the desktop. An icon that cannot be loaded or set costs only a warning on stderr, while a
 * window that cannot be opened is an error for the caller. A Window holds its SDL window together
 * with one start of the video subsystem, and closing it gives both back.
 */
#include "bv_engine/window/icon.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>

#include <bv_assets/image/codec.hpp>
#include <bv_assets/image/image.hpp>
#include <bv_base/embed.hpp>

namespace bv_embed {
std::span<const bv_base::EmbeddedFile> window_icon();
}

namespace bv_engine::icon {

tl::expected<Rgba, std::string> rgba() {
  const auto files = bv_embed::window_icon();
  if (files.empty()) return tl::unexpected(std::string("window icon: no picture embedded"));
  // Only the first embedded file is used.
  const auto& bytes = files.front().bytes;
  auto decoded = bv_assets::image::decode(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!decoded) return tl::unexpected(fmt::format("window icon: {}", decoded.error()));
  // Brought to four bytes per pixel whatever the source format, which is the layout set_icon
  // checks for.
  auto image = bv_assets::image::to_rgba8(*decoded);
  return Rgba{image.width, image.height, std::move(image.pixels)};
}

std::optional<Rgba> window_icon() {
  auto icon = rgba();
  if (!icon) {
    std::fprintf(stderr, "warning: %s\n", icon.error().c_str());
    return std::nullopt;
  }
  return std::move(*icon);
}

namespace {

// Returns false so that set_icon can warn and fail in one statement. The length is passed to the
// format because a string view need not end in NUL.
bool icon_warning(std::string_view reason) {
  std::fprintf(stderr, "warning: window icon: %.*s\n", static_cast<int>(reason.size()), reason.data());
  return false;
}

}  // namespace

bool set_icon(SDL_Window* window, const Rgba& picture) {
  if (window == nullptr) return icon_warning("no window");
  // SDL reads width x height x 4 bytes from the buffer and takes int sizes: a picture whose
  // pixels fall short would be read past its end.
  constexpr std::uint32_t kMaxSide = 1u << 14;
  // A 64 x 64 picture must have exactly 16384 bytes. With sides of at most 16384, the row length
  // of width x 4 stays at or below 65536 and fits an int.
  if (picture.width == 0 || picture.height == 0 || picture.width > kMaxSide || picture.height > kMaxSide ||
      picture.pixels.size() != std::size_t{picture.width} * picture.height * 4u)
    return icon_warning(fmt::format("a {} x {} picture with {} bytes", picture.width, picture.height,
                                    picture.pixels.size()));
  const int width = static_cast<int>(picture.width);
  const int height = static_cast<int>(picture.height);
  // SDL only reads the pixels here: it copies them when the icon is set.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(picture.pixels.data()), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return icon_warning(SDL_GetError());
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
  return true;
}

// Returns the same window whether or not the icon could be set.
SDL_Window* set_window_icon(SDL_Window* window) {
  if (const auto icon = window_icon()) set_icon(window, *icon);
  return window;
}

WindowAttrs with_icon(WindowAttrs attrs) {
  // If the embedded icon cannot be loaded, an icon already in the attributes stays.
  if (auto icon = window_icon()) attrs.icon = std::move(icon);
  attrs.app_id = std::string(kAppId);
  return attrs;
}

// The source is left null, so only one object closes the window.
Window::Window(Window&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}

Window& Window::operator=(Window&& other) noexcept {
  if (this != &other) {
    close();
    window_ = std::exchange(other.window_, nullptr);
  }
  return *this;
}

Window::~Window() { close(); }

void Window::close() {
  if (window_ == nullptr) return;
  // The handle is cleared as it is destroyed, so a second close does nothing. The subsystem goes
  // after the window that depends on it.
  SDL_DestroyWindow(std::exchange(window_, nullptr));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

constexpr std::uint32_t kMaxWindowSide = 16384;

tl::unexpected<std::string> window_error(std::string_view reason) {
  return tl::unexpected(fmt::format("window: {}", reason));
}

}  // namespace

// The area is x, y, width, height and the frame is top, left, bottom, right. A 1280 x 720 window
// in the area {0, 25, 1280, 775} with the frame {30, 1, 1, 1} has room for 1278 x 744, so it
// becomes 1278 x 720 at (1, 55). No position in the result means that the window can stay as it
// is.
Placement fit_in_usable_area(std::uint32_t width, std::uint32_t height, const std::array<int, 4>& usable,
                             const std::array<int, 4>& frame) {
  const auto side = [](int area, int before, int after) {
    // Worked out in 64 bits so that large borders cannot overflow, and negative borders count as
    // none.
    return static_cast<std::int64_t>(area) - std::max(before, 0) - std::max(after, 0);
  };
  const std::int64_t room_w = side(usable[2], frame[1], frame[3]);
  const std::int64_t room_h = side(usable[3], frame[0], frame[2]);
  if (room_w <= 0 || room_h <= 0 || (width <= room_w && height <= room_h)) return {width, height, std::nullopt};
  return {static_cast<std::uint32_t>(std::min<std::int64_t>(width, room_w)),
          static_cast<std::uint32_t>(std::min<std::int64_t>(height, room_h)),
          std::pair{usable[0] + std::max(frame[1], 0), usable[1] + std::max(frame[0], 0)}};
}

// True tells the caller that nothing is left to try; false asks for another call later, because
// the display, the size or the borders are not known yet.
bool fit_to_desktop(SDL_Window* window) {
  if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) return true;
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_Rect usable{};
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return false;
  std::array<int, 4> frame{};
  // Without borders the window is still fitted to the bare area, but the zero frame makes the
  // result false.
  if (SDL_GetWindowBordersSize(window, &frame[0], &frame[1], &frame[2], &frame[3]) != 0) frame = {};
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  if (w <= 0 || h <= 0) return false;
  const Placement fit = fit_in_usable_area(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                           {usable.x, usable.y, usable.w, usable.h}, frame);
  if (fit.position) {
    SDL_SetWindowSize(window, static_cast<int>(fit.width), static_cast<int>(fit.height));
    SDL_SetWindowPosition(window, fit.position->first, fit.position->second);
  }
  // A window that has no borders at all keeps returning false, so a caller that repeats the call
  // needs a limit of its own.
  return frame != std::array<int, 4>{};
}

tl::expected<Window, std::string> open_window(const WindowAttrs& attrs) {
  // The library takes C strings: a NUL would silently cut the text short.
  if (attrs.title.find('\0') != std::string::npos) return window_error("a title with a NUL character");
  if (attrs.app_id.find('\0') != std::string::npos)
    return window_error("an application identifier with a NUL character");
  if (attrs.width == 0 || attrs.height == 0 || attrs.width > kMaxWindowSide || attrs.height > kMaxWindowSide)
    return window_error(fmt::format("a size of {} x {} pixels", attrs.width, attrs.height));
  if (!attrs.app_id.empty()) {
    // Without overwriting: a class the user chose for the desktop stays.
    setenv("SDL_VIDEO_X11_WMCLASS", attrs.app_id.c_str(), 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", attrs.app_id.c_str(), 0);
  }
  // Counted by the library: the window holds one start of the subsystem until it closes.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return window_error(SDL_GetError());
  std::uint32_t flags = 0;
  if (attrs.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (attrs.graphics) flags |= SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
  const int x = attrs.position ? attrs.position->first : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
  const int y = attrs.position ? attrs.position->second : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
  SDL_Window* window = SDL_CreateWindow(attrs.title.c_str(), x, y, static_cast<int>(attrs.width),
                                        static_cast<int>(attrs.height), flags);
  if (window == nullptr) {
    // The message is copied before the subsystem is stopped, which could change SDL's error text.
    // No Window exists yet to give the start back, so it is done by hand.
    auto error = window_error(SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return error;
  }
  if (attrs.icon) set_icon(window, *attrs.icon);
  // A position the caller asked for is kept as given. The result can be ignored because
  // GpuWindow::fit tries again while frames are drawn.
  if (!attrs.fullscreen && !attrs.position) (void)fit_to_desktop(window);
  return Window(window);
}

}  // namespace bv_engine::icon
