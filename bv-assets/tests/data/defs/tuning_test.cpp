// What the run-time readers make of declared tank, driver, camera and reticle definitions:
// the tuning structs read through the record tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bv_assets/data/defs/camera.hpp"
#include "bv_assets/data/defs/reticle.hpp"
#include "bv_assets/data/defs/tank.hpp"
#include "bv_assets/data/defs/tuning.hpp"
#include "bv_assets/mission/scene_object.hpp"

namespace {

namespace defs = bv_assets::data::defs;
namespace tuning = bv_assets::data::defs::tuning;
using bv_assets::mission::SceneObject;

SceneObject entry(std::vector<SceneObject::Pair> fields) {
  SceneObject node;
  // The class stays TankDef even when driver, camera or reticle structs are read from the node, so
  // these tests count on the reader looking at the fields and not at the class.
  node.class_name = "TankDef";
  node.fields = std::move(fields);
  node.def = true;
  return node;
}

template <class T>
T read(std::vector<SceneObject::Pair> fields) {
  return tuning::read<T>(entry(std::move(fields)));
}

// The value of 40 nines taken modulo 2^32, as the whole-number rule wraps it.
std::int32_t forty_nines() {
  // Unsigned arithmetic wraps by definition, where a signed product would overflow. Forty nines
  // are 10^40 - 1, and 10^40 is a multiple of 2^32, so v ends with all bits set and the cast gives
  // -1.
  std::uint32_t v = 0;
  for (int i = 0; i < 40; ++i) v = v * 10u + 9u;
  return static_cast<std::int32_t>(v);
}

TEST(Tuning, KeysComeFromTheRecordTables) {
  // Checked at compile time: a key is derived from a member pointer through the record's table, so
  // renaming the key there changes what the tuning reads.
  static_assert(tuning::key<&defs::TankDef::misc> == "misc");
  static_assert(tuning::key<&defs::TankFxDef::brain_projectile> == "brain_projectile");
  static_assert(tuning::keys<defs::TankMiscTuning>.size() == 6);
  EXPECT_EQ(tuning::keys<defs::TankMiscTuning>[0], "bounce_static");
  // The positions are part of the check, so adding or moving a tuning key ahead of this one shifts
  // the index. TankDef refuses spring_range_z in RON, but the tuning list still includes it.
  EXPECT_EQ(tuning::keys<defs::TankTuning>[15], "spring_range_z");
}

TEST(Tuning, TankMissingKeysTakeTheDefaultsAndPresentWordsReadAsZero) {
  // An empty field list stands for a definition that sets nothing, so the values here are the
  // defaults for absent keys.
  const auto none = read<defs::TankTuning>({});
  EXPECT_EQ(none.turn_rate, 30.0f);
  EXPECT_EQ(none.max_speed, 15.0f);
  EXPECT_EQ(none.spring_correct_scale2, 0.999f);
  EXPECT_EQ(none.spring_range_z, 0.0f);
  EXPECT_EQ(none.damage_amount, 10.0f);
  EXPECT_EQ(none.shape, "");

  // Keys are found whatever their case. The default is for an absent key and not for a bad value,
  // which is why "fast" gives 0 and not 30.
  const auto some = read<defs::TankTuning>({{"Max_Speed", "11.9"},
                                            {"turn_rate", "fast"},
                                            {"spring_range_z", "0.02"},
                                            {"SHAPE", " tank.dts "}});
  EXPECT_EQ(some.max_speed, 11.9f);
  EXPECT_EQ(some.turn_rate, 0.0f);  // present but not a number: 0, not the default
  EXPECT_EQ(some.spring_range_z, 0.02f);
  EXPECT_EQ(some.shape, " tank.dts ");  // a text is kept as it is
}

TEST(Tuning, EffectsDefaultsAndTheEmptyEmitterNode) {
  // Two structs read the same record, one for the simulation and one for the looks and sounds,
  // each with its own keys and defaults.
  const auto sim = read<defs::TankFxTuning>({});
  EXPECT_EQ(sim.corpse_shake_time, 3.0f);
  EXPECT_EQ(sim.corpse_fade_time, 30.0f);
  EXPECT_EQ(sim.corpse_smoke_time, 5.0f);
  const auto none = read<defs::TankFxCosmetics>({});
  EXPECT_EQ(none.hard_ground_collision_speed, 0.0f);
  EXPECT_EQ(none.damage_emitter_node, "smoke1");

  // An empty emitter node counts as absent and falls back to "smoke1". The other texts tested here
  // pass through unchanged, so the fallback belongs to this key.
  const auto some = read<defs::TankFxCosmetics>({{"damage_emitter_node", ""},
                                              {"soft_ground_collision_sound", "thud"},
                                              {"ground_collision_interval_ms", "500"},
                                              {"engine_pitch_b1", "1.2"}});
  EXPECT_EQ(some.damage_emitter_node, "smoke1");
  EXPECT_EQ(some.soft_ground_collision_sound, "thud");
  EXPECT_EQ(some.ground_collision_interval_ms, 500.0f);
  EXPECT_EQ(some.engine_pitch_b1, 1.2f);
  EXPECT_EQ(read<defs::TankFxCosmetics>({{"damage_emitter_node", "exhaust"}}).damage_emitter_node,
            "exhaust");
}

// One key, two readers: absent, the hard tank-collision speed is 0 for the collision sounds
// but 100 for the rule that a hard tank collision knocks a carried flag loose. Present, both
// read the same value.
TEST(Tuning, HardTankCollisionSpeedHasADefaultPerUse) {
  EXPECT_EQ(read<defs::TankFxCosmetics>({}).hard_tank_collision_speed, 0.0f);
  EXPECT_EQ(read<defs::TankFxTuning>({}).hard_tank_collision_speed, 100.0f);
  // The helper takes its pairs by value, so the first read leaves the list whole for the second.
  const std::vector<SceneObject::Pair> set{{"hard_tank_collision_speed", "12.5"}};
  EXPECT_EQ(read<defs::TankFxCosmetics>(set).hard_tank_collision_speed, 12.5f);
  EXPECT_EQ(read<defs::TankFxTuning>(set).hard_tank_collision_speed, 12.5f);
}

// The whole-number keys of the misc record, the driver and the reticle share one rule:
// leading white space, an optional sign, digits, wrapping through unsigned 32 bits.
TEST(Tuning, WholeNumberKeysNeverOverflow) {
  struct Case {
    const char* text;
    std::int32_t want;
  };
  // Case holds a bare pointer into this string, so the string has to outlive the table of cases.
  const std::string forty(40, '9');
  // 4294967297 is 2^32 + 1 and wraps to 1. Reading stops at the first character that is not a
  // digit, so " -42abc" gives -42, "3.9" gives 3 without rounding and "1500ms" gives 1500. Blanks
  // hold no digits and give 0.
  const Case cases[] = {{"4294967297", 1}, {forty.c_str(), forty_nines()}, {" -42abc", -42},
                        {"3.9", 3},        {"   ", 0},                    {"1500ms", 1500}};
  for (const auto& c : cases) {
    // One text goes to all the whole-number keys in turn, so a reader with a parser of its own
    // would stand out.
    const auto misc = read<defs::TankMiscTuning>({{"boost_ticks", c.text}, {"unstuck_time", c.text}});
    EXPECT_EQ(misc.boost_ticks, c.want) << c.text;
    EXPECT_EQ(misc.unstuck_time, c.want) << c.text;
    const auto ai = read<defs::TankAiTuning>(
        {{"flee_on_time", c.text}, {"flee_off_time", c.text}, {"scan_delay", c.text}});
    EXPECT_EQ(ai.flee_on_time, c.want) << c.text;
    EXPECT_EQ(ai.flee_off_time, c.want) << c.text;
    EXPECT_EQ(ai.scan_delay, c.want) << c.text;
    EXPECT_EQ(read<defs::ReticleTuning>({{"tick_count", c.text}}).tick_count, c.want) << c.text;
  }
}

TEST(Tuning, MiscDriverAndReticleDefaults) {
  const auto misc = read<defs::TankMiscTuning>({});
  EXPECT_EQ(misc.boost_ticks, 5);
  EXPECT_EQ(misc.unstuck_time, 1000);
  EXPECT_EQ(misc.bounce_static, 0.5f);
  EXPECT_EQ(misc.repair_rate, 0.5f);
  // A zero is kept: whoever divides by it guards it.
  EXPECT_EQ(read<defs::TankMiscTuning>({{"boost_ticks", ""}}).boost_ticks, 0);

  const auto ai = read<defs::TankAiTuning>({});
  EXPECT_EQ(ai.home_range, 1000.0f);
  EXPECT_EQ(ai.trigger_happy, 0.8f);
  EXPECT_EQ(ai.flee_on_time, 8000);
  EXPECT_EQ(ai.flee_off_time, 10000);
  EXPECT_EQ(ai.scan_delay, 1500);
  // The driver follows unless told otherwise, while the reticle's spot below is off by default. An
  // absent switch takes its own default, but a present one is read from its text.
  EXPECT_TRUE(ai.follow);
  EXPECT_EQ(ai.oc_weight, 2.0f);

  const auto reticle = read<defs::ReticleTuning>({});
  EXPECT_EQ(reticle.tick_count, 10);
  EXPECT_EQ(reticle.smooth_exponent, 0.5f);
  EXPECT_FALSE(reticle.show_spot);
  EXPECT_EQ(reticle.ring_image, "");
}

TEST(Tuning, SwitchesReadTrueOrANonZeroNumber) {
  struct Case {
    const char* text;
    bool on;
  };
  // Blanks around the word and its case do not matter, and any number other than zero is on, -1
  // included. "yes" is neither the word nor a number and reads as off, as does an empty text.
  for (const Case& c : {Case{"true", true}, Case{" TRUE ", true}, Case{"1", true}, Case{"-1", true},
                        Case{"0", false}, Case{"false", false}, Case{"", false}, Case{"yes", false}}) {
    // With follow on by default and show_spot off, no case can pass for both just because a reader
    // fell back to the default.
    EXPECT_EQ(read<defs::TankAiTuning>({{"follow", c.text}}).follow, c.on) << c.text;
    EXPECT_EQ(read<defs::ReticleTuning>({{"show_spot", c.text}}).show_spot, c.on) << c.text;
  }
}

TEST(Tuning, CameraDefaults) {
  const auto cam = read<defs::TankCameraTuning>({});
  // Exact comparison works for these floats because both sides come from the same decimal, rounded
  // once to float. A default computed in another way could miss by the last bit.
  EXPECT_EQ(cam.cam_focus_dist, 10.1f);
  EXPECT_EQ(cam.cam_focus_up_dist, 0.9f);
  EXPECT_EQ(cam.cam_backup_dist, 6.2f);
  EXPECT_EQ(cam.cam_float_height, 6.22f);
  EXPECT_EQ(cam.cam_smooth, 0.33f);
  EXPECT_EQ(cam.cam_smooth_turn, 0.77f);
  EXPECT_EQ(cam.cam_smooth_up, 0.75f);
  EXPECT_EQ(cam.cam_fov, 90.0f);
  EXPECT_EQ(read<defs::TankCameraTuning>({{"CAM_FOV", "75"}}).cam_fov, 75.0f);
}

}  // namespace
