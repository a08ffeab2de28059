// The Options screen's frame and its Display, Graphics, Sound and Controls tabs, through the
// menu frame over the recording fake backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_menu/screens/options.hpp"
#include "screen_harness.hpp"

namespace {

using bv_gui::Key;
using bv_menu::MenuAction;
using bv_menu::Screen;
using bv_menu::SettingsTab;
using bv_menu::backend::DisplayMode;
using bv_menu::backend::MenuSettings;
using bv_menu::testing::ScreenHarness;
namespace ev = bv_menu::testing::ev;
namespace options = bv_menu::screens::options;

// What the fake engine starts with: the settings of fresh preferences.
MenuSettings engine_settings() { return bv_menu::testing::FakeBackend().menu_settings; }

// The screen opened from the main menu on a tab.
struct OptionsScreen : ScreenHarness {
  // The base class has already drawn a main menu frame. The modes are set before Settings opens
  // and are out of order on purpose, so the tests see the screen's own sorting. The closing frame
  // draws the tab once, so a test starts from a settled screen.
  explicit OptionsScreen(SettingsTab tab = SettingsTab::Display) : ScreenHarness(Screen::MainMenu) {
    backend.modes = {{1280, 720}, {1920, 1080}, {1024, 768}};
    state.settings_tab = tab;
    state.open(Screen::Settings);
    frame({});
  }
  // Moves the clock on by a second first, so two clicks in a row are a second apart. The three
  // frames inside one click share one time.
  std::optional<MenuAction> click_at(float x, float y) {
    now += 1.0;
    return click(at(x, y));
  }
  // Row i's centre line and its control (x 396..876): the arrows are 40 wide at each end.
  static float row(std::size_t i) { return 210.0f + 52.0f * static_cast<float>(i); }
  // Aims at the middle of an arrow: 396 + 20 = 416 for left and 876 - 20 = 856 for right. Row 5,
  // for example, is clicked at y 210 + 5 * 52 = 470.
  std::optional<MenuAction> arrow(std::size_t i, bool right) { return click_at(right ? 856.0f : 416.0f, row(i)); }
  // The edits under way, not the engine's settings. state.settings is empty once Back or Apply has
  // closed the screen, so this may be called only while Settings is open.
  MenuSettings& copy() { return *state.settings; }
};

TEST(OptionsRules, ResolutionListWrapsAndUnknownSizesShowTheLargest) {
  const std::vector<DisplayMode> modes{{1920, 1080}, {1280, 720}, {1024, 768}};
  EXPECT_EQ(options::mode_position(modes, {1280, 720}), 1u);
  EXPECT_EQ(options::mode_position(modes, {800, 600}), 0u) << "an unknown size shows the largest mode";
  struct Case {
    std::size_t from;
    int step;
    std::size_t to;
  };
  // The list runs from the largest mode down, so a step of +1 lowers the index towards a larger
  // mode. From 0 it wraps to 2, the smallest, and a step of -1 from 2 wraps back to 0.
  for (const Case c : {Case{0, 1, 2}, Case{2, -1, 0}, Case{1, 1, 0}, Case{1, -1, 2}}) {
    EXPECT_EQ(options::step_mode_position(c.from, c.step, 3), c.to) << c.from << " " << c.step;
  }
  // With a count of zero there is nothing to wrap around, and the position stays 0.
  EXPECT_EQ(options::step_mode_position(0, 1, 0), 0u);
}

TEST(OptionsRules, LooksAreClassicModernOrCustom) {
  const bv_menu::backend::OptionForms forms = bv_menu::testing::FakeBackend().forms;
  MenuSettings s = engine_settings();
  EXPECT_EQ(options::look_of(s), options::Look::Modern);
  s.bloom = 0.1f;
  s.ao_strength = 2.0f;
  EXPECT_EQ(options::look_of(s), options::Look::Modern) << "bloom and the strengths do not count";
  // One switch off its Modern value is enough to make the look Custom, since the other switches
  // still stand as Modern has them.
  s.hdr = false;
  EXPECT_EQ(options::look_of(s), options::Look::Custom);
  const MenuSettings custom = s;
  options::choose_look(s, options::Look::Custom, forms);
  EXPECT_EQ(s, custom) << "Custom changes nothing";
  options::choose_look(s, options::Look::Classic, forms);
  EXPECT_EQ(options::look_of(s), options::Look::Classic);
  EXPECT_FLOAT_EQ(s.bloom, 0.7f);
  EXPECT_FLOAT_EQ(s.dynamic_light_strength, 1.0f) << "the strength itself stays until its row is drawn";
  // Zero is what the lights row leaves behind when it is drawn with the switch off. Choosing
  // Modern has to bring the strength back to the form's first value, or the lights would be
  // switched on at strength zero.
  s.dynamic_light_strength = 0.0f;
  options::choose_look(s, options::Look::Modern, forms);
  EXPECT_EQ(options::look_of(s), options::Look::Modern);
  EXPECT_FLOAT_EQ(s.dynamic_light_strength, 1.0f);
  EXPECT_EQ(s.ssao, 1);
  EXPECT_EQ(s.shadows, 1);
}

TEST(OptionsScreen, ResolutionArrowsWalkTheSortedModesWithTheDesktopMarked) {
  OptionsScreen h;
  EXPECT_TRUE(h.shows("1280 x 720", 24.0f));
  h.copy().resolution = {800, 600};  // not offered
  h.frame({});
  EXPECT_TRUE(h.shows("1920 x 1080  (desktop)", 24.0f));
  // The stored 800 x 600 counts as position 0, the mode on show, so the step starts there: one to
  // the right goes from 0 to 2, which is 1024 x 768.
  h.arrow(0, true);
  EXPECT_EQ(h.copy().resolution, (DisplayMode{1024, 768})) << "right from the largest wraps to the smallest";
  h.arrow(0, false);
  EXPECT_EQ(h.copy().resolution, (DisplayMode{1920, 1080}));
  // With an empty mode list the desktop mode stands in as the single entry. The copy still holds
  // 1920 x 1080 at this point, and the click replaces it.
  h.backend.modes.clear();
  h.backend.desktop = {640, 480};
  h.frame({});
  h.arrow(0, true);
  EXPECT_EQ(h.copy().resolution, (DisplayMode{640, 480})) << "only the desktop mode is offered";
}

TEST(OptionsScreen, FpsLimitStopsAtBothEndsAndKeepsAnUnknownLimitUntilClicked) {
  struct Case {
    std::int32_t stored;
    bool right;
    std::int32_t after;
  };
  // The entries run from 0 (monitor rate) through 30 and up to 144, then -1 (uncapped), and the
  // ends do not wrap. 75 is no entry and counts as the first one, so right gives 30 and left
  // stores 0.
  for (const Case c : {Case{0, false, 0}, Case{-1, true, -1}, Case{144, true, -1}, Case{75, true, 30}, Case{75, false, 0}}) {
    // Each case gets its own screen, so no earlier click affects the stored value.
    OptionsScreen h;
    h.copy().max_fps = c.stored;
    h.frame({});
    EXPECT_EQ(h.copy().max_fps, c.stored) << "drawing alone keeps the value";
    h.arrow(5, c.right);
    EXPECT_EQ(h.copy().max_fps, c.after) << c.stored << " " << c.right;
  }
  OptionsScreen h;
  h.copy().max_fps = 75;
  h.frame({});
  EXPECT_TRUE(h.shows("Monitor rate", 24.0f));
}

TEST(OptionsScreen, UncappedWithVSyncShowsTheHint) {
  OptionsScreen h;
  h.copy().max_fps = -1;
  h.frame({});
  EXPECT_TRUE(h.shows("Turn VSync off to uncap", 22.0f));
  h.click_at(420.0f, OptionsScreen::row(3));  // the VSync box
  EXPECT_FALSE(h.copy().vsync);
  // The frame looked at is the one in which the button was released, so the hint has to go in the
  // same frame that switches VSync off.
  EXPECT_FALSE(h.shows("Turn VSync off to uncap", 22.0f));
}

TEST(OptionsScreen, DrawnRowsClampTheirValues) {
  struct Case {
    SettingsTab tab;
    void (*set)(MenuSettings&);
    bool (*check)(const MenuSettings&);
  };
  // The captureless lambdas convert to plain function pointers. Comparing floats with == works
  // here because clamping yields the bound itself, and 0.5, 1.5 and 2.0 are exact in binary.
  const Case cases[] = {
      {SettingsTab::Display, [](MenuSettings& s) { s.hud_scale = 3.0f; }, [](const MenuSettings& s) { return s.hud_scale == 1.5f; }},
      {SettingsTab::Display, [](MenuSettings& s) { s.hud_scale = 0.1f; }, [](const MenuSettings& s) { return s.hud_scale == 0.5f; }},
      {SettingsTab::Graphics, [](MenuSettings& s) { s.ao_strength = 5.0f; }, [](const MenuSettings& s) { return s.ao_strength == 2.0f; }},
      // Shown as the last entry, kept until the row is changed.
      {SettingsTab::Graphics, [](MenuSettings& s) { s.ssao = 7; }, [](const MenuSettings& s) { return s.ssao == 7; }},
      {SettingsTab::Display, [](MenuSettings& s) { s.shadows = 9; }, [](const MenuSettings& s) { return s.shadows == 9; }},
      // Surface detail changes only when its slider is moved.
      {SettingsTab::Graphics, [](MenuSettings& s) { s.normal_strength = 1.5f; }, [](const MenuSettings& s) { return s.normal_strength == 1.5f; }},
  };
  for (const Case& c : cases) {
    // The tab matters: a value is clamped by the row that draws it, so the case has to open the
    // tab holding that row. The value is set after the constructor's frame and needs the next one
    // to take effect.
    OptionsScreen h(c.tab);
    c.set(h.copy());
    h.frame({});
    EXPECT_TRUE(c.check(h.copy())) << static_cast<int>(c.tab);
  }
}

// The sliders span the ranges the engine gives and the looks take its first values: a form other
// than today's settings moves every one of them.
TEST(OptionsScreen, SlidersAndLooksFollowTheEnginesForms) {
  OptionsScreen h;
  // A form holds the low end, the high end and the first value, in that order. Here 3.0 is pulled
  // down to 2.0 and shown as 200%, and the slider's left edge gives 0.25.
  h.backend.forms.hud_scale = {0.25f, 2.0f, 1.0f};
  h.copy().hud_scale = 3.0f;
  h.frame({});
  EXPECT_FLOAT_EQ(h.copy().hud_scale, 2.0f) << "kept in the engine's range";
  EXPECT_TRUE(h.shows("200%", 24.0f));
  h.click_at(396.0f, OptionsScreen::row(4));  // the HUD slider's low end
  EXPECT_FLOAT_EQ(h.copy().hud_scale, 0.25f);
  EXPECT_TRUE(h.shows("25%", 24.0f));

  OptionsScreen g(SettingsTab::Graphics);
  g.backend.forms.bloom = {0.0f, 0.5f, 0.2f};
  g.backend.forms.dynamic_light_strength = {0.0f, 4.0f, 3.0f};
  g.click_at(520.0f, OptionsScreen::row(0));  // Look: Classic
  EXPECT_FLOAT_EQ(g.copy().bloom, 0.2f);
  // Zeroed so that the 3.0 expected below can come only from the form's first value and not from
  // what the copy already held.
  g.copy().dynamic_light_strength = 0.0f;
  g.click_at(636.0f, OptionsScreen::row(0));  // Look: Modern
  EXPECT_FLOAT_EQ(g.copy().dynamic_light_strength, 3.0f);
}

TEST(OptionsScreen, TheGraphicsWheelScrollsTwoRowsAndTheLightsRowThenAppliesClassic) {
  OptionsScreen h(SettingsTab::Graphics);
  EXPECT_FALSE(h.shows("Dynamic lights", 26.0f)) << "8 of the 10 rows fit";
  h.click_at(520.0f, OptionsScreen::row(0));  // Look: Classic
  EXPECT_EQ(options::look_of(h.copy()), options::Look::Classic);
  EXPECT_FLOAT_EQ(h.copy().dynamic_light_strength, 1.0f);
  // Five turns of 40 points ask for 200, more than the 2 * 52 = 104 that two hidden rows need, so
  // this also checks that scrolling stops at the end. The pointer is put over the list for the
  // wheel to reach it.
  for (int i = 0; i < 5; ++i) h.frame({ev::move(640.0f, 400.0f), ev::wheel(-40.0f)});
  EXPECT_TRUE(h.shows("Dynamic lights", 26.0f));
  EXPECT_TRUE(h.shows("Show FPS", 26.0f));
  EXPECT_FALSE(h.shows("Look", 26.0f));
  EXPECT_FALSE(h.shows("Glass brain jars", 26.0f)) << "at most two rows scroll away";
  EXPECT_FLOAT_EQ(h.copy().dynamic_light_strength, 0.0f) << "drawn, the lights row follows the switch";
  // Scrolled back to the top first, because row(0) is the Look row only while the list is not
  // scrolled.
  for (int i = 0; i < 5; ++i) h.frame({ev::move(640.0f, 400.0f), ev::wheel(40.0f)});
  EXPECT_TRUE(h.shows("Look", 26.0f));
  h.click_at(636.0f, OptionsScreen::row(0));  // Look: Modern
  EXPECT_FLOAT_EQ(h.copy().dynamic_light_strength, 1.0f);
  EXPECT_TRUE(h.copy().dynamic_lights);
}

TEST(OptionsScreen, ApplyHandsEveryFieldOverOnceAndBackDropsTheEdits) {
  OptionsScreen h;
  // From 1280 x 720, position 1, right goes to position 0, the 1920 x 1080 expected after the tab
  // change.
  h.arrow(0, true);
  h.state.settings_tab = SettingsTab::Sound;
  h.frame({});
  // The slider starts at 396 and is 480 wide, so 30 % lies at 396 + 144 = 540. The volume is then
  // compared with a tolerance, as it comes from a pointer position.
  h.click_at(396.0f + 480.0f * 0.3f, OptionsScreen::row(0));  // Master at 30 %
  MenuSettings edited = h.copy();
  EXPECT_NEAR(edited.master_volume, 0.3f, 0.01f);
  EXPECT_EQ(edited.resolution, (DisplayMode{1920, 1080})) << "edits survive a tab change";
  EXPECT_TRUE(h.backend.calls_of("apply_settings").empty());
  h.click_at(140.0f, 671.0f);  // Back
  EXPECT_EQ(h.state.top(), Screen::MainMenu);
  EXPECT_FALSE(h.state.settings);
  EXPECT_TRUE(h.backend.calls_of("apply_settings").empty());
  h.state.open(Screen::Settings);
  h.frame({});
  EXPECT_EQ(h.copy(), engine_settings()) << "reopened on the engine's settings";

  h.copy().master_volume = 0.5f;
  h.copy().resolution = {1920, 1080};
  h.click_at(1140.0f, 671.0f);  // Apply
  EXPECT_EQ(h.backend.calls_of("apply_settings").size(), 1u);
  MenuSettings want = engine_settings();
  want.master_volume = 0.5f;
  want.resolution = {1920, 1080};
  // Compares the whole struct, so a field lost or altered on the way to the engine fails here even
  // though two were edited.
  EXPECT_EQ(h.backend.menu_settings, want);
  EXPECT_EQ(h.state.top(), Screen::MainMenu);
  EXPECT_FALSE(h.state.settings);
}

TEST(OptionsScreen, LeavingWithNothingBelowGoesToTheMainMenuWithoutTheEdits) {
  // Settings is the bottom of the stack here, with no main menu under it as in OptionsScreen. Back
  // must then put the main menu in place and not leave the stack empty.
  ScreenHarness h(Screen::Settings);
  h.state.settings->vsync = false;
  h.now += 1.0;
  h.click(h.at(140.0f, 671.0f));
  EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::MainMenu});
  EXPECT_FALSE(h.state.settings);
}

TEST(OptionsScreen, TabWrapsFromTheLastTabAndModsNeedAModsList) {
  EXPECT_EQ(options::tab_list(false).back(), SettingsTab::GameData);
  EXPECT_EQ(options::tab_list(true).back(), SettingsTab::Mods);
  OptionsScreen h(SettingsTab::Mods);
  // mods_present is an optional, and an empty one does not equal false, so this also proves that
  // the screen has looked for the mods list.
  EXPECT_EQ(h.state.mods_present, false);
  EXPECT_TRUE(h.shows("1280 x 720", 24.0f)) << "no Mods tab: Display is shown";
  h.key(Key::tab);
  EXPECT_EQ(h.state.settings_tab, SettingsTab::Graphics);
  OptionsScreen m(SettingsTab::Mods);
  m.backend.mods_info = bv_menu::backend::ModsInfo{};
  // The answer is remembered in the state, so it has to be cleared for the next frame to ask the
  // backend again.
  m.state.mods_present.reset();
  m.frame({});
  EXPECT_EQ(m.state.mods_present, true);
  m.key(Key::tab);
  // Reaching Display shows that the stored tab was still Mods: drawing Display in its place did
  // not overwrite it. From a stored Display, Tab would have led to Graphics.
  EXPECT_EQ(m.state.settings_tab, SettingsTab::Display);
}

TEST(OptionsScreen, BindingsFillTheLeftColumnFirst) {
  OptionsScreen h(SettingsTab::Controls);
  for (const char* action : {"A1", "A2", "A3", "A4", "A5", "A6", "A7"}) h.backend.bindings.push_back({action, {"K", "L"}});
  h.frame({});
  // Left column from y 436, right column 584 further right; rows 30 apart.
  std::vector<std::pair<float, float>> places;
  // Finds the action labels by their colour and by a band from y 400 to 620, which keeps out other
  // labels on the tab. The first glyph stands for the whole text.
  for (const auto& s : h.last.shapes) {
    const auto* t = std::get_if<bv_gui::TextShape>(&s.shape);
    if (t && !t->glyphs.empty() && t->glyphs.front().color == bv_menu::screens::gfx::kLabelColour &&
        t->glyphs.front().rect.min.y > 400.0f && t->glyphs.front().rect.min.y < 620.0f) {
      places.emplace_back(t->glyphs.front().rect.min.x, t->glyphs.front().rect.min.y);
    }
  }
  ASSERT_EQ(places.size(), 7u);
  std::size_t left = 0;
  // The columns are 584 apart, so x 600 separates them. Seven bindings split into 4 and 3, the odd
  // one going to the left.
  for (const auto& p : places) left += p.first < 600.0f ? 1 : 0;
  EXPECT_EQ(left, 4u);
  EXPECT_TRUE(h.shows("K, L", 22.0f));
}

}  // namespace
