// The menu state's navigation, the requests' debug texts and the shared text and mode helpers.
#include <gtest/gtest.h>

#include <limits>

#include "bv_menu/menu.hpp"

namespace {

using bv_menu::MenuAction;
using bv_menu::MenuState;
using bv_menu::Screen;
using bv_menu::backend::DisplayMode;

// A state built directly, through pause() or through at() holds exactly one screen, so there is a
// top screen to draw before anything has been opened.
TEST(MenuState, StartsOnItsScreenWithTheTablesInitialValues) {
  const MenuState s;
  EXPECT_EQ(s.stack, std::vector<Screen>{Screen::PlayerSelect});
  EXPECT_EQ(MenuState::pause().stack, std::vector<Screen>{Screen::Pause});
  EXPECT_EQ(MenuState::at(Screen::Results).stack, std::vector<Screen>{Screen::Results});
  EXPECT_TRUE(s.internet);
  EXPECT_EQ(s.focus, bv_menu::kNoFocus);
  EXPECT_EQ(s.server_sort.column, 0u);
  EXPECT_FALSE(s.server_sort.descending);  // the browser starts by name, A first
  EXPECT_EQ(s.join_team, bv_menu::backend::Team::Auto);
  EXPECT_EQ(s.settings_tab, bv_menu::SettingsTab::Display);
  EXPECT_FALSE(s.tutorial.started);
}

// The three moves share the clearing of selected and notice, and differ in the rest: open pushes a
// screen, back pops one and also drops the edited settings, reset replaces the whole stack but
// leaves the settings alone.
TEST(MenuState, OpenBackAndResetApplyTheNavigationReset) {
  MenuState s = MenuState::at(Screen::MainMenu);
  s.selected = 3;
  s.notice = "oops";
  s.open(Screen::Settings);
  EXPECT_EQ(s.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Settings}));
  EXPECT_EQ(s.selected, 0u);
  EXPECT_FALSE(s.notice);

  // These fields are filled again because open has just cleared selected and notice; without
  // values other than the defaults, the checks after back would pass even if back cleared nothing.
  s.settings = bv_menu::backend::MenuSettings{};
  s.selected = 2;
  s.notice = "x";
  EXPECT_TRUE(s.back());
  EXPECT_EQ(s.stack, std::vector<Screen>{Screen::MainMenu});
  EXPECT_EQ(s.selected, 0u);
  EXPECT_FALSE(s.notice);
  EXPECT_FALSE(s.settings) << "back drops unapplied option changes";

  // back has dropped the settings, so a fresh object is needed to show that two opens and a reset
  // keep it. The stack is three screens deep by then, which shows that reset removes all of them
  // and not just the top one.
  s.settings = bv_menu::backend::MenuSettings{};
  s.open(Screen::Solo);
  s.open(Screen::HighScores);
  s.selected = 1;
  s.reset(Screen::Loading);
  EXPECT_EQ(s.stack, std::vector<Screen>{Screen::Loading});
  EXPECT_EQ(s.selected, 0u);
  EXPECT_TRUE(s.settings) << "reset keeps the options being edited";
}

// With one screen left, back returns false before it clears anything: selection, notice and edited
// settings survive, unlike after a back that pops. A caller can use the result to decide what
// leaving the last screen means.
TEST(MenuState, BackOnOneScreenChangesNothing) {
  MenuState s = MenuState::at(Screen::MainMenu);
  s.selected = 2;
  s.notice = "kept";
  s.settings = bv_menu::backend::MenuSettings{};
  EXPECT_FALSE(s.back());
  EXPECT_EQ(s.stack, std::vector<Screen>{Screen::MainMenu});
  EXPECT_EQ(s.selected, 2u);
  EXPECT_EQ(s.notice, "kept");
  EXPECT_TRUE(s.settings);
}

// An empty name is a valid start for the dialog, and a second call replaces the text of the first
// instead of adding to it.
TEST(MenuState, NewPlayerDialogOpensWithACopyOfTheName) {
  MenuState s;
  s.show_new_player_dialog("");
  EXPECT_EQ(s.new_player, "");
  s.show_new_player_dialog("Zed");
  EXPECT_EQ(s.new_player, "Zed");
}

TEST(MenuAction, DebugTextNeverShowsAPassword) {
  const MenuAction join{MenuAction::Join{"10.0.0.1:28000", "hunter2", bv_menu::backend::Team::Blue}};
  EXPECT_EQ(bv_menu::debug_text(join),
            "Join { address: \"10.0.0.1:28000\", password: <set>, team: Blue }");
  const MenuAction open{MenuAction::Join{"a", "", bv_menu::backend::Team::Auto}};
  EXPECT_EQ(bv_menu::debug_text(open), "Join { address: \"a\", password: <none>, team: Auto }");

  // The host request carries its password one level deeper, in a struct of its own. The search
  // uses just the beginning of the password, so a shortened print of it would be caught as well.
  bv_menu::backend::HostGame host;
  host.name = "Den";
  host.password = "s3cret-pass";
  host.game.mission = "bv1_5";
  host.game.bots = {{"Hum [Bot]", bv_menu::backend::BotSkill::Gold, 2, bv_menu::backend::Team::Green}};
  const std::string text = bv_menu::debug_text(MenuAction{MenuAction::Host{host}});
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_NE(text.find("password: <set>"), std::string::npos) << text;
  EXPECT_NE(text.find("mission: \"bv1_5\""), std::string::npos) << text;
  EXPECT_NE(text.find("Hum [Bot]"), std::string::npos) << text;

  // Actions with a single value print it in round brackets, texts in quotes and numbers bare; an
  // action without a value prints its name alone.
  EXPECT_EQ(bv_menu::debug_text(MenuAction{MenuAction::StartSoloAt{4}}), "StartSoloAt(4)");
  EXPECT_EQ(bv_menu::debug_text(MenuAction{MenuAction::CallVote{"m2"}}), "CallVote(\"m2\")");
  EXPECT_EQ(bv_menu::debug_text(MenuAction{MenuAction::Resume{}}), "Resume");
}

// A tag runs from a "<" to the next ">". In "<a>x<b" the first tag goes, but the last "<" finds no
// ">" after it, so the rest stays as written.
TEST(StripTags, RemovesClosedTagsAndKeepsALoneOpeningSign) {
  const std::pair<const char*, const char*> cases[] = {
      {"<b>word</b>", "word"},
      {"a < b", "a < b"},
      {"x <y", "x <y"},
      {"<<a>b", "b"},           // no nesting: the first "<" to the first ">"
      {"a<b>c>d", "ac>d"},      // a later lone ">" stays
      {"<a>x<b", "x<b"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(bv_menu::strip_tags(in), want) << in;
}

TEST(StripMarkup, KeepsTabsLineFeedsAndHighCharactersAndDropsOtherControls) {
  // The tag goes first; of the remaining text the carriage return and the character 1 are dropped,
  // while tab, line feed, character 0x7f and both bytes of the accented letter stay.
  EXPECT_EQ(bv_menu::strip_markup("<c1>a\tb\r\nc\x01\x7f" "\xc3\xa9"), "a\tb\nc\x7f" "\xc3\xa9");
}

// The second argument is a mode that joins the list under the same filter, so the result holds it
// even when the list of modes is empty.
TEST(SortedModes, FiltersSortsAndDeduplicates) {
  const std::vector<DisplayMode> none;
  EXPECT_EQ(bv_menu::sorted_modes(none, {800, 600}), (std::vector<DisplayMode>{{800, 600}}));
  // One line below 480 is enough to be filtered out, and the added mode gets no exception, so the
  // result can be empty and a caller must allow for that.
  EXPECT_TRUE(bv_menu::sorted_modes(none, {640, 479}).empty());

  // The order is larger width first, then larger height: 1024 x 768 comes before 1024 x 600. The
  // second 800 x 600 and the repeated 1024 x 768 from the second argument collapse into one entry
  // each, and 640 x 479 and 320 x 240 fall out.
  const std::vector<DisplayMode> modes{{800, 600}, {1024, 600}, {640, 479}, {1280, 720},
                                       {800, 600}, {1024, 768}, {320, 240}};
  EXPECT_EQ(bv_menu::sorted_modes(modes, {1024, 768}),
            (std::vector<DisplayMode>{{1280, 720}, {1024, 768}, {1024, 600}, {800, 600}}));
}

}  // namespace
