/*
 * Drives the canvas's stack of content and dialogs directly and checks its order, its cursor and
 * the calls it makes on its surroundings, then the vote texts built from the key bindings. Two
 * records are compared: the canvas's own trace of what was opened, with times, and the rig's
 * trace, which the fake effects fill with wake-ups and key map changes. Calls take the time from
 * the host's scheduler, which stays at 0 unless a test sets it. Several tests clear the rig's
 * trace midway so that the next comparison covers just the step under test.
 */
#include "bv_engine/host/canvas.hpp"

#include <gtest/gtest.h>

#include "bv_engine/hud/vote.hpp"
#include "shell/fixture.hpp"

namespace bv_engine::canvas {
namespace {

using shell_test::Rig;
using Stack = std::vector<Entry>;

class CanvasTest : public ::testing::Test {
 protected:
  // Stands in for the real creation of the canvas; without the flag the calls below would leave
  // the stack empty.
  CanvasTest() { rig.host->canvas.created = true; }
  Canvas& c() { return rig.host->canvas; }
  Rig rig;
};

TEST_F(CanvasTest, NothingChangesBeforeTheCanvasIsCreated) {
  c().created = false;
  set_content(rig.host->canvas, rig.host->sched.now, loadingGui);
  // All three calls must be silent, the pop included: neither the stack nor the canvas's trace
  // records a call that came too early.
  push_dialog(rig.host->canvas, rig.host->sched.now, MessageHud, 0);
  pop_dialog(rig.host->canvas, rig.host->sched.now, MessageHud);
  EXPECT_TRUE(c().stack.empty());
  EXPECT_TRUE(c().trace.empty());
  EXPECT_EQ(c().describe(), "(empty)");
}

TEST_F(CanvasTest, OpeningThePlayScreenWakesItOnce) {
  // A time other than 0 shows that the current time reaches both traces.
  rig.host->sched.now = 64;
  set_content(rig.host->canvas, rig.host->sched.now, PlayGui);
  // The play screen brings the player list along as a dialog on layer 0, directly above the
  // content.
  EXPECT_EQ(c().stack, (Stack{{PlayGui, 0}, {PlayerListGui, 0}}));
  // The wake-up comes before the key map is pushed, and its line holds the solo flag and the time.
  EXPECT_EQ(rig.trace, (shell_test::Trace{"play_wake false 64", "push MoveMap"}));
  EXPECT_EQ(c().trace, (std::vector<std::string>{"64ms setContent PlayGui",
                                                 "64ms pushDialog PlayerListGui 0"}));
  EXPECT_FALSE(c().cursor_on);
  // Showing it again keeps the entry, closes the layer-0 dialogs and does not wake it again.
  rig.trace.clear();
  // Layer 5 keeps this dialog out of the clearing of layer 0 that follows. PlayerListGui sits on
  // layer 0, is closed by it and is not opened again, because the play screen was already showing.
  push_dialog(rig.host->canvas, rig.host->sched.now, MarqueeGui, 5);
  set_content(rig.host->canvas, rig.host->sched.now, PlayGui);
  EXPECT_EQ(c().stack, (Stack{{PlayGui, 0}, {MarqueeGui, 5}}));
  // The content is still the play screen, which needs no cursor; the open MarqueeGui brings it
  // back.
  EXPECT_TRUE(c().cursor_on);
  EXPECT_EQ(rig.trace, shell_test::Trace{});
}

TEST_F(CanvasTest, ASoloCampaignOpensNoPlayerList) {
  rig.effects->solo = true;
  set_content(rig.host->canvas, rig.host->sched.now, PlayGui);
  EXPECT_EQ(c().stack, (Stack{{PlayGui, 0}}));
  // The solo flag is also handed to the wake-up, hence true in the trace.
  EXPECT_EQ(rig.trace, (shell_test::Trace{"play_wake true 0", "push MoveMap"}));
}

TEST_F(CanvasTest, LoadingReplacesThePlayScreenAndItsDialogs) {
  set_content(rig.host->canvas, rig.host->sched.now, PlayGui);
  push_dialog(rig.host->canvas, rig.host->sched.now, MessageHud, 0);
  rig.trace.clear();
  // Set by hand as if play had captured the pointer. The fake effects let the capture follow the
  // cursor by default, so showing the cursor has to release it.
  rig.host->canvas.pointer_capture = true;
  set_content(rig.host->canvas, rig.host->sched.now, loadingGui);
  EXPECT_EQ(c().stack, (Stack{{loadingGui, 0}}));
  // Leaving the play screen takes its key map away exactly once; the two dialogs closed with it
  // add no lines.
  EXPECT_EQ(rig.trace, (shell_test::Trace{"pop MoveMap"}));
  EXPECT_TRUE(c().cursor_on);
  EXPECT_EQ(c().cursor, "DefaultCursor");
  EXPECT_FALSE(rig.host->canvas.pointer_capture);
  // Back to play: the cursor goes and the capture follows it.
  set_content(rig.host->canvas, rig.host->sched.now, PlayGui);
  EXPECT_FALSE(c().cursor_on);
  EXPECT_TRUE(rig.host->canvas.pointer_capture);
}

TEST_F(CanvasTest, DialogsStackByLayerInOpeningOrder) {
  set_content_raw(rig.host->canvas, rig.host->sched.now, joinGameGui);
  push_dialog(rig.host->canvas, rig.host->sched.now, MarqueeGui, 2);
  push_dialog(rig.host->canvas, rig.host->sched.now, MessageHud, 2);
  push_dialog(rig.host->canvas, rig.host->sched.now, EndGameGui, 1);
  // A dialog goes in above those of its own layer and below higher ones. EndGameGui was pushed
  // last but on layer 1, so it lands under both dialogs of layer 2, which keep their opening
  // order.
  EXPECT_EQ(c().stack, (Stack{{joinGameGui, 0}, {EndGameGui, 1}, {MarqueeGui, 2}, {MessageHud, 2}}));
  EXPECT_EQ(c().describe(),
            "content joinGameGui, dialog EndGameGui (layer 1), dialog MarqueeGui (layer 2), "
            "dialog MessageHud (layer 2)");
  // An open dialog pushed on another layer moves without its opening effects.
  rig.trace.clear();
  // From layer 1 to 3, past both dialogs on layer 2. Opening EndGameGui leaves a line in the
  // trace, so the empty trace proves that this was a move.
  push_dialog(rig.host->canvas, rig.host->sched.now, EndGameGui, 3);
  EXPECT_EQ(c().stack, (Stack{{joinGameGui, 0}, {MarqueeGui, 2}, {MessageHud, 2}, {EndGameGui, 3}}));
  EXPECT_EQ(rig.trace, shell_test::Trace{});
  // The dialog is found by its id, not by being on top: two others lie above it here.
  pop_dialog(rig.host->canvas, rig.host->sched.now, MarqueeGui);
  EXPECT_EQ(c().stack, (Stack{{joinGameGui, 0}, {MessageHud, 2}, {EndGameGui, 3}}));
}

TEST_F(CanvasTest, OpeningEffectsOfDialogs) {
  set_content_raw(rig.host->canvas, rig.host->sched.now, joinGameGui);
  push_dialog(rig.host->canvas, rig.host->sched.now, EndGameGui, 1);
  push_dialog(rig.host->canvas, rig.host->sched.now, PlayGui, 2);  // the play screen as a dialog wakes it too
  EXPECT_EQ(rig.trace, (shell_test::Trace{"end_game_opened", "play_wake false 0",
                                          "push MoveMap"}));
  rig.trace.clear();
  // Closing it as a dialog undoes the key map just as replacing it as content does.
  pop_dialog(rig.host->canvas, rig.host->sched.now, PlayGui);
  EXPECT_EQ(rig.trace, (shell_test::Trace{"pop MoveMap"}));
}

TEST_F(CanvasTest, CursorRule) {
  struct Case {
    std::uint8_t content;
    bool cursor;
  };
  // Content that is played through or drawn over the game hides the cursor, the other screens show
  // it. PlayGui also opens PlayerListGui, which must not bring the cursor back.
  for (const Case& k : {Case{PlayGui, false}, Case{EndGameGui, true}, Case{MessageHud, false},
                        Case{PlayerListGui, false}, Case{loadPlayerGui, true},
                        Case{MarqueeGui, true}}) {
    // Emptied directly and not through pops, so each case starts without the content and dialogs
    // of the one before.
    c().stack.clear();
    // Starting from the opposite value makes a call that leaves the cursor alone fail.
    c().cursor_on = !k.cursor;
    // With following turned off, the capture must stay as it is even where the cursor disappears.
    rig.effects->follows = false;
    rig.host->canvas.pointer_capture = false;
    set_content(rig.host->canvas, rig.host->sched.now, k.content);
    EXPECT_EQ(c().cursor_on, k.cursor) << name(k.content);
    EXPECT_FALSE(rig.host->canvas.pointer_capture) << "capture only follows when the glue asks";
  }
}

TEST_F(CanvasTest, UnknownIdsAreIgnored) {
  // Neither number belongs to a known screen. Such an id adds no entry, and its name is a question
  // mark.
  set_content(rig.host->canvas, rig.host->sched.now, 12);
  push_dialog(rig.host->canvas, rig.host->sched.now, 200, 1);
  EXPECT_TRUE(c().stack.empty());
  EXPECT_EQ(name(12), "?");
}

using bv_gameplay::client::binds::BindAction;
using bv_gameplay::client::binds::Device;

TEST_F(CanvasTest, VotePromptTexts) {
  // Just the yes key is bound, so the prompt shows Y for yes and a question mark for no.
  ASSERT_TRUE(rig.host->input.bind("MoveMap", Device::Keyboard, "y", {.action = BindAction::VoteYes}));
  struct Case {
    // As the expected lines show, 2 means no vote yet and asks for one, 1 is a yes and 0 a no.
    std::uint8_t own;
    std::uint32_t players;
    std::uint64_t end;
    std::string line;
  };
  // The time left is end minus 1000, in ms, rounded up to seconds: 1001 leaves 1 ms and shows 1 s,
  // 2001 leaves 1001 ms and shows 2 s, 3000 shows exactly 2 s. An end already past, as with 100,
  // shows 0 s and must not wrap around in the unsigned subtraction. "player" is singular for 1
  // alone, so 0 takes the plural.
  const std::vector<Case> cases = {
      {2, 1, 100, "Y yes / ? no \u2014 yes 3 / no 1 / 1 player \u2014 0 s"},
      {1, 4, 1001, "You voted yes \u2014 yes 3 / no 1 / 4 players \u2014 1 s"},
      {0, 2, 3000, "You voted no \u2014 yes 3 / no 1 / 2 players \u2014 2 s"},
      {2, 0, 2001, "Y yes / ? no \u2014 yes 3 / no 1 / 0 players \u2014 2 s"},
  };
  for (const Case& k : cases) {
    hud::VoteStatus vote{k.own, "Desert Fort", 3, 1, k.players, k.end};
    const auto [title, line] = hud::vote_prompt(rig.host->input, vote, 1000);
    EXPECT_EQ(title, "Vote: switch to Desert Fort?");
    EXPECT_EQ(line, k.line);
  }
}

// The label of the first "MoveMap" binding of the action; other maps and actions do not count.
TEST_F(CanvasTest, BoundKeyNamesTheFirstMoveMapBinding) {
  struct Bind {
    const char* map;
    Device device;
    const char* text;
    BindAction action;
  };
  struct Case {
    std::vector<Bind> binds;
    std::string yes;
    std::string no;
  };
  // The labels are made for reading: numpad1 becomes "Num 1", "ctrl n" becomes "Ctrl+N", and mouse
  // button1 becomes "Mouse 2" because the labels count from 1. Where an action has two bindings
  // the earlier one wins, whatever its device: the mouse button beats the later n key. Map and key
  // names match in any letter case, so the last case binds one key twice and leaves yes unbound.
  const std::vector<Case> cases = {
      {{}, "?", "?"},
      {{{"GlobalActionMap", Device::Keyboard, "f1", BindAction::VoteYes}}, "?", "?"},
      {{{"MoveMap", Device::Keyboard, "numpad1", BindAction::VoteYes},
        {"MoveMap", Device::Keyboard, "ctrl n", BindAction::VoteNo}},
       "Num 1", "Ctrl+N"},
      {{{"MoveMap", Device::Keyboard, "w", BindAction::MoveForward},
        {"MoveMap", Device::Mouse, "button1", BindAction::VoteNo},
        {"MoveMap", Device::Keyboard, "n", BindAction::VoteNo}},
       "?", "Mouse 2"},
      // Rebinding a key replaces its binding, so the later text wins.
      {{{"movemap", Device::Keyboard, "f5", BindAction::VoteYes},
        {"MoveMap", Device::Keyboard, "F5", BindAction::VoteNo}},
       "?", "F5"},
  };
  for (const Case& k : cases) {
    // A new input per case, or bindings from earlier cases would be found first.
    rig.host->input = input::Input{};
    for (const Bind& b : k.binds) ASSERT_TRUE(rig.host->input.bind(b.map, b.device, b.text, {.action = b.action}));
    EXPECT_EQ(hud::bound_key(rig.host->input, BindAction::VoteYes), k.yes);
    EXPECT_EQ(hud::bound_key(rig.host->input, BindAction::VoteNo), k.no);
  }
}

}  // namespace
}  // namespace bv_engine::canvas
