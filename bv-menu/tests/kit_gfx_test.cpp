// The widget kit's frame record, interaction and text, driven by scripted input in a headless
// GUI context with the menu fonts.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "widget_harness.hpp"

namespace {

using namespace bv_menu::screens::gfx;
using bv_menu::backend::UiSound;
using bv_menu::testing::Harness;
using bv_menu::testing::Pass;
namespace ev = bv_menu::testing::ev;
using bv_gui::Key;

// The shared target of the interaction tests: (150, 120) lies inside it and (500, 500) outside.
const Rect kButton{{100, 100}, {300, 150}};

// Joins the glyphs of all text shapes of a pass in paint order, so tests can compare what was
// drawn without caring how it was split into shapes.
std::vector<bv_gui::GlyphQuad> glyphs(const Pass& p) {
  std::vector<bv_gui::GlyphQuad> out;
  for (const auto* t : p.all<bv_gui::TextShape>()) out.insert(out.end(), t->glyphs.begin(), t->glyphs.end());
  return out;
}

// ---- interaction ----

TEST(WidgetInteraction, HoverTracksTheButtonAndAPressQueuesTheDownSoundOnItsFrame) {
  Harness h;
  // Kept outside the lambda so that the response of the latest pass can be read after the pass has
  // ended.
  bv_gui::Response r;
  const auto button = [&](Gfx& g) { r = g.plate_button("ok", kButton, "OK", 26, kButtonNormal); };
  Pass p = h.pass({ev::move(150, 120)}, button);
  EXPECT_TRUE(r.hovered);
  EXPECT_EQ(p.hovered, r.id.value());
  // Zero stands for no hovered widget, so this rules out that the comparison above holds merely
  // because both sides are zero.
  EXPECT_NE(p.hovered, 0u);
  EXPECT_TRUE(p.sounds.empty());
  p = h.pass({ev::press(150, 120)}, button);
  // The sound belongs to the press and the click to the release, so each of the two passes reports
  // just one of them.
  EXPECT_EQ(p.sounds, std::vector<UiSound>{UiSound::AudioButtonDown});
  EXPECT_FALSE(r.clicked);
  p = h.pass({ev::release(150, 120)}, button);
  EXPECT_TRUE(p.sounds.empty());
  EXPECT_TRUE(r.clicked);
  p = h.pass({ev::move(500, 500)}, button);
  EXPECT_EQ(p.hovered, 0u);
}

TEST(WidgetInteraction, UntrackedWidgetsSetNoHoverAndQueueNoSound) {
  Harness h;
  bv_gui::Response disabled;
  const auto draw = [&](Gfx& g) {
    // The last argument is 0 here instead of kButtonNormal, and that is what takes the button out
    // of hover tracking and sound.
    disabled = g.plate_button("off", kButton, "Off", 26, 0);
    const std::string_view tabs[] = {"Join", "Host"};
    // Index 0 makes Join the active tab. The tabs stand above the top edge of the rect at y = 400,
    // which is why the pointer goes to y = 380 further down.
    g.subtabs("otab", tabs, 0, {{100, 400}, {600, 600}});
  };
  h.pass({ev::move(150, 120)}, draw);
  Pass p = h.pass({ev::press(150, 120)}, draw);
  EXPECT_EQ(p.hovered, 0u);
  EXPECT_TRUE(p.sounds.empty());
  // Still registered with the normal sense: the caller checks its own enabling condition.
  h.pass({ev::release(150, 120)}, draw);
  EXPECT_TRUE(disabled.clicked);
  // The active tab (the first, from x 114) makes no hover and no sound either.
  h.pass({ev::move(130, 380)}, draw);
  p = h.pass({ev::press(130, 380)}, draw);
  EXPECT_EQ(p.hovered, 0u);
  EXPECT_TRUE(p.sounds.empty());
}

TEST(WidgetInteraction, AnInertRecordDrawsHoverButTakesNoClickHoverIdOrSound) {
  Harness h;
  bv_gui::Response r;
  const auto button = [&](Gfx& g) { r = g.plate_button("ok", kButton, "OK", 26, kButtonNormal); };
  // The third argument makes the pass inert. The response still says hovered, so the caption
  // lights up, but the pass's own hovered id stays 0 and a full press and release gives no click.
  Pass p = h.pass({ev::move(150, 120)}, button, true);
  EXPECT_TRUE(r.hovered);
  EXPECT_EQ(p.text_colours(), std::vector<Color32>{kBrightColour});  // lit caption
  p = h.pass({ev::press(150, 120)}, button, true);
  EXPECT_TRUE(p.sounds.empty());
  p = h.pass({ev::release(150, 120)}, button, true);
  EXPECT_FALSE(r.clicked);
  EXPECT_EQ(p.hovered, 0u);
}

TEST(WidgetInteraction, IdValuesThatDifferInAnyPartAreDifferentWidgets) {
  // The ids must depend on every part, on the order of the parts and on where one ends: "a" with
  // "bc" and "ab" with "c" join to the same letters and still have to differ.
  EXPECT_NE(WidgetId("master-x", 0).gui_id(), WidgetId("master-x", 1).gui_id());
  EXPECT_NE(WidgetId("host", 1, 2).gui_id(), WidgetId("host", 2, 1).gui_id());
  EXPECT_NE(WidgetId("a", "bc").gui_id(), WidgetId("ab", "c").gui_id());
  EXPECT_NE(WidgetId("ok").gui_id(), bv_gui::Id::of("ok"));  // apart from the GUI's own ids
  // Equal values give the same id whatever type they come in, here a literal and an int against a
  // std::string and an unsigned. Without that, a widget named in two ways would count as two.
  EXPECT_EQ(WidgetId("master-x", 1).gui_id(), WidgetId(std::string("master-x"), 1u).gui_id());
  Harness h;
  bv_gui::Response left, right;
  // Both arrows are given the same name and differ only in rect and direction, yet they must not
  // share an id, or the state of one would show on the other.
  h.pass([&](Gfx& g) {
    left = g.arrow("slide", {{0, 0}, {40, 40}}, true);
    right = g.arrow("slide", {{50, 0}, {90, 40}}, false);
  });
  EXPECT_NE(left.id, right.id);
}

TEST(WidgetInteraction, TabMovesTheFocusAndEnterOrSpaceClicks) {
  Harness h;
  bv_gui::Response a, b;
  const auto draw = [&](Gfx& g) {
    a = g.plate_button("a", kButton, "A", 26, kButtonNormal);
    b = g.plate_button("b", {{100, 200}, {300, 250}}, "B", 26, kButtonNormal);
  };
  // Draws both buttons once before the first Tab arrives. The focus then follows the drawing
  // order, a before b.
  h.pass(draw);
  h.pass({ev::key(Key::tab)}, draw);
  EXPECT_TRUE(a.has_focus);
  h.pass({ev::key(Key::enter)}, draw);
  EXPECT_TRUE(a.clicked);
  EXPECT_FALSE(b.clicked);
  h.pass({ev::key(Key::tab)}, draw);
  EXPECT_TRUE(b.has_focus);
  h.pass({ev::key(Key::space)}, draw);
  EXPECT_TRUE(b.clicked);
  // The extra argument reverses the direction, so the focus goes from b back to a. That leaves a
  // focused for the inert check that follows.
  h.pass({ev::key(Key::tab, true)}, draw);
  EXPECT_TRUE(a.has_focus);
  // An inert record takes no keyboard focus.
  h.pass({ev::key(Key::enter)}, draw, true);
  EXPECT_FALSE(a.clicked);
}

// ---- text ----

TEST(WidgetText, TextInPlacesTheLineBoxByAnchorAndAlignment) {
  Harness h(1.0f);
  const std::string word = "Tanks";
  struct Case {
    Align align;
    Vec2 anchor;
    float h;
  };
  // Between them the cases use every horizontal and vertical alignment. The second has a
  // fractional anchor to separate the box from the glyphs: the box keeps 10.4 and 7.3, while the
  // glyphs start at x = 10 with their baseline at round(7.3 + 24) = 31.
  const Case cases[] = {
      {kCentreMiddle, {100, 50}, 20},
      {kLeftTop, {10.4f, 7.3f}, 30},
      {{HAlign::Right, VAlign::Bottom}, {300, 200}, 24},
  };
  for (const Case& c : cases) {
    Rect box;
    bv_gui::Galley g;
    const Pass p = h.pass([&](Gfx& gfx) {
      // A layout of the same word and font provides the expected width and the glyph rects
      // relative to their origin, so the test needs no fixed font metrics.
      g = gfx.ui.ctx().layout_text(word, game_font(c.h), kTextColour);
      box = gfx.text_in(word, game_font(c.h), kTextColour, c.anchor, c.h, c.align);
    });
    float x = c.anchor.x, y = c.anchor.y;
    if (c.align.h == HAlign::Center) x -= g.width / 2;
    if (c.align.h == HAlign::Right) x -= g.width;
    if (c.align.v == VAlign::Middle) y -= c.h / 2;
    if (c.align.v == VAlign::Bottom) y -= c.h;
    EXPECT_FLOAT_EQ(box.min.x, x);
    EXPECT_FLOAT_EQ(box.min.y, y);
    EXPECT_FLOAT_EQ(box.max.x, x + g.width);
    // The height of the box is the line height passed in, not the height of the laid out text.
    EXPECT_FLOAT_EQ(box.height(), c.h);
    // The first row's baseline sits on round(y + 0.8 h), the left edge on round(x).
    const float baseline = std::round(y + 0.8f * c.h);
    const auto drawn = glyphs(p);
    ASSERT_EQ(drawn.size(), g.shape.glyphs.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      // The tolerance of just over a half leaves room for each glyph being rounded to a whole
      // position on its own.
      EXPECT_NEAR(drawn[i].rect.min.x, std::round(x) + g.shape.glyphs[i].rect.min.x, 0.51f);
      EXPECT_NEAR(drawn[i].rect.min.y, baseline - g.baseline + g.shape.glyphs[i].rect.min.y, 0.51f);
    }
  }
}

// What `draw` paints is what text_in paints for `expected`.
void expect_drawn_as(Harness& h, const std::function<void(Gfx&)>& draw, const std::string& expected,
                     float size, Vec2 anchor) {
  // Paints both versions in passes of their own and compares the glyph rects, so text and position
  // are checked together. The reference is left-aligned and vertically centred on the anchor, so
  // the anchor given has to be that same point of the drawn text.
  const auto got = glyphs(h.pass(draw));
  const auto want = glyphs(h.pass([&](Gfx& g) { g.text_in(expected, game_font(size), kTextColour, anchor, size, kLeftMiddle); }));
  ASSERT_EQ(got.size(), want.size()) << expected;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rect, want[i].rect) << expected << " glyph " << i;
}

TEST(WidgetText, TextFitShortensWithThreeDots) {
  Harness h;
  // The limits are measured with the font in use instead of being written as numbers, which needs
  // a pass of its own before the cases can be set up.
  float abc = 0, dots = 0;
  h.pass([&](Gfx& g) {
    abc = g.text_width("ABC...", 24);
    dots = g.text_width("...", 24);
  });
  struct Case {
    std::string text;
    float max;
    std::string shown;
  };
  // The extra 0.01 lets "ABC..." just fit, while one more letter doesn't. In "ABC DEF" the space
  // counts as such a character, so the cut falls before it.
  const Case cases[] = {
      {"ABCDEF", 1000, "ABCDEF"},
      {"ABCDEF", abc + 0.01f, "ABC..."},
      {"ABC DEF", abc + 0.01f, "ABC..."},
      {"ABCDEF", dots / 2, "..."},  // even the dots are too wide: drawn all the same
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    expect_drawn_as(h, [&](Gfx& g) { g.text_fit(c.text, 20, 300, 24, c.max, kTextColour); }, c.shown, 24, {20, 300});
  }
}

TEST(WidgetText, NamePlateFitTrimsWhiteSpaceBeforeTheDots) {
  Harness h;
  h.pass([&](Gfx& g) {
    const float first = g.text_width("Alpha...", 21);
    const float into_second = g.text_width("Alpha B...", 21);
    ASSERT_LT(first, into_second);
    // Halfway between the two widths the plate has room for "Alpha..." but not for the B. The cut
    // can fall before or after the space, and both must give "Alpha..." without a gap before the
    // dots.
    const float limit = (first + into_second) / 2;
    EXPECT_EQ(g.name_plate("Alpha Bravo", 21, limit), "Alpha...");
    EXPECT_EQ(g.name_plate("Alpha Bravo", 21, 1000), "Alpha Bravo");
    EXPECT_EQ(g.name_plate("Alpha Bravo", 21, 1), "...");
  });
}

TEST(WidgetText, ParagraphCountsEveryLineAndDrawsThoseThatFit) {
  Harness h;
  struct Case {
    std::string text;
    float height;  // rect height
    std::size_t lines;
    std::size_t drawn;
  };
  // A line takes its text size plus 3, so 23 here, and the height of 2 * step below has room for
  // exactly two lines.
  const float s = 20, step = s + 3;
  const Case cases[] = {
      {"one\n\ntwo", 1000, 3, 2},        // the empty middle line draws nothing
      {"one\n", 1000, 2, 1},             // a trailing line feed is one more empty line
      {"one\ntwo\nthree\nfour", 2 * step, 4, 2},
      {"Supercalifragilistic word", 1000, 2, 2},  // a word wider than the rect gets its own line
  };
  for (const Case& c : cases) {
    float used = 0;
    const Pass p = h.pass([&](Gfx& g) { used = g.paragraph({{10, 10}, {110, 10 + c.height}}, c.text, kTextColour, s); });
    // The height returned counts all the lines, drawn or not: four lines in a rect for two still
    // report 92.
    EXPECT_FLOAT_EQ(used, static_cast<float>(c.lines) * step) << c.text;
    std::size_t drawn = 0;
    // Shapes without glyphs are skipped, so an empty line adds to the height above but not to this
    // count.
    for (const auto* t : p.all<bv_gui::TextShape>()) drawn += t->glyphs.empty() ? 0 : 1;
    EXPECT_EQ(drawn, c.drawn) << c.text;
  }
}

TEST(WidgetText, ScrollOffsetIsRememberedClampedAndShownByAThumb) {
  Harness h;
  const Rect area{{100, 100}, {400, 300}};
  // No valid offset is negative, so the start value can't be mistaken for a result.
  float o = -1;
  const auto draw = [&](Gfx& g) { o = g.scroll_offset("help", area, 500); };
  // Content of 500 in an area 200 high can scroll by 300 at most, so the wheel's 1000 is cut to
  // that. A negative wheel value moves further down the content.
  Pass p = h.pass({ev::move(200, 200), ev::wheel(-1000)}, draw);
  EXPECT_FLOAT_EQ(o, 300);
  // The thumb: max(200 x 196 / 500, 16) = 78.4 long, at the bottom of the track.
  const auto rects = p.all<bv_gui::RectShape>();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0]->rect.height(), 78.4f, 1e-3f);
  EXPECT_NEAR(rects[0]->rect.max.y, 298, 1e-3f);
  // The thumb keeps 2 clear of the area's top and bottom, hence the track of 196 and the end at
  // 298, and it begins 4 in from the right edge at 400.
  EXPECT_FLOAT_EQ(rects[0]->rect.min.x, 396);
  // No pointer event is sent, so the wheel acts where the pointer was left. The result of 300 - 50
  // also shows that the offset was kept from the pass before.
  h.pass({ev::wheel(50)}, draw);
  EXPECT_FLOAT_EQ(o, 250);
  h.pass({ev::move(600, 200), ev::wheel(50)}, draw);  // outside the area
  EXPECT_FLOAT_EQ(o, 250);
  h.pass({ev::move(200, 200), ev::wheel(50)}, draw, true);  // inert
  EXPECT_FLOAT_EQ(o, 250);
  // The pointer is over the area again after the inert pass, and 250 - 1000 is stopped at 0.
  h.pass({ev::wheel(1000)}, draw);
  EXPECT_FLOAT_EQ(o, 0);
  // Content shorter than the area: offset 0 and no thumb.
  p = h.pass([&](Gfx& g) { o = g.scroll_offset("short", area, 150); });
  EXPECT_FLOAT_EQ(o, 0);
  EXPECT_TRUE(p.all<bv_gui::RectShape>().empty());
}

TEST(WidgetText, HeaderBandLeavesTheRectBelowItAndTitlesItsColumns) {
  Harness h;
  Rect below;
  const HeaderColumn columns[] = {{16, "Server"}, {300, "Ping"}};
  const Pass p = h.pass([&](Gfx& g) { below = g.header({{100, 100}, {700, 400}}, columns); });
  // The band takes the top 40 of the rect and returns the rest, its sides and bottom unchanged,
  // for the caller to fill.
  EXPECT_EQ(below, (Rect{{100, 140}, {700, 400}}));
  EXPECT_EQ(p.text_colours(), (std::vector<Color32>{kLabelColour, kLabelColour}));
}

TEST(WidgetText, DialogIsCentredOnTheArea) {
  Harness h;
  DialogLayout d{};
  h.pass([&](Gfx& g) { d = g.dialog("Message", 660, 330); });
  // Centred on (640, 360), a 660 x 330 dialog runs from (310, 195) to (970, 525). The content lies
  // 28 in from the sides, 76 below the top and 80 above the bottom, and the button position is 46
  // above the bottom.
  EXPECT_EQ(d.content, (Rect{{338, 271}, {942, 445}}));
  EXPECT_FLOAT_EQ(d.button_y, 479);
}

TEST(WidgetText, TopLogoPlateFitsTheNameAndShowsTheSecondTextAfterASeparator) {
  Harness h;
  Rect logo;
  float nw = 0;
  Pass p = h.pass([&](Gfx& g) {
    logo = g.top_logo("Pilot", std::nullopt);
    // The width of the name is measured with the same size of 21 as the plate, so the expected
    // width follows the font.
    nw = g.text_width("Pilot", 21);
  });
  EXPECT_FLOAT_EQ(logo.min.x, 40);
  EXPECT_FLOAT_EQ(logo.min.y, 6);
  EXPECT_FLOAT_EQ(logo.height(), 68);
  // The plate's outline octagon spans exactly nw + 44 from the logo's left + 2.
  float right = 0;
  for (const auto* path : p.all<bv_gui::PathShape>()) {
    // The outline is recognised by its shape: closed, eight points and a first point at y = 84.
    // Its third point lies on the right side, and the largest such x counts if several paths
    // match.
    if (path->closed && path->points.size() == 8 && path->points[0].y == 84) right = std::max(right, path->points[2].x);
  }
  EXPECT_NEAR(right - 42, nw + 44, 1e-3f);
  // Counts open two-point paths that start at the given height, which is how the separator appears
  // among the painted paths.
  const auto lines_at = [](const Pass& pass, float y) {
    std::size_t n = 0;
    for (const auto* path : pass.all<bv_gui::PathShape>()) n += !path->closed && path->points.size() == 2 && path->points[0].y == y;
    return n;
  };
  EXPECT_EQ(lines_at(p, 89), 0u);
  p = h.pass([&](Gfx& g) { g.top_logo("Pilot", "Heavy tank"); });
  EXPECT_EQ(lines_at(p, 89), 1u);  // the separator from y0 + 5
  EXPECT_EQ(p.text_colours(), (std::vector<Color32>{kTextColour, kLabelColour}));
}

// ---- texts from outside ----

TEST(WidgetText, ControlCharactersAreDroppedAndLongTextsCutBeforeLayout) {
  Harness h;
  // Just the control characters themselves go: escape, tab, carriage return and line feed. The
  // printable rest of the escape sequence, [31m, stays in the text.
  expect_drawn_as(h, [](Gfx& g) { g.text_in("Bad\x1b[31m\tname\r\n", game_font(20), kTextColour, {10, 100}, 20, kLeftMiddle); },
                  "Bad[31mname", 20, {10, 100});
  const std::string flood(100000, 'W');
  const Pass p = h.pass([&](Gfx& g) {
    g.text(flood, 0, 0, 10, kTextColour, kLeftTop);
    // Measuring has to cut at the same limit as drawing, or the width returned would not match the
    // glyphs on screen.
    EXPECT_NEAR(g.text_width(flood, 10), g.text_width(std::string(kMaxLineChars, 'W'), 10), 1e-3f);
  });
  // W always has a visible glyph, so the number of quads equals the number of characters kept.
  EXPECT_EQ(glyphs(p).size(), kMaxLineChars);
}

TEST(WidgetText, AMaskedFieldShowsOneStarPerCharacter) {
  Harness h;
  const Rect field{{100, 100}, {400, 150}};
  // The text has five bytes but four characters, so a mask counted in bytes would show five stars.
  // The literal is split to keep the c out of the hex escape.
  const auto masked = glyphs(h.pass([&](Gfx& g) { g.text_field(field, "s\xC3\xA9" "cr", true); }));
  const auto stars = glyphs(h.pass([&](Gfx& g) { g.text_field(field, "****"); }));
  ASSERT_EQ(masked.size(), 4u);
  ASSERT_EQ(masked.size(), stars.size());
  for (std::size_t i = 0; i < masked.size(); ++i) EXPECT_EQ(masked[i].rect, stars[i].rect);
}

TEST(WidgetText, TheCaretBlinksEveryHalfSecondAndAsksForRepaints) {
  Harness h;
  const Rect field{{100, 100}, {400, 150}};
  std::vector<bool> shown;
  for (int i = 0; i < 10; ++i) {
    const Pass p = h.pass([&](Gfx& g) { g.text_field(field, ""); });
    // The repaint is requested in the passes with a hidden caret too; otherwise an idle menu would
    // have no reason to paint the caret again.
    EXPECT_DOUBLE_EQ(p.out.repaint_after, 0.25);
    bool caret = false;
    for (const auto* path : p.all<bv_gui::PathShape>()) {
      // The caret is found by its exact line: 13 in from the field's left edge and 9 clear of its
      // top and bottom. With an empty text it stands at the start.
      caret |= path->points.size() == 2 && path->points[0] == Vec2{113, 109} && path->points[1] == Vec2{113, 141};
    }
    shown.push_back(caret);
  }
  // The harness's clock runs 0.1 s a pass from 0.1: on for t < 0.5, off to 1.0, on again.
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true, false, false, false, false, false, true}));
}

}  // namespace
