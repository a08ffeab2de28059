// The window icon and the desktop application identity shared by every window of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

struct SDL_Window;

namespace bv_engine::icon {

// The desktop application identifier: the X11 window class (general and instance part) and the
// Wayland application id.
inline constexpr std::string_view kAppId = "org.openbv.devteam.OpenBV";

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4 bytes, rows top to bottom
};

// The embedded icon picture as 8-bit RGBA, or "window icon: <decoder's message>".
tl::expected<Rgba, std::string> rgba();

// The icon for a window; on failure "warning: <message>" goes to standard error and there is
// none (the window opens without an icon).
std::optional<Rgba> window_icon();

// Gives the window the picture as its icon. False, with "warning: window icon: <reason>" on
// standard error, for no window, a picture whose pixels do not fill its size, or a failure of
// the window library; a window without an icon is never an error.
bool set_icon(SDL_Window* window, const Rgba& picture);

// The window with the embedded icon (`window_icon`, then `set_icon`); failures are warnings.
SDL_Window* with_icon(SDL_Window* window);

}  // namespace bv_engine::icon
