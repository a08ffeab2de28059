/*
 * Checks server work done around a world step: raising the number of health pads to a configured
 * floor, and handing a changed scoreboard to the local player list. The pad tests call
 * health_packs::apply on a bare GameSim and pass the preferences, the campaign flag and the ids of
 * returning pads by hand. AfterStep runs the same rule through after_world_step on a hosted game,
 * where the campaign flag comes from the server's setup. The scoreboard test calls
 * scoreboard::track repeatedly on one host, so the order of its steps matters.
 */
#include "bv_engine/server/health_packs.hpp"

#include <gtest/gtest.h>

#include <bv_base/text.hpp>
#include <bv_engine/testing/own_defs.hpp>

#include "bv_engine/server/glue.hpp"
#include "bv_engine/server/scoreboard.hpp"
#include "bv_engine/server/step.hpp"
#include "server/fixture.hpp"

namespace bv_engine::server {
namespace {

using testing::Hosted;

// A live game holding power-up pads.
struct PadWorld {
  PadWorld() {
    auto built = game::GameSim::build(root_, root_, game::MissionLoad{}, bv_engine::testing::own_defs(testing::own_assets()), 1);
    EXPECT_TRUE(built) << built.error();
    sim_.emplace(std::move(*built));
  }
  // `count` pads of the pick-up `def`, each switched on, spread along x.
  void pads(std::string_view def, int count) {
    for (int i = 0; i < count; ++i) {
      bv_assets::mission::SceneObject pad;
      pad.class_name = "PowerUp";
      pad.name = fmt::format("{}{}", def, i);
      // x follows from the triggers already in the world, not from i, so a second call goes on
      // past the earlier pads instead of stacking new ones on them.
      pad.fields = {{"def", std::string(def)}, {"position", fmt::format("{} 0 0", 50 * sim_->world.triggers.size())}};
      ASSERT_TRUE(sim_->add_trigger(pad));
    }
    for (auto& t : sim_->world.triggers) t.on = true;
  }
  int health_pads() const {
    int n = 0;
    for (const auto& t : sim_->world.triggers) n += bv_base::text::iequals(t.power_up().kind, "health");
    return n;
  }
  bv_base::testing::TempDir tmp_{"health_packs"};
  std::filesystem::path root_ = tmp_.path();
  std::optional<game::GameSim> sim_;
};

class HealthPacks : public ::testing::Test, public PadWorld {
 protected:
  bv_shell::prefs::Prefs prefs_;
};

TEST_F(HealthPacks, ThePreferenceSetsTheFloor) {
  struct Case {
    const char* value;
    int health;
  };
  for (const auto& c : std::initializer_list<Case>{{"0", 0}, {"", 2}, {"1", 1}, {"9", 3}}) {
    // apply rewrites pads in place, so a world shared by the cases would carry health pads over.
    // With "9" the count stops at 3 although five pads could be turned.
    PadWorld w;
    w.pads("TestPowerup", 5);
    prefs_.set("server.min_health_packs", c.value);
    health_packs::apply(prefs_, false, &*w.sim_, {});
    EXPECT_EQ(w.health_pads(), c.health) << c.value;
  }
}

TEST_F(HealthPacks, CampaignsAndAmmoPadsAreLeftAlone) {
  pads("TestPowerup", 5);
  health_packs::apply(prefs_, true, &*sim_, {});
  EXPECT_EQ(health_pads(), 0);
  // A null sim has to be accepted: the step passes by returning.
  health_packs::apply(prefs_, false, nullptr, {});

  PadWorld ammo_only;
  ammo_only.pads("Reload", 5);
  health_packs::apply(prefs_, false, &*ammo_only.sim_, {});
  EXPECT_EQ(ammo_only.health_pads(), 0);
  for (const auto& t : ammo_only.sim_->world.triggers) EXPECT_EQ(t.power_up().name, "Reload");
}

TEST_F(HealthPacks, PadsThatJustCameBackAreChosenFirst) {
  pads("TestPowerup", 4);
  prefs_.set("server.min_health_packs", "1");
  // The second pad is named as just back, so a pass that took pads in list order would turn the
  // first one and fail here.
  const auto chosen = sim_->world.triggers[1].id;
  health_packs::apply(prefs_, false, &*sim_, {chosen});
  EXPECT_EQ(sim_->world.triggers[1].power_up().name, "Heal");
  EXPECT_EQ(health_pads(), 1);
}

class Scoreboard : public Hosted {
 protected:
  void mark_changed() {
    auto& board = glue->server_for_change().scoreboard;
    board.kda[4000] = {2, 1, 0};
    board.changed = true;
  }
};

TEST_F(Scoreboard, ChangedScoreboardGoesToTheLocalPlayerList) {
  scoreboard::track(host(), {});
  EXPECT_TRUE(outside->kda_sets.empty());  // no local link

  outside->linked = true;
  scoreboard::track(host(), {});
  EXPECT_TRUE(outside->kda_sets.empty());  // nothing changed

  mark_changed();
  outside->remote_linked = true;
  scoreboard::track(host(), {});
  EXPECT_TRUE(outside->kda_sets.empty());  // the network session sends it
  // The flag stays set while the network session has the board, so the next track call can deliver
  // it without another change.
  EXPECT_TRUE(glue->server_for_read().scoreboard.changed);

  outside->remote_linked = false;
  scoreboard::track(host(), {});
  ASSERT_EQ(outside->kda_sets.size(), 1u);
  EXPECT_TRUE(outside->kda_sets[0].second);
  ASSERT_EQ(outside->kda_sets[0].first.size(), 1u);
  EXPECT_EQ(outside->kda_sets[0].first[0].second, (rules::combat::Kda{2, 1, 0}));
  EXPECT_FALSE(glue->server_for_read().scoreboard.changed);
}

}  // namespace
}  // namespace bv_engine::server

namespace bv_engine::server {
namespace {

class AfterStep : public testing::Hosted {
 protected:
  void SetUp() override {
    // Has to come first, since root() and host() are used right below.
    Hosted::SetUp();
    auto built = game::GameSim::build(root(), root(), game::MissionLoad{}, bv_engine::testing::own_defs(root()), 1);
    ASSERT_TRUE(built) << built.error();
    host().play.sim.emplace(std::move(*built));
    for (int i = 0; i < 4; ++i) {
      bv_assets::mission::SceneObject pad;
      pad.class_name = "PowerUp";
      pad.name = fmt::format("P{}", i);
      pad.fields = {{"def", "TestPowerup"}, {"position", fmt::format("{} 0 0", 40 * i)}};
      ASSERT_TRUE(host().play.sim->add_trigger(pad));
    }
    for (auto& t : host().play.sim->world.triggers) t.on = true;
  }
  // Counts by name, because a TestPowerup pad that the rule turns becomes the pick-up "Heal".
  int health_pads() {
    int n = 0;
    for (const auto& t : host().play.sim->world.triggers) n += t.power_up().name == "Heal";
    return n;
  }
};

TEST_F(AfterStep, KeepsTheHealthFloorOutsideACampaign) {
  glue->server_for_change().setup.solo_campaign = true;
  after_world_step(host(), {}, {});
  EXPECT_EQ(health_pads(), 0);
  glue->server_for_change().setup.solo_campaign = false;
  after_world_step(host(), {}, {});
  EXPECT_EQ(health_pads(), 2);
}

}  // namespace
}  // namespace bv_engine::server
