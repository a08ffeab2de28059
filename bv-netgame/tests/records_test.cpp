/*
 * Feeds a ClientRep the records a server would send and checks what reaches the fake game's world.
 * Most tests push records stamped with a server tick, run tick(), which calls pre_tick, and then
 * compare the client's maps from server ids with the tanks, projectiles or triggers in the world.
 * A record waits until the render time reaches its stamp, and a tank also waits for its first
 * state. One test asks db_name directly how definition keys become names.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bv_netgame/replicate/client.hpp"
#include "fake_client_game.hpp"

namespace rp = bv_netgame::replicate;
namespace rep = bv_netgame::rep;
namespace sn = bv_netgame::snapshot;
namespace ev = bv_game::world::event;
using bv_netgame::testing::FakeClientGame;

namespace {

struct Fixture {
  FakeClientGame game;
  rp::ClientRep c;

  Fixture() {
    auto scout = std::make_shared<bv_game::data::TankParams>();
    scout->name = "Scout";
    game.tank_types["Scout"] = scout;
    auto heavy = std::make_shared<bv_game::data::TankParams>();
    heavy->name = "Heavy";
    game.tank_types["Heavy"] = heavy;
    auto shell = std::make_shared<bv_game::data::ProjectileParams>();
    shell->name = "Shell";
    game.projectile_types["Shell"] = shell;
    game.defs = {"Scout", "Heavy", "Shell", "Health"};
    c.server_tick = 100;
    c.delay = 2.0;  // the clock starts at 98
  }
  // One state of a server tank at tick t, as a snapshot would leave it.
  void state(std::uint32_t id, std::uint32_t t) { c.tank_history[id].emplace_back(t, sn::QTank{}); }
  void tick() { rp::pre_tick(c, &game); }
  std::vector<bv_game::world::Event> take_events() { return std::exchange(game.w.events, {}); }
};


}  // namespace

TEST(ClientRecords, DueInServerOrderAndTanksOnceTheirStateIsDue) {
  Fixture f;
  // The later stamp goes in first: the records for 98 behind it must still be applied while this
  // one stays in pending.
  f.c.push(99, rep::Tank{5, "Scout", "ann", 1});
  f.c.push(98, rep::Tank{6, "Heavy", "bob", 2});
  f.c.push(98, rep::TankGone{6});  // same tick: applied after the one that came first
  f.state(5, 100);
  f.tick();  // render time 98
  EXPECT_TRUE(f.c.tanks.empty()) << "the tank 5 record waits one more call";
  EXPECT_FALSE(f.c.pending_tanks.contains(6));
  ASSERT_EQ(f.c.pending.size(), 1u);

  f.c.server_tick = 101;
  f.tick();  // 99: record due, but its first state (100) is just within one tick
  ASSERT_TRUE(f.c.tanks.contains(5));
  const auto* t = f.game.w.tank(f.c.tanks.at(5).second);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "ann");
  EXPECT_EQ(t->team, 1);
  EXPECT_TRUE(t->replicated);
  EXPECT_EQ(t->controlling_client, 1);
}

TEST(ClientRecords, TankDefinitionChangeMakesTheTankAnew) {
  Fixture f;
  f.state(5, 90);
  f.c.push(90, rep::Tank{5, "Scout", "ann", 1});
  f.c.own_tank = 5;
  f.tick();
  // The pair holds the entity id first and the world's tank id second, so both sides of a remake
  // can be checked.
  const auto first = f.c.tanks.at(5);
  EXPECT_EQ(f.game.announced, std::vector{first.first});

  f.c.push(90, rep::Tank{5, "SCOUT", "anna", 3});
  f.tick();
  EXPECT_EQ(f.c.tanks.at(5), first) << "same definition in other letters: same tank";
  EXPECT_EQ(f.game.w.tank(first.second)->name, "anna");
  EXPECT_EQ(f.game.w.tank(first.second)->team, 3);

  // No new state is pushed: the one at 90 has to serve the remade tank too, and control must move
  // to the new entity within the same tick.
  f.c.push(90, rep::Tank{5, "Heavy", "anna", 3});
  f.tick();
  ASSERT_TRUE(f.c.tanks.contains(5));
  EXPECT_NE(f.c.tanks.at(5).first, first.first) << "another definition: made again";
  EXPECT_EQ(f.game.w.tank(first.second), nullptr);
  EXPECT_EQ(f.c.control, f.c.tanks.at(5).first);
  EXPECT_EQ(f.game.announced.size(), 1u) << "the glue hears of the control object once";

  // This tank gets a state as well, so only the missing definition can stop it. The record is
  // given up with one warning instead of waiting in pending_tanks.
  f.c.push(90, rep::Tank{7, "Nothing", "x", 0});
  f.state(7, 90);
  f.tick();
  EXPECT_EQ(f.game.warnings, std::vector<std::string>{"net: no tank def Nothing"});
  EXPECT_FALSE(f.c.pending_tanks.contains(7));
}

TEST(ClientRecords, ProjectilesAndExplosions) {
  Fixture f;
  const std::string shell = "#" + fmt::format("{:08x}", rep::name_hash("Shell"));
  f.c.push(90, rep::Projectile{40, shell, {1, 2, 3}, {0, 0, 5}, 0, 0, std::nullopt});
  f.tick();
  ASSERT_TRUE(f.c.projectiles.contains(40));
  const auto local = f.c.projectiles.at(40);
  EXPECT_EQ(f.game.w.projectile(local)->params->name, "Shell");

  // The client's own step exploded it already, close to where the server did.
  f.game.w.projectile(local)->exploded_at = 0;
  // Only z differs from the server's explosion, 0 against 3.5, which puts the gap just under the 4
  // units tried below.
  f.game.w.projectile(local)->position = {1, 2, 0};
  f.c.push(90, rep::Exploded{40, shell, {1, 2, 3.5f}, {0, 0, 1}, std::monostate{}, 0});
  f.tick();
  EXPECT_TRUE(f.take_events().empty()) << "3.5 units apart: no second explosion";

  // Projectile and Exploded travel unordered, so a projectile's record can arrive after its
  // explosion; the client must still know that id 40 is finished.
  f.c.push(90, rep::Projectile{40, shell, {}, {}, 0, 0, std::nullopt});
  f.tick();
  EXPECT_FALSE(f.c.projectiles.contains(40)) << "an exploded projectile is not made again";

  f.c.push(90, rep::Projectile{41, shell, {}, {}, 0, 0, std::nullopt});
  f.tick();
  const auto second = f.c.projectiles.at(41);
  f.game.w.projectile(second)->exploded_at = 0;
  f.c.push(90, rep::Exploded{41, shell, {0, 0, 4}, {0, 0, 1}, rep::HitStatic{3}, 0});
  f.tick();
  const auto events = f.take_events();
  ASSERT_EQ(events.size(), 1u) << "4 units apart: shown";
  const auto& x = std::get<ev::ProjectileExploded>(events[0]);
  EXPECT_EQ(x.name, "Shell");
  EXPECT_EQ(x.projectile, second);
  EXPECT_EQ(x.target, bv_game::world::HitTarget{bv_game::world::hit::Terrain{}}) << "no statics";
}

TEST(ClientRecords, DefinitionNames) {
  Fixture f;
  const auto scout = rep::name_hash("Scout");
  const std::string lower = fmt::format("#{:08x}", scout);
  const std::string upper = fmt::format("#{:08X}", scout);
  struct Case {
    std::string text;
    std::string name;
  };
  // Three outcomes: a key that matches the hash of a known name gives that name, a well-formed but
  // unknown key gives an empty string, and text that is no 32-bit hex key comes back unchanged.
  const Case cases[] = {
      {lower, "Scout"},
      {upper, "Scout"},
      {"#+" + lower.substr(1), "Scout"},
      {"#00000000", ""},
      {"#1a", ""},             // fewer digits: the key 0x1a, unknown
      {"#1234567890", "#1234567890"},  // more than 32 bits
      {"#xyz", "#xyz"},
      {"#", "#"},
      {"#+", "#+"},
      {"#-5", "#-5"},
      {"Shell", "Shell"},
  };
  for (const auto& c : cases) EXPECT_EQ(rp::db_name(f.c, f.game, c.text), c.name) << c.text;
}

TEST(ClientRecords, PadsReuseMissionPadsWithinHalfAUnit) {
  struct Case {
    float offset;
    bool reused;
  };
  // The mission pad stands at x = 10. A server pad at 10.49 takes it over, while one at 10.5 is
  // exactly half a unit away and gets a trigger of its own: the limit itself is outside.
  for (const auto cs : {Case{0.49f, true}, Case{0.5f, false}}) {
    Fixture f;
    auto health = std::make_shared<bv_game::data::PowerUpParams>();
    health->name = "Health";
    bv_game::geom::Affine at;
    at.translation = {10, 10, 0};
    const auto mission = f.game.w.add_power_up("mission pad", at, {}, health);
    rep::Pad pad{60, "PowerUp", "health", {1, 0, 0, 0, 1, 0, 0, 0, 1, 10 + cs.offset, 10, 0}, false, 0};
    f.c.push(90, pad);
    f.tick();
    ASSERT_TRUE(f.c.pads.contains(60)) << cs.offset;
    EXPECT_EQ(f.c.pads.at(60) == mission, cs.reused) << cs.offset;
    // An entity is recorded just for the pad the client made itself, not for a mission pad it took
    // over.
    EXPECT_EQ(f.c.pad_entities.contains(60), !cs.reused) << cs.offset;
    const auto* t = f.game.w.trigger(f.c.pads.at(60));
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->on);
    EXPECT_FLOAT_EQ(t->transform.translation.x, 10 + cs.offset);

    f.c.push(90, rep::PadGone{60});
    f.tick();
    // A mission pad that was taken over goes with the server's record, leaving 0 triggers;
    // otherwise two existed and one remains.
    EXPECT_EQ(f.game.w.triggers.size(), cs.reused ? 0u : 1u) << "the pad is gone, the mission's own stays";
  }
}
