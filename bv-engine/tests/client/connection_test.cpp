/*
 * Tests the client's side of a connection, from acceptance through the three mission loading
 * phases to play, failure or disconnect. Server messages enter through recv::apply and connection
 * events through connection::callback, or a test calls the connection function directly. Their
 * effects are read from the client's state and glue and from the recording fakes. The fake network
 * never delivers a queued event by itself, so a test that needs the end of lighting has to pass
 * the queued event back to callback.
 */
#include "bv_engine/client/connection.hpp"

#include <gtest/gtest.h>

#include "bv_engine/client/recv.hpp"
#include "fakes.hpp"

namespace bv_engine::client {
namespace {

using bv_gameplay::msg::ClientCmd;
using bv_gameplay::msg::ServerMsg;
using testing::Fixture;
using Kind = ClientCb::Kind;

// Builds the expected acknowledgement; the sequence text must come back exactly as the server sent
// it with that phase.
ClientCmd ack(std::uint8_t phase, std::string seq) { return ClientCmd::PhaseAck{phase, std::move(seq)}; }

// The loading screen is set as current first, because progress is not shown on other screens. Each
// phase carries its own sequence, "11" to "13", so an acknowledgement that reused an earlier one
// would be caught.
TEST(ClientPhases, ThreePhasesLogAndAcknowledgeInOrder) {
  Fixture f;
  f.client.glue.music = true;
  f.screens.current = Content::loadingGui;
  recv::apply(f.client, ServerMsg::MissionStartPhase1{"11", "Arena\x07 One", "track1"}, recv::Origin::remote);
  EXPECT_EQ(f.screens.loading_phase, "Loading defs...");
  EXPECT_EQ(f.client.state.loading_progress, "0");
  recv::apply(f.client, ServerMsg::MissionStartPhase2{"12", "m"}, recv::Origin::remote);
  connection::callback(f.client, {Kind::ObjectsExpected, 4, 0, {}});
  connection::callback(f.client, {Kind::ObjectReceived, 0, 0, {}});
  // One object received of the four expected gives 1/4, stored as the text "0.25" and passed to
  // the screen as a number.
  EXPECT_EQ(f.client.state.loading_progress, "0.25");
  EXPECT_FLOAT_EQ(f.screens.progress, 0.25f);
  recv::apply(f.client, ServerMsg::MissionStartPhase3{"13", "missions/arena.ron"}, recv::Origin::remote);
  EXPECT_TRUE(f.client.glue.lighting);
  EXPECT_EQ(f.client.glue.mission_file, "missions/arena.ron");
  // Phase 3 only queues the end of lighting; nothing is acknowledged yet.
  ASSERT_EQ(f.net.queued.size(), 1u);
  // The third acknowledgement hangs on this event: the server must not hear that phase 3 is over
  // until LightingDone has been handled, so sent still ends with phase 2 here.
  EXPECT_EQ(f.net.queued[0].kind, Kind::LightingDone);
  EXPECT_EQ(f.net.sent, (std::vector<ClientCmd>{ack(1, "11"), ack(2, "12")}));
  connection::callback(f.client, f.net.queued[0]);
  EXPECT_FALSE(f.client.glue.lighting);
  EXPECT_EQ(f.net.sent, (std::vector<ClientCmd>{ack(1, "11"), ack(2, "12"), ack(3, "13")}));

  // The server's mission name reaches the log without its control character.
  EXPECT_EQ(f.log_lines(), (std::vector<std::string>{
                               "*** New Mission: Arena One",
                               "*** Phase 1: Download Definitions & Targets",
                               "*** Phase 2: Download Mission Objects",
                               "*** Phase 3: Mission Lighting",
                               "Lighting mission....",
                               "Mission lighting done",
                           }));
  // The message names "track1" and the player is asked for "Track1", because the name is first
  // looked up through music_name, which returns the registered spelling.
  EXPECT_EQ(f.audio_trace, (std::vector<std::string>{"audio.music_set_track Track1"}));
}

// A new mission drops a half typed line and takes down the chat dialog, so neither carries over
// into the loading screen. The 2 in the trace is the dialog's Content value.
TEST(ClientPhases, PhaseOneClosesAnOpenChat) {
  Fixture f;
  f.client.state.chat_open = true;
  f.client.state.chat_line = "half typed";
  connection::mission_start_phase1(f.client, "1", "m", "");
  EXPECT_FALSE(f.client.state.chat_open);
  EXPECT_EQ(f.client.state.chat_line, "");
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"pop_dialog 2"}));
}

// Phase 3 arms a scheduler event, and each lighting_progress call arms the next one a millisecond
// later while lighting lasts. One tick covers 32 ms, so from 100 it handles the events due from
// 101 to 132.
TEST(ClientPhases, LightingProgressRepeatsEachMillisecondUntilDone) {
  Fixture f;
  f.client.host->sched.now = 100;
  connection::mission_start_phase3(f.client, "3", "m");
  std::size_t fired = 0;
  f.host.sched.tick([&](sched::Event kind, std::uint32_t) {
    // A failed ASSERT inside the lambda leaves just the lambda, not the test, so the tick goes on
    // and the failure is still reported.
    ASSERT_EQ(kind, sched::Event::LightingProgress);
    ++fired;
    f.client.lighting_progress();
  });
  // Due at 101, 102, ... up to the end of the tick at 132.
  EXPECT_EQ(fired, 32u);
  EXPECT_FLOAT_EQ(f.screens.progress, 1.0f);
  // Handling the queued event ends the lighting but does not take the armed event out of the
  // scheduler; that event has to notice the end for itself.
  connection::callback(f.client, f.net.queued.at(0));
  // The event left pending fires once more and stops re-arming.
  fired = 0;
  f.host.sched.tick([&](sched::Event, std::uint32_t) {
    ++fired;
    f.client.lighting_progress();
  });
  EXPECT_EQ(fired, 1u);
  EXPECT_TRUE(f.host.sched.queue.empty());
}

// Both events have a total of zero, so there is no fraction to compute. The screen keeps the
// fake's starting -1 and the text stays empty, where a division would have given a meaningless
// value.
TEST(ClientPhases, ProgressWithNothingExpectedShowsNoProgress) {
  Fixture f;
  f.screens.current = Content::loadingGui;
  connection::callback(f.client, {Kind::ObjectReceived, 0, 0, {}});
  connection::callback(f.client, {Kind::DefsProgress, 0, 0, {}});
  EXPECT_EQ(f.screens.progress, -1.0f);
  EXPECT_EQ(f.client.state.loading_progress, "");
}

// The same event, 1 of 2, is ignored on the play screen and gives "0.5" on the loading screen.
TEST(ClientPhases, DefsProgressOnlyOnTheLoadingScreen) {
  Fixture f;
  f.screens.current = Content::PlayGui;
  connection::callback(f.client, {Kind::DefsProgress, 1, 2, {}});
  EXPECT_EQ(f.client.state.loading_progress, "");
  f.screens.current = Content::loadingGui;
  connection::callback(f.client, {Kind::DefsProgress, 1, 2, {}});
  EXPECT_EQ(f.client.state.loading_progress, "0.5");
}

// Each of these events ends on the error screen with its own text. Dropped adds the server's
// reason after a colon, and Failed puts its detail in brackets after the stored connection_error,
// giving "Wrong data (bad data)".
TEST(ClientPhases, FailureEventsShowTheConnectionErrorScreen) {
  const struct {
    ClientCb event;
    const char* message;
  } cases[] = {
      {{Kind::Dropped, 0, 0, "kicked"}, "The server has dropped the connection: kicked"},
      {{Kind::TimedOut, 0, 0, {}}, "The server connection has timed out."},
      {{Kind::Failed, 0, 0, "bad data"}, "Wrong data (bad data)"},
      {{Kind::ConnectTimedOut, 0, 0, {}}, "Your connection to the server timed out."},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.client.state.connection_error = "Wrong data";
    connection::callback(f.client, c.event);
    EXPECT_EQ(f.screens.current, Content::connErrorGui);
    EXPECT_EQ(f.screens.shown, c.message);
  }
}

// Codes are matched without regard to case but otherwise exactly: "CR_SERVERFULL " with its
// trailing space is not recognised. An unknown code falls back to the general message, which
// repeats it in its original spelling.
TEST(ClientPhases, RejectionTable) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"CHR_PROTOCOL", "Incompatible protocol version: Your game version is not compatible with this server."},
      {"cr_invalid_protocol_version", "Incompatible protocol version: Your game version is not compatible with this server."},
      {"CHR_CLASSCRC", "Incompatible game classes: Your game version is not compatible with this server."},
      {"CR_SERVERFULL", "This server is full."},
      {"CR_YOUAREBANNED", "You are not allowed to play on this server."},
      {"CR_INVALID_CONNECT_PACKET", "Internal Error: badly formed network packet"},
      {"CHR_INVALID_CHALLENGE_PACKET", "Internal Error: Invalid server response packet"},
      {"Cr_Odd", "Connection error.  Please try another server.  Error code: (Cr_Odd)"},
      {"CR_SERVERFULL ", "Connection error.  Please try another server.  Error code: (CR_SERVERFULL )"},
  };
  for (const auto& c : cases) {
    Fixture f;
    connection::callback(f.client, {Kind::Rejected, 0, 0, c.code});
    EXPECT_EQ(f.screens.shown, c.message) << c.code;
  }
}

// The same rejection has two meanings, told apart by whether a password was set. The first one
// clears "secret" after reporting it wrong, so the second finds none and says that one is
// required.
TEST(ClientPhases, WrongPasswordThenRequiredPassword) {
  Fixture f;
  f.client.glue.password = "secret";
  connection::callback(f.client, {Kind::Rejected, 0, 0, "chr_password"});
  EXPECT_EQ(f.screens.shown, "That password is incorrect.");
  EXPECT_EQ(f.client.glue.password, "");
  connection::callback(f.client, {Kind::Rejected, 0, 0, "CHR_PASSWORD"});
  EXPECT_EQ(f.screens.shown, "That server requires a password.");
}

// A repeated control object must not open the play screen again, so the trace holds a single
// set_content. Without target practice the time scale is left unset.
TEST(ClientPhases, ControlObjectShowsThePlayScreenOnce) {
  Fixture f;
  connection::callback(f.client, {Kind::ControlObject, 0, 0, {}});
  connection::callback(f.client, {Kind::ControlObject, 0, 0, {}});
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"set_content 0"}));
  EXPECT_FALSE(f.client.glue.time_scale.has_value());
}

// Practice nearly freezes the game through a tiny time scale, whether or not the shell is active,
// but the welcome text is put up as pending when the shell is active and not otherwise.
TEST(ClientPhases, TargetPracticeHoldsTheGameAndWelcomesInTheShell) {
  for (const bool shell : {true, false}) {
    Fixture f;
    f.rules.practice = true;
    f.screens.active = shell;
    connection::initial_control_set(f.client);
    ASSERT_TRUE(f.client.glue.time_scale.has_value());
    EXPECT_EQ(*f.client.glue.time_scale, ClientGlue::Val::Float(0.00001f));
    EXPECT_EQ(f.screens.pending, shell ? connection::kTargetPracticeWelcome : "");
  }
  // Pins the length of the welcome text, so a change to its wording that alters the length has to
  // update this number too.
  EXPECT_EQ(connection::kTargetPracticeWelcome.size(), 301u);
}

TEST(ClientPhases, AcceptedClearsLagAndBrainsFlags) {
  Fixture f;
  f.client.state.lag_icon = true;
  f.client.state.solo.brains_visible = true;
  connection::callback(f.client, {Kind::Accepted, 0, 0, {}});
  EXPECT_FALSE(f.client.state.lag_icon);
  EXPECT_FALSE(f.client.state.solo.brains_visible);
}

// The connection numbers are those known to FakeNet::address: 1 answers "local", 2 a network
// address, and 9 nothing at all.
TEST(ClientPhases, LagIconOnlyForRemoteAddresses) {
  Fixture f;
  connection::set_lag_icon(f.client, 1, true);  // "local"
  EXPECT_FALSE(f.client.state.lag_icon);
  connection::set_lag_icon(f.client, 9, true);  // unknown
  EXPECT_FALSE(f.client.state.lag_icon);
  connection::set_lag_icon(f.client, 2, true);
  EXPECT_TRUE(f.client.state.lag_icon);
}

// Leaving closes the connection, stops the sound and returns to the shell. The two resolutions
// differ, so the mode is switched to the shell's 800 600 16, in full screen as the preference
// says.
TEST(ClientPhases, DisconnectReturnsToTheStoredScreenAndEndsTheServer) {
  Fixture f;
  f.client.glue.music = true;
  f.client.glue.map_list_requested = true;
  // A real timer is scheduled and handed out by the fake rules when the server is destroyed.
  // Disconnect must cancel it with the scheduler, which the empty timers and queue at the end
  // prove.
  f.rules.round_timer = f.host.sched.schedule_timer(500);
  f.screens.store.set("video.sim_resolution", "1024 768 32");
  f.screens.store.set("video.shell_resolution", "800 600 16");
  f.screens.store.set("video.full_screen", "1");
  connection::disconnect(f.client);
  EXPECT_EQ(f.net.trace, (std::vector<std::string>{"net.delete_conn"}));
  EXPECT_EQ(f.audio_trace, (std::vector<std::string>{"audio.stop_all", "audio.music_stop"}));
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"show 10 ", "set_mode 800 600 16 true"}));
  EXPECT_FALSE(f.client.glue.map_list_requested);
  EXPECT_TRUE(f.host.sched.timers.empty());
  EXPECT_TRUE(f.host.sched.queue.empty());
}

// With the return screen already shown and both resolutions equal, neither show nor set_mode may
// be called. The stored return screen is still used up and reset to kNoContent, so it cannot
// affect a later disconnect.
TEST(ClientPhases, DisconnectKeepsAScreenAlreadyShownAndAnEqualResolution) {
  Fixture f;
  f.client.glue.return_content = static_cast<std::uint8_t>(Content::soloPlayGui);
  f.screens.current = Content::soloPlayGui;
  f.screens.store.set("video.sim_resolution", "800 600 32");
  f.screens.store.set("video.shell_resolution", "800 600 32");
  connection::disconnect(f.client);
  EXPECT_TRUE(f.screens.trace.empty());
  EXPECT_EQ(f.client.glue.return_content, kNoContent);
}

}  // namespace
}  // namespace bv_engine::client
