/*
 * Supplies the menu logo as a GUI texture of a requested height. The embedded PNG is decoded to
 * RGBA once per process, then resized and uploaded when the GUI context's cache has no texture for
 * that height.
 */
#include "bv_menu/logo.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "bv_assets/image/codec.hpp"
#include "bv_assets/image/resample.hpp"
#include "bv_base/embed.hpp"
#include "bv_base/fatal.hpp"

namespace bv_embed {
std::span<const bv_base::EmbeddedFile> menu_art();
}

namespace bv_menu::logo {

namespace {

constexpr std::string_view kAsset = "art/logo.png";
// Key of the logo texture in a context's temporary storage: "bv-logo" in ASCII.
constexpr std::uint64_t kTextureKey = 0x0062762D6C6F676Full;

// A missing or undecodable logo ends in bv_base::fatal, so callers have no error to handle.
bv_assets::image::Image decode() {
  for (const auto& file : bv_embed::menu_art()) {
    if (file.path != kAsset) continue;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size());
    auto image = bv_assets::image::decode(bytes);
    if (!image) bv_base::fatal(fmt::format("embedded picture {}: {}", kAsset, image.error()));
    return bv_assets::image::to_rgba8(*image);
  }
  bv_base::fatal(fmt::format("embedded picture {} is missing", kAsset));
}

}  // namespace

// The static is built on the first call, and the returned reference stays valid until program
// exit.
const bv_assets::image::Image& decoded() {
  static const bv_assets::image::Image image = decode();
  return image;
}

GuiTexture texture(GuiPort& gui, std::uint32_t height) {
  // The tag is the requested height, not the clamped one, so a request taller than the picture
  // still finds its entry next time. One key holds one size: a new height replaces the old entry.
  if (const auto cached = gui.cached_texture(kTextureKey); cached && cached->tag == height) {
    return cached->texture;
  }
  const auto& logo = decoded();
  const std::uint32_t h = std::clamp<std::uint32_t>(height, 1, logo.height);
  // Width follows the picture's proportions: a 400x100 logo at height 50 becomes 200 wide. The
  // minimum of 1 guards very narrow results.
  const auto w = std::max<std::uint32_t>(
      static_cast<std::uint32_t>(std::lround(static_cast<double>(h) * logo.width / logo.height)), 1);
  const auto resized = bv_assets::image::resize(logo, w, h, bv_assets::image::Filter::Lanczos3);
  GuiTexture tex = gui.load_texture("bv-logo", resized, TextureOptions{});
  gui.cache_texture(kTextureKey, {height, tex});
  return tex;
}

}  // namespace bv_menu::logo
