/*
 * Loads the embedded UI faces through stb_truetype, measures text and turns glyphs into coverage
 * bitmaps. Each face is parsed on first use and then kept in a function-local static, and bad font
 * data ends the program. Text sizes are capital heights, not em sizes, so Face::load measures the
 * letter H and text_width scales by the result. Glyph indices from glyph_for feed the metrics and
 * rasterize, whose bitmaps dilate can thicken.
 */
#include "bv_gui/uifont.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "bv_base/embed.hpp"
#include "bv_base/fatal.hpp"
#include "bv_base/utf8.hpp"
#include "uifont_parsed.hpp"

namespace bv_embed {
std::span<const bv_base::EmbeddedFile> ui_faces();
}

namespace bv_gui::uifont {

namespace {

// The embedded faces, in the order the build lists them.
enum FaceIndex : std::size_t { kDisplay, kMedium, kBold, kFallback, kFaceCount };

std::span<const std::byte> embedded(FaceIndex index) {
  const auto files = bv_embed::ui_faces();
  // Faces are picked by position alone, so the count has to match the enum before indexing. The
  // order of the enum must follow the build's list.
  if (files.size() != kFaceCount) bv_base::fatal("bundled UI font: the build embedded the wrong faces");
  return files[index].bytes;
}

const stbtt_fontinfo& info(const Face& face) { return face.font->info; }

}  // namespace

Face Face::load(std::span<const std::byte> bytes) {
  auto parsed = std::make_shared<ParsedFont>();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Data under 12 bytes is too short for the lookup to read, so it gets -1 and ends in the same
  // fatal error as a bad face.
  const int offset = bytes.size() < 12 ? -1 : stbtt_GetFontOffsetForIndex(data, 0);
  if (offset < 0 || stbtt_InitFont(&parsed->info, data, offset) == 0) {
    bv_base::fatal(fmt::format("bundled UI font: not a TrueType or OpenType face ({} bytes)", bytes.size()));
  }
  Face face;
  face.font = std::move(parsed);
  // The parsed font info points into these bytes and does not copy them, so they must outlive the
  // face and its copies.
  face.data = bytes;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&face.font->info, &ascent, &descent, &gap);
  face.ascent = static_cast<float>(ascent);
  face.descent = static_cast<float>(descent);
  // An estimate for faces without a usable H; the measured height replaces it below. It is in font
  // units, like the ascent.
  face.cap_units = 0.7f * static_cast<float>(ascent);
  const int h = stbtt_FindGlyphIndex(&face.font->info, 'H');
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (h != 0 && !stbtt_IsGlyphEmpty(&face.font->info, h) &&
      stbtt_GetGlyphBox(&face.font->info, h, &x0, &y0, &x1, &y1) != 0) {
    const float c = static_cast<float>(std::max(std::abs(y0), std::abs(y1)));
    if (c > 0.0f) face.cap_units = c;
  }
  return face;
}

float Face::units_per_em() const {
  // The scale for an em of one pixel is one over the units per em, so its inverse gives the units:
  // 1/2048 becomes 2048. An unusable scale falls back to 1000, which keeps the divisor in
  // cap_per_em above zero.
  const float per_pixel = stbtt_ScaleForMappingEmToPixels(&info(*this), 1.0f);
  return per_pixel > 0.0f && std::isfinite(per_pixel) ? 1.0f / per_pixel : 1000.0f;
}

float Face::cap_per_em() const { return cap_units / units_per_em(); }

std::uint16_t Face::glyph_index(char32_t cp) const {
  return static_cast<std::uint16_t>(stbtt_FindGlyphIndex(&info(*this), static_cast<int>(cp)));
}

float Face::advance(std::uint16_t glyph) const {
  int advance = 0, lsb = 0;
  stbtt_GetGlyphHMetrics(&info(*this), glyph, &advance, &lsb);
  return static_cast<float>(advance);
}

float Face::kerning(std::uint16_t left, std::uint16_t right) const {
  return static_cast<float>(stbtt_GetGlyphKernAdvance(&info(*this), left, right));
}

const Face& heading_face() {
  static const Face face = Face::load(embedded(kDisplay));
  return face;
}

const UiFont& ui_font() {
  static const UiFont font{Face::load(embedded(kMedium)), Face::load(embedded(kBold))};
  return font;
}

const Face& fallback_face() {
  static const Face face = Face::load(embedded(kFallback));
  return face;
}

std::optional<std::uint16_t> glyph_for(const Face& face, char32_t cp) {
  if (cp < 0x20) return std::nullopt;
  // Index 0 is the font's missing glyph, so it counts as not found, and a plain substitute is
  // tried: a long dash becomes '-', and unlisted characters become '?'. If the substitute is
  // missing too, the result is 0, not nullopt.
  if (const auto g = face.glyph_index(cp); g != 0) return g;
  char32_t stand_in = U'?';
  switch (cp) {
    case 0x2013: case 0x2014: stand_in = U'-'; break;
    case 0x2018: case 0x2019: stand_in = U'\''; break;
    case 0x201C: case 0x201D: stand_in = U'"'; break;
    case 0x00A0: stand_in = U' '; break;
    default: break;
  }
  return face.glyph_index(stand_in);
}

float text_width(std::string_view text, float size, bool bold) {
  const Face& face = bold ? ui_font().bold : ui_font().medium;
  // With capitals 1400 units high and a size of 14, k is 0.01, so an advance of 1200 adds 12 to
  // the width.
  const float k = size / face.cap_units;
  float width = 0.0f;
  std::optional<std::uint16_t> previous;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto glyph = glyph_for(face, bv_base::utf8::next_char(text, pos));
    // Control characters add no width and leave `previous` alone, so the glyphs on either side of
    // one are still kerned as a pair.
    if (!glyph) continue;
    if (previous) width += face.kerning(*previous, *glyph) * k;
    width += face.advance(*glyph) * k;
    previous = glyph;
  }
  return width;
}

// Finds the longest prefix that fits by binary search, cutting only between whole characters.
// `measure` must not shrink as the prefix grows, or the search may settle on the wrong length. If
// not even one character fits, the result is 0.
std::size_t fit_prefix(std::string_view text, float max_width,
                       const std::function<float(std::string_view prefix)>& measure) {
  std::vector<std::size_t> ends{0};  // byte length of the prefix of n characters
  for (std::size_t pos = 0; pos < text.size();) {
    bv_base::utf8::next_char(text, pos);
    ends.push_back(pos);
  }
  const auto fits = [&](std::size_t n) { return measure(text.substr(0, ends[n])) <= max_width; };
  std::size_t lo = 0, hi = ends.size() - 1;
  while (lo < hi) {
    // Rounding up makes the search end: with lo 3 and hi 4, mid is 4, and either branch closes the
    // gap. Rounded down, mid would be 3 and lo could stay there forever.
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(mid)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return ends[lo];
}

std::optional<Bitmap> rasterize(const Face& face, std::uint16_t glyph, float scale, float offset_x,
                                std::int32_t max_side) {
  const auto& fi = info(face);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (stbtt_IsGlyphEmpty(&fi, glyph) || stbtt_GetGlyphBox(&fi, glyph, &x0, &y0, &x1, &y1) == 0) {
    return std::nullopt;
  }
  // The bounds the rasteriser computes for itself, checked here first: its own float-to-int
  // conversions have no guard against a huge or non-finite scale.
  const float left = std::floor(static_cast<float>(x0) * scale + offset_x);
  // Font units grow upwards and bitmap rows downwards, so the highest point, y1, negated, gives
  // the top. With y1 at 1400 and a scale of 0.01, top is -14.
  const float top = std::floor(static_cast<float>(-y1) * scale);
  const float right = std::ceil(static_cast<float>(x1) * scale + offset_x);
  const float bottom = std::ceil(static_cast<float>(-y0) * scale);
  const float w = right - left, h = bottom - top;
  // The negated tests also reject NaN, for which every comparison is false. The casts below rely
  // on these limits.
  if (!(w >= 1.0f && h >= 1.0f) || w > static_cast<float>(max_side) || h > static_cast<float>(max_side) ||
      !(std::abs(left) < 1e7f && std::abs(top) < 1e7f)) {
    return std::nullopt;
  }
  Bitmap bm;
  bm.width = static_cast<std::int32_t>(w);
  bm.height = static_cast<std::int32_t>(h);
  bm.left = static_cast<std::int32_t>(left);
  bm.top = static_cast<std::int32_t>(top);
  bm.pixels.assign(static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height), 0);
  // The shift must be the same offset_x that went into the bounds, or the glyph would be cut off
  // at one side.
  stbtt_MakeGlyphBitmapSubpixel(&fi, bm.pixels.data(), bm.width, bm.height, bm.width, scale, scale,
                                offset_x, 0.0f, glyph);
  return bm;
}

Bitmap dilate(const Bitmap& source, std::uint8_t r8) {
  // The radius comes in eighths of a pixel, so 8 means one pixel. The extra pixel of padding
  // leaves room for the soft rim.
  const float r = static_cast<float>(r8) / 8.0f;
  const std::int32_t pad = static_cast<std::int32_t>(std::ceil(r)) + 1;
  struct Tap {
    std::int32_t dx, dy;
    float w;
  };
  std::vector<Tap> kernel;
  for (std::int32_t dy = -pad; dy <= pad; ++dy) {
    for (std::int32_t dx = -pad; dx <= pad; ++dx) {
      // Weights fall from 1 to 0 over one pixel around the radius. At radius 1 the centre counts
      // fully, a direct neighbour half, and a pixel two away not at all.
      const float w = std::clamp(r + 0.5f - std::sqrt(static_cast<float>(dx * dx + dy * dy)), 0.0f, 1.0f);
      if (w > 0.0f) kernel.push_back({dx, dy, w});
    }
  }
  Bitmap out;
  out.width = source.width + 2 * pad;
  out.height = source.height + 2 * pad;
  // The origin moves out by the padding, so the thickened glyph stays centred on the source glyph.
  out.left = source.left - pad;
  out.top = source.top - pad;
  out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
  for (std::int32_t y = 0; y < out.height; ++y) {
    for (std::int32_t x = 0; x < out.width; ++x) {
      float best = 0.0f;
      for (const Tap& t : kernel) {
        const std::int32_t sx = x - pad + t.dx, sy = y - pad + t.dy;
        if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
        // Takes the strongest weighted neighbour rather than a sum, so overlapping strokes do not
        // build up beyond the source's own coverage.
        best = std::max(best, static_cast<float>(source.pixels[static_cast<std::size_t>(sy * source.width + sx)]) * t.w);
      }
      out.pixels[static_cast<std::size_t>(y * out.width + x)] =
          static_cast<std::uint8_t>(std::clamp(std::round(best), 0.0f, 255.0f));
    }
  }
  return out;
}

}  // namespace bv_gui::uifont
