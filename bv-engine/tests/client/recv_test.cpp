/*
 * Feeds server messages into the client through `recv::apply` and `recv::hud` and checks the
 * resulting state, sounds and screen changes. Each call states whether the message came from a
 * remote server or the one in this process, which decides whether some solo commands are obeyed.
 * Shown lines are read after `advance`, and the end-of-game statistics can be decoded only if a
 * hidden SyncClock with the same base came earlier.
 */
#include "bv_engine/client/recv.hpp"

#include <gtest/gtest.h>

#include <bv_base/obfuscation.hpp>

#include "bv_engine/client/game.hpp"
#include "fakes.hpp"

namespace bv_engine::client {
namespace {

using bv_gameplay::msg::HudMsg;
using bv_gameplay::msg::MsgKind;
using bv_gameplay::msg::ServerMsg;
using bv_gameplay::msg::Value;
using testing::Fixture;
using recv::Origin;

TEST(ClientRecv, TaggedServerMessageShowsItsLineAndCallsBack) {
  Fixture f;
  f.screens.current = Content::PlayGui;
  MsgKind::MsgClientJoin join{Value::tagged("Ann"), "5", "GreenTeam", "0", "3", "9", "0", "1", "0"};
  // One message has two effects: its text becomes a line, and its typed part adds the player,
  // whose score is the fifth value, "3".
  recv::apply(f.client, ServerMsg::ServerMessage{Value::tagged("Ann joined."), join}, Origin::remote);
  f.client.state.advance(f.host.sched.now);
  ASSERT_EQ(f.client.state.messages.lines.size(), 1u);
  EXPECT_EQ(f.client.state.messages.lines[0].text, "Ann joined.");
  const auto rows = f.client.state.players.rows().first;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].score, "3");
}

TEST(ClientRecv, UntaggedTypeShowsTheLineWithoutCallback) {
  Fixture f;
  f.screens.current = Content::PlayGui;
  // The type is named in plain text and not tagged, so even a name that has a callback runs
  // nothing and the loading title stays empty. The tagged form below does set it, although its own
  // text is empty.
  MsgKind::Other other{Value::plain("MsgLoadInfo"), {Value::plain("Title")}};
  recv::apply(f.client, ServerMsg::ServerMessage{Value::plain("hello"), other}, Origin::remote);
  f.client.state.advance(f.host.sched.now);
  EXPECT_EQ(f.client.state.messages.lines.size(), 1u);
  EXPECT_EQ(f.screens.loading_title, "");
  MsgKind::MsgLoadInfo info{Value::tagged("Loading Arena")};
  recv::apply(f.client, ServerMsg::ServerMessage{Value::plain(""), info}, Origin::remote);
  EXPECT_EQ(f.screens.loading_title, "Loading Arena");
}

// An empty voice name falls back to the "default" folder, so `~whello` plays
// sound/voice/default/hello.wav. Server messages look under sound/sfx instead, and the line is
// marked as chat.
TEST(ClientRecv, ChatWithoutVoiceUsesTheDefaultVoice) {
  Fixture f;
  f.screens.current = Content::PlayGui;
  recv::apply(f.client,
              ServerMsg::ChatMessage{"3", Value::plain(""), "", Value::plain("gg~whello"), {}},
              Origin::remote);
  f.client.state.advance(f.host.sched.now);
  EXPECT_EQ(f.audio_trace,
            (std::vector<std::string>{"audio.create_source AudioMessage sound/voice/default/hello.wav",
                                      "audio.play 7"}));
  ASSERT_EQ(f.client.state.messages.lines.size(), 1u);
  EXPECT_EQ(f.client.state.messages.lines[0].text, "gg");
  EXPECT_TRUE(f.client.state.messages.lines[0].chat);
}

// The origin is local in both passes, so only the solo rule decides whether the score of 7
// survives the start of a game.
TEST(ClientRecv, GameStartKeepsScoresInASoloCampaign) {
  for (const bool solo : {false, true}) {
    Fixture f;
    f.rules.solo = solo;
    f.client.state.players.update({"4", "Bo", "", "7", "7", "0", "0"});
    recv::apply(f.client, ServerMsg::GameStart{}, Origin::local);
    EXPECT_EQ(f.client.state.players.rows().first.at(0).score, solo ? "7" : "0");
  }
}

TEST(ClientRecv, MissionEndStopsSoundsAndLightingWithoutSending) {
  Fixture f;
  f.client.glue.lighting = true;
  recv::apply(f.client, ServerMsg::MissionStart{"1"}, Origin::remote);
  // Starting a mission must not stop sounds. Checking here makes sure that the "audio.stop_all"
  // found later comes from the end of the mission.
  EXPECT_TRUE(f.audio_trace.empty());
  recv::apply(f.client, ServerMsg::MissionEnd{"1"}, Origin::remote);
  EXPECT_FALSE(f.client.glue.lighting);
  EXPECT_EQ(f.audio_trace, (std::vector<std::string>{"audio.stop_all"}));
  EXPECT_TRUE(f.net.sent.empty());
}

TEST(ClientRecv, PrintsAndTheirClearing) {
  Fixture f;
  recv::apply(f.client, ServerMsg::CenterPrint{Value::plain("Go!"), "2", "1"}, Origin::remote);
  // A time of "0" still puts the print up, so both clear commands below have something to hide.
  recv::apply(f.client, ServerMsg::BottomPrint{Value::plain("low"), "0", "1"}, Origin::remote);
  EXPECT_TRUE(f.client.state.centre.shown);
  EXPECT_TRUE(f.client.state.bottom.shown);
  recv::apply(f.client, ServerMsg::ClearCenterPrint{}, Origin::remote);
  recv::apply(f.client, ServerMsg::ClearBottomPrint{}, Origin::remote);
  EXPECT_FALSE(f.client.state.centre.shown);
  EXPECT_FALSE(f.client.state.bottom.shown);
}

TEST(ClientRecv, HudCommandTable) {
  Fixture f;
  // Setting the clock's time also stores the current scheduler time in `set_at`, so this must be
  // fixed before the messages are applied.
  f.host.sched.now = 1000;
  recv::hud(f.client, HudMsg(HudMsg::Kind::ClockShowTime, "45"), Origin::remote);
  recv::hud(f.client, HudMsg(HudMsg::Kind::ClockSetTime, "90"), Origin::remote);
  // Flags arrive as text: "TRUE" in capitals counts as true, and "0" further down as false.
  recv::hud(f.client, HudMsg(HudMsg::Kind::ClockVisible, "TRUE"), Origin::remote);
  recv::hud(f.client, HudMsg(HudMsg::Kind::BrainsMax, "12"), Origin::remote);
  recv::hud(f.client, HudMsg(HudMsg::Kind::BrainsCount, "3"), Origin::remote);
  recv::hud(f.client, HudMsg(HudMsg::Kind::BrainsVisible, "0"), Origin::remote);
  recv::hud(f.client, HudMsg(HudMsg::Kind::Score, "42"), Origin::remote);
  recv::hud(f.client, HudMsg(HudMsg::Kind::Lives, "2"), Origin::remote);
  const auto& s = f.client.state;
  EXPECT_EQ(s.clock.show_from, "45");
  EXPECT_EQ(s.clock.time, "90");
  EXPECT_EQ(s.clock.set_at, 1000u);
  EXPECT_TRUE(s.clock.visible);
  EXPECT_EQ(s.solo.brains_max, "12");
  EXPECT_FALSE(s.solo.brains_visible);
  // The score is padded with zeros to seven digits.
  EXPECT_EQ(s.solo.score_text(), "0000042");
  // Two lives light the first two of the four icons.
  EXPECT_EQ(s.solo.life_icons, (std::array<bool, 4>{true, true, false, false}));
}

// A profile name is found without regard to case, so "beep" plays Beep. Any other text is read as
// a handle from its leading number: " 12x" gives 12, and "nothing" gives 0, which is still passed
// on to be played.
TEST(ClientRecv, HudSoundPlaysAProfileOrAHandle) {
  Fixture f;
  recv::hud(f.client, HudMsg(HudMsg::Kind::Sound, "beep"), Origin::remote);
  recv::hud(f.client, HudMsg(HudMsg::Kind::Sound, " 12x"), Origin::remote);
  recv::hud(f.client, HudMsg(HudMsg::Kind::Sound, "nothing"), Origin::remote);
  EXPECT_EQ(f.audio_trace, (std::vector<std::string>{"audio.play_profile Beep", "audio.play 12",
                                                     "audio.play 0"}));
}

// These commands slow the game's time and end a solo game, so they are ignored when they come from
// a remote server. The remote calls are made and checked first, while the state is still
// untouched.
TEST(ClientRecv, SoloEndCommandsOnlyFromTheInProcessServer) {
  Fixture f;
  recv::hud(f.client, HudMsg(HudMsg::Kind::TargetPracticeDone), Origin::remote);
  recv::hud(f.client, HudMsg(HudMsg::Kind::SoloGameOver), Origin::remote);
  EXPECT_FALSE(f.client.glue.time_scale.has_value());
  EXPECT_TRUE(f.host.sched.queue.empty());
  EXPECT_EQ(f.screens.pending, "");

  recv::hud(f.client, HudMsg(HudMsg::Kind::TargetPracticeDone), Origin::local);
  EXPECT_EQ(f.client.glue.time_scale, ClientGlue::Val::Float(0.00001f));
  EXPECT_EQ(f.screens.pending, recv::kTargetPracticeDone);
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"pending 0 true"}));
  // Pins the length of the text, so an accidental edit of the constant shows up here.
  EXPECT_EQ(recv::kTargetPracticeDone.size(), 176u);
  recv::hud(f.client, HudMsg(HudMsg::Kind::SoloGameOver), Origin::local);
  // The queue must hold an entry before `begin()` is dereferenced below.
  ASSERT_EQ(f.host.sched.queue.size(), 1u);
  EXPECT_EQ(f.host.sched.queue.begin()->second, sched::Event::SoloEnd);
}

// The origin is local and would be accepted, so the inactive shell alone is what keeps the event
// from being scheduled.
TEST(ClientRecv, SoloGameOverOutsideTheShellSchedulesNothing) {
  Fixture f;
  f.screens.active = false;
  recv::hud(f.client, HudMsg(HudMsg::Kind::SoloGameOver), Origin::local);
  EXPECT_TRUE(f.host.sched.queue.empty());
}

TEST(ClientRecv, VoteStatusAndMapList) {
  Fixture f;
  recv::apply(f.client, ServerMsg::VoteStatus{"Arena", 2, 1, 5, 20, true}, Origin::remote);
  ASSERT_TRUE(f.client.state.vote.has_value());
  // The `true` that ends the message is stored as the number 1.
  EXPECT_EQ(f.client.state.vote->own_vote, 1);
  recv::apply(f.client, ServerMsg::MapList{{{"m1", "One"}, {"m2", "Two"}}}, Origin::remote);
  EXPECT_EQ(f.client.state.vote_maps.size(), 2u);
  // Nobody asked for this map list, so it is stored without opening the vote menu.
  EXPECT_TRUE(f.screens.trace.empty());
}

// The statistics as a server scrambles them after a hidden clock of `base`.
std::string stats(std::string_view base, std::string_view text) {
  return bv_base::obfuscation::strfrip(game::game_end_key(base), text);
}

// The first number must be 1 for anything to be recorded. Negative and huge values are refused,
// including 1e400, which is too large for a double. The limit itself is allowed: 100000 passes for
// both numbers, while 100001 does not.
TEST(ClientRecv, GameEndRecordsPlausibleStatisticsOnly) {
  const struct {
    const char* decoded;
    const char* recorded;  // nullptr: nothing recorded
  } cases[] = {
      {"1 7 3", "record_mp_game 7 3"},
      {"0 7 3", nullptr},
      {"1 -2 3", nullptr},
      {"1 7 1e30", nullptr},
      {"1 7 1e400", nullptr},
      {"1 100000 100000", "record_mp_game 100000 100000"},
      {"1 100001 0", nullptr},
  };
  for (const auto& c : cases) {
    Fixture f;
    // The "0" hides the clock and keeps 120 as the base of the key, so this message must come
    // before GameEnd.
    recv::apply(f.client, ServerMsg::SyncClock{"120", "0"}, Origin::remote);
    recv::apply(f.client, ServerMsg::GameEnd{stats("120", c.decoded)}, Origin::remote);
    std::vector<std::string> want;
    if (c.recorded) want.emplace_back(c.recorded);
    // The end screen appears whether or not the statistics were accepted, and after the recording.
    want.emplace_back("set_content 1");
    EXPECT_EQ(f.screens.trace, want) << c.decoded;
    // The base is reset after use, so it cannot serve for a second game end.
    EXPECT_EQ(f.client.glue.game_end_base, ClientGlue::Val::Int(0));
  }
}

TEST(ClientRecv, GameEndUnderAnotherKeyRecordsNothing) {
  Fixture f;
  recv::apply(f.client, ServerMsg::SyncClock{"120", "0"}, Origin::remote);
  // Scrambled with base 119 but decoded with 120, otherwise acceptable numbers come out unusable,
  // and the game still ends normally.
  recv::apply(f.client, ServerMsg::GameEnd{stats("119", "1 7 3")}, Origin::remote);
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"set_content 1"}));
}

// The statistics would be accepted in a multiplayer game, but a solo campaign records nothing,
// opens its own screen and stops all sounds.
TEST(ClientRecv, GameEndInASoloCampaignShowsTheSoloScreen) {
  Fixture f;
  f.rules.solo = true;
  recv::apply(f.client, ServerMsg::SyncClock{"120", "0"}, Origin::local);
  recv::apply(f.client, ServerMsg::GameEnd{stats("120", "1 7 3")}, Origin::local);
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"show 6 "}));
  EXPECT_EQ(f.audio_trace, (std::vector<std::string>{"audio.stop_all"}));
}

TEST(ClientRecv, SyncClockShownOrHidden) {
  Fixture f;
  // The clock starts visible so that hiding it with the second message is a real change.
  f.client.state.clock.visible = true;
  recv::apply(f.client, ServerMsg::SyncClock{"300", "1"}, Origin::remote);
  EXPECT_EQ(f.client.state.clock.time, "300");
  EXPECT_EQ(f.client.state.clock.show_from, "30");
  recv::apply(f.client, ServerMsg::SyncClock{"12", "0"}, Origin::remote);
  EXPECT_EQ(f.client.state.clock.show_from, "-1");
  EXPECT_FALSE(f.client.state.clock.visible);
  // The base is kept as text, exactly as it was received, and not turned into a number.
  EXPECT_EQ(f.client.glue.game_end_base, ClientGlue::Val::Text("12"));
}

}  // namespace
}  // namespace bv_engine::client
