// The GUI context driven by scripted input: clicks, double clicks, drags, hover, keys, text,
// scrolling, focus, layers, clip rectangles and per-id memory.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_gui/context.hpp"

namespace {

using namespace bv_gui;

event::PointerMoved move(float x, float y) { return {{x, y}}; }
event::PointerButton press(float x, float y, PointerButton b = PointerButton::primary) {
  return {{x, y}, b, true, {}};
}
event::PointerButton release(float x, float y, PointerButton b = PointerButton::primary) {
  return {{x, y}, b, false, {}};
}
event::KeyEvent key(Key k, bool pressed = true, Modifiers m = {}) { return {k, pressed, false, m}; }

// Two corners, giving a 100 x 40 widget centred on (150, 120), the point many of the tests press.
const Rect kButton{{100, 100}, {200, 140}};

// Runs passes with a clock of its own; each pass calls `ui`.
struct Script {
  // Kept across passes, so pointer, focus and widget state carry over from one pass to the next
  // within a test.
  Context ctx;
  double time = 0.0;
  FullOutput pass(std::vector<Event> events, const std::function<void(Context&)>& ui,
                  double dt = 0.1) {
    RawInput in;
    // The clock moves before the pass runs, so `dt` is the time since the previous pass. The first
    // pass with the default step runs at 0.1.
    time += dt;
    in.time = time;
    in.events = std::move(events);
    return ctx.run(std::move(in), ui);
  }
  // One pass with one widget; its response.
  Response widget(std::vector<Event> events, Sense sense = Sense::click_and_drag(),
                  double dt = 0.1, const Rect& rect = kButton) {
    // Filled in by the callback while the pass runs. The id is the same in every pass, which lets
    // the context recognise the widget as the one it saw before.
    Response r;
    pass(std::move(events), [&](Context& c) { r = c.interact(rect, Id::of("button"), sense); }, dt);
    return r;
  }
};

TEST(GuiContext, ClickNeedsPressAndReleaseOnTheWidget) {
  struct Case {
    const char* what;
    std::vector<std::vector<Event>> passes;
    bool clicked;  // on the last pass
  };
  // In the "moved away and back" case the pointer never leaves the widget, as 180 is still inside
  // 100 to 200. The click is lost because the pointer travelled 30 points while pressed, even
  // though it is released where it started.
  const Case cases[] = {
      {"press, then release inside", {{press(150, 120)}, {release(152, 121)}}, true},
      {"press and release in one pass", {{press(150, 120), release(150, 120)}}, true},
      {"released outside", {{press(150, 120)}, {release(250, 120)}}, false},
      {"pressed outside", {{move(250, 120)}, {press(250, 120)}, {move(150, 120)}, {release(150, 120)}}, false},
      {"moved away and back", {{press(150, 120)}, {move(180, 120)}, {release(150, 120)}}, false},
      {"secondary button", {{press(150, 120, PointerButton::secondary)}, {release(150, 120, PointerButton::secondary)}}, false},
  };
  for (const Case& c : cases) {
    Script s;
    s.widget({move(150, 120)});  // the widget exists before the pointer acts
    Response r;
    // Each pass overwrites the response, so only the last one is compared. A click reported too
    // early would not be seen here; the next test covers the press pass.
    for (const auto& events : c.passes) r = s.widget(events);
    EXPECT_EQ(r.clicked, c.clicked) << c.what;
  }
}

TEST(GuiContext, PressFrameReportsButtonDownButNoClick) {
  Script s;
  s.widget({move(150, 120)});
  Response r = s.widget({press(150, 120)});
  EXPECT_TRUE(r.hovered);
  EXPECT_TRUE(r.is_pointer_button_down_on);
  EXPECT_FALSE(r.clicked);
  EXPECT_TRUE(s.ctx.input().pointer_pressed());
  // An assertion that stops the test, since the next line dereferences the optional.
  ASSERT_TRUE(r.interact_pointer_pos);
  EXPECT_EQ(*r.interact_pointer_pos, (Vec2{150, 120}));
  // No events at all: the button counts as down because the context remembers the press, not
  // because an event repeats it.
  r = s.widget({});
  EXPECT_TRUE(r.is_pointer_button_down_on) << "held down";
  r = s.widget({release(150, 120)});
  EXPECT_TRUE(r.clicked);
  // One pass after the release the click is gone and the interaction position is empty again.
  r = s.widget({});
  EXPECT_FALSE(r.clicked);
  EXPECT_FALSE(r.is_pointer_button_down_on);
  EXPECT_FALSE(r.interact_pointer_pos);
}

// Press and release share one pass, so the time between the two clicks is exactly the `dt` of the
// second pass. The cases place the limit between 0.29 and 0.5 seconds. The second click lands one
// point to the side, so the positions need not be equal.
TEST(GuiContext, SecondClickWithinTheDelayIsADoubleClick) {
  struct Case {
    double gap;  // seconds between the clicks
    bool double_clicked;
  };
  for (const Case c : {Case{0.2, true}, Case{0.29, true}, Case{0.5, false}}) {
    Script s;
    s.widget({move(150, 120)});
    Response first = s.widget({press(150, 120), release(150, 120)});
    EXPECT_TRUE(first.clicked);
    EXPECT_FALSE(first.double_clicked);
    Response second = s.widget({press(151, 120), release(151, 120)}, Sense::click_and_drag(), c.gap);
    EXPECT_TRUE(second.clicked) << c.gap;
    EXPECT_EQ(second.double_clicked, c.double_clicked) << c.gap;
    if (c.double_clicked) {
      // Comes only 0.1 seconds after a double click, well within the delay, so the pair must have
      // been used up for this to be a plain click.
      Response third = s.widget({press(151, 120), release(151, 120)}, Sense::click_and_drag(), 0.1);
      EXPECT_FALSE(third.double_clicked) << "a third quick click starts a new pair";
    }
  }
}

// The press is at (110, 110). Moving 3 points stays within click distance, while 20 points from
// the press starts the drag. From then on the widget owns the pointer until the release, wherever
// it goes.
TEST(GuiContext, DragStartsPastTheClickDistanceAndEndsWithoutAClick) {
  Script s;
  s.widget({move(110, 110)});
  Response r = s.widget({press(110, 110)});
  EXPECT_FALSE(r.dragged);
  r = s.widget({move(113, 110)});
  EXPECT_FALSE(r.dragged) << "3 points is still a click";
  r = s.widget({move(130, 110)});
  EXPECT_TRUE(r.drag_started);
  EXPECT_TRUE(r.dragged);
  // The delta is the movement since the previous pass, 130 - 113 = 17, not the 20 points since the
  // press.
  EXPECT_EQ(r.drag_delta, (Vec2{17, 0}));
  r = s.widget({move(400, 300)});  // leaves the widget: the drag continues
  EXPECT_FALSE(r.drag_started);
  EXPECT_TRUE(r.dragged);
  EXPECT_FALSE(r.hovered);
  // From (130, 110) to (400, 300), again counted from the previous pass.
  EXPECT_EQ(r.drag_delta, (Vec2{270, 190}));
  r = s.widget({release(400, 300)});
  EXPECT_TRUE(r.drag_released);
  EXPECT_FALSE(r.dragged);
  // A press that turned into a drag gives no click at its end.
  EXPECT_FALSE(r.clicked);
}

// With no click to tell apart there is no distance to wait for. The pass after the press has no
// events, and the drag is under way all the same.
TEST(GuiContext, DragOnlyWidgetsDragWithoutMoving) {
  Script s;
  s.widget({move(110, 110)}, Sense::drag_only());
  s.widget({press(110, 110)}, Sense::drag_only());
  const Response r = s.widget({}, Sense::drag_only());
  EXPECT_TRUE(r.drag_started);
  EXPECT_TRUE(r.dragged);
}

TEST(GuiContext, HoverOnlyWidgetsNeverTakeClicksOrFocus) {
  Script s;
  Response r = s.widget({move(150, 120)}, Sense::hover());
  EXPECT_TRUE(r.hovered);
  r = s.widget({press(150, 120)}, Sense::hover());
  EXPECT_FALSE(r.is_pointer_button_down_on);
  // Enter arrives together with the release, so neither the pointer nor the keyboard can click a
  // widget that only senses hovering.
  r = s.widget({release(150, 120), key(Key::enter)}, Sense::hover());
  EXPECT_TRUE(r.hovered);
  EXPECT_FALSE(r.clicked);
  EXPECT_FALSE(r.has_focus);
  r = s.widget({move(90, 120)}, Sense::hover());
  EXPECT_FALSE(r.hovered);
}

TEST(GuiContext, TheTopLayerTakesThePointer) {
  const LayerId dialog{Order::foreground, Id::of("dialog")};
  Script s;
  Response below, above;
  auto ui = [&](Context& c) {
    // The dialog registers first but lies above: layers, not call order, decide.
    above = c.interact(kButton, Id::of("ok"), Sense::click_only(), dialog);
    below = c.interact(Rect{{0, 0}, {400, 400}}, Id::of("map"), Sense::click_only());
  };
  // The first pass moves the pointer while the widgets are being registered for the first time.
  // The empty second pass then resolves the hover with both rectangles already known.
  s.pass({move(150, 120)}, ui);
  s.pass({}, ui);
  EXPECT_TRUE(above.hovered);
  EXPECT_FALSE(below.hovered);
  s.pass({press(150, 120)}, ui);
  s.pass({release(150, 120)}, ui);
  EXPECT_TRUE(above.clicked);
  EXPECT_FALSE(below.clicked);
  // (300, 300) is outside the button but inside the 400 x 400 map below it.
  s.pass({move(300, 300)}, ui);
  s.pass({press(300, 300), release(300, 300)}, ui);
  EXPECT_TRUE(below.clicked) << "outside the dialog the lower layer has the pointer";
}

// Sensing only hover does not make a rectangle transparent to the pointer: the cover registers
// later over the button, takes the hover, and the button gets no click.
TEST(GuiContext, AHoverOnlyRectOnTopTakesThePressFromWidgetsBelow) {
  // Within a layer the later rectangle lies on top.
  Script s;
  Response button, cover;
  auto ui = [&](Context& c) {
    button = c.interact(kButton, Id::of("button"), Sense::click_only());
    cover = c.interact(Rect{{0, 0}, {400, 400}}, Id::of("cover"), Sense::hover());
  };
  s.pass({move(150, 120)}, ui);
  s.pass({press(150, 120)}, ui);
  s.pass({release(150, 120)}, ui);
  EXPECT_TRUE(cover.hovered);
  EXPECT_FALSE(button.clicked);
}

// Layers are painted here in the order foreground, middle, background, foreground. Each call draws
// a kind of shape that can be told apart in the output, so the shape types show that layers are
// sorted from the bottom up while calls within one layer keep their order. A line segment comes
// out as a PathShape.
TEST(GuiContext, ShapesComeOutBottomLayerFirst) {
  Context ctx;
  const FullOutput out = ctx.run(RawInput{}, [](Context& c) {
    c.layer_painter({Order::foreground, Id::of("top")}).circle_filled({1, 1}, 1, kWhite);
    c.layer_painter({Order::middle, Id::of("mid")}).rect_filled({{0, 0}, {1, 1}}, 0, kWhite);
    c.layer_painter(LayerId::background()).line_segment({0, 0}, {1, 1}, {1, kWhite});
    c.layer_painter({Order::foreground, Id::of("top")}).rect_filled({{0, 0}, {1, 1}}, 0, kBlack);
  });
  ASSERT_EQ(out.shapes.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<PathShape>(out.shapes[0].shape));
  EXPECT_TRUE(std::holds_alternative<RectShape>(out.shapes[1].shape));
  EXPECT_TRUE(std::holds_alternative<CircleShape>(out.shapes[2].shape));
  EXPECT_EQ(std::get<RectShape>(out.shapes[3].shape).fill, kBlack) << "paint order within a layer";
}

// The widget spans x 100 to 200 but its clip ends at 150, so a pointer at 175 must miss it and one
// at 125 must hit it.
TEST(GuiContext, ClipRectanglesCutPaintingAndPointing) {
  Script s;
  const Rect clip{{100, 100}, {150, 140}};
  Response r;
  FullOutput out;
  auto ui = [&](Context& c) {
    Ui ui(c, LayerId::background(), c.screen_rect(), c.screen_rect());
    Ui list = ui.child(Rect{{100, 100}, {300, 300}}, clip);
    r = list.interact(kButton, Id::of("row"), Sense::click_only());
    // The requested clip is intersected with the one already in force: x 120 to 900 cut to 100 to
    // 150 leaves 120 to 150, and y is cut to 100 to 140. It can narrow the clip but not widen it.
    list.painter().with_clip_rect(Rect{{120, 0}, {900, 900}}).rect_filled(kButton, 0, kWhite);
  };
  out = s.pass({move(175, 120)}, ui);
  EXPECT_FALSE(r.hovered) << "inside the widget, outside its clip";
  ASSERT_EQ(out.shapes.size(), 1u);
  EXPECT_EQ(out.shapes[0].clip, (Rect{{120, 100}, {150, 140}}));
  s.pass({move(125, 120)}, ui);
  EXPECT_TRUE(r.hovered);
}

TEST(GuiContext, KeysAndTextOfAPass) {
  Script s;
  // The second text is one character in two UTF-8 bytes. Text events of a pass are joined in
  // order, without a separator.
  s.pass({key(Key::a), event::Text{"h"}, event::Text{"\xc3\xa9"}}, [](Context&) {});
  const InputState& in = s.ctx.input();
  EXPECT_TRUE(in.key_pressed(Key::a));
  EXPECT_TRUE(in.key_down(Key::a));
  EXPECT_FALSE(in.key_pressed(Key::b));
  EXPECT_EQ(in.text(), "h\xc3\xa9");
  // An empty pass separates what belongs to a single pass, the press and the text, from what
  // lasts, the key being down.
  s.pass({}, [](Context&) {});
  EXPECT_FALSE(s.ctx.input().key_pressed(Key::a)) << "a press belongs to one pass";
  EXPECT_TRUE(s.ctx.input().key_down(Key::a)) << "held until released";
  EXPECT_EQ(s.ctx.input().text(), "");
  s.pass({key(Key::a, false)}, [](Context&) {});
  EXPECT_TRUE(s.ctx.input().key_released(Key::a));
  EXPECT_FALSE(s.ctx.input().key_down(Key::a));
}

TEST(GuiContext, TabMovesFocusAndEnterClicksTheFocusedWidget) {
  Script s;
  Response a, b, c;
  auto ui = [&](Context& ctx) {
    a = ctx.interact({{0, 0}, {10, 10}}, Id::of("a"), Sense::click_only());
    (void)ctx.interact({{0, 20}, {10, 30}}, Id::of("label"), Sense::hover());
    b = ctx.interact({{0, 40}, {10, 50}}, Id::of("b"), Sense::click_only());
    c = ctx.interact({{0, 60}, {10, 70}}, Id::of("c"), Sense::click_only());
  };
  // Registers the widgets, so that the Tab in the next pass has something to move to. With nothing
  // focused, Tab picks the first widget that takes clicks.
  s.pass({}, ui);
  s.pass({key(Key::tab)}, ui);
  EXPECT_TRUE(a.has_focus);
  // Releases the Tab still held from the last pass before pressing it again, so this is a fresh
  // press.
  s.pass({key(Key::tab, false), key(Key::tab)}, ui);
  EXPECT_TRUE(b.has_focus) << "hover-only widgets are skipped";
  s.pass({key(Key::tab, false), key(Key::tab, true, {.shift = true})}, ui);
  EXPECT_TRUE(a.has_focus) << "shift-tab goes back";
  s.pass({key(Key::enter)}, ui);
  EXPECT_TRUE(a.clicked);
  EXPECT_FALSE(b.clicked);
  // A press elsewhere drops the focus; clicking a button does not take it (Enter would click
  // the button again), a widget that wants it asks.
  s.pass({move(5, 65), press(5, 65), release(5, 65)}, ui);
  EXPECT_TRUE(c.clicked);
  EXPECT_TRUE(s.ctx.focused().is_none());
  // Asked for between passes; the response shows it in the next pass.
  s.ctx.request_focus(Id::of("c"));
  s.pass({}, ui);
  EXPECT_TRUE(c.has_focus);
  s.pass({press(5, 65)}, ui);
  EXPECT_TRUE(c.has_focus) << "pressing the focused widget keeps it";
  s.pass({release(5, 65)}, ui);
  // (500, 500) hits none of the widgets, so the press takes the focus away from c.
  s.pass({move(500, 500), press(500, 500), release(500, 500)}, ui);
  EXPECT_TRUE(s.ctx.focused().is_none());
}

// Scroll input in lines and pages is converted to points and summed over the pass: (0, 50) and (3,
// -20) give (3, 30), and half a page of 720 points gives 360. The NaN event has to be dropped
// whole; adding it would turn the sum into NaN and lose the valid 10 points that came before.
TEST(GuiContext, ScrollIsInPointsAndPerPass) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    Vec2 points;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"points add up", {event::Scroll{{0, 50}}, event::Scroll{{3, -20}}}, {3, 30}},
      {"a notch", {event::Scroll{{0, -1}, ScrollUnit::line}}, {0, -kPointsPerScrollLine}},
      {"half a page of a 720-point screen", {event::Scroll{{0, 0.5f}, ScrollUnit::page}}, {0, 360}},
      {"not a number", {event::Scroll{{0, 10}}, event::Scroll{{0, nan}, ScrollUnit::line}}, {0, 10}},
  };
  for (const Case& c : cases) {
    Script s;
    s.pass(c.events, [](Context&) {});
    EXPECT_EQ(s.ctx.input().scroll_delta, c.points) << c.what;
    // The sum starts again from zero, so one wheel movement does not keep scrolling.
    s.pass({}, [](Context&) {});
    EXPECT_EQ(s.ctx.input().scroll_delta, (Vec2{0, 0})) << c.what << ": belongs to one pass";
  }
}

// A value is found by its id together with its type, so a float and a string under the same id do
// not replace each other, and asking for a type that was not stored gives nothing. The pass run in
// between checks that values outlive it.
TEST(GuiContext, MemoryKeepsValuesPerIdAndType) {
  Context ctx;
  const Id table = Id::of("bv-menu-scroll", "servers");
  ctx.memory().insert_temp(table, 12.5f);
  ctx.memory().insert_temp(table, std::string("second type"));
  ctx.memory().insert_temp(Id::of("bv-menu-scroll", "maps"), 3.0f);
  (void)ctx.run(RawInput{}, [](Context&) {});
  EXPECT_EQ(ctx.memory().get_temp<float>(table), 12.5f);
  EXPECT_EQ(ctx.memory().get_temp<std::string>(table), "second type");
  EXPECT_EQ(ctx.memory().get_temp<int>(table), std::nullopt);
  // Same id and same type: this replaces the 12.5 stored earlier.
  ctx.memory().insert_temp(table, 1.0f);
  EXPECT_EQ(ctx.memory().get_temp<float>(table), 1.0f);
  const Id fonts = Id::of("fonts");
  ctx.memory().insert_persisted(fonts, std::string("installed"));
  // Clears temporary values only. Persisted ones are kept apart, so the string under `fonts`
  // survives and is not visible through get_temp either.
  ctx.memory().clear_temp();
  EXPECT_EQ(ctx.memory().get_temp<float>(table), std::nullopt);
  EXPECT_EQ(ctx.memory().get_persisted<std::string>(fonts), "installed") << "not temporary";
  EXPECT_EQ(ctx.memory().get_temp<std::string>(fonts), std::nullopt);
}

TEST(GuiContext, ScaleScreenAndRepaintRequests) {
  Context ctx;
  RawInput in;
  in.screen_rect = Rect{{0, 0}, {1600, 900}};
  in.pixels_per_point = 1.5f;
  // Of several repaint requests the earliest wins, whatever the order of the calls. Without a
  // request the delay is infinite, as the next run shows.
  FullOutput out = ctx.run(in, [](Context& c) {
    c.request_repaint_after(0.25);
    c.request_repaint_after(1.0);
  });
  EXPECT_EQ(out.pixels_per_point, 1.5f);
  EXPECT_EQ(out.repaint_after, 0.25);
  EXPECT_EQ(ctx.screen_rect(), (Rect{{0, 0}, {1600, 900}}));
  ctx.set_pixels_per_point(2.0f);
  out = ctx.run(RawInput{}, [](Context&) {});
  EXPECT_EQ(out.pixels_per_point, 2.0f) << "kept until an input brings another scale";
  EXPECT_TRUE(std::isinf(out.repaint_after));
  // A scale of zero is ignored and the 2.0 set before stays in force.
  in.pixels_per_point = 0.0f;  // refused
  out = ctx.run(in, [](Context&) {});
  EXPECT_EQ(out.pixels_per_point, 2.0f);
}

}  // namespace
