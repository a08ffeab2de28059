// Player select, the new-player and delete dialogs and the tutorial prompt, driven through the
// menu frame with the recording fake backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_menu/screens/players.hpp"
#include "screen_harness.hpp"

namespace {

using bv_gui::Key;
using bv_gui::Vec2;
using bv_menu::Screen;
using bv_menu::backend::PlayerInfo;
using bv_menu::testing::ScreenHarness;
using bv_menu::testing::ctrl;
using bv_menu::testing::typed;
namespace ev = bv_menu::testing::ev;

// Places on the 1280 x 720 canvas (the test window is the canvas).
constexpr Vec2 kNew{150, 671};
constexpr Vec2 kDelete{360, 671};
constexpr Vec2 kTutorial{560, 671};
constexpr Vec2 kAccept{1130, 671};
constexpr Vec2 kCreate{872, 479};
constexpr Vec2 kNewCancel{697, 479};
constexpr Vec2 kKeep{712, 464};
constexpr Vec2 kConfirmDelete{872, 464};
constexpr Vec2 kPromptSkip{657, 479};
constexpr Vec2 kPromptTutorial{857, 479};

// The other fields are the same for every player, so two lists made here are equal when their
// names are, and a test can compare a whole list.
std::vector<PlayerInfo> named(std::initializer_list<const char*> names) {
  std::vector<PlayerInfo> out;
  for (const char* n : names) out.push_back({n, "1.00", "10", "100"});
  return out;
}

struct Players : ScreenHarness {
  // The base class has already drawn a frame with the fake's own players. The list is replaced,
  // the calls recorded so far are dropped, and another frame lets the screen take in the new
  // players before the test acts.
  explicit Players(std::vector<PlayerInfo> list, std::optional<std::string> current = std::nullopt)
      : ScreenHarness(Screen::PlayerSelect) {
    backend.player_list = std::move(list);
    backend.current = std::move(current);
    backend.calls.clear();
    frame({});
  }
};

TEST(PlayerSelect, WithoutPlayersOnlyTheNewPlayerButtonDoesAnything) {
  Players h({});
  EXPECT_TRUE(h.shows("No players yet - create one", 26.0f));
  for (const Key k : {Key::enter, Key::arrow_down, Key::del}) h.key(k);
  h.frame({ctrl(Key::n)});
  for (const Vec2 button : {kDelete, kTutorial, kAccept}) h.click(button);
  EXPECT_TRUE(h.backend.calls_of("select_player").empty());
  EXPECT_FALSE(h.state.new_player);
  EXPECT_FALSE(h.state.delete_player);
  EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::PlayerSelect});
  h.click(kNew);
  // Compared with an empty string and not just tested for a value: the dialog is open with no
  // text, which differs from no dialog at all.
  EXPECT_EQ(h.state.new_player, std::string());
}

TEST(PlayerSelect, ArrowsWrapAndTheRowStartsAtTheCurrentPlayer) {
  Players h(named({"Ace", "Bee", "Cy"}), "Cy");
  EXPECT_EQ(h.state.selected_player, 2u);
  EXPECT_TRUE(h.state.player_row_set);
  struct Case {
    Key key;
    std::size_t row;
  };
  // The cases build on each other, starting from row 2: down wraps to 0, up wraps back to 2, up
  // goes to 1 and down returns to 2. Reordering them changes the expected rows.
  for (const Case c : {Case{Key::arrow_down, 0}, Case{Key::arrow_up, 2}, Case{Key::arrow_up, 1}, Case{Key::arrow_down, 2}}) {
    h.key(c.key);
    EXPECT_EQ(h.state.selected_player, c.row);
  }
}

TEST(PlayerSelect, OnlyTheCurrentPlayersNameIsInTheAccentColour) {
  Players h(named({"Ace", "Bee", "Cy"}), "Bee");
  h.key(Key::arrow_down);  // off the current player's row, which would draw it bright
  EXPECT_EQ(h.texts_coloured(bv_menu::screens::gfx::kAccent), 1u);
}

TEST(PlayerSelect, AcceptSelectsAndGoesOnByTheOneShotPrompt) {
  struct Case {
    bool prompt_wanted;
    bool slides;
    Screen next;
  };
  // The prompt needs both: it must be wanted and the slides must be there. With either one
  // lacking, accepting goes to the main menu.
  for (const Case c : {Case{false, true, Screen::MainMenu}, Case{true, true, Screen::TutorialPrompt},
                       Case{true, false, Screen::MainMenu}}) {
    Players h(named({"Ace", "Bee"}), "Ace");
    h.backend.tutorial_prompt_wanted = c.prompt_wanted;
    h.backend.slides_available = c.slides;
    h.key(Key::arrow_down);
    h.key(Key::enter);
    EXPECT_EQ(h.backend.calls_of("select_player"), std::vector<std::string>{"select_player(\"Bee\")"});
    // The next screen replaces player select on the stack and is not put on top of it.
    EXPECT_EQ(h.state.stack, std::vector<Screen>{c.next});
  }
}

TEST(PlayerSelect, ARowBeyondAShrunkListIsClampedBeforeUse) {
  Players h(named({"Ace", "Bee", "Cy"}), "Ace");
  h.state.selected_player = 2;
  h.backend.player_list = named({"Ace", "Bee"});
  // Row 2 no longer exists when the click begins. It is brought down to 1, the last row, so Bee is
  // selected and nothing is read past the end of the list.
  h.click(kAccept);
  EXPECT_EQ(h.backend.calls_of("select_player"), std::vector<std::string>{"select_player(\"Bee\")"});
}

TEST(PlayerSelect, TutorialButtonSelectsAndOpensTheSlidesOverTheMainMenu) {
  Players h(named({"Ace", "Bee"}), "Ace");
  h.state.tutorial.started = true;
  h.state.tutorial.slide = 5;
  h.click(kTutorial);
  EXPECT_EQ(h.backend.calls_of("select_player"), std::vector<std::string>{"select_player(\"Ace\")"});
  EXPECT_EQ(h.state.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Tutorial}));
  // The view left at slide 5 is back at its defaults, so the slides start from the beginning. The
  // main menu lies beneath them on the stack.
  EXPECT_EQ(h.state.tutorial, bv_menu::TutorialView{});
}

TEST(PlayerSelect, NoTutorialButtonWithoutTheSlides) {
  Players h(named({"Ace"}), "Ace");
  h.backend.slides_available = false;
  h.click(kTutorial);
  EXPECT_TRUE(h.backend.calls_of("select_player").empty());
}

TEST(PlayerSelect, SixPlayersDisableNewPlayerButCtrlNOpensTheDialogAndCreateIsRefused) {
  Players h(named({"A", "B", "C", "D", "E", "F"}), "A");
  h.click(kNew);
  EXPECT_FALSE(h.state.new_player);
  // The shortcut skips the disabled button, so the limit has to hold again on creation: the
  // backend refuses, and its message becomes the notice.
  h.frame({ctrl(Key::n)});
  ASSERT_EQ(h.state.new_player, std::string());
  h.frame({typed("Gus")});
  h.key(Key::enter);
  EXPECT_EQ(h.state.new_player, "Gus") << "the dialog stays open with the typed name";
  EXPECT_EQ(h.state.notice, "There can be at most 6 players.");
  // The notice was set during the Enter frame, so one more frame is drawn before its text is
  // looked for.
  h.frame({});
  EXPECT_TRUE(h.shows("There can be at most 6 players.", 20.0f)) << "under the field";
}

TEST(PlayerSelect, OnePlayerDisablesDeleteButTheKeyAsksAndTheRefusalShows) {
  Players h(named({"Ace"}), "Ace");
  h.click(kDelete);
  EXPECT_FALSE(h.state.delete_player);
  h.key(Key::del);
  ASSERT_EQ(h.state.delete_player, "Ace");
  // The backend is asked and refuses. Unlike the new-player dialog, which stays open on a refusal,
  // this one closes, and the message appears on player select.
  h.click(kConfirmDelete);
  EXPECT_EQ(h.backend.calls_of("delete_player"), std::vector<std::string>{"delete_player(\"Ace\")"});
  EXPECT_FALSE(h.state.delete_player);
  EXPECT_EQ(h.state.notice, "The last player cannot be deleted.");
  h.frame({});
  EXPECT_TRUE(h.shows("The last player cannot be deleted.", 22.0f));
}

TEST(DeleteDialog, EscapeAndKeepKeepThePlayerDeleteRemovesIt) {
  for (const bool escape : {true, false}) {
    Players h(named({"Ace", "Bee"}), "Ace");
    // Moves off the current player, so the dialog has to name the selected row, Bee, and not Ace.
    h.key(Key::arrow_down);
    h.click(kDelete);
    ASSERT_EQ(h.state.delete_player, "Bee");
    if (escape) {
      h.key(Key::escape);
    } else {
      h.click(kKeep);
    }
    EXPECT_FALSE(h.state.delete_player);
    EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::PlayerSelect}) << "Escape went to the dialog only";
    EXPECT_TRUE(h.backend.calls_of("delete_player").empty());
  }
  Players h(named({"Ace", "Bee"}), "Ace");
  h.state.delete_player = "Bee";
  h.click(kConfirmDelete);
  EXPECT_EQ(h.backend.player_list, named({"Ace"}));
  EXPECT_FALSE(h.state.notice);
}

TEST(NewPlayerDialog, TypingKeepsSixteenPrintableCharacters) {
  struct Case {
    std::vector<bv_gui::Event> events;
    std::string name;
  };
  // The limit counts characters: the second case keeps 16 letters that take 32 bytes in UTF-8.
  // Control characters are dropped one by one, while the text around them stays.
  const Case cases[] = {
      {{typed("abcdefghijklmnopq")}, "abcdefghijklmnop"},                // the 17th is ignored
      {{typed("ÄÖÜäöüßéèêëïîôûç\u00e0")}, "ÄÖÜäöüßéèêëïîôûç"},          // characters, not bytes
      {{typed("a\tb\nc\u0085d\u007f")}, "abcd"},                         // control characters
      {{ev::key(Key::backspace)}, ""},                                   // nothing to remove
      {{typed("abc"), ev::key(Key::backspace)}, "ab"},
      {{ev::key(Key::tab), typed("x")}, "x"},                            // Tab is ignored
  };
  for (const Case& c : cases) {
    Players h(named({"Ace"}), "Ace");
    // The dialog is opened by its state alone and the events arrive in its very first frame, so
    // typing has to work without a click or an earlier frame to give the field focus.
    h.state.new_player = std::string();
    h.frame(c.events);
    EXPECT_EQ(h.state.new_player, c.name);
  }
}

TEST(NewPlayerDialog, CreateTrimsSelectsTheNewRowAndOffersTheTutorialOnce) {
  Players h(named({"Ace", "Bee"}), "Ace");
  h.click(kNew);
  h.frame({typed("  Zed  ")});
  h.click(kCreate);
  // The menu passes the text on with its spaces. The trimming happens in the backend, as the name
  // Zed selected further down shows.
  EXPECT_EQ(h.backend.calls_of("create_player"), std::vector<std::string>{"create_player(\"  Zed  \")"});
  EXPECT_FALSE(h.state.new_player);
  EXPECT_EQ(h.state.selected_player, 2u);
  EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::TutorialPrompt});
  // The prompt was used up: accepting the player later goes straight to the main menu.
  h.state.reset(Screen::PlayerSelect);
  // Accepts the row that creation left selected. Only this one select_player call is recorded, so
  // creating the player made none itself.
  h.key(Key::enter);
  EXPECT_EQ(h.backend.calls_of("select_player"), std::vector<std::string>{"select_player(\"Zed\")"});
  EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::MainMenu});
}

TEST(NewPlayerDialog, RefusalKeepsTheTextAndEscapeOrCancelClosesAndClearsTheMessage) {
  for (const bool escape : {true, false}) {
    Players h(named({"Ace"}), "Ace");
    h.click(kNew);
    // Differs from Ace in case alone, and is still refused as a duplicate.
    h.frame({typed("ace")});
    h.key(Key::enter);
    EXPECT_EQ(h.state.new_player, "ace");
    EXPECT_EQ(h.state.notice, "A player named \"ace\" already exists.");
    if (escape) {
      h.key(Key::escape);
    } else {
      h.click(kNewCancel);
    }
    EXPECT_FALSE(h.state.new_player);
    EXPECT_FALSE(h.state.notice);
    EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::PlayerSelect});
  }
}

TEST(TutorialPrompt, KeysAndButtonsChooseTheTutorialOrTheMainMenu) {
  struct Case {
    std::vector<Key> keys;
    std::optional<Vec2> click;
    std::vector<Screen> stack;
  };
  const std::vector<Screen> tutorial{Screen::MainMenu, Screen::Tutorial};
  const std::vector<Screen> main{Screen::MainMenu};
  // Two choices, the tutorial first. With two entries, up and down from the first both land on the
  // second, and two steps down wrap back to the tutorial.
  const Case cases[] = {
      {{Key::enter}, std::nullopt, tutorial},
      {{Key::arrow_down, Key::enter}, std::nullopt, main},
      {{Key::arrow_up, Key::space}, std::nullopt, main},
      {{Key::arrow_down, Key::arrow_down, Key::enter}, std::nullopt, tutorial},
      {{}, kPromptSkip, main},
      {{}, kPromptTutorial, tutorial},
  };
  for (const Case& c : cases) {
    ScreenHarness h(Screen::TutorialPrompt);
    // A half-watched tutorial, so that the check below can tell a restart from a view that was
    // merely left alone.
    h.state.tutorial.started = true;
    h.state.tutorial.slide = 4;
    for (const Key k : c.keys) h.key(k);
    if (c.click) h.click(*c.click);
    EXPECT_EQ(h.state.stack, c.stack);
    if (c.stack == tutorial) {
      EXPECT_EQ(h.state.tutorial, bv_menu::TutorialView{}) << "the slides start over";
    }
    // The player was settled before the prompt came up, so neither answer may select one again.
    EXPECT_TRUE(h.backend.calls_of("select_player").empty());
  }
}

}  // namespace
