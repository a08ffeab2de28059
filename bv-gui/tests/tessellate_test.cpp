// The tessellator: coverage equals the shape's geometry, edges fade to transparent black,
// meshes group by clip rectangle and texture, and bad shapes are left out.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_gui/tessellate.hpp"

namespace {

using namespace bv_gui;

// Three different channel values, so that swapped channels show up, and full alpha, so that a
// solid vertex counts as 1 in coverage.
constexpr Color32 kFill{200, 100, 50, 255};

// Starts from an empty mesh, so whatever it holds afterwards came from this one shape.
Mesh tessellated(const Shape& s, float ppp, TessellationOptions options = {}) {
  Mesh m;
  tessellate_shape(s, ppp, options, m);
  return m;
}

// The integral of alpha over the mesh in square points: triangle area x mean vertex alpha
// (exact for colours interpolated linearly across each triangle).
double coverage(const Mesh& m) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    const Vertex& a = m.vertices[m.indices[i]];
    const Vertex& b = m.vertices[m.indices[i + 1]];
    const Vertex& c = m.vertices[m.indices[i + 2]];
    // The absolute value makes the winding irrelevant: triangles of either orientation add to the
    // sum. Overlapping triangles are counted twice, so overlap shows up as too much coverage.
    const double area = std::fabs(cross(b.pos - a.pos, c.pos - a.pos)) * 0.5;
    // A triangle with vertex alphas 255, 255 and 0 counts for two thirds of its area.
    sum += area * (double(a.color.a) + b.color.a + c.color.a) / (3.0 * 255.0);
  }
  return sum;
}

// Each vertex colour is the shape colour times some factor: no lighter or darker fringe.
void expect_no_halo(const Mesh& m, Color32 color, const std::string& what) {
  for (const Vertex& v : m.vertices) {
    // Colours are premultiplied, so fading scales all channels alike: at alpha 128 a red of 200
    // should be about 100. The tolerance of 1 allows for rounding to bytes. The shape colour must
    // have a non-zero alpha.
    const double k = v.color.a / double(color.a);
    EXPECT_NEAR(v.color.r, color.r * k, 1.0) << what;
    EXPECT_NEAR(v.color.g, color.g * k, 1.0) << what;
    EXPECT_NEAR(v.color.b, color.b * k, 1.0) << what;
  }
}

TEST(GuiTessellate, CoverageEqualsTheShapesArea) {
  const double pi = std::numbers::pi;
  struct Case {
    const char* what;
    Shape shape;
    float ppp;
    double area;
  };
  const Stroke thick{2.0f, kFill};
  // The expected areas are plain geometry. Rounding cuts (4 - pi) x r x r off a rectangle, and a
  // radius of 100 on a height of 20 counts as 10. The octagon loses four corner triangles of 3 x 3
  // / 2 = 4.5 each. Strokes are length times width: the diagonal is 50 long and 2 wide, the open
  // corner 40 long and 2 wide, and the ring 2 x pi x 10 long and 3 wide.
  const Case cases[] = {
      {"rect", RectShape{{{5, 5}, {15, 25}}, 0, kFill, {}}, 1.0f, 200.0},
      {"rect at 2 px per point", RectShape{{{5, 5}, {15, 25}}, 0, kFill, {}}, 2.0f, 200.0},
      {"rounded rect", RectShape{{{0, 0}, {40, 20}}, 5, kFill, {}}, 1.0f, 800.0 - (4.0 - pi) * 25.0},
      {"rounding clamped to half the height", RectShape{{{0, 0}, {40, 20}}, 100, kFill, {}}, 1.0f,
       800.0 - (4.0 - pi) * 100.0},
      {"circle", CircleShape{{50, 50}, 10, kFill, {}}, 1.0f, pi * 100.0},
      {"small circle at 1.5", CircleShape{{5, 5}, 2.8f, kFill, {}}, 1.5f, pi * 2.8 * 2.8},
      {"octagon", PathShape{{{3, 0}, {17, 0}, {20, 3}, {20, 17}, {17, 20}, {3, 20}, {0, 17}, {0, 3}},
                            true, kFill, {}},
       1.0f, 400.0 - 4 * 4.5},
      {"counter-clockwise triangle", PathShape{{{0, 0}, {0, 10}, {10, 10}}, true, kFill, {}}, 1.0f, 50.0},
      {"line segment", PathShape{{{0, 0}, {30, 0}}, false, {}, thick}, 1.0f, 60.0},
      {"diagonal segment", PathShape{{{0, 0}, {30, 40}}, false, {}, thick}, 1.0f, 100.0},
      {"hairline", PathShape{{{0, 0}, {30, 0}}, false, {}, {0.5f, kFill}}, 1.0f, 15.0},
      {"hairline at 2 px per point", PathShape{{{0, 0}, {30, 0}}, false, {}, {0.25f, kFill}}, 2.0f, 7.5},
      {"open corner", PathShape{{{0, 0}, {20, 0}, {20, 20}}, false, {}, thick}, 1.0f, 80.0},
      {"rect outline", RectShape{{{0, 0}, {20, 20}}, 0, {}, {1.0f, kFill}}, 1.0f, 80.0},
      {"ring", CircleShape{{50, 50}, 10, {}, {3.0f, kFill}}, 1.0f, 2 * pi * 10 * 3.0},
  };
  for (const Case& c : cases) {
    const Mesh m = tessellated(c.shape, c.ppp);
    // The tolerance is 1.5 percent of the area, so it is tight for small shapes too: about 0.11
    // for the 7.5 hairline.
    EXPECT_NEAR(coverage(m), c.area, c.area * 0.015) << c.what;
    expect_no_halo(m, kFill, c.what);
  }
}

TEST(GuiTessellate, PixelAlignedRectHasCrispEdges) {
  // The solid part ends half a pixel inside and the fade half a pixel outside, so a rectangle
  // on pixel boundaries covers whole pixels only.
  for (float ppp : {1.0f, 2.0f}) {
    const Mesh m = tessellated(RectShape{{{5, 5}, {15, 25}}, 0, kFill, {}}, ppp);
    // Half a pixel expressed in points: 0.5 at scale 1 and 0.25 at scale 2.
    const float h = 0.5f / ppp;
    for (const Vertex& v : m.vertices) {
      const bool solid = v.color == kFill;
      EXPECT_TRUE(solid || v.color == kTransparent);
      // Positive moves inwards, negative outwards. At scale 1 solid vertices lie at x 5.5 or 14.5
      // and transparent ones at 4.5 or 15.5.
      const float inset = solid ? h : -h;
      EXPECT_TRUE(std::fabs(v.pos.x - (5 + inset)) < 1e-5f || std::fabs(v.pos.x - (15 - inset)) < 1e-5f)
          << v.pos.x << " at " << ppp;
      EXPECT_TRUE(std::fabs(v.pos.y - (5 + inset)) < 1e-5f || std::fabs(v.pos.y - (25 - inset)) < 1e-5f)
          << v.pos.y << " at " << ppp;
    }
  }
}

TEST(GuiTessellate, WithoutFeatheringEveryVertexHasTheShapeColour) {
  const Mesh m = tessellated(CircleShape{{0, 0}, 10, kFill, {}}, 1.0f, {.feathering = false});
  // Without this an empty mesh would pass the loop below untested.
  ASSERT_FALSE(m.empty());
  for (const Vertex& v : m.vertices) EXPECT_EQ(v.color, kFill);
  EXPECT_NEAR(coverage(m), std::numbers::pi * 100.0, 2.0);
}

TEST(GuiTessellate, TextShapeBecomesOneQuadPerGlyph) {
  const TextureId atlas{TextureId::Kind::managed, 7};
  const TextShape text{atlas,
                       {{{{10, 20}, {18, 32}}, {{0.0f, 0.0f}, {0.5f, 0.25f}}, {255, 0, 0, 255}},
                        {{{19, 20}, {25, 32}}, {{0.5f, 0.0f}, {1.0f, 0.25f}}, {0, 0, 128, 128}}}};
  const std::vector<ClippedShape> shapes{{Rect::everything(), text}};
  const auto prims = tessellate(shapes, 1.0f);
  // Both glyphs share clip and texture, so they land in one mesh: four vertices per glyph, and six
  // indices for its two triangles.
  ASSERT_EQ(prims.size(), 1u);
  const Mesh& m = prims[0].mesh;
  EXPECT_EQ(m.texture, atlas);
  ASSERT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.indices.size(), 12u);
  EXPECT_EQ(m.vertices[0], (Vertex{{10, 20}, {0.0f, 0.0f}, {255, 0, 0, 255}}));
  // Vertex 3 is the bottom right corner of the first quad; 7 is the same corner of the second,
  // whose vertices start at 4.
  EXPECT_EQ(m.vertices[3], (Vertex{{18, 32}, {0.5f, 0.25f}, {255, 0, 0, 255}}));
  EXPECT_EQ(m.vertices[7], (Vertex{{25, 32}, {1.0f, 0.25f}, {0, 0, 128, 128}}));
}

TEST(GuiTessellate, GroupsByClipRectangleAndTexture) {
  const Rect a{{0, 0}, {100, 100}}, b{{10, 10}, {50, 50}};
  const TextureId picture{TextureId::Kind::managed, 3};
  Mesh image;
  image.texture = picture;
  image.add_rect_with_uv({{0, 0}, {10, 10}}, {{0, 0}, {1, 1}}, kWhite);
  // Shapes merge only with their direct neighbours of equal clip and texture. The first two share
  // a mesh, the image needs its own, and the two rectangles of clip b join because the shape
  // between them, with a clip of zero width, is dropped without splitting the run.
  const std::vector<ClippedShape> shapes{
      {a, RectShape{{{0, 0}, {10, 10}}, 0, kFill, {}}},
      {a, CircleShape{{20, 20}, 5, kFill, {}}},
      {a, image},
      {b, RectShape{{{0, 0}, {10, 10}}, 0, kFill, {}}},
      {Rect{{10, 10}, {10, 50}}, RectShape{{{0, 0}, {10, 10}}, 0, kFill, {}}},  // empty clip
      {b, RectShape{{{20, 20}, {30, 30}}, 0, kFill, {}}},
  };
  const auto prims = tessellate(shapes, 1.0f);
  ASSERT_EQ(prims.size(), 3u);
  EXPECT_EQ(prims[0].clip, a);
  EXPECT_EQ(prims[0].mesh.texture, TextureId::white());
  EXPECT_EQ(prims[1].mesh.texture, picture);
  EXPECT_EQ(prims[1].mesh.vertices.size(), 4u);
  EXPECT_EQ(prims[2].clip, b);
  // The first rectangle lies outside clip b and still counts its full 100, because the clip is
  // handed on with the mesh instead of cutting its triangles.
  EXPECT_NEAR(coverage(prims[2].mesh), 200.0, 1.0);  // both rectangles of clip b, one mesh
}

// The reused vector shrinks from three primitives to one and changes scale on the way, so leftover
// entries, vertices or indices from the first call would show up as a difference.
TEST(GuiTessellate, RefillingPrimitivesGivesWhatAFreshCallGives) {
  const std::vector<ClippedShape> big{{Rect{{0, 0}, {9, 9}}, CircleShape{{4, 4}, 3, kFill, {}}},
                                      {Rect{{0, 0}, {8, 8}}, CircleShape{{4, 4}, 3, kFill, {}}},
                                      {Rect{{0, 0}, {7, 7}}, CircleShape{{4, 4}, 3, kFill, {}}}};
  const std::vector<ClippedShape> small{{Rect{{1, 1}, {5, 5}}, RectShape{{{1, 1}, {3, 3}}, 0, kWhite, {}}}};
  std::vector<ClippedPrimitive> reused;
  tessellate_into(big, 1.0f, reused);
  ASSERT_EQ(reused.size(), 3u);
  tessellate_into(small, 2.0f, reused);
  const auto fresh = tessellate(small, 2.0f);
  ASSERT_EQ(reused.size(), fresh.size());
  EXPECT_EQ(reused[0].clip, fresh[0].clip);
  EXPECT_EQ(reused[0].mesh.vertices, fresh[0].mesh.vertices);
  EXPECT_EQ(reused[0].mesh.indices, fresh[0].mesh.indices);
}

TEST(GuiTessellate, BadShapesAreLeftOut) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Mesh out_of_range;
  out_of_range.vertices.resize(3);
  // Three vertices allow indices 0 to 2, so 3 is one past the end.
  out_of_range.indices = {0, 1, 3};
  Mesh partial_triangle;
  partial_triangle.vertices.resize(3);
  partial_triangle.indices = {0, 1};
  struct Case {
    const char* what;
    Shape shape;
  };
  // Several cases give a stroke besides the fill, since neither part may leave triangles behind.
  // The NaN point has valid neighbours, so a single bad coordinate must discard the whole shape.
  const Case cases[] = {
      {"NaN point", PathShape{{{0, 0}, {nan, 1}, {5, 5}}, true, kFill, {1, kFill}}},
      {"infinite radius", CircleShape{{0, 0}, inf, kFill, {}}},
      {"negative radius", CircleShape{{0, 0}, -3, kFill, {1, kFill}}},
      {"NaN stroke width", PathShape{{{0, 0}, {5, 5}}, false, {}, {nan, kFill}}},
      {"index past the vertices", out_of_range},
      {"index count not a multiple of 3", partial_triangle},
      {"inverted rect", RectShape{{{10, 10}, {0, 0}}, 0, kFill, {1, kFill}}},
      {"one point", PathShape{{{1, 1}}, false, {}, {1, kFill}}},
      {"repeated point", PathShape{{{1, 1}, {1, 1}, {1, 1}}, true, kFill, {1, kFill}}},
      {"collinear fill", PathShape{{{0, 0}, {5, 0}, {10, 0}}, true, kFill, {}}},
      {"NaN glyph", TextShape{TextureId::white(), {{{{0, 0}, {nan, 1}}, {{0, 0}, {1, 1}}, kFill}}}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(tessellated(c.shape, 1.0f).empty()) << c.what;
  }
  // A scale that is not a positive number tessellates at 1 pixel per point.
  EXPECT_NEAR(coverage(tessellated(RectShape{{{0, 0}, {10, 10}}, 0, kFill, {}}, nan)), 100.0, 0.5);
}

}  // namespace
