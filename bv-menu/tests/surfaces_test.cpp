// The kit's surfaces, plate and arrow buttons and pictures: gradients and steel tints, plates
// with their bevel, press and rivets, button flags, the backdrop picture's crop, the vignette,
// and pictures fitted at native size or cropped into a frame.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_menu/context_port.hpp"
#include "widget_harness.hpp"

namespace {

using namespace bv_menu::screens::gfx;
using bv_menu::testing::Harness;
using bv_menu::testing::Pass;
namespace ev = bv_menu::testing::ev;

TEST(WidgetSurfaces, AFlatGradientSpanStillSplitsTopFromBottom) {
  Harness h;
  const Color32 top = Color32::from_rgb(10, 20, 30), bottom = Color32::from_rgb(200, 100, 50);
  // The gradient starts and ends at 50, so it has no height to divide by. Points at 49 and 50 must
  // take the top colour, and 50.001 already the bottom one.
  const Vec2 points[] = {{0, 49}, {10, 50}, {10, 50.001f}, {0, 60}};
  const Pass p = h.pass([&](Gfx& g) { g.fill_steel(points, top, bottom, false, 50, 50); });
  const auto meshes = p.all<bv_gui::Mesh>();
  ASSERT_EQ(meshes.size(), 1u);
  const auto& v = meshes[0]->vertices;
  ASSERT_EQ(v.size(), 5u);  // the centroid, then the points
  EXPECT_EQ(v[1].color, top);
  EXPECT_EQ(v[2].color, top);
  EXPECT_EQ(v[3].color, bottom);
  EXPECT_EQ(v[4].color, bottom);
  // A fan round the centroid, vertex 0, with one triangle for each side of the outline. The last
  // one returns to vertex 1 and closes the shape.
  EXPECT_EQ(meshes[0]->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}));
  EXPECT_EQ(meshes[0]->texture, bv_gui::TextureId::white());
}

// The steel texture has a mean of 0.88 and would darken a plain tint, so the tint is divided by it
// first: 44 / 0.88 = 50. Texture coordinates count screen pixels, which keeps the grain the same
// size at any scale.
TEST(WidgetSurfaces, SteelTintsAreRaisedByTheTexturesMeanAndMappedToScreenPixels) {
  Harness h(2.0f);
  const Vec2 points[] = {{0, 0}, {256, 0}, {256, 10}};
  const Pass p = h.pass([&](Gfx& g) {
    g.fill_steel(points, Color32::from_rgb(224, 223, 44), Color32::from_rgb(224, 223, 44), true, 0, 10);
  });
  const auto meshes = p.all<bv_gui::Mesh>();
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_NE(meshes[0]->texture, bv_gui::TextureId::white());
  const auto& v = meshes[0]->vertices;
  EXPECT_EQ(v[1].color, (Color32{255, 253, 50, 255}));  // 224 / 0.88 rounds past 255; 223 -> 253
  EXPECT_EQ(v[2].uv, (Vec2{1.0f, 0.0f}));               // 256 points = 512 pixels = one tile
  // 10 points at 2 pixels each are 20 pixels, and 20 / 512 of the tile's height.
  EXPECT_EQ(v[3].uv, (Vec2{1.0f, 10.0f * 2.0f / 512.0f}));
}

TEST(WidgetSurfaces, PlateBevelPressAndRivets) {
  Harness h;
  struct Case {
    Rect rect;
    bool pressed;
    bool rivets;
    Rect face;
    float rivet_radius;
  };
  // The bevel takes its height from the bottom of the face: 2 of 40, 4 of 100. A pressed face runs
  // from 2 to 39, so it moves down and loses one point of height. The radius of 0 is not used, as
  // that case has no rivets.
  const Case cases[] = {
      {{{0, 0}, {200, 40}}, false, true, {{0, 0}, {200, 38}}, 2.2f},     // bevel 2, radius at its floor
      {{{0, 0}, {200, 40}}, true, false, {{0, 2}, {200, 39}}, 0},        // pressed: 2 lower, 1 above the bottom
      {{{0, 0}, {200, 100}}, false, true, {{0, 0}, {200, 96}}, 3.4f},    // bevel 4, radius at its ceiling
  };
  for (const Case& c : cases) {
    Rect face;
    const Pass p = h.pass([&](Gfx& g) { face = g.plate(c.rect, Plate::Steel, false, c.pressed, 7, c.rivets); });
    EXPECT_EQ(face, c.face);
    // With rivets there is one in each corner; without them the plate must draw no circle at all.
    if (c.rivets) EXPECT_EQ(p.circles_of_radius(c.rivet_radius), 4u);
    else EXPECT_TRUE(p.all<bv_gui::CircleShape>().empty());
  }
  // A cut beyond half the height is clamped: the outline's top corners meet at the middle.
  const Pass p = h.pass([&](Gfx& g) { g.plate({{0, 0}, {200, 40}}, Plate::Steel, false, false, 30, false); });
  const auto paths = p.all<bv_gui::PathShape>();
  ASSERT_FALSE(paths.empty());
  // The outline is the last path drawn. Its cut of 30 is limited to 20, half of 40, so two
  // neighbouring points both land on (200, 20).
  EXPECT_EQ(paths.back()->points[2], (Vec2{200, 20}));
  EXPECT_EQ(paths.back()->points[3], (Vec2{200, 20}));
}

TEST(WidgetButtons, FlagsChooseThePlateTheCaptionAndTheSelectionFrame) {
  Harness h;
  const Rect r{{100, 100}, {230, 150}};
  struct Case {
    std::uint32_t flags;
    Color32 face_top;  // the face fill's top colour
    Color32 caption;
    bool frame;
  };
  // In these flags 0x10000 enables the button, 0x1 asks for gold and 0x100 selects it. The last
  // case sets both extras without the enable bit and must look just like the plain disabled one.
  const Case cases[] = {
      {0x10001, Color32::from_rgb(207, 191, 94), Color32::from_rgb(29, 27, 16), false},
      {0x10100, Color32::from_rgb(82, 87, 80), Color32::from_rgb(243, 234, 205), true},  // selected: lit and hot
      {0x10000, Color32::from_rgb(69, 74, 67), Color32::from_rgb(227, 214, 176), false},
      {0x0, Color32::from_rgb(69, 74, 67), Color32::from_rgb(116, 112, 94), false},
      {0x101, Color32::from_rgb(69, 74, 67), Color32::from_rgb(116, 112, 94), false},  // disabled: never gold, never framed
  };
  for (const Case& c : cases) {
    const Pass p = h.pass([&](Gfx& g) { g.plate_button("b", r, "Start", 26, c.flags); });
    const auto meshes = p.all<bv_gui::Mesh>();
    ASSERT_EQ(meshes.size(), 1u);
    // Vertex 0 is the centroid with a blended colour, so the top colour is read from vertex 1, the
    // first point of the outline.
    EXPECT_EQ(meshes[0]->vertices[1].color, c.face_top) << std::hex << c.flags;
    EXPECT_EQ(p.text_colours(), std::vector<Color32>{c.caption}) << std::hex << c.flags;
    bool frame = false;
    // The selection frame has no shape of its own to look for, so it is recognised by its stroke:
    // 1.5 wide in the accent colour.
    for (const auto* path : p.all<bv_gui::PathShape>()) frame |= path->stroke == bv_gui::Stroke{1.5f, kAccent};
    EXPECT_EQ(frame, c.frame) << std::hex << c.flags;
  }
}

TEST(WidgetButtons, RivetsFromNinetyByForty) {
  Harness h;
  // Both limits include their own value, and each failing size misses just one of them by a single
  // point.
  for (const auto& [size, rivets] : {std::pair{Vec2{89, 40}, false}, std::pair{Vec2{90, 39}, false}, std::pair{Vec2{90, 40}, true}}) {
    const Pass p = h.pass([&](Gfx& g) { g.plate_button("b", Rect::from_min_size({0, 0}, size), "X", 20, kButtonNormal); });
    EXPECT_EQ(!p.all<bv_gui::CircleShape>().empty(), rivets) << size.x << " x " << size.y;
  }
}

TEST(WidgetButtons, APressedEnabledButtonSinksItsCaption) {
  Harness h;
  const Rect r{{100, 100}, {230, 150}};
  const auto caption_top = [](const Pass& p) { return p.all<bv_gui::TextShape>().at(0)->glyphs.at(0).rect.min.y; };
  const auto draw = [&](Gfx& g) { g.plate_button("b", r, "Go", 26, kButtonNormal); };
  // This frame also brings the pointer over the button, so the press in the next one lands on a
  // widget that is already hovered.
  const float up = caption_top(h.pass({ev::move(150, 120)}, draw));
  const float down = caption_top(h.pass({ev::press(150, 120)}, draw));
  EXPECT_GT(down, up);
  // A disabled one never looks pressed.
  const auto disabled = [&](Gfx& g) { g.plate_button("d", r, "Go", 26, 0); };
  // Releases the button held since the check above, so the disabled one starts from a clean
  // pointer state. The idle height is then measured in a frame without events.
  h.pass({ev::release(150, 120)}, disabled);
  const float idle = caption_top(h.pass(disabled));
  EXPECT_FLOAT_EQ(caption_top(h.pass({ev::press(150, 120)}, disabled)), idle);
}

TEST(WidgetButtons, ArrowTrianglesPointFromTheFaceCentre) {
  Harness h;
  const Rect r{{0, 0}, {40, 40}};  // face (0, 0, 40, 38): centre (20, 19); s = 8
  for (const bool left : {true, false}) {
    const Pass p = h.pass([&](Gfx& g) { g.arrow("a", r, left); });
    const auto paths = p.all<bv_gui::PathShape>();
    // The triangle is drawn after the plate, so it is the last path.
    const auto* tri = paths.back();
    ASSERT_EQ(tri->points.size(), 3u);
    EXPECT_EQ(tri->fill, kLabelColour);
    // Mirrors the triangle about the centre. Pointing left, the tip is at 20 - 8 = 12 and the base
    // at 20 + 6.4 = 26.4, where 6.4 is 0.8 of s; the base runs from 19 - 8 to 19 + 8.
    const float d = left ? -1 : 1;
    EXPECT_EQ(tri->points[0], (Vec2{20 + d * 8, 19}));
    EXPECT_EQ(tri->points[1], (Vec2{20 - d * 6.4f, 11}));
    EXPECT_EQ(tri->points[2], (Vec2{20 - d * 6.4f, 27}));
  }
  // Hovered, it turns gold and tracks like any button.
  const Pass p = h.pass({ev::move(20, 20)}, [&](Gfx& g) { g.arrow("a", r, true); });
  EXPECT_EQ(p.all<bv_gui::PathShape>().back()->fill, kAccent);
  EXPECT_NE(p.hovered, 0u);
}

TEST(WidgetSurfaces, BackdropPictureIsCoverFittedDrawnOnceAndShaded) {
  Harness h;
  const Rect screen{{0, 0}, {1600, 900}};  // aspect 16:9
  struct Case {
    float aspect;
    Rect uv;
  };
  const float a = 16.0f / 9.0f;
  // A picture twice as wide as the screen can show half its width, so a quarter goes on each side:
  // 0.25 to 0.75. One half as wide loses its top and bottom quarters in the same way.
  const Case cases[] = {
      {a, {{0, 0}, {1, 1}}},
      {2 * a, {{0.25f, 0}, {0.75f, 1}}},   // wider: loses its sides
      {a / 2, {{0, 0.25f}, {1, 0.75f}}},   // taller: loses top and bottom
  };
  const bv_gui::TextureId picture{bv_gui::TextureId::Kind::user, 7};
  for (const Case& c : cases) {
    const Pass p = h.pass([&](Gfx& g) { g.backdrop_picture(screen, picture, c.aspect); });
    std::vector<const bv_gui::Mesh*> images;
    for (const auto* m : p.all<bv_gui::Mesh>()) {
      if (m->texture == picture) images.push_back(m);
    }
    ASSERT_EQ(images.size(), 1u) << "the texture is blurred already";
    // Vertex 0 is the top left corner of the image and vertex 3 the bottom right, so these two fix
    // the whole rectangle.
    const auto& v = images[0]->vertices;
    EXPECT_NEAR(v[0].uv.x, c.uv.min.x, 1e-5f);
    EXPECT_NEAR(v[0].uv.y, c.uv.min.y, 1e-5f);
    EXPECT_NEAR(v[3].uv.x, c.uv.max.x, 1e-5f);
    EXPECT_NEAR(v[3].uv.y, c.uv.max.y, 1e-5f);
    // The picture reaches 36 points past the screen on every side, so that the screen's edge never
    // shows the edge of the picture.
    EXPECT_EQ(v[0].pos, (Vec2{-36, -36}));
    EXPECT_EQ(v[3].pos, (Vec2{1636, 936}));
    EXPECT_EQ(v[0].color, (Color32{66, 64, 58, 255}));
    const auto meshes = p.all<bv_gui::Mesh>();
    // The picture comes first and the shade second; the other way round the shade would be
    // covered.
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[1]->vertices[0].color.a, 255) << "the shade closes the top";
    EXPECT_EQ(meshes[1]->vertices[8].color.a, 115) << "and lets the middle through";
  }
}

TEST(WidgetSurfaces, VignetteDarkensTheCornersAndDrawsNothingInTheClearMiddle) {
  Harness h;
  const Pass p = h.pass([&](Gfx& g) { g.vignette({{0, 0}, {1600, 900}}); });
  const auto meshes = p.all<bv_gui::Mesh>();
  ASSERT_EQ(meshes.size(), 1u);
  const auto& v = meshes[0]->vertices;
  // 15 rows of 25 corners. They enclose 14 x 24 cells of two triangles each, which is the 672
  // named below.
  ASSERT_EQ(v.size(), 375u);
  // Of the 672 triangles of the grid, those with three clear corners are left out.
  const auto& idx = meshes[0]->indices;
  // 461 drawn triangles mean that 211 were left out as fully clear.
  EXPECT_EQ(idx.size(), 461u * 3);
  for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
    // The alphas are joined with or, so the result is 0 only when all three corners are clear.
    EXPECT_NE(v[idx[t]].color.a | v[idx[t + 1]].color.a | v[idx[t + 2]].color.a, 0) << "triangle " << t / 3;
  }
  // Corners are stored row by row, so row 7, column 12 is vertex 187, the centre of the screen.
  // The bottom corner is darker than the top ones, 146 against 133.
  const auto alpha = [&](int row, int col) { return v[static_cast<std::size_t>(25 * row + col)].color.a; };
  EXPECT_EQ(alpha(0, 0), 133);
  EXPECT_EQ(alpha(0, 24), 133);
  EXPECT_EQ(alpha(14, 0), 146);
  EXPECT_EQ(alpha(7, 12), 0);
}

// ---- pictures ----

bv_menu::GuiTexture picture_of(Harness& h, std::uint32_t w, std::uint32_t hgt) {
  // The texture goes into the harness's own context, the one the pass draws with, so its id can be
  // found among the meshes. The port is only a local wrapper, and the texture outlives it.
  bv_menu::ContextPort port(h.ctx);
  return port.load_texture("p", *bv_assets::image::Image::blank(w, hgt, 4), {});
}

// Gives the rectangle of each mesh drawn with this texture, taken from two opposite corners,
// vertices 0 and 3. Frames and shades use other textures and are skipped.
std::vector<Rect> image_rects(const Pass& p, bv_gui::TextureId texture) {
  std::vector<Rect> rects;
  for (const auto* m : p.all<bv_gui::Mesh>()) {
    if (m->texture == texture) rects.push_back({m->vertices[0].pos, m->vertices[3].pos});
  }
  return rects;
}

TEST(WidgetPictures, BezelPictureKeepsNativeSizeShrinksToFitAndSitsOnPixels) {
  struct Case {
    float ppp;
    float x, width;
    Rect drawn;
  };
  // The frame takes 7 points on each side, so a width of 114 leaves 100 for the picture, and 200 x
  // 100 becomes 100 x 50. Without a limit it stays at one texture pixel for each screen pixel.
  const Case cases[] = {
      {2.0f, 10, 300, {{17, 17}, {117, 67}}},     // 200 x 100 pixels are 100 x 50 points, not enlarged
      {1.0f, 10, 114, {{17, 17}, {117, 67}}},     // shrunk by half to fit 100 points
      {1.0f, 10.3f, 300, {{17, 17}, {217, 117}}}, // 10.3 + 7 rounds to the pixel at 17
  };
  for (const Case& c : cases) {
    Harness h(c.ppp);
    const auto tex = picture_of(h, 200, 100);
    Rect outer;
    const Pass p = h.pass([&](Gfx& g) { outer = g.bezel_picture(tex, c.x, 10, c.width, 230); });
    const auto rects = image_rects(p, bv_menu::texture_id(tex));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], c.drawn) << c.ppp << " " << c.width;
    EXPECT_EQ(outer, c.drawn.expand(7));
  }
  Harness h(1.0f);
  const auto tex = picture_of(h, 200, 100);
  Rect drawn;
  const Pass p = h.pass([&](Gfx& g) { drawn = native_picture(g, tex, 10.3f, 20, 50, 230); });
  // Without a frame there is no inset: x 10.3 goes to the pixel at 10, and a width of 50 scales
  // 200 x 100 by a quarter to 50 x 25.
  EXPECT_EQ(drawn, (Rect{{10, 20}, {60, 45}}));
  EXPECT_EQ(image_rects(p, bv_menu::texture_id(tex)), std::vector<Rect>{drawn});
}

TEST(WidgetPictures, PictureCropsToTheFrameOrDrawsTheEmptyFrame) {
  Harness h;
  const Rect r{{0, 0}, {214, 114}};  // inner rect 200 x 100, aspect 2
  const bv_gui::TextureId tex{bv_gui::TextureId::Kind::user, 3};
  struct Case {
    float aspect;
    Rect uv;
  };
  // The crop depends on the ratio to the frame's aspect of 2. An aspect of 4 is twice too wide and
  // keeps the middle half of its width; 1 is too tall and keeps the middle half of its height.
  for (const Case& c : {Case{2, {{0, 0}, {1, 1}}}, Case{4, {{0.25f, 0}, {0.75f, 1}}}, Case{1, {{0, 0.25f}, {1, 0.75f}}}}) {
    const Pass p = h.pass([&](Gfx& g) { picture(g, tex, r, c.aspect); });
    for (const auto* m : p.all<bv_gui::Mesh>()) {
      if (m->texture != tex) continue;
      EXPECT_EQ(m->vertices[0].pos, (Vec2{7, 7}));
      EXPECT_NEAR(m->vertices[0].uv.x, c.uv.min.x, 1e-6f);
      EXPECT_NEAR(m->vertices[0].uv.y, c.uv.min.y, 1e-6f);
      EXPECT_NEAR(m->vertices[3].uv.x, c.uv.max.x, 1e-6f);
      EXPECT_NEAR(m->vertices[3].uv.y, c.uv.max.y, 1e-6f);
    }
  }
  // No texture at all is a valid input: the frame is still drawn, with a dark well in place of the
  // picture.
  const Pass empty = h.pass([&](Gfx& g) { picture(g, std::nullopt, r, 1); });
  bool well = false;
  for (const auto* rect : empty.all<bv_gui::RectShape>()) well |= rect->fill == Color32::from_rgb(23, 25, 22) && rect->rect == Rect{{7, 7}, {207, 107}};
  EXPECT_TRUE(well);
  std::size_t edges = 0;
  // The edges are counted as open paths of two points, one for each side of the frame; closed
  // outlines do not count.
  for (const auto* path : empty.all<bv_gui::PathShape>()) edges += !path->closed && path->points.size() == 2;
  EXPECT_EQ(edges, 4u);
}

}  // namespace
