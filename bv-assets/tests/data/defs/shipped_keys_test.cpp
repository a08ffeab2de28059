// Every key of every shipped definition, of every record table and of every run-time reader is
// one of the keys written out here for its class, so a misspelt key anywhere is caught.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/camera.hpp"
#include "bv_assets/data/defs/reticle.hpp"
#include "bv_assets/data/defs/tank.hpp"
#include "bv_assets/data/defs/tuning.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {
namespace {

// Holds one handwritten list of keys per definition class and compares three sources against it:
// the shipped records, the compile-time record tables and the run-time tuning readers. The lists
// are plain text split into sets, so order and repeats do not matter. The tables must equal their
// list exactly, while records and readers need only stay within it, with a few additional keys
// allowed through a second map. Adding, renaming or removing a field in a record table therefore
// means changing its list here as well.
const std::filesystem::path kRoot = BV_SOURCE_DIR "/assets";

// The run-time keys of each definition class: the legacy field names of its record.
const std::map<std::string, std::string_view> kKeys{
    {"SoundDescDef", "channel volume is_looping is_3d reference_distance max_distance"},
    {"SoundDef", "file description preload"},
    {"CameraDef", "mode"},
    {"MarkerDef", "category shape"},
    {"ExplosionDef", "start_size end_size duration_ms resource sound"},
    {"ParticleDef",
     "texture drag_coefficient gravity_coefficient inherit_velocity constant_acceleration "
     "lifetime_ms lifetime_variance_ms inverse_alpha spin_random_min spin_random_max colors "
     "sizes times"},
    {"EmitterDef",
     "ejection_period_ms period_variance_ms ejection_velocity velocity_variance ejection_offset "
     "theta_min theta_max phi_reference_vel phi_variance override_advances particles"},
    {"ReticleDef",
     "image size start_time time_step tick_count spacing_exponent smooth_near smooth_far "
     "smooth_exponent animate anim_image anim_time anim_size show_spot spot_image "
     "spot_size_near spot_size_far ring_image"},
    {"ProjectileDef",
     "velocity inherit_velocity bounces blast_radius rounds keep_previous_weapon can_be_kept "
     "reload_ms volley_delay_ms volley_size sync_ms sync_lead_ms damage gravity_scale "
     "sprite_scale resource tank_explosion own_tank_explosion bounce_explosion other_explosion "
     "reticle bounce_factor emitter max_rotation pellet_count spread_angle spread_exponent "
     "spread_ring spread_jitter spread_inner trail_length launch_pitch_min launch_pitch_max "
     "launch_range_min launch_range_max max_life_ms fire_sound display_shape exhaust_glow "
     "exhaust_glow_size exhaust_offset"},
    {"PowerUpDef",
     "category shape kind shadow shadow_animation starts_on min_off_ms max_off_ms sound "
     "sound_off ai_pickup activate_sequence static_shadow behavior test_projectile test_sound"},
    {"BoostDef",
     "category shape kind shadow advance_delay_on_enter num_states state_name1 velocity1 "
     "min_duration1 state_name2 velocity2 min_duration2 state_name3 velocity3 min_duration3 "
     "state_name4 velocity4 min_duration4 sound"},
    {"VolcanoDef",
     "category shadow static_shadow shape num_zones min_attack_delay max_attack_delay "
     "min_attack_rocks max_attack_rocks zone_name1 zone_weight1 zone_focus_weight1 zone_radius1 "
     "zone_name2 zone_weight2 zone_focus_weight2 zone_radius2 zone_name3 zone_weight3 "
     "zone_focus_weight3 zone_radius3 zone_name4 zone_weight4 zone_focus_weight4 zone_radius4 "
     "zone_name5 zone_weight5 zone_focus_weight5 zone_radius5 projectile sound"},
    {"FlagDef",
     "category shape bounce_terrain bounce_static friction_terrain unstuck_time unstuck_boost "
     "spring_range spring_vel_scale spring_correct_scale1 spring_correct_scale2 "
     "hard_collision_sound hard_collision_speed soft_collision_sound soft_collision_speed "
     "collision_interval_ms snag_sound no_pickup"},
    {"TankAiDef",
     "home_range target_range disengage_range aim aim_speed trigger_happy long_shot_scale "
     "flee_damage flee_on_time flee_off_time scan_delay follow snipe_weight ram_weight "
     "flank_weight back_weight oc_weight revenge_weight"},
    {"TankDef",
     "category shape brain_shape camera fx misc turn_rate accel_rate decel_rate "
     "coast_decel_rate anti_slide_rate max_speed turret_pitch_center turret_yaw_range "
     "turret_pitch_range turret_auto_level suspension_range spring_range_x spring_range_y "
     "spring_vel_scale spring_correct_scale1 spring_correct_scale2 damage_amount damage_scale "
     "armor_scale fire_scale default_projectile ai"},
    {"TankCameraDef",
     "cam_focus_dist cam_focus_up_dist cam_backup_dist cam_float_height cam_smooth "
     "cam_smooth_turn cam_smooth_up cam_fov cam_near"},
    {"TankFxDef",
     "corpse_rotate_rate corpse_shake_time corpse_shake_speed corpse_shake_amp "
     "corpse_jump_height corpse_flip_speed corpse_smoke_time corpse_fade_time corpse_fade_speed "
     "hard_tank_collision_sound hard_tank_collision_speed soft_tank_collision_sound "
     "soft_tank_collision_speed tank_collision_interval_ms hard_static_collision_sound "
     "hard_static_collision_speed soft_static_collision_sound soft_static_collision_speed "
     "static_collision_interval_ms hard_ground_collision_sound hard_ground_collision_speed "
     "soft_ground_collision_sound soft_ground_collision_speed ground_collision_interval_ms "
     "loose_head_sound fire_sound dry_fire_sound engine_knock_sound engine_knock_start "
     "engine_knock_min engine_knock_max engine_sound_a engine_pitch_a0 engine_pitch_a1 "
     "engine_vol_a0 engine_vol_a1 engine_sound_b engine_pitch_b0 engine_pitch_b1 engine_vol_b0 "
     "engine_vol_b1 damage_emitter_start damage_emitter damage_emitter_node brain_projectile"},
    {"TankMiscDef", "boost_ticks bounce_static bounce_tank unstuck_time unstuck_boost repair_rate"},
};

// Keys that a run-time reader takes although the class's record has no field for them: a
// definition carries them in its extra pairs.
const std::map<std::string, std::string_view> kExtraKeys{{"TankDef", "spring_range_z"}};

std::set<std::string> words(std::string_view text) {
  std::set<std::string> out;
  while (!text.empty()) {
    // Without a space left, find returns npos, and the minimum turns that into the end of the
    // text, so the last word is taken like the others.
    const std::size_t end = std::min(text.find(' '), text.size());
    // Two spaces in a row give an empty word, which is skipped rather than stored as a key.
    if (end > 0) out.emplace(text.substr(0, end));
    // Steps over the word and its space. For the last word there is no space: with "mode", end is
    // 4 and end + 1 would be 5, so the step is capped at 4, since removing more than the view
    // holds is undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

// An unlisted class gives an empty set instead of an error, so the checks built on it fail by
// themselves: no key is found in it, and a table with fields of its own differs from it.
std::set<std::string> listed(const std::string& cls) {
  const auto it = kKeys.find(cls);
  return it == kKeys.end() ? std::set<std::string>{} : words(it->second);
}

// Accepts a key from either map. The comparison of record tables uses listed() alone, so an entry
// in kExtraKeys never excuses a difference there; spring_range_z passes for TankDef here without
// being one of its record fields.
bool read_at_run_time(const std::string& cls, std::string_view key) {
  const auto it = kExtraKeys.find(cls);
  return listed(cls).contains(std::string(key)) ||
         (it != kExtraKeys.end() && words(it->second).contains(std::string(key)));
}

TEST(ShippedKeys, EveryShippedRecordUsesListedKeysOnly) {
  std::size_t records = 0;
  // These names must cover all the shipped sets; one left out lowers the record count checked at
  // the end.
  for (const char* set : {"sounds", "cameras", "markers", "effects", "weapons", "pickups",
                          "map_objects", "ai", "tanks"}) {
    SCOPED_TRACE(set);
    const auto defs = load_file(kRoot, set);
    ASSERT_TRUE(defs) << defs.error();
    for (const Def& def : *defs) {
      ++records;
      const std::string cls(def.class_name());
      // Stops the test at once, because an unlisted class would otherwise report each of its
      // fields as a wrong key.
      ASSERT_TRUE(kKeys.contains(cls)) << def.name() << " has the unlisted class " << cls;
      for (const Field& f : def.to_fields()) {
        // Looks up the bare name without the index, since keys such as state_name1 are listed with
        // their digit as part of the name.
        EXPECT_TRUE(read_at_run_time(cls, f.name)) << cls << " " << def.name() << ": " << f.name;
      }
    }
  }
  // Guards against a run that passes because little or nothing was loaded. A record added to or
  // removed from the shipped files has to be counted here.
  EXPECT_EQ(records, 140u);
}

// Runs the lambda once for each alternative of the definition variant, by folding over the comma
// operator. Each run has its own type R, which an ordinary loop could not give.
template <std::size_t... I>
void expect_tables_match(std::index_sequence<I...>) {
  (
      [] {
        using R = std::variant_alternative_t<I, Def::Value>;
        // The branch is dropped at compile time for Generic, so no key table is needed for that
        // type.
        if constexpr (!std::is_same_v<R, Generic>) {
          // Relies on case_names standing in the same order as the variant's alternatives, since
          // one index picks both the type and the name.
          const std::string cls(Def::case_names[I]);
          std::set<std::string> table;
          for (std::string_view key : data::detail::Table<R>::keys) {
            // These three keys are left out of the handwritten lists, so they are taken out of the
            // table before the comparison.
            if (key != "name" && key != "parent" && key != "extra") table.emplace(key);
          }
          // Equality works both ways: a field missing from the list fails, and so does a listed
          // key that the record no longer has. The sets are sorted, so the order of the table is
          // not checked here.
          EXPECT_EQ(table, listed(cls)) << cls;
        }
      }(),
      ...);
}

TEST(ShippedKeys, EveryRecordTableHasTheListedKeys) {
  // The index range comes from the variant's size, so a new definition class is checked as soon as
  // it is added, and fails until it has a list.
  expect_tables_match(std::make_index_sequence<std::variant_size_v<Def::Value>>{});
}

// Checks one direction only: each key the reader T asks for must be known for the class. Listed
// keys that T does not read are fine, which lets several readers share a class.
template <class T>
void expect_reads_listed_keys(const std::string& cls) {
  for (std::string_view key : tuning::keys<T>) {
    EXPECT_TRUE(read_at_run_time(cls, key)) << cls << ": " << key;
  }
}

TEST(ShippedKeys, RunTimeReadersReadListedKeysOnly) {
  expect_reads_listed_keys<TankTuning>("TankDef");
  expect_reads_listed_keys<TankMiscTuning>("TankMiscDef");
  // Two readers take their keys from the same class, so each is checked against the full TankFxDef
  // list and neither has to cover it alone.
  expect_reads_listed_keys<TankFxTuning>("TankFxDef");
  expect_reads_listed_keys<TankFxCosmetics>("TankFxDef");
  expect_reads_listed_keys<TankAiTuning>("TankAiDef");
  expect_reads_listed_keys<TankCameraTuning>("TankCameraDef");
  expect_reads_listed_keys<ReticleTuning>("ReticleDef");
}

}  // namespace
}  // namespace bv_assets::data::defs
