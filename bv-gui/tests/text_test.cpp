// Text layout of a context: family fallback, metrics, control characters, pixel placement and
// a glyph texture that overflows in one pass and recovers in the next.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "bv_base/utf8.hpp"
#include "bv_gui/context.hpp"
#include "bv_gui/uifont.hpp"

namespace {

using namespace bv_gui;

// Fonts are in use from the pass after they are set.
Context with_fonts(uifont::FontDefinitions defs) {
  Context ctx;
  ctx.set_fonts(std::move(defs));
  // This pass draws nothing; it is run only so that the fonts are in use before the caller's first
  // own pass.
  ctx.run({}, [](Context&) {});
  return ctx;
}

// The order of the names in "ui" matters: "medium" is asked for a character first, and
// "default-sans" only for what it lacks. That second font is not added here, so the defaults have
// to hold it under this name.
uifont::FontDefinitions medium_then_fallback() {
  auto defs = uifont::FontDefinitions::defaults();
  defs.font_data.emplace("medium", uifont::FontData{uifont::ui_font().medium.data});
  defs.families.emplace("ui", std::vector<std::string>{"medium", "default-sans"});
  return defs;
}

// Works out the expected advance from the face's own units, independently of the layout code. With
// 1000 units per em, an advance of 600 units at size 40 gives 24 points. Kerning is left out, so
// the result fits a single character, not a run of them.
float advance_points(const uifont::Face& face, char32_t cp, float size) {
  return face.advance(face.glyph_index(cp)) * size / face.units_per_em();
}

TEST(GuiText, NothingIsLaidOutWithoutFontsOrForAnUnknownFamily) {
  Context bare;
  bare.begin_pass({});
  // No fonts were ever set on this context, so even a plain word has to come back as an empty
  // galley instead of failing.
  EXPECT_FALSE(bare.layout_text("Hello", {"ui", 20.0f}, kWhite).has_glyphs());
  bare.end_pass();

  Context ctx = with_fonts(medium_then_fallback());
  ctx.begin_pass({});
  // Fonts are in use here, so only the family name is at fault. The galley must not even keep the
  // height of an empty row.
  const Galley g = ctx.layout_text("Hello", {"no such family", 20.0f}, kWhite);
  EXPECT_FALSE(g.has_glyphs());
  EXPECT_EQ(g.width, 0.0f);
  EXPECT_EQ(g.height, 0.0f);
  ctx.end_pass();
}

TEST(GuiText, MetricsComeFromTheFirstFontAndMissingCharactersFromTheNext) {
  const uifont::Face& medium = uifont::ui_font().medium;
  const uifont::Face& fallback = uifont::fallback_face();
  // A character the UI face lacks and the fallback face has.
  char32_t missing = 0;
  // Candidates are tried at run time, so the test does not depend on exactly which characters each
  // face covers. Glyph index 0 means that a face has no glyph for the character.
  for (char32_t cp : {U'\u2190', U'\u2665', U'\u263A', U'\u2318', U'\u0416'}) {
    if (medium.glyph_index(cp) == 0 && fallback.glyph_index(cp) != 0) {
      missing = cp;
      break;
    }
  }
  ASSERT_NE(missing, 0u);
  std::string text;
  bv_base::utf8::append(text, missing);

  Context ctx = with_fonts(medium_then_fallback());
  ctx.begin_pass({});
  const float size = 40.0f;
  const Galley g = ctx.layout_text(text, {"ui", size}, kWhite);
  EXPECT_EQ(g.shape.glyphs.size(), 1u);
  // The advance comes from the font that supplied the glyph, but baseline and height stay those of
  // the family's first font, so a fallback character does not shift the row. Descent counts as
  // negative below the baseline: with ascent 800, descent -200 and 1000 units per em, size 40
  // gives a baseline of 32 and a height of 40.
  EXPECT_FLOAT_EQ(g.width, advance_points(fallback, missing, size));
  EXPECT_FLOAT_EQ(g.baseline, medium.ascent * size / medium.units_per_em());
  EXPECT_FLOAT_EQ(g.height, (medium.ascent - medium.descent) * size / medium.units_per_em());

  // Width grows with the size in proportion; control characters take no room and draw nothing.
  const Galley a = ctx.layout_text("Tank", {"ui", 20.0f}, kWhite);
  const Galley b = ctx.layout_text("Tank", {"ui", 40.0f}, kWhite);
  // The literal is split after \x01 because a hex escape swallows every hex digit that follows,
  // and "a" is one. The newline counts as a control character here too, so it starts no new row.
  const Galley c = ctx.layout_text("T\x01" "a\nn\x7fk", {"ui", 20.0f}, kWhite);
  EXPECT_NEAR(b.width, 2.0f * a.width, 1e-3f);
  EXPECT_FLOAT_EQ(c.width, a.width);
  EXPECT_EQ(c.shape.glyphs.size(), 4u);
  // Blanks advance the pen but draw no glyph.
  const Galley spaced = ctx.layout_text("a b", {"ui", 20.0f}, kWhite);
  EXPECT_EQ(spaced.shape.glyphs.size(), 2u);
  EXPECT_GT(spaced.width, ctx.layout_text("ab", {"ui", 20.0f}, kWhite).width);
  ctx.end_pass();
}

TEST(GuiText, PaintedGlyphsLandOnWholePixelsAndGoOutWithTheirTexture) {
  Context ctx = with_fonts(medium_then_fallback());
  RawInput in;
  // At this scale whole pixels are not whole points, so rounding in points would be caught. The
  // origin used below, 10.3 by 20.7 points, is 15.45 by 31.05 pixels and lies off the grid in both
  // directions.
  in.pixels_per_point = 1.5f;
  const Color32 gold = Color32::from_rgb(201, 182, 72);
  const FullOutput out = ctx.run(in, [&](Context& c) {
    const Galley g = c.layout_text("Quit", {"ui", 22.0f}, gold);
    c.layer_painter(LayerId::background()).galley({10.3f, 20.7f}, g);
  });
  ASSERT_EQ(out.shapes.size(), 1u);
  const auto& text = std::get<TextShape>(out.shapes[0].shape);
  ASSERT_EQ(text.glyphs.size(), 4u);
  for (const GlyphQuad& q : text.glyphs) {
    EXPECT_EQ(q.color, gold);
    // Quads are in points, so they are scaled back to pixels before being compared with the
    // nearest whole one; the tolerance covers float rounding.
    EXPECT_NEAR(q.rect.min.x * 1.5f, std::round(q.rect.min.x * 1.5f), 1e-3f);
    EXPECT_NEAR(q.rect.min.y * 1.5f, std::round(q.rect.min.y * 1.5f), 1e-3f);
    EXPECT_GE(q.rect.min.x, 10.0f);
  }
  // The glyph texture goes out whole with the pass that added its glyphs.
  bool sent = false;
  for (const auto& [id, delta] : out.textures_delta.set) {
    if (id == text.texture && delta.image.width == 1024 && delta.image.height == 1024) sent = true;
  }
  EXPECT_TRUE(sent);
  // A pass that adds nothing sends nothing again.
  const FullOutput again = ctx.run(in, [&](Context& c) {
    // The text has moved since the last pass, but its characters, font and size are the same, so
    // the glyphs already in the texture must serve.
    c.layer_painter(LayerId::background()).galley({0, 0}, c.layout_text("Quit", {"ui", 22.0f}, gold));
  });
  EXPECT_TRUE(again.textures_delta.set.empty());
  // New glyphs later go up as the band of rows they were put in.
  const FullOutput more = ctx.run(in, [&](Context& c) {
    // "J", "o" and "n" are new, while "i" is already there from "Quit".
    c.layer_painter(LayerId::background()).galley({0, 0}, c.layout_text("Join", {"ui", 22.0f}, gold));
  });
  ASSERT_EQ(more.textures_delta.set.size(), 1u);
  const auto& [id, band] = more.textures_delta.set[0];
  EXPECT_EQ(id, text.texture);
  // A position marks a partial update. The band starts at column 0 and spans the full width, so
  // only its rows vary; the limit of 100 rows tells it from a whole upload of 1024.
  ASSERT_TRUE(band.pos.has_value());
  EXPECT_EQ((*band.pos)[0], 0u);
  EXPECT_EQ(band.image.width, 1024u);
  EXPECT_GT(band.image.height, 0u);
  EXPECT_LT(band.image.height, 100u);
}

TEST(GuiText, AnOverflowingTextureDropsGlyphsForOnePassThenStartsAfresh) {
  Context ctx = with_fonts(medium_then_fallback());
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::size_t drawn = 0;
  const FullOutput full = ctx.run({}, [&](Context& c) {
    drawn = c.layout_text(letters, {"ui", 500.0f}, kWhite).shape.glyphs.size();
  });
  // Letters that find no room are left out and the rest are still drawn, so the count lies
  // strictly between none and all 26.
  EXPECT_LT(drawn, letters.size());
  EXPECT_GT(drawn, 0u);
  // The next pass asks for another at once and has room again.
  std::size_t z = 0;
  const FullOutput next = ctx.run({}, [&](Context& c) {
    z = c.layout_text("Z", {"ui", 500.0f}, kWhite).shape.glyphs.size();
  });
  // Zero is a delay of nothing: the caller is told to run again straight away.
  EXPECT_EQ(next.repaint_after, 0.0);
  EXPECT_EQ(z, 1u);
}

TEST(GuiText, LayoutJobsWrapAtSpacesCentreRowsAndKeepSectionColours) {
  Context ctx = with_fonts(medium_then_fallback());
  ctx.begin_pass({});
  const FontId font{"ui", 20.0f};
  const Color32 red = Color32::from_rgb(255, 0, 0), blue = Color32::from_rgb(0, 0, 255);
  // The expected sizes are measured with the same fonts, so the cases hold whatever the metrics
  // are.
  const float row = ctx.layout_text("x", font, kWhite).height;
  const float word = ctx.layout_text("word", font, kWhite).width;
  const float two_words = ctx.layout_text("word word", font, kWhite).width;
  // Lays out in the pass opened above, so it has to be called before end_pass.
  const auto job = [&](std::vector<TextSection> sections, float wrap, bool centre) {
    LayoutJob j;
    j.sections = std::move(sections);
    j.font = font;
    j.wrap_width = wrap;
    j.center_rows = centre;
    return ctx.layout_job(j);
  };
  struct Case {
    std::string text;
    float wrap;
    std::size_t rows;
    float width;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The term two_words - 2 * word is the room one space takes. If word is 40 and two_words 85, a
  // space is 5 and three words on one row are 130 wide. A row exactly as wide as the limit still
  // fits, the space at a break adds no width, and empty text keeps the height of one row.
  const Case cases[] = {
      {"word word word", inf, 1, 3 * word + 2 * (two_words - 2 * word)},
      {"word word word", two_words + 1.0f, 2, two_words},
      {"word word word", word, 3, word},
      {"word\nword", inf, 2, word},
      {"wordwordword", word, 1, ctx.layout_text("wordwordword", font, kWhite).width},  // never broken
      {"", inf, 1, 0.0f},
  };
  for (const Case& c : cases) {
    const Galley g = job({{c.text, kWhite}}, c.wrap, false);
    EXPECT_FLOAT_EQ(g.height, row * static_cast<float>(c.rows)) << c.text << " at " << c.wrap;
    EXPECT_NEAR(g.width, c.width, 0.01f) << c.text << " at " << c.wrap;
  }
  // A centred short last row sits in the middle of the widest one.
  const Galley centred = job({{"word word w", kWhite}}, two_words + 1.0f, true);
  float last_row_left = 1e9f;
  for (const GlyphQuad& q : centred.shape.glyphs) {
    // Only glyphs whose top lies below the first row's height count, which leaves the lone "w".
    if (q.rect.min.y > row) last_row_left = std::min(last_row_left, q.rect.min.x);
  }
  // Flush left, the "w" would start near 0. With two_words at 85 and a "w" of 15, centring puts it
  // at 35, well past the quarter mark of 21.25.
  EXPECT_GT(last_row_left, two_words / 4.0f);
  // Sections keep their colours, one glyph each here.
  const Galley coloured = job({{"a", red}, {"b", blue}, {" c", kWhite}}, inf, false);
  // The last section has two characters, but its space draws no glyph.
  ASSERT_EQ(coloured.shape.glyphs.size(), 3u);
  EXPECT_EQ(coloured.shape.glyphs[0].color, red);
  EXPECT_EQ(coloured.shape.glyphs[1].color, blue);
  EXPECT_EQ(coloured.shape.glyphs[2].color, kWhite);
  EXPECT_LT(coloured.shape.glyphs[0].rect.min.x, coloured.shape.glyphs[1].rect.min.x);
  ctx.end_pass();
}

}  // namespace
