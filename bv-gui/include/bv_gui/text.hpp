// Text layout of a GUI context: one line of text in a named font family, placed on a glyph
// texture that the context keeps and uploads itself.
//
// A family lists fonts in order of preference (`uifont::FontDefinitions`): each character is
// drawn from the first font that has it, else as the first font's stand-in ("?" and the like).
// Control characters draw nothing. Glyphs are rasterised for the context's pixels per point, so
// text painted at a whole-pixel position is sharp.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "bv_gui/color.hpp"
#include "bv_gui/geom.hpp"
#include "bv_gui/shapes.hpp"

namespace bv_gui {

// A family and its size: the height of an em, in points.
struct FontId {
  std::string family;
  float size = 14.0f;
  friend bool operator==(const FontId&, const FontId&) = default;
};

// One run of text in one colour.
struct TextSection {
  std::string text;
  Color32 color;
  friend bool operator==(const TextSection&, const TextSection&) = default;
};

// Coloured runs laid out in one font. With a finite `wrap_width` the rows break at spaces so
// that each is at most that wide (a word wider than that takes a row of its own, unbroken); a
// line feed always breaks. Rows are left-aligned, or centred on the widest one.
struct LayoutJob {
  std::vector<TextSection> sections;
  FontId font;
  float wrap_width = std::numeric_limits<float>::infinity();
  bool center_rows = false;
  friend bool operator==(const LayoutJob&, const LayoutJob&) = default;
};

// One laid-out line (or the rows of a layout job, stacked). Glyph rectangles are relative to the line's top-left corner.
struct Galley {
  float width = 0.0f;     // advance width of the line, points
  float height = 0.0f;    // the rows' height: ascent to descent of the family's first font, per row
  float baseline = 0.0f;  // from the first row's top to its baseline
  TextShape shape;

  bool has_glyphs() const noexcept { return !shape.glyphs.empty(); }
  Rect rect() const noexcept { return {{0.0f, 0.0f}, {width, height}}; }
};

}  // namespace bv_gui
