// A whole local match in-process and headless: the engine is built over the program's own asset
// tree, the shell launches a local game on one of its maps, and a few hundred ticks run the rules
// and the world together.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "own_engine.hpp"

namespace bv_engine {
namespace {

using bv_gameplay::entity::EntityId;

TEST(LocalMatch, HostedGameBuildsItsWorldRunsTheRulesAndSavesOnShutdown) {
  bv_base::testing::TempDir tmp("local_match");
  auto engine = testing::own_engine(tmp / "user");
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->boot());
  auto& host = engine->host;
  auto* glue = server::glue_of(host.server);
  ASSERT_NE(glue, nullptr);

  testing::host_local_game(*engine,
                           {{"server.max_bots", "2"},
                            {"server.replace_bots", "1"},
                            {"server.bot.0", "LightTank"},
                            {"server.bot_name.0", "Alpha"},
                            {"server.bot.1", "HeavyTank"},
                            {"server.bot_name.1", "Beta"}},
                           "missions/bv1_5.ron");
  ASSERT_TRUE(host.play.mission);
  EXPECT_EQ(glue->server_for_read().session.mission, "missions/bv1_5.ron");

  engine->tick();
  ASSERT_TRUE(host.play.sim) << "no world";
  // The local player enters the game; that spawns its tank and the bots'.
  const auto me = testing::enter_local_player(*engine);
  ASSERT_TRUE(me);
  const auto end = glue->outside().local_client_end();
  engine->tick();
  const auto mine = glue->control.find(*end);
  ASSERT_NE(mine, glue->control.end());
  ASSERT_TRUE(host.play.sim->entities.tank(mine->second)) << "no tank of the player";
  const std::size_t moved = testing::run_and_count_moved(*engine, 300);
  ASSERT_TRUE(host.play.sim);
  const auto& world = host.play.sim->world;
  // The player's tank and the two bots'.
  EXPECT_EQ(world.tanks.size(), 3u);
  EXPECT_TRUE(host.play.sim->entities.tank(mine->second));
  EXPECT_GE(moved, 1u);
  EXPECT_GE(host.sched.now, 300u * 32u);

  // The controlled tank's aiming reticle reaches drawing as render sprites from the weapon's
  // reticle pictures.
  const auto sprites = engine->reticle_sprites();
  EXPECT_FALSE(sprites.empty());
  for (const auto& sprite : sprites) {
    EXPECT_NE(sprite.texture.string().find("reticles"), std::string::npos) << sprite.texture;
  }

  // The world's kills reach the rules: a destroyed bot is back at once; the player, driven by
  // its AI, comes back when the rules' respawn timer fires through the engine's scheduler.
  glue->server_for_change().setup.player_ai = true;
  const auto& clients = glue->server_for_read().roster.clients;
  ASSERT_TRUE(glue->server_for_read().roster.bots && !glue->server_for_read().roster.bots->empty());
  const auto bot = glue->server_for_read().roster.bots->front();
  ASSERT_TRUE(clients.at(bot).tank);
  const EntityId bot_tank = *clients.at(bot).tank;
  const EntityId player_tank = mine->second;
  for (const EntityId e : {bot_tank, player_tank}) {
    const auto tank = host.play.sim->entities.tank(e);
    ASSERT_TRUE(tank);
    host.play.sim->world.apply_damage(*tank, std::nullopt, 1.0e6f);
  }
  engine->tick();
  ASSERT_TRUE(clients.at(bot).tank);
  EXPECT_NE(*clients.at(bot).tank, bot_tank);
  EXPECT_FALSE(clients.at(*me).tank);
  for (int i = 0; i < 150; ++i) engine->tick();
  ASSERT_TRUE(clients.at(*me).tank);
  EXPECT_NE(*clients.at(*me).tank, player_tank);
  EXPECT_TRUE(host.play.sim->entities.tank(*clients.at(*me).tank));

  engine->shutdown();
  EXPECT_TRUE(std::filesystem::exists(tmp / "user" / "settings.ron"));
  // The game's definitions go with the game at shutdown, and with them the weapon roll that
  // names their projectiles: no error about the tables comes after the settings are saved.
  const auto& lines = host.log.lines();
  const auto saving = std::find_if(lines.begin(), lines.end(),
                                   [](const auto& line) { return line.second == "Saving settings"; });
  ASSERT_NE(saving, lines.end());
  for (auto it = saving; it != lines.end(); ++it) {
    EXPECT_NE(it->first, log::Level::Error) << it->second;
  }
}

}  // namespace
}  // namespace bv_engine
