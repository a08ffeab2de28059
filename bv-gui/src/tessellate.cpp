/*
 * Turns clipped 2D shapes into triangle meshes, grouped so that each mesh has one clip rectangle
 * and one texture. tessellate_into walks the shapes in order, keeps or opens a primitive by clip
 * and texture, and tessellate_shape appends the triangles to its mesh. Circles and rectangles
 * first become closed point paths and then share the fill and stroke code with free paths, while
 * meshes and glyph quads are appended directly. Antialiasing is done with geometry: when
 * feathering is on, edges get a strip one pixel wide that fades to transparent. Shapes with
 * non-finite numbers are dropped before any of this maths runs.
 */
#include "bv_gui/tessellate.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bv_gui {

// An index equal to vertices.size() already fails, and an empty mesh passes. tessellate_shape asks
// this before it appends a caller's mesh, because append and add_triangle copy indices unchecked.
bool Mesh::is_valid() const noexcept {
  if (indices.size() % 3 != 0) return false;
  return std::all_of(indices.begin(), indices.end(),
                     [&](std::uint32_t i) { return i < vertices.size(); });
}

void Mesh::add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  indices.push_back(a);
  indices.push_back(b);
  indices.push_back(c);
}

void Mesh::add_rect_with_uv(const Rect& rect, const Rect& uv, Color32 color) {
  // The base is read before the pushes, so it names the first new corner. Corners go in as min,
  // top right, bottom left, max, and both triangles share the diagonal from base + 1 to base + 2.
  const auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.push_back({rect.min, uv.min, color});
  vertices.push_back({{rect.max.x, rect.min.y}, {uv.max.x, uv.min.y}, color});
  vertices.push_back({{rect.min.x, rect.max.y}, {uv.min.x, uv.max.y}, color});
  vertices.push_back({rect.max, uv.max, color});
  add_triangle(base, base + 1, base + 2);
  add_triangle(base + 2, base + 1, base + 3);
}

void Mesh::append(const Mesh& other) {
  // Indices in `other` count from its own first vertex, so each is shifted by the vertices already
  // here: with 4 present, its index 2 becomes 6. The texture is not compared; tessellate_into has
  // matched it by then.
  const auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
  for (std::uint32_t i : other.indices) indices.push_back(base + i);
}

namespace {

// Consecutive points closer than this (points) are one point: the direction of a shorter edge
// is mostly rounding noise, and a normal built on it throws a spike.
constexpr float kSamePoint = 1e-3f;

std::vector<Vec2> without_repeats(std::span<const Vec2> points, bool closed) {
  std::vector<Vec2> out;
  out.reserve(points.size());
  for (Vec2 p : points) {
    // The distance is taken to the last point kept, not the last one read, so many tiny steps
    // still add up: with points 0.0006 apart, the second is dropped and the third, 0.0012 away, is
    // kept.
    if (out.empty() || length(p - out.back()) > kSamePoint) out.push_back(p);
  }
  // A closed path joins its last point to its first by itself, so a repeated start point would
  // make an edge of no length. The size test stops a lone point from being compared with itself
  // and removed.
  if (closed && out.size() > 1 && length(out.front() - out.back()) <= kSamePoint) out.pop_back();
  return out;
}

Vec2 unit(Vec2 v) noexcept {
  const float l = length(v);
  // A zero vector stays zero instead of dividing by zero and spreading NaN into the normals.
  return l > 0.0f ? v / l : Vec2{};
}

// The normal of the edge a -> b, (d.y, -d.x) for its direction d.
Vec2 edge_normal(Vec2 a, Vec2 b) noexcept {
  const Vec2 d = unit(b - a);
  return {d.y, -d.x};
}

// The vertex normal between two edge normals, scaled so that offsetting by it moves each
// adjacent edge by one unit (a miter), capped so a sharp corner cannot throw a spike.
Vec2 miter(Vec2 a, Vec2 b) noexcept {
  constexpr float kMaxMiter = 4.0f;
  // For unit normals (1, 0) and (0, 1) the mean is (0.5, 0.5) with squared length 0.5, so the
  // result is (1, 1): a step along it moves one unit along either normal.
  const Vec2 m = (a + b) * 0.5f;
  const float l2 = dot(m, m);
  if (l2 < 1e-6f) return a;  // the path turns back on itself
  Vec2 out = m / l2;
  const float l = length(out);
  if (l > kMaxMiter) out = out * (kMaxMiter / l);
  return out;
}

// Per-point normals of a path without repeats.
std::vector<Vec2> vertex_normals(const std::vector<Vec2>& p, bool closed) {
  const std::size_t n = p.size();
  std::vector<Vec2> normals(n);
  if (n < 2) return normals;
  for (std::size_t i = 0; i < n; ++i) {
    const bool first = i == 0, last = i + 1 == n;
    if (!closed && first) {
      normals[i] = edge_normal(p[0], p[1]);
    } else if (!closed && last) {
      normals[i] = edge_normal(p[n - 2], p[n - 1]);
    } else {
      // Both neighbours wrap round the ends, which only a closed path reaches: point 0 looks back
      // to point n - 1, and the last point looks ahead to point 0.
      const Vec2 prev = p[first ? n - 1 : i - 1];
      const Vec2 next = p[last ? 0 : i + 1];
      normals[i] = miter(edge_normal(prev, p[i]), edge_normal(p[i], next));
    }
  }
  return normals;
}

// Fills by a fan of triangles from the first point, which covers the shape correctly only if it is
// convex. Fewer than three points or a transparent colour add nothing.
void fill_convex(const std::vector<Vec2>& points, Color32 color, float feather, Mesh& out) {
  const std::size_t n = points.size();
  if (n < 3 || color.is_transparent()) return;
  float area2 = 0.0f;
  for (std::size_t i = 0; i < n; ++i) area2 += cross(points[i], points[(i + 1) % n]);
  // Twice the signed area is near zero when the points lie on a line. There is then nothing to
  // fill, and no winding to tell the outside from the inside.
  if (std::fabs(area2) < 1e-9f) return;
  std::vector<Vec2> normals = vertex_normals(points, true);
  // Make the normals point outwards whatever the winding.
  if (area2 < 0.0f) {
    for (Vec2& m : normals) m = -m;
  }
  const auto base = static_cast<std::uint32_t>(out.vertices.size());
  const auto count = static_cast<std::uint32_t>(n);
  if (feather <= 0.0f) {
    for (Vec2 p : points) out.vertices.push_back({p, {}, color});
    for (std::uint32_t i = 1; i + 1 < count; ++i) out.add_triangle(base, base + i, base + i + 1);
    return;
  }
  // The fading strip straddles the true edge, half a feather inside and half outside, so coverage
  // is one half on the edge itself and the shape does not look larger.
  const float half = feather * 0.5f;
  for (std::size_t i = 0; i < n; ++i) {
    // Vertices alternate inner, outer, so point i has its inner vertex at base + 2i and its outer
    // one right after it. Both index loops below depend on this layout.
    out.vertices.push_back({points[i] - normals[i] * half, {}, color});
    out.vertices.push_back({points[i] + normals[i] * half, {}, kTransparent});
  }
  for (std::uint32_t i = 1; i + 1 < count; ++i) {
    out.add_triangle(base, base + 2 * i, base + 2 * (i + 1));
  }
  // Each edge gets two triangles between the inner and outer rings, and the modulo closes the
  // ring. A square thus ends with 8 vertices and 10 triangles: 2 in the fan and 8 in the strip.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t j = (i + 1) % count;
    const std::uint32_t in_i = base + 2 * i, out_i = in_i + 1;
    const std::uint32_t in_j = base + 2 * j, out_j = in_j + 1;
    out.add_triangle(in_i, out_i, out_j);
    out.add_triangle(in_i, out_j, in_j);
  }
}

// Across-the-line profile of a stroke: offsets along the normal and their colours.
struct Profile {
  float offsets[4];
  Color32 colors[4];
  std::uint32_t size;
};

Profile stroke_profile(const Stroke& stroke, float feather, float pixels_per_point) {
  const float hw = stroke.width * 0.5f;
  if (feather <= 0.0f) return {{-hw, hw}, {stroke.color, stroke.color}, 2};
  // With a width of 0.25 points at 2 pixels per point, the colour is scaled by 0.5 and the ramp is
  // 0.5 points to each side, so its area is 0.5 * 0.5 = 0.25, the width asked for.
  if (stroke.width * pixels_per_point <= 1.0f) {
    // Thinner than a pixel: a one-pixel ramp, made as much fainter as the line is thinner, so
    // the line still covers `width` in total.
    const Color32 c = stroke.color.scaled(stroke.width * pixels_per_point);
    return {{-feather, 0.0f, feather}, {kTransparent, c, kTransparent}, 3};
  }
  const float half = feather * 0.5f;
  // A width of 3 with a feather of 1 gives offsets -2, -1, 1, 2. The stroke is more than a pixel
  // wide here, so the two middle offsets cannot cross.
  return {{-hw - half, -hw + half, hw - half, hw + half},
          {kTransparent, stroke.color, stroke.color, kTransparent},
          4};
}

// Adds one vertex per profile column across the line. A transparent row keeps the same columns
// without their colour, so join_rows can still pair it with its neighbour.
void add_row(Mesh& out, Vec2 p, Vec2 normal, const Profile& profile, bool transparent) {
  for (std::uint32_t c = 0; c < profile.size; ++c) {
    out.vertices.push_back(
        {p + normal * profile.offsets[c], {}, transparent ? kTransparent : profile.colors[c]});
  }
}

// Fills the band between two rows of `size` vertices with size - 1 quads. Both rows must come from
// the same profile, as columns are matched by position.
void join_rows(Mesh& out, std::uint32_t row_a, std::uint32_t row_b, std::uint32_t size) {
  for (std::uint32_t c = 0; c + 1 < size; ++c) {
    out.add_triangle(row_a + c, row_a + c + 1, row_b + c + 1);
    out.add_triangle(row_a + c, row_b + c + 1, row_b + c);
  }
}

void stroke_path(const std::vector<Vec2>& points, bool closed, const Stroke& stroke,
                 float feather, float pixels_per_point, Mesh& out) {
  const std::size_t n = points.size();
  if (n < 2 || stroke.is_empty()) return;
  // Two points enclose nothing, and closing them would draw the same edge there and back, so they
  // are stroked as an open line.
  if (closed && n < 3) closed = false;
  const Profile profile = stroke_profile(stroke, feather, pixels_per_point);
  const std::vector<Vec2> normals = vertex_normals(points, closed);
  std::vector<std::uint32_t> rows;
  rows.reserve(n + 3);
  auto row = [&](Vec2 p, Vec2 normal, bool transparent) {
    rows.push_back(static_cast<std::uint32_t>(out.vertices.size()));
    add_row(out, p, normal, profile, transparent);
  };
  if (closed) {
    for (std::size_t i = 0; i < n; ++i) row(points[i], normals[i], false);
    // The first row's index is listed again rather than its vertices added again, so the last band
    // ends exactly on the first row.
    rows.push_back(rows.front());
  } else if (feather <= 0.0f) {
    for (std::size_t i = 0; i < n; ++i) row(points[i], normals[i], false);
  } else {
    // Butt ends feathered along the line: coverage ramps over one pixel centred on each end.
    const Vec2 t0 = unit(points[1] - points[0]);
    const Vec2 t1 = unit(points[n - 1] - points[n - 2]);
    // The inner end row may move in by at most half of its edge. On a single edge 0.6 long with a
    // feather of 1, both inner rows stop at 0.3 and meet in the middle instead of passing each
    // other.
    const float in0 = std::min(feather * 0.5f, length(points[1] - points[0]) * 0.5f);
    const float in1 = std::min(feather * 0.5f, length(points[n - 1] - points[n - 2]) * 0.5f);
    row(points[0] - t0 * (feather * 0.5f), normals[0], true);
    row(points[0] + t0 * in0, normals[0], false);
    for (std::size_t i = 1; i + 1 < n; ++i) row(points[i], normals[i], false);
    row(points[n - 1] - t1 * in1, normals[n - 1], false);
    row(points[n - 1] + t1 * (feather * 0.5f), normals[n - 1], true);
  }
  for (std::size_t r = 0; r + 1 < rows.size(); ++r) join_rows(out, rows[r], rows[r + 1], profile.size);
}

void fill_and_stroke(const std::vector<Vec2>& raw, bool closed, Color32 fill, const Stroke& stroke,
                     float ppp, TessellationOptions options, Mesh& out) {
  const std::vector<Vec2> points = without_repeats(raw, closed);
  // The feather is one pixel in points, for example 0.5 at 2 pixels per point. Zero stands for no
  // antialiasing in the code that receives it.
  const float feather = options.feathering ? 1.0f / ppp : 0.0f;
  // The fill goes in before the stroke, so that the stroke is drawn over the fill's faded edge. An
  // open path is never filled.
  if (closed) fill_convex(points, fill, feather, out);
  stroke_path(points, closed, stroke, feather, ppp, out);
}

bool finite(float v) noexcept { return std::isfinite(v); }
bool finite(const Rect& r) noexcept { return is_finite(r.min) && is_finite(r.max); }

// Tests the numbers that reach the geometry, since one NaN would spread through lengths and
// normals. A mesh's indices are left to is_valid.
bool shape_is_finite(const Shape& shape) {
  struct Check {
    bool operator()(const CircleShape& s) const {
      return is_finite(s.center) && finite(s.radius) && finite(s.stroke.width);
    }
    bool operator()(const RectShape& s) const {
      return finite(s.rect) && finite(s.rounding) && finite(s.stroke.width);
    }
    bool operator()(const PathShape& s) const {
      return finite(s.stroke.width) &&
             std::all_of(s.points.begin(), s.points.end(), [](Vec2 p) { return is_finite(p); });
    }
    bool operator()(const Mesh& m) const {
      return std::all_of(m.vertices.begin(), m.vertices.end(),
                         [](const Vertex& v) { return is_finite(v.pos) && is_finite(v.uv); });
    }
    bool operator()(const TextShape& t) const {
      return std::all_of(t.glyphs.begin(), t.glyphs.end(),
                         [](const GlyphQuad& g) { return finite(g.rect) && finite(g.uv); });
    }
  };
  return std::visit(Check{}, shape);
}

}  // namespace

// Picks the step count so that the middle of each chord lies at most 0.02 pixels inside the
// circle, within the limits of 8 and 512. A radius of 50 pixels gives pi / acos(0.9996), about
// 111.07, so 112 points.
std::vector<Vec2> circle_path(Vec2 center, float radius, float pixels_per_point) {
  const float r_px = radius * pixels_per_point;
  int n = 8;
  const float err = 0.02f / r_px;
  if (r_px > 0.0f && err < 1.0f) {
    const float steps = std::numbers::pi_v<float> / std::acos(1.0f - err);
    // For a huge radius 1 - err rounds to 1, acos gives 0 and the quotient is infinite. Taking the
    // minimum before the cast keeps the conversion to int defined.
    n = std::clamp(static_cast<int>(std::ceil(std::min(steps, 512.0f))), 8, 512);
  }
  std::vector<Vec2> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
    out.push_back({center.x + radius * std::cos(a), center.y + radius * std::sin(a)});
  }
  return out;
}

std::vector<Vec2> rounded_rect_path(const Rect& rect, float rounding, float pixels_per_point) {
  // The radius is limited to half the shorter side so that corner arcs cannot overlap. std::clamp
  // needs an upper bound of at least zero, so the rectangle must not be inverted.
  const float r = std::clamp(rounding, 0.0f, std::min(rect.width(), rect.height()) * 0.5f);
  if (!(r > 0.0f)) {
    return {rect.min, {rect.max.x, rect.min.y}, rect.max, {rect.min.x, rect.max.y}};
  }
  // Each corner takes a quarter of the steps of a full circle of this radius: 112 points give 28
  // steps, and so 29 points per corner. Where arcs touch, equal end points are merged later by
  // without_repeats.
  const std::size_t quarter = std::max<std::size_t>(circle_path({}, r, pixels_per_point).size() / 4, 2);
  const Vec2 centers[4] = {{rect.min.x + r, rect.min.y + r},
                           {rect.max.x - r, rect.min.y + r},
                           {rect.max.x - r, rect.max.y - r},
                           {rect.min.x + r, rect.max.y - r}};
  const float starts[4] = {1.0f, 1.5f, 0.0f, 0.5f};  // in half turns: left, up, right, down
  std::vector<Vec2> out;
  out.reserve(4 * (quarter + 1));
  for (int c = 0; c < 4; ++c) {
    for (std::size_t i = 0; i <= quarter; ++i) {
      const float a = (starts[c] + 0.5f * static_cast<float>(i) / static_cast<float>(quarter)) *
                      std::numbers::pi_v<float>;
      out.push_back({centers[c].x + r * std::cos(a), centers[c].y + r * std::sin(a)});
    }
  }
  return out;
}

TextureId texture_of(const Shape& shape) noexcept {
  if (const auto* m = std::get_if<Mesh>(&shape)) return m->texture;
  if (const auto* t = std::get_if<TextShape>(&shape)) return t->texture;
  return TextureId::white();
}

void tessellate_shape(const Shape& shape, float ppp, TessellationOptions options, Mesh& out) {
  // This must come first: the size tests below let an infinite radius through.
  if (!shape_is_finite(shape)) return;
  struct Visit {
    float ppp;
    TessellationOptions options;
    Mesh& out;
    void operator()(const CircleShape& s) const {
      if (!(s.radius > 0.0f)) return;
      fill_and_stroke(circle_path(s.center, s.radius, ppp), true, s.fill, s.stroke, ppp, options, out);
    }
    void operator()(const RectShape& s) const {
      if (!s.rect.is_positive()) return;
      fill_and_stroke(rounded_rect_path(s.rect, s.rounding, ppp), true, s.fill, s.stroke, ppp,
                      options, out);
    }
    void operator()(const PathShape& s) const {
      fill_and_stroke(s.points, s.closed, s.fill, s.stroke, ppp, options, out);
    }
    void operator()(const Mesh& m) const {
      // An invalid mesh is skipped whole, so its indices never reach the shared buffer.
      if (m.is_valid()) out.append(m);
    }
    void operator()(const TextShape& t) const {
      for (const GlyphQuad& g : t.glyphs) out.add_rect_with_uv(g.rect, g.uv, g.color);
    }
  };
  // The scale is used as a divisor for the feather, so a zero, negative or non-finite one is
  // replaced by 1.
  if (!(ppp > 0.0f) || !std::isfinite(ppp)) ppp = 1.0f;
  std::visit(Visit{ppp, options, out}, shape);
}

// Only neighbouring shapes with equal clip and texture share a primitive, because regrouping
// distant ones would change the paint order. Visible shapes with keys A, A, B, A give three
// primitives.
void tessellate_into(std::span<const ClippedShape> shapes, float ppp,
                     std::vector<ClippedPrimitive>& out, TessellationOptions options) {
  // Primitives already in `out` are refilled in place, so their buffers are reused: a frame's
  // meshes run to megabytes, and fresh ones each frame cost more in page faults than the
  // tessellation itself.
  std::size_t used = 0;
  auto open_primitive = [&](const Rect& clip, TextureId texture) {
    if (used == out.size()) out.emplace_back();
    ClippedPrimitive& p = out[used++];
    p.clip = clip;
    p.mesh.texture = texture;
    p.mesh.vertices.clear();
    p.mesh.indices.clear();
  };
  for (const ClippedShape& s : shapes) {
    if (!s.clip.is_positive()) continue;
    const TextureId texture = texture_of(s.shape);
    if (used == 0 || out[used - 1].clip != s.clip || out[used - 1].mesh.texture != texture) {
      // A primitive whose shapes added no triangles gives its slot to the next one. Otherwise
      // empty primitives would reach the output.
      if (used > 0 && out[used - 1].mesh.empty()) --used;
      open_primitive(s.clip, texture);
    }
    tessellate_shape(s.shape, ppp, options, out[used - 1].mesh);
  }
  if (used > 0 && out[used - 1].mesh.empty()) --used;
  // Drops the primitives left over from an earlier, longer call, which still hold old meshes.
  out.resize(used);
}

std::vector<ClippedPrimitive> tessellate(std::span<const ClippedShape> shapes, float ppp,
                                         TessellationOptions options) {
  std::vector<ClippedPrimitive> out;
  tessellate_into(shapes, ppp, out, options);
  return out;
}

}  // namespace bv_gui
