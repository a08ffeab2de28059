// The kit's larger widgets driven by scripted input: tables (visible rows, following the
// selection, the wheel, the scroll bar, two-line cells, clicks), the column planner, sliders,
// sub-tabs and the choice widgets.
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "widget_harness.hpp"

namespace {

using namespace bv_menu::screens::gfx;
using bv_menu::testing::Harness;
using bv_menu::testing::Pass;
namespace ev = bv_menu::testing::ev;

// One cell a row, so that counting texts counts rows.
std::vector<Row> numbered_rows(std::size_t n) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < n; ++i) rows.push_back({{fmt::format("row {}", i), 10, kTextColour}});
  return rows;
}

const Rect kTable{{100, 100}, {500, 341}};  // 241 high: six rows of 40

// The rows drawn this pass: one text each.
std::size_t rows_drawn(const Pass& p) {
  std::size_t texts = 0;
  for (const auto* t : p.all<bv_gui::TextShape>()) texts += t->glyphs.empty() ? 0 : 1;
  return texts;
}

TEST(WidgetTable, VisibleRowsComeFromTheHeightPlusOne) {
  Harness h;
  const auto rows = numbered_rows(20);
  struct Case {
    float height;
    std::size_t visible;
  };
  // The count is (height + 1) / 40 rounded down: 239 gives exactly 6, while 238 gives 5.98 and so
  // 5. A height of 20 would give 0, but one row is drawn even then.
  for (const Case c : {Case{241, 6}, Case{239, 6}, Case{238, 5}, Case{20, 1}}) {
    const Rect r{{100, 100}, {500, 100 + c.height}};
    // The height is part of the id because a table keeps its first row under its id, and the cases
    // mustn't share that state.
    const Pass p = h.pass([&](Gfx& g) { g.table_sized(fmt::format("t{}", c.height), r, rows, 40, 22, std::nullopt); });
    EXPECT_EQ(rows_drawn(p), c.visible) << c.height;
  }
}

// The first row the table keeps after a pass with this selection and input.
std::size_t first_row_of(Harness& h, const std::vector<Row>& rows, std::optional<std::size_t> sel,
                         std::vector<bv_gui::Event> events = {}) {
  std::optional<std::size_t> first;
  h.pass(std::move(events), [&](Gfx& g) {
    g.table_sized("servers", kTable, rows, 40, 22, sel);
    // Read after the table is drawn in the same pass, so it already includes this pass's selection
    // and wheel input.
    first = g.table_offset("servers");
  });
  EXPECT_TRUE(first.has_value());
  // No table here has 999 rows, so a missing offset also fails the caller's comparison instead of
  // passing for row 0.
  return first.value_or(999);
}

TEST(WidgetTable, TheFirstRowFollowsTheSelectionAndKeepsTheUsersScrolling) {
  Harness h;
  const auto rows = numbered_rows(20);
  // Rests the pointer on the table before anything is drawn. The later passes send only wheel
  // events, so they rely on this position.
  h.pass({ev::move(300, 200)}, [](Gfx&) {});
  EXPECT_EQ(first_row_of(h, rows, 3), 0u);
  // Six rows are visible, so row 9 becomes the last of them when the first is 9 - 6 + 1 = 4. Row 2
  // then lies above row 4 and becomes the first row itself.
  EXPECT_EQ(first_row_of(h, rows, 9), 4u);   // brought into view at the bottom
  EXPECT_EQ(first_row_of(h, rows, 2), 2u);   // and at the top
  EXPECT_EQ(first_row_of(h, rows, 2, {ev::wheel(-40)}), 3u);  // the wheel moves freely ...
  EXPECT_EQ(first_row_of(h, rows, 2, {ev::wheel(-80)}), 5u);
  // Row 2 is now hidden above row 5, yet nothing moves: the table follows a change of selection,
  // not the selection itself. Otherwise the wheel could never scroll away from the selected row.
  EXPECT_EQ(first_row_of(h, rows, 2), 5u);   // ... while the selection stays
  EXPECT_EQ(first_row_of(h, rows, 3), 3u);   // until it changes
  // The last possible first row is 20 - 6 = 14, whatever the distance scrolled.
  EXPECT_EQ(first_row_of(h, rows, std::nullopt, {ev::wheel(-4000)}), 14u);  // clamped to n - k
  // A table seen for the first time with a selection below the fold starts with it in view.
  Harness fresh;
  EXPECT_EQ(first_row_of(fresh, rows, 9), 4u);
}

TEST(WidgetTable, WheelStepsAreWholeRowsBeyondHalfAPoint) {
  struct Case {
    float delta;
    std::size_t first;  // from first row 10
  };
  // Up to half a point is ignored, and 0.6 already moves one whole row. A scroll of 100 points is
  // 2.5 rows of 40 and moves three, to 7 or 13. A huge delta stops at row 0.
  const Case cases[] = {{0.4f, 10}, {-0.4f, 10}, {0.6f, 9}, {-0.6f, 11}, {100, 7}, {-100, 13}, {1e9f, 0}};
  const auto rows = numbered_rows(30);
  for (const Case& c : cases) {
    Harness h;
    h.pass({ev::move(300, 200)}, [](Gfx&) {});
    // Selecting row 15 brings the first row to 15 - 6 + 1 = 10. The wheel pass repeats the same
    // selection, so the table doesn't jump back to it.
    ASSERT_EQ(first_row_of(h, rows, 15), 10u);
    EXPECT_EQ(first_row_of(h, rows, 15, {ev::wheel(c.delta)}), c.first) << c.delta;
  }
}

TEST(WidgetTable, ATableNeverDrawnKeepsNoFirstRow) {
  Harness h;
  h.pass([](Gfx& g) { EXPECT_EQ(g.table_offset("unknown"), std::nullopt); });
}

TEST(WidgetTable, AScrollBarOnlyWhenRowsAreHiddenAndRowsMakeRoomForIt) {
  Harness h;
  const Color32 selected = Color32::from_rgb(75, 81, 39);
  const Color32 thumb = Color32::from_rgb(76, 82, 71);
  // Six rows fill the table exactly and need no bar. The seventh hides one, so the bar appears.
  for (const std::size_t n : {std::size_t{6}, std::size_t{7}}) {
    const auto rows = numbered_rows(n);
    // Row 0 is selected so that its highlight, recognised by colour, shows how wide a row is
    // drawn.
    const Pass p = h.pass([&](Gfx& g) { g.table_sized(fmt::format("bar{}", n), kTable, rows, 40, 22, 0); });
    float row_width = 0;
    std::size_t thumbs = 0;
    for (const auto* r : p.all<bv_gui::RectShape>()) {
      if (r->fill == selected) row_width = r->rect.width();
      if (r->fill == thumb) {
        ++thumbs;
        EXPECT_FLOAT_EQ(r->rect.min.x, kTable.max.x - 5);
        // max(6 x 237 / 7, 16) long, at the top for the first row.
        EXPECT_NEAR(r->rect.height(), 6.0f * 237.0f / 7.0f, 1e-3f);
        // The thumb starts 2 below the table's top. The 237 used for its length is the table's 241
        // less 4, and six visible rows of seven make it 203.1 long.
        EXPECT_FLOAT_EQ(r->rect.min.y, kTable.min.y + 2);
      }
    }
    // The bar takes 8 points from the row's width, 400 down to 392, so the highlight doesn't run
    // beneath it.
    EXPECT_FLOAT_EQ(row_width, n == 6 ? 400 : 392) << n;
    EXPECT_EQ(thumbs, n == 6 ? 0u : 1u) << n;
  }
}

TEST(WidgetTable, ATwoLineCellStacksItsLinesAroundTheRowsMiddle) {
  Harness h;
  const std::vector<Row> rows{{{"Alpha\nBravo", 10, kTextColour}}};
  const Pass table = h.pass([&](Gfx& g) { g.table_sized("two", kTable, rows, 40, 20, std::nullopt); });
  // The row's middle is at y 120, and the text may use the 400 points of the table less the cell's
  // offset of 10 and a margin of 10.
  const float my = kTable.min.y + 20, x = kTable.min.x + 10, limit = 400 - 10 - 10;
  // Draws the two lines directly and compares glyph by glyph, so no font measures need to be
  // written down. The first line is centred at 120 - 7.6 = 112.4 in size 20, the second at 130 in
  // size 15.2 and the label colour.
  const Pass direct = h.pass([&](Gfx& g) {
    g.text_fit("Alpha", x, my - 0.38f * 20, 20, limit, kTextColour);
    g.text_fit("Bravo", x, my + 0.5f * 20, 0.76f * 20, limit, kLabelColour);
  });
  const auto a = table.all<bv_gui::TextShape>(), b = direct.all<bv_gui::TextShape>();
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(a[i]->glyphs.size(), b[i]->glyphs.size());
    for (std::size_t k = 0; k < a[i]->glyphs.size(); ++k) EXPECT_EQ(a[i]->glyphs[k], b[i]->glyphs[k]);
  }
}

TEST(WidgetTable, ClicksAndDoubleClicksNameTheRow) {
  Harness h;
  const auto rows = numbered_rows(4);
  TableClick click;
  const auto draw = [&](Gfx& g) { click = g.table_sized("click", kTable, rows, 40, 22, std::nullopt); };
  // y 190 is 90 below the table's top, and 90 / 40 = 2.25 puts it in row 2. Likewise 250 gives
  // 3.75, so row 3.
  h.pass({ev::move(200, 190)}, draw);
  h.pass({ev::press(200, 190)}, draw);
  h.pass({ev::release(200, 190)}, draw);
  EXPECT_EQ(click, (TableClick{2, false}));
  // This release comes 0.2 s after the previous one on the same row, so it counts as a double
  // click. The next click follows just as quickly but on another row, and is a single one again.
  h.pass({ev::press(200, 190)}, draw);
  h.pass({ev::release(200, 190)}, draw);
  EXPECT_EQ(click, (TableClick{2, true}));
  h.pass({ev::press(200, 250)}, draw);
  h.pass({ev::release(200, 250)}, draw);
  EXPECT_EQ(click, (TableClick{3, false}));
  // An inert table takes no clicks.
  h.pass({ev::press(200, 190)}, draw, true);
  h.pass({ev::release(200, 190)}, draw, true);
  EXPECT_EQ(click, TableClick{});
}

TEST(WidgetTable, EmptyTablesAndSelectionsPastTheEndDrawNoRows) {
  Harness h;
  // Starts with a value that isn't the default, so the comparison proves that the table returned
  // an empty click.
  TableClick click{1, true};
  Pass p = h.pass([&](Gfx& g) { click = g.table_sized("empty", kTable, {}, 40, 22, 3); });
  EXPECT_EQ(click, TableClick{});
  EXPECT_TRUE(p.all<bv_gui::TextShape>().empty());
  const auto rows = numbered_rows(3);
  p = h.pass([&](Gfx& g) { g.table_sized("past", kTable, rows, 40, 22, 10); });
  // Selection 10 doesn't exist among three rows. It must not be moved to the last row, so no fill
  // of the selected colour may appear.
  for (const auto* r : p.all<bv_gui::RectShape>()) EXPECT_NE(r->fill, Color32::from_rgb(75, 81, 39));
}

TEST(WidgetColumns, NaturalWidthsAndOneStretchingColumn) {
  Harness h;
  h.pass([&](Gfx& g) {
    const std::vector<Column> cols{{"Server", {"A long server name\nsecond line", "Short"}}, {"Ping", {"120"}}};
    // A column's natural width is the larger of its heading plus 18 and its widest cell. The gap
    // of 23 is added only for the first column, because another one follows it.
    const float n0 = std::max(g.label_width("Server", 20) + 18, g.text_width("A long server name", 22)) + 23;
    const float n1 = std::max(g.label_width("Ping", 20) + 18, g.text_width("120", 22));
    // The result lists left edges, not widths. Column 0 stretches over what is left of 700 after
    // the left margin 16, the right margin 18 and column 1.
    EXPECT_EQ(g.columns(0, cols, 700, 16, 23), (std::vector<float>{16, 16 + std::max(700 - 16 - 18 - n1, 60.0f)}));
    EXPECT_EQ(g.columns(1, cols, 700, 16, 23), (std::vector<float>{16, 16 + n0}));
    // Index 5 names no column, so none stretches. The edges match those of the case before,
    // because stretching the last column moves no left edge.
    EXPECT_EQ(g.columns(5, cols, 700, 16, 23), (std::vector<float>{16, 16 + n0}));
    EXPECT_EQ(g.columns(0, cols, 100, 16, 23)[1], 16 + 60);  // never narrower than 60
    EXPECT_TRUE(g.columns(0, {}, 700, 16, 23).empty());
  });
}

TEST(WidgetClipped, PaintingAndHitAreasStayInsideAndTheClipComesBack) {
  Harness h;
  const Rect area{{100, 100}, {300, 200}};
  bv_gui::Response inside, outside;
  Rect during, after;
  int answer = 0;
  // Collected over all passes, since clicked holds for one pass only and the later clicks
  // overwrite inside.
  bool inside_clicked = false;
  const auto draw = [&](Gfx& g) {
    answer = g.clipped(area, [&] {
      during = g.painter.clip_rect();
      inside = g.plate_button("in", {{120, 120}, {200, 160}}, "In", 20, kButtonNormal);
      inside_clicked |= inside.clicked;
      outside = g.plate_button("out", {{120, 250}, {200, 290}}, "Out", 20, kButtonNormal);  // scrolled away
      return 42;
    });
    after = g.painter.clip_rect();
  };
  // The second point lies within the rectangle of the lower button but below the clip area, which
  // ends at y 200. The button must then be neither hovered nor clicked.
  for (const Vec2 at : {Vec2{150, 140}, Vec2{150, 270}}) {
    h.pass({ev::move(at.x, at.y)}, draw);
    h.pass({ev::press(at.x, at.y)}, draw);
    h.pass({ev::release(at.x, at.y)}, draw);
  }
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(during, area);
  EXPECT_EQ(after, Harness::kScreen);
  EXPECT_TRUE(inside_clicked);
  EXPECT_FALSE(outside.clicked);
  EXPECT_FALSE(outside.hovered);
  const Pass p = h.pass(draw);
  // The clip is checked on each shape, so painting with the wider screen clip would show up even
  // if it happened to land inside the area.
  for (const auto& s : p.out.shapes) EXPECT_EQ(s.clip, area);
}

// ---- slider ----

TEST(WidgetSlider, APressOnTheTrackSetsTheValueAndTheNumberFollowsTheRange) {
  const Rect r{{100, 100}, {500, 130}};
  struct Case {
    const char* id;
    float low, high;
    const char* shown;
  };
  // The value is a fraction of the track: a press at x 400 is 300 / 400 = 0.75. The number shown
  // is low + 0.75 x (high - low), so the range 50..150 gives 125% and 0..200 gives 150%.
  for (const Case& c : {Case{"Master", 0, 100, "75%"}, Case{"hudsize", 50, 150, "125%"}, Case{"aostrength", 0, 200, "150%"}}) {
    Harness h;
    float value = 0.1f;
    h.pass({ev::move(400, 115)}, [&](Gfx& g) { g.slider_pct(c.id, r, value, c.low, c.high); });
    EXPECT_FLOAT_EQ(value, 0.1f) << "hovering changes nothing";
    const Pass p = h.pass({ev::press(400, 115)}, [&](Gfx& g) { g.slider_pct(c.id, r, value, c.low, c.high); });
    EXPECT_FLOAT_EQ(value, 0.75f);
    // Draws the expected number by itself, 16 to the right of the track's end at 500, and compares
    // glyphs, which checks text, size and place together.
    const Pass want = h.pass([&](Gfx& g) { g.text_in(c.shown, game_font(24), kLabelColour, {516, 115}, 24, kLeftMiddle); });
    ASSERT_EQ(p.all<bv_gui::TextShape>().size(), 1u);
    EXPECT_EQ(p.all<bv_gui::TextShape>()[0]->glyphs, want.all<bv_gui::TextShape>()[0]->glyphs) << c.shown;
    // Dragging past the end clamps.
    h.pass({ev::move(900, 115)}, [&](Gfx& g) { g.slider_pct(c.id, r, value, c.low, c.high); });
    EXPECT_FLOAT_EQ(value, 1.0f);
    // The release comes before the move in the event order, so the drag has ended when the pointer
    // reaches 0 and the value must stay at 1.
    h.pass({ev::release(900, 115), ev::move(0, 115)}, [&](Gfx& g) { g.slider_pct(c.id, r, value, c.low, c.high); });
    h.pass([&](Gfx& g) { g.slider_pct(c.id, r, value, c.low, c.high); });
    EXPECT_FLOAT_EQ(value, 1.0f);
  }
  // A value out of range is drawn clamped and left alone.
  Harness h;
  // Nothing presses this slider. Drawing must not write the clamped value back, or opening a page
  // would change a stored setting.
  float value = 3.0f;
  h.pass([&](Gfx& g) { g.slider_pct("Music", r, value, 0, 100); });
  EXPECT_FLOAT_EQ(value, 3.0f);
}

// ---- sub-tabs ----

TEST(WidgetSubtabs, TabsStandOnThePanelAndOnlyInactiveOnesAnswerClicks) {
  Harness h;
  const Rect panel{{100, 200}, {700, 500}};
  const std::string_view labels[] = {"Join", "Host"};
  float w0 = 0, w1 = 0;
  // Label widths depend on the fonts and can be measured only through a Gfx, so a pass without
  // drawing finds them first.
  h.pass([&](Gfx& g) {
    w0 = g.label_width("Join", 24) + 40;
    w1 = g.label_width("Host", 24) + 40;
  });
  // The tabs start 14 inside the panel's left edge. Each is its label plus 40 wide, with a gap of
  // 4 between them, and the bottom edge at 200 is the panel's top.
  const Rect tab1{{114 + w0 + 4, 164}, {114 + w0 + 4 + w1, 200}};
  std::optional<std::size_t> clicked;
  const auto draw = [&](Gfx& g) { clicked = g.subtabs("otab", labels, 0, panel); };
  // draw overwrites clicked in each pass, so the value returned is that of the release pass.
  const auto click = [&](Vec2 at) {
    h.pass({ev::move(at.x, at.y)}, draw);
    h.pass({ev::press(at.x, at.y)}, draw);
    h.pass({ev::release(at.x, at.y)}, draw);
    return clicked;
  };
  EXPECT_EQ(click(tab1.center()), 1u);
  EXPECT_EQ(click({tab1.min.x + 1, 165}), 1u);
  EXPECT_EQ(click({tab1.min.x - 2, 180}), std::nullopt);  // the 4-point gap
  EXPECT_EQ(click({114 + w0 / 2, 180}), std::nullopt);     // the active tab
  EXPECT_EQ(click({tab1.center().x, 162}), std::nullopt);  // above an inactive tab
  // No labels: nothing drawn, nothing clicked.
  const Pass p = h.pass([&](Gfx& g) { EXPECT_EQ(g.subtabs("none", {}, 0, panel), std::nullopt); });
  EXPECT_TRUE(p.out.shapes.empty());
}

// ---- choice widgets ----

// The outer rim of an inset drawn over `r`: the octagon 0.5 larger, stroked black alpha 130.
std::vector<Rect> inset_rims(const Pass& p) {
  std::vector<Rect> rims;
  for (const auto* path : p.all<bv_gui::PathShape>()) {
    if (!path->closed || path->stroke.color != Color32::from_black_alpha(130)) continue;
    // Starts from the path's own first point, since a box starting at zero would always include
    // the origin. The path must have at least one point.
    Rect b{path->points[0], path->points[0]};
    for (Vec2 q : path->points) {
      b.min = {std::min(b.min.x, q.x), std::min(b.min.y, q.y)};
      b.max = {std::max(b.max.x, q.x), std::max(b.max.y, q.y)};
    }
    // The rim is drawn 0.5 outside the inset, so the box is shrunk by that much to give the
    // rectangle the widget asked for.
    rims.push_back(b.expand(-0.5f));
  }
  return rims;
}

TEST(WidgetChoice, CheckboxSizesItsBoxFromTheRowAndToggles) {
  Harness h;
  struct Case {
    float row_height, box;
  };
  // The box is 0.72 of the row's height, held to 22..30: a row of 36 gives 25.92, while 20 would
  // give 14.4 and 50 would give 36, so both limits are reached.
  for (const Case c : {Case{20, 22}, Case{36, 25.92f}, Case{50, 30}}) {
    bool value = false;
    const Pass p = h.pass([&](Gfx& g) { g.checkbox("cb", {{100, 100}, {400, 100 + c.row_height}}, value); });
    const auto rims = inset_rims(p);
    ASSERT_EQ(rims.size(), 1u);
    EXPECT_NEAR(rims[0].width(), c.box, 1e-3f);
    EXPECT_NEAR(rims[0].center().y, 100 + c.row_height / 2, 1e-3f);
  }
  bool value = false;
  const auto draw = [&](Gfx& g) { g.checkbox("cb", {{100, 100}, {400, 136}}, value); };
  h.pass({ev::move(300, 118)}, draw);  // on the text, not the box
  h.pass({ev::press(300, 118)}, draw);
  // The text's colour is taken from the release pass itself: the value has to change before the
  // text is drawn, or the old state would show for one more pass.
  Pass p = h.pass({ev::release(300, 118)}, draw);
  EXPECT_TRUE(value);
  EXPECT_EQ(p.text_colours(), std::vector<Color32>{kTextColour});  // "On", this very frame
  h.pass({ev::press(300, 118)}, draw);
  p = h.pass({ev::release(300, 118)}, draw);
  EXPECT_FALSE(value);
  EXPECT_EQ(p.text_colours(), std::vector<Color32>{kLabelColour});
}

TEST(WidgetChoice, SelectorArrowsAreSquaresAndStepTheValue) {
  Harness h;
  const Rect r{{100, 100}, {400, 140}};
  int step = 0;
  const auto draw = [&](Gfx& g) { step = g.selector("res", r, "800 x 600", false); };
  const Pass p = h.pass(draw);
  const auto rims = inset_rims(p);
  ASSERT_EQ(rims.size(), 1u);
  // The arrows are as wide as the row is high, 40, with 4 between them and the value. The value's
  // inset therefore runs from 100 + 44 = 144 to 400 - 44 = 356, which is 212 wide.
  EXPECT_FLOAT_EQ(rims[0].min.x, 144);
  EXPECT_FLOAT_EQ(rims[0].width(), 212);
  // The centres of the left arrow, the right arrow and the value between them. Clicking the value
  // gives no step.
  for (const auto& [x, want] : {std::pair{120.0f, -1}, std::pair{380.0f, 1}, std::pair{250.0f, 0}}) {
    h.pass({ev::move(x, 120)}, draw);
    h.pass({ev::press(x, 120)}, draw);
    h.pass({ev::release(x, 120)}, draw);
    EXPECT_EQ(step, want) << x;
  }
}

std::size_t separators(const Pass& p) {
  std::size_t n = 0;
  for (const auto* path : p.all<bv_gui::PathShape>()) n += path->stroke.color == Color32::from_black_alpha(160);
  return n;
}

TEST(WidgetChoice, SegmentedSeparatorsAndClicks) {
  Harness h;
  const Rect r{{100, 100}, {502, 140}};
  const std::string_view three[] = {"Low", "Medium", "High"};
  const std::string_view one[] = {"Only"};
  struct Case {
    std::span<const std::string_view> options;
    std::size_t selected;
    std::size_t separators;
  };
  // Three options have two boundaries, and a boundary touching the selected segment gets no
  // separator. Selecting the middle one leaves none, an end one leaves one, and 7 matches no
  // segment, so both remain.
  const Case cases[] = {{three, 0, 1}, {three, 1, 0}, {three, 2, 1}, {three, 7, 2}, {one, 0, 0}, {one, 5, 0}};
  for (const Case& c : cases) {
    const Pass p = h.pass([&](Gfx& g) { g.segmented("seg", r, c.options, c.selected); });
    EXPECT_EQ(separators(p), c.separators) << c.options.size() << " options, selected " << c.selected;
  }
  // Segments are 166 wide from x 102; clicking the selected one gives nothing.
  std::optional<std::size_t> clicked;
  const auto draw = [&](Gfx& g) { clicked = g.segmented("seg", r, three, 1); };
  // The three points fall in the left, middle and right segment. The middle one is selected, so a
  // click there isn't reported as a change.
  for (const auto& [x, want] : {std::pair{150.0f, std::optional<std::size_t>{0}}, std::pair{300.0f, std::optional<std::size_t>{}},
                                std::pair{450.0f, std::optional<std::size_t>{2}}}) {
    h.pass({ev::move(x, 120)}, draw);
    h.pass({ev::press(x, 120)}, draw);
    h.pass({ev::release(x, 120)}, draw);
    EXPECT_EQ(clicked, want) << x;
  }
  EXPECT_EQ(h.pass([&](Gfx& g) { EXPECT_EQ(g.segmented("none", r, {}, 0), std::nullopt); }).all<bv_gui::TextShape>().size(), 0u);
}

TEST(WidgetChoice, SpecBarLightsRoundedTwelfths) {
  Harness h;
  const Color32 lit = Color32::from_rgb(206, 189, 90);
  struct Case {
    float fraction;
    std::size_t lit;
  };
  // The count is the fraction times 12, rounded: 0.04 gives 0.48 and lights none, 0.042 gives
  // 0.504 and lights one. Values beyond 0..1 are held to the ends, and NaN lights nothing.
  for (const Case c : {Case{0.5f, 6}, Case{0.04f, 0}, Case{0.042f, 1}, Case{1.0f, 12}, Case{7.0f, 12}, Case{-1.0f, 0}, Case{NAN, 0}}) {
    const Pass p = h.pass([&](Gfx& g) { g.spec_bar({{100, 100}, {398, 116}}, c.fraction); });
    std::size_t n = 0;
    // A lit segment is recognised by its mesh: five vertices, the second of them in the lit
    // colour. A change in how segments are built has to be followed here.
    for (const auto* m : p.all<bv_gui::Mesh>()) n += m->vertices.size() == 5 && m->vertices[1].color == lit;
    EXPECT_EQ(n, c.lit) << c.fraction;
  }
}

TEST(WidgetChoice, RowFillTakesTheFirstFlagThatHolds) {
  Harness h;
  struct Case {
    bool selected, hovered, alternate;
    std::vector<Color32> fills;
  };
  // The flags rank selected, hovered, alternate. The first case sets all three and gets only the
  // selected look, which takes two rectangles, and a row with no flag draws none.
  const Case cases[] = {
      {true, true, true, {Color32::from_rgb(75, 81, 39), kAccent}},
      {false, true, true, {Color32::from_rgba_premultiplied(25, 27, 13, 70)}},
      {false, false, true, {Color32::from_rgba_premultiplied(6, 6, 6, 0)}},
      {false, false, false, {}},
  };
  for (const Case& c : cases) {
    const Pass p = h.pass([&](Gfx& g) { g.row_fill({{0, 0}, {100, 40}}, c.selected, c.hovered, c.alternate); });
    std::vector<Color32> fills;
    // Fills are collected in drawing order, so the comparison also checks that the accent is
    // painted over the row's fill.
    for (const auto* r : p.all<bv_gui::RectShape>()) fills.push_back(r->fill);
    EXPECT_EQ(fills, c.fills);
  }
}

}  // namespace
