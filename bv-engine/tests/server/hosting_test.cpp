// A match hosted in-process, headless: the rules load the server data and a synthesized mission
// through the bridge, ask for tanks before the world exists, and arm a timer; once the world is
// built from the loaded mission the tanks appear in it, and the engine's ticks fire the timer.
#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/own_defs.hpp>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/server/glue.hpp"
#include "server/fixture.hpp"

namespace bv_engine::server {
namespace {

constexpr std::string_view kMission = R"(#![enable(implicit_some)]
#![enable(unwrap_variant_newtypes)]
(objects: [
  Group(name: "MissionGroup", children: [
    Info(name: "MissionInfo", display_name: "Headless"),
    MissionArea(name: "MissionArea", area: (-64, -64, 128, 128), floor: 0),
    Group(name: "PlayerDropPoints", children: [SpawnPoint(position: (5, 5, 2))]),
    PowerUp(name: "Pad1", position: (10, 0, 0), def: "Heal"),
  ]),
]))";

TEST(HeadlessHosting, MissionHostedInProcessCreatesTanksAndFiresTimers) {
  bv_base::testing::TempDir tmp("headless_hosting");
  std::filesystem::create_directories(tmp / "assets");
  std::filesystem::copy(testing::own_assets() / "data", tmp / "assets" / "data", std::filesystem::copy_options::recursive);
  testing::write_text(tmp / "assets" / "missions" / "headless.ron", kMission);
  engine::Config config;
  config.assets = tmp / "assets";
  config.data = tmp / "user";
  config.sound = false;
  config.echo = false;
  engine::Services services;
  services.audio = std::make_unique<testing::RecordingAudio>();
  auto engine = engine::Engine::create(config, std::move(services));
  ASSERT_TRUE(engine) << engine.error();
  auto& host = engine->host;
  auto* glue = glue_of(host.server);
  ASSERT_NE(glue, nullptr);

  std::vector<EntityId> tanks;
  const auto armed = glue->with_server(host, [&](rules::Server& s, Bridge& b) {
    b.exec_server_data();
    b.exec_mission("missions/headless.ron");
    EXPECT_TRUE(b.mission_group_exists());
    EXPECT_EQ(b.load_info("missions/headless.ron"), "Headless");
    for (const char* def : {"LightTank", "HeavyTank"})
      if (const auto id = b.new_tank(*b.data().tanks.find(def), std::nullopt)) tanks.push_back(*id);
    b.set_transform(tanks.at(0), "5 5 2 0 0 1 0");
    s.timers.schedule(b, 100, rules::timers::RefreshPlayers{});
    return s.timers.size();
  });
  ASSERT_EQ(armed, std::optional<std::size_t>(1));
  ASSERT_EQ(tanks.size(), 2u);
  ASSERT_TRUE(host.play.mission);

  // The world of the loaded mission, as the game step builds it: its entity ids start past those
  // handed out for pending tanks.
  auto sim = game::GameSim::build(config.assets, config.assets / "missions", *host.play.mission,
                                  bv_engine::testing::own_defs(config.assets), host.play.next_entity);
  ASSERT_TRUE(sim) << sim.error();
  host.play.sim.emplace(std::move(*sim));
  glue->materialize_pending(*host.play.sim);
  for (const auto id : tanks) EXPECT_TRUE(host.play.sim->entities.tank(id)) << static_cast<std::uint32_t>(id);
  EXPECT_EQ(host.play.sim->world.tanks.size(), 2u);
  EXPECT_TRUE(host.play.sim->entities.named("Pad1"));

  for (int i = 0; i < 5; ++i) engine->tick();
  EXPECT_TRUE(glue->server_for_read().timers.empty());
  EXPECT_GE(host.sched.now, 100u);
}

}  // namespace
}  // namespace bv_engine::server
