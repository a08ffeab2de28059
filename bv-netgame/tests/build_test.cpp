/*
 * Checks what the server sends one client per tick: the list of object records and the encoded
 * snapshot that `rp::build` returns together. Each test changes a world by hand, builds against a
 * `ServerRep` and decodes the bytes to compare them with that world. The `ServerRep` carries state
 * from one build to the next (known objects, sent snapshots, priorities), so the order and number
 * of builds in a test decide its expected values. The last test leaves the builder aside and
 * checks that a quantised tank survives being applied to a world tank.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "bv_netgame/replicate/server.hpp"
#include "bv_netgame/snapshot.hpp"
#include "bv_game/world.hpp"

namespace rp = bv_netgame::replicate;
namespace rep = bv_netgame::rep;
namespace sn = bv_netgame::snapshot;
using bv_game::geom::Mat3;

namespace {

// Each call makes a new params object, so two tanks given the same name still have separate types;
// changing one type in a test leaves the other tank alone.
std::shared_ptr<bv_game::data::TankParams> tank_type(const char* name) {
  auto p = std::make_shared<bv_game::data::TankParams>();
  p->name = name;
  return p;
}


// One world with the replication state of a single client. Both must live across builds, because a
// build is judged against what the earlier ones sent.
struct Server {
  bv_game::world::World world;
  rp::ServerRep rep;
  // Number of the next packet. The first build of a test goes out in packet 100, the second in
  // 101, and the tests acknowledge by these numbers.
  std::uint16_t packet = 100;

  bv_game::TankId add_tank(const char* def, bv_game::geom::Vec3 at) {
    return world.add_tank_at(tank_type(def), at, Mat3::identity());
  }
  // `acked` holds packet numbers, not snapshot sequence numbers: sequence 1 travels in packet 100.
  // Without an own tank the id stays empty. The packet number advances on every call, so an extra
  // build shifts the numbers later acknowledgements must use.
  rp::Built build(std::optional<bv_game::TankId> own, std::vector<std::uint16_t> acked = {}) {
    std::optional<std::uint32_t> id;
    if (own) id = rep::wire_id(*own);
    return rp::build(rep, world, id, {}, packet++, acked);
  }
};

// Reads only the header, so a snapshot written against an earlier baseline can be inspected
// without supplying that baseline. An unreadable header makes `value()` throw and fails the test.
sn::SnapshotHeader header_of(const std::vector<std::uint8_t>& bytes) {
  bv_net::bits::BitReader r(bytes);
  return sn::read_header(r).value();
}

}  // namespace

TEST(SnapshotBuild, FirstBuildAnnouncesEverything) {
  Server s;
  const auto own = s.add_tank("Scout", {1, 2, 3});
  const auto other = s.add_tank("Heavy", {5, 0, 0});
  s.world.tank(other)->name = "bot";
  s.world.tank(other)->team = 2;
  auto shell = std::make_shared<bv_game::data::ProjectileParams>();
  shell->name = "Shell";
  s.world.tank(own)->weapon = shell;
  // The ammo count does not appear in the weapon record below; it comes back as `rounds` in the
  // snapshot header.
  s.world.tank(own)->ammo = 7;
  auto flag_type = std::make_shared<bv_game::data::FlagParams>();
  flag_type->name = "RedFlag";
  const auto flag = s.world.add_flag(flag_type, {0, 0, 1});
  auto pad_type = std::make_shared<bv_game::data::PowerUpParams>();
  pad_type->name = "Health";
  bv_game::geom::Affine at;
  at.translation = {9, 8, 7};
  const auto pad = s.world.add_power_up("p", at, {}, pad_type);

  const auto b = s.build(own);
  // Compared as a vector, so the order counts: tanks, flag, pad, and last the own tank's weapon,
  // keyed by that tank's id. The pad's twelve floats are the nine of the identity matrix followed
  // by the translation 9, 8, 7.
  const std::vector<rep::Rep> want = {
      rep::Tank{rep::wire_id(own), "Scout", "", 0},
      rep::Tank{rep::wire_id(other), "Heavy", "bot", 2},
      rep::Flag{rep::wire_id(flag), "RedFlag"},
      rep::Pad{rep::wire_id(pad), "PowerUp", "Health", {1, 0, 0, 0, 1, 0, 0, 0, 1, 9, 8, 7}, true, 0},
      rep::Weapon{rep::wire_id(own), "Shell"},
  };
  EXPECT_EQ(b.own, want);
  const auto got = sn::decode(b.snapshot, {}).value();
  EXPECT_EQ(got.first.seq, 1u);
  // Baseline 0 means the snapshot is written against nothing, as it must be before the client has
  // acknowledged any.
  EXPECT_EQ(got.first.baseline, 0u);
  EXPECT_EQ(got.first.own_tank, rep::wire_id(own));
  EXPECT_EQ(got.first.rounds, 7);
  ASSERT_TRUE(got.second.owner);
  EXPECT_EQ(got.second.owner->words, sn::owner_words(*s.world.tank(own)));
  EXPECT_EQ(got.second.tanks.at(rep::wire_id(other)), sn::QTank::of(*s.world.tank(other)));
  // Flag positions are compared in quantised form: a height of 1 becomes 64.
  EXPECT_EQ(got.second.flags.at(rep::wire_id(flag)), (sn::QFlag{0, {0, 0, 64}, {}}));

  EXPECT_TRUE(s.build(own).own.empty()) << "nothing changed: no records";
}

TEST(SnapshotBuild, ChangedAndRemovedObjects) {
  Server s;
  const auto a = s.add_tank("Scout", {});
  const auto b = s.add_tank("Scout", {10, 0, 0});
  (void)s.build(std::nullopt);
  // The build above has made both tanks known. Two separate changes to one tank now give one
  // record with its full current state, not one record per change.
  s.world.set_player_name(a, "renamed");
  s.world.set_team(a, 1);
  // Marking the tank is enough: the build reports it as gone while the test itself never takes it
  // out of the world's list.
  s.world.tank(b)->removed = true;
  const auto built = s.build(std::nullopt);
  const std::vector<rep::Rep> want = {rep::Tank{rep::wire_id(a), "Scout", "renamed", 1},
                                      rep::TankGone{rep::wire_id(b)}};
  EXPECT_EQ(built.own, want);
  // The priority entry has to go with the tank, or the table would keep growing as tanks come and
  // go.
  EXPECT_FALSE(s.rep.priority.contains(rep::wire_id(b)));
  EXPECT_FALSE(sn::decode(built.snapshot, {}).value().first.own_tank);
}

TEST(SnapshotBuild, BaselineFollowsAcknowledgements) {
  Server s;
  s.add_tank("Scout", {});
  (void)s.build(std::nullopt);  // seq 1 in packet 100
  (void)s.build(std::nullopt);  // seq 2 in packet 101
  // This is sequence 3. No packet 7 was sent, so the acknowledgement matches no snapshot and the
  // baseline stays 0.
  EXPECT_EQ(header_of(s.build(std::nullopt, {7}).snapshot).baseline, 0u) << "unknown packet";
  EXPECT_EQ(header_of(s.build(std::nullopt, {101}).snapshot).baseline, 2u);
  // Packet 100 carried sequence 1, which is older than the acknowledged 2. Acknowledgements can
  // arrive out of order, so the baseline must not move backwards.
  EXPECT_EQ(header_of(s.build(std::nullopt, {100}).snapshot).baseline, 2u) << "older ack";
  EXPECT_EQ(s.rep.latest_acked, 2u);
  // Once the acknowledged snapshot has left the 32 remembered ones: against nothing again.
  for (int i = 0; i < 32; ++i) (void)s.build(std::nullopt);
  // Five builds came before the loop, which made sequences 6 to 37. Sequence 2 is no longer among
  // the last 32, so this build, number 38, cannot refer to it even though it was acknowledged.
  EXPECT_EQ(header_of(s.build(std::nullopt).snapshot).baseline, 0u);
  EXPECT_EQ(s.rep.sent.size(), rp::kSentCap);
  EXPECT_EQ(s.rep.snapshots_sent, 38u);
}

TEST(SnapshotBuild, PriorityGrowsSlowerFarAway) {
  struct Case {
    float distance;
    float gain;
  };
  // The own tank stands at the origin, so `distance` is the range between the two. At exactly 150
  // a tank still gains the full 1 per tick; just beyond, it gains a quarter.
  for (const auto c : {Case{150.0f, 1.0f}, Case{150.01f, 0.25f}, Case{3.0f, 1.0f}}) {
    Server s;
    const auto own = s.add_tank("Scout", {});
    const auto other = s.add_tank("Scout", {c.distance, 0, 0});
    // Starts the sum at a known 0 before the first build.
    s.rep.priority[rep::wire_id(other)] = 0.0f;
    // A tight packet budget is not reached by two tanks; accumulate over unchanged ticks.
    (void)s.build(own);
    (void)s.build(own, {100});
    (void)s.build(own, {101});
    // Three builds give only two gains: the first writes the tank against nothing and adds none,
    // while the next two find it unchanged from the acknowledged snapshot. Near tanks reach 2.0,
    // the far one 0.5.
    EXPECT_FLOAT_EQ(s.rep.priority.at(rep::wire_id(other)), 2.0f * c.gain) << c.distance;
  }
  // Without an own tank there is no point to measure from, so both tanks gain the full 1 despite
  // being 1000 apart. Of the two builds only the second adds to the sum.
  Server alone;
  const auto t = alone.add_tank("Scout", {});
  alone.add_tank("Scout", {1000, 0, 0});
  (void)alone.build(std::nullopt);
  (void)alone.build(std::nullopt, {100});
  for (const auto& [id, p] : alone.rep.priority) EXPECT_FLOAT_EQ(p, 1.0f) << id << " " << rep::wire_id(t);
}

TEST(SnapshotBuild, TightBudgetOwnTankFirstAndSkippedTanksCatchUp) {
  Server s;
  std::vector<bv_game::TankId> ids;
  for (int i = 0; i < 40; ++i) {
    // The last tank, at 117, is the own one. All others are within 150 of it, so distance slows
    // nobody's priority here and only being skipped sets the tanks apart.
    ids.push_back(s.add_tank("Scout", {float(i) * 3.0f, 0, 0}));
    s.world.tanks.back().velocity = {1, 2, 3};
    s.world.tanks.back().turret_yaw = 0.3f;
  }
  const auto own = ids.back();
  std::vector<std::uint32_t> seen_first;
  for (int tick = 0; tick < 3; ++tick) {
    // The movement also makes the check below work: a tank's old state can never equal its current
    // one, so a match means it was written this tick.
    for (auto& t : s.world.tanks) t.position.z += 1.0f;  // every tank changes every tick
    const auto b = s.build(own);
    const auto got = sn::decode(b.snapshot, {}).value();
    // The size may pass the budget by up to 8 bytes.
    EXPECT_LE(b.snapshot.size(), sn::kSnapshotBudget + 8);
    // Records of this snapshot: tanks whose decoded state is the current one.
    std::vector<std::uint32_t> written;
    for (const auto& t : s.world.tanks) {
      const auto it = got.second.tanks.find(rep::wire_id(t.id));
      if (it != got.second.tanks.end() && it->second == sn::QTank::of(t)) written.push_back(rep::wire_id(t.id));
    }
    // If all 40 tanks fitted, nobody would be skipped and the checks on order would prove nothing.
    ASSERT_LT(written.size(), ids.size()) << "the budget must bind";
    EXPECT_NE(std::find(written.begin(), written.end(), rep::wire_id(own)), written.end());
    // Every tank left out of tick 0 must be in tick 1. This relies on the skipped tanks and the
    // own tank fitting into one snapshot together, so a much smaller budget or many more tanks
    // would break the test.
    if (tick == 1) {
      for (const auto id : ids) {
        if (std::count(seen_first.begin(), seen_first.end(), rep::wire_id(id)) == 0) {
          EXPECT_NE(std::find(written.begin(), written.end(), rep::wire_id(id)), written.end())
              << "tank " << rep::wire_id(id) << " was skipped last tick and goes first now";
        }
      }
    }
    if (tick == 0) seen_first = written;
  }
}

TEST(SnapshotBuild, ClientsSharingATickGetWhatAClientComparingAloneGets) {
  // Clients built every tick through one TickShared are sent each tick's changes of the tanks
  // as they are found once; a client that missed ticks compares the tanks itself. Each must get
  // the records, known tanks, priorities and snapshot of a client built through its own table.
  bv_game::world::World world;
  const auto a = world.add_tank_at(tank_type("Scout"), {}, Mat3::identity());
  const auto b = world.add_tank_at(tank_type("Scout"), {10, 0, 0}, Mat3::identity());
  std::optional<bv_game::TankId> c;
  // One change per entry, run before that tick's builds. The order matters: `c` is only set by the
  // sixth entry and is read by the eighth.
  const std::vector<std::function<void()>> ticks = {
      [] {},
      [&] { world.set_player_name(a, "renamed"); },
      [] {},
      [&] { world.set_team(b, 2); },
      [&] { world.tank(a)->params = tank_type("Heavy"); },
      [&] { c = world.add_tank_at(tank_type("Scout"), {20, 0, 0}, Mat3::identity()); },
      [&] { world.tank(b)->removed = true; },
      [&] {
        world.set_player_name(*c, "late");
        world.tank(a)->removed = true;
      },
      [] {},
  };
  rp::TickShared tick;
  rp::ServerRep every_tick;
  rp::ServerRep alone_every_tick;
  rp::ServerRep some_ticks;
  rp::ServerRep alone_some_ticks;
  std::uint16_t packet = 100;
  // Builds the same world twice with the same packet number, once through the shared table and
  // once without, and demands equal results. Both states must have seen the same ticks up to here.
  const auto same = [&](rp::ServerRep& shared, rp::ServerRep& alone, std::size_t at) {
    const auto got = rp::build(shared, world, tick, std::nullopt, {}, packet, {});
    const auto want = rp::build(alone, world, std::nullopt, {}, packet, {});
    EXPECT_EQ(got.own, want.own) << "tick " << at;
    EXPECT_EQ(got.snapshot, want.snapshot) << "tick " << at;
    EXPECT_EQ(shared.known_tanks, alone.known_tanks) << "tick " << at;
    EXPECT_EQ(shared.priority, alone.priority) << "tick " << at;
  };
  for (std::size_t at = 0; at < ticks.size(); ++at) {
    ticks[at]();
    // Has to run after the tick's change and before any build that uses `tick`, so that the shared
    // changes describe the world being built.
    tick.refresh(world);
    same(every_tick, alone_every_tick, at);
    // Skips ticks 1, 4 and 7, which are the rename, the new type, and the late name with a
    // removal. This client must pick those changes up one tick later by its own comparison.
    if (at % 3 != 1) same(some_ticks, alone_some_ticks, at);
    ++packet;
  }
  EXPECT_EQ(every_tick.known_tanks.size(), 1u) << "only the late tank is left";
}

TEST(QTankApply, RoundTripThroughTheWorldTank) {
  bv_game::world::World world;
  auto params = tank_type("Scout");
  // Health is sent as a fraction of this value, so it must be set for the damage below to mean
  // anything.
  params->damage_amount = 20.0f;
  const auto id = world.add_tank_at(params, {1.5f, -2.25f, 3.0f},
                                    bv_assets::math::to_mat3(bv_assets::math::from_axis_angle({0, 0, 1}, 0.7f)));
  auto& t = *world.tank(id);
  t.velocity = {3.0f, -1.0f, 0.5f};
  t.turret_yaw = 0.25f;
  t.turret_pitch = -0.5f;
  t.damage = 5.0f;
  t.corpse = true;
  t.corpse_age = 2.5f;
  t.ground_contact = true;
  t.brain_ejected = true;
  const auto q = sn::QTank::of(t);
  EXPECT_EQ(q.health, 191);  // 15 / 20 of 255
  // 2.5 × 32 = 80.
  EXPECT_EQ(q.corpse_time, 80);
  EXPECT_EQ(q.flags, sn::kFlagCorpse | sn::kFlagSomeContact | sn::kFlagBrainEjected);

  const auto id2 = world.add_tank_at(params, {}, Mat3::identity());
  auto& u = *world.tank(id2);
  // A leftover velocity that differs from the incoming one, to show that `apply` keeps it as
  // `prev_velocity` before overwriting it.
  u.velocity = {9, 9, 9};
  // The caller turns the quantised values back into floats and passes them in. The turret word
  // packs two 16-bit values, low half first, so it is split here.
  q.apply(u, {sn::position_value(q.position[0]), sn::position_value(q.position[1]),
              sn::position_value(q.position[2])},
          sn::rotation_value(q.rotation),
          {sn::velocity_value(q.velocity[0]), sn::velocity_value(q.velocity[1]),
           sn::velocity_value(q.velocity[2])},
          sn::turret_value(q.turret & 0xFFFF), sn::turret_value(q.turret >> 16));
  EXPECT_EQ(u.prev_velocity, (bv_game::geom::Vec3{9, 9, 9}));
  EXPECT_EQ(sn::QTank::of(u), q) << "applying and quantising again gives the same record";
  // Damage comes back only to within one health step, 20 / 255 or about 0.08. Here 191 / 255 of 20
  // leaves a damage of about 5.02.
  EXPECT_NEAR(u.damage, 5.0f, 20.0f / 255.0f);
}
