// The main menu, the loading screen and the quit question, driven through the menu frame with
// the recording fake backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_menu/screens/play.hpp"
#include "screen_harness.hpp"

namespace {

using bv_gui::Key;
using bv_gui::Vec2;
using bv_menu::MenuAction;
using bv_menu::Screen;
using bv_menu::testing::ScreenHarness;
namespace ev = bv_menu::testing::ev;

// The centre of mode plate i.
Vec2 plate(const ScreenHarness& h, std::size_t i) { return h.at(250.0f, 189.5f + 115.0f * static_cast<float>(i)); }

TEST(MainMenu, ArrowKeysWrapAndEnterActivatesTheSelectedMode) {
  struct Case {
    std::vector<Key> keys;
    std::vector<Screen> stack;
    bool quick_play;
  };
  // The plates are Solo, quick play, custom game and on-line, at positions 0 to 3. Quick play
  // opens no screen but comes back as an action, so its stack stays at the main menu alone.
  const Case cases[] = {
      {{Key::enter}, {Screen::MainMenu, Screen::Solo}, false},
      {{Key::arrow_down, Key::enter}, {Screen::MainMenu}, true},
      {{Key::arrow_down, Key::arrow_down, Key::space}, {Screen::MainMenu, Screen::CustomGame}, false},
      {{Key::arrow_up, Key::enter}, {Screen::MainMenu, Screen::Online}, false},  // wraps to On-line
      {{Key::arrow_up, Key::arrow_down, Key::enter}, {Screen::MainMenu, Screen::Solo}, false},  // and back
  };
  for (const Case& c : cases) {
    ScreenHarness h(Screen::MainMenu);
    std::optional<MenuAction> last;
    // Keeps the result of the last key's frame alone, which is the one that activates the plate.
    for (Key k : c.keys) last = h.key(k);
    EXPECT_EQ(h.state.stack, c.stack);
    EXPECT_EQ(last == MenuAction{MenuAction::QuickPlay{}}, c.quick_play);
    if (c.stack.size() == 2) {
      EXPECT_EQ(h.state.selected, 0u) << "every screen opened starts at its first row";
    }
  }
}

TEST(MainMenu, OnlineAlwaysRefreshesTheServerListOnEntry) {
  ScreenHarness h(Screen::MainMenu);
  // Leftovers from an earlier visit. Opening On-line has to clear the request flag, or the old
  // server list would count as already asked for, and the focus and notice must not carry over to
  // the new screen.
  h.state.servers_requested = true;
  h.state.focus = 1;
  h.state.notice = "old";
  h.click(plate(h, 3));
  EXPECT_EQ(h.state.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Online}));
  EXPECT_FALSE(h.state.servers_requested);
  EXPECT_EQ(h.state.focus, bv_menu::kNoFocus);
  EXPECT_FALSE(h.state.notice);
}

TEST(MainMenu, HoverSelectsAndPlayActivatesTheSelection) {
  ScreenHarness h(Screen::MainMenu);
  h.frame({ev::move(plate(h, 2).x, plate(h, 2).y)});
  EXPECT_EQ(h.state.selected, 2u);
  EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::MainMenu}) << "hovering never activates";
  h.frame({ev::move(plate(h, 1).x, plate(h, 1).y)});
  // On its way to the Play button the pointer leaves plate 1, so the selection has to outlast the
  // hover for quick play to start.
  EXPECT_EQ(h.click(h.at(1120.0f, 669.0f)), MenuAction{MenuAction::QuickPlay{}});
  EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::MainMenu});
}

TEST(MainMenu, InertUnderADialogNeitherHoverNorKeysChangeTheSelection) {
  ScreenHarness h(Screen::MainMenu);
  // Setting the name is all it takes to have the dialog open; the menu below is still drawn but
  // must take no input.
  h.state.delete_player = "Ace";  // a dialog is open
  h.state.selected = 1;
  h.frame({ev::move(plate(h, 3).x, plate(h, 3).y)});
  h.frame({ev::key(Key::arrow_down)});
  EXPECT_EQ(h.state.selected, 1u);
  EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::MainMenu});
}

TEST(MainMenu, SoloPanelAsksForTheNextLevelsPicture) {
  ScreenHarness h(Screen::MainMenu);
  h.backend.solo.mission = "bv2_1";
  h.backend.solo.level = 7;
  h.backend.solo.title = "Ridge";
  // The constructor's frame has already recorded calls made for the fake's own mission. They are
  // dropped so that the request found below belongs to the mission set here.
  h.backend.calls.clear();
  h.frame({});
  EXPECT_FALSE(h.backend.calls_of("art(Mission(\"bv2_1\"))").empty());
  EXPECT_TRUE(h.shows("Next: level 7  \u00b7  Ridge", 24.0f));
}

TEST(MainMenu, UpdateButtonOnlyWithAReleaseTagAndCommunityOpensTheProjectPage) {
  ScreenHarness h(Screen::MainMenu);
  h.frame({});
  EXPECT_FALSE(h.shows("A new version is out", 20.0f));
  h.backend.update = "v9.9";
  h.frame({});
  EXPECT_TRUE(h.shows("A new version is out", 20.0f));
  h.click(h.at(140.0f, 669.0f));
  EXPECT_EQ(h.backend.calls_of("open_link"),
            std::vector<std::string>{"open_link(\"https://github.com/openbv/openbv\")"});
}

TEST(Loading, ShowsTheLoadOrLoadingAndCancelsWithEscapeOrTheButton) {
  ScreenHarness h(Screen::Loading);
  h.frame({});
  EXPECT_TRUE(h.shows("Loading", 22.0f)) << "the status when no load runs";
  h.backend.load = bv_menu::backend::Loading{"Canyon", "Connecting...", 2.0f};
  h.frame({});
  EXPECT_TRUE(h.shows("Connecting...", 22.0f));
  // Cancelling only returns the action. The stack keeps the loading screen, as the last check
  // shows, so leaving it is up to whoever handles LeaveGame. The button is then clicked at x 990 -
  // 28 - 85 = 877 and y 510 - 46 = 464.
  EXPECT_EQ(h.key(Key::escape), MenuAction{MenuAction::LeaveGame{}});
  // The dialog is 700 x 300 centred: the button row is 46 above its bottom.
  EXPECT_EQ(h.click(h.at(640.0f + 350.0f - 28.0f - 85.0f, 360.0f + 150.0f - 46.0f)), MenuAction{MenuAction::LeaveGame{}});
  EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::Loading});
}

// The progress well's fill: none below half a point, the clamped fraction otherwise.
TEST(ProgressBar, FillsTheClampedFraction) {
  bv_menu::testing::Harness h;
  struct Case {
    float fraction;
    bool filled;
  };
  for (const Case c : {Case{-1.0f, false}, Case{0.0f, false}, Case{0.0001f, false}, Case{0.5f, true},
                       Case{3.0f, true}, Case{std::nanf(""), false}}) {
    // Counts the meshes drawn for a fraction. The empty well may draw some itself, so the count at
    // 0 is the baseline and a fill shows as more than that.
    const auto meshes = [&](float f) {
      return h.pass([&](bv_menu::screens::gfx::Gfx& g) {
                  bv_menu::screens::play::progress_bar(g, {{100, 100}, {700, 112}}, f, 2.0f);
                }).all<bv_gui::Mesh>().size();
    };
    // The bar is 600 wide, so 0.0001 would fill 0.06 points, under the half point needed. 3.0 is
    // clamped and still fills, while NaN draws no fill. The count tells whether there is a fill,
    // not how wide it is.
    EXPECT_EQ(meshes(c.fraction) > meshes(0.0f), c.filled) << c.fraction;
  }
}

TEST(QuitConfirm, EnterQuitsArrowThenEnterStaysAndStayAlwaysCloses) {
  {
    ScreenHarness h(Screen::MainMenu);
    h.state.open(Screen::QuitConfirm);
    // Enter without a move first quits, so Quit is the answer selected when the question opens.
    EXPECT_EQ(h.key(Key::enter), MenuAction{MenuAction::Quit{}});
  }
  {
    ScreenHarness h(Screen::MainMenu);
    h.state.open(Screen::QuitConfirm);
    h.key(Key::arrow_down);
    // No action comes back: staying just takes the question off the stack and uncovers the main
    // menu.
    EXPECT_FALSE(h.key(Key::enter));
    EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::MainMenu});
  }
  {
    ScreenHarness h(Screen::MainMenu);
    h.state.open(Screen::QuitConfirm);
    // 620 x 270 centred; Stay spans 300 to 160 left of the content's right edge.
    const Vec2 stay = h.at(640.0f + 310.0f - 28.0f - 230.0f, 360.0f + 135.0f - 46.0f);
    // The click lands at x 640 + 310 - 28 - 230 = 692, midway between the button's edges at 300
    // and 160 from the right, and y 449.
    EXPECT_FALSE(h.click(stay));
    EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::MainMenu});
  }
  {
    ScreenHarness h(Screen::MainMenu);
    h.state.open(Screen::QuitConfirm);
    // Measured from the same content edge, 70 to the left of it, at x 852, which is to the right
    // of the Stay button.
    EXPECT_EQ(h.click(h.at(640.0f + 310.0f - 28.0f - 70.0f, 360.0f + 135.0f - 46.0f)), MenuAction{MenuAction::Quit{}});
  }
}

}  // namespace
