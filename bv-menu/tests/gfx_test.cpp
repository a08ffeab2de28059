// The widget kit's frame record: widget ids, the inert mode, hover tracking and the press sound.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bv_menu/screens/gfx.hpp"

namespace {

using bv_gui::Rect;
using bv_menu::backend::UiSound;
using bv_menu::screens::gfx::Gfx;
using bv_menu::screens::gfx::widget_id;

const Rect kScreen{{0, 0}, {1280, 720}};
// The tests point at (150, 120), the middle of this rectangle.
const Rect kButton{{100, 100}, {200, 140}};

// What a record collected in a pass.
struct Collected {
  // The id value of the tracked widget under the pointer, or zero for none.
  std::uint64_t hovered = 0;
  std::vector<UiSound> sounds;
};

struct Pass {
  bv_gui::Context ctx;
  double time = 0.0;
  // One pass with a record over the screen; `draw` registers the widgets.
  Collected run(std::vector<bv_gui::Event> events, bool inert, const std::function<void(Gfx&)>& draw) {
    bv_gui::RawInput in;
    in.time = time += 0.1;
    in.events = std::move(events);
    // Begun and ended by hand instead of through run(), so the record is still alive after the
    // pass and its findings can be copied out.
    ctx.begin_pass(std::move(in));
    bv_gui::Ui ui(ctx, bv_gui::LayerId::background(), kScreen, kScreen);
    Gfx g(ui, kScreen, kScreen, inert);
    draw(g);
    ctx.end_pass();
    return {g.hovered, g.sounds};
  }
};

bv_gui::event::PointerMoved move(float x, float y) { return {{x, y}}; }
bv_gui::event::PointerButton press(float x, float y) { return {{x, y}, bv_gui::PointerButton::primary, true, {}}; }

TEST(WidgetId, SameValueSameIdAndIndexesTellWidgetsApart) {
  EXPECT_EQ(widget_id("tab", "Play"), widget_id("tab", "Play"));
  // Widgets made in a loop share a name. Without the index they would share an id, and moving
  // between them would not count as a new hover.
  EXPECT_NE(widget_id("master-x", 0u), widget_id("master-x", 1u));
  EXPECT_NE(widget_id("ok"), bv_gui::Id::of("ok")) << "the salt keeps kit ids apart";
  EXPECT_FALSE(widget_id("ok").is_none());
}

TEST(Gfx, TrackedButtonTakesTheHoverAndSoundsOnThePressFrame) {
  Pass p;
  const auto button = [](bool track) {
    return [track](Gfx& g) { g.interact_button(kButton, widget_id("ok"), track); };
  };
  // This pass brings the pointer over the button and its result is ignored. The checks start with
  // the next one, when the button is already known.
  p.run({move(150, 120)}, false, button(true));
  Collected g = p.run({}, false, button(true));
  EXPECT_EQ(g.hovered, widget_id("ok").value());
  EXPECT_TRUE(g.sounds.empty());
  // The sound belongs to the press, so it is due before any release has made a click.
  g = p.run({press(150, 120)}, false, button(true));
  EXPECT_EQ(g.sounds, std::vector<UiSound>{UiSound::AudioButtonDown});

  // The pointer has not moved, so the missing hover comes from the tracking flag alone.
  g = p.run({}, false, button(false));
  EXPECT_EQ(g.hovered, 0u) << "an untracked button (a disabled one) takes no hover";
}

TEST(Gfx, InertRecordSensesHoverButNoClicksIdsOrSounds) {
  Pass p;
  // Holds the response of the latest pass, as `draw` overwrites it each time.
  bv_gui::Response r;
  const auto draw = [&r](Gfx& g) { r = g.interact_button(kButton, widget_id("quit"), true); };
  p.run({move(150, 120)}, true, draw);
  // Press and release on the button in one pass, which would be a click on a live widget, so the
  // absence of one is due to the inert mode.
  Collected g = p.run({press(150, 120), bv_gui::event::PointerButton{{150, 120}, bv_gui::PointerButton::primary, false, {}}},
                true, draw);
  EXPECT_TRUE(r.hovered) << "an inert widget still looks hovered";
  EXPECT_FALSE(r.clicked);
  EXPECT_EQ(g.hovered, 0u);
  EXPECT_TRUE(g.sounds.empty());
}

}  // namespace
