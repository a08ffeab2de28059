// The menu's GUI port over a GUI core context: what the theme, logo, art and steel texture ask of
// a context, answered by the context itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bv_gui/context.hpp"
#include "bv_menu/gui_port.hpp"

namespace bv_menu {

// The texture id a painter draws a registered texture with.
bv_gui::TextureId texture_id(const GuiTexture& texture) noexcept;

class ContextPort final : public GuiPort {
 public:
  explicit ContextPort(bv_gui::Context ctx) : ctx_(std::move(ctx)) {}

  const bv_gui::Context& context() const noexcept { return ctx_; }

  float pixels_per_point() const override;
  void set_fonts(bv_gui::uifont::FontDefinitions fonts) override;
  bool has_font_family(std::string_view family) const override;
  // Pixels that are not width x height x 4 bytes register a 1 x 1 transparent texture instead,
  // so the caller still gets a texture that draws nothing.
  GuiTexture load_texture(std::string name, const bv_assets::image::Image& rgba,
                          TextureOptions options) override;
  std::optional<CachedTexture> cached_texture(std::uint64_t id) const override;
  void cache_texture(std::uint64_t id, CachedTexture texture) override;

 private:
  bv_gui::Context ctx_;
};

}  // namespace bv_menu
