/*
 * Checks the glue between the engine and the rules server, and the helpers that turn preferences
 * and campaign records into rules values. A guarded call takes the server out of its slot, lends
 * it to a function together with a bridge, and puts it back afterwards; reads and changes from
 * outside work only while it is in the slot. Connections are mapped to clients on admission, and
 * later events find their client through that map. Joining moves through phases that are tied to
 * the mission's sequence number.
 */
#include "bv_engine/server/glue.hpp"

#include <gtest/gtest.h>

#include "server/fixture.hpp"

namespace bv_engine::server {
namespace {

using testing::Hosted;

class Glue : public Hosted {};

TEST_F(Glue, NestedGuardedCallIsSkippedAndTheServerGoesBack) {
  bool inner_ran = false;
  // Two optionals, because the outer one shows that the nested call returned at all and the inner
  // one holds what it returned.
  std::optional<std::optional<int>> inner;
  const auto outer = call([&](rules::Server& s, Bridge&) {
    s.mission_info = "outer";
    EXPECT_FALSE(glue->server_present());
    inner = call([&](rules::Server&, Bridge&) {
      inner_ran = true;
      return 7;
    });
    return 1;
  });
  EXPECT_EQ(outer, std::optional<int>(1));
  EXPECT_FALSE(inner_ran);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(*inner, std::nullopt);
  ASSERT_TRUE(glue->server_present());
  // What the outer call wrote must still be there once the server is back in its slot.
  EXPECT_EQ(glue->server_for_read().mission_info, "outer");
}

TEST_F(Glue, GeneratorStateIsSwappedThroughTheHost) {
  host().rng = 12345;
  std::int32_t seen = 0, after = 0;
  call([&](rules::Server& s, Bridge&) {
    seen = s.rng.state();
    // The drawn number is ignored; the draw only has to move the generator on.
    s.rng.get_random_max(100);
    after = s.rng.state();
  });
  EXPECT_EQ(seen, 12345);
  EXPECT_NE(after, 12345);
  // The host keeps the state unsigned and the rules keep it signed, so the cast compares the same
  // bits.
  EXPECT_EQ(host().rng, static_cast<std::uint32_t>(after));
  std::int32_t next = 0;
  call([&](rules::Server& s, Bridge&) { next = s.rng.state(); });
  // The next call continues from the state the last one left in the host, not from 12345.
  EXPECT_EQ(next, after);
}

using GlueDeathTest = Glue;

// Googletest runs suites whose name ends in DeathTest before the others. Each statement dies in a
// child process, so the server is still in its slot here when the second check starts.
TEST_F(GlueDeathTest, TouchingTheServerWhileItRunsStopsTheProgram) {
  EXPECT_DEATH(call([&](rules::Server&, Bridge&) { (void)glue->server_for_read(); }),
               "server state read while the server runs");
  EXPECT_DEATH(call([&](rules::Server&, Bridge&) { (void)glue->server_for_change(); }),
               "server state changed while the server runs");
}

TEST(BotSettings, SlotCountFromThePreference) {
  struct Case {
    const char* max_bots;
    std::size_t slots;
  };
  // A fraction gives the next whole count, so "2.5" makes the 3 slots 0, 1 and 2. Negative numbers
  // and text without a number give none. "1e9" is cut to kMaxBotSlots, but "inf" gives none rather
  // than the maximum.
  for (const auto& c : std::initializer_list<Case>{
           {"0", 0}, {"-2", 0}, {"many", 0}, {"", 0}, {"2.5", 3}, {"3", 3}, {"1e9", kMaxBotSlots}, {"inf", 0}}) {
    bv_shell::prefs::Prefs prefs;
    prefs.set("server.max_bots", c.max_bots);
    EXPECT_EQ(bot_settings(prefs).size(), c.slots) << c.max_bots;
  }
}

TEST(BotSettings, SlotsReadTheNumberedKeys) {
  bv_shell::prefs::Prefs prefs;
  prefs.set("server.max_bots", "3");
  // Writes keys for four slots while the preference asks for three, so the keys numbered 3 must be
  // ignored. Numbering starts at 0.
  for (int i = 0; i < 4; ++i) {
    prefs.set(fmt::format("server.bot.{}", i), fmt::format("Tank{}", i));
    prefs.set(fmt::format("server.bot_name.{}", i), fmt::format("Name{}", i));
    prefs.set(fmt::format("server.bot_team.{}", i), fmt::format("Team{}", i));
  }
  const auto slots = bot_settings(prefs);
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0], (rules::state::BotSlot{"Tank0", "Name0", "Team0"}));
  EXPECT_EQ(slots[2], (rules::state::BotSlot{"Tank2", "Name2", "Team2"}));
}

// Wraps the pairs as level 1, so each test states only the fields it cares about.
bv_shell::solo::SpLevel level_of(std::vector<std::pair<std::string, std::string>> pairs) {
  return bv_shell::solo::SpLevel::from_fields(1, bv_game::fields::Fields("SPLevel1", "Level", pairs));
}

TEST(SoloLevel, ValuesKindAndDefaults) {
  const auto level = solo_level(level_of({{"mission", "missions/bv1_1.ron"},
                                          {"level_type", "boss"},
                                          {"start_bots", "4"},
                                          {"bronze", "0.1"},
                                          {"gold_pts", "25"}}));
  EXPECT_EQ(level.name, "missions/bv1_1.ron");
  EXPECT_EQ(level.kind, rules::state::LevelKind::Boss);
  EXPECT_EQ(level.start_bots, 4.0f);
  // The double literal 0.1 would not equal a value that had passed through a float, so this
  // catches a narrowing on the way.
  EXPECT_EQ(level.bronze, 0.1);  // kept in double precision
  EXPECT_EQ(level.gold_pts, 25.0f);
  EXPECT_EQ(level.end_bots, 0.0f);  // not in the level
  // A level type that is not known falls back to Battle.
  EXPECT_EQ(solo_level(level_of({{"level_type", "duel"}})).kind, rules::state::LevelKind::Battle);
}

TEST_F(Glue, ConnectedGivesTheLocalConnectionKindZero) {
  // The local end is set before the connections arrive, so connection 5 is admitted as kind 0 and
  // connection 9 as kind 1.
  outside->client_end = 5;
  glue->connected(host(), 5, {"Me"});
  glue->connected(host(), 9, {});
  const auto local = glue->client_of_conn(5);
  const auto remote = glue->client_of_conn(9);
  ASSERT_TRUE(local && remote);
  const auto& s = glue->server_for_read();
  EXPECT_EQ(s.roster.clients.at(*local).kind, 0);
  EXPECT_EQ(s.roster.clients.at(*remote).kind, 1);
  EXPECT_EQ(glue->conn_of_client(*remote), 9u);

  glue->connection_removed(host(), 77);  // never admitted: nothing happens
  EXPECT_EQ(glue->server_for_read().roster.clients.size(), 2u);
  // Removal must clear both sides: the map from connection to client and the client's entry in the
  // roster.
  glue->connection_removed(host(), 9);
  EXPECT_EQ(glue->client_of_conn(9), std::nullopt);
  EXPECT_FALSE(glue->server_for_read().roster.clients.contains(*remote));
}

TEST_F(Glue, ConnectRequestAnswersTheRulesRefusal) {
  struct Case {
    std::string_view address;
    std::string max_players;
    std::uint32_t players;
    std::optional<std::string> refusal;
  };
  // The server is full once the player count reaches the limit: with 10 allowed, 9 players still
  // let one in and 10 do not. The limit may be a fraction, so 3 players are too many for "2.5".
  const Case cases[] = {
      {"local", "1", 5, std::nullopt},  // the in-process connection is always admitted
      {"IP:127.0.0.1:5000", "10", 9, std::nullopt},
      {"IP:127.0.0.1:5000", "10", 10, "CR_SERVERFULL"},
      {"IP:[::1]:5000", "2.5", 3, "CR_SERVERFULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    outside->prefs().set("server.max_players", c.max_players);
    glue->server_for_change().session.player_count = c.players;
    EXPECT_EQ(glue->connect_request(host(), c.address), c.refusal);
  }
  // With the server out of its slot nobody is refused.
  std::optional<std::string> nested{"unset"};
  // The starting text "unset" makes sure that the empty answer really comes from the nested
  // request.
  call([&](rules::Server&, Bridge&) { nested = glue->connect_request(host(), "IP:127.0.0.1:5000"); });
  EXPECT_EQ(nested, std::nullopt);
}

TEST_F(Glue, JoinPhasesReachTheClientOfTheConnection) {
  using Msg = bv_gameplay::msg::ServerMsg;
  using Cmd = bv_gameplay::msg::ClientCmd;
  outside->remotes = {4};
  glue->connected(host(), 4, {"Ann"});
  const auto client = glue->client_of_conn(4);
  ASSERT_TRUE(client);
  auto& s = glue->server_for_change();
  // The sequence number 3 is what the texts "3" below are compared with; any other text belongs to
  // another mission.
  s.session.mission_seq = 3;
  s.session.mission = "missions/arena.mis";
  s.session.objects_loaded = true;
  // No later check expects 255, so the phase 1 seen below must come from the acknowledgement.
  s.roster.clients.at(*client).phase = 255;
  // Drops whatever admission already sent, so the final comparison covers only the join messages.
  outside->sent.clear();

  // Unknown connections reach nothing.
  glue->client_cmd_from(host(), 99, Cmd(Cmd::PhaseAck{1, "3"}));
  glue->defs_done(host(), 99, "3");
  glue->replicas_done(host(), 99);
  EXPECT_TRUE(outside->sent.empty());
  EXPECT_TRUE(outside->defs_sent.empty());

  // The first acknowledgement sends the definitions and sets phase 1. No message goes out until
  // the definitions are reported done.
  glue->client_cmd_from(host(), 4, Cmd(Cmd::PhaseAck{1, "3"}));
  EXPECT_EQ(outside->defs_sent, (std::vector<std::pair<ConnId, std::string>>{{4, "3"}}));
  EXPECT_EQ(glue->server_for_read().roster.clients.at(*client).phase, 1);

  // A stale sequence must not move the join on, so nothing is sent until the matching one arrives.
  glue->defs_done(host(), 4, "2");  // an earlier mission's definitions
  EXPECT_TRUE(outside->sent.empty());
  glue->defs_done(host(), 4, "3");
  EXPECT_EQ(glue->server_for_read().roster.clients.at(*client).phase, 2);
  // Finished replicas lead to the phase 3 message, so `want` holds one message for each completed
  // step, in order.
  glue->replicas_done(host(), 4);
  const std::vector<std::pair<ConnId, Msg>> want{
      {4, Msg(Msg::MissionStartPhase2{"3", "missions/arena.mis"})},
      {4, Msg(Msg::MissionStartPhase3{"3", "missions/arena.mis"})}};
  EXPECT_EQ(outside->sent, want);
}

TEST_F(Glue, SimLagHalvesTheLagOnBothLocalEnds) {
  glue->sim_lag("0.1", "100");
  EXPECT_TRUE(outside->loss_lag.empty());  // no local connection
  outside->client_end = 1;
  outside->server_end = 2;
  glue->sim_lag("0.1", "100");
  ASSERT_EQ(outside->loss_lag.size(), 2u);
  // The lag of 100 is split into 50 on each end, which adds up to the requested amount. The loss
  // of 0.1 goes to both ends unchanged.
  EXPECT_EQ(outside->loss_lag[0], std::make_tuple(ConnId{1}, 0.1, 50.0));
  EXPECT_EQ(outside->loss_lag[1], std::make_tuple(ConnId{2}, 0.1, 50.0));
}

TEST_F(Glue, LocalRecordNeedsTheLocalClient) {
  EXPECT_EQ(glue->local_record(), std::nullopt);
  // The record needs both steps: the outside has to name the local connection, and that connection
  // has to be admitted as a client.
  outside->client_end = 3;
  glue->connected(host(), 3, {});
  ASSERT_TRUE(glue->local_record().has_value());
  // The change is made inside the callback on the stored record, so a later local_record() has to
  // show it.
  glue->with_local_record([](rules::ClientRecord& r) { r.solo_score = 12.0; });
  EXPECT_EQ(glue->local_record()->solo_score, std::optional<double>(12.0));
}

}  // namespace
}  // namespace bv_engine::server
