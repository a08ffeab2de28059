// The solo campaign's level file data/campaign.ron: one SpLevels record holding the levels.
//
// A level is either played (it names a mission and sets its bots, medals and points) or a
// step (it sets "goto_level": the run raises every other level's scales and points by its
// "add_" fields and continues at that level). A level sets only what differs from its parent;
// the parent is a name, resolved by `SpLevels::level_fields`, never by the record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

struct SpLevel {
  std::string name;  // the campaign uses "SPLevel1", "SPLevel2", ...
  std::optional<std::string> parent;
  std::optional<Num> damage_scale;
  std::optional<Num> armor_scale;
  std::optional<Num> fire_scale;
  std::optional<Num> start_bots;
  std::optional<Num> max_live_bots;
  std::optional<Num> max_spawn_bots;
  std::optional<Num> end_bots;
  std::optional<Num> min_bot_ticks;
  std::optional<Num> max_bot_ticks;
  std::optional<Num> max_mission_ticks;
  std::optional<Num> quick_shot_time;
  std::optional<Num> bronze;
  std::optional<Num> silver;
  std::optional<Num> gold;
  std::optional<Num> light;
  std::optional<Num> medium;
  std::optional<Num> heavy;
  std::optional<Num> bronze_pts;
  std::optional<Num> silver_pts;
  std::optional<Num> gold_pts;
  std::optional<Num> boss_pts;
  std::optional<Num> brain_pts;
  std::optional<std::string> level_type;  // "Battle", "Boss" or "Brain"
  std::optional<std::string> mission;
  std::optional<std::string> mission_briefing;
  std::optional<Num> goto_level;
  std::optional<Num> add_damage_scale;
  std::optional<Num> add_armor_scale;
  std::optional<Num> add_fire_scale;
  std::optional<Num> add_bronze_pts;
  std::optional<Num> add_silver_pts;
  std::optional<Num> add_gold_pts;
  std::optional<Num> add_boss_pts;
  std::optional<Num> add_brain_pts;
  Pairs extra;

  static constexpr std::string_view record_name = "SpLevel";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = SpLevel;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("damage_scale", &R::damage_scale),
                      field("armor_scale", &R::armor_scale),
                      field("fire_scale", &R::fire_scale),
                      field("start_bots", &R::start_bots),
                      field("max_live_bots", &R::max_live_bots),
                      field("max_spawn_bots", &R::max_spawn_bots),
                      field("end_bots", &R::end_bots),
                      field("min_bot_ticks", &R::min_bot_ticks),
                      field("max_bot_ticks", &R::max_bot_ticks),
                      field("max_mission_ticks", &R::max_mission_ticks),
                      field("quick_shot_time", &R::quick_shot_time),
                      field("bronze", &R::bronze),
                      field("silver", &R::silver),
                      field("gold", &R::gold),
                      field("light", &R::light),
                      field("medium", &R::medium),
                      field("heavy", &R::heavy),
                      field("bronze_pts", &R::bronze_pts),
                      field("silver_pts", &R::silver_pts),
                      field("gold_pts", &R::gold_pts),
                      field("boss_pts", &R::boss_pts),
                      field("brain_pts", &R::brain_pts),
                      field("level_type", &R::level_type),
                      field("mission", &R::mission),
                      field("mission_briefing", &R::mission_briefing),
                      field("goto_level", &R::goto_level),
                      field("add_damage_scale", &R::add_damage_scale),
                      field("add_armor_scale", &R::add_armor_scale),
                      field("add_fire_scale", &R::add_fire_scale),
                      field("add_bronze_pts", &R::add_bronze_pts),
                      field("add_silver_pts", &R::add_silver_pts),
                      field("add_gold_pts", &R::add_gold_pts),
                      field("add_boss_pts", &R::add_boss_pts),
                      field("add_brain_pts", &R::add_brain_pts),
                      extra_field(&R::extra)};
  }
  bool operator==(const SpLevel&) const;  // compiled once, in the library
};

// One level of the campaign in its run-time form: its name and its (key, value) pairs, keys
// ASCII lower-cased, inherited pairs included.
struct CampaignRecord {
  std::string name;
  Pairs fields;

  bool operator==(const CampaignRecord&) const = default;
};

// The campaign file. Both keys are required; an empty level list is an empty campaign.
struct SpLevels {
  std::string group;  // "SPLevels"; kept, read by nothing else
  std::vector<SpLevel> levels;

  // Parent chains are followed through at most this many ancestors, so a cycle ends.
  static constexpr int max_parent_depth = 32;

  static constexpr std::string_view record_name = "SpLevels";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = SpLevels;
    return FieldList{field("group", &R::group, required), field("levels", &R::levels, required)};
  }
  bool operator==(const SpLevels&) const;  // compiled once, in the library

  // The first level whose name equals `name` ASCII case-insensitively, or null.
  const SpLevel* find(std::string_view name) const;

  // A level's pairs: those of its parent (the first level of that name, resolved the same
  // way), then each of its own fields in to_fields order, key lower-cased, replacing an
  // inherited pair of that key and going to the end.
  Pairs level_fields(const SpLevel& level) const;

  // The campaign: for k = 1, 2, ... the level named "SPLevel" followed by k, until the first k
  // that has none; levels of other names and those after a gap are not part of it.
  std::vector<CampaignRecord> campaign() const;
};

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::SpLevel);
BV_DATA_EXTERN_RECORD(bv_assets::data::defs::SpLevels);
BV_DATA_EXTERN_FILE(bv_assets::data::defs::SpLevels);
