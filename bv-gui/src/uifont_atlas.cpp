/*
 * Turns text items into textured quads and rasterises each glyph the first time it is needed,
 * packing the bitmaps in rows into one square RGBA texture. Control runs from layout_frame through
 * layout_checked to glyph, which answers from its cache or rasterises and calls place. When the
 * texture is full, place empties it, so quads produced earlier point at texels that are gone. The
 * `resets` counter lets callers notice this: layout_checked returns the index of the first quad
 * still valid, and layout_frame lays the frame out once more.
 */
#include <algorithm>
#include <cmath>

#include "bv_base/convert.hpp"
#include "bv_base/utf8.hpp"
#include "bv_gui/uifont.hpp"

namespace bv_gui::uifont {

namespace {

using bv_base::convert::sat_cast;

constexpr std::int32_t kAtlasSide = static_cast<std::int32_t>(GlyphAtlas::kSide);
// The largest bitmap side that fits between the one-pixel gaps at both edges.
constexpr std::int32_t kMaxGlyphSide = kAtlasSide - 3;

constexpr std::uint8_t alpha(std::uint32_t color) { return static_cast<std::uint8_t>(color >> 24); }

const Face& face_of(bool bold) { return bold ? ui_font().bold : ui_font().medium; }

// A glyph waiting to be drawn: a whole pixel column plus a quarter-pixel step from 0 to 3. Outline
// and fill passes share this list, so both land on the same positions.
struct Emitted {
  std::uint16_t glyph;
  std::int32_t x;
  std::uint8_t subpixel;
};

}  // namespace

GlyphAtlas::GlyphAtlas() { clear(); }

void GlyphAtlas::clear() {
  // White with zero alpha: place writes only the alpha byte, so the colour channels stay white in
  // every texel.
  pixels.assign(std::size_t{kAtlasSide} * kAtlasSide * 4, 255);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
  glyphs.clear();
  cursor_x = 1;
  cursor_y = 1;
  shelf_height = 0;
}

// Works on copies and stores them back only on success, so a refusal leaves the cursor as it was.
// With side 16, cursor (10, 1), shelf 4 and a 6 x 3 bitmap, 10 + 6 reaches the side, so it goes to
// (1, 6) on a new shelf; the cursor becomes (8, 6) and the shelf height 3.
std::optional<PixelRect> next_shelf_spot(std::int32_t& cursor_x, std::int32_t& cursor_y,
                                         std::int32_t& shelf_height, std::int32_t width,
                                         std::int32_t height, std::int32_t side) {
  std::int32_t x = cursor_x, y = cursor_y, shelf = shelf_height;
  if (x + width >= side) {
    x = 1;
    y = cursor_y + shelf + 1;
    shelf = 0;
  }
  if (y + height >= side) return std::nullopt;
  cursor_x = x + width + 1;
  cursor_y = y;
  shelf_height = std::max(shelf, height);
  return PixelRect{x, y, width, height};
}

PixelRect GlyphAtlas::place(const Bitmap& bm) {
  auto spot = next_shelf_spot(cursor_x, cursor_y, shelf_height, bm.width, bm.height, kAtlasSide);
  if (!spot) {
    clear();
    ++generation;
    ++resets;
    // The retry starts at (1, 1), where a bitmap of up to kMaxGlyphSide fits: 1 + kAtlasSide - 3
    // is below kAtlasSide. The dereference below relies on that limit.
    spot = next_shelf_spot(cursor_x, cursor_y, shelf_height, bm.width, bm.height, kAtlasSide);
  }
  const std::int32_t x = spot->x, y = spot->y;
  for (std::int32_t row = 0; row < bm.height; ++row) {
    for (std::int32_t col = 0; col < bm.width; ++col) {
      pixels[(static_cast<std::size_t>(y + row) * kAtlasSide + static_cast<std::size_t>(x + col)) * 4 + 3] =
          bm.pixels[static_cast<std::size_t>(row * bm.width + col)];
    }
  }
  ++generation;
  return *spot;
}

std::optional<PlacedGlyph> GlyphAtlas::glyph(const GlyphKey& key) {
  // A stored nullopt counts as a hit too, so a glyph that gave no bitmap is not tried again until
  // the atlas is cleared.
  if (const auto it = glyphs.find(key); it != glyphs.end()) return it->second;
  const Face& face = face_of(key.bold);
  // size_key holds quarter pixels: 52 means 13 px.
  const float scale = (static_cast<float>(key.size_key) / 4.0f) / face.cap_units;
  const float offset = static_cast<float>(key.subpixel) / 4.0f;
  // r8 is the outline radius in eighths of a pixel. For 12 the radius is 1.5, so the margin is 2 +
  // 1 = 3 pixels on each side.
  const std::int32_t pad = key.r8 > 0 ? static_cast<std::int32_t>(std::ceil(key.r8 / 8.0f)) + 1 : 0;
  // Too large a glyph is refused before it is rasterised, not after.
  auto bm = rasterize(face, key.glyph, scale, offset, kMaxGlyphSide - 2 * pad);
  std::optional<PlacedGlyph> placed;
  if (bm) {
    if (key.r8 > 0) *bm = dilate(*bm, key.r8);
    placed = PlacedGlyph{place(*bm), bm->left, bm->top};
  }
  // Must come after place, which may clear the map; an entry added earlier would be lost with the
  // reset.
  glyphs.emplace(key, placed);
  return placed;
}

void GlyphAtlas::layout(const TextItem& item, std::vector<GlyphQuad>& out, float pixels_per_point,
                        float offset_x, float offset_y) {
  layout_checked(item, out, pixels_per_point, offset_x, offset_y);
}

// Returns the index in `out` from which quads match the current atlas. That is the old end of
// `out` unless a reset happened on the way.
std::size_t GlyphAtlas::layout_checked(const TextItem& item, std::vector<GlyphQuad>& out,
                                       float pixels_per_point, float offset_x, float offset_y) {
  std::size_t valid_from = out.size();
  const float px = std::max(std::round(item.size * pixels_per_point), 3.0f);
  const auto size_key = static_cast<std::uint16_t>(std::clamp(sat_cast<std::int32_t>(std::round(4.0f * px)), 0, 65535));
  const std::int32_t baseline = sat_cast<std::int32_t>(std::round(item.y * pixels_per_point + offset_y));

  const Face& face = face_of(item.bold);
  // The pen advances in points at the unrounded size; only the glyph bitmaps use the rounded pixel
  // size.
  const float k = item.size / face.cap_units;
  std::vector<Emitted> emitted;
  float pen = 0.0f;
  std::optional<std::uint16_t> previous;
  for (std::size_t pos = 0; pos < item.text.size();) {
    const char32_t cp = bv_base::utf8::next_char(item.text, pos);
    const auto glyph = glyph_for(face, cp);
    // A character without a glyph leaves `previous` alone, so its neighbours are kerned as if it
    // were absent.
    if (!glyph) continue;
    if (previous) pen += face.kerning(*previous, *glyph) * k;
    if (!bv_base::utf8::is_white_space(cp)) {
      const float x_px = (item.x + pen) * pixels_per_point + offset_x;
      const float f = std::floor(x_px);
      // At x 10.3 the step is round(1.2) = 1 in pixel 10. At 10.9 it is round(3.6) = 4, a whole
      // pixel, which carries over to pixel 11 with step 0.
      const std::int32_t q = sat_cast<std::int32_t>(std::round((x_px - f) * 4.0f));
      const std::int32_t fx = sat_cast<std::int32_t>(f);
      if (q >= 4) {
        emitted.push_back({*glyph, static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{fx} + 1, INT32_MAX)), 0});
      } else {
        emitted.push_back({*glyph, fx, static_cast<std::uint8_t>(std::clamp(q, 0, 3))});
      }
    }
    pen += face.advance(*glyph) * k;
    previous = glyph;
  }

  const auto pass = [&](std::uint8_t r8, std::uint32_t color) {
    for (const Emitted& e : emitted) {
      const std::uint64_t before = resets;
      const auto placed = glyph({item.bold, e.glyph, size_key, r8, e.subpixel});
      // Set before the push, so the quad of the glyph that caused the reset is kept as the first
      // valid one.
      if (resets != before) valid_from = out.size();
      if (!placed) continue;
      // Wrapping sums: a pen or baseline saturated at the integer range stays far off target.
      const auto dx = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.x) + static_cast<std::uint32_t>(placed->left));
      const auto dy = static_cast<std::int32_t>(static_cast<std::uint32_t>(baseline) + static_cast<std::uint32_t>(placed->top));
      out.push_back({dx, dy, placed->rect.width, placed->rect.height, placed->rect.x, placed->rect.y,
                     placed->rect.width, placed->rect.height, color});
    }
  };
  // The outline goes first so that the fill is drawn over it. At 20 px the radius is 2.4 and the
  // key 19; the clamp keeps the key within 8 to 24, never the 0 that marks a fill.
  if (alpha(item.outline) != 0) {
    const float radius = std::clamp(px * 0.12f, 1.0f, 3.0f);
    pass(static_cast<std::uint8_t>(std::round(radius * 8.0f)), item.outline);
  }
  if (alpha(item.fill) != 0) pass(0, item.fill);
  return valid_from;
}

void GlyphAtlas::layout_frame(std::span<const TextItem> items, std::vector<GlyphQuad>& out,
                              float pixels_per_point, float offset_x, float offset_y,
                              std::vector<std::uint32_t>* owners) {
  const std::size_t begin = out.size();
  const std::size_t owners_begin = owners ? owners->size() : 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::uint64_t before = resets;
    std::size_t valid_from = begin;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::uint64_t item_before = resets;
      const std::size_t from = layout_checked(items[i], out, pixels_per_point, offset_x, offset_y);
      if (resets != item_before) valid_from = from;
      // Growing the list fills the new entries with this item's index, giving one owner per quad.
      if (owners) owners->resize(owners_begin + (out.size() - begin), static_cast<std::uint32_t>(i));
    }
    if (resets == before) return;
    if (attempt == 0) {
      out.resize(begin);  // lay the frame out again into the emptied atlas
      if (owners) owners->resize(owners_begin);
    } else {
      // A second reset means the frame does not fit in one atlas. Only the quads laid out since
      // the last reset still match the texture, so the earlier ones are dropped, along with their
      // owners.
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(begin), out.begin() + static_cast<std::ptrdiff_t>(valid_from));
      if (owners) {
        owners->erase(owners->begin() + static_cast<std::ptrdiff_t>(owners_begin),
                      owners->begin() + static_cast<std::ptrdiff_t>(owners_begin + (valid_from - begin)));
      }
    }
  }
}

}  // namespace bv_gui::uifont
