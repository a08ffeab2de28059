/*
 * Adapts the GUI context to the port through which the menu sets fonts and loads textures. A
 * loaded texture comes back as a GuiTexture holding its id, its size and a shared handle;
 * texture_id later turns that id into the form the painter takes. Cached textures live in the
 * context's temporary memory under the caller's number.
 */
#include "bv_menu/context_port.hpp"

#include <memory>
#include <utility>

namespace bv_menu {

namespace {

// Any filter but nearest becomes linear, and any wrap but the two repeats becomes clamp_to_edge.
bv_gui::TextureOptions gui_options(TextureOptions o) {
  const auto filter = [](TextureFilter f) {
    return f == TextureFilter::nearest ? bv_gui::TextureFilter::nearest : bv_gui::TextureFilter::linear;
  };
  bv_gui::TextureWrap wrap = bv_gui::TextureWrap::clamp_to_edge;
  if (o.wrap == TextureWrap::repeat) wrap = bv_gui::TextureWrap::repeat;
  if (o.wrap == TextureWrap::mirrored_repeat) wrap = bv_gui::TextureWrap::mirrored_repeat;
  return {filter(o.magnification), filter(o.minification), wrap};
}

}  // namespace

bv_gui::TextureId texture_id(const GuiTexture& texture) noexcept {
  return {bv_gui::TextureId::Kind::managed, texture.id};
}

float ContextPort::pixels_per_point() const { return ctx_.pixels_per_point(); }

void ContextPort::set_fonts(bv_gui::uifont::FontDefinitions fonts) { ctx_.set_fonts(std::move(fonts)); }

// A null font pointer counts as "family not present".
bool ContextPort::has_font_family(std::string_view family) const {
  const auto* fonts = ctx_.fonts();
  return fonts && fonts->families.find(std::string(family)) != fonts->families.end();
}

GuiTexture ContextPort::load_texture(std::string name, const bv_assets::image::Image& rgba,
                                     TextureOptions options) {
  // One transparent pixel stands in when the image lacks four channels or the conversion fails, so
  // the caller still gets a texture.
  bv_gui::ColorImage pixels = bv_gui::ColorImage::filled(1, 1, bv_gui::Color32{0, 0, 0, 0});
  if (rgba.channels == 4) {
    auto image = bv_gui::ColorImage::from_rgba_unmultiplied(rgba.width, rgba.height, rgba.pixels);
    if (image) pixels = std::move(*image);
  }
  // The size must be read here, before pixels is moved into the load call.
  const auto size = std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(pixels.width),
                                                 static_cast<std::uint32_t>(pixels.height)};
  // Copies of the returned GuiTexture share this one handle.
  auto handle = std::make_shared<const bv_gui::TextureHandle>(
      ctx_.load_texture(std::move(name), std::move(pixels), gui_options(options)));
  const std::uint64_t id = handle->id().index;
  return GuiTexture{id, size, std::move(handle)};
}

std::optional<CachedTexture> ContextPort::cached_texture(std::uint64_t id) const {
  return ctx_.memory().get_temp<CachedTexture>(bv_gui::Id::from_value(id));
}

void ContextPort::cache_texture(std::uint64_t id, CachedTexture texture) {
  ctx_.memory().insert_temp(bv_gui::Id::from_value(id), std::move(texture));
}

}  // namespace bv_menu
