// The glyph texture behind a context's text layout (bv_gui/text.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "bv_gui/text.hpp"
#include "bv_gui/texture.hpp"
#include "bv_gui/uifont.hpp"
#include "bv_gui/uifont_families.hpp"

namespace bv_gui {

class FontAtlas {
 public:
  static constexpr std::int32_t kSide = 1024;

  FontAtlas();

  // Lays one line out with `fonts` at `pixels_per_point`. Glyphs that do not fit into the
  // texture any more draw nothing in this pass; `begin_pass` then empties it for the next.
  Galley layout(const uifont::FontDefinitions& fonts, std::string_view text, const FontId& font,
                Color32 color, float pixels_per_point);

  // Empties a texture that overflowed; true when it did (the caller asks for another pass).
  bool begin_pass();
  // What changed since the last call: the whole texture after it was emptied, else the band of
  // rows that new glyphs went into (`pos` its top-left corner); none when nothing changed.
  std::optional<ImageDelta> take_changes();
  const ColorImage& pixels() const noexcept { return pixels_; }
  // The id glyphs are drawn from; the owner registers the texture and sets it here.
  void set_texture(TextureId id) noexcept { texture_ = id; }

 private:
  struct Key {
    const void* font;  // the font data's bytes, which live as long as the program
    std::uint16_t glyph;
    std::uint32_t size_key;  // pixels per em, in quarter pixels
    std::uint8_t subpixel;   // horizontal offset in quarter pixels
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  struct Placed {
    std::int32_t x, y, width, height;  // in the texture
    std::int32_t left, top;            // bitmap corner from the pen on the baseline, pixels
  };
  struct Font {
    uifont::Face face;
    float scale = 1.0f;
    float y_offset = 0.0f;
  };

  const Font* font(const uifont::FontDefinitions& fonts, const std::string& name);
  std::optional<Placed> glyph(const Font& font, const Key& key);
  std::optional<Placed> place(const uifont::Bitmap& bitmap);
  void clear();

  std::map<const void*, Font> faces_;
  std::map<Key, std::optional<Placed>> glyphs_;
  ColorImage pixels_;
  std::int32_t cursor_x_ = 1, cursor_y_ = 1, shelf_ = 0;
  bool full_ = false;
  bool all_dirty_ = false;
  std::int32_t dirty_top_ = 0, dirty_bottom_ = 0;  // rows with new glyphs; empty when equal
  TextureId texture_;
};

}  // namespace bv_gui
