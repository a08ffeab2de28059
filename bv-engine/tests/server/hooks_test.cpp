// The game step over the rules-server glue: pending tanks appear in the world the step builds,
// the connections' controlled tanks are driven as clients, the rules' switches reach the world
// and the world's events reach the rules.
#include <gtest/gtest.h>

#include "bv_engine/tick/step.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/server/hooks.hpp"
#include "server/fixture.hpp"

namespace bv_engine::server {
namespace {

constexpr std::string_view kMission = R"(#![enable(implicit_some)]
#![enable(unwrap_variant_newtypes)]
(objects: [
  Group(name: "MissionGroup", children: [
    Info(name: "MissionInfo", display_name: "Hooked"),
    MissionArea(name: "MissionArea", area: (-64, -64, 128, 128), floor: 0),
    Group(name: "PlayerDropPoints", children: [SpawnPoint(position: (5, 5, 2))]),
  ]),
]))";

class StepOverGlue : public testing::Hosted {
 protected:
  void SetUp() override {
    make_host(true);
    testing::write_text(root() / "missions" / "hooked.ron", kMission);
    rescan();
    host().game = std::make_unique<game::tick::GameStep>(std::make_unique<StepHooks>());
    outside->client_end = 7;
    outside->server_end = 8;
    glue->connected(host(), 7, {"Ann"});
    client = *glue->client_of_conn(7);
    call([&](rules::Server& s, Bridge& b) {
      b.exec_server_data();
      b.exec_mission("missions/hooked.ron");
      // The player's tank (the rules' own), and a second tank that nobody drives.
      s.roster.clients.at(client).tank_choice = b.data().tanks.find("LightTank");
      s.create_player(b, client, "5 5 2 0 0 1 0");
      other = b.new_tank(*b.data().tanks.find("HeavyTank"), std::nullopt);
    });
  }

  ClientId client{};
  std::optional<EntityId> other;
};

TEST_F(StepOverGlue, PendingTanksAppearAndTheLocalTankIsDriven) {
  ASSERT_TRUE(other);
  ASSERT_EQ(glue->control.size(), 1u);
  const EntityId mine = glue->control.at(7);
  ASSERT_FALSE(host().play.sim);
  host().game->step(host());
  ASSERT_TRUE(host().play.sim);
  auto& sim = *host().play.sim;
  const auto my_tank = sim.entities.tank(mine);
  const auto other_tank = sim.entities.tank(*other);
  ASSERT_TRUE(my_tank && other_tank);
  EXPECT_TRUE(glue->pending.empty());
  EXPECT_NE(sim.world.tank(*my_tank)->controlling_client, 0);
  EXPECT_EQ(sim.world.tank(*other_tank)->controlling_client, 0);

  StepHooks hooks;
  EXPECT_EQ(hooks.local_entity(host().server), std::optional<EntityId>(mine));
  // A removed connection drives nothing any more.
  glue->connection_removed(host(), 7);
  EXPECT_FALSE(hooks.local_entity(host().server));
  host().game->step(host());
  EXPECT_EQ(host().play.sim->world.tank(*my_tank)->controlling_client, 0);
}

TEST_F(StepOverGlue, RulesSwitchesReachTheWorld) {
  struct Case {
    bool player_ai, teams;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    glue->server_for_change().setup.player_ai = c.player_ai;
    glue->server_for_change().setup.teams = c.teams;
    host().game->step(host());
    ASSERT_TRUE(host().play.sim);
    const auto& config = host().play.sim->world.config;
    EXPECT_EQ(config.ignore_player_moves, c.player_ai) << c.player_ai << c.teams;
    EXPECT_EQ(config.no_team_allied, c.teams) << c.player_ai << c.teams;
  }
}

TEST_F(StepOverGlue, ReactionsReachTheRulesAndAreSkippedInsideACall) {
  host().game->step(host());
  const EntityId mine = glue->control.at(7);
  StepHooks hooks;
  hooks.tank_destroyed(host(), mine, std::nullopt);
  EXPECT_EQ(glue->server_for_read().roster.record(client)->deaths, std::optional<std::int32_t>(1));
  // From inside a call into the rules the slot is empty: the reaction is skipped, not re-entered.
  call([&](rules::Server&, Bridge&) { hooks.tank_destroyed(host(), mine, std::nullopt); });
  EXPECT_EQ(glue->server_for_read().roster.record(client)->deaths, std::optional<std::int32_t>(1));
  // The rules forget a deleted tank.
  ASSERT_TRUE(glue->server_for_read().roster.tanks.contains(mine));
  hooks.delete_tank(host(), mine);
  EXPECT_FALSE(glue->server_for_read().roster.tanks.contains(mine));
}

TEST_F(StepOverGlue, PreferencesAndRulesStateComeFromTheGlue) {
  StepHooks hooks;
  glue->outside().prefs().set("input.auto_turn", "1");
  EXPECT_TRUE(hooks.preferences(host().server).auto_turn);
  glue->server_for_change().setup.dedicated = true;
  glue->server_for_change().setup.solo_campaign = true;
  const auto state = hooks.rules(host().server);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->dedicated);
  EXPECT_TRUE(state->solo_campaign);
  // Without the glue the step plays without rules.
  host().server = std::make_unique<host::ServerSide>();
  EXPECT_FALSE(hooks.rules(host().server));
  EXPECT_FALSE(hooks.local_entity(host().server));
  EXPECT_FALSE(hooks.preferences(host().server).auto_turn);
}

}  // namespace
}  // namespace bv_engine::server
