/*
 * Checks the server's bookkeeping: how ids are handed out, which lists a client or tank appears
 * in, and what is taken away when it goes. One client can be in the client map, the broadcast or
 * bot list, a team, the score tables and several timers at once, so the removal tests fill these
 * places first and then look at each. The host keeps its own copy of the groups, which the server
 * updates on joins and removals or through sync_groups.
 */
#include "bv_gameplay/server/server.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "rules_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

TEST(ServerState, IdsComeFromOneCounterStartingAt2000) {
  Rules r;
  // Teams draw from the same counter as clients and bots, so making them first gives them 2000 and
  // 2001. The team lookup test relies on these two numbers.
  r.make_teams();
  EXPECT_EQ(r.server.roster.teams->at(0).id, 2000u);
  EXPECT_EQ(r.server.roster.teams->at(1).id, 2001u);
  EXPECT_EQ(r.join(), 2002u);
  EXPECT_EQ(r.bot("Bob"), 2003u);

  Rules fresh;
  EXPECT_EQ(fresh.join(), 2000u);
  fresh.server.remove_client(fresh.host, 2000);
  EXPECT_EQ(fresh.join(), 2001u) << "ids are never reused";
}

TEST(ServerState, NewServerDefaults) {
  const Server s;
  EXPECT_EQ(s.rng.state(), 1376312589);
  EXPECT_EQ(s.setup.time_limit, 900.0f);
  EXPECT_EQ(s.setup.intermission, 3u);
  EXPECT_TRUE(s.setup.teams);
  // The lists must be absent and not just empty, because their absence carries meaning: without a
  // cleanup list, for example, added items are dropped.
  EXPECT_FALSE(s.roster.bots || s.roster.teams || s.cleanup || s.roster.tank_list ||
               s.map_vote.ballot || s.round_running);
  EXPECT_TRUE(s.roster.clients.empty() && s.roster.broadcast.empty() && s.timers.empty());
}

TEST(ServerState, BroadcastHoldsKinds013AndNeverBots) {
  Rules r;
  r.host.set_now(1234);
  const ClientId local = r.join(kLocalClient);
  const ClientId remote = r.join(kRemoteClient);
  const ClientId quiet = r.join(kQuietClient);
  const ClientId bare = r.join(kBareClient);
  const ClientId bot = r.bot("Robo");
  // The quiet client is left out although it is a full member of the client map, and the client
  // without a record is kept in.
  EXPECT_EQ(r.server.roster.broadcast, (std::vector<ClientId>{local, remote, bare}));
  EXPECT_EQ(r.server.roster.clients.at(quiet).joined_at, 1234u);
  EXPECT_EQ(r.server.roster.counts(), (std::pair<std::size_t, std::size_t>{3, 1}));

  // A client without a record: no record, an empty score entry.
  EXPECT_EQ(r.server.roster.record(bare), nullptr);
  EXPECT_NE(r.server.roster.record(local), nullptr);
  EXPECT_EQ(r.server.roster.record(std::nullopt), nullptr);
  EXPECT_EQ(r.server.roster.record(9999), nullptr);
  r.server.roster.record_mut(local)->score = 5;
  r.server.roster.record_mut(bot)->score = 1.5;
  // Scores list the broadcast clients first and the bots after them. Local has 5, remote and bare
  // have no score, the bot has 1.5, and the quiet client has no entry at all.
  EXPECT_EQ(r.server.roster.scores(),
            (std::vector<std::optional<double>>{5.0, std::nullopt, std::nullopt, 1.5}));

  // The host's groups follow every change.
  EXPECT_EQ(r.host.group_broadcast, (std::vector<ClientId>{local, remote, bare}));
  // The fixture puts the bot into the list by hand after the join has already updated the host, so
  // the host learns of it only through this call.
  r.server.sync_groups(r.host);
  EXPECT_EQ(r.host.group_bots, (std::vector<ClientId>{bot}));
  // The client without a record receives broadcasts but is not counted among the humans or the
  // sound targets.
  EXPECT_EQ(r.server.roster.humans(), (std::vector<ClientId>{local, remote}));
  EXPECT_EQ(r.server.roster.sound_targets(), (std::vector<ClientId>{local, remote}));
}

TEST(ServerState, TeamLookupByNameAndId) {
  Rules r;
  r.make_teams();
  struct Case {
    const char* name;
    std::optional<TeamSide> want;
  };
  // A match needs the full name without its space, in either letter case, or the exact id digits.
  // The short name, the name with its space and an id with a leading blank all find nothing.
  const Case cases[] = {
      {"greenteam", kGreen}, {"GREENTEAM", kGreen}, {"BlueTeam", kBlue}, {"2001", kGreen},
      {"2000", kBlue},       {"Green", std::nullopt}, {"", std::nullopt}, {" 2001", std::nullopt},
      {"Green Team", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(r.server.roster.team_named(c.name), c.want) << c.name;
  EXPECT_EQ(r.server.roster.team_short(kGreen), "Green");
  EXPECT_EQ(r.server.roster.team_short(kNoTeam), "");

  r.server.sync_groups(r.host);
  EXPECT_EQ(r.host.group_teams, (std::vector<std::pair<TeamId, std::string>>{
                                    {2000, "BlueTeam"}, {2001, "GreenTeam"}}));

  // Without a team list the lookups must give an empty answer and not read the absent list.
  const Server no_teams;
  EXPECT_EQ(no_teams.roster.team_named("blueteam"), std::nullopt);
  EXPECT_EQ(no_teams.roster.team_short(kBlue), "");
}

TEST(ServerState, RemoveClientCleansEveryList) {
  Rules r;
  r.make_teams();
  r.set(host::SettingId::FloodProtectionEnabled, "1");
  const ClientId a = r.join();
  const ClientId b = r.join();
  const ClientId bot = r.bot("Robo");
  r.put_on_team(a, kBlue);
  r.put_on_team(bot, kBlue);
  r.server.scoreboard.kda[a].kills = 2;
  const EntityId victim = r.tank(b);
  // The hit is stored under the victim's tank and names the attacker. It outlives the attacker's
  // removal, so code reading hits can meet ids that are no longer in the roster.
  r.server.scoreboard.hits[victim].emplace_back(a, 10);
  // Timers of the client and one of another client.
  r.server.timers.schedule(r.host, 100, timers::Respawn{a});
  r.server.timers.schedule(r.host, 100, timers::Unmute{a});
  r.server.timers.schedule(r.host, 100, timers::FloodDecay{a});
  r.server.timers.schedule(r.host, 100, timers::ClientSound{{}, a});
  const TimerId other = r.server.timers.schedule(r.host, 100, timers::Respawn{b});
  const TimerId round = r.server.timers.schedule(r.host, 100, timers::RoundOver{});

  r.server.remove_client(r.host, a);
  r.server.remove_client(r.host, bot);
  EXPECT_FALSE(r.server.roster.clients.contains(a));
  EXPECT_EQ(r.server.roster.broadcast, std::vector<ClientId>{b});
  EXPECT_TRUE(r.server.roster.bots->empty());
  EXPECT_TRUE(r.server.roster.teams->at(0).members.empty());
  EXPECT_FALSE(r.server.scoreboard.kda.contains(a));
  EXPECT_EQ(r.server.scoreboard.hits.at(victim).size(), 1u) << "recent hits stay";
  // Six timers were scheduled and the four naming the removed client are cancelled. The host and
  // the server's own table must agree on the two that remain.
  EXPECT_EQ(r.host.pending_count(), 2u);
  EXPECT_TRUE(r.host.is_pending(other));
  EXPECT_TRUE(r.host.is_pending(round));
  EXPECT_EQ(r.server.timers.size(), 2u);
  EXPECT_EQ(r.host.group_broadcast, std::vector<ClientId>{b});

  // Unknown ids change nothing and report nothing.
  r.host.calls.clear();
  r.server.remove_client(r.host, 4242);
  EXPECT_EQ(r.host.calls_starting("cancel").size(), 0u);
}

TEST(ServerState, TankClientOnlyForKnownClients) {
  Rules r;
  const ClientId a = r.join();
  const EntityId mine = r.tank(a);
  const EntityId ownerless = r.tank(std::nullopt);
  EXPECT_EQ(r.server.roster.tank_client(mine), a);
  EXPECT_EQ(r.server.roster.tank_client(ownerless), std::nullopt);
  EXPECT_EQ(r.server.roster.tank_client(EntityId{999}), std::nullopt);
  r.server.remove_client(r.host, a);
  // The tank itself was not deleted, yet it gives no client once its owner has left, so a returned
  // id can be looked up in the client map.
  EXPECT_EQ(r.server.roster.tank_client(mine), std::nullopt);
}

TEST(ServerState, DeleteCleanupDeletesLastFirstWithTanksAtTheirPlace) {
  Rules r;
  const EntityId e1 = r.host.add_entity("e1");
  const EntityId e2 = r.host.add_entity("e2");
  const EntityId t1 = r.tank(std::nullopt);
  const EntityId t2 = r.tank(std::nullopt);
  const EntityId gone = EntityId{777};
  r.server.roster.tanks[gone] = TankInfo{};
  r.server.cleanup_add(e1);
  EXPECT_FALSE(r.server.cleanup) << "no list is opened by adding";
  r.server.cleanup.emplace();
  r.server.cleanup_add(e1);
  // This item marks the place of all tanks in the order. The list is walked backwards and the tank
  // list is expanded here, also backwards: e2, then t2 and t1, then e1.
  r.server.cleanup->push_back(CleanupItem{CleanupItem::Tanks{}});
  r.server.cleanup_add(gone);
  r.server.cleanup_add(e2);
  r.server.roster.tank_list = std::vector<EntityId>{t1, t2};
  // Deleting e2 must also cancel the timer that would restore it later. The timer for entity 555,
  // which is not in the list, has to survive.
  const TimerId restore = r.server.timers.schedule(r.host, 5000, timers::RestorePickup{{}, e2});
  const TimerId keep = r.server.timers.schedule(r.host, 5000, timers::RestorePickup{{}, EntityId{555}});
  r.host.calls.clear();

  r.server.delete_cleanup(r.host);
  EXPECT_EQ(r.host.calls_starting("delete_entity"),
            (std::vector<std::string>{
                fmt::format("delete_entity {}", static_cast<std::uint32_t>(e2)),
                fmt::format("delete_entity {}", static_cast<std::uint32_t>(t2)),
                fmt::format("delete_entity {}", static_cast<std::uint32_t>(t1)),
                fmt::format("delete_entity {}", static_cast<std::uint32_t>(e1))}));
  EXPECT_FALSE(r.server.cleanup);
  EXPECT_FALSE(r.server.roster.tank_list);
  EXPECT_TRUE(r.server.roster.tanks.empty()) << "a vanished entity is only forgotten";
  EXPECT_FALSE(r.host.is_pending(restore));
  EXPECT_TRUE(r.host.is_pending(keep));

  r.host.calls.clear();
  // The first call removed the list itself, so a repeat finds nothing to do and makes no host
  // call.
  r.server.delete_cleanup(r.host);
  EXPECT_TRUE(r.host.calls.empty());
}

TEST(ServerState, DeleteTankOfAVanishedTankStillForgetsIt) {
  Rules r;
  const EntityId t = r.tank(std::nullopt);
  const EntityId other = r.tank(std::nullopt);
  // The tank is entered twice in both lists to check that all its entries go, while the marker and
  // the other tank keep their places.
  r.server.cleanup = std::vector<CleanupItem>{{t}, {CleanupItem::Tanks{}}, {other}, {t}};
  r.server.roster.tank_list = std::vector<EntityId>{t, other, t};
  r.host.entities.erase(t);
  r.host.calls.clear();
  r.server.delete_tank(r.host, t);
  EXPECT_TRUE(r.host.calls_starting("delete_entity").empty());
  EXPECT_FALSE(r.server.roster.tanks.contains(t));
  EXPECT_EQ(*r.server.cleanup,
            (std::vector<CleanupItem>{{CleanupItem::Tanks{}}, {other}}));
  EXPECT_EQ(*r.server.roster.tank_list, std::vector<EntityId>{other});

  r.server.delete_tank(r.host, other);
  // This tank still exists in the world, so here the host is asked to delete it; the vanished one
  // caused no such call.
  EXPECT_EQ(r.host.calls_starting("delete_entity").size(), 1u);
}

TEST(ServerState, ScoreText) {
  struct Case {
    double x;
    const char* want;
  };
  // Whole numbers print without decimals and negative zero loses its sign. 1e20 is beyond a 64-bit
  // integer and must still print all its digits, while infinity becomes "0".
  const Case cases[] = {{4.0, "4"},  {12.0, "12"}, {-3.0, "-3"}, {-0.0, "0"},
                        {4.5, "4.5"}, {1e20, "100000000000000000000"},
                        {std::numeric_limits<double>::infinity(), "0"}};
  for (const auto& c : cases) EXPECT_EQ(records::score_text(c.x), c.want) << c.x;
}

}  // namespace
}  // namespace bv_gameplay::server::test
