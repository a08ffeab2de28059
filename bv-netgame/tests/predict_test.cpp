/*
 * Checks how a client predicts its own tank and falls back in line with the server. The tank's
 * state travels as a list of 32-bit words, which the first test writes from one tank and restores
 * into another. The other tests feed moves and corrections to the predictor and tick it: a
 * correction starts prediction, later ones are compared with the state saved after the
 * acknowledged move, and the difference is either smoothed or shown at once. Sent moves and
 * corrections take effect only at the next tick.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "bv_netgame/predict.hpp"
#include "bv_netgame/snapshot.hpp"
#include "bv_game/world.hpp"

namespace pr = bv_netgame::predict;
namespace sn = bv_netgame::snapshot;
using bv_game::geom::Vec3;

namespace {

struct Fixture {
  bv_game::world::World world;
  bv_game::TankId tank{};
  pr::Predict p;
  pr::Lookups lookups;

  // All 256 heights are zero, so the ground is flat and slopes play no part in the results. The
  // suspension is derived before the tank is added, so the tank starts from finished parameters.
  Fixture() : world(bv_game::terrain::HeightField(std::vector<float>(16 * 16, 0.0f), 16, 8.0f)) {
    world.config.authoritative = false;
    auto params = std::make_shared<bv_game::data::TankParams>();
    params->derive_suspension();
    tank = world.add_tank_at(params, {60, 60, 0}, bv_game::geom::Mat3::identity());
    world.tank(tank)->replicated = true;
  }
  pr::Own own() const { return {7, tank}; }
  void tick() { p.tick(world, own(), lookups); }
  // Leaves a correction for the next tick, as a snapshot would. ack is the last move the server
  // had stepped when it took these words, and 7 is the same owner id that own() reports.
  void correct(std::vector<std::uint32_t> words, std::uint32_t ack) {
    p.correction = pr::Correction{std::move(words), ack, 7, 0};
  }
  std::vector<std::uint32_t> words() const { return sn::owner_words(*world.tank(tank)); }
};

bv_game::vehicle::Move forward() {
  bv_game::vehicle::Move m;
  m.drive = 1.0f;
  return m;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace

// Nearly every field gets a value of its own, so two fields swapped between writing and restoring
// would show up as differing words.
TEST(OwnerWords, RestoreGivesTheSameWords) {
  Fixture f;
  auto& t = *f.world.tank(f.tank);
  t.position = {1.5f, -2.0f, 3.25f};
  t.velocity = {4, 5, 6};
  t.prev_velocity = {-1, -2, -3};
  t.boost_velocity = {0.5f, 0, 0};
  t.rotation = bv_assets::math::to_mat3(bv_assets::math::from_axis_angle({0, 0, 1}, 1.0f));
  t.spring_velocities = {0.1f, 0.2f, 0.3f, 0.4f};
  t.spring_offsets = {1.1f, 1.2f, 1.3f, 1.4f};
  t.drive_input = {-1.0f, 1.0f};
  t.turret_yaw = 0.25f;
  t.turret_pitch = -0.75f;
  t.damage = 3.0f;
  t.corpse_age = 0.0f;
  t.boost_ticks = 4;
  t.unstuck_counter = 9;
  t.ground_contact = true;
  t.trigger_released = true;
  t.ammo = -1;
  t.burst_left = 2;
  t.shots_fired = 17;
  t.current_pad = bv_game::TriggerId{30};
  t.carried_flag = bv_game::FlagId{31};
  t.last_fire = 0x1'2345'6789LL;
  auto shell = std::make_shared<bv_game::data::ProjectileParams>();
  shell->name = "Shell";
  t.weapon = shell;
  t.prev_ammo = 5;
  t.dry_fires = 3;
  const auto words = f.words();
  ASSERT_EQ(words.size(), sn::kOwnerWords);
  // Spot checks of the layout: spring state, health, pad and flag references, the weapon key.
  EXPECT_EQ(words[21], bits(0.1f));
  EXPECT_EQ(words[28], bits(1.4f));
  // Health is sent as what is left, the type's damage_amount less the damage taken, so restoring
  // it needs a tank with the same parameters.
  EXPECT_EQ(words[33], bits(t.params->damage_amount - 3.0f));
  EXPECT_EQ(words[37], 1u | 8u);
  // Pad and flag ids are stored one higher, 30 as 31 and 31 as 32, which keeps an id of 0 distinct
  // from a zero word.
  EXPECT_EQ(words[41], 31u);
  EXPECT_EQ(words[42], 32u);
  // The 64-bit fire time takes two words, low half first: 0x123456789 becomes 0x23456789 and 1.
  EXPECT_EQ(words[43], 0x23456789u);
  EXPECT_EQ(words[44], 1u);
  EXPECT_EQ(words[45], 0x11e1fc01u) << "FNV-1a of \"shell\"";
  // The weapon travels as a hash of its lower-cased name, so "Shell" and "shell" give the same
  // key.
  EXPECT_EQ(words[46], 0u);

  const auto id2 = f.world.add_tank_at(t.params, {}, bv_game::geom::Mat3::identity());
  auto& u = *f.world.tank(id2);
  // The words hold only numbers and a hash, so the caller passes in the pad, flag and weapon they
  // stand for.
  pr::restore_owner(u, words, {bv_game::TriggerId{30}, bv_game::FlagId{31}, shell, nullptr});
  EXPECT_EQ(sn::owner_words(u), words);
  pr::restore_owner(u, std::vector<std::uint32_t>(48, 0), {});
  EXPECT_EQ(sn::owner_words(u), words) << "a short image changes nothing";
}

TEST(Prediction, CorrectionsComparedRestoredAndSmoothed) {
  Fixture f;
  f.correct(f.words(), 0);
  f.tick();  // prediction starts
  ASSERT_TRUE(f.p.own);
  EXPECT_EQ(f.p.stats.reconciles, 0u) << "nothing predicted yet to compare";

  f.p.sent(1, forward());
  f.tick();  // the new move is stepped once
  ASSERT_EQ(f.p.states.size(), 1u);
  const auto after_one = f.p.states.back().second;
  EXPECT_EQ(after_one, f.words()) << "the state after the stepped move";

  // The server agrees except for health and corpse age, which only it decides.
  auto agree = after_one;
  // Flipping the lowest bit makes both words differ from the prediction. The comparison has to
  // skip them, or every hit the server decides would count as a misprediction.
  agree[33] ^= 1;
  agree[34] ^= 1;
  f.p.sent(2, forward());
  f.correct(agree, 1);
  f.tick();
  EXPECT_EQ(f.p.stats.reconciles, 1u);
  EXPECT_EQ(f.p.stats.mispredicted, 0u);
  EXPECT_TRUE(f.p.history.size() == 1 && f.p.history.front().first == 2) << "move 1 dropped";

  // Half a unit off: counted, restored, and hidden by an offset that decays.
  auto off = f.p.states.back().second;
  const float x = std::bit_cast<float>(off[0]);
  // Word 0 is position x. The correction acknowledges move 2, the last one sent, so nothing is
  // replayed on top and the tank ends at exactly x + 0.5.
  off[0] = bits(x + 0.5f);
  f.correct(off, 2);
  f.tick();
  EXPECT_EQ(f.p.stats.mispredicted, 1u);
  ASSERT_EQ(f.p.stats.corrections.size(), 1u);
  EXPECT_NEAR(f.p.stats.corrections[0], 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(f.world.tank(f.tank)->position.x, x + 0.5f);
  // The error is the old position less the corrected one, x - (x + 0.5) = -0.5. Added to the
  // corrected position, it gives the place where the tank was before.
  EXPECT_NEAR(f.p.position_error.x, -0.5f, 1e-5f);
  ASSERT_TRUE(f.p.offset);
  f.tick();
  EXPECT_NEAR(f.p.position_error.x, -0.5f * pr::kErrorDecay, 1e-5f);

  // Three units off: shown at once.
  auto far = f.words();
  // Word 1 is position y. The limit for smoothing lies somewhere between the 0.5 units above and
  // these 3, and a snap also clears what was left of the earlier x error.
  far[1] = bits(std::bit_cast<float>(far[1]) + 3.0f);
  f.correct(far, 2);
  f.tick();
  EXPECT_EQ(f.p.stats.snaps, 1u);
  EXPECT_EQ(f.p.position_error, Vec3{});
  EXPECT_FALSE(f.p.offset);
}

TEST(Prediction, UnconfirmedShotsFadeAndOwnTankChangeStopsPrediction) {
  Fixture f;
  auto shell = std::make_shared<bv_game::data::ProjectileParams>();
  const auto shot = f.world.spawn_projectile(shell, {}, {}, f.tank, 1);
  f.p.shots[3] = {pr::Shot{shot, {}, 0}};
  // No correction has arrived yet, so shots age even while prediction is off. The shot is still
  // held after 40 ticks and goes on the 41st.
  for (int i = 0; i < 40; ++i) f.tick();
  EXPECT_TRUE(f.p.shots.contains(3));
  f.tick();
  EXPECT_FALSE(f.p.shots.contains(3));
  EXPECT_EQ(f.p.stats.shots_faded, 1u);
  EXPECT_TRUE(f.world.projectile(shot) == nullptr || f.world.projectile(shot)->removed);

  f.correct(f.words(), 0);
  f.tick();
  ASSERT_TRUE(f.p.own);
  f.p.sent(1, forward());
  f.tick();
  ASSERT_FALSE(f.p.states.empty());
  // The local tank is the same and only the owner id changes from 7 to 8. That alone must end
  // prediction, since the saved states belong to the previous life.
  f.p.tick(f.world, pr::Own{8, f.tank}, f.lookups);  // a respawn under a new id
  EXPECT_FALSE(f.p.own);
  EXPECT_TRUE(f.p.states.empty());
  const auto before = f.world.tank(f.tank)->position;
  f.p.sent(2, forward());
  f.p.tick(f.world, pr::Own{8, f.tank}, f.lookups);
  EXPECT_EQ(f.world.tank(f.tank)->position, before) << "not stepped until the next correction";
}
