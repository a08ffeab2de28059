/*
 * Checks how the events and live projectiles of one world step become stamped records shared by
 * all clients. Each test fills a world, hands a list of events to `rp::capture` through the
 * fixture and compares the (stamp, record) pairs that come out. New projectiles are announced
 * first, then the events follow in their order. `ServerShared` remembers announced projectiles and
 * running contacts between captures, so repeated calls on one fixture act as successive steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "bv_netgame/replicate/server.hpp"
#include "bv_game/world.hpp"

namespace rp = bv_netgame::replicate;
namespace rep = bv_netgame::rep;
namespace ev = bv_game::world::event;
using bv_game::world::Event;

namespace {

// An empty `sound` stands for a projectile without a fire sound, which changes the `Fired` record
// it leads to.
std::shared_ptr<bv_game::data::ProjectileParams> shell(const char* name, const char* sound) {
  auto p = std::make_shared<bv_game::data::ProjectileParams>();
  p->name = name;
  p->fire_sound = sound;
  return p;
}

// A world with one tank at the origin, plus the capture state. Each test, and each case in the
// stamp test, makes its own so that nothing announced earlier carries over.
struct Fixture {
  bv_game::world::World world;
  bv_game::TankId tank{};
  rp::ServerShared shared;
  Fixture() {
    tank = world.add_tank_at(std::make_shared<bv_game::data::TankParams>(), {0, 0, 0},
                             bv_game::geom::Mat3::identity());
  }
  // Runs one capture and takes its records away. The explicit `clear` is needed because a
  // moved-from vector has no guaranteed content; the next call must start from an empty list. The
  // rest of `shared` stays, and that is what the "announced once" checks depend on.
  std::vector<std::pair<std::uint32_t, rep::Rep>> take(std::vector<Event> events) {
    rp::capture(shared, world, events);
    auto out = std::move(shared.records);
    shared.records.clear();
    return out;
  }
};

}  // namespace

TEST(Capture, ProjectilesAnnouncedOnceWithTheirShot) {
  Fixture f;
  // The shot number in the projectile record is read from the shooter's counter, so 7 is expected
  // below.
  f.world.tank(f.tank)->shots_fired = 7;
  const auto id = f.world.spawn_projectile(shell("Shell", "bang"), {1, 2, 3}, {0, 0, 8}, f.tank, 1);
  // Spawned without a shooter, so its record has tank 0 and shot 0, even though the `Fired` event
  // names the tank.
  const auto quiet = f.world.spawn_projectile(shell("Dud", ""), {}, {}, std::nullopt, 1);
  const auto gone = f.world.spawn_projectile(shell("Gone", "x"), {}, {}, f.tank, 1);
  f.world.projectile(gone)->removed = true;  // fired and removed within the step
  // Clock 40 lies in the second step of 32, which gives stamp 1 for the projectiles and 0 for the
  // shots.
  f.world.clock = 40;
  const auto got = f.take({ev::Fired{"Shell", f.tank, id}, ev::Fired{"Dud", f.tank, quiet},
                           ev::Fired{"Gone", f.tank, gone}});
  // The removed projectile gets no announcement, but its shot is still reported. A `Fired` record
  // names the projectile type, not the sound "bang", and the name is empty when there is no sound
  // to look up.
  const std::vector<std::pair<std::uint32_t, rep::Rep>> want = {
      {1, rep::Projectile{static_cast<std::uint32_t>(id), "Shell", {1, 2, 3}, {0, 0, 8},
                          static_cast<std::uint32_t>(f.tank), 7, std::nullopt}},
      {1, rep::Projectile{static_cast<std::uint32_t>(quiet), "Dud", {}, {}, 0, 0, std::nullopt}},
      {0, rep::Fired{static_cast<std::uint32_t>(f.tank), "Shell"}},
      {0, rep::Fired{static_cast<std::uint32_t>(f.tank), ""}},  // no fire sound
      {0, rep::Fired{static_cast<std::uint32_t>(f.tank), ""}},  // projectile gone
  };
  EXPECT_EQ(got, want);
  f.world.clock = 64;
  EXPECT_TRUE(f.take({}).empty()) << "announced once";
}

TEST(Capture, ShotAndBrainRules) {
  Fixture f;
  // Has a shooter whose counter is 3 and a `Fired` event of its own, so only the `BrainEjected`
  // event can be the reason for shot 0.
  const auto brain = f.world.spawn_projectile(shell("Brain", ""), {}, {}, f.tank, 1);
  // Tank 999 is not in the world, so there is no counter to read and the shot falls back to 0.
  const auto orphan = f.world.spawn_projectile(shell("Shell", ""), {}, {}, bv_game::TankId{999}, 1);
  f.world.tank(f.tank)->shots_fired = 3;
  const auto got = f.take({ev::Fired{"Shell", f.tank, brain}, ev::Fired{"Shell", bv_game::TankId{999}, orphan},
                           ev::BrainEjected{"brainshape", brain, f.tank}});
  // Guards the two index accesses below, which rely on projectiles coming first, in the order they
  // were spawned.
  ASSERT_GE(got.size(), 2u);
  const auto& b = std::get<rep::Projectile>(got[0].second);
  EXPECT_EQ(b.brain, std::optional<std::string>{"brainshape"});
  EXPECT_EQ(b.shot, 0u) << "an ejected brain carries no shot";
  EXPECT_EQ(std::get<rep::Projectile>(got[1].second).shot, 0u) << "shooter left the world";
}

TEST(Capture, StampsFollowTheClock) {
  struct Case {
    std::int64_t clock;
    std::uint32_t event, state;
  };
  // With whole steps of 32, the state stamp is clock / 32 but at least 1, and the event stamp is
  // one less. Clock 63 gives 1 and 0, 64 gives 2 and 1, and 3200 gives 100 and 99.
  const Case cases[] = {{0, 0, 1}, {31, 0, 1}, {32, 0, 1}, {63, 0, 1}, {64, 1, 2}, {3200, 99, 100}};
  for (const auto& c : cases) {
    Fixture f;
    const auto id = f.world.spawn_projectile(shell("S", ""), {}, {}, std::nullopt, 1);
    f.world.clock = c.clock;
    const auto got = f.take({ev::ProjectileBounced{{}, id, {}, {}}, ev::DryFired{f.tank}});
    // The projectile's announcement, its bounce and the dry fire. A bounce takes the state stamp
    // like the announcement does, while the dry fire takes the event stamp.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, c.state) << c.clock;
    EXPECT_EQ(got[1].first, c.state) << "bounced: " << c.clock;
    EXPECT_EQ(got[2].first, c.event) << c.clock;
  }
}

TEST(Capture, EventTable) {
  Fixture f;
  const auto t = static_cast<std::uint32_t>(f.tank);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // No trigger with this id exists in the world; the pad records are filled from the events alone.
  const bv_game::TriggerId pad{50};
  // Twelve events give six records. The collision at 0.5 is too soft and the one with a NaN speed
  // is dropped too, so only 0.75 gets through. Damage, kills and flag pickups produce no record
  // here.
  const auto got = f.take({
      ev::Collided{f.tank, bv_game::world::hit::Static{4}, 0.5f},
      ev::Collided{f.tank, bv_game::world::hit::Tank{f.tank}, 0.75f},
      ev::Collided{f.tank, bv_game::world::hit::Terrain{}, nan},
      ev::ProjectileExploded{"Shell", f.tank, bv_game::world::hit::Terrain{}, bv_game::ProjectileId{77}, {1, 1, 1}, {0, 0, 1}},
      ev::ProjectileBounced{{}, bv_game::ProjectileId{78}, {}, {}},  // gone: no record
      ev::PowerUpSwitched{pad, true},
      ev::PadUsed{pad, f.tank, {}},
      ev::VolcanoErupted{pad, 6},
      ev::UserThreadPlayed{pad, 300, 0.5f},
      ev::Damaged{f.tank, f.tank, 3.0f},
      ev::Killed{std::nullopt, f.tank},
      ev::FlagPickedUp{bv_game::FlagId{3}, f.tank},
  });
  // The explosion needs no live projectile: id 77 was never spawned, and all its fields come from
  // the event. A terrain hit is sent as the empty alternative.
  const std::vector<std::pair<std::uint32_t, rep::Rep>> want = {
      {0, rep::Collided{t, rep::HitTank{t}, 0.75f}},
      {0, rep::Exploded{77, "Shell", {1, 1, 1}, {0, 0, 1}, std::monostate{}, t}},
      {0, rep::PowerUpSwitched{50, true}},
      {0, rep::PadUsed{50, t}},
      {0, rep::VolcanoErupted{50, 6}},
      {0, rep::ThreadPlayed{50, 300, 0.5f}},
  };
  EXPECT_EQ(got, want);
}

TEST(Capture, PausedCaptureDoesNotAnnounceAgain) {
  Fixture f;
  f.world.spawn_projectile(shell("S", ""), {}, {}, std::nullopt, 1);
  EXPECT_EQ(f.take({}).size(), 1u);
  // No capture while no client is in the game; the live list keeps the last captured step.
  f.world.clock += 320;
  // Ten steps of 32 have passed without a capture. The projectile is still known, because the list
  // of announced ones does not age with the clock.
  EXPECT_TRUE(f.take({}).empty());
}

TEST(Capture, ProjectilesOutOfIdOrderAnnouncedOnce) {
  Fixture f;
  for (int i = 0; i < 3; ++i) f.world.spawn_projectile(shell("S", ""), {}, {}, std::nullopt, 1);
  EXPECT_EQ(f.take({}).size(), 3u);
  // A list whose ids do not ascend, with one projectile new to it.
  std::reverse(f.world.projectiles.begin(), f.world.projectiles.end());
  // The new projectile is appended and then swapped to the front, so the list runs new, second,
  // first, third. Finding what is new must therefore depend neither on position nor on ascending
  // ids.
  const auto added = f.world.spawn_projectile(shell("S", ""), {}, {}, std::nullopt, 1);
  std::swap(f.world.projectiles.front(), f.world.projectiles.back());
  const auto got = f.take({});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<rep::Projectile>(got[0].second).id, static_cast<std::uint32_t>(added));
  // The mixed order has itself become the remembered state, and it must not cause a second
  // announcement either.
  EXPECT_TRUE(f.take({}).empty());
}

// Collisions are per contact: a tank held against a wall or another tank collides in every
// step, often twice in one; its record comes once for the step (the fastest) and then only
// every 8 steps while the contact holds. A contact that broke off and comes back is an impact
// again at once, and each tank and each thing it meets is its own contact.
TEST(Capture, CollisionsArePerContact) {
  Fixture f;
  const auto other = f.world.add_tank_at(std::make_shared<bv_game::data::TankParams>(), {9, 0, 0},
                                         bv_game::geom::Mat3::identity());
  const auto t = static_cast<std::uint32_t>(f.tank);
  const auto o = static_cast<std::uint32_t>(other);
  const bv_game::world::HitTarget wall = bv_game::world::hit::Static{4};
  const bv_game::world::HitTarget tank = bv_game::world::hit::Tank{other};
  // The events of one step and the exact records they should give, in order.
  struct Step {
    std::vector<Event> events;
    std::vector<rep::Rep> want;
  };
  // Steps at ticks 1, 2, 3, ... (step-start ticks 0, 1, 2, ...).
  std::vector<Step> steps;
  // Two wall hits in one step merge into one record with the higher speed, 5.0. The tanks'
  // collision is reported from both sides, and each side keeps its own record.
  steps.push_back({{ev::Collided{f.tank, wall, 3.0f}, ev::Collided{f.tank, wall, 5.0f}, ev::Collided{f.tank, tank, 2.0f},
                    ev::Collided{other, bv_game::world::hit::Tank{f.tank}, 2.0f}},
                   {rep::Collided{t, rep::HitStatic{4}, 5.0f}, rep::Collided{t, rep::HitTank{o}, 2.0f},
                    rep::Collided{o, rep::HitTank{t}, 2.0f}}});
  // Steps 1 to 7 after the first record at step 0.
  for (int i = 1; i < 8; ++i) steps.push_back({{ev::Collided{f.tank, wall, 4.0f}}, {}});  // held: quiet
  steps.push_back({{ev::Collided{f.tank, wall, 4.0f}, ev::Collided{f.tank, wall, 6.0f}},
                   {rep::Collided{t, rep::HitStatic{4}, 6.0f}}});  // 8 steps on: again
  // The count of 8 starts again from the repeat at step 8, so the next step is quiet.
  steps.push_back({{ev::Collided{f.tank, wall, 4.0f}}, {}});
  // A single step without the collision is enough to end the contact.
  steps.push_back({{}, {}});                                                        // broke off
  steps.push_back({{ev::Collided{f.tank, wall, 4.0f}}, {rep::Collided{t, rep::HitStatic{4}, 4.0f}}});  // new impact
  // The wall is missing from this step, so its contact ends here while the one with the tank
  // begins.
  steps.push_back({{ev::Collided{f.tank, tank, 4.0f}}, {rep::Collided{t, rep::HitTank{o}, 4.0f}}});    // other contact
  steps.push_back({{ev::Collided{f.tank, wall, 0.5f}}, {}});  // too soft to be a contact at all
  // Had the soft touch one step earlier counted as contact, this hit would be part of a held
  // contact begun there and stay quiet.
  steps.push_back({{ev::Collided{f.tank, wall, 4.0f}}, {rep::Collided{t, rep::HitStatic{4}, 4.0f}}});
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Clock 32 for the first step gives event stamp 0, so the stamp of every record equals the
    // step's index.
    f.world.clock = static_cast<std::int64_t>(i + 1) * 32;
    std::vector<rep::Rep> got;
    for (auto& [stamp, r] : f.take(steps[i].events)) {
      EXPECT_EQ(stamp, i) << "step " << i;
      got.push_back(std::move(r));
    }
    EXPECT_EQ(got, steps[i].want) << "step " << i;
  }
}
