// A round with bots, headless, on a map imported from the synthetic install: the imported
// mission, terrain, tank shapes and props build a world in which the bots drive and fight.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/quiet_engine.hpp>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "own_engine.hpp"

namespace bv_engine {
namespace {

TEST(ImportedMatch, BotsPlayARoundOnAnImportedMap) {
  bv_base::testing::TempDir tmp("imported_match");
  auto engine = testing::booted_imported_engine(tmp.path());
  ASSERT_TRUE(engine) << engine.error();
  auto& host = engine->host;
  auto* glue = server::glue_of(host.server);
  ASSERT_NE(glue, nullptr);
  auto& prefs = shell::of(host.shell).prefs;
  prefs.set("server.max_bots", "3");
  prefs.set("server.replace_bots", "1");
  shell::host_game(shell::of(host.shell), host.canvas, host.sched.now, "missions/bv1_1.ron");
  ASSERT_TRUE(host.play.mission);
  engine->tick();
  ASSERT_TRUE(host.play.sim) << "no world on the imported map";

  // The local player enters the game, driven by its AI like the bots.
  glue->server_for_change().setup.player_ai = true;
  ASSERT_TRUE(testing::enter_local_player(*engine));
  const std::size_t moved = testing::run_and_count_moved(*engine, 400);
  ASSERT_TRUE(host.play.sim);
  const auto& world = host.play.sim->world;
  EXPECT_EQ(world.tanks.size(), 4u) << "the player and three bots";
  EXPECT_GE(moved, 1u);
  // The tanks stand on the imported terrain (about 100 m high), not below it.
  for (const auto& tank : world.tanks) EXPECT_GT(tank.position.z, 80.0f) << static_cast<std::uint32_t>(tank.id);
  EXPECT_GE(host.sched.now, 400u * 32u);
  engine->shutdown();
}

}  // namespace
}  // namespace bv_engine
