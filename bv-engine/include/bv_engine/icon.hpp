// The window icon and the desktop application identity shared by every window of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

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

}  // namespace bv_engine::icon
