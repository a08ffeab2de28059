/*
 * Turns world events and tank motion into sounds, queued effects and remembered times, and checks
 * each result in a game without terrain. A test sets the world clock by hand, passes events to
 * cosmetic_event or runs update_engine_sounds, and then reads two things: the fake audio's record
 * of calls, and the memory kept in game_.effects and game_.sounds. That memory lasts through a
 * whole test, so the order of events matters wherever an interval or an earlier entry decides the
 * outcome.
 */
#include "bv_engine/game/cosmetic.hpp"

#include <gtest/gtest.h>

#include <bv_assets/testing/scene_object.hpp>
#include <bv_engine/testing/fake_audio.hpp>

#include "game/fixture.hpp"

namespace {

using namespace bv_engine::game;
namespace fx = bv_engine::game::testing;
namespace ev = bv_game::world::event;
namespace hit = bv_game::world::hit;
using bv_assets::testing::scene_object;
using bv_engine::testing::FakeAudio;
using Names = std::vector<std::string>;

// The def mark is set after building because scene_object is only given a class, a name and
// fields. Defs gets these objects beside the program's own definitions.
bv_assets::mission::SceneObject def(std::string cls, std::string name, std::vector<std::pair<std::string, std::string>> f) {
  auto o = scene_object(std::move(cls), std::move(name), std::move(f));
  o.def = true;
  return o;
}

// A game without terrain: the own definitions, a tank "FxTank" whose effects are "TestFx", and
// a power-up pad definition with switch sounds.
GameSim cosmetic_game() {
  // Both variants are copied from MediumTank before anything is appended. variant_of only replaces
  // a field that is already there, so this relies on MediumTank having an "fx" field.
  auto objects = fx::own_def_objects();
  const auto tank = fx::variant_of(objects, "MediumTank", "FxTank", "fx", "TestFx");
  // Names an effects definition that is never added, which gives the tests a tank whose effects
  // lookup finds nothing.
  const auto bare = fx::variant_of(objects, "MediumTank", "BareTank", "fx", "NoSuchFx");
  objects.push_back(tank);
  objects.push_back(bare);
  // The numbers are picked to reach limits: engine_pitch_a0 of 0.01 and engine_vol_a0 of -1 lie
  // below the floors of 0.05 and 0, while voice b starts inside them. No sounds are given for hits
  // on statics.
  objects.push_back(def("TankFxDef", "TestFx",
                        {{"ground_collision_interval_ms", "250"},
                         {"hard_ground_collision_speed", "10"},
                         {"soft_ground_collision_speed", "4"},
                         {"hard_ground_collision_sound", "groundHard"},
                         {"soft_ground_collision_sound", "groundSoft"},
                         {"hard_tank_collision_speed", "5"},
                         {"hard_tank_collision_sound", "tankHit"},
                         {"loose_head_sound", "brainPop"},
                         {"engine_sound_a", "idle"},
                         {"engine_sound_b", "rev"},
                         {"engine_pitch_a0", "0.01"},
                         {"engine_pitch_a1", "2"},
                         {"engine_vol_a0", "-1"},
                         {"engine_vol_a1", "0.8"},
                         {"engine_pitch_b0", "1"},
                         {"engine_pitch_b1", "3"},
                         {"engine_vol_b0", "0.5"},
                         {"engine_vol_b1", "1"}}));
  objects.push_back(def("PowerUpDef", "TestPad", {{"sound", "padOn"}, {"sound_off", "padOff"}}));
  bv_game::fields::Defs defs;
  defs.add(objects);
  MissionNode root{scene_object("SimGroup", "MissionGroup", {}), {}, 1};
  auto game = GameSim::build(fx::own_assets(), fx::own_assets() / "missions", MissionLoad::from_tree(root, 1),
                             std::move(defs), 1);
  // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns a game.
  EXPECT_TRUE(game);
  return std::move(*game);
}

class Cosmetics : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake plays a sound only if its name is listed here, so a new expected sound must be
    // added to this list too.
    audio_.profiles = {"fireSound", "MortarFire", "groundHard", "groundSoft", "tankHit", "padOn", "padOff",
                       "TankBoom", "OwnTankBoom", "DefaultBoom", "brainPop", "idle", "rev"};
    tank_ = add("FxTank", {1, 2, 3});
  }
  // add_tank returns an entity id, while events and the world's tank lookup use a TankId, so the
  // id is translated once here.
  TankId add(const char* def, Vec3 at) { return *game_.entities.tank(*game_.add_tank(def, "", at, Mat3{})); }
  // Without a controlled tank no hit counts as being on the player's own tank; only the explosion
  // test passes one.
  void event(const bv_game::world::Event& e, std::optional<TankId> controlled = std::nullopt) {
    cosmetic::cosmetic_event(audio_, game_, e, controlled);
  }
  FakeAudio audio_;
  GameSim game_ = cosmetic_game();
  TankId tank_{};
};

TEST_F(Cosmetics, FireSoundsAndTheLastShot) {
  game_.world.clock = 640;
  event(ev::Fired{"DefaultProjectile", tank_, {}});
  event(ev::Fired{"MortarProjectile", tank_, {}});
  // An unknown projectile still sounds: it falls back to "fireSound", the same sound the default
  // projectile gives.
  event(ev::Fired{"NoSuchShot", tank_, {}});
  EXPECT_EQ(audio_.played_names(), (Names{"fireSound", "MortarFire", "fireSound"}));
  EXPECT_EQ(audio_.played[0].position, (Vec3{1, 2, 3}));
  // Without the profile nothing plays, but the shot's time is kept.
  audio_.profiles = {};
  game_.world.clock = 960;
  // The fourth shot leaves the count of plays at 3 but moves last_fire to 960, so the time is
  // stored whether or not a sound was found.
  event(ev::Fired{"DefaultProjectile", tank_, {}});
  EXPECT_EQ(audio_.played.size(), 3u);
  EXPECT_EQ(game_.effects.last_fire.at(tank_), 960);
}

TEST_F(Cosmetics, CollisionSoundsBySpeedAndSlotInterval) {
  struct Case {
    const char* name;
    // World clock in milliseconds, set before the event is sent.
    std::int64_t at;
    bv_game::world::HitTarget target;
    float speed;
    Names played;  // what this event adds
  };
  // The cases run in order on one game and lean on each other. Ground sounds at 1000, so 1100 is
  // only 100 ms later and silent. 1250 is exactly 250 ms after 1000 and plays, which also shows
  // that the silent hit at 1100 did not restart the interval. Speeds of exactly 4 and 10 count as
  // soft and hard.
  const std::vector<Case> cases = {
      {"hard ground", 1000, hit::Terrain{}, 12.0f, {"groundHard"}},
      {"hard ground 100 ms later", 1100, hit::Terrain{}, 12.0f, {}},
      {"a tank in between (other slot)", 1150, hit::Tank{TankId{77}}, 5.0f, {"tankHit"}},
      {"ground after the interval, exactly soft", 1250, hit::Terrain{}, 4.0f, {"groundSoft"}},
      {"exactly hard after the interval", 1500, hit::Terrain{}, 10.0f, {"groundHard"}},
      {"below soft", 2000, hit::Terrain{}, 3.9f, {}},
      {"static without sounds", 3000, hit::Static{0}, 100.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the record of plays is cleared; the times in game_.sounds must carry over for the
    // interval cases to mean anything.
    audio_.played.clear();
    game_.world.clock = c.at;
    event(ev::Collided{tank_, c.target, c.speed});
    EXPECT_EQ(audio_.played_names(), c.played);
  }
  // Too slow and silent kinds record no time.
  EXPECT_FALSE(game_.sounds.last_played.contains({tank_, std::uint8_t{1}}));
  // Slot 2 is the ground's: it holds 1500 from the last hit that sounded, and the hit at 2000 with
  // speed 3.9 did not move it.
  EXPECT_EQ(game_.sounds.last_played.at({tank_, std::uint8_t{2}}), 1500);

  // A tank without an effects definition: every threshold 0, every sound text empty.
  const TankId bare = add("BareTank", {});
  audio_.played.clear();
  // A speed of 50 passes a threshold of 0, so it is the missing sound that keeps this hit silent,
  // and a silent hit must not start an interval.
  event(ev::Collided{bare, hit::Terrain{}, 50.0f});
  EXPECT_TRUE(audio_.played.empty());
  EXPECT_FALSE(game_.sounds.last_played.contains({bare, std::uint8_t{2}}));
}

TEST_F(Cosmetics, ExplosionsQueueEffectsAndSounds) {
  const TankId other = add("FxTank", {20, 0, 0});
  // The controlled tank is tank_ in all four events, and the effect depends on what was hit. A hit
  // on tank_ gives the own-tank effect, a hit by tank_ on the other tank the plain tank effect,
  // and terrain the default one. The unknown projectile adds neither effect nor sound.
  event(ev::ProjectileExploded{"DefaultProjectile", other, hit::Tank{tank_}, {}, {1, 1, 1}, {}}, tank_);
  event(ev::ProjectileExploded{"DefaultProjectile", tank_, hit::Tank{other}, {}, {2, 2, 2}, {}}, tank_);
  event(ev::ProjectileExploded{"DefaultProjectile", tank_, hit::Terrain{}, {}, {3, 3, 3}, {}}, tank_);
  event(ev::ProjectileExploded{"NoSuchShot", tank_, hit::Terrain{}, {}, {4, 4, 4}, {}}, tank_);
  // Each event has its own position, so this list checks the order of the queue and that each
  // effect sits where its projectile exploded.
  const std::vector<std::pair<std::string, Vec3>> effects = {
      {"DefaultOwnTankExplosion", {1, 1, 1}}, {"DefaultTankExplosion", {2, 2, 2}}, {"DefaultExplosion", {3, 3, 3}}};
  EXPECT_EQ(game_.effects.pending, effects);
  EXPECT_EQ(audio_.played_names(), (Names{"OwnTankBoom", "TankBoom", "DefaultBoom"}));
}

TEST_F(Cosmetics, PowerUpSwitchSoundsAndTheTriggerMemory) {
  const auto pad_entity = game_.add_trigger(scene_object("PowerUp", "pad", {{"def", "TestPad"}, {"position", "5 6 7"}}));
  ASSERT_TRUE(pad_entity);
  const TriggerId pad = *game_.entities.trigger(*pad_entity);
  game_.world.clock = 320;
  // Created in this step: not yet live, so no memory, but the sound plays.
  event(ev::PowerUpSwitched{pad, true});
  EXPECT_FALSE(game_.effects.trigger_events.contains(pad));
  // Marks the pad as live by hand; from here on a switch is remembered as well as heard.
  game_.effects.live_triggers.insert(pad);
  game_.world.clock = 640;
  event(ev::PowerUpSwitched{pad, false});
  // The entry pairs the clock with the new state: switched off at 640. The switch at 320 left
  // nothing behind.
  EXPECT_EQ(game_.effects.trigger_events.at(pad), (std::pair<std::int64_t, bool>{640, false}));
  EXPECT_EQ(audio_.played_names(), (Names{"padOn", "padOff"}));
  EXPECT_EQ(audio_.played[0].position, (Vec3{5, 6, 7}));
}

TEST_F(Cosmetics, BrainEjectionAndProjectileNames) {
  // The event carries a shape name for projectile 9, which is remembered under that id until the
  // projectile is removed. The sound comes from the loose_head_sound of the tank's effects.
  event(ev::BrainEjected{"brainjar.dts", ProjectileId{9}, tank_});
  EXPECT_EQ(game_.effects.projectile_names.at(ProjectileId{9}), "brainjar.dts");
  EXPECT_EQ(audio_.played_names(), (Names{"brainPop"}));
  event(ev::ProjectileRemoved{ProjectileId{9}});
  EXPECT_FALSE(game_.effects.projectile_names.contains(ProjectileId{9}));
}

TEST_F(Cosmetics, EngineVoicesFollowSpeedAndStopAtDeath) {
  // This reference points into the world's own tank, so changes to t are what the next update
  // sees. No tank is added while it is in use.
  auto& t = *game_.world.tank(tank_);
  const float max_speed = t.params->max_speed;
  cosmetic::update_engine_sounds(audio_, game_);
  ASSERT_EQ(audio_.created.size(), 2u);
  // The pair is copied, so a and b can still be compared after the death update has erased the map
  // entry.
  const auto [a, b] = game_.sounds.engine_voices.at(tank_);
  EXPECT_EQ(audio_.started, (std::vector<std::uint32_t>{a, b}));
  // Returns the latest value set for one voice and parameter, because later records overwrite
  // earlier ones in the loop. The result is -99 if none was set, which no expected value equals.
  const auto last = [&](std::uint32_t voice, std::uint8_t param) {
    float value = -99;
    for (const auto& f : audio_.source_fs) {
      if (f.handle == voice && f.param == param) value = f.value;
    }
    return value;
  };
  // At rest: pitch at least 0.05, volume at least 0.
  EXPECT_FLOAT_EQ(last(a, cosmetic::kPitch), 0.05f);
  EXPECT_FLOAT_EQ(last(a, cosmetic::kVolume), 0.0f);
  EXPECT_FLOAT_EQ(last(b, cosmetic::kPitch), 1.0f);
  EXPECT_FLOAT_EQ(last(b, cosmetic::kVolume), 0.5f);
  // Past full speed: the full-speed values.
  t.velocity = {0, 2 * max_speed, 0};
  t.position = {4, 4, 4};
  cosmetic::update_engine_sounds(audio_, game_);
  EXPECT_FLOAT_EQ(last(a, cosmetic::kPitch), 2.0f);
  EXPECT_FLOAT_EQ(last(a, cosmetic::kVolume), 0.8f);
  EXPECT_FLOAT_EQ(last(b, cosmetic::kPitch), 3.0f);
  // The last three-part setting of the update is the tank's new position, so the voices move with
  // the tank.
  EXPECT_EQ(std::get<2>(audio_.source_3fs.back()), (Vec3{4, 4, 4}));
  EXPECT_EQ(audio_.created.size(), 2u);  // the voices are kept
  // Death stops both voices in the same update.
  t.corpse = true;
  cosmetic::update_engine_sounds(audio_, game_);
  EXPECT_EQ(audio_.stopped, (std::vector<std::uint32_t>{a, b}));
  // The entry goes together with the voices, so no stopped handle is left behind for later
  // updates.
  EXPECT_FALSE(game_.sounds.engine_voices.contains(tank_));
}

}  // namespace
