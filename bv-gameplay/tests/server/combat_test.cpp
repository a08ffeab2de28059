/*
 * Checks what a destroyed tank, and the hits before it, do to scores, messages, respawning and the
 * table of kills, deaths and assists. The scoring tests call `tank_destroyed` and then read the
 * roster or the messages the fake host recorded. The table tests feed batches of hits and kills,
 * with a time in milliseconds, to `count_kda`, which remembers hits by victim tank until a kill
 * uses them up. That memory carries over from call to call, so the order and times of the calls
 * inside a test matter, while a new `KillRules` starts from nothing.
 */
#include "bv_gameplay/server/combat.hpp"

#include <gtest/gtest.h>

#include "rules_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using combat::KdaEvent;
using msg::ServerMsg;
using msg::Value;

// Three clients, of which the killer and the victim get tanks. The watcher takes no part in the
// kill, so what it is sent is what a bystander sees. The display names are the ones the expected
// kill texts contain.
struct KillRules : Rules {
  ClientId killer = 0, victim = 0, watcher = 0;
  EntityId killer_tank{}, victim_tank{};
  KillRules() {
    killer = join(kLocalClient);
    victim = join(kRemoteClient);
    watcher = join(kRemoteClient);
    server.roster.clients.at(killer).display_name = "Kim";
    server.roster.clients.at(victim).display_name = "Vic";
    killer_tank = tank(killer);
    victim_tank = tank(victim);
  }
  // A score that was never set reads as 0 here. Tests that must tell "unset" from "0" look at the
  // optional in the record instead.
  double score(ClientId id) const { return server.roster.record(id)->score.value_or(0); }
  double total(ClientId id) const { return server.roster.record(id)->total_score.value_or(0); }
  const Team& team(TeamSide side) const { return server.roster.teams->at(side); }
  // The texts the watcher received, received as its message callback sees them.
  std::vector<std::string> watcher_texts() const {
    std::vector<std::string> out;
    // The text is the second received argument; `at` throws if a message has fewer than two, so
    // this suits text messages alone.
    for (const ServerMsg& m : host.sent_to(watcher)) out.push_back(m.received().at(1).text);
    return out;
  }
};

// Traced for "enemy kill": the killer goes from 0 to 2, the victim from 5 to 4 and its total from
// 7 to 6, blue from 3 to 5, and green keeps its 3. In a team kill the killer gets nothing and blue
// drops from 3 to 2.
TEST(ServerKills, ScoringTable) {
  // `Gone` passes the id of a tank whose entity was erased, `None` passes no tank at all. Both
  // must end in the text without a killer and no kill counted, though the victim still loses its
  // point.
  enum Killer { Present, Gone, None };
  const struct Case {
    const char* name;
    bool team_game;
    TeamSide killer_side, victim_side;
    bool scrum;
    Killer k;
    double victim_score;  // before; the total is 7
    // The team columns are compared in team games alone; in the other rows their 3 is a filler.
    // Two players without a team in a team game count as the same side, so that killer gets 0,
    // while a killer without a team still earns 2 from a green victim.
    double want_killer, want_victim, want_victim_total, want_blue, want_green;
    int want_kills;
    const char* want_text;
  } cases[] = {
      {"free for all", false, kNoTeam, kNoTeam, false, Present, 5, 2, 4, 6, 3, 3, 1,
       "Vic has been eliminated by Kim!"},
      {"victim at 0 loses nothing", false, kNoTeam, kNoTeam, false, Present, 0, 2, 0, 7, 3, 3, 1,
       "Vic has been eliminated by Kim!"},
      {"enemy kill", true, kBlue, kGreen, false, Present, 5, 2, 4, 6, 5, 3, 1,
       "Vic has been eliminated by Kim!"},
      {"team kill", true, kBlue, kBlue, false, Present, 5, 0, 4, 6, 2, 3, 1,
       "Vic has been eliminated by Kim!"},
      {"neither in a team", true, kNoTeam, kNoTeam, false, Present, 5, 0, 4, 6, 3, 3, 1,
       "Vic has been eliminated by Kim!"},
      {"killer in no team", true, kNoTeam, kGreen, false, Present, 5, 2, 4, 6, 3, 3, 1,
       "Vic has been eliminated by Kim!"},
      {"scrum", true, kBlue, kGreen, true, Present, 5, 0, 5, 7, 3, 3, 1,
       "Vic has been eliminated by Kim!"},
      {"killer tank gone", true, kBlue, kGreen, false, Gone, 5, 0, 4, 6, 3, 3, 0,
       "Vic has been eliminated!"},
      {"no killer", false, kNoTeam, kNoTeam, false, None, 5, 0, 4, 6, 3, 3, 0,
       "Vic has been eliminated!"},
  };
  for (const Case& c : cases) {
    KillRules r;
    // Without this step the roster has no teams, which is what makes a row free for all. Both
    // teams start at 3 so that a loss shows as well as a gain.
    if (c.team_game) {
      r.make_teams();
      r.server.roster.teams->at(0).score = r.server.roster.teams->at(1).score = 3;
      if (c.killer_side != kNoTeam) r.put_on_team(r.killer, c.killer_side);
      if (c.victim_side != kNoTeam) r.put_on_team(r.victim, c.victim_side);
    }
    r.server.setup.scrum = c.scrum;
    // Written straight into the record after the set-up, so the row's starting score stands
    // whatever joining did. Starting at 0 shows the floor: neither the score nor the total goes
    // down.
    r.server.roster.record_mut(r.victim)->score = c.victim_score;
    r.server.roster.record_mut(r.victim)->total_score = 7;
    // Erases the host's entity but still passes its id below, as happens when the killer's tank
    // vanishes before the kill is handled.
    if (c.k == Gone) r.host.entities.erase(r.killer_tank);
    const std::optional<EntityId> killer_tank =
        c.k == None ? std::nullopt : std::optional(r.killer_tank);

    r.server.tank_destroyed(r.host, r.victim_tank, killer_tank);

    EXPECT_EQ(r.score(r.killer), c.want_killer) << c.name;
    EXPECT_EQ(r.score(r.victim), c.want_victim) << c.name;
    EXPECT_EQ(r.total(r.victim), c.want_victim_total) << c.name;
    EXPECT_EQ(r.server.roster.record(r.killer)->kills.value_or(0), c.want_kills) << c.name;
    // The death counts in each row, even in scrum, where the scores stay as they were.
    EXPECT_EQ(r.server.roster.record(r.victim)->deaths, 1) << c.name;
    // `team` reads through the optional teams, so it may be called only where `make_teams` ran.
    if (c.team_game) {
      EXPECT_EQ(r.team(kBlue).score, c.want_blue) << c.name;
      EXPECT_EQ(r.team(kGreen).score, c.want_green) << c.name;
    }
    // `front` on an empty vector is undefined, so the test stops here if nothing came. The kill
    // text must be the first message the watcher gets.
    ASSERT_FALSE(r.watcher_texts().empty()) << c.name;
    EXPECT_EQ(r.watcher_texts().front(), c.want_text) << c.name;
  }
}

// Compares the whole list, so an extra, missing or reordered message fails. The kill text comes
// first, then the killer's score and its team's, then the victim's and its team's. Scores start
// unset: the killer's side reports 2, and the victim's side is still reported although it stays at
// 0.
TEST(ServerKills, ScoreMessagesCarryTheNewScores) {
  KillRules r;
  r.make_teams();
  r.put_on_team(r.killer, kBlue);
  r.put_on_team(r.victim, kGreen);
  r.server.tank_destroyed(r.host, r.victim_tank, r.killer_tank);
  std::vector<std::string> lines;
  for (const ServerMsg& m : r.host.sent_to(r.watcher)) lines.push_back(testing::describe(m));
  const std::string k = std::to_string(r.killer), v = std::to_string(r.victim);
  const std::string blue = std::to_string(r.team(kBlue).id), green = std::to_string(r.team(kGreen).id);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"(ServerMessage #"MsgClientKilled" #"%1 has been eliminated by %2!" #"Vic" #"Kim")",
                       R"(ServerMessage #"MsgClientScoreChanged" "" "2" "2" ")" + k + "\"",
                       R"(ServerMessage #"MsgTeamScoreChanged" "" "2" "2" ")" + blue + "\"",
                       R"(ServerMessage #"MsgClientScoreChanged" "" "0" "0" ")" + v + "\"",
                       R"(ServerMessage #"MsgTeamScoreChanged" "" "0" "0" ")" + green + "\""}));
}

TEST(ServerKills, ComingBack) {
  {
    KillRules r;  // a player without AI: asked to press space
    r.server.tank_destroyed(r.host, r.victim_tank, r.killer_tank);
    const auto to_victim = r.host.sent_to(r.victim);
    // The print has to be the last message sent to the victim. `get` answers null for another kind
    // of message, hence the check before it is dereferenced.
    const auto* print = to_victim.back().get<ServerMsg::CenterPrint>();
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(*print, (ServerMsg::CenterPrint{
                          Value::plain("Your brain has been separated from your tank, press SPACE."),
                          "0", "1", false}));
    // No timer, because this player comes back by its own key press.
    EXPECT_TRUE(r.server.timers.empty());
  }
  {
    KillRules r;  // a player with AI: respawned in four seconds
    r.server.setup.player_ai = true;
    // A start other than 0 shows that the delay is added to the current time: 100 + 4000 = 4100.
    r.host.set_now(100);
    r.server.tank_destroyed(r.host, r.victim_tank, r.killer_tank);
    EXPECT_FALSE(r.server.roster.clients.at(r.victim).tank);
    // Must hold before the next line, which dereferences the first pending timer.
    ASSERT_EQ(r.server.timers.size(), 1u);
    const auto& [id, timer] = *r.server.timers.pending().begin();
    EXPECT_EQ(timer, timers::Timer{timers::Respawn{r.victim}});
    EXPECT_EQ(r.host.due(id), 4100u);
  }
  {
    KillRules r;  // a bot: spawned again at once, no print
    const ClientId bot = r.bot("Robo");
    const EntityId bot_tank = r.tank(bot);
    r.server.tank_destroyed(r.host, bot_tank, r.killer_tank);
    // Looks through the messages to all clients, not just the bot's.
    for (const auto& s : r.host.sent) EXPECT_EQ(s.message.get<ServerMsg::CenterPrint>(), nullptr);
    EXPECT_TRUE(r.server.timers.empty());
    EXPECT_EQ(r.server.roster.record(bot)->deaths, 1);
  }
  {
    KillRules r;  // the campaign's own rule takes over
    r.server.setup.solo_campaign = true;
    r.server.tank_destroyed(r.host, r.victim_tank, r.killer_tank);
    // No kill message and no kill score: only the campaign's own notice to the victim.
    ASSERT_EQ(r.host.sent.size(), 1u);
    EXPECT_EQ(r.host.sent[0].target, r.victim);
    EXPECT_NE(r.host.sent[0].message.get<ServerMsg::CenterPrint>(), nullptr);
    // Tests the optional itself: the campaign leaves the score unset, which `score` would hide as
    // 0.
    EXPECT_FALSE(r.server.roster.record(r.victim)->score);
    EXPECT_FALSE(r.server.roster.record(r.killer)->score);
  }
}

TEST(ServerKda, AssistWindowIsFiveSecondsInclusive) {
  KillRules r;
  const ClientId early = r.join(), edge = r.join(), late = r.join();
  const EntityId early_tank = r.tank(early), edge_tank = r.tank(edge), late_tank = r.tank(late);
  // The kill comes at 7000, so the window reaches back to 2000. The hit at 1000 is 6000 ms old and
  // drops out, the one at 2000 is exactly 5000 ms old and still counts.
  r.server.count_kda(r.host,
                     {{KdaEvent::Hit{r.victim_tank, early_tank}},
                      {KdaEvent::Hit{r.victim_tank, r.killer_tank}}},
                     1000);
  r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, edge_tank}}}, 2000);
  r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, late_tank}}}, 3000);
  r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, late_tank}}}, 4000);
  r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, late_tank}}}, 5000);
  // Cleared after the hits so that the check below proves the kill itself set it.
  r.server.scoreboard.changed = false;
  r.server.count_kda(r.host, {{KdaEvent::Kill{r.killer_tank, r.victim_tank}}}, 7000);
  EXPECT_TRUE(r.server.scoreboard.changed);
  const auto& kda = r.server.scoreboard.kda;
  // The fields stand in the order kills, deaths, assists.
  EXPECT_EQ(kda.at(r.killer), (combat::Kda{1, 0, 0}));
  EXPECT_EQ(kda.at(r.victim), (combat::Kda{0, 1, 0}));
  EXPECT_FALSE(kda.contains(early)) << "6000 ms before the kill";
  EXPECT_EQ(kda.at(edge), (combat::Kda{0, 0, 1})) << "exactly 5000 ms before";
  EXPECT_EQ(kda.at(late), (combat::Kda{0, 0, 1})) << "three hits are one assist";
  // An assist is worth one point, and three hits by the same client still give one.
  EXPECT_EQ(r.score(edge), 1);
  EXPECT_EQ(r.score(late), 1);
  // The kill uses up the victim tank's hits, so they can't earn a second assist later.
  EXPECT_FALSE(r.server.scoreboard.hits.contains(r.victim_tank));
}

TEST(ServerKda, Edges) {
  {
    KillRules r;  // 5001 ms is outside
    const ClientId other = r.join();
    r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, r.tank(other)}}}, 0);
    r.server.count_kda(r.host, {{KdaEvent::Kill{r.killer_tank, r.victim_tank}}}, 5001);
    EXPECT_FALSE(r.server.scoreboard.kda.contains(other));
  }
  {
    KillRules r;  // killed by one's own tank: a death, no kill, no assists
    const ClientId other = r.join();
    r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, r.tank(other)}}}, 0);
    r.server.count_kda(r.host, {{KdaEvent::Kill{r.victim_tank, r.victim_tank}}}, 10);
    // Comparing all entries also shows that the helper who hit the tank got no row.
    EXPECT_EQ(r.server.scoreboard.entries(),
              (std::vector<std::pair<ClientId, combat::Kda>>{{r.victim, {0, 1, 0}}}));
  }
  {
    KillRules r;  // a team kill: no kill and no assists; enemies of the victim's team only assist
    r.make_teams();
    const ClientId mate = r.join(), enemy = r.join();
    r.put_on_team(r.killer, kBlue);
    r.put_on_team(r.victim, kBlue);
    // Despite its name, `mate` is on green with `enemy`; killer and victim are the blue pair. Its
    // hit comes from the other side and still earns nothing, since a team kill gives no assists.
    r.put_on_team(mate, kGreen);
    r.put_on_team(enemy, kGreen);
    const EntityId enemy_tank = r.tank(enemy);
    r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, r.tank(mate)}}}, 0);
    r.server.count_kda(r.host, {{KdaEvent::Kill{r.killer_tank, r.victim_tank}}}, 10);
    EXPECT_EQ(r.server.scoreboard.entries(),
              (std::vector<std::pair<ClientId, combat::Kda>>{{r.victim, {0, 1, 0}}}));

    // Green kills blue: a blue helper is no assist, a green one is.
    const EntityId blue_tank = r.tank(r.join());
    // The new client's id was not kept, so it is looked up through its tank.
    r.put_on_team(r.server.roster.tanks.at(blue_tank).client.value(), kBlue);
    // One batch may hold the hits and the kill they lead to; the hits stand first so that they are
    // known when the kill is counted. The former killer is the one destroyed here.
    r.server.count_kda(
        r.host,
        {{KdaEvent::Hit{r.killer_tank, blue_tank}},
         {KdaEvent::Hit{r.killer_tank, enemy_tank}},
         {KdaEvent::Kill{r.server.roster.clients.at(mate).tank.value(), r.killer_tank}}},
        20);
    EXPECT_EQ(r.server.scoreboard.kda.at(mate).kills, 1u);
    EXPECT_EQ(r.server.scoreboard.kda.at(enemy).assists, 1u);
    // The victim of the first kill, the killer with its death, `mate` and `enemy`. A row for the
    // blue helper would make five.
    EXPECT_EQ(r.server.scoreboard.kda.size(), 4u);
  }
  {
    KillRules r;  // scrum: the table counts, scores stay
    r.server.setup.scrum = true;
    const ClientId other = r.join();
    r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, r.tank(other)}}}, 0);
    r.server.count_kda(r.host, {{KdaEvent::Kill{r.killer_tank, r.victim_tank}}}, 10);
    EXPECT_EQ(r.server.scoreboard.kda.at(other).assists, 1u);
    EXPECT_FALSE(r.server.roster.record(other)->score);
  }
}

TEST(ServerKda, TableEmptiesWhenARoundStarts) {
  KillRules r;
  r.server.count_kda(r.host, {{KdaEvent::Kill{r.killer_tank, r.victim_tank}}}, 0);
  // Sent after the kill, which would otherwise have used it up, so that the hits also have
  // something to clear.
  r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, r.killer_tank}}}, 0);
  r.server.scoreboard.changed = false;
  r.server.round_running = true;
  // An empty batch is enough: the reset comes from the first call that sees the round running.
  r.server.count_kda(r.host, {}, 100);
  EXPECT_TRUE(r.server.scoreboard.kda.empty());
  EXPECT_TRUE(r.server.scoreboard.hits.empty());
  EXPECT_TRUE(r.server.scoreboard.changed);
  // Only the first count of a round empties it.
  r.server.count_kda(r.host, {{KdaEvent::Kill{r.killer_tank, r.victim_tank}}}, 200);
  r.server.count_kda(r.host, {}, 300);
  // Killer and victim of the kill at 200 survive the call at 300.
  EXPECT_EQ(r.server.scoreboard.kda.size(), 2u);
  // Hits by tanks without a client, or that are gone, are not counted.
  const EntityId ownerless = r.tank(std::nullopt);
  r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, ownerless}}}, 400);
  r.host.entities.erase(r.killer_tank);
  r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, r.killer_tank}}}, 400);
  EXPECT_FALSE(r.server.scoreboard.hits.contains(r.victim_tank));
}

// Players who are hit and leave before they are destroyed, over and over: their tanks' hits go
// with them, while the hits on a tank still in play stay for its kill.
TEST(ServerKda, HitsLeaveWithTheirTanks) {
  KillRules r;
  // The one hit that must outlive the loop; it is the single entry counted after it.
  r.server.count_kda(r.host, {{KdaEvent::Hit{r.victim_tank, r.killer_tank}}}, 0);
  for (int i = 0; i < 50; ++i) {
    const ClientId guest = r.join();
    const EntityId guest_tank = r.tank(guest);
    r.server.count_kda(r.host, {{KdaEvent::Hit{guest_tank, r.killer_tank}}}, 10 * i);
    ASSERT_TRUE(r.server.scoreboard.hits.contains(guest_tank));
    // A client leaves in two steps, `dropped` and then `remove_client`; the hits must be gone once
    // both have run.
    r.server.dropped(r.host, guest);
    r.server.remove_client(r.host, guest);
    ASSERT_FALSE(r.server.scoreboard.hits.contains(guest_tank)) << "guest " << i;
  }
  EXPECT_EQ(r.server.scoreboard.hits.size(), 1u);
  // The same when the tanks go with the match's clean-up list.
  const EntityId listed = r.tank(r.watcher);
  r.server.count_kda(r.host, {{KdaEvent::Hit{listed, r.killer_tank}}}, 600);
  // The list is an optional and has to exist before a tank is added to it.
  r.server.cleanup.emplace();
  r.server.cleanup_add(listed);
  r.server.delete_cleanup(r.host);
  EXPECT_FALSE(r.server.scoreboard.hits.contains(listed));

  r.server.count_kda(r.host, {{KdaEvent::Kill{r.killer_tank, r.victim_tank}}}, 700);
  EXPECT_TRUE(r.server.scoreboard.hits.empty());
}

}  // namespace
}  // namespace bv_gameplay::server::test
