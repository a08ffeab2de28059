// A round with bots, headless, on a map imported from the synthetic install: the imported
// mission, terrain, tank shapes and props build a world in which the bots drive and fight.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/null_audio.hpp>

#include "bv_engine/engine.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell.hpp"
#include "bv_import/testing/synthetic_install.hpp"

namespace bv_engine {
namespace {

TEST(ImportedMatch, BotsPlayARoundOnAnImportedMap) {
  bv_base::testing::TempDir tmp("imported_match");
  bv_import::testing::copy_imported_tree(tmp / "gamedata");
  engine::Config config;
  config.assets = tmp / "gamedata";
  config.data = tmp / "user";
  config.sound = false;
  config.echo = false;
  engine::Services services;
  services.audio = std::make_unique<testing::NullAudio>();
  auto engine = engine::Engine::create(config, std::move(services));
  ASSERT_TRUE(engine) << engine.error();
  ASSERT_TRUE(engine->boot());
  auto& host = engine->host;
  auto* glue = server::glue_of(host);
  ASSERT_NE(glue, nullptr);
  auto& prefs = shell::of(host).prefs;
  prefs.set("server.max_bots", "3");
  prefs.set("server.replace_bots", "1");
  shell::host_game(host, "missions/bv1_1.ron");
  ASSERT_TRUE(host.play.mission);
  engine->tick();
  ASSERT_TRUE(host.play.sim) << "no world on the imported map";

  // The local player's client answers the mission's phases and enters the game, driven by its
  // AI like the bots.
  glue->server_for_change().setup.player_ai = true;
  const auto end = glue->outside().local_client_end();
  ASSERT_TRUE(end);
  const auto me = glue->client_of_conn(*end);
  ASSERT_TRUE(me);
  glue->with_server(host, [&](bv_gameplay::server::Server& s, server::Bridge& b) {
    const std::string seq = std::to_string(s.session.mission_seq);
    s.phase_ack(b, *me, 1, seq);
    s.defs_done(b, *me, seq);
    s.phase_ack(b, *me, 2, seq);
    s.phase_ack(b, *me, 3, seq);
  });
  std::map<std::uint32_t, bv_game::geom::Vec3> start;
  for (int i = 0; i < 400; ++i) {
    engine->tick();
    if (i == 20)
      for (const auto& tank : host.play.sim->world.tanks) start[static_cast<std::uint32_t>(tank.id)] = tank.position;
  }
  ASSERT_TRUE(host.play.sim);
  const auto& world = host.play.sim->world;
  EXPECT_EQ(world.tanks.size(), 4u) << "the player and three bots";
  const auto moved = std::count_if(world.tanks.begin(), world.tanks.end(), [&](const auto& tank) {
    const auto it = start.find(static_cast<std::uint32_t>(tank.id));
    return it != start.end() && bv_assets::math::length(tank.position - it->second) > 0.5f;
  });
  EXPECT_GE(moved, 1);
  // The tanks stand on the imported terrain (about 100 m high), not below it.
  for (const auto& tank : world.tanks) EXPECT_GT(tank.position.z, 80.0f) << static_cast<std::uint32_t>(tank.id);
  EXPECT_GE(host.sched.now, 400u * 32u);
  engine->shutdown();
}

}  // namespace
}  // namespace bv_engine
