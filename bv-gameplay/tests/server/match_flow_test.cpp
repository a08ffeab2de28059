/*
 * Runs whole matches on a Match fixture: launch, player handshakes, the round clock, the end of a
 * round and the change to the next mission. Time moves when a test advances the host, which fires
 * the server's timers on the way, so due times can be checked to the millisecond. Results are read
 * from the host's log of calls, from the messages sent to a client and from the server's own
 * state. The rotation tests use a bare Server, since choosing a mission needs no host.
 */
#include <gtest/gtest.h>

#include "bv_base/obfuscation.hpp"
#include "match_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using host::SettingId;

// A listen-server match from the launch through one round to the next mission: the launch log,
// admission, the join messages, both players' load handshakes (with a stale and an
// out-of-order acknowledgement), the round clock, the end of the round and the next mission
// from the rotation.
TEST(MatchFlow, ListenMatchTranscript) {
  Match m;
  m.set(SettingId::DisplayOnMaster, "");
  m.set(SettingId::Port, "28001");
  m.set(SettingId::MapRotation, "bv1_1, bv2_3");
  m.set(SettingId::PlayerName, "Host");
  m.set(SettingId::PlayerTank, "2");
  m.set(SettingId::ConnectionError, "");
  // The round starts when the host player enters at time 0 and ends at 40000 ms. The clock below
  // stops at 2000 + 46000 = 48000 ms, which leaves 8000 ms for the intermission and the object
  // delay before the next mission is loaded.
  m.server.setup.time_limit = 40;
  const LocalConnect local = m.server.launch_listen(m.host, "missions/bv1_1.ron", false, false);
  m.note(fmt::format("launch_listen -> name={} team={} tank={}", local.name, local.team, local.tank));

  m.note(fmt::format("connect_request local -> {}", m.server.connect_request(m.host, "local")));
  const ClientId host_player = m.connect(kLocalClient, local.name, local.team, local.tank);
  m.handshake(host_player);

  m.host.advance(m.server, 2000);
  m.note("+2000 ms");
  m.note(fmt::format("connect_request 10.0.0.9 -> {}",
                     m.server.connect_request(m.host, "10.0.0.9")));
  const ClientId rex = m.connect(kRemoteClient, "Rex", "", "2");
  m.note("stale phase 1, early phase 2, phase 1 twice");
  // The steps are written out because the handshake helper sends them in order. The first mission
  // has sequence 1, so "0" is stale, and phase 2 is early until phase 1 is acknowledged and
  // defs_done has run.
  m.server.client_cmd(m.host, rex, msg::ClientCmd::PhaseAck{1, "0"});
  m.server.client_cmd(m.host, rex, msg::ClientCmd::PhaseAck{2, "1"});
  m.server.client_cmd(m.host, rex, msg::ClientCmd::PhaseAck{1, "1"});
  m.server.client_cmd(m.host, rex, msg::ClientCmd::PhaseAck{1, "1"});
  m.server.defs_done(m.host, rex, "1");
  m.server.client_cmd(m.host, rex, msg::ClientCmd::PhaseAck{2, "1"});
  m.server.objects_received(m.host, rex);
  m.server.client_cmd(m.host, rex, msg::ClientCmd::PhaseAck{3, "1"});

  m.note("to the end of the round and the next mission's load");
  m.host.advance(m.server, 46000);
  m.note(fmt::format("mission {} seq {} objects_loaded {}", m.server.session.mission,
                     m.server.session.mission_seq, m.server.session.objects_loaded));
  // The log is compared as a whole, notes included, so an added, lost or reordered host call fails
  // here even where no single expectation covers it.
  expect_golden("listen_match.txt", m.host.calls);
}

TEST(MatchFlow, NextMissionFollowsTheRotation) {
  struct Case {
    std::vector<std::string> rotation;
    std::string current;
    std::optional<std::string> voted;
    std::string next;
  };
  const std::vector<std::string> abc{"missions/a.ron", "missions/b.ron", "missions/c.ron"};
  // The last entry wraps to the first, the current mission is found without regard to case, and
  // one outside the rotation leads to the first entry. An empty rotation repeats the current
  // mission, and a voted mission wins over the order.
  const Case cases[] = {
      {abc, "missions/c.ron", std::nullopt, "missions/a.ron"},
      {abc, "MISSIONS/B.RON", std::nullopt, "missions/c.ron"},
      {abc, "missions/x.ron", std::nullopt, "missions/a.ron"},
      {{}, "missions/x.ron", std::nullopt, "missions/x.ron"},
      {abc, "missions/a.ron", "missions/c.ron", "missions/c.ron"},
  };
  for (const Case& c : cases) {
    Server s;
    s.setup.rotation = c.rotation;
    s.session.mission = c.current;
    s.session.next_mission = c.voted;
    // next_mission only looks, while next_in_rotation also takes the vote. The order of the calls
    // proves it: had the first one used up the vote, the second would answer b after a in the last
    // case, not c.
    EXPECT_EQ(s.next_mission(), c.next) << c.current;
    EXPECT_EQ(s.next_in_rotation(), c.next) << c.current;
    EXPECT_FALSE(s.session.next_mission) << "taken by the rotation";
  }
}

TEST(MatchFlow, RandomRotationDrawsAnotherMission) {
  Server s;
  s.setup.random_rotation = true;
  s.setup.rotation = {"missions/a.ron"};
  s.session.mission = "missions/a.ron";
  // The current mission is never a candidate, so a rotation of it alone must leave the generator
  // untouched. The expected generator below starts from the seed and would be out of step after a
  // stray draw.
  const std::int32_t before = s.rng.state();
  EXPECT_EQ(s.next_in_rotation(), "missions/a.ron");
  EXPECT_EQ(s.rng.state(), before) << "no candidate, no draw";

  s.setup.rotation = {"missions/a.ron", "missions/b.ron", "missions/c.ron"};
  bv_game::rng::EngineRng expected{kRngSeed};
  const std::vector<std::string> others{"missions/b.ron", "missions/c.ron"};
  // The session's mission stays at a throughout, so the candidates are b and c on each pass and
  // the index is 0 or 1.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.next_in_rotation(), others[expected.get_random_max(1)]);
  }
}

TEST(MatchFlow, RoundClockByTimeLimit) {
  struct Case {
    float limit;
    std::optional<std::uint64_t> warning;  // due of the warning after the first entry
    std::optional<std::uint64_t> end;      // due of the time limit
  };
  // For 900 seconds the warning is due 35 seconds before the end, at 865000 ms. A limit of 35
  // seconds or less leaves no room for it and goes straight to the time limit; a limit of 0 sets
  // no round timer.
  const Case cases[] = {{900, 865000, 900000}, {35, std::nullopt, 35000},
                        {20.5f, std::nullopt, 20500}, {0, std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    Match m;
    m.server.setup.time_limit = c.limit;
    m.serve();
    // A clock far from zero shows that due times count from the first player's entry and are not
    // absolute.
    m.host.set_now(1000000);
    m.player("Ann");
    const std::uint64_t entered = m.host.now();
    const std::optional<TimerId> t = m.server.round_timer;
    ASSERT_EQ(t.has_value(), c.end.has_value()) << c.limit;
    if (!t) {
      // A time-limit timer that fires anyway does nothing without a limit.
      m.server.timers.insert(777, timers::TimeLimit{});
      m.server.fire(m.host, 777);
      EXPECT_FALSE(m.server.cycle_pending.value_or(false));
      continue;
    }
    const auto& kind = m.server.timers.pending().at(*t);
    if (c.warning) {
      EXPECT_TRUE(std::holds_alternative<timers::RoundWarning>(kind));
      EXPECT_EQ(m.host.due(*t), entered + *c.warning);
      // Firing the warning arms the time limit for the remaining 35000 ms. That timer is looked up
      // afresh through round_timer below, since the entry read above belonged to the warning.
      m.host.advance(m.server, *c.warning);
      ASSERT_TRUE(m.server.round_timer);
    }
    EXPECT_TRUE(std::holds_alternative<timers::TimeLimit>(
        m.server.timers.pending().at(*m.server.round_timer)));
    EXPECT_EQ(m.host.due(*m.server.round_timer), entered + *c.end) << c.limit;
  }
}

TEST(MatchFlow, LaterPlayersGetTheTimeLeft) {
  Match m;
  m.serve();
  m.player("Ann");
  m.host.advance(m.server, 100000);
  const ClientId bob = m.player("Bob");
  // The limit in force is 900 seconds and Bob enters 100 seconds in, so he is sent 800. The same
  // value stays in his record, where the text of the round's end later takes its key from.
  EXPECT_EQ(m.host.sent_to(bob).back(), msg::ServerMsg(msg::ServerMsg::SyncClock{"800", "0"}));
  EXPECT_EQ(m.server.roster.record(bob)->clock, 800.0);
}

TEST(MatchFlow, CycleRoundOnceAndTheNextRoundKeepsItsFullTime) {
  Match m;
  m.server.setup.time_limit = 900;
  m.serve();
  // Set after serve, because a launch writes its own rotation.
  m.server.setup.rotation = {"missions/bv1_1.ron", "missions/bv2_3.ron"};
  const ClientId ann = m.player("Ann");
  m.host.advance(m.server, 10000);
  m.host.calls.clear();
  m.server.cycle_round(m.host);
  // The second call must do nothing while the first is pending; a second timer would end a round
  // twice.
  m.server.cycle_round(m.host);
  EXPECT_EQ(m.host.calls_starting("schedule").size(), 1u);
  // Round end at once, the next mission after the intermission and the object delay.
  m.host.advance(m.server, 8000);
  EXPECT_EQ(m.server.session.mission, "missions/bv2_3.ron");
  EXPECT_TRUE(m.server.session.objects_loaded);
  EXPECT_FALSE(m.server.cycle_pending.value_or(false));
  m.handshake(ann);
  const std::uint64_t entered = m.host.now();
  // The new round starts 18 seconds after the first one did, 10000 + 8000 ms. A timer left from
  // the first round would therefore cut this one short, so it must still run at 899999 ms and end
  // exactly one millisecond later.
  m.host.advance(m.server, 899999);
  EXPECT_TRUE(m.server.round_running.value_or(false)) << "no timer of the last round fired";
  m.host.advance(m.server, 1);
  EXPECT_FALSE(m.server.round_running.value_or(false));
  EXPECT_EQ(m.host.now(), entered + 900000);
  m.server.cycle_round(m.host);
  EXPECT_TRUE(m.server.cycle_pending.value_or(false));
}

TEST(MatchFlow, MissionStringNamesPlatformAndWorld) {
  struct Case {
    std::string platform;
    std::string mission;
    std::string expected;
  };
  // The tab-separated fields are the platform, the world, the title and 0. Platform names are
  // mapped, with an unlisted one giving Unknown and x86UNIX giving an empty field. The mission
  // path matches without regard to case, and a missing title leaves its field empty so that the
  // later one keeps its place.
  const Case cases[] = {
      {"MacOS", "missions/bv1_1.ron", "Mac\t1\tGreen Hills\t0"},
      {"windows", "missions/BV2_3.ron", "Windows\t2\tBlue Lake\t0"},
      {"x86UNIX", "missions/bv4_2.ron", "\t0\tMoon Base\t0"},
      {"linux", "missions/bv3_x.ron", "Unknown\t3\t\t0"},
  };
  for (const Case& c : cases) {
    Match m;
    m.host.platform_name = c.platform;
    m.host.catalog.push_back({"missions/bv3_x.ron", 3, ""});
    m.serve(c.mission);
    EXPECT_EQ(m.server.session.mission_string, c.expected) << c.platform;
  }
}

TEST(MatchFlow, RefusedMissions) {
  Match m;
  m.server.create_server(m.host, true, "");
  // Comparing the whole log shows that an empty name stops the launch before any other host call.
  EXPECT_EQ(m.host.calls, std::vector<std::string>{"error createServer: mission name unspecified"});

  m.serve("missions/nothere.ron");
  EXPECT_EQ(m.host.calls_starting("error"),
            (std::vector<std::string>{"error createServer: mission name unspecified",
                                      "error Could not find mission missions/nothere.ron"}));
  EXPECT_FALSE(m.server.session.objects_loaded);
  EXPECT_FALSE(m.server.round_running.value_or(false));
  m.host.calls.clear();
  // With no mission loaded, ending one just asks whether a mission group exists and stops there.
  m.server.end_mission(m.host);
  EXPECT_EQ(m.host.calls, std::vector<std::string>{"mission_group_exists"});
}

TEST(MatchFlow, DestroyServerDropsEveryoneAndEndsTheGame) {
  Match m;
  m.serve();
  const ClientId ann = m.player("Ann");
  const ClientId bob = m.player("Bob");
  const ClientId robo = m.bot("Robo");
  m.host.calls.clear();
  m.server.destroy_server(m.host);
  // The bot has no connection to delete, so it is absent here, yet it must leave the roster like
  // the players.
  EXPECT_EQ(m.host.calls_starting("delete_connection"),
            (std::vector<std::string>{fmt::format("delete_connection {} ", ann),
                                      fmt::format("delete_connection {} ", bob)}));
  EXPECT_TRUE(m.server.roster.clients.empty()) << robo;
  EXPECT_TRUE(m.server.roster.broadcast.empty());
  EXPECT_FALSE(m.server.roster.bots);
  EXPECT_EQ(m.server.session.player_count, 0u);
  EXPECT_FALSE(m.server.session.networked);
  // What remains is the player list refresh of each drop.
  for (const auto& [id, timer] : m.server.timers.pending()) {
    EXPECT_TRUE(std::holds_alternative<timers::RefreshPlayers>(timer)) << timer.index();
  }
}

TEST(MatchFlow, GameEndTextCarriesTheScoreLine) {
  Match m;
  m.server.setup.teams = false;
  m.serve();
  const ClientId ann = m.player("Ann");
  // This client never enters the round, so it has no entry time, kills or deaths, and its key and
  // score line are built from empty fields.
  const ClientId bare = m.server.add_client(m.host, kBareClient);
  m.server.roster.record_mut(ann)->kills = 3;
  m.server.roster.record_mut(ann)->deaths = 1;
  // Time passes before the end, so a key made from the remaining time would differ from the entry
  // time of 900.
  m.host.advance(m.server, 2500);
  m.server.cycle_round(m.host);
  m.host.advance(m.server, 0);
  namespace ob = bv_base::obfuscation;
  // Returns the first GameEnd text sent to the client, or an empty string if there was none, which
  // then fails the comparison.
  const auto text_of = [&](ClientId id) {
    for (const auto& s : m.host.sent_to(id)) {
      if (const auto* end = s.get<msg::ServerMsg::GameEnd>()) return end->text;
    }
    return std::string{};
  };
  // Rebuilds the key as a client would, from its clock text and the shared suffix, so the test
  // decodes the message instead of comparing encoded bytes.
  const auto key = [](std::string time) {
    return ob::strswiz(time + std::string(ob::keys::game_end_suffix), ob::keys::game_end_count);
  };
  // The time is the one the player entered with.
  EXPECT_EQ(ob::strfrap_decode(key("900"), text_of(ann)), "1 3 1");
  EXPECT_EQ(ob::strfrap_decode(key(""), text_of(bare)), "1  ");
  EXPECT_EQ(m.host.calls_starting("game_end_key"),
            (std::vector<std::string>{fmt::format("game_end_key {} 900", ann),
                                      fmt::format("game_end_key {} ", bare)}));
}

// The round runs as soon as the mission is launched, even with no player, so a second start is
// refused. Clearing the flag by hand gives the opposite case, and the exact log shows that a
// refused call does nothing to the host but report its error.
TEST(MatchFlow, RoundOperationsOutOfTurnAreRefused) {
  Match m;
  m.serve();
  m.host.calls.clear();
  m.server.start_round(m.host);
  m.server.round_running = false;
  m.server.end_round(m.host);
  EXPECT_EQ(m.host.calls, (std::vector<std::string>{"error startGame: End the game first!",
                                                    "error endGame: No game running!"}));
}

}  // namespace
}  // namespace bv_gameplay::server::test
