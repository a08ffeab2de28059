// What a painter records: shapes in points with premultiplied colours, and the triangle meshes
// the tessellator turns them into.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "bv_gui/color.hpp"
#include "bv_gui/geom.hpp"
#include "bv_gui/texture.hpp"

namespace bv_gui {

// A line of `width` points centred on its path. Nothing is drawn when the width is not above 0
// or the colour is transparent.
struct Stroke {
  float width = 0.0f;
  Color32 color;
  bool is_empty() const noexcept { return !(width > 0.0f) || color.is_transparent(); }
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// 20 bytes, the layout the GL renderer reads: position and texture coordinates as floats, the
// colour as four normalised bytes.
struct Vertex {
  Vec2 pos;
  Vec2 uv;
  Color32 color;
  friend bool operator==(const Vertex&, const Vertex&) = default;
};

// Triangles over one texture. `uv` is 0..1 over the texture; untextured geometry uses the white
// texture with uv (0, 0). A mesh whose indices point past its vertices is not drawn.
struct Mesh {
  std::vector<std::uint32_t> indices;
  std::vector<Vertex> vertices;
  TextureId texture = TextureId::white();

  bool is_valid() const noexcept;
  bool empty() const noexcept { return indices.empty(); }
  void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
  // Two triangles over the rectangle, the uv rectangle mapped onto it, tinted by `color`.
  void add_rect_with_uv(const Rect& rect, const Rect& uv, Color32 color);
  // Appends another mesh's triangles (the textures must match; the caller checks).
  void append(const Mesh& other);
};

struct CircleShape {
  Vec2 center;
  float radius = 0.0f;
  Color32 fill;
  Stroke stroke;
};

// A rectangle whose corners are rounded by `rounding` points (at most half the shorter side).
struct RectShape {
  Rect rect;
  float rounding = 0.0f;
  Color32 fill;
  Stroke stroke;
};

// A polyline, open or closed. The fill is for closed convex outlines (cut-corner octagons, fans);
// an open path is only stroked.
struct PathShape {
  std::vector<Vec2> points;
  bool closed = false;
  Color32 fill;
  Stroke stroke;
};

// One glyph already laid out: where it goes on screen (points), where it is in the glyph
// texture (0..1) and its premultiplied colour.
struct GlyphQuad {
  Rect rect;
  Rect uv;
  Color32 color;
  friend bool operator==(const GlyphQuad&, const GlyphQuad&) = default;
};

// Laid-out text: the quads of its glyphs over one glyph texture. Text layout makes these; the
// painter only places them.
struct TextShape {
  TextureId texture;
  std::vector<GlyphQuad> glyphs;
};

using Shape = std::variant<CircleShape, RectShape, PathShape, Mesh, TextShape>;

// A shape with the clip rectangle (points) of the painter that added it.
struct ClippedShape {
  Rect clip;
  Shape shape;
};

// A mesh and the clip rectangle (points) it is drawn with.
struct ClippedPrimitive {
  Rect clip;
  Mesh mesh;
};

}  // namespace bv_gui
