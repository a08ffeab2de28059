/*
 * Lays out single lines of text as textured quads and rasterizes the glyphs they need into one
 * square texture. layout() turns a family into a chain of faces through font(), walks the text
 * with a pen, and asks glyph() for each visible character, which place() packs into the texture on
 * first use. The glyph map and the shelf cursor describe the same pixels, so clear() resets them
 * together. An overflow only sets full_: the texture is emptied by the next begin_pass(), so quads
 * already laid out in this pass keep valid coordinates.
 */
#include "font_atlas.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "bv_base/convert.hpp"
#include "bv_base/utf8.hpp"

namespace bv_gui {

namespace {

using bv_base::convert::sat_cast;

// The largest bitmap side that fits between the one-pixel gaps at both edges.
constexpr std::int32_t kMaxGlyphSide = FontAtlas::kSide - 3;

}  // namespace

FontAtlas::FontAtlas() { clear(); }

// Parsed faces stay, since they do not depend on the texture. The cursor starts at 1, 1 to leave a
// transparent pixel along the edges, and all_dirty_ makes the next take_changes() send the whole
// image.
void FontAtlas::clear() {
  pixels_ = ColorImage::filled(kSide, kSide, kTransparent);
  glyphs_.clear();
  cursor_x_ = 1;
  cursor_y_ = 1;
  shelf_ = 0;
  full_ = false;
  all_dirty_ = true;
}

bool FontAtlas::begin_pass() {
  if (!full_) return false;
  clear();
  return true;
}

std::optional<ImageDelta> FontAtlas::take_changes() {
  std::optional<ImageDelta> delta;
  if (all_dirty_) {
    delta = ImageDelta{pixels_, {}, std::nullopt};
  } else if (dirty_bottom_ > dirty_top_) {
    ColorImage band;
    band.width = kSide;
    band.height = static_cast<std::size_t>(dirty_bottom_ - dirty_top_);
    // The band spans the full width, so its rows are contiguous in pixels_ and copy as one range.
    // Dirty rows 1 to 13 give 12 rows starting at pixel 1024.
    const auto first = pixels_.pixels.begin() + static_cast<std::ptrdiff_t>(dirty_top_) * kSide;
    band.pixels.assign(first, first + static_cast<std::ptrdiff_t>(band.height) * kSide);
    delta = ImageDelta{std::move(band), {}, std::array<std::size_t, 2>{0, static_cast<std::size_t>(dirty_top_)}};
  }
  all_dirty_ = false;
  dirty_top_ = dirty_bottom_ = 0;
  return delta;
}

const FontAtlas::Font* FontAtlas::font(const uifont::FontDefinitions& fonts, const std::string& name) {
  const auto data = fonts.font_data.find(name);
  if (data == fonts.font_data.end() || data->second.bytes.empty()) return nullptr;
  const void* key = data->second.bytes.data();
  auto it = faces_.find(key);
  if (it == faces_.end()) {
    it = faces_.emplace(key, Font{uifont::Face::load(data->second.bytes), 1.0f, 0.0f}).first;
  }
  // Refreshed on each lookup, so a changed definition takes effect without parsing the bytes
  // again. The returned pointer stays valid because map nodes do not move.
  it->second.scale = data->second.scale;
  it->second.y_offset = data->second.y_offset;
  return &it->second;
}

std::optional<FontAtlas::Placed> FontAtlas::place(const uifont::Bitmap& bm) {
  const auto spot = uifont::next_shelf_spot(cursor_x_, cursor_y_, shelf_, bm.width, bm.height, kSide);
  if (!spot) {
    full_ = true;
    return std::nullopt;
  }
  const std::int32_t x = spot->x, y = spot->y;
  for (std::int32_t row = 0; row < bm.height; ++row) {
    for (std::int32_t col = 0; col < bm.width; ++col) {
      const std::uint8_t a = bm.pixels[static_cast<std::size_t>(row * bm.width + col)];
      // Coverage goes into all four channels, which is white with premultiplied alpha, so
      // multiplying by a text colour tints and fades it at once.
      pixels_.at(static_cast<std::size_t>(x + col), static_cast<std::size_t>(y + row)) = {a, a, a, a};
    }
  }
  // Equal bounds mean no dirty rows. The first bitmap must set both, because a minimum with the
  // reset value 0 would stretch the band up to row 0.
  if (dirty_bottom_ == dirty_top_) {
    dirty_top_ = y, dirty_bottom_ = y + bm.height;
  } else {
    dirty_top_ = std::min(dirty_top_, y), dirty_bottom_ = std::max(dirty_bottom_, y + bm.height);
  }
  return Placed{x, y, bm.width, bm.height, bm.left, bm.top};
}

// An empty entry in the map is an answer too: a glyph without a bitmap is remembered as nothing to
// draw and is not rasterized again.
std::optional<FontAtlas::Placed> FontAtlas::glyph(const Font& font, const Key& key) {
  if (const auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  if (full_) return std::nullopt;  // not remembered: the emptied texture gets it next pass
  // A size_key of 64 is 16 pixels per em; with 1000 units per em the scale is 0.016 pixels per
  // font unit.
  const float scale = (static_cast<float>(key.size_key) / 4.0f) / font.face.units_per_em();
  auto bm = uifont::rasterize(font.face, key.glyph, scale, static_cast<float>(key.subpixel) / 4.0f,
                              kMaxGlyphSide);
  std::optional<Placed> placed;
  if (bm) {
    placed = place(*bm);
    if (!placed) return std::nullopt;
  }
  glyphs_.emplace(key, placed);
  return placed;
}

Galley FontAtlas::layout(const uifont::FontDefinitions& fonts, std::string_view text,
                         const FontId& id, Color32 color, float ppp) {
  Galley g;
  g.shape.texture = texture_;
  std::vector<const Font*> chain;
  if (const auto family = fonts.families.find(id.family); family != fonts.families.end()) {
    for (const std::string& name : family->second) {
      if (const Font* f = font(fonts, name)) chain.push_back(f);
    }
  }
  if (chain.empty() || !(id.size > 0.0f) || !std::isfinite(id.size) || !(ppp > 0.0f)) return g;

  const auto points_per_unit = [&](const Font& f) { return id.size * f.scale / f.face.units_per_em(); };
  const Font& first = *chain.front();
  // Only the first face sets baseline and height, so a fallback glyph does not shift the line.
  g.baseline = first.face.ascent * points_per_unit(first) + first.y_offset * id.size;
  g.height = (first.face.ascent - first.face.descent) * points_per_unit(first);

  float pen = 0.0f;
  const Font* previous_font = nullptr;
  std::uint16_t previous_glyph = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = bv_base::utf8::next_char(text, pos);
    if (bv_base::utf8::is_control(cp)) continue;
    const Font* f = nullptr;
    std::uint16_t glyph = 0;
    for (const Font* candidate : chain) {
      if (const auto gi = candidate->face.glyph_index(cp); gi != 0) {
        f = candidate, glyph = gi;
        break;
      }
    }
    if (!f) {
      const auto stand_in = uifont::glyph_for(first.face, cp);
      if (!stand_in || *stand_in == 0) continue;
      f = &first, glyph = *stand_in;
    }
    const float k = points_per_unit(*f);
    // Kerning pairs are glyph indices of one face, so neighbours from different faces get none.
    if (previous_font == f) pen += f->face.kerning(previous_glyph, glyph) * k;
    if (!bv_base::utf8::is_white_space(cp)) {
      const float x_px = pen * ppp;
      float whole = std::floor(x_px);
      // A pen at 10.3 pixels gives 10 and quarter 1; 10.9 rounds to quarter 4, which carries to 11
      // and 0. The quarter is rasterized into the bitmap, so the quad itself starts on a whole
      // pixel.
      std::int32_t quarter = sat_cast<std::int32_t>(std::round((x_px - whole) * 4.0f));
      if (quarter >= 4) whole += 1.0f, quarter = 0;
      const float em_px = id.size * f->scale * ppp;
      const Key key{f->face.data.data(), glyph,
                    static_cast<std::uint32_t>(std::clamp(std::round(em_px * 4.0f), 0.0f, 65535.0f * 4.0f)),
                    static_cast<std::uint8_t>(std::clamp(quarter, 0, 3))};
      if (const auto placed = this->glyph(*f, key)) {
        const float left = (whole + static_cast<float>(placed->left)) / ppp;
        const float top = g.baseline + f->y_offset * id.size + static_cast<float>(placed->top) / ppp;
        const Rect rect{{left, top},
                        {left + static_cast<float>(placed->width) / ppp,
                         top + static_cast<float>(placed->height) / ppp}};
        constexpr float side = static_cast<float>(kSide);
        const Rect uv{{static_cast<float>(placed->x) / side, static_cast<float>(placed->y) / side},
                      {static_cast<float>(placed->x + placed->width) / side,
                       static_cast<float>(placed->y + placed->height) / side}};
        g.shape.glyphs.push_back({rect, uv, color});
      }
    }
    pen += f->face.advance(glyph) * k;
    previous_font = f;
    previous_glyph = glyph;
  }
  g.width = pen;
  return g;
}

}  // namespace bv_gui
