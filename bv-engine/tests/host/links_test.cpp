// The shell and the rules linked through the engine's host: the engine installs both, their
// links follow the host when the engine moves, the shell's link changes the rules' switches and
// connects the local player, and the rules read the shell's preferences and lists.
#include <gtest/gtest.h>

#include <filesystem>

#include <bv_base/testing/temp_dir.hpp>

#include "bv_engine/client/glue.hpp"
#include "bv_engine/engine/engine.hpp"
#include "bv_engine/engine/links.hpp"
#include "bv_engine/session/shell_outside.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "own_engine.hpp"

namespace bv_engine::links {
namespace {

class Linked : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = bv_engine::testing::own_engine(tmp_ / "user");
    ASSERT_TRUE(made);
    // Moved three times on the way: the links must follow the host to its last place.
    engine_.emplace(std::move(*made));
    glue = server::glue_of(host().server);
    ASSERT_NE(glue, nullptr);
  }
  host::EngineHost& host() { return engine_->host; }
  shell::Shell& sh() { return shell::of(host().shell); }

  bv_base::testing::TempDir tmp_{"links"};
  std::optional<engine::Engine> engine_;
  server::ServerGlue* glue = nullptr;
};

// The engine's own client works in the host where the engine keeps it, after every move.
TEST_F(Linked, TheClientWorksInTheHostsLastPlace) {
  auto* c = host().client.part();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->host, &host());
  engine::Engine moved(std::move(*engine_));
  EXPECT_EQ(c->host, &moved.host);
}

TEST_F(Linked, RulesReadTheShellsPreferencesAndLists) {
  sh().prefs.set("server.max_bots", "3");
  EXPECT_EQ(glue->outside().prefs().get("server.max_bots"), "3");
  EXPECT_EQ(&glue->outside().prefs(), &sh().prefs);
  // No player is selected: the statistic is unknown, not the shell's "---".
  EXPECT_EQ(glue->outside().selected_player_stat("cratio"), "");
  const auto missions = glue->outside().missions();
  EXPECT_FALSE(missions.empty());
  // The campaign table is the shell's cached one, once read.
  EXPECT_EQ(glue->outside().campaign_table(), nullptr);
  shell::levels(sh(), host().fs, host().log);
  ASSERT_TRUE(sh().levels);
  EXPECT_EQ(glue->outside().campaign_table(), &*sh().levels);
}

TEST_F(Linked, ShellsLinkSetsTheRulesSwitches) {
  auto& link = *sh().link;
  ASSERT_TRUE(link.server_in_slot());
  const auto& setup = glue->server_for_read().setup;
  for (const bool on : {true, false}) {
    link.set_campaign(on);
    link.set_target_practice(on);
    link.set_ai_control(on);
    EXPECT_EQ(link.campaign(), on);
    EXPECT_EQ(setup.is_target_practice(), on);
    EXPECT_EQ(setup.player_ai, on);
  }
  glue->server_for_change().setup.rotation = {"missions/a.ron"};
  link.clear_rotation();
  EXPECT_TRUE(setup.rotation.empty());
  EXPECT_EQ(link.multiplayer(), std::nullopt);
  glue->server_for_change().solo.level_number = 4;
  EXPECT_EQ(link.campaign_position().first, std::optional<std::uint32_t>(4));
}

TEST_F(Linked, LaunchConnectsTheLocalPlayerInProcess) {
  auto& link = *sh().link;
  EXPECT_FALSE(link.local_mapped());
  EXPECT_FALSE(link.local_live());
  shell::launch_local(shell::of(host().shell), host().canvas, host().sched.now, "missions/bv1_5.ron");
  EXPECT_TRUE(link.local_mapped());
  EXPECT_TRUE(link.local_live());
  EXPECT_EQ(link.multiplayer(), std::optional<bool>(false));
  EXPECT_FALSE(glue->server_for_read().setup.player_ai);
  const auto client = glue->client_of_conn(*glue->outside().local_client_end());
  ASSERT_TRUE(client);
  EXPECT_EQ(glue->server_for_read().roster.clients.at(*client).kind, 0);
  // A second launch replaces the local player rather than adding one.
  shell::launch_local(shell::of(host().shell), host().canvas, host().sched.now, "missions/bv1_5.ron");
  std::size_t humans = 0;
  for (const auto& [id, c] : glue->server_for_read().roster.clients) humans += c.kind == 0 ? 1 : 0;
  EXPECT_EQ(humans, 1u);
}

}  // namespace
}  // namespace bv_engine::links
