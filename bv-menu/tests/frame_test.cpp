// The menu frame against the recording fake backend with stub screens: hover and press sounds,
// the chrome's tabs and Quit, the dispatch table, the modal overlays and their precedence, the
// Escape rules, the quit prompt, the script-message dialog, the Garage, and the list and text
// keys.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bv_menu/menu.hpp"
#include "bv_menu/screens/chrome.hpp"
#include "bv_menu/testing/drawn.hpp"
#include "bv_menu/testing/fake_backend.hpp"
#include "widget_harness.hpp"

namespace {

using bv_gui::Key;
using bv_gui::Rect;
using bv_gui::Vec2;
using bv_menu::MenuAction;
using bv_menu::MenuState;
using bv_menu::Screen;
using bv_menu::backend::UiSound;
using bv_menu::screens::ScreenFunctions;
using bv_menu::testing::FakeBackend;
namespace gfx = bv_menu::screens::gfx;
namespace screens = bv_menu::screens;

using bv_menu::testing::ev::key;
// These three take a point, so a tab's centre or a spot worked out from the canvas can be passed
// straight to the event makers.
bv_gui::event::PointerMoved move(Vec2 p) { return bv_menu::testing::ev::move(p.x, p.y); }
bv_gui::event::PointerButton press(Vec2 p) { return bv_menu::testing::ev::press(p.x, p.y); }
bv_gui::event::PointerButton release(Vec2 p) { return bv_menu::testing::ev::release(p.x, p.y); }

// Stub screens: each records its name when drawn, answers the action set for it, and runs the
// hook set for it (to act on the state as a real screen would).
struct Stubs {
  // In call order, which is how the tests see what lies under what. Menu::frame clears it first,
  // so it describes the latest frame alone.
  std::vector<std::string> drawn;
  // Keyed by the names given in functions(). An entry stays until a test removes it, so it answers
  // again in later frames.
  std::map<std::string, MenuAction> answers;
  std::map<std::string, std::function<void(MenuState&)>> hooks;
  // Written by the stubs made with `full`, from the record they draw with. The other stubs leave
  // it as it was and no frame resets it, so it means something only after a full screen has been
  // drawn.
  bool inert_seen = false;

  // The name is recorded before the hook runs, and the hook runs before the answer is looked up,
  // so one stub can both change the state and return an action in the same frame.
  std::optional<MenuAction> hit(const std::string& name, MenuState& state) {
    drawn.push_back(name);
    if (const auto h = hooks.find(name); h != hooks.end()) h->second(state);
    if (const auto a = answers.find(name); a != answers.end()) return a->second;
    return std::nullopt;
  }

  // The lambdas hold a pointer to this object, so the stubs must stay in place for as long as the
  // returned table is used.
  ScreenFunctions functions() {
    ScreenFunctions f;
    const auto full = [this](std::string name) {
      return [this, name](gfx::Gfx& g, MenuState& s, bv_menu::backend::MenuBackend&) {
        inert_seen = g.inert;
        return hit(name, s);
      };
    };
    // For the entries whose signature has no backend. These do not touch inert_seen.
    const auto state_only = [this](std::string name) {
      return [this, name](gfx::Gfx&, MenuState& s) { return hit(name, s); };
    };
    f.player_select = full("player_select");
    f.tutorial_prompt = state_only("tutorial_prompt");
    f.tutorial = full("tutorial");
    f.main_menu = full("main_menu");
    f.solo = full("solo");
    f.high_scores = full("high_scores");
    // Loading and results are handed no MenuState, so they can't go through hit(): hooks and
    // answers set under their names have no effect.
    f.loading = [this](gfx::Gfx&, bv_menu::backend::MenuBackend&) {
      drawn.push_back("loading");
      return std::optional<MenuAction>{};
    };
    f.custom_game = full("custom_game");
    f.online = full("online");
    f.settings = full("settings");
    f.help = full("help");
    f.credits = full("credits");
    f.quit_confirm = state_only("quit_confirm");
    f.pause = full("pause");
    f.results = [this](gfx::Gfx&, bv_menu::backend::MenuBackend&) {
      drawn.push_back("results");
      return std::optional<MenuAction>{};
    };
    f.vote_map = full("vote_map");
    f.new_player_dialog = [this](bv_gui::Context&, MenuState& s, bv_menu::backend::MenuBackend&) {
      return hit("new_player_dialog", s);
    };
    // This entry returns nothing, so an answer set for it is dropped here. The masters dialog
    // below is the same, while the new player and password dialogs pass theirs on.
    f.delete_dialog = [this](bv_gui::Context&, MenuState& s, bv_menu::backend::MenuBackend&) {
      hit("delete_dialog", s);
    };
    f.password_dialog = [this](bv_gui::Context&, MenuState& s) { return hit("password_dialog", s); };
    f.masters_dialog = [this](bv_gui::Context&, MenuState& s, bv_menu::backend::MenuBackend&) {
      hit("masters_dialog", s);
    };
    return f;
  }
};

// A menu driven frame by frame with scripted input.
struct Menu {
  bv_gui::Context ctx;
  FakeBackend backend;
  MenuState state = MenuState::at(Screen::MainMenu);
  Stubs stubs;
  // Must be declared after `stubs`: members are initialised in order of declaration, and this one
  // is built from it.
  ScreenFunctions functions = stubs.functions();
  // Seconds of the scripted clock. It grows by 0.05 with each frame, so the context sees time move
  // forward.
  double time = 0.0;

  Menu() { frame({}); }  // the first frame installs the fonts and draws nothing

  // Runs one pass of the whole menu and returns what it asks of its caller. The drawn names and
  // the sounds are cleared first, but the backend's list of calls keeps growing, so a test that
  // wants the calls of one frame clears them itself.
  std::optional<MenuAction> frame(std::vector<bv_gui::Event> events) {
    stubs.drawn.clear();
    backend.sounds_played.clear();
    bv_gui::RawInput in;
    in.time = time += 0.05;
    in.events = std::move(events);
    std::optional<MenuAction> result;
    ctx.run(std::move(in), [&](bv_gui::Context& c) { result = state.ui(c, backend, functions); });
    return result;
  }
  // Moves onto the point, then presses and releases there: a click, three frames.
  std::optional<MenuAction> click(Vec2 at) {
    // The results of the move and press frames are thrown away. What the caller gets, and what
    // `drawn` and the sounds hold afterwards, belong to the release frame.
    frame({move(at)});
    frame({press(at)});
    return frame({release(at)});
  }

  // Where the chrome puts the tabs for the current player.
  screens::TabLayout tabs() {
    // Lays out the chrome in a pass of its own, without events and without moving the clock, so
    // asking for a position does not use up a scripted frame.
    screens::TabLayout layout;
    bv_gui::RawInput in;
    in.time = time;
    ctx.run(std::move(in), [&](bv_gui::Context& c) {
      // A throwaway state, so this extra pass leaves the stack and selection under test alone.
      MenuState scratch;
      screens::frame(c, scratch, 0, true, [&](gfx::Gfx& g) {
        const auto player = backend.current_player();
        // The tabs start from the right edge of the logo, which is drawn with the player's name.
        // Positions therefore have to be asked for again after the current player changes.
        const Rect logo = g.top_logo(player ? *player : "No player", std::nullopt);
        layout = screens::tab_layout(g, logo.max.x);
      });
    });
    return layout;
  }
  Vec2 tab(std::size_t i) { return tabs().rects[i].center(); }
  Rect canvas() const { return screens::canvas(ctx.screen_rect()); }
  // A point inside Quit, measured from the top right corner. 54 down is the middle of the tab row,
  // which runs from 29 to 79.
  Vec2 quit() const { return {canvas().max.x - 96.0f, canvas().min.y + 54.0f}; }
};

TEST(MenuFrame, FirstFrameInstallsTheFontsAndDrawsNothing) {
  // Built by hand because Menu's constructor already spends the first frame, which is the one
  // examined here.
  bv_gui::Context ctx;
  FakeBackend backend;
  MenuState state = MenuState::at(Screen::MainMenu);
  Stubs stubs;
  const ScreenFunctions f = stubs.functions();
  bv_gui::FullOutput out = ctx.run({}, [&](bv_gui::Context& c) { EXPECT_FALSE(state.ui(c, backend, f)); });
  EXPECT_TRUE(stubs.drawn.empty());
  EXPECT_TRUE(out.shapes.empty());
  // A delay of zero asks for the next pass at once, so the empty first frame is not left standing
  // until some input arrives.
  EXPECT_EQ(out.repaint_after, 0.0);
  ctx.run({}, [&](bv_gui::Context& c) { state.ui(c, backend, f); });
  EXPECT_EQ(stubs.drawn, std::vector<std::string>{"main_menu"});
}

TEST(MenuFrame, HoverSoundsOncePerNewlyHoveredWidgetAndBeforeThePress) {
  Menu m;
  const Vec2 garage = m.tab(1);
  // The pointer arrives and the sound is due in the same frame, since frame() empties the list
  // before each pass.
  m.frame({move(garage)});
  EXPECT_EQ(m.backend.sounds_played, std::vector<UiSound>{UiSound::AudioButtonOver});
  for (int i = 0; i < 3; ++i) {
    m.frame({});
    EXPECT_TRUE(m.backend.sounds_played.empty()) << "still the same widget";
  }
  // A point away from the tabs. Leaving must also forget the hovered widget, or coming back to the
  // same tab below would be silent.
  m.frame({move({640, 400})});
  EXPECT_TRUE(m.backend.sounds_played.empty());
  // Back onto it and pressed in one frame: the hover sound first, then the press.
  m.frame({move(garage), press(garage)});
  EXPECT_EQ(m.backend.sounds_played, (std::vector<UiSound>{UiSound::AudioButtonOver, UiSound::AudioButtonDown}));
}

TEST(MenuFrame, TabClicksChangeTheStackInTheFrameAndDrawTheNewScreenNext) {
  Menu m;
  const Vec2 options = m.tab(3);
  m.frame({move(options)});
  m.frame({press(options)});
  // The change comes on the release. Settings is pushed over the main menu instead of replacing
  // it, so there is a screen to go back to.
  m.frame({release(options)});
  EXPECT_EQ(m.state.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Settings}));
  EXPECT_TRUE(m.stubs.drawn.empty()) << "no screen is drawn in the frame of the change";
  m.frame({});
  EXPECT_EQ(m.stubs.drawn, std::vector<std::string>{"settings"});

  // The active tab redraws its screen and leaves the stack alone.
  m.click(m.tab(3));
  // Had the click opened the screen again, the stack would hold Settings twice.
  EXPECT_EQ(m.state.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Settings}));
  EXPECT_EQ(m.stubs.drawn, std::vector<std::string>{"settings"});

  // "Play" on Solo (its active tab) does nothing; on the Garage it goes back to the main menu.
  m.state.reset(Screen::MainMenu);
  // Solo counts as part of "Play", so with Solo on top tab 0 is the active one and a click on it
  // must keep the stack.
  m.state.open(Screen::Solo);
  m.click(m.tab(0));
  EXPECT_EQ(m.state.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Solo}));
  m.state.open(Screen::Garage);
  // Set to a value other than zero so the check below can tell that going back to the main menu
  // also puts the selection on the first entry.
  m.state.selected = 2;
  m.click(m.tab(0));
  EXPECT_EQ(m.state.stack, std::vector<Screen>{Screen::MainMenu});
  EXPECT_EQ(m.state.selected, 0u);
}

TEST(MenuFrame, WithoutAProfileTheTabsAreDisabledAndEscapeAsksToQuit) {
  Menu m;
  // Done before the tab is looked up, so that the position matches the chrome as drawn for "No
  // player".
  m.backend.current.reset();
  m.state.reset(Screen::PlayerSelect);
  m.click(m.tab(0));
  EXPECT_EQ(m.state.stack, std::vector<Screen>{Screen::PlayerSelect});
  EXPECT_TRUE(m.backend.sounds_played.empty()) << "a disabled tab takes no hover";
  m.frame({key(Key::escape)});
  // With no profile there is no main menu to go back to, so Escape puts the quit prompt over the
  // player selection.
  EXPECT_EQ(m.state.stack, (std::vector<Screen>{Screen::PlayerSelect, Screen::QuitConfirm}));
}

TEST(MenuFrame, QuitOpensThePromptOverTheScreenBeneath) {
  Menu m;
  m.state.open(Screen::Online);
  // Would be returned by any frame that draws the online screen, so an empty result from the click
  // shows that the release frame did not draw it.
  m.stubs.answers["online"] = MenuAction{MenuAction::Join{"a", "", {}}};
  EXPECT_FALSE(m.click(m.quit())) << "the screen is not drawn in the frame of the click";
  EXPECT_EQ(m.state.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Online, Screen::QuitConfirm}));

  // The prompt is on the stack while this runs, yet the screen finds itself on top: the frame
  // hides the prompt while it draws what is beneath. Opening Help from here must leave no trace.
  m.stubs.hooks["online"] = [](MenuState& s) {
    EXPECT_EQ(s.top(), Screen::Online) << "the screen below sees itself on top";
    s.open(Screen::Help);
  };
  m.stubs.answers["quit_confirm"] = MenuAction{MenuAction::Quit{}};
  const auto result = m.frame({});
  EXPECT_EQ(m.stubs.drawn, (std::vector<std::string>{"online", "quit_confirm"}));
  EXPECT_TRUE(m.stubs.inert_seen) << "the screen under the prompt is inert";
  // Both stubs answer in this frame, the screen with Join and the prompt with Quit, and just one
  // can be returned.
  EXPECT_EQ(result, (MenuAction{MenuAction::Quit{}})) << "the prompt's answer, not the screen's";
  EXPECT_EQ(m.state.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Online, Screen::QuitConfirm}))
      << "what the screen did to the stack is put back";

  // Alone on the stack the prompt stands over the chrome only.
  m.state.reset(Screen::QuitConfirm);
  m.frame({});
  EXPECT_EQ(m.stubs.drawn, std::vector<std::string>{"quit_confirm"});
}

TEST(MenuFrame, QuitDoesNothingWhileADialogIsOpen) {
  Menu m;
  // Naming a player to delete is what opens the delete dialog. The click then lands on an inert
  // chrome, so the stack does not gain the prompt.
  m.state.delete_player = "Ace";
  m.click(m.quit());
  EXPECT_EQ(m.state.stack, std::vector<Screen>{Screen::MainMenu});
  EXPECT_EQ(m.stubs.drawn, (std::vector<std::string>{"main_menu", "delete_dialog"}));
  EXPECT_TRUE(m.stubs.inert_seen);
}

TEST(MenuFrame, OneDialogAtATimeInOrderOfPrecedence) {
  struct Case {
    std::function<void(MenuState&)> open;
    std::string dialog;
    // False for the dialogs whose functions return nothing: their stub's answer can't reach the
    // caller, and the answer of the inert screen must not take its place.
    bool result_passes;
  };
  // Each case opens a dialog, the first three together with others that must wait. The first holds
  // back delete and password, the second and third hold back masters, and the last shows masters
  // by itself.
  const std::vector<Case> cases{
      {[](MenuState& s) { s.new_player = ""; s.delete_player = "Ace"; s.password_prompt = bv_menu::PasswordPrompt{}; }, "new_player_dialog", true},
      {[](MenuState& s) { s.delete_player = "Ace"; s.masters = bv_menu::MastersEdit{}; }, "delete_dialog", false},
      {[](MenuState& s) { s.password_prompt = bv_menu::PasswordPrompt{}; s.masters = bv_menu::MastersEdit{}; }, "password_dialog", true},
      {[](MenuState& s) { s.masters = bv_menu::MastersEdit{}; }, "masters_dialog", false},
  };
  for (const Case& c : cases) {
    Menu m;
    c.open(m.state);
    m.stubs.answers[c.dialog] = MenuAction{MenuAction::QuickPlay{}};
    // A decoy: the screen under a dialog is still drawn and still answers, but StartSolo must not
    // come out in any of the cases.
    m.stubs.answers["main_menu"] = MenuAction{MenuAction::StartSolo{}};
    const auto result = m.frame({key(Key::escape)});
    EXPECT_EQ(m.stubs.drawn, (std::vector<std::string>{"main_menu", c.dialog})) << c.dialog;
    EXPECT_TRUE(m.stubs.inert_seen) << c.dialog;
    EXPECT_EQ(result.has_value(), c.result_passes) << c.dialog;
    if (result) {
      EXPECT_TRUE(result->is<MenuAction::QuickPlay>()) << c.dialog;
    }
    EXPECT_EQ(m.state.stack, std::vector<Screen>{Screen::MainMenu}) << "Escape belongs to the dialog";
  }
}

TEST(MenuFrame, EscapeRuleByTopScreen) {
  struct Case {
    // The screens from bottom to top. The last one decides the rule.
    std::vector<Screen> stack;
    bool player;
    std::vector<Screen> after;
    // Whether Escape is answered with Resume. In the rows where it is, the stack stays as it was
    // and the caller has to act.
    bool resume;
  };
  using S = Screen;
  // Usually the top screen is popped: high scores over Solo leave Solo. A lone Credits has nothing
  // beneath, so it is replaced by the main menu. The tutorial prompt takes the tutorial below it
  // along. Loading and results ignore the key, and a lone player selection leads to the main menu
  // or the quit prompt depending on whether there is a player.
  const std::vector<Case> cases{
      {{S::PlayerSelect}, false, {S::PlayerSelect, S::QuitConfirm}, false},
      {{S::MainMenu, S::PlayerSelect}, true, {S::MainMenu}, false},
      {{S::PlayerSelect}, true, {S::MainMenu}, false},
      {{S::MainMenu, S::Tutorial, S::TutorialPrompt}, true, {S::MainMenu}, false},
      {{S::MainMenu}, true, {S::MainMenu, S::QuitConfirm}, false},
      {{S::Loading}, true, {S::Loading}, false},
      {{S::Results}, true, {S::Results}, false},
      {{S::Pause}, true, {S::Pause}, true},
      {{S::VoteMap}, true, {S::VoteMap}, true},
      {{S::MainMenu, S::Solo, S::HighScores}, true, {S::MainMenu, S::Solo}, false},
      {{S::Credits}, true, {S::MainMenu}, false},
      {{S::MainMenu, S::Garage}, true, {S::MainMenu}, false},
  };
  for (const Case& c : cases) {
    Menu m;
    if (!c.player) m.backend.current.reset();
    // Assigned directly, so a case can start from any stack without going through the menu's own
    // navigation.
    m.state.stack = c.stack;
    const auto result = m.frame({key(Key::escape)});
    EXPECT_EQ(m.state.stack, c.after) << bv_menu::name(c.stack.back());
    // Compared in both directions, so a Resume from a row that does not expect one fails as well.
    EXPECT_EQ(result == MenuAction{MenuAction::Resume{}}, c.resume) << bv_menu::name(c.stack.back());
  }
}

TEST(MenuFrame, EscapeIsSkippedWhenTheScreenActedOrAFieldTookIt) {
  Menu m;
  m.state.open(Screen::Online);
  // Stands in for a text field that used the key itself, for instance to end its editing.
  m.stubs.hooks["online"] = [](MenuState& s) { s.escape_taken = true; };
  m.frame({key(Key::escape)});
  EXPECT_EQ(m.state.top(), Screen::Online);
  // If the flag outlived the frame, the following Escape would be swallowed too.
  EXPECT_FALSE(m.state.escape_taken) << "cleared by the frame";
  m.stubs.hooks.clear();
  m.frame({key(Key::escape)});
  EXPECT_EQ(m.state.top(), Screen::MainMenu) << "the next Escape leaves";

  // A screen that changed the stack itself keeps its new top.
  m.state.open(Screen::Help);
  m.stubs.hooks["help"] = [](MenuState& s) { s.open(Screen::Credits); };
  m.frame({key(Key::escape)});
  // Had Escape been applied after the screen's own change, it would have popped Credits and left
  // Help on top.
  EXPECT_EQ(m.state.top(), Screen::Credits);
  // A screen's action wins over Escape.
  m.stubs.hooks.clear();
  m.state.reset(Screen::Pause);
  // By itself Escape on the pause screen answers Resume, so getting LeaveGame shows which of the
  // two came first.
  m.stubs.answers["pause"] = MenuAction{MenuAction::LeaveGame{}};
  EXPECT_EQ(m.frame({key(Key::escape)}), MenuAction{MenuAction::LeaveGame{}});
}

TEST(MenuFrame, DispatchCallsTheTopScreensFunction) {
  // The garage has no entry in the function table and the quit prompt is drawn over another
  // screen, so both are left to tests of their own.
  const std::pair<Screen, const char*> cases[] = {
      {Screen::PlayerSelect, "player_select"}, {Screen::TutorialPrompt, "tutorial_prompt"},
      {Screen::Tutorial, "tutorial"},          {Screen::MainMenu, "main_menu"},
      {Screen::Solo, "solo"},                  {Screen::HighScores, "high_scores"},
      {Screen::Loading, "loading"},            {Screen::CustomGame, "custom_game"},
      {Screen::Online, "online"},              {Screen::Settings, "settings"},
      {Screen::Help, "help"},                  {Screen::Credits, "credits"},
      {Screen::Pause, "pause"},                {Screen::Results, "results"},
      {Screen::VoteMap, "vote_map"},
  };
  for (const auto& [screen, fn] : cases) {
    Menu m;
    m.state.reset(screen);
    m.frame({});
    EXPECT_EQ(m.stubs.drawn, std::vector<std::string>{fn}) << bv_menu::name(screen);
  }
  // Without the tutorial's slides its screens fall back to the main menu.
  for (const Screen s : {Screen::TutorialPrompt, Screen::Tutorial}) {
    Menu m;
    m.backend.slides_available = false;
    // Solo lies in between to show that the fallback resets the whole stack, not just the top. A
    // plain pop would leave Solo showing.
    m.state.stack = {Screen::MainMenu, Screen::Solo, s};
    m.state.notice = "x";
    m.frame({});
    EXPECT_TRUE(m.stubs.drawn.empty());
    EXPECT_EQ(m.state.stack, std::vector<Screen>{Screen::MainMenu});
    // The notice goes with the screens it was shown on, so it does not turn up on the main menu.
    EXPECT_FALSE(m.state.notice);
  }
  // A screen not built yet draws nothing and asks for nothing.
  Menu m;
  // An empty std::function throws when it is called, so the frame has to test the entry first.
  m.functions.main_menu = nullptr;
  EXPECT_FALSE(m.frame({}));
}

TEST(MenuFrame, SoloBookkeepingAndTheMainMenuBackdrop) {
  Menu m;
  m.backend.solo.mission = "bv2_1";
  // A level picked on the solo screen. It must survive a visit to the high scores and be dropped
  // on the main menu.
  m.state.solo_level = 4;
  m.state.open(Screen::HighScores);
  m.frame({});
  EXPECT_EQ(m.state.solo_level, 4u) << "kept under the high scores";
  EXPECT_TRUE(m.state.tally_restart);
  m.state.open(Screen::Solo);
  // Cleared by hand, as the frame before has set it. With Solo on top the frame must not raise it
  // again, or the tally would start over in every frame.
  m.state.tally_restart = false;
  m.frame({});
  EXPECT_FALSE(m.state.tally_restart);
  m.state.reset(Screen::MainMenu);
  // Forgets the calls of the earlier frames, so the check on the art counts this frame's requests
  // alone.
  m.backend.calls.clear();
  m.frame({});
  EXPECT_FALSE(m.state.solo_level);
  // The picture behind the menu follows the mission the backend reports for solo play.
  EXPECT_EQ(m.backend.calls_of("art("), std::vector<std::string>{"art(MissionBackdrop(\"bv2_1\"))"});
  m.state.selected = 1;
  m.backend.calls.clear();
  m.frame({});
  EXPECT_TRUE(m.backend.calls_of("art(").empty()) << "only while the first entry is selected";
}

TEST(MenuFrame, ScriptMessageIsModalAndAnswered) {
  struct Case {
    // A plain message has one way out, so both keys answer true. A question tells them apart:
    // Enter is yes and Escape is no.
    bool question;
    Key key;
    const char* answer;
  };
  const Case cases[] = {{false, Key::enter, "answer_script_message(true)"},
                        {false, Key::escape, "answer_script_message(true)"},
                        {true, Key::enter, "answer_script_message(true)"},
                        {true, Key::escape, "answer_script_message(false)"}};
  for (const Case& c : cases) {
    Menu m;
    m.state.new_player = "";  // a message goes before the profile dialogs
    m.backend.message = bv_menu::backend::ScriptMessage{"<b>Ready?</b>", c.question};
    m.frame({key(c.key)});
    // The whole list is compared, so a second answer to the same message would fail too.
    EXPECT_EQ(m.backend.calls_of("answer_script_message"), std::vector<std::string>{c.answer});
    // No new player dialog appears here although one is open: the message is drawn by the menu
    // itself and holds the dialog back.
    EXPECT_EQ(m.stubs.drawn, std::vector<std::string>{"main_menu"});
    EXPECT_TRUE(m.stubs.inert_seen);
    EXPECT_EQ(m.state.stack, std::vector<Screen>{Screen::MainMenu}) << "Escape answers, it does not leave";
  }
  // The buttons: a question's "No" and "Yes" on the dialog's button row.
  for (const bool yes : {false, true}) {
    Menu m;
    m.backend.message = bv_menu::backend::ScriptMessage{"Again?", true};
    const Rect c = m.canvas();
    // The 660 x 330 dialog centred on the canvas: content right at x 942, buttons at y 479.
    const float right = c.center().x + 330.0f - 28.0f, line = c.center().y + 165.0f - 46.0f;
    // "Yes" is nearest the right edge and "No" is to its left: x 872 against x 717, both on the
    // line at y 479.
    const Vec2 at{yes ? right - 70.0f : right - 225.0f, line};
    m.click(at);
    EXPECT_EQ(m.backend.calls_of("answer_script_message"),
              std::vector<std::string>{yes ? "answer_script_message(true)" : "answer_script_message(false)"});
  }
}

// Target practice's welcome, longer than the dialog's six lines at its first size, is shown
// whole: the dialog grows, so its first and last lines are both drawn. In play it shows alone
// (message_ui): no screen beneath it, and Enter answers it.
TEST(MenuFrame, ALongMessageIsShownWholeAndAloneOverTheGame) {
  // The words of the last line occur nowhere else as a tail, so finding them drawn means the text
  // was not cut off.
  const std::string welcome =
      "Welcome to target practice.\nIn target practice you can shoot at tanks and they won't shoot back.  If you "
      "want an easy target shoot a big tank: the little ones are much harder to hit because they run away.  "
      "Destroy 5 tanks in order to succeed.  You can press 'ESC' at any time to leave target practice.";
  Menu m;
  m.backend.message = bv_menu::backend::ScriptMessage{welcome, false};
  // Calls message_ui in place of ui, so Menu::frame can't be used. It moves the same clock on,
  // which keeps time from running backwards.
  const auto message_frame = [&](std::vector<bv_gui::Event> events) {
    bv_gui::RawInput in;
    in.time = m.time += 0.05;
    in.events = std::move(events);
    return m.ctx.run(std::move(in), [&](bv_gui::Context& c) { m.state.message_ui(c, m.backend); });
  };
  m.stubs.drawn.clear();
  const bv_gui::FullOutput out = message_frame({});
  EXPECT_TRUE(m.stubs.drawn.empty());
  EXPECT_TRUE(bv_menu::testing::drew(m.ctx, out, "Welcome to target practice.", 26.0f));
  // The last line is the text's tail from some word on.
  bool last_line = false;
  // Where the text wraps depends on the font, so the last line is not known in advance. The tails
  // that start after a space are tried from the shortest up, "practice.", then "target practice."
  // and so on, within the last 80 characters, until one matches a drawn line.
  for (std::size_t at = welcome.size() - 1; at > welcome.size() - 80 && !last_line; --at) {
    if (welcome[at - 1] != ' ') continue;
    last_line = bv_menu::testing::drew(m.ctx, out, std::string_view(welcome).substr(at), 26.0f);
  }
  EXPECT_TRUE(last_line) << "the message's last line is not drawn";
  // Showing the message must not answer it. The answer has to wait for the key below.
  EXPECT_TRUE(m.backend.calls_of("answer_script_message").empty());
  (void)message_frame({key(Key::enter)});
  EXPECT_EQ(m.backend.calls_of("answer_script_message"), std::vector<std::string>{"answer_script_message(true)"});
}

TEST(Garage, KeysSkipLockedTanksAndCommitAtOnce) {
  Menu m;
  m.state.open(Screen::Garage);
  // The third of four tanks, right before the locked one, so the first step has to skip and wrap
  // at once.
  m.backend.tank = 2;
  m.frame({key(Key::arrow_down)});
  EXPECT_EQ(m.backend.selected_tank(), 0u) << "from the third past the locked fourth to the first";
  m.frame({key(Key::arrow_up)});
  EXPECT_EQ(m.backend.selected_tank(), 2u);
  // Right steps forward as Down does: from 2 past the locked 3 to 0, then from 0 to 1.
  m.frame({key(Key::arrow_right)});
  m.frame({key(Key::arrow_right)});
  EXPECT_EQ(m.backend.selected_tank(), 1u);
  // One call for each key press, in order. No separate confirmation is needed, and the locked 3 is
  // never passed on, not even on the way.
  EXPECT_EQ(m.backend.calls_of("select_tank"),
            (std::vector<std::string>{"select_tank(0)", "select_tank(2)", "select_tank(0)", "select_tank(1)"}));
  // The last preview asked for is that of the new tank, so the picture changes in the frame of the
  // key.
  EXPECT_EQ(m.backend.calls_of("tank_preview").back(), "tank_preview(1, 520x420)");

  // A click on a tank plate selects it; a locked one stays unselectable.
  const Rect c = m.canvas();
  // The plates start 156 below the canvas top and follow each other every 84, and 37 more lands
  // inside one. The first is hit at 193, the fourth at 156 + 252 + 37 = 445.
  m.click({c.min.x + 200.0f, c.min.y + 156.0f + 37.0f});
  EXPECT_EQ(m.backend.selected_tank(), 0u);
  m.click({c.min.x + 200.0f, c.min.y + 156.0f + 3 * 84.0f + 37.0f});
  EXPECT_EQ(m.backend.selected_tank(), 0u);

  // Under a dialog the keys do nothing; Enter otherwise goes back to the main menu.
  m.state.masters = bv_menu::MastersEdit{};
  // Both keys come in one frame: Down would move to tank 1 and Enter would leave, so each has its
  // own check.
  m.frame({key(Key::arrow_down), key(Key::enter)});
  EXPECT_EQ(m.backend.selected_tank(), 0u);
  EXPECT_EQ(m.state.top(), Screen::Garage);
  m.state.masters.reset();
  m.frame({key(Key::enter)});
  EXPECT_EQ(m.state.stack, std::vector<Screen>{Screen::MainMenu});
}

TEST(Garage, OkGoesBackToTheMainMenu) {
  Menu m;
  // Solo lies beneath the garage to show that OK clears down to the main menu instead of popping
  // one screen.
  m.state.stack = {Screen::MainMenu, Screen::Solo, Screen::Garage};
  const Rect c = m.canvas();
  // Leaving is handled inside the menu, so there is no action for the caller.
  EXPECT_FALSE(m.click({c.max.x - 140.0f, c.max.y - 49.0f}));
  EXPECT_EQ(m.state.stack, std::vector<Screen>{Screen::MainMenu});
}

TEST(ListKeys, MovesWrapsAndClamps) {
  struct Case {
    std::size_t row, count;
    std::vector<Key> keys;
    std::size_t want;
    bool activate;
  };
  // A row past the end is pulled back even without keys: 7 of 3 becomes 2. Keys in one frame are
  // applied in order, so Down then Up ends where it began. With no rows there is nothing to wrap
  // around or activate, and the row is handed back untouched.
  const Case cases[] = {
      {7, 3, {}, 2, false},
      {2, 3, {Key::arrow_down}, 0, false},
      {0, 3, {Key::arrow_up}, 2, false},
      {1, 3, {Key::arrow_down, Key::arrow_up}, 1, false},
      {1, 4, {Key::enter}, 1, true},
      {1, 4, {Key::space}, 1, true},
      {5, 0, {Key::arrow_down, Key::enter}, 5, false},
  };
  for (const Case& c : cases) {
    // A new context for each case, so no key of an earlier case is still held down.
    bv_gui::Context ctx;
    bv_gui::RawInput in;
    for (Key k : c.keys) in.events.push_back(key(k));
    std::size_t row = c.row;
    bool activate = false;
    ctx.run(std::move(in), [&](bv_gui::Context& x) { activate = screens::list_keys(x, row, c.count); });
    EXPECT_EQ(row, c.want) << c.row << " of " << c.count;
    EXPECT_EQ(activate, c.activate) << c.row << " of " << c.count;
  }
}

TEST(EditText, TypesWithinTheCharacterLimitAndReportsKeys) {
  // Takes the text by value and returns the edited copy with the reported keys, so each check
  // stands alone on a fresh context.
  const auto step = [](std::string text, std::vector<bv_gui::Event> events, std::size_t max) {
    bv_gui::Context ctx;
    bv_gui::RawInput in;
    in.events = std::move(events);
    screens::TextKeys keys;
    ctx.run(std::move(in), [&](bv_gui::Context& c) { keys = screens::edit_text(c, text, max); });
    return std::pair(text, keys);
  };
  // Sixteen two-byte characters fill a field of 16 characters, not 32 bytes.
  const std::string sixteen = [] {
    std::string s;
    // One accented letter, two bytes in UTF-8, giving 32 bytes in all.
    for (int i = 0; i < 16; ++i) s += "\xc3\xa9";
    return s;
  }();
  EXPECT_EQ(step(sixteen, {bv_gui::event::Text{"x"}}, 16).first, sixteen);
  // The literal is split because a following d or e would be read as part of the hex escape. The
  // delete character 7f is dropped as well, and the letters around the controls stay.
  EXPECT_EQ(step("ab", {bv_gui::event::Text{"c\x7f" "d\xc2\x85" "e"}}, 16).first, "abcde") << "C1 controls are dropped";
  // Text that does not fit whole is taken up to the limit: three characters are there, so "de"
  // goes in and "fg" is lost.
  EXPECT_EQ(step("abc", {bv_gui::event::Text{"defg"}}, 5).first, "abcde");
  const auto [text, keys] = step("n\xc3\xa9", {key(Key::backspace), key(Key::tab), key(Key::enter)}, 16);
  // Removing a single byte would leave half a character behind, which is broken UTF-8.
  EXPECT_EQ(text, "n") << "Backspace takes a whole character";
  EXPECT_TRUE(keys.tab);
  EXPECT_TRUE(keys.enter);
  EXPECT_FALSE(keys.escape);
  // Backspace on an empty text has nothing to remove and must not disturb the report of Escape.
  EXPECT_TRUE(step("", {key(Key::escape), key(Key::backspace)}, 16).second.escape);
}

TEST(Chrome, NarrowTabsFallBackToTheSmallestSize) {
  bv_gui::Context ctx;
  FakeBackend backend;
  MenuState state;
  // An empty table will do, because the one frame run with it is the first, which installs the
  // fonts and calls no screen.
  const ScreenFunctions none;
  ctx.run({}, [&](bv_gui::Context& c) { state.ui(c, backend, none); });  // fonts
  ctx.run({}, [&](bv_gui::Context& c) {
    screens::frame(c, state, 0, false, [&](gfx::Gfx& g) {
      // The logo is taken to end 300 from the left. The first tab starts 60 after it, at 360, and
      // the tabs stand 6 apart and 50 high.
      const screens::TabLayout roomy = screens::tab_layout(g, g.area.min.x + 300.0f);
      EXPECT_EQ(roomy.size, 30.0f);
      EXPECT_EQ(roomy.margin, 40.0f);
      EXPECT_EQ(roomy.rects[0].min.x, g.area.min.x + 360.0f);
      EXPECT_EQ(roomy.rects[1].min.x, roomy.rects[0].max.x + 6.0f);
      EXPECT_EQ(roomy.rects[0].min.y, g.area.min.y + 29.0f);
      EXPECT_EQ(roomy.rects[0].max.y, g.area.min.y + 79.0f);
      // A logo ending at 900 leaves too little room, so the text falls from 30 to 18 and the
      // margin from 40 to 24.
      const screens::TabLayout narrow = screens::tab_layout(g, g.area.min.x + 900.0f);
      EXPECT_EQ(narrow.size, 18.0f);
      EXPECT_EQ(narrow.margin, 24.0f);
      // 176 is the strip kept for Quit at the right. The size does not go below 18, so the tabs
      // run into that strip instead.
      EXPECT_GT(narrow.rects[4].max.x, g.area.max.x - 176.0f) << "and may overflow";
    });
  });
}

}  // namespace
