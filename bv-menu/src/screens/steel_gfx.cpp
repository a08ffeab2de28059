// The kit's surfaces, plate buttons and pictures: the steel module's operations on Gfx.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "bv_menu/art.hpp"
#include "bv_menu/context_port.hpp"
#include "bv_menu/screens/gfx.hpp"
#include "kit.hpp"

namespace bv_menu::screens::gfx {

using namespace kit;

namespace {

using bv_gui::Mesh;
using bv_gui::Stroke;
using bv_gui::Vertex;

// Vertex rows at x0 and x1, two triangles per band between consecutive rows.
void add_row_bands(Mesh& m, std::uint32_t rows) {
  // Expects the vertices as left and right pairs from index 0, so call it on a mesh that holds
  // nothing else. Five rows give four bands, or eight triangles. Testing k + 1 rather than
  // subtracting from rows keeps zero rows from wrapping around.
  for (std::uint32_t k = 0; k + 1 < rows; ++k) {
    m.add_triangle(2 * k, 2 * k + 1, 2 * k + 2);
    m.add_triangle(2 * k + 1, 2 * k + 3, 2 * k + 2);
  }
}

// A closed convex polygon approximating an ellipse.
std::vector<Vec2> ellipse(Vec2 c, float rx, float ry) {
  // The first point is not repeated at the end; the polygon closes by itself.
  constexpr int kSteps = 32;
  std::vector<Vec2> out;
  for (int i = 0; i < kSteps; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kSteps;
    out.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
  }
  return out;
}

// The UV window that covers a rect of aspect `target` with a picture of aspect `picture`,
// centred, cropping the picture's excess.
Rect cover_uv(float target, float picture) {
  // A rect of aspect 2 with a square picture keeps the full width and v from 0.25 to 0.75. The
  // other way round, the height is kept and the sides are cropped.
  if (target > picture) {
    const float h = 0.5f * picture / target;
    return {{0.0f, 0.5f - h}, {1.0f, 0.5f + h}};
  }
  const float w = 0.5f * target / picture;
  return {{0.5f - w, 0.0f}, {0.5f + w, 1.0f}};
}

}  // namespace

// Fills a polygon with a vertical gradient as a fan of triangles around its centroid, so the
// outline must be convex, or at least fully visible from that point. The gradient limits are
// separate from the points, so a shape may show just a part of the gradient.
void Gfx::fill_steel(std::span<const Vec2> points, Color32 top, Color32 bottom, bool textured,
                     float gradient_top, float gradient_bottom) {
  if (points.empty()) return;
  const float ppp = pixels_per_point();
  // A gradient of no height would divide by zero below.
  const float span = std::max(gradient_bottom - gradient_top, 0.001f);
  Mesh m;
  if (textured) m.texture = {bv_gui::TextureId::Kind::managed, steel_texture()};
  const auto vertex = [&](Vec2 p) {
    Color32 c = lerp(top, bottom, std::clamp((p.y - gradient_top) / span, 0.0f, 1.0f));
    if (!textured) return Vertex{p, {0.0f, 0.0f}, c};
    // The texture is laid out in screen pixels from the origin, one texel per physical pixel, not
    // stretched over the shape. The grain thus keeps its size on every surface and runs on from
    // one to the next.
    return Vertex{p, p * (ppp / static_cast<float>(steel::kSide)), steel_tint(c)};
  };
  Vec2 centroid{};
  for (Vec2 p : points) centroid += p;
  centroid = centroid / static_cast<float>(points.size());
  m.vertices.push_back(vertex(centroid));
  for (Vec2 p : points) m.vertices.push_back(vertex(p));
  const auto n = static_cast<std::uint32_t>(points.size());
  for (std::uint32_t i = 1; i < n; ++i) m.add_triangle(0, i, i + 1);
  // Closes the fan from the last outline point back to the first. With 8 points the loop makes 7
  // triangles and this is the eighth.
  m.add_triangle(0, n, 1);
  painter.mesh(std::move(m));
}

// Draws the band and, below its lower edge, a shadow that fades out over 14 points.
void Gfx::header_band(const Rect& r) {
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
  const Vec2 corners[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  fill_steel(corners, Color32::from_rgb(54, 57, 61), Color32::from_rgb(44, 47, 51), true, y0, y1);
  Mesh shadow;
  const std::uint8_t alphas[] = {120, 67, 30, 7, 0};
  for (int row = 0; row < 5; ++row) {
    // Rows 3.5 points apart: 0, 3.5, 7, 10.5 and 14 below the band, one for each alpha value.
    const float y = y1 + 14.0f * 0.25f * static_cast<float>(row);
    const Color32 c = Color32::from_black_alpha(alphas[row]);
    shadow.vertices.push_back({{x0, y}, {}, c});
    shadow.vertices.push_back({{x1, y}, {}, c});
  }
  add_row_bands(shadow, 5);
  painter.mesh(std::move(shadow));
  painter.line_segment({x0, y1 - 1.5f}, {x1, y1 - 1.5f}, Stroke{1.0f, Color32::from_rgb(81, 84, 87)});
  painter.line_segment({x0, y1}, {x1, y1}, Stroke{1.5f, Color32::from_rgb(12, 13, 12)});
}

// Draws from back to front: shadow, steel face, light and dark edges, then the outline, which
// covers the rim of the fill. The result is the area for the contents, the rect less the margin on
// each side.
Rect Gfx::steel_panel(const Rect& r, float margin) {
  const float c = clamp_cut(r, 12.0f);
  painter.convex_polygon(octagon(moved(r, {0.0f, 3.0f}), c), Color32::from_black_alpha(80), {});
  fill_steel(octagon(r, c), Color32::from_rgb(56, 60, 55), Color32::from_rgb(41, 45, 40), true, r.min.y, r.max.y);
  const Rect in = shrink(r, 1.0f);
  const float ci = clamp_cut(in, 11.6f);
  painter.line(top_edge(in, ci), Stroke{1.0f, Color32::from_rgb(79, 83, 78)});
  painter.line(bottom_edge(in, ci), Stroke{1.0f, Color32::from_rgb(28, 30, 26)});
  painter.convex_polygon(octagon(r, c), bv_gui::kTransparent, Stroke{1.0f, Color32::from_rgb(16, 18, 16)});
  return shrink(r, margin);
}

// Shadow, body, then two ever smaller and brighter spots towards the upper left, so that the light
// seems to come from there. The order matters, as each circle covers part of the one before.
void Gfx::rivet(Vec2 c, float r, Color32 body) {
  painter.circle_filled({c.x + 0.4f, c.y + 0.8f}, r + 0.7f, Color32::from_black_alpha(170));
  painter.circle_filled(c, r, body);
  painter.circle_filled({c.x - 0.25f * r, c.y - 0.3f * r}, 0.62f * r, Color32::from_rgba_premultiplied(133, 133, 133, 60));
  painter.circle_filled({c.x - 0.35f * r, c.y - 0.4f * r}, 0.28f * r, Color32::from_rgba_premultiplied(189, 189, 189, 130));
}

// Draws a raised plate and returns its face, not r. The face shifts when pressed, so captions and
// symbols have to be placed by the returned rect in order to move along with it.
Rect Gfx::plate(const Rect& r, Plate style, bool hot, bool pressed, float cut, bool rivets) {
  const steel::Metal metal = steel::metal(style, hot);
  const float h = r.height();
  const float bevel = std::clamp(0.05f * h, 2.0f, 4.0f);
  // At rest the face leaves a strip of 2 to 4 points at the bottom where the rim shows as the
  // plate's thickness: 2.7 for a height of 54. Pressed, it starts 2 lower and leaves only 1 below.
  const Rect f = pressed ? Rect{{r.min.x, r.min.y + 2.0f}, {r.max.x, r.max.y - 1.0f}}
                         : Rect{r.min, {r.max.x, r.max.y - bevel}};
  const float c = clamp_cut(r, cut);
  painter.convex_polygon(octagon({{r.min.x, r.min.y + 2.0f}, {r.max.x, r.max.y + 2.0f}}, c),
                         Color32::from_black_alpha(70), {});
  // The rim fills the whole outline first; the face drawn over it leaves visible only what the
  // offsets above spare.
  painter.convex_polygon(octagon(r, c), u32(metal.rim), {});
  fill_steel(octagon(f, std::min({cut, r.width() / 2.0f, f.height() / 2.0f})), u32(metal.face_top),
             u32(metal.face_bottom), false, f.min.y, f.max.y);
  const Rect hi = shrink(f, 0.5f);
  painter.line(top_edge(hi, clamp_cut(hi, cut - 0.2f)), Stroke{1.0f, u32(metal.highlight)});
  painter.convex_polygon(octagon(r, c), bv_gui::kTransparent, Stroke{1.0f, u32(metal.outline)});
  if (rivets) {
    // A 54-point plate at rest has a face 51.3 high, which would give 1.85, so the radius is
    // raised to 2.2. With a cut of 7, the centres then sit 10.4 in from the face's edges, clear of
    // the cut corners.
    const float radius = std::clamp(0.036f * f.height(), 2.2f, 3.4f);
    const float d = 0.6f * cut + radius + 4.0f;
    const Vec2 centres[] = {{f.min.x + d, f.min.y + d}, {f.max.x - d, f.min.y + d},
                            {f.min.x + d, f.max.y - d}, {f.max.x - d, f.max.y - d}};
    for (Vec2 p : centres) {
      const Color32 face = lerp(u32(metal.face_top), u32(metal.face_bottom),
                                std::clamp((p.y - f.min.y) / f.height(), 0.0f, 1.0f));
      // The face colour at the rivet's own height, darkened as if by a tenth of black laid over
      // it. On an opaque face alpha stays at 255.
      const Color32 body{channel(0.9f * face.r), channel(0.9f * face.g), channel(0.9f * face.b),
                         channel(face.a + (255.0f - face.a) * 0.1f)};
      rivet(p, radius, body);
    }
  }
  return f;
}

// Draws a frame 7 points wide around inner and fills inner with a dark ground. Pictures must
// therefore be painted after this call. Returns the outer rect.
Rect Gfx::bezel(const Rect& inner) {
  const Rect o = inner.expand(7.0f);
  const float c = clamp_cut(o, 7.0f);
  painter.convex_polygon(octagon(moved(o, {0.0f, 3.0f}), c), Color32::from_black_alpha(90), {});
  fill_steel(octagon(o, c), Color32::from_rgb(81, 86, 80), Color32::from_rgb(41, 45, 40), false, o.min.y, o.max.y);
  const Rect hi = shrink(o, 0.5f);
  painter.line(top_edge(hi, clamp_cut(hi, 6.8f)), Stroke{1.0f, Color32::from_rgb(124, 127, 122)});
  painter.convex_polygon(octagon(o, c), bv_gui::kTransparent, Stroke{1.0f, Color32::from_rgb(14, 16, 14)});
  painter.rect_filled(inner, 0.0f, Color32::from_rgb(23, 25, 22));
  return o;
}

// The counterpart to a raised surface: a dark line under the top edge and a coloured one along the
// bottom make the box look sunk in. q is the size of the corner cut.
void Gfx::inset(const Rect& r, Color32 top, Color32 bottom, Color32 edge, float q) {
  const Rect rim = r.expand(0.5f);
  painter.convex_polygon(octagon(rim, clamp_cut(rim, q + 0.2f)), bv_gui::kTransparent,
                         Stroke{1.0f, Color32::from_black_alpha(130)});
  fill_steel(octagon(r, clamp_cut(r, q)), top, bottom, false, r.min.y, r.max.y);
  // Limited to half the width so that the shadow line's ends cannot cross in a narrow box.
  const float s = std::min(0.6f * q, r.width() / 2.0f);
  painter.line_segment({r.min.x + s, r.min.y + 1.0f}, {r.max.x - s, r.min.y + 1.0f},
                       Stroke{2.0f, Color32::from_black_alpha(110)});
  painter.line_segment({r.min.x + q, r.max.y - 0.5f}, {r.max.x - q, r.max.y - 0.5f}, Stroke{1.0f, edge});
}

void Gfx::backdrop(const Rect& r) {
  const float ppp = pixels_per_point();
  Mesh m;
  m.texture = {bv_gui::TextureId::Kind::managed, steel_texture()};
  for (int j = 0; j <= 8; ++j) {
    const float t = static_cast<float>(j) / 8.0f;
    // Runs from +0.05 at the top to -0.07 at the bottom: positive values lighten towards white,
    // negative ones darken. A channel of 35 goes from 46 at the top to 33 at the bottom.
    const float k = 0.05f - 0.12f * t;
    const auto shade = [k](float c) {
      return k >= 0.0f ? std::round(c + (255.0f - c) * k) : std::round(c * (1.0f + k));
    };
    const Color32 c = steel_tint({channel(shade(35)), channel(shade(38)), channel(shade(42)), 255});
    const float y = r.min.y + t * r.height();
    for (const float x : {r.min.x, r.max.x}) {
      // The same mapping as in fill_steel, so the grain of panels lines up with the grain behind
      // them.
      m.vertices.push_back({{x, y}, Vec2{x, y} * (ppp / static_cast<float>(steel::kSide)), c});
    }
  }
  add_row_bands(m, 9);
  painter.mesh(std::move(m));
}

// Darkens the borders with a grid of 15 by 25 vertices whose alpha grows with the distance from a
// centre slightly above the middle, at 45% of the height.
void Gfx::vignette(const Rect& r) {
  const float w = r.width(), h = r.height();
  const float aspect = w / h;
  Mesh m;
  for (int i = 0; i < 15; ++i) {
    for (int k = 0; k < 25; ++k) {
      const float dy = 2.0f * (static_cast<float>(i) / 14.0f - 0.45f);
      const float dx = 2.0f * (static_cast<float>(k) / 24.0f - 0.5f) * std::sqrt(aspect);
      // Distance scaled by the shape of the area, so that the corners come out near 1 for any
      // aspect.
      const float rho = std::sqrt((dx * dx + dy * dy) / (aspect + 1.0f));
      const float v = std::clamp((rho - 0.45f) / 0.65f, 0.0f, 1.0f);
      // Clear up to a distance of 0.45, then a smooth rise to 150 at 1.10. Halfway, at 0.775, v is
      // 0.5 and alpha 75.
      const float a = std::trunc(std::clamp(150.0f * v * v * (3.0f - 2.0f * v), 0.0f, 255.0f));
      m.vertices.push_back({{r.min.x + w * static_cast<float>(k) / 24.0f, r.min.y + h * static_cast<float>(i) / 14.0f},
                            {},
                            Color32::from_black_alpha(static_cast<std::uint8_t>(a))});
    }
  }
  // A triangle whose corners are all clear changes nothing: the clear middle is not drawn.
  const auto add = [&m](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if ((m.vertices[a].color.a | m.vertices[b].color.a | m.vertices[c].color.a) != 0) m.add_triangle(a, b, c);
  };
  for (std::uint32_t i = 0; i < 14; ++i) {
    for (std::uint32_t k = 0; k < 24; ++k) {
      // 25 is the number of vertices in a row, so n + 25 lies directly below n. It must change
      // together with the loops above.
      const std::uint32_t n = 25 * i + k;
      add(n, n + 1, n + 25);
      add(n + 1, n + 26, n + 25);
    }
  }
  painter.mesh(std::move(m));
}

void Gfx::backdrop_picture(const Rect& r, bv_gui::TextureId texture, float aspect) {
  // The texture is the picture already blurred (art::backdrop_blur): one copy, not seventeen.
  const Rect uv = cover_uv(r.width() / r.height(), aspect);
  // The picture is drawn larger than r and clipped to it, so its own borders fall outside the
  // visible area. The colour multiplies the picture and darkens it.
  painter.with_clip_rect(r).image(texture, r.expand(art::kBackdropBleed), uv, Color32::from_rgb(66, 64, 58));
  Mesh shade;
  for (int j = 0; j <= 8; ++j) {
    const float t = static_cast<float>(j) / 8.0f;
    // Alpha is 115 in the middle and 255 at the top and bottom, so the picture fades there into
    // the solid colour. A quarter of the way down it is 145.
    const float a = std::trunc(std::clamp(115.0f + 140.0f * std::pow(2.0f * std::abs(t - 0.5f), 2.2f), 0.0f, 255.0f));
    const Color32 c = Color32::from_rgba_unmultiplied(35, 38, 42, static_cast<std::uint8_t>(a));
    const float y = r.min.y + t * r.height();
    shade.vertices.push_back({{r.min.x, y}, {}, c});
    shade.vertices.push_back({{r.max.x, y}, {}, c});
  }
  add_row_bands(shade, 9);
  painter.mesh(std::move(shade));
}

// ---- pictures ---------------------------------------------------------------------------------

void picture_edges(bv_gui::Painter& painter, const Rect& inner) {
  // The lines run one point outside the picture, dark at the top and left, light at the bottom and
  // right, which makes it look set into its frame. Call it after the picture is drawn.
  const Vec2 q0 = inner.min - Vec2{1.0f, 1.0f}, q1 = inner.max + Vec2{1.0f, 1.0f};
  painter.line_segment(q0, {q1.x, q0.y}, Stroke{2.0f, Color32::from_black_alpha(170)});
  painter.line_segment(q0, {q0.x, q1.y}, Stroke{1.0f, Color32::from_black_alpha(130)});
  painter.line_segment({q0.x, q1.y}, q1, Stroke{1.0f, Color32::from_rgb(114, 117, 112)});
  painter.line_segment({q1.x, q0.y}, q1, Stroke{1.0f, Color32::from_rgb(77, 82, 75)});
}

namespace {

// The picture's rect at native size from `at`, shrunk by `scale`, on whole pixels.
Rect native_rect(const GuiTexture& texture, Vec2 at, float scale, float ppp) {
  // Position and size are rounded in physical pixels and converted back, which keeps an unscaled
  // picture sharp. At 1.5 pixels per point, x = 10.5 is 15.75 pixels, rounds to 16 and becomes
  // 10.67 points.
  const Vec2 p0{std::round(at.x * ppp) / ppp, std::round(at.y * ppp) / ppp};
  const Vec2 size{std::round(scale * static_cast<float>(texture.size[0])) / ppp,
                  std::round(scale * static_cast<float>(texture.size[1])) / ppp};
  return {p0, p0 + size};
}

float native_scale(const GuiTexture& texture, float width, float height, float ppp) {
  const float w = static_cast<float>(texture.size[0]) / ppp, h = static_cast<float>(texture.size[1]) / ppp;
  // Written as a negation so that NaN ends here too, not only zero. Scale 0 gives an empty rect.
  if (!(w > 0.0f) || !(h > 0.0f)) return 0.0f;
  // The 1 in the list prevents enlarging. A 600 x 300 texture at 1.5 pixels per point measures 400
  // x 200; in a box of 300 x 200 it gets 0.75.
  return std::min({width / w, height / h, 1.0f});
}

}  // namespace

// width and height are upper limits including the frame. The returned rect is what the frame
// really takes up, and callers should place what follows by it.
Rect Gfx::bezel_picture(const GuiTexture& texture, float x, float y, float width, float height) {
  const float ppp = pixels_per_point();
  // 14 is the frame's 7 points on both sides. A box smaller than that gives a negative scale,
  // which the max below turns into 0.
  const float s = native_scale(texture, width - 14.0f, height - 14.0f, ppp);
  const Rect p = native_rect(texture, {x + 7.0f, y + 7.0f}, std::max(s, 0.0f), ppp);
  const Rect outer = bezel(p);
  painter.image(texture_id(texture), p, {{0, 0}, {1, 1}}, bv_gui::kWhite);
  picture_edges(painter, p);
  return outer;
}

// Like bezel_picture but without a frame, so the whole width and height are available to the
// picture.
Rect native_picture(Gfx& gfx, const GuiTexture& texture, float x, float y, float width, float height) {
  const float ppp = gfx.pixels_per_point();
  const Rect p = native_rect(texture, {x, y}, native_scale(texture, width, height, ppp), ppp);
  gfx.painter.image(texture_id(texture), p, {{0, 0}, {1, 1}}, bv_gui::kWhite);
  return p;
}

// Fills the given rect completely and crops the picture, where bezel_picture keeps it whole and
// may end up smaller. Without a texture, the bezel's dark ground stays visible.
void picture(Gfx& gfx, std::optional<bv_gui::TextureId> texture, const Rect& rect, float aspect) {
  // bezel adds these 7 points again, so the frame's outer edge falls on rect.
  const Rect inner = rect.expand(-7.0f);
  gfx.bezel(inner);
  if (texture) gfx.painter.image(*texture, inner, cover_uv(inner.width() / inner.height(), aspect), bv_gui::kWhite);
  picture_edges(gfx.painter, inner);
}

// Every measure derives from s, the width of the rounded rectangle, so the badge scales as a
// whole; x and y are that rectangle's centre. The white ellipses must follow the blue shapes they
// lie on.
void Gfx::chat_badge(float x, float y, float s) {
  const float u = 0.72f * s;
  const Color32 blue = Color32::from_rgb(88, 101, 242);
  const float h = 0.8f * u;
  painter.rect_filled({{x - s / 2.0f, y - h / 2.0f}, {x + s / 2.0f, y + h / 2.0f}}, std::round(0.34f * u), blue);
  painter.circle_filled({x - 0.36f * s, y + 0.24f * u}, 0.16f * s, blue);
  painter.convex_polygon(ellipse({x - 0.18f * s, y - 0.02f * u}, 0.085f * s, 0.1f * s), bv_gui::kWhite, {});
  painter.circle_filled({x + 0.36f * s, y + 0.24f * u}, 0.16f * s, blue);
  painter.convex_polygon(ellipse({x + 0.18f * s, y - 0.02f * u}, 0.085f * s, 0.1f * s), bv_gui::kWhite, {});
}

// ---- buttons ----------------------------------------------------------------------------------

Response Gfx::plate_button(const WidgetId& id, const Rect& r, std::string_view caption, float size,
                           std::uint32_t flags) {
  const bool primary = (flags & kButtonPrimary) != 0;
  const bool selected = (flags & kButtonSelected) != 0;
  const bool enabled = (flags & kButtonEnabled) != 0;
  // Comes before the drawing, because the plate's look depends on the response of this very frame.
  const Response resp = interact_button(r, id, enabled);
  const bool lit = resp.hovered || selected;
  // Selected buttons look hot without the pointer; disabled ones neither light up nor sink in.
  const bool hot = enabled && lit;
  const bool pressed = enabled && resp.is_pointer_button_down_on;
  // A disabled primary button falls back to steel. Rivets are used only from 90 x 40 points on.
  const Rect f = plate(r, primary && enabled ? Plate::Gold : Plate::Steel, hot, pressed, 7.0f,
                       r.height() >= 40.0f && r.width() >= 90.0f);
  Color32 colour = kTextColour;
  if (!enabled) {
    colour = kDimColour;
  } else if (primary) {
    colour = Color32::from_rgb(29, 27, 16);
  } else if (lit) {
    colour = kBrightColour;
  }
  if (selected && enabled && !primary) {
    painter.convex_polygon(octagon(r, clamp_cut(r, 7.0f)), bv_gui::kTransparent, Stroke{1.5f, kAccent});
  }
  // Centred on the face, not on r, so that the caption goes down with a pressed plate: by 1.85
  // points at a height of 54.
  text_in(caption, display_font(size), colour, f.center(), size, kCentreMiddle);
  return resp;
}

Response Gfx::arrow(const WidgetId& id, const Rect& r, bool left) {
  // The direction goes into the id, so a left and a right arrow can share one WidgetId and still
  // respond separately.
  const Response resp = sense(r, id.gui_id().with(static_cast<std::uint8_t>(left ? 1 : 0)), true);
  track(resp);
  const Rect f = plate(r, Plate::Steel, resp.hovered, resp.is_pointer_button_down_on, 4.0f, false);
  const Vec2 c = f.center();
  // The triangle is sized by the button's height. At 40 points s is 8: the tip lies 8 from the
  // centre in the arrow's direction, the base 6.4 behind it.
  const float s = 0.2f * r.height();
  const float dir = left ? -1.0f : 1.0f;
  painter.convex_polygon({{c.x + dir * s, c.y}, {c.x - dir * 0.8f * s, c.y - s}, {c.x - dir * 0.8f * s, c.y + s}},
                         resp.hovered ? kAccent : kLabelColour, {});
  return resp;
}

}  // namespace bv_menu::screens::gfx
