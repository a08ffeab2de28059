/*
 * Checks how tanks and the goal get into the world and out again: picking a spawn point from the
 * host's groups, building a player's tank there, and deleting it when the player leaves. Spawning
 * first picks a point by team prefix, then creates the tank and sets it up through a series of
 * host calls, which the fake host logs. Random picks draw from the server's own generator, so the
 * number of draws is checked as well as the result. Position sums and the award of extra lives are
 * tested on their own.
 */
#include "bv_gameplay/server/respawn.hpp"

#include <gtest/gtest.h>

#include <set>

#include "data_fixture.hpp"
#include "rules_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using host::GroupMember;

// The text comes back from spawn_point unchanged, so tests may use short markers such as "a" in
// place of a real transform.
GroupMember point(std::string t) { return GroupMember{GroupMember::Point{std::move(t)}}; }
GroupMember nested(std::string name, std::vector<std::string> ts) {
  return GroupMember{GroupMember::Group{std::move(name), std::move(ts)}};
}

// The host calls whose operation is one of `ops`, in order.
std::vector<std::string> only(const FakeHost& host, const std::set<std::string>& ops) {
  std::vector<std::string> out;
  for (const std::string& line : host.calls) {
    // The first word is compared whole, so "set_team" can't match a longer operation that begins
    // the same way. For a line without a space find returns npos and substr yields the full line.
    if (ops.contains(line.substr(0, line.find(' ')))) out.push_back(line);
  }
  return out;
}

// Only a missing team group falls back to PlayerDropPoints. A team group that exists but is empty
// reports an error and gives the fixed default transform, without trying the fallback.
TEST(SpawnPoint, GroupsAndTheirFallbacks) {
  struct Case {
    const char* what;
    std::map<std::string, std::vector<GroupMember>> groups;
    const char* prefix;
    const char* want;
    std::vector<std::string> errors;
  };
  // An empty nested group differs from an empty outer one: it gives an empty string, not the
  // default transform. The filled nested group holds two equal points, so the result doesn't
  // depend on the draw.
  const Case cases[] = {
      {"team group", {{"BluePlayerDropPoints", {point("1 1 1 0 0 1 0")}}, {"PlayerDropPoints", {point("9 9 9")}}},
       "Blue", "1 1 1 0 0 1 0", {}},
      {"team-less fallback", {{"PlayerDropPoints", {point("9 9 9")}}}, "Blue", "9 9 9", {}},
      {"no group at all", {}, "Green", "0 0 300 1 0 0 0", {"error Missing spawn points group PlayerDropPoints"}},
      {"empty team group", {{"GreenPlayerDropPoints", {}}}, "Green", "0 0 300 1 0 0 0",
       {"error No spawn points found in GreenPlayerDropPoints"}},
      {"empty fallback group", {{"PlayerDropPoints", {}}}, "Blue", "0 0 300 1 0 0 0",
       {"error No spawn points found in PlayerDropPoints"}},
      {"empty nested group", {{"PlayerDropPoints", {nested("Corner", {})}}}, "", "",
       {"error No spawn points found in Corner"}},
      {"nested group", {{"PlayerDropPoints", {nested("Corner", {"5 5 5", "5 5 5"})}}}, "", "5 5 5", {}},
  };
  for (const Case& c : cases) {
    Rules r;
    r.host.groups = c.groups;
    EXPECT_EQ(r.server.spawn_point(r.host, c.prefix), c.want) << c.what;
    EXPECT_EQ(r.host.calls_starting("error"), c.errors) << c.what;
  }
}

TEST(SpawnPoint, DrawsFromTheRulesGenerator) {
  Rules r;
  r.host.groups["PlayerDropPoints"] = {point("a"), nested("Inner", {"b", "c"}), point("d")};
  std::set<std::string> seen;
  // The generator starts from a fixed seed, so the 200 picks are the same on each run and the test
  // can't fail by chance.
  for (int i = 0; i < 200; ++i) seen.insert(r.server.spawn_point(r.host, ""));
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b", "c", "d"}));

  // One draw for a point member, two for a nested group: the state says how many were taken.
  Rules one;
  one.host.groups["PlayerDropPoints"] = {point("a")};
  // A second generator with the same seed is stepped by hand next to the server's. Equal states
  // mean equal numbers of draws.
  bv_game::rng::EngineRng expect{kRngSeed};
  one.server.spawn_point(one.host, "");
  // The maximum is inclusive, so a group of one draws with 0. That draw is taken although the
  // outcome is certain; skipping it would shift all later random results.
  expect.get_random_max(0);
  EXPECT_EQ(one.server.rng.state(), expect.state());
  one.host.groups["PlayerDropPoints"] = {nested("Inner", {"b"})};
  one.server.spawn_point(one.host, "");
  expect.get_random_max(0);
  expect.get_random_max(0);
  EXPECT_EQ(one.server.rng.state(), expect.state());
}

// Each drop point group has a different first number, 1 for blue, 2 for green and 3 for the common
// group, so a tank's transform tells which group it came from.
struct SpawnWorld : Rules {
  data::Ref<data::TankDef> medium;
  data::Ref<data::TankDef> baby_boss;
  data::Ref<data::ProjectileDef> shell;

  SpawnWorld() {
    data::GameData& g = host.game_data;
    data::ProjectileDef projectile;
    projectile.name = "Shell";
    shell = put(g.projectiles, projectile);
    const auto ai = put(g.ais, data::AiDef{"MediumAI"});
    medium = tank_def(g, "MediumTank");
    // The returned reference is a handle and not the definition itself, so the entry is changed
    // through its position in the table.
    g.tanks.defs[medium.pos].ai = ai;
    g.tanks.defs[medium.pos].default_projectile = shell;
    baby_boss = tank_def(g, "BabyBoss");
    host.groups["BluePlayerDropPoints"] = {point("1 0 0 1 0 0 0")};
    host.groups["GreenPlayerDropPoints"] = {point("2 0 0 1 0 0 0")};
    host.groups["PlayerDropPoints"] = {point("3 0 0 1 0 0 0")};
  }
  // With a side given, make_teams must have run before, because put_on_team walks the team list
  // without checking that it exists.
  ClientId player(std::optional<TeamSide> side) {
    const ClientId id = join(kLocalClient);
    server.roster.clients.at(id).tank_choice = medium;
    server.roster.clients.at(id).record->name = "Ann";
    if (side) put_on_team(id, *side);
    return id;
  }
};

// Operations outside this set are left out of the comparison. "error" is in it so that an
// unexpected error breaks the expected sequence.
const std::set<std::string> kTankOps = {"new_tank",   "set_tank_def",    "set_ai",   "set_transform",
                                        "set_projectile", "set_player_name", "set_team", "set_control",
                                        "error"};

TEST(SpawnPlayer, HostCallsInOrderForATeamPlayer) {
  SpawnWorld w;
  w.make_teams();
  // Adding to the cleanup list does not open one, so without this line the tank would not be
  // recorded and back() below would have no list to read.
  w.server.cleanup.emplace();
  const ClientId id = w.player(kGreen);
  // AI is off unless this is set, and then no set_ai call is made, as the next test checks.
  w.server.roster.clients.at(id).ai_enabled = true;
  w.server.spawn_player(w.host, id);
  const EntityId tank = *w.server.roster.clients.at(id).tank;
  const auto t = std::to_string(static_cast<std::uint32_t>(tank));
  // The client gets control last, when the tank has already been placed, armed, named and put on
  // its team.
  EXPECT_EQ(only(w.host, kTankOps),
            (std::vector<std::string>{"new_tank " + t + " 0 " + std::to_string(id), "set_ai " + t + " 0",
                                      "set_transform " + t + " 2 0 0 1 0 0 0", "set_projectile " + t + " 0",
                                      "set_player_name " + t + " \"Ann\"", "set_team " + t + " Green",
                                      "set_control " + std::to_string(id) + " " + t}));
  EXPECT_EQ(w.server.roster.tanks.at(tank).client, id);
  EXPECT_EQ(w.server.cleanup->back(), CleanupItem{tank});
}

TEST(SpawnPlayer, PlacesAndTeams) {
  struct Case {
    const char* what;
    bool teams, scrum, solo, brain_level;
    std::optional<TeamSide> side;
    const char* place;
    const char* team;
    bool baby_boss;
  };
  // Spawn place and team are chosen separately. Scrum uses the common points but keeps the
  // player's team, while a solo campaign takes blue points and yet puts the tank on green.
  const Case cases[] = {
      {"blue team", true, false, false, false, kBlue, "1 0 0 1 0 0 0", "Blue", false},
      {"ball game spawns everybody together", true, true, false, false, kBlue, "3 0 0 1 0 0 0", "Blue", false},
      {"no team is red", false, false, false, false, std::nullopt, "3 0 0 1 0 0 0", "Red", false},
      {"solo: blue points, green team", false, false, true, false, std::nullopt, "1 0 0 1 0 0 0", "Green", false},
      {"brain level drives the baby boss", false, false, true, true, std::nullopt, "1 0 0 1 0 0 0", "Green", true},
  };
  for (const Case& c : cases) {
    SpawnWorld w;
    if (c.teams) w.make_teams();
    w.server.setup.scrum = c.scrum;
    w.server.setup.solo_campaign = c.solo;
    // The plain solo case leaves the campaign unset on purpose: spawning must cope with that and
    // use the tank the player chose.
    if (c.brain_level) {
      w.server.solo.campaign.emplace();
      w.server.solo.campaign->kind = state::LevelKind::Brain;
    }
    const ClientId id = w.player(c.side);
    w.server.spawn_player(w.host, id);
    const EntityId tank = *w.server.roster.clients.at(id).tank;
    EXPECT_EQ(w.host.entities.at(tank).transform, c.place) << c.what;
    EXPECT_EQ(w.host.calls_starting("set_team").back(), fmt::format("set_team {} {}", static_cast<std::uint32_t>(tank), c.team))
        << c.what;
    EXPECT_EQ(w.host.entities.at(tank).tank_def, c.baby_boss ? w.baby_boss : w.medium) << c.what;
    EXPECT_TRUE(w.host.calls_starting("set_ai").empty()) << c.what << ": the AI is off";
  }
}

// The error does not stop the creation. The client's tank field moves on to the second tank, so
// the first is no longer reachable through it.
TEST(SpawnPlayer, SecondTankIsReportedAndMadeAnyway) {
  SpawnWorld w;
  const ClientId id = w.player(std::nullopt);
  w.server.create_player(w.host, id, "0 0 0");
  const EntityId first = *w.server.roster.clients.at(id).tank;
  w.server.create_player(w.host, id, "0 0 0");
  EXPECT_EQ(w.host.calls_starting("error"), (std::vector<std::string>{"error Attempting to create a tank twice!"}));
  EXPECT_NE(*w.server.roster.clients.at(id).tank, first);

  // Nothing for an unknown client or one without a tank choice.
  const ClientId chooser = w.join();
  w.server.create_player(w.host, chooser, "0 0 0");
  w.server.create_player(w.host, 9999, "0 0 0");
  // Both tanks belong to the first client; the calls for the chooser and the unknown id added
  // none.
  EXPECT_EQ(w.host.calls_starting("new_tank").size(), 2u);
}

TEST(VectorAdd, SumsThePositions) {
  // The first pair holds the two inputs, and the second holds the expected sum in its first half.
  // Only three components count, so the rotation is dropped, and missing or unreadable ones are 0.
  // In the third case 1e40 is too large for a float and prints as 1.#INF, while 0.3 plus -4 gives
  // -3.7.
  const std::pair<const char*, const char*> cases[][2] = {
      {{"1 2 3 1 0 0 90", "0 0 10"}, {"1 2 13", ""}},
      {{"5", "0 0 10"}, {"5 0 10", ""}},
      {{"  0.1\t0.2\u00a00.3", "x 1e40 -4"}, {"0.1 1.#INF -3.7", ""}},
      {{"", ""}, {"0 0 0", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(respawn::vector_add(c[0].first, c[0].second), c[1].first) << c[0].first;
  }
}

TEST(FreeLives, OneLifePerTenThousandCrossed) {
  struct Case {
    double from, to;
    std::optional<std::int32_t> lives_before;
    std::optional<std::int32_t> lives_after;
    bool sound;
  };
  // Lives follow the difference in whole ten thousands: 9000 to 31000 goes from 0 to 3, so 1 life
  // becomes 4. From 10010 to 19990 both ends count 1 and nothing is added. A falling score takes
  // no lives away, and an unset count starts from 0.
  const Case cases[] = {
      {9990, 10010, 2, 3, true},    {10010, 19990, 2, 2, false}, {9000, 31000, 1, 4, true},
      {9990, 10010, std::nullopt, 1, true}, {20000, 10000, 3, 3, false},
  };
  for (const Case& c : cases) {
    Rules r;
    const ClientId id = r.join(kLocalClient);
    r.server.roster.record_mut(id)->lives = c.lives_before;
    r.server.free_lives(r.host, id, c.from, c.to);
    EXPECT_EQ(r.server.roster.record(id)->lives, c.lives_after) << c.from << " -> " << c.to;
    const auto huds = r.host.calls_starting("hud");
    if (c.sound) {
      // However many lives are won at once, there is one sound and one update with the new total.
      EXPECT_EQ(huds, (std::vector<std::string>{fmt::format("hud {} sound \"SPExtra\"", id),
                                                fmt::format("hud {} lives \"{}\"", id, *c.lives_after)}));
    } else {
      EXPECT_TRUE(huds.empty());
    }
  }
  Rules nobody;
  // Landing exactly on 10000 counts as crossing it. Without a client the HUD calls are still made,
  // with an empty life count.
  nobody.server.free_lives(nobody.host, std::nullopt, 0, 10000);
  EXPECT_EQ(nobody.host.calls_starting("hud"),
            (std::vector<std::string>{"hud - sound \"SPExtra\"", "hud - lives \"\""}));
}

TEST(PlaceGoal, MadeOnceThenMoved) {
  Rules r;
  pickup(r.host.game_data, "DefaultGoal", data::PickupKind::Goal);
  r.host.groups["PlayerDropPoints"] = {point("7 7 7")};
  r.host.exec_mission("m");
  r.server.cleanup.emplace();
  const auto goal = r.server.place_goal(r.host);
  ASSERT_TRUE(goal);
  EXPECT_EQ(r.host.entities.at(*goal).transform, "7 7 7");
  // The second call must find the existing goal and return its id; a new one would show up as a
  // second new_power_up and a second cleanup entry.
  EXPECT_EQ(r.server.place_goal(r.host), goal);
  EXPECT_EQ(r.host.calls_starting("new_power_up").size(), 1u);
  EXPECT_EQ(r.server.cleanup->size(), 1u);

  Rules without;
  without.host.exec_mission("m");
  EXPECT_EQ(without.server.place_goal(without.host), std::nullopt) << "no DefaultGoal definition";
}

TEST(LeaveGame, DeletesTheTankTheRulesAndTheWorldStillHave) {
  Rules r;
  const ClientId id = r.join();
  const EntityId tank = r.tank(id);
  r.server.roster.tank_list = std::vector<EntityId>{tank};
  r.server.leave_game(r.host, id);
  EXPECT_FALSE(r.host.entities.contains(tank));
  EXPECT_FALSE(r.server.roster.tanks.contains(tank));
  EXPECT_TRUE(r.server.roster.tank_list->empty());
  EXPECT_EQ(r.server.roster.clients.at(id).tank, tank) << "the client's tank field stays";
  // The client's tank field still holds the deleted id, so leaving again must notice that the tank
  // is gone and not delete it twice.
  r.server.leave_game(r.host, id);
  EXPECT_EQ(r.host.calls_starting("delete_entity").size(), 1u);
}

}  // namespace
}  // namespace bv_gameplay::server::test
