// The window icon and the desktop application identity shared by every window of the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

struct SDL_Window;

namespace bv_engine::icon {

// The desktop application identifier: the X11 window class (general and instance part) and the
// Wayland application id; the desktop entry carries the same name.
inline constexpr std::string_view kAppId = "org.openbv.devteam.OpenBV";

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4 bytes, rows top to bottom
};

// The embedded icon picture as 8-bit RGBA, or "window icon: <decoder's message>".
[[nodiscard]] tl::expected<Rgba, std::string> rgba();

// The icon for a window; on failure "warning: <message>" goes to standard error and there is
// none (the window opens without an icon).
std::optional<Rgba> window_icon();

// Gives the window the picture as its icon. False, with "warning: window icon: <reason>" on
// standard error, for no window, a picture whose pixels do not fill its size, or a failure of
// the window library; a window without an icon is never an error.
bool set_icon(SDL_Window* window, const Rgba& picture);

// Gives an open window the embedded icon (`window_icon`, then `set_icon`); failures are warnings.
SDL_Window* set_window_icon(SDL_Window* window);

// What a window of the program opens with.
struct WindowAttrs {
  std::string title;
  std::uint32_t width = 0;  // inner size in physical pixels
  std::uint32_t height = 0;
  std::optional<Rgba> icon;  // none: the window opens without an icon
  std::string app_id;        // X11 window class (both parts) and Wayland app id; empty: the library's own
  bool fullscreen = false;   // borderless on the desktop's own mode
  bool graphics = false;     // an OpenGL window the renderer can draw into; resizable
  std::optional<std::pair<int, int>> position = std::nullopt;  // none: where the window system puts it
};

// The attributes with the window icon (when `window_icon` has one) and `kAppId` as the
// application identifier.
WindowAttrs with_icon(WindowAttrs attrs);

// An open window; closing it also releases the video subsystem it holds.
class Window {
 public:
  Window() = default;
  Window(Window&& other) noexcept;
  Window& operator=(Window&& other) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  SDL_Window* get() const { return window_; }

 private:
  friend tl::expected<Window, std::string> open_window(const WindowAttrs& attrs);
  explicit Window(SDL_Window* window) : window_(window) {}
  void close();
  SDL_Window* window_ = nullptr;
};

// A window's inner size and where it goes on the desktop.
struct Placement {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::pair<int, int>> position;  // none: where it was asked to go
  bool operator==(const Placement&) const = default;
};

// The size a window of `width` x `height` keeps on a desktop whose usable area (the screen less
// its panels) is `usable` (x, y, width, height), with the window manager's frame of `frame`
// pixels (top, left, bottom, right) around it: a window that would not fit with its frame is
// shrunk to the area less the frame and placed at its top left, so its title bar never covers its
// bottom rows; a window that fits is left alone.
Placement fit_in_usable_area(std::uint32_t width, std::uint32_t height, const std::array<int, 4>& usable,
                             const std::array<int, 4>& frame);

// Fits a window (not full screen) that is larger than its display's usable area into it, by
// `fit_in_usable_area`. The window manager's frame is known only some time after the window
// shows, so the caller asks again until this is true: the frame was known (or the window is full
// screen); false without a window manager, which draws no frame.
bool fit_to_desktop(SDL_Window* window);

// Opens a window from the attributes, with the library's defaults for everything else. The window
// library reads the application identifier from SDL_VIDEO_X11_WMCLASS and
// SDL_VIDEO_WAYLAND_WMCLASS when its video subsystem starts, so they are set first (a value the
// user set is kept) and the subsystem is started after; when it already runs, the identifier
// reaches the windows of its next start only.
// Then the icon is set (a failure is a warning). Errors: "window: {}" with the library's message,
// or with the reason for a title, size or identifier the library cannot take (a NUL inside a text,
// a side of 0 or over 16,384 pixels). A window (not full screen) larger than the desktop's usable
// area is fitted to it (`fit_in_usable_area`).
[[nodiscard]] tl::expected<Window, std::string> open_window(const WindowAttrs& attrs);

}  // namespace bv_engine::icon
