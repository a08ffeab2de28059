/*
 * Follows chat in both directions: lines the player types become server commands, and incoming
 * messages become shown lines, sounds and changes to the list of players. A text passed to
 * `show_message` loses its `~w` tag, the name after the tag may start a sound, and the line is
 * read from the client state after `advance`. Asking for maps with "/vote" leaves a flag that the
 * next `vote_maps` call uses up, so these two calls depend on their order.
 */
#include "bv_engine/client/hud.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace bv_engine::client {
namespace {

using bv_gameplay::msg::ClientCmd;
using bv_shell::vars::VarValue;
using testing::Fixture;

// The command counts only when "/vote" ends the text or is followed by white space, so "/voter" is
// ordinary chat. White space includes Unicode kinds such as U+00A0 and U+3000; it is trimmed
// around the map name but kept inside "Arena One". Empty text sends nothing, yet still closes the
// dialog.
TEST(ClientChat, SendForms) {
  const struct {
    const char* text;
    bool team;
    std::vector<ClientCmd> sent;
    bool map_list_requested;
  } cases[] = {
      {"/vote", false, {ClientCmd::MapList{}}, true},
      {"/vote  \t Arena One \u3000", false, {ClientCmd::CallVote{"Arena One"}}, false},
      {"/vote\u00a0Moon", false, {ClientCmd::CallVote{"Moon"}}, false},
      {"/voter", false, {ClientCmd::MessageSent{"/voter"}}, false},
      {"hello all", false, {ClientCmd::MessageSent{"hello all"}}, false},
      {"hello team", true, {ClientCmd::TeamMessageSent{"hello team"}}, false},
      {"", false, {}, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.client.state.team_chat = c.team;
    f.client.state.chat_open = true;
    // A leftover character makes the clearing visible, even in the row that sends nothing.
    f.client.state.chat_line = "x";
    hud::send_chat(f.client, c.text);
    EXPECT_EQ(f.net.sent, c.sent) << c.text;
    EXPECT_EQ(f.client.glue.map_list_requested, c.map_list_requested) << c.text;
    EXPECT_FALSE(f.client.state.chat_open) << c.text;
    EXPECT_EQ(f.client.state.chat_line, "") << c.text;
    EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"pop_dialog 2"})) << c.text;
  }
}

// The first list uses up the request, so the second one, though identical, opens nothing. Opening
// the menu also takes MoveMap off the input, once.
TEST(ClientChat, RequestedMapListOpensTheVoteMenuOnce) {
  Fixture f;
  f.screens.current = Content::PlayGui;
  hud::send_chat(f.client, "/vote");
  hud::vote_maps(f.client, {{"m1", "One"}});
  hud::vote_maps(f.client, {{"m1", "One"}});
  EXPECT_EQ(f.input.trace, (std::vector<std::string>{"pop_map MoveMap"}));
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"request_vote_menu"}));
}

// Each pass lacks exactly one condition: first the request, then the play screen. The maps are
// stored in both cases, and the flag is cleared even when no menu opens, so a later list cannot
// open it by surprise.
TEST(ClientChat, MapListOutsideThePlayScreenOrUnrequestedOpensNothing) {
  for (const bool requested : {false, true}) {
    Fixture f;
    f.screens.current = requested ? Content::EndGameGui : Content::PlayGui;
    f.client.glue.map_list_requested = requested;
    hud::vote_maps(f.client, {{"m1", "One"}});
    EXPECT_EQ(f.client.state.vote_maps.size(), 1u);
    EXPECT_TRUE(f.screens.trace.empty());
    EXPECT_FALSE(f.client.glue.map_list_requested);
  }
}

// The length grows by one and goes back to 1 from 3, whether the 3 is stored as integer or text.
// The kind of the result differs: a sum is a float, so 1 becomes 2.0, while the restart stores the
// integer 1.
TEST(ClientChat, ChatHudLengthCycles) {
  const struct {
    VarValue before;
    VarValue after;
  } cases[] = {
      {VarValue::Int(1), VarValue::Float(2.0f)},
      {VarValue::Int(3), VarValue::Int(1)},
      {VarValue::Str("3"), VarValue::Int(1)},
      {VarValue::Float(1.5f), VarValue::Float(2.5f)},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.screens.store.set_value("hud.chat_length", c.before);
    hud::next_chat_hud_len(f.client);
    EXPECT_EQ(*f.screens.store.value("hud.chat_length"), c.after) << c.before.as_string();
  }
  // With no stored length the count starts from zero, and the sum 0 + 1 is again a float.
  Fixture absent;
  hud::next_chat_hud_len(absent.client);
  EXPECT_EQ(*absent.screens.store.value("hud.chat_length"), VarValue::Float(1.0f));
}

// The limit of 5000 applies to the length multiplied by the pitch, and an empty pitch counts as 1.
// So 4000 at 1.25 is exactly 5000 and plays, but 4001 gives 5001.25 and does not. A length of 0 is
// refused too.
TEST(ClientChat, MessageSoundLengthLimit) {
  const struct {
    std::uint32_t ms;
    const char* pitch;
    bool plays;
  } cases[] = {
      {5000, "", true},
      {5001, "", false},
      {0, "", false},
      {4000, "1.25", true},
      {4001, "1.25", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.audio().wave_ms = c.ms;
    hud::show_message(f.client, "boom~wblast", "", c.pitch, 0);
    const bool played = !f.audio_trace.empty();
    EXPECT_EQ(played, c.plays) << c.ms << " " << c.pitch;
    // A refused sound must leave a log entry, and a played one must leave none.
    EXPECT_EQ(f.host.log.lines().empty(), c.plays) << c.ms;
  }
}

TEST(ClientChat, NewMessageSoundStopsThePreviousAndSetsPitch) {
  Fixture f;
  hud::show_message(f.client, "a~wone", "", "", 0);
  hud::show_message(f.client, "b~wtwo", "", "1.5", 0);
  // The old source is stopped before the new one is created, and the pitch is set before playing
  // starts. The first message has no pitch, so no such call appears for source 7.
  EXPECT_EQ(f.audio_trace, (std::vector<std::string>{
                               "audio.create_source AudioMessage sound/sfx/one.wav",
                               "audio.play 7",
                               "audio.stop 7",
                               "audio.create_source AudioMessage sound/sfx/two.wav",
                               "audio.source_f 8 2 1.5",
                               "audio.play 8",
                           }));
  // The handle is kept as text; the next message needs it to stop this sound.
  EXPECT_EQ(f.client.state.message_sound, "8");
}

// Names that climb directories, start at the root, contain a colon or backslash, or are empty
// never reach the audio side. The tag is removed all the same, so the player sees only "hi".
TEST(ClientChat, UnsafeSoundNamesPlayNothingButLoseTheTag) {
  for (const char* text : {"hi~w../x", "hi~w/etc/x", "hi~wa:b", "hi~wa\\b", "hi~w"}) {
    Fixture f;
    f.screens.current = Content::PlayGui;
    hud::show_message(f.client, text, "", "", 1);
    f.client.state.advance(0);
    EXPECT_TRUE(f.audio_trace.empty()) << text;
    ASSERT_EQ(f.client.state.messages.lines.size(), 1u) << text;
    EXPECT_EQ(f.client.state.messages.lines[0].text, "hi") << text;
  }
}

TEST(ClientChat, MessageCallbacksKeepThePlayersList) {
  Fixture f;
  // Slot 0 repeats the type and slot 1 holds the message text, so the values of a message begin at
  // slot 2. Slots not listed are empty strings.
  std::array<std::string, 12> team{"MsgAddTeam", "", "1", "Green", "0", "0"};
  hud::message_callback(f.client, "MsgAddTeam", team);
  // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
  // the 1 of the text would become part of it.
  std::array<std::string, 12> join{"MsgClientJoin", "\x01" "1 Kay joined", "Kay", "8", "GreenTeam",
                                   "0", "5", "9", "0", "1", "0"};
  hud::message_callback(f.client, "MsgClientJoin", join);
  // The 8 in the last filled slot is the number Kay joined with; it selects the row whose score
  // becomes 6.
  std::array<std::string, 12> score{"MsgClientScoreChanged", "", "6", "10", "8"};
  hud::message_callback(f.client, "MsgClientScoreChanged", score);
  auto [players, teams] = f.client.state.players.rows();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].score, "6");
  std::array<std::string, 12> error{"MsgConnectionError", "", "Wrong version"};
  hud::message_callback(f.client, "MsgConnectionError", error);
  EXPECT_EQ(f.client.state.connection_error, "Wrong version");
  // The lower-case name with empty arguments must leave the stored error as it was.
  hud::message_callback(f.client, "msgconnectionerror", {});
  EXPECT_EQ(f.client.state.connection_error, "Wrong version");
  std::array<std::string, 12> drop{"MsgClientDrop", "", "Kay", "8"};
  hud::message_callback(f.client, "MsgClientDrop", drop);
  EXPECT_TRUE(f.client.state.players.rows().first.empty());
}

}  // namespace
}  // namespace bv_engine::client
