// What the menu's theme, logo, art and steel texture need of a GUI context: its scale, its font
// definitions, texture registration and the per-id temporary storage that keeps textures alive.
// The GUI context implements it; tests use a recording fake.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bv_assets/image/image.hpp"
#include "bv_gui/uifont_families.hpp"

namespace bv_menu {

enum class TextureFilter : std::uint8_t { nearest, linear };
enum class TextureWrap : std::uint8_t { clamp_to_edge, repeat, mirrored_repeat };

// No mipmaps: GUI textures are drawn about one texel per physical pixel.
struct TextureOptions {
  TextureFilter magnification = TextureFilter::linear;
  TextureFilter minification = TextureFilter::linear;
  TextureWrap wrap = TextureWrap::clamp_to_edge;
  friend bool operator==(const TextureOptions&, const TextureOptions&) = default;
};

// A registered texture: the id painters draw with, and a shared handle that keeps it alive
// (the texture is freed when the last copy is gone).
struct GuiTexture {
  std::uint64_t id = 0;
  std::array<std::uint32_t, 2> size{};
  std::shared_ptr<const void> keep_alive;
  friend bool operator==(const GuiTexture& a, const GuiTexture& b) { return a.id == b.id; }
};

// A texture kept in the context's temporary storage, with a tag saying what it was made for
// (the logo keeps the requested height there).
struct CachedTexture {
  std::uint32_t tag = 0;
  GuiTexture texture;
};

class GuiPort {
 public:
  virtual ~GuiPort() = default;

  virtual float pixels_per_point() const = 0;
  // Replaces the context's font definitions; they are used from the next pass on.
  virtual void set_fonts(bv_gui::uifont::FontDefinitions fonts) = 0;
  // Whether the fonts in use at the current pixels per point have the family; false while the
  // context has no fonts for that scale yet.
  virtual bool has_font_family(std::string_view family) const = 0;
  // Registers 8-bit RGBA pixels (straight alpha) as a texture named `name`.
  virtual GuiTexture load_texture(std::string name, const bv_assets::image::Image& rgba,
                                  TextureOptions options) = 0;
  // The context's temporary per-id storage (cleared with the rest of its temporary memory).
  virtual std::optional<CachedTexture> cached_texture(std::uint64_t id) const = 0;
  virtual void cache_texture(std::uint64_t id, CachedTexture texture) = 0;
};

}  // namespace bv_menu
