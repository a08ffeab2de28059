#include "bv_gui/uifont.hpp"

#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "bv_gui/uifont_families.hpp"

namespace {

using namespace bv_gui::uifont;

TextItem item(std::string text, float size, float x = 0.0f, float y = 0.0f, bool bold = false) {
  TextItem t;
  t.text = std::move(text);
  t.size = size;
  t.x = x;
  t.y = y;
  t.bold = bold;
  t.fill = 0xFF000000u;
  return t;
}

std::vector<GlyphQuad> layout(GlyphAtlas& atlas, const TextItem& t, float ppp = 1.0f) {
  std::vector<GlyphQuad> quads;
  atlas.layout(t, quads, ppp, 0.0f, 0.0f);
  return quads;
}

// Every quad samples what its glyph put into the atlas: a current cache entry has its rect.
bool samples_live_glyphs(const GlyphAtlas& atlas, const std::vector<GlyphQuad>& quads) {
  std::set<std::tuple<int, int, int, int>> live;
  for (const auto& [key, placed] : atlas.glyphs) {
    if (placed) live.insert({placed->rect.x, placed->rect.y, placed->rect.width, placed->rect.height});
  }
  for (const auto& q : quads) {
    if (!live.count({q.src_x, q.src_y, q.src_width, q.src_height})) return false;
  }
  return true;
}

TEST(UiFont, CapitalsAreTheNominalSizeInEveryFace) {
  const Face* faces[] = {&heading_face(), &ui_font().medium, &ui_font().bold};
  for (const Face* face : faces) {
    EXPECT_GT(face->cap_per_em(), 0.5f);
    EXPECT_LT(face->cap_per_em(), 0.85f);
    // An H rasterised at size / cap_units pixels per unit is exactly `size` pixels high.
    for (float size : {12.0f, 20.0f, 37.0f}) {
      const auto bm = rasterize(*face, face->glyph_index('H'), size / face->cap_units, 0.0f, 1021);
      ASSERT_TRUE(bm);
      EXPECT_EQ(bm->height, static_cast<int>(size));
      EXPECT_EQ(bm->top, -static_cast<int>(size));
    }
  }
  // The three faces are different fonts.
  EXPECT_NE(heading_face().data.data(), ui_font().medium.data.data());
  EXPECT_NE(ui_font().medium.data.data(), ui_font().bold.data.data());
}

TEST(UiFont, CapPerEmIsCapUnitsOverTheEm) {
  Face face = ui_font().medium;
  face.cap_units = 0.7f * face.units_per_em();
  EXPECT_FLOAT_EQ(face.cap_per_em(), 0.7f);
}

TEST(UiFont, ABrokenFaceStopsTheProgram) {
  static const std::byte zeros[64] = {};
  EXPECT_DEATH(Face::load(zeros), "bundled UI font");
}

TEST(UiFont, GlyphsForControlMissingAndPlainCharacters) {
  const Face& face = ui_font().medium;
  EXPECT_FALSE(glyph_for(face, U'\t'));
  EXPECT_FALSE(glyph_for(face, 0x1F));
  EXPECT_EQ(glyph_for(face, U'A'), face.glyph_index('A'));
  EXPECT_EQ(glyph_for(face, U'\u4E00'), face.glyph_index('?'));  // not in the face
  EXPECT_EQ(glyph_for(face, U'\u2014'), face.glyph_index(U'\u2014'));  // the face has its own
}

TEST(UiFont, TextWidth) {
  EXPECT_EQ(text_width("", 20.0f, false), 0.0f);
  // Control characters advance nothing; a space does.
  EXPECT_EQ(text_width("A\tB\n", 20.0f, false), text_width("AB", 20.0f, false));
  EXPECT_GT(text_width("A B", 20.0f, false), text_width("AB", 20.0f, false));
  // A and V in a row are closer than apart: the face's kerning of the pair counts.
  const Face& face = ui_font().medium;
  const float k = 20.0f / face.cap_units;
  const float kern = face.kerning(face.glyph_index('A'), face.glyph_index('V'));
  ASSERT_LT(kern, 0.0f);
  EXPECT_FLOAT_EQ(text_width("AV", 20.0f, false),
                  text_width("A", 20.0f, false) + text_width("V", 20.0f, false) + kern * k);
  // Width scales with the size; the bold face is its own.
  EXPECT_FLOAT_EQ(text_width("Tank", 40.0f, false), 2.0f * text_width("Tank", 20.0f, false));
  EXPECT_NE(text_width("Tank", 20.0f, true), text_width("Tank", 20.0f, false));
}

TEST(FitPrefix, BinarySearchOverWholeCharacters) {
  const auto measure = [](std::string_view s) { return text_width(std::string(s) + "...", 20.0f, false); };
  const std::string word = "Armour";
  const float three = text_width("Arm...", 20.0f, false);
  struct Case {
    float max_width;
    std::size_t keep;
  };
  const Case cases[] = {
      {text_width("Armour...", 20.0f, false), 6},  // everything fits
      {three, 3},                                   // exactly three letters and the dots
      {three + 0.01f, 3},
      {three - 0.01f, 2},
      {text_width("...", 20.0f, false) - 1.0f, 0},  // not even the dots
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_width);
    EXPECT_EQ(fit_prefix(word, c.max_width, measure), c.keep);
  }
  // A multi-byte character is kept or dropped whole.
  const std::string accented = "\xC3\xA9t\xC3\xA9";  // "été"
  const float one = text_width("\xC3\xA9...", 20.0f, false);
  EXPECT_EQ(fit_prefix(accented, one, measure), 2u);
}

TEST(FitPrefix, ALongTextCostsAFewMeasurements) {
  const std::string text(5000, 'W');
  int calls = 0;
  const auto measure = [&](std::string_view s) {
    ++calls;
    return static_cast<float>(s.size());
  };
  EXPECT_EQ(fit_prefix(text, 1234.5f, measure), 1234u);
  EXPECT_LE(calls, 14);  // ceil(log2(5001))
}

TEST(GlyphAtlas, StartsEmpty) {
  const GlyphAtlas atlas;
  EXPECT_EQ(atlas.width, 1024u);
  EXPECT_EQ(atlas.height, 1024u);
  ASSERT_EQ(atlas.pixels.size(), 1024u * 1024u * 4u);
  EXPECT_EQ(atlas.generation, 1u);
  EXPECT_EQ(atlas.cursor_x, 1);
  EXPECT_EQ(atlas.cursor_y, 1);
  EXPECT_EQ(atlas.shelf_height, 0);
  for (std::size_t i = 0; i < atlas.pixels.size(); ++i) {
    ASSERT_EQ(atlas.pixels[i], i % 4 == 3 ? 0 : 255) << i;
  }
}

TEST(GlyphAtlas, SizeKeysAndTheThreePixelMinimum) {
  struct Case {
    float size, ppp;
    std::uint16_t size_key;
  };
  const Case cases[] = {{2.0f, 1.0f, 12}, {0.0f, 1.0f, 12}, {10.0f, 1.0f, 40}, {10.0f, 1.5f, 60}, {10.2f, 2.0f, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    GlyphAtlas atlas;
    layout(atlas, item("H", c.size), c.ppp);
    ASSERT_EQ(atlas.glyphs.size(), 1u);
    EXPECT_EQ(atlas.glyphs.begin()->first.size_key, c.size_key);
  }
}

TEST(GlyphAtlas, PenPositionsAreQuantisedToQuarterPixels) {
  struct Case {
    float x;
    std::int32_t pen;
    std::uint8_t subpixel;
  };
  const Case cases[] = {{10.0f, 10, 0}, {10.3f, 10, 1}, {10.5f, 10, 2}, {10.7f, 10, 3}, {10.9f, 11, 0}, {-0.3f, -1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    GlyphAtlas atlas;
    const auto quads = layout(atlas, item("H", 20.0f, c.x, 30.0f));
    ASSERT_EQ(quads.size(), 1u);
    const auto& [key, placed] = *atlas.glyphs.begin();
    EXPECT_EQ(key.subpixel, c.subpixel);
    EXPECT_EQ(quads[0].x, c.pen + placed->left);
    EXPECT_EQ(quads[0].y, 30 + placed->top);
  }
}

TEST(GlyphAtlas, SpacesAdvanceWithoutQuadsControlsDoNeither) {
  GlyphAtlas atlas;
  const auto ab = layout(atlas, item("AB", 20.0f));
  const auto spaced = layout(atlas, item("A B", 20.0f));
  const auto tabbed = layout(atlas, item("A\tB", 20.0f));
  ASSERT_EQ(ab.size(), 2u);
  ASSERT_EQ(spaced.size(), 2u);
  EXPECT_EQ(tabbed, ab);
  EXPECT_GT(spaced[1].x, ab[1].x);
  // A character missing from the face is drawn as the question mark.
  EXPECT_EQ(layout(atlas, item("\xE4\xB8\x80", 20.0f)), layout(atlas, item("?", 20.0f)));
}

TEST(GlyphAtlas, OutlinesComeFirstAndAreWiderByTheirPad) {
  GlyphAtlas atlas;
  TextItem t = item("H", 15.0f);
  t.outline = 0xFF0000FFu;
  t.fill = 0xFFFFFFFFu;
  const auto quads = layout(atlas, t);
  ASSERT_EQ(quads.size(), 2u);
  const auto outline = atlas.glyphs.at({false, ui_font().medium.glyph_index('H'), 60, 14, 0});
  const auto plain = atlas.glyphs.at({false, ui_font().medium.glyph_index('H'), 60, 0, 0});
  ASSERT_TRUE(outline && plain);
  EXPECT_EQ(outline->rect.width, plain->rect.width + 6);
  EXPECT_EQ(outline->rect.height, plain->rect.height + 6);
  EXPECT_EQ(outline->left, plain->left - 3);
  EXPECT_EQ(outline->top, plain->top - 3);
  EXPECT_EQ(quads[0].color, 0xFF0000FFu);
  EXPECT_EQ(quads[1].color, 0xFFFFFFFFu);
  // Transparent fill: outline only.
  t.fill = 0x00FFFFFFu;
  EXPECT_EQ(layout(atlas, t).size(), 1u);
}

TEST(GlyphAtlas, OutlineRadiusFollowsThePixelSize) {
  struct Case {
    float size;
    std::uint8_t r8;
  };
  const Case cases[] = {{5.0f, 8}, {15.0f, 14}, {20.0f, 19}, {40.0f, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    GlyphAtlas atlas;
    TextItem t = item("I", c.size);
    t.fill = 0;
    t.outline = 0xFF000000u;
    layout(atlas, t);
    ASSERT_EQ(atlas.glyphs.size(), 1u);
    EXPECT_EQ(atlas.glyphs.begin()->first.r8, c.r8);
  }
}

TEST(Dilate, ASinglePixelBecomesAWeightedDisc) {
  Bitmap dot{1, 1, 4, -7, {255}};
  const Bitmap out = dilate(dot, 8);  // radius 1, pad 2
  ASSERT_EQ(out.width, 5);
  ASSERT_EQ(out.height, 5);
  EXPECT_EQ(out.left, 2);
  EXPECT_EQ(out.top, -9);
  // Centre 1, edge neighbours 0.5, diagonal 1.5 - sqrt(2), distance 2 nothing.
  const std::vector<std::uint8_t> want = {
      0, 0,   0,   0,   0,  //
      0, 22,  128, 22,  0,  //
      0, 128, 255, 128, 0,  //
      0, 22,  128, 22,  0,  //
      0, 0,   0,   0,   0};
  EXPECT_EQ(out.pixels, want);
}

TEST(GlyphAtlas, GlyphsAreCachedAndPackedOnShelves) {
  GlyphAtlas atlas;
  const auto first = layout(atlas, item("H", 20.0f));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].src_x, 1);
  EXPECT_EQ(first[0].src_y, 1);
  EXPECT_EQ(atlas.generation, 2u);
  // Coverage went into the alpha channel only.
  bool covered = false;
  for (int y = 0; y < first[0].src_height; ++y) {
    for (int x = 0; x < first[0].src_width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(1 + y) * 1024 + 1 + x) * 4;
      covered |= atlas.pixels[at + 3] == 255;
      ASSERT_EQ(atlas.pixels[at], 255);
    }
  }
  EXPECT_TRUE(covered);
  // Served from the cache: nothing changes.
  EXPECT_EQ(layout(atlas, item("H", 20.0f)), first);
  EXPECT_EQ(atlas.generation, 2u);
  // The next glyph follows after a one-pixel gap on the same shelf.
  const auto second = layout(atlas, item("E", 20.0f));
  EXPECT_EQ(second[0].src_x, 1 + first[0].src_width + 1);
  EXPECT_EQ(second[0].src_y, 1);
  EXPECT_EQ(atlas.shelf_height, std::max(first[0].src_height, second[0].src_height));
}

TEST(GlyphAtlas, AGlyphReachingTheRightEdgeStartsANewShelf) {
  GlyphAtlas atlas;
  const auto probe = layout(atlas, item("H", 20.0f));
  GlyphAtlas full;
  full.cursor_x = 1024 - probe[0].src_width;  // x + width reaches 1024
  full.cursor_y = 100;
  full.shelf_height = 30;
  const auto quads = layout(full, item("H", 20.0f));
  EXPECT_EQ(quads[0].src_x, 1);
  EXPECT_EQ(quads[0].src_y, 131);
  EXPECT_EQ(full.shelf_height, probe[0].src_height);
  GlyphAtlas fits;
  fits.cursor_x = 1023 - probe[0].src_width;
  EXPECT_EQ(layout(fits, item("H", 20.0f))[0].src_x, 1023 - probe[0].src_width);
}

TEST(GlyphAtlas, AFullAtlasIsEmptiedAndRefilled) {
  GlyphAtlas scratch;
  const auto probe = layout(scratch, item("E", 20.0f));
  GlyphAtlas atlas;
  layout(atlas, item("AH", 20.0f));
  atlas.cursor_x = 1024 - probe[0].src_width;
  atlas.cursor_y = 1000;
  atlas.shelf_height = 1024 - 1000 - probe[0].src_height;  // the new shelf's y + height reaches 1024
  const auto generation = atlas.generation;
  const auto quads = layout(atlas, item("E", 20.0f));
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].src_x, 1);
  EXPECT_EQ(quads[0].src_y, 1);
  EXPECT_EQ(atlas.generation, generation + 2);  // emptied, then placed
  EXPECT_EQ(atlas.resets, 1u);
  EXPECT_EQ(atlas.glyphs.size(), 1u);  // "A" and "H" were dropped
  // Nothing is left outside the new glyph.
  for (std::size_t y = 0; y < 1024; ++y) {
    for (std::size_t x = 0; x < 1024; ++x) {
      const bool inside = x >= 1 && y >= 1 && x < 1u + static_cast<std::size_t>(quads[0].src_width) &&
                          y < 1u + static_cast<std::size_t>(quads[0].src_height);
      if (!inside) {
        ASSERT_EQ(atlas.pixels[(y * 1024 + x) * 4 + 3], 0) << x << "," << y;
      }
    }
  }
}

TEST(GlyphAtlas, TooLargeGlyphsAreRememberedAsDrawingNothing) {
  GlyphAtlas atlas;
  EXPECT_TRUE(layout(atlas, item("H", 1500.0f)).empty());
  ASSERT_EQ(atlas.glyphs.size(), 1u);
  EXPECT_FALSE(atlas.glyphs.begin()->second);
  EXPECT_EQ(atlas.generation, 1u);
}

TEST(GlyphAtlas, OddNumbersDrawNothingOrStayInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const TextItem items[] = {item("Hi", nan), item("Hi", inf), item("Hi", 20.0f, nan, nan),
                            item("Hi", 20.0f, 3e38f, -3e38f), item("Hi", -20.0f), item("\xFF\xFE\xC3", 20.0f)};
  for (const auto& t : items) {
    GlyphAtlas atlas;
    std::vector<GlyphQuad> quads;
    atlas.layout(t, quads, 1.0f, 0.0f, 0.0f);
    for (const auto& q : quads) {
      EXPECT_GE(q.src_x, 1);
      EXPECT_LE(q.src_x + q.src_width, 1023);
    }
  }
}

// Items whose glyphs are new to the atlas, with the atlas nearly full: the big glyph of the
// second item forces an emptying in the middle of the frame.
std::vector<TextItem> frame_across_a_reset(GlyphAtlas& atlas) {
  atlas.cursor_x = 1;
  atlas.cursor_y = 980;
  atlas.shelf_height = 0;
  return {item("abc", 10.0f), item("W", 60.0f, 0.0f, 100.0f), item("xyz", 10.0f, 0.0f, 200.0f)};
}

TEST(GlyphAtlas, AFrameLaidOutAcrossAResetIsLaidOutAgain) {
  // Item by item, the first item's quads point where the atlas was wiped.
  GlyphAtlas naive;
  std::vector<GlyphQuad> stale;
  for (const auto& t : frame_across_a_reset(naive)) naive.layout(t, stale, 1.0f, 0.0f, 0.0f);
  ASSERT_EQ(naive.resets, 1u);
  EXPECT_FALSE(samples_live_glyphs(naive, stale));

  GlyphAtlas atlas;
  const auto items = frame_across_a_reset(atlas);
  std::vector<GlyphQuad> quads{GlyphQuad{}};  // what the caller had before stays
  std::vector<std::uint32_t> owners;
  atlas.layout_frame(items, quads, 1.0f, 0.0f, 0.0f, &owners);
  EXPECT_EQ(atlas.resets, 1u);
  ASSERT_EQ(quads.size(), 1u + 7u);
  // Each laid-out quad names its item, the discarded first attempt leaving no entries.
  EXPECT_EQ(owners, (std::vector<std::uint32_t>{0, 0, 0, 1, 2, 2, 2}));
  EXPECT_EQ(quads[0], GlyphQuad{});
  EXPECT_TRUE(samples_live_glyphs(atlas, {quads.begin() + 1, quads.end()}));
  // The same quads as a fresh atlas gives the frame.
  GlyphAtlas fresh;
  std::vector<GlyphQuad> want;
  fresh.layout_frame(items, want, 1.0f, 0.0f, 0.0f);
  const std::vector<GlyphQuad> got(quads.begin() + 1, quads.end());
  EXPECT_EQ(got.size(), want.size());
}

TEST(GlyphAtlas, AFrameLargerThanTheAtlasKeepsOnlyLiveQuads) {
  // Eight glyphs of about 400 x 400 pixels cannot share one 1024 x 1024 atlas.
  GlyphAtlas atlas;
  std::vector<TextItem> items;
  for (const char* letter : {"A", "B", "C", "D", "E", "F", "G", "H"}) items.push_back(item(letter, 400.0f));
  std::vector<GlyphQuad> quads;
  std::vector<std::uint32_t> owners;
  atlas.layout_frame(items, quads, 1.0f, 0.0f, 0.0f, &owners);
  EXPECT_GE(atlas.resets, 2u);
  EXPECT_FALSE(quads.empty());
  EXPECT_TRUE(samples_live_glyphs(atlas, quads));
  // The dropped quads take their owner entries with them: the kept ones are the last items'.
  ASSERT_EQ(owners.size(), quads.size());
  EXPECT_EQ(owners.back(), 7u);
  EXPECT_TRUE(std::is_sorted(owners.begin(), owners.end()));
  EXPECT_GT(owners.front(), 0u);
}

TEST(FontDefinitions, DefaultsHoldTheFallbackFace) {
  const auto defs = FontDefinitions::defaults();
  ASSERT_EQ(defs.families.count(kProportional), 1u);
  const auto& fonts = defs.families.at(kProportional);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(defs.font_data.at(fonts[0]).bytes.data(), fallback_face().data.data());
  // It covers what the program's faces lack.
  EXPECT_EQ(ui_font().medium.glyph_index(0x4E00), 0);
  EXPECT_NE(fallback_face().glyph_index(0x0416), 0);
}

}  // namespace
