// The Options screen's Game data and Mods tabs, through the menu frame over the recording fake
// backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_menu/screens/options.hpp"
#include "screen_harness.hpp"

namespace {

using bv_menu::MenuAction;
using bv_menu::Screen;
using bv_menu::SettingsTab;
using bv_menu::backend::ModEntry;
using bv_menu::backend::ModsInfo;
using bv_menu::testing::ScreenHarness;
namespace mods_tab = bv_menu::screens::options::mods_tab;

ModEntry mod(std::string id, bool enabled) {
  ModEntry e;
  // The name has to be built before the next line moves the id away; afterwards id no longer holds
  // a usable value.
  e.name = "Mod " + id;
  e.id = std::move(id);
  e.enabled = enabled;
  e.author = "Ann";
  e.version = "1.0";
  return e;
}

// Writes each entry as its id with + or -, so that one comparison checks both the order of the
// list and what is enabled.
std::vector<std::string> ids(const ModsInfo& mods) {
  std::vector<std::string> out;
  for (const ModEntry& e : mods.entries) out.push_back(e.id + (e.enabled ? "+" : "-"));
  return out;
}

// Enabled mods form one block at the front of the list. The toggled entry is taken out and put
// back right behind the enabled ones that remain, which is the correct place in both directions:
// with a, b and c on, switching a off leaves two enabled, so a lands at index 2.
TEST(ModsList, ToggleMovesAModToTheEndOfTheEnabledOnes) {
  struct Case {
    std::vector<ModEntry> entries;
    std::size_t index;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      // Switched on below two disabled mods: directly under the last enabled one.
      {{mod("a", true), mod("b", false), mod("c", false), mod("d", false)}, 3, {"a+", "d+", "b-", "c-"}},
      // Switched off as the first of three: the first disabled one.
      {{mod("a", true), mod("b", true), mod("c", true), mod("d", false)}, 0, {"b+", "c+", "a-", "d-"}},
      {{mod("a", false)}, 0, {"a+"}},
      {{mod("a", true)}, 5, {"a+"}},  // no such entry
  };
  for (const Case& c : cases) {
    ModsInfo mods{c.entries, {}, "/mods"};
    mods_tab::toggle(mods, c.index);
    EXPECT_EQ(ids(mods), c.after);
  }
}

// The Mods tab over the mods a, b, c, loaded and enabled in that order, and the disabled d.
struct ModsScreen : ScreenHarness {
  // The backend's list and the tab have to be set before the frame, because that frame copies the
  // list into state.mods; a later change in the backend is seen only after the copy is dropped.
  ModsScreen() : ScreenHarness(Screen::MainMenu) {
    backend.mods_info = ModsInfo{{mod("a", true), mod("b", true), mod("c", true), mod("d", false)}, {"a", "b", "c"}, "/data/mods"};
    state.settings_tab = SettingsTab::Mods;
    state.open(Screen::Settings);
    frame({});
  }
  // The clock moves on by a second first, so that two clicks in a row on one spot are not taken as
  // a double click. Positions are canvas units, which at() converts.
  std::optional<MenuAction> click_at(float x, float y) {
    now += 1.0;
    return click(at(x, y));
  }
  // Row i of the list: below the band at 226, 44 high; its On box at x 88.
  std::optional<MenuAction> on_box(std::size_t i) { return click_at(88.0f, 248.0f + 44.0f * static_cast<float>(i)); }
  // Selects row i; the detail column follows from the next frame.
  void select(std::size_t i) {
    click_at(400.0f, 248.0f + 44.0f * static_cast<float>(i));
    frame({});
  }
  // These buttons of the detail column act on the selected mod and not on a row, so a test calls
  // select() first to say which mod it means.
  std::optional<MenuAction> up() { return click_at(933.0f, 523.0f); }
  std::optional<MenuAction> down() { return click_at(1131.0f, 523.0f); }
  std::optional<MenuAction> toggle() { return click_at(1032.0f, 461.0f); }
  std::optional<MenuAction> restart() { return click_at(900.0f, 671.0f); }
};

// The note compares the enabled ids, in order, with the ids the game loaded. After a is switched
// off and on again the list is b, c, a: the same mods as a, b, c, but another load order, so a
// restart is still needed until a is moved back to the front.
TEST(ModsTab, TurningAModOffAndOnKeepsTheRestartNoteUntilItIsBackInPlace) {
  ModsScreen h;
  EXPECT_FALSE(h.shows("Changes apply when the game restarts.", 20.0f));
  EXPECT_FALSE(h.restart()) << "no Restart now while the loaded mods are enabled";
  h.on_box(0);
  h.on_box(2);  // a is now the first disabled mod, third in the list
  // Each change sends the full list of enabled ids at once, joined by tabs in load order. Disabled
  // mods are left out, so d does not appear.
  EXPECT_EQ(h.backend.calls_of("set_mods"),
            (std::vector<std::string>{"set_mods(\"b\\tc\")", "set_mods(\"b\\tc\\ta\")"}));
  EXPECT_EQ(ids(*h.state.mods), (std::vector<std::string>{"b+", "c+", "a+", "d-"}));
  EXPECT_TRUE(h.shows("Changes apply when the game restarts.", 20.0f));
  EXPECT_EQ(h.restart(), MenuAction{MenuAction::Restart{}});
  h.select(2);
  EXPECT_EQ(h.state.selected_mod, "a");
  // The first step takes a past c, the second past b: b, c, a becomes b, a, c and then a, b, c.
  // The selection follows the id, so the second click still moves a.
  h.up();
  h.up();
  EXPECT_EQ(ids(*h.state.mods), (std::vector<std::string>{"a+", "b+", "c+", "d-"}));
  EXPECT_EQ(h.backend.calls_of("set_mods").back(), "set_mods(\"a\\tb\\tc\")");
  EXPECT_FALSE(h.shows("Changes apply when the game restarts.", 20.0f));
  EXPECT_FALSE(h.restart());
}

TEST(ModsTab, MoveButtonsStopAtTheEndsOfTheEnabledMods) {
  struct Case {
    std::size_t row;
    bool up;
  };
  // The first entry cannot move up, the last enabled one not down, a disabled one not at all.
  for (const Case c : {Case{0, true}, Case{2, false}, Case{3, true}, Case{3, false}}) {
    // A new screen for each case keeps the recorded calls apart, so an empty list proves that this
    // click sent nothing.
    ModsScreen h;
    h.select(c.row);
    if (c.up) {
      h.up();
    } else {
      h.down();
    }
    EXPECT_TRUE(h.backend.calls_of("set_mods").empty()) << c.row << " " << c.up;
    EXPECT_EQ(ids(*h.state.mods), (std::vector<std::string>{"a+", "b+", "c+", "d-"}));
  }
  // The middle entry is free to move: b goes below c and the backend gets a, c, b. Switching it
  // off then leaves it in place, as it already stands right behind the last enabled mod.
  ModsScreen h;
  h.select(1);
  h.down();
  EXPECT_EQ(h.backend.calls_of("set_mods"), std::vector<std::string>{"set_mods(\"a\\tc\\tb\")"});
  h.toggle();  // b, still selected, is switched off from the detail column
  EXPECT_EQ(ids(*h.state.mods), (std::vector<std::string>{"a+", "c+", "b-", "d-"}));
  // The caption is chosen while drawing, so one more frame is needed before the button offers to
  // enable b again.
  h.frame({});
  EXPECT_TRUE(h.shows("Enable", 25.0f, true));
}

// The two entries are opposites: x has an author and both flags, y has neither version nor author
// and keeps the flags' defaults, so each optional line is seen once present and once absent.
TEST(ModsTab, KindsFactsAndTheExampleNote) {
  ModsScreen h;
  ModEntry example = mod("x", false);
  example.version.clear();
  example.example = true;
  example.affects_gameplay = true;
  ModEntry bare = mod("y", false);
  bare.version.clear();
  bare.author.clear();
  h.backend.mods_info->entries = {example, bare};
  // The tab keeps its own copy of the list; without this reset the frame would go on showing a to
  // d instead of the two new entries.
  h.state.mods.reset();
  h.state.selected_mod = "x";
  h.frame({});
  EXPECT_TRUE(h.shows("Gameplay \u00b7 Example", 26.0f));
  EXPECT_TRUE(h.shows("Mod x", 26.0f)) << "no version: the name alone";
  EXPECT_TRUE(h.shows("by Ann", 20.0f));
  EXPECT_GT(h.texts_coloured(bv_menu::screens::gfx::kWarningColour), 1u) << "the kind cell and the gameplay note";
  EXPECT_GT(h.texts_coloured(bv_menu::screens::gfx::kAccent), 0u) << "the example paragraph";
  h.select(1);
  EXPECT_EQ(h.state.selected_mod, "y");
  EXPECT_TRUE(h.shows("Cosmetic", 26.0f));
  EXPECT_FALSE(h.shows("by Ann", 20.0f));
}

// Leaving the tab throws away the copied list, so that coming back reads the backend again, while
// the selected id lives on by itself and is looked up in the new list.
TEST(ModsTab, AnotherTabDropsTheListAndTheSelectionStays) {
  ModsScreen h;
  h.select(1);
  // This switches a off in the copied list without changing the selection, which stays on b. The
  // fake's own mods_info still has a enabled, so a+ after the return shows that the list was read
  // again and not kept.
  h.on_box(0);
  h.state.settings_tab = SettingsTab::Display;
  h.frame({});
  EXPECT_FALSE(h.state.mods);
  h.state.settings_tab = SettingsTab::Mods;
  h.frame({});
  ASSERT_TRUE(h.state.mods);
  EXPECT_EQ(ids(*h.state.mods), (std::vector<std::string>{"a+", "b+", "c+", "d-"})) << "reloaded from the engine";
  EXPECT_EQ(h.state.selected_mod, "b");
  // An id that matches no entry must not stay selected, as the detail column needs an entry to
  // show.
  h.state.selected_mod = "gone";
  h.frame({});
  EXPECT_EQ(h.state.selected_mod, "a") << "a vanished mod falls back to the first";
}

TEST(ModsTab, WithoutModsOnlyTheFolderButtonRemains) {
  ModsScreen h;
  // Entries and loaded ids are emptied together, so that the two agree and no pending change is
  // left; the copy and the selection in the state have to go as well.
  h.backend.mods_info->entries.clear();
  h.backend.mods_info->active.clear();
  h.state.mods.reset();
  h.state.selected_mod.reset();
  h.frame({});
  EXPECT_FALSE(h.state.selected_mod);
  EXPECT_FALSE(h.shows("Move up", 25.0f, true));
  h.click_at(1032.0f, 585.0f);
  EXPECT_EQ(h.backend.calls_of("open_mods_folder"), std::vector<std::string>{"open_mods_folder()"});
}

// Source folder and import time may both be empty, and a placeholder stands in for the missing
// text. The folder holding the imported data is shown either way.
TEST(GameDataTab, ShowsWhereTheDataCameFromAndAsksForAReimport) {
  ScreenHarness h(Screen::MainMenu);
  h.state.settings_tab = SettingsTab::GameData;
  h.state.open(Screen::Settings);
  h.backend.data_info = {"", "", "/data/openbv/assets"};
  h.frame({});
  EXPECT_TRUE(h.shows("not recorded", 24.0f));
  EXPECT_TRUE(h.shows("/data/openbv/assets", 24.0f));
  EXPECT_TRUE(h.shows("Which folder?", 22.0f, true));
  // The tab reads these values again while it draws, so the new ones appear in the next frame
  // without opening the screen anew.
  h.backend.data_info = {"/games/brimvale", "2026-12-01 10:00", "/data/openbv/assets"};
  h.frame({});
  EXPECT_TRUE(h.shows("/games/brimvale", 24.0f));
  EXPECT_FALSE(h.shows("not recorded", 24.0f));
  h.now += 1.0;
  // The click only returns an action for the caller to carry out; the menu does not change its own
  // screen.
  EXPECT_EQ(h.click(h.at(506.0f, 366.0f)), MenuAction{MenuAction::ReimportGameData{}});
  EXPECT_EQ(h.state.top(), Screen::Settings) << "the engine leaves the menus for the setup page";
}

}  // namespace
