// The program logo, embedded in the program and made into a GUI texture at any height.
#pragma once

#include <cstdint>

#include "bv_assets/image/image.hpp"
#include "bv_menu/gui_port.hpp"

namespace bv_menu::logo {

// The decoded logo, 8-bit RGBA; decoded once per process. The embedded picture always decodes:
// a failure stops the program naming it.
const bv_assets::image::Image& decoded();

// The logo `height` pixels high (clamped to 1 .. its stored height), its width in proportion,
// resized with the Lanczos filter and registered as "bv-logo". The context keeps the texture of
// the most recent height asked for; asking for it again costs nothing.
GuiTexture texture(GuiPort& gui, std::uint32_t height);

}  // namespace bv_menu::logo
