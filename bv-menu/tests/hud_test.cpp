/*
 * Draws parts of the in-game overlay, each in a GUI pass of its own, and checks the shapes that
 * come out. Panels and plates are found as closed paths with an exact fill, leader lines as open
 * paths of two points, bars and carets as rects, and text by the colours or texture coordinates of
 * its glyphs. A test either calls one drawing function with a Hud or fills a HudView and draws the
 * whole overlay. Passes of one harness share its context and picture cache, so a height measured
 * in one pass holds for the next.
 */
#include "bv_menu/hud.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bv_assets/image/codec.hpp"
#include "bv_base/user_file.hpp"
#include "bv_base/utf8.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "fake_gui.hpp"
#include "widget_harness.hpp"

namespace {

using namespace bv_menu::hud;
using bv_gui::CircleShape;
using bv_gui::Mesh;
using bv_gui::PathShape;
using bv_gui::RectShape;
using bv_gui::TextShape;
using bv_menu::testing::Pass;

// Expected positions at the right and bottom are worked out from this size, so changing it means
// changing those numbers too.
constexpr Rect kScreen{{0.0f, 0.0f}, {960.0f, 720.0f}};

// A HUD context with the menu fonts, one pass per call.
class HudHarness {
 public:
  explicit HudHarness(std::filesystem::path art_root = {}) : art(std::move(art_root)) {}

  // The Hud is made after the pass has begun and lasts for this call, so a body that measures
  // something copies the number out through a captured variable. The shapes are collected when the
  // pass ends and can be read afterwards.
  Pass run(const std::function<void(Hud&)>& body) {
    bv_gui::RawInput in;
    in.screen_rect = kScreen;
    in.pixels_per_point = 1.0f;
    harness.ctx.begin_pass(std::move(in));
    Hud hud(harness.ctx, art);
    body(hud);
    Pass p;
    p.out = harness.ctx.end_pass();
    return p;
  }
  Pass draw(const HudView& view) {
    // The Hud from run is left unused, since the free draw function takes the context and the art
    // itself.
    return run([&](Hud&) { bv_menu::hud::draw(harness.ctx, view, art); });
  }
  // Measures in a separate pass whose shapes are thrown away, so it must not be called from inside
  // a body given to run.
  float height_of(const std::string& text, const bv_gui::FontId& font) {
    float h = 0.0f;
    run([&](Hud& hud) { h = hud.galley(text, font, kMainText).height; });
    return h;
  }

  bv_menu::testing::Harness harness;
  HudArt art;
};

Rect bounds(const std::vector<Vec2>& points) {
  // Starts from the empty rect, whose corners are the wrong way round, so that the first point
  // sets both of them.
  Rect r = Rect::nothing();
  for (const Vec2& p : points) {
    r.min = {std::min(r.min.x, p.x), std::min(r.min.y, p.y)};
    r.max = {std::max(r.max.x, p.x), std::max(r.max.y, p.y)};
  }
  return r;
}

std::vector<Rect> filled_outlines(const Pass& p, Color32 fill) {
  std::vector<Rect> out;
  for (const auto* s : p.all<PathShape>()) {
    // The fill must match exactly; for a faded plate the caller has to scale the colour by the
    // same factor as the drawing does.
    if (s->closed && s->fill == fill) out.push_back(bounds(s->points));
  }
  return out;
}

std::size_t lines(const Pass& p) {
  std::size_t n = 0;
  // A leader line is an open path of exactly two points; outlines are closed and do not count.
  for (const auto* s : p.all<PathShape>()) n += !s->closed && s->points.size() == 2 ? 1 : 0;
  return n;
}

// The glyph colours of the texts drawn (shadows included), in order.
std::vector<Color32> glyph_colours(const Pass& p) {
  std::vector<Color32> out;
  for (const auto* t : p.all<TextShape>()) {
    // One colour per text, taken from its first glyph. A shadow is a text of its own and comes
    // before the text it belongs to, so a single line gives two entries.
    if (!t->glyphs.empty()) out.push_back(t->glyphs.front().color);
  }
  return out;
}

float text_right_edge(const Pass& p) {
  // A pass without glyphs returns this very low value, which would satisfy an upper bound.
  float right = -1e30f;
  for (const auto* t : p.all<TextShape>()) {
    for (const auto& q : t->glyphs) right = std::max(right, q.rect.max.x);
  }
  return right;
}

// ---- name tags --------------------------------------------------------------------------------

TEST(HudTags, PlaceMovesUpOutOfTheWayWithinThreeMovesAndTwoAndAHalfHeights) {
  // A rect that touches a placed one moves up until its bottom is 2 points above the other's top.
  // The second of three equal tags goes from 100 to 78; the third does the same, meets the second
  // there and goes on to 56, a total of 44 points against the 50 allowed.
  const Rect tag{{100, 100}, {160, 120}};  // 20 high
  // Each move of this one is 4 + 2 = 6 points, so the second copy ends at 94 and the third would
  // have to go to 88.
  const Rect small{{100, 100}, {160, 104}};  // 4 high: 2.5 heights are 10 points
  struct Case {
    const char* name;
    std::vector<Rect> in;
    std::vector<std::optional<Rect>> want;
  };
  // In the case with three moves the tag of 20 points has its top at 97 after the first thin rect,
  // at 74 after the second and at 51 after the third, since a gap of half a point counts as
  // touching. Another thin rect ending at 50.5 would then call for one more move.
  const std::vector<Case> cases = {
      {"apart", {tag, {{200, 100}, {260, 120}}}, {tag, Rect{{200, 100}, {260, 120}}}},
      {"three equal: once, then twice",
       {tag, tag, tag},
       {tag, Rect{{100, 78}, {160, 98}}, Rect{{100, 56}, {160, 76}}}},
      {"three small: the third would move 12 > 10", {small, small, small},
       {small, Rect{{100, 94}, {160, 98}}, std::nullopt}},
      {"a gap of one point still touches", {tag, {{100, 121}, {160, 141}}}, {tag, Rect{{100, 78}, {160, 98}}}},
      {"a gap of two points does not", {tag, {{100, 122}, {160, 142}}}, {tag, Rect{{100, 122}, {160, 142}}}},
      // Thin rects met one after the other: three moves (49 points) are allowed...
      {"three moves",
       {{{100, 119}, {160, 120}}, {{100, 96}, {160, 96.5f}}, {{100, 73}, {160, 73.5f}}, {{100, 100}, {160, 120}}},
       {Rect{{100, 119}, {160, 120}}, Rect{{100, 96}, {160, 96.5f}}, Rect{{100, 73}, {160, 73.5f}},
        Rect{{100, 51}, {160, 71}}}},
      // ...a fourth is not.
      {"four moves",
       {{{100, 119}, {160, 120}}, {{100, 96}, {160, 96.5f}}, {{100, 73}, {160, 73.5f}}, {{100, 50}, {160, 50.5f}},
        {{100, 100}, {160, 120}}},
       {Rect{{100, 119}, {160, 120}}, Rect{{100, 96}, {160, 96.5f}}, Rect{{100, 73}, {160, 73.5f}},
        Rect{{100, 50}, {160, 50.5f}}, std::nullopt}},
  };
  // Results stand in the order of the input, with an empty entry for a rect that found no place.
  for (const Case& c : cases) EXPECT_EQ(place_tags(c.in), c.want) << c.name;
  // A hidden rect is not placed: the next one at the same spot takes its place.
  const auto hidden = place_tags(std::vector<Rect>{small, small, small, small});
  // The fourth rect meets the same two placed rects as the third and would need the same 12
  // points.
  EXPECT_FALSE(hidden[2]);
  EXPECT_FALSE(hidden[3]);
}

TEST(HudTags, LeaderLinesFadesOrderAndOffScreenTags) {
  HudHarness h;
  // Measured rather than written down, because the height follows from the font; the 4 is the
  // tag's padding above and below the text together.
  const float th = h.height_of("Ann", bv_menu::screens::gfx::game_font(16.0f)) + 4.0f;  // a tag's height
  // The position is the middle of the tag in height, so a tag at th / 2 has its top edge exactly
  // at the top of the screen.
  const auto tag = [](Vec2 pos, float depth, float alpha = 1.0f) {
    return NameTag{"Ann", pos, Color32::from_rgb(60, 220, 60), alpha, depth};
  };
  const auto plates = [&](const std::vector<NameTag>& tags) {
    HudView v;
    v.tags = tags;
    const Pass p = h.draw(v);
    // The plate colour is that of a tag at full alpha, and the second number counts leader lines.
    return std::make_pair(filled_outlines(p, kPlateFill.scaled(0.85f)).size(), lines(p));
  };
  // The nearer tag (B, below) is placed first; A rests on it and is moved up by 3 or 3.5 points.
  const float ya = 300.0f;
  // B's top edge lies 1 point above A's bottom edge, so A moves by that overlap plus the gap of 2,
  // which makes 3 and draws no leader line. With an overlap of 1.5 the move is 3.5 and the line
  // appears.
  EXPECT_EQ(plates({tag({400, ya}, 20), tag({400, ya + th - 1.0f}, 10)}), std::make_pair(std::size_t{2}, std::size_t{0}));
  EXPECT_EQ(plates({tag({400, ya}, 20), tag({400, ya + th - 1.5f}, 10)}), std::make_pair(std::size_t{2}, std::size_t{1}));
  // Tags at alpha 0.01 or below are dropped; NaN alpha too.
  EXPECT_EQ(plates({tag({400, ya}, 1, 0.01f), tag({600, ya}, 1, std::nanf(""))}).first, 0u);
  // A tag wholly above the screen is not drawn, yet pushes the one below it off the screen too.
  const float above = -th / 2.0f - 0.5f;
  EXPECT_EQ(plates({tag({400, th / 2.0f}, 2)}).first, 1u);
  // The nearer tag ends half a point above the screen, which is within the 2-point gap of the
  // other's top at 0. The second tag therefore moves above the first and leaves the screen as
  // well.
  EXPECT_EQ(plates({tag({400, above}, 1), tag({400, th / 2.0f}, 2)}).first, 0u);
  // Equal depths keep the list order: the first is placed where it stands, the second moves.
  HudView v;
  v.tags = {tag({400, ya}, 5), tag({400, ya}, 5)};
  // A colour of its own tells the second tag's bar from the first one's.
  v.tags[1].colour = Color32::from_rgb(200, 108, 255);
  const Pass p = h.draw(v);
  const auto bars = p.all<RectShape>();
  ASSERT_EQ(bars.size(), 2u);
  // Drawn farthest first: the moved (second) tag's bar comes first and lies higher.
  EXPECT_LT(bars[0]->rect.min.y, bars[1]->rect.min.y);
  EXPECT_EQ(bars[0]->fill, Color32::from_rgb(200, 108, 255).scaled(0.9f));
}

// ---- scoreboard -------------------------------------------------------------------------------

TEST(HudScoreboard, ColumnsAndRowsSizeThePanel) {
  // Heights are 28 for the header, 21 a row and 8 at the bottom, with another 8 for the separator
  // when there are teams. Widths start at 242, with 90 more for the kill columns and 46 for the
  // ping: both give 378.
  HudHarness h;
  // The row carries values for the optional columns in each case, so whether they appear depends
  // on the list's two flags and not on the data.
  const ListRow player{"Ann", "12", std::array<std::string, 3>{"3", "1", "2"}, "40", false, 1};
  struct Case {
    bool kda, ping;
    std::size_t teams, players;
    float width, height;
  };
  const Case cases[] = {
      {false, false, 0, 0, 242, 28 + 21 + 8},                   // empty: one row high
      {false, false, 0, 3, 242, 28 + 63 + 8},
      {true, false, 0, 1, 332, 28 + 21 + 8},
      {false, true, 0, 1, 288, 28 + 21 + 8},
      {true, true, 2, 5, 378, 28 + 42 + 8 + 105 + 8},
      {true, true, 3, 16, 378, 28 + 63 + 8 + 336 + 8},
  };
  for (const Case& c : cases) {
    PlayerList list;
    list.kda = c.kda;
    list.ping = c.ping;
    list.teams.assign(c.teams, ListRow{"Red", "30", std::nullopt, std::nullopt, false, 0});
    list.players.assign(c.players, player);
    float bottom = 0.0f;
    const Pass p = h.run([&](Hud& hud) { bottom = player_list(hud, list); });
    const auto panels = filled_outlines(p, kPanelFill);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_FLOAT_EQ(panels[0].min.x, 18.0f);
    EXPECT_FLOAT_EQ(panels[0].width(), c.width) << c.teams << " " << c.players;
    EXPECT_FLOAT_EQ(panels[0].height(), c.height) << c.teams << " " << c.players;
    // The returned value is the lower edge of the panel, whose top is 18 points down.
    EXPECT_FLOAT_EQ(bottom, 18.0f + c.height);
    // The separator under the team rows only when there are teams.
    std::size_t separators = 0;
    for (const auto* r : p.all<RectShape>()) separators += r->fill == kPanelOutline ? 1 : 0;
    EXPECT_EQ(separators, c.teams ? 1u : 0u);
    // Without pictures every row has its team's dot as a disc of radius 4.
    EXPECT_EQ(p.circles_of_radius(4.0f), c.teams + c.players);
  }
}

TEST(HudScoreboard, NamesAreCleanedAndShortenedToTheirColumn) {
  HudHarness h;
  const auto font = bv_menu::screens::gfx::game_font(15.0f);
  // Widths come from real layout in the same font, so the checks hold for whatever glyph sizes the
  // font has.
  const auto width = [&](const std::string& t) {
    float w = 0.0f;
    h.run([&](Hud& hud) { w = hud.galley(t, font, kMainText).width; });
    return w;
  };
  std::string wide;
  // One such character takes three bytes, so shortening has to cut between characters and not
  // between bytes.
  for (int i = 0; i < 400; ++i) wide += "\xEF\xBC\xB7";  // fullwidth W
  struct Case {
    std::string in;
    std::string want;  // empty: only the checks below
  };
  // Outer spaces and control characters go before the name is measured. When it is cut, spaces
  // left before the dots go too, which is why the long gap after Max gives "Max..." with nothing
  // in between.
  const Case cases[] = {
      {"  Ann  ", "Ann"},
      {"A\x01n\nn\x7F", "Ann"},
      {"W", "W"},
      {"Maximilian Alexander von Ostrowski-Hohenberg the Third", ""},
      {"Max                                                           x", "Max..."},
      {wide, ""},
  };
  for (const Case& c : cases) {
    std::string got;
    h.run([&](Hud& hud) { got = fit_name(hud, c.in, font, 142.0f); });
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
    }
    EXPECT_LE(width(got), 142.0f) << got;
    if (c.want.empty()) {
      EXPECT_TRUE(got.ends_with("...")) << got;
      // Takes the three dots off, adds one letter and puts the dots back: if that still fitted,
      // the name would have been cut too early.
      EXPECT_GT(width(got.substr(0, got.size() - 3) + "X..."), 142.0f) << "not the longest fit: " << got;
    }
  }
  // One character that does not fit stays as it is.
  std::string one;
  // Cutting further would leave nothing of the name, so here the width limit gives way.
  h.run([&](Hud& hud) { one = fit_name(hud, "\xEF\xBC\xB7", font, 5.0f); });
  EXPECT_EQ(one, "\xEF\xBC\xB7");
  // A name of wide glyphs leaves the scoreboard as wide as any other.
  PlayerList list;
  list.players = {ListRow{wide, "1", std::nullopt, std::nullopt, true, 2}};
  const Pass p = h.run([&](Hud& hud) { player_list(hud, list); });
  EXPECT_FLOAT_EQ(filled_outlines(p, kPanelFill).at(0).width(), 242.0f);
  EXPECT_LE(text_right_edge(p), 18.0f + 242.0f);
}

// ---- prints and chat --------------------------------------------------------------------------

TEST(HudText, StripMarkupKeepsLineFeedsOnly) {
  // A complete tag is removed but an opening bracket that is never closed stays as text. The tab,
  // the carriage return and the two-byte control character U+0085 go, while the no-break space
  // U+00A0 starts with the same byte and must stay.
  EXPECT_EQ(strip_markup("<b>hi</b>\tthere\r\n\x01" "x\xC2\x85y\xC2\xA0z <open"), "hithere\nxy\xC2\xA0z <open");
}

TEST(HudPrints, WrapCentreAndBlankPrints) {
  HudHarness h;
  const auto print = [&](const std::string& text, float wrap) {
    return h.run([&](Hud& hud) { prints(hud, text, wrap, 0.0f, 960.0f, 260.0f, 26.0f); });
  };
  // Once tags and control characters are gone, only spaces are left, and such a print must not
  // leave an empty plate on the screen.
  EXPECT_TRUE(print("<b></b>  <i> </i>\x01", 672).out.shapes.empty());
  // The plate heights below are counted in this unit, plus 14 points of padding.
  const float row = h.height_of("Capture", bv_menu::screens::gfx::heading_font(26.0f));
  struct Case {
    std::string text;
    float wrap;
    std::size_t rows;
  };
  // Lines break at spaces and at line feeds. A single word wider than the limit is left whole, so
  // the last case has one row although it is wider than 100 points.
  const Case cases[] = {
      {"Capture the flag", 672, 1},
      {"Capture the flag and bring it home to your base before the other team does it", 672, 2},
      {"Capture the flag and bring it home to your base before the other team does it", 200, 6},
      {"Two\nlines", 672, 2},
      {"Unbreakableveryveryveryverylongwordthatdoesnotfit", 100, 1},
  };
  for (const Case& c : cases) {
    const Pass p = print(c.text, c.wrap);
    const auto plates = filled_outlines(p, kPlateFill);
    ASSERT_EQ(plates.size(), 1u) << c.text;
    EXPECT_FLOAT_EQ(plates[0].height(), row * static_cast<float>(c.rows) + 14.0f) << c.text;
    EXPECT_NEAR(plates[0].center().x, 480.0f, 0.01f);
    EXPECT_NEAR(plates[0].center().y, 260.0f, 0.01f);
    // The width limit is checked where the text was wrapped by width; 36 points are the plate's
    // padding on both sides together.
    if (c.rows > 1 && c.text.find('\n') == std::string::npos) {
      EXPECT_LE(plates[0].width(), c.wrap + 36.0f);
    }
  }
}

TEST(HudChat, LineJobColoursWholeWordNames) {
  const Color32 base = kMainText, red = Color32::from_rgb(255, 0, 0), blue = Color32::from_rgb(0, 0, 255);
  using S = bv_gui::TextSection;
  struct Case {
    std::string text;
    std::vector<Highlight> highlights;
    std::vector<S> want;
  };
  // A name counts only where no letter touches it on either side, and letters outside ASCII count
  // as letters: Zo is not found in front of an e with diaeresis. An apostrophe ends a word. Bobby
  // is coloured as Bobby and not as Bob, the later of two equal names wins, and an empty name
  // matches nothing.
  const std::vector<Case> cases = {
      {"Bob, Bobby and xBob", {{"Bob", red}, {"Bobby", blue}}, {{"Bob", red}, {", ", base}, {"Bobby", blue}, {" and xBob", base}}},
      {"Bob", {{"Bo", red}}, {{"Bob", base}}},
      {"Bob", {{"Bob", red}, {"Bob", blue}}, {{"Bob", blue}}},
      {"Ann's turn", {{"Ann", red}}, {{"Ann", red}, {"'s turn", base}}},
      {"Zo\xC3\xAB", {{"Zo", red}}, {{"Zo\xC3\xAB", base}}},
      {"\xC3\xA9" "Ann", {{"Ann", red}}, {{"\xC3\xA9" "Ann", base}}},
      {"Ann", {{"", red}}, {{"Ann", base}}},
      {"", {{"Ann", red}}, {}},
  };
  const auto font = bv_menu::screens::gfx::game_font(17.0f);
  for (const Case& c : cases) {
    const bv_gui::LayoutJob job = line_job(c.text, base, c.highlights, font);
    EXPECT_EQ(job.sections, c.want) << c.text;
    EXPECT_EQ(job.font, font);
  }
}

TEST(HudChat, LinesFadeAndTeamLinesHaveABar) {
  HudHarness h;
  HudView v;
  v.chat = {{"<b>Ann</b>: hello", 0.5f, 1.0f, false}, {"gone", 0.01f, 2.0f, false}};
  const Pass half = h.draw(v);
  // The plate's usual 0.85 times the line's opacity of 0.5.
  const auto plates = filled_outlines(half, kPlateFill.scaled(0.425f));
  ASSERT_EQ(plates.size(), 1u);
  EXPECT_FLOAT_EQ(plates[0].min.y, 720.0f - 56.0f - 24.0f);
  // One shadow and one text: the shadow's 190 is halved to 95 along with the text, and the line at
  // opacity 0.01 adds nothing.
  EXPECT_EQ(glyph_colours(half), (std::vector<Color32>{Color32::from_black_alpha(95), kMainText.scaled(0.5f)}));

  v.chat = {{"team", 1.0f, 2.0f, true}};
  const Pass team = h.draw(v);
  EXPECT_EQ(glyph_colours(team), (std::vector<Color32>{Color32::from_black_alpha(190), kTeamChat}));
  const auto bars = team.all<RectShape>();
  ASSERT_EQ(bars.size(), 1u);
  // The third value of a chat line is its place above the lower margin in rows of 24 points, so 2
  // puts this line's top at 720 - 56 - 48 = 616. The bar is 2 wide and stops 4 points short of the
  // line's 22 at both ends.
  EXPECT_EQ(bars[0]->rect, (Rect{{18, 720 - 56 - 48 + 4}, {20, 720 - 56 - 48 + 22 - 4}}));
}

TEST(HudText, PutFadesBelowFullOpacity) {
  HudHarness h;
  const Color32 c = Color32::from_rgb(200, 100, 50);
  struct Case {
    float opacity;
    Color32 text, shadow;
  };
  // Opacity is held between 0 and 1, and from 0.999 up the colour is left untouched. At 0.9985 the
  // text is already scaled, while the shadow's 189.7 still rounds to 190.
  const Case cases[] = {
      {1.0f, c, Color32::from_black_alpha(190)},
      {0.999f, c, Color32::from_black_alpha(190)},
      {0.9985f, c.scaled(0.9985f), Color32::from_black_alpha(190)},
      {0.5f, c.scaled(0.5f), Color32::from_black_alpha(95)},
      {2.0f, c, Color32::from_black_alpha(190)},
      {-1.0f, c.scaled(0.0f), Color32::from_black_alpha(0)},
  };
  for (const Case& k : cases) {
    const Pass p = h.run([&](Hud& hud) { hud.put(hud.galley("Text", bv_menu::screens::gfx::game_font(15), c), {10, 10}, k.opacity); });
    EXPECT_EQ(glyph_colours(p), (std::vector<Color32>{k.shadow, k.text})) << k.opacity;
  }
  // A layout without glyphs adds neither a text nor a shadow.
  EXPECT_TRUE(h.run([&](Hud& hud) { hud.put(hud.galley(bv_gui::LayoutJob{}), {10, 10}, 1.0f); }).out.shapes.empty());
}

TEST(HudChat, InputKeepsTheEndVisibleAndTheCaretBlinks) {
  HudHarness h;
  HudView v;
  v.chat_input = std::string(300, 'w');
  // On this screen the box is 432 points wide, below its limit of 520, and ends at 450. The 300
  // letters are far wider, so the text has to end at 438 with its beginning out of view.
  const float box_right = 18.0f + std::min(0.45f * 960.0f, 520.0f);
  for (const std::uint64_t t : {0u, 499u, 500u, 999u, 1000u}) {
    v.time_ms = t;
    const Pass p = h.draw(v);
    EXPECT_NEAR(text_right_edge(p), box_right - 12.0f, 2.0f);
    std::size_t carets = 0;
    for (const auto* r : p.all<RectShape>()) carets += r->fill == kGold && r->rect.width() == 2.0f ? 1 : 0;
    // The caret is shown in even half seconds: at 0 and 499 it is on, at 500 and 999 off, and at
    // 1000 on again.
    EXPECT_EQ(carets, (t / 500) % 2 == 0 ? 1u : 0u) << t;
  }
  v.team_chat = true;
  bool team_chip = false;
  const Pass team = h.draw(v);
  for (const auto* r : team.all<RectShape>()) team_chip |= r->fill == kTeamChip;
  EXPECT_TRUE(team_chip);
}

// ---- panels, radar and pictures ---------------------------------------------------------------

TEST(HudFrame, LivesWithoutIconsDrawNothing) {
  HudHarness h;
  HudView v;
  v.lives = Lives{"x 3", 0};
  // With a count of zero the plate and the text are left out too, not just the icons.
  EXPECT_TRUE(h.draw(v).out.shapes.empty());
  v.lives->count = 2;
  EXPECT_EQ(filled_outlines(h.draw(v), kPlateFill).size(), 1u);
  v.lives->count = 4000000000u;  // bounded, not four billion pictures
  EXPECT_LT(filled_outlines(h.draw(v), kPlateFill).at(0).width(), 38.0f * kMaxLifeIcons + 100.0f);
}

// Whether the pass drew `text` as one line in `font`: the glyphs' texture coordinates identify
// the characters wherever the line stands.
bool shows(HudHarness& h, const Pass& p, const std::string& text, const bv_gui::FontId& font) {
  // The text is laid out again in the same context, where equal characters of a font share their
  // place in the font texture. The harness passed in must therefore be the one that drew the pass.
  std::vector<Rect> want;
  h.run([&](Hud& hud) {
    for (const auto& q : hud.galley(text, font, kMainText).shape.glyphs) want.push_back(q.uv);
  });
  for (const auto* t : p.all<TextShape>()) {
    // A line matches as a whole, so "30" is not found inside a longer text.
    if (t->glyphs.size() != want.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < want.size() && same; ++i) same = t->glyphs[i].uv == want[i];
    if (same) return true;
  }
  return false;
}

// The own tank's panel stands left of the radar: "Health" over a bar as long as the share left
// (green, gold, then red) and the percentage, the weapon's name over its rounds.
TEST(HudFrame, TheOwnTanksPanelShowsHealthWeaponAndRounds) {
  using bv_menu::screens::gfx::display_font;
  using bv_menu::screens::gfx::game_font;
  HudHarness h;
  HudView v;
  v.tank = TankStatus{0.75f, 30, "Speedy"};
  const Pass p = h.draw(v);
  EXPECT_TRUE(shows(h, p, "Health", game_font(12.0f)));
  EXPECT_TRUE(shows(h, p, "75%", display_font(20.0f)));
  EXPECT_TRUE(shows(h, p, "Speedy", game_font(12.0f)));
  EXPECT_TRUE(shows(h, p, "30", display_font(24.0f)));
  const auto bars = [](const Pass& pass, Color32 colour) {
    std::vector<float> widths;
    for (const auto* r : pass.all<RectShape>()) {
      if (r->fill == colour) widths.push_back(r->rect.width());
    }
    return widths;
  };
  const auto green = bars(p, Color32::from_rgb(92, 200, 70));
  ASSERT_EQ(green.size(), 1u);
  // The full bar is 120 points long: 0.75 gives 90, and the 0.2 further down gives 24.
  EXPECT_NEAR(green[0], 90.0f, 1e-3f) << "three quarters of the bar";
  bool panel = false;
  // The panel's right edge is 12 points left of the radar, which starts at 960 - 194, and its
  // lower edge is 18 above the screen's.
  for (const Rect& r : filled_outlines(p, kPanelFill)) panel |= r.max == Vec2{960.0f - 194.0f - 12.0f, 720.0f - 18.0f};
  EXPECT_TRUE(panel) << "beside the radar, on its baseline";

  v.tank = TankStatus{0.2f, -3, "Standard"};
  const Pass low = h.draw(v);
  const auto red = bars(low, Color32::from_rgb(245, 128, 110));
  ASSERT_EQ(red.size(), 1u);
  EXPECT_NEAR(red[0], 24.0f, 1e-3f);
  EXPECT_TRUE(shows(h, low, "0", display_font(24.0f))) << "no negative rounds";
  v.tank = TankStatus{std::nanf(""), 0, ""};
  // A health share that is not a number reads as zero instead of reaching the text or the bar's
  // length.
  EXPECT_TRUE(shows(h, h.draw(v), "0%", display_font(20.0f)));
}

std::filesystem::path write_picture(const std::filesystem::path& root, const std::string& relative, std::uint32_t w,
                                    std::uint32_t h) {
  auto img = *bv_assets::image::Image::blank(w, h, 4);
  // Fills the alpha bytes as well, so the picture is visible but not fully opaque.
  std::fill(img.pixels.begin(), img.pixels.end(), std::uint8_t{200});
  const auto png = *bv_assets::image::encode_png(img);
  std::filesystem::create_directories((root / relative).parent_path());
  // An EXPECT and not an ASSERT, because the latter returns without a value and cannot stand in a
  // function that returns a path.
  EXPECT_TRUE(bv_base::user_file::write_atomic(root / relative, std::string(png.begin(), png.end()),
                                               bv_base::user_file::kSharedFile));
  return root / relative;
}

TEST(HudFrame, RadarSkipsHiddenBlipsAndDrawsItsBaseOverThem) {
  bv_base::testing::TempDir dir("hud");
  write_picture(dir.path(), "ui/hud/radar_base.png", 64, 64);
  HudHarness h(dir.path());
  HudView v;
  // The first blip is a plain dot and the second a ring; the third is switched off by its last
  // flag and the fourth has no valid position, so neither of them may add a circle.
  v.blips = std::vector<Blip>{{{10, 10}, kGold, false, true},
                              {{-40, 5}, kGold, true, true},
                              {{5, -60}, kGold, false, false},
                              {{std::nanf(""), 0}, kGold, false, true}};
  const Pass p = h.draw(v);
  // The unit b is 11 points, which makes the dot's radius 2.2, its backing 3.0 and the ring 4.62.
  // The radii differ enough to count each kind by itself.
  const float b = 8.0f * 1.375f, r = std::max(0.2f * b, 1.8f);
  EXPECT_EQ(p.circles_of_radius(r), 1u);
  EXPECT_EQ(p.circles_of_radius(r + 0.8f), 1u);
  EXPECT_EQ(p.circles_of_radius(0.42f * b), 2u);  // the ring: backing and colour
  ASSERT_FALSE(p.out.shapes.empty());
  const auto* base = std::get_if<Mesh>(&p.out.shapes.back().shape);
  ASSERT_NE(base, nullptr) << "the radar base comes last";
  EXPECT_EQ(base->vertices.front().pos, (Vec2{960 - 194, 720 - 194}));
  // The lag icon is missing: nothing, and no failure.
  v.lagging = true;
  // The one mesh is the radar base.
  EXPECT_EQ(h.draw(v).all<Mesh>().size(), 1u);
}

TEST(HudArt, TextureHeightsAndTheCacheLimit) {
  bv_base::testing::TempDir dir("hud");
  write_picture(dir.path(), "ui/icons/lives.png", 40, 20);
  HudArt art(dir.path());
  bv_menu::testing::FakeGui gui;
  struct Case {
    std::uint32_t asked;
    std::array<std::uint32_t, 2> size;
  };
  // The picture is 40 by 20 and is scaled to the height asked for, keeping its shape: 10 gives 20
  // by 10. Zero counts as a height of 1, and a height above the picture's own does not enlarge it.
  const Case cases[] = {{0, {2, 1}}, {10, {20, 10}}, {20, {40, 20}}, {5000, {40, 20}}};
  for (const Case& c : cases) {
    const auto t = art.texture(gui, "ui/icons/lives.png", c.asked);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size, c.size) << c.asked;
  }
  // The name holds the height after limiting, so 5000 is stored as 4096.
  EXPECT_EQ(gui.loaded.back().name, "bv-hud:ui/icons/lives.png:4096");
  const std::size_t loads = gui.loaded.size();
  EXPECT_TRUE(art.texture(gui, "ui/icons/lives.png", 10));
  EXPECT_EQ(gui.loaded.size(), loads) << "one texture per (path, height)";
  // A failed lookup is remembered as well and takes up a cache entry, as does the path that leads
  // out of the root.
  EXPECT_FALSE(art.texture(gui, "ui/icons/missing.png", 10));
  EXPECT_FALSE(art.texture(gui, "../outside.png", 10));
  // 4 + 2 entries so far; fill to 65, then one more empties the cache and stays alone.
  for (std::uint32_t px = 100; art.texture_count() < 65; ++px) art.texture(gui, "ui/icons/missing.png", px);
  // Height 7 has not been asked for before, so this call needs a new entry and cannot be answered
  // from the cache.
  art.texture(gui, "ui/icons/lives.png", 7);
  EXPECT_EQ(art.texture_count(), 1u);
}

}  // namespace
