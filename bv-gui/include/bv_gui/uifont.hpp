// The program's embedded font faces and the glyph atlas that draws text with them.
//
// Three faces travel inside the executable: a bold display face for headings and a UI face in a
// medium and a bold weight. Text sizes are capital heights: a text of size s has capitals s
// high in every face (`Face::cap_units`).
//
// The atlas is a 1024 x 1024 RGBA picture into which glyphs are rasterised on demand, optionally
// thickened into outlines, and packed in shelves with one-pixel gaps. A renderer lays its texts
// out each frame, uploads `pixels` whenever `generation` changed, and draws every quad as a
// rectangle textured from the atlas (texture coordinates source / 1024), tinting the atlas alpha
// with the quad colour. When the atlas fills it is emptied at once and refilled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace bv_gui::uifont {

struct ParsedFont;  // the TrueType reader's parsed face (read-only, shareable between threads)

struct Face {
  std::shared_ptr<const ParsedFont> font;
  std::span<const std::byte> data;  // the face's bytes, for installing it into the GUI
  float cap_units = 0.0f;           // capital height in font units
  float ascent = 0.0f;              // above the baseline, font units
  float descent = 0.0f;             // below the baseline (negative), font units

  // Parses embedded bytes that live as long as the program. The reader trusts its input, so
  // only the program's own faces come here; a face that does not parse stops the program with
  // "bundled UI font" and the reader's reason.
  static Face load(std::span<const std::byte> bytes);

  // Capital height as a fraction of the em.
  float cap_per_em() const;

  float units_per_em() const;
  // The glyph of a character, 0 when the face has none.
  std::uint16_t glyph_index(char32_t cp) const;
  // Horizontal advance and kerning, in font units.
  float advance(std::uint16_t glyph) const;
  float kerning(std::uint16_t left, std::uint16_t right) const;
};

struct UiFont {
  Face medium;
  Face bold;
};

// The faces, parsed on first use behind a once-only initialiser.
const Face& heading_face();
const UiFont& ui_font();
// The face the GUI falls back to for characters the program's faces lack.
const Face& fallback_face();

// The glyph drawn for a character: its own, else a plain stand-in (dashes become "-", curly
// quotes straight ones, a no-break space a space, anything else "?"). Control characters
// (below U+0020) have none.
std::optional<std::uint16_t> glyph_for(const Face& face, char32_t cp);

// Advance width of `text` in points at capital height `size`, in the UI face (bold or medium),
// with the metrics GlyphAtlas::layout uses.
float text_width(std::string_view text, float size, bool bold);

// The number of bytes of `text` to keep so that `candidate(prefix)` is as long as possible
// while `measure(candidate(prefix)) <= max_width`: a binary search over the prefix length in
// whole characters, so a long text costs a few measurements, not one per removed character.
// Widths are taken to grow with the prefix. 0 when no prefix fits (the empty one included).
std::size_t fit_prefix(std::string_view text, float max_width,
                       const std::function<float(std::string_view prefix)>& measure);

// A coverage bitmap of one glyph: `width` x `height` bytes, rows top to bottom; (left, top) is
// the bitmap's top-left corner relative to the pen on the baseline, y growing downwards.
struct Bitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::vector<std::uint8_t> pixels;
};

// The glyph at `scale` pixels per font unit, moved right by `offset_x` pixels; each pixel is
// round(min(|coverage|, 1) x 255). None for a glyph without an outline, an empty one, or one
// whose bitmap would be wider or taller than `max_side`.
std::optional<Bitmap> rasterize(const Face& face, std::uint16_t glyph, float scale, float offset_x,
                                std::int32_t max_side);

// Thickens a coverage bitmap by a disc of radius r8 / 8 pixels: the result is 2 pad larger each
// way (pad = ceil(r) + 1), each pixel the largest neighbour coverage weighted by
// clamp(r + 0.5 - distance, 0, 1); the bearing moves by -pad.
Bitmap dilate(const Bitmap& source, std::uint8_t r8);

// One text to draw through the atlas.
struct TextItem {
  std::string text;            // UTF-8
  float size = 0.0f;           // capital height in points
  bool bold = false;           // bold UI face, else medium
  float x = 0.0f;              // left edge of the pen, points
  float y = 0.0f;              // baseline, points
  std::int32_t clip[4] = {};   // the renderer's clip rectangle in pixels (the atlas ignores it)
  std::uint32_t fill = 0;      // glyph bodies, premultiplied RGBA, red in the low byte; alpha 0 skips
  std::uint32_t outline = 0;   // outline colour; alpha 0 skips
};

// A rectangle of atlas pixels.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Shelf packing with one-pixel gaps in a square texture of `side` pixels: the spot for a
// `width` x `height` bitmap at the cursor, or at the start of a new shelf below when the row is
// full; the cursor and shelf height move on. None (and nothing moved) when it does not fit.
std::optional<PixelRect> next_shelf_spot(std::int32_t& cursor_x, std::int32_t& cursor_y,
                                         std::int32_t& shelf_height, std::int32_t width,
                                         std::int32_t height, std::int32_t side);

struct PlacedGlyph {
  PixelRect rect;
  std::int32_t left = 0;  // bearing of the bitmap's top-left corner from the pen on the baseline
  std::int32_t top = 0;
  friend bool operator==(const PlacedGlyph&, const PlacedGlyph&) = default;
};

struct GlyphKey {
  bool bold = false;
  std::uint16_t glyph = 0;
  std::uint16_t size_key = 0;  // pixel size in quarter pixels
  std::uint8_t r8 = 0;         // outline radius in eighths of a pixel, 0 for plain glyphs
  std::uint8_t subpixel = 0;   // horizontal offset in quarter pixels, 0..3
  friend auto operator<=>(const GlyphKey&, const GlyphKey&) = default;
};

// One glyph to draw: destination in physical pixels of the target, source in atlas pixels.
struct GlyphQuad {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t src_x = 0;
  std::int32_t src_y = 0;
  std::int32_t src_width = 0;
  std::int32_t src_height = 0;
  std::uint32_t color = 0;
  friend bool operator==(const GlyphQuad&, const GlyphQuad&) = default;
};

struct GlyphAtlas {
  static constexpr std::uint32_t kSide = 1024;

  std::vector<std::uint8_t> pixels;  // kSide x kSide RGBA; colour channels 255, coverage in alpha
  std::uint32_t width = kSide;
  std::uint32_t height = kSide;
  std::map<GlyphKey, std::optional<PlacedGlyph>> glyphs;  // none: the glyph draws nothing
  std::uint64_t generation = 1;  // grows whenever `pixels` change
  std::int32_t cursor_x = 1;
  std::int32_t cursor_y = 1;
  std::int32_t shelf_height = 0;
  std::uint64_t resets = 0;      // how often a full atlas was emptied

  GlyphAtlas();

  // Appends the quads of one text (outline quads first, then the bodies). Offsets are in
  // physical pixels. Quads appended before a reset of the atlas in this call or an earlier one
  // point at wiped pixels: a renderer lays out its frame with layout_frame.
  void layout(const TextItem& item, std::vector<GlyphQuad>& out, float pixels_per_point,
              float offset_x, float offset_y);

  // Lays out a frame's texts. When the atlas had to be emptied on the way, the quads already
  // made would sample wiped pixels, so the whole frame is laid out again into the fresh atlas;
  // should even that not fit, the quads made before the last emptying are dropped (text left
  // out rather than garbled). With `owners`, one entry per quad appended to `out` names the
  // index of the item it belongs to (a renderer clips each quad by its item).
  void layout_frame(std::span<const TextItem> items, std::vector<GlyphQuad>& out,
                    float pixels_per_point, float offset_x, float offset_y,
                    std::vector<std::uint32_t>* owners = nullptr);

  // The placed glyph for `key` (rasterised and packed on a miss), or none.
  std::optional<PlacedGlyph> glyph(const GlyphKey& key);

 private:
  PixelRect place(const Bitmap& bitmap);
  void clear();
  // layout(), answering from where in `out` the quads are valid (past the last reset).
  std::size_t layout_checked(const TextItem& item, std::vector<GlyphQuad>& out,
                             float pixels_per_point, float offset_x, float offset_y);
};

}  // namespace bv_gui::uifont
