// The solo campaign: a run through the campaign's levels with three lives, loop entries that
// send the run back to an earlier level and make every other level harder and richer, and the
// tally that turns a level's counts into points, bonuses and extra lives, as a list of timed
// steps for the end-of-level animation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <bv_game/fields.hpp>

#include "bv_shell/hiscores.hpp"
#include "bv_shell/players.hpp"

namespace bv_shell::solo {

// One level of the campaign, or a loop entry (goto_level not 0).
struct SpLevel {
  std::string mission;
  std::string mission_briefing;
  std::string level_type;  // "battle", "boss", "brain" or anything else (ASCII case ignored)
  bv_game::fields::Fields fields;
  double damage_scale = 0, armor_scale = 0, fire_scale = 0;
  double bronze_pts = 0, silver_pts = 0, gold_pts = 0, boss_pts = 0, brain_pts = 0;
  double add_damage_scale = 0, add_armor_scale = 0, add_fire_scale = 0;
  double add_bronze_pts = 0, add_silver_pts = 0, add_gold_pts = 0, add_boss_pts = 0,
         add_brain_pts = 0;
  std::int32_t number = 0;
  // 0 for a playable level; else the position (from 1) the run goes back to.
  std::uint32_t goto_level = 0;

  static SpLevel from_fields(std::int32_t number, const bv_game::fields::Fields& fields);
  // A scale or point value (name ASCII case ignored) in its short number text, loop increments
  // included; any other name: the level record's text, empty when absent.
  std::string field(std::string_view name) const;
};

// One row of the level-select list.
struct CampaignLevel {
  std::string mission;
  std::string level_type;
  std::string mission_briefing;
  std::uint32_t level = 0;   // position in play order, from 1
  std::int32_t number = 0;
  std::uint32_t repeat = 0;  // 1 for a mission's first row, 2 for its second, ...
  bool operator==(const CampaignLevel&) const = default;
};

// Tally rows. Icons: 0 bronze, 1 silver, 2 gold, 3 brains.
struct Counted {
  std::uint8_t icon = 0;
  double unit = 0;
  double total = 0;
  std::uint32_t count = 0;
  bool operator==(const Counted&) const = default;
};
struct CountedOf {
  Counted counted;
  std::uint32_t of = 0;
  bool operator==(const CountedOf&) const = default;
};
struct SurvivalBonus {
  double value = 0;
  bool operator==(const SurvivalBonus&) const = default;
};
struct BossBonus {
  double value = 0;
  bool operator==(const BossBonus&) const = default;
};
struct CompletionBonus {
  double value = 0;
  bool operator==(const CompletionBonus&) const = default;
};
using TallyRow = std::variant<Counted, CountedOf, SurvivalBonus, BossBonus, CompletionBonus>;

// Step kinds of the end-of-level animation.
enum StepKind : std::uint8_t {
  kBlink = 0,
  kExtraLife = 1,
  kOpen = 2,
  kShowRow = 3,
  kCountUnit = 4,
  kSurvival = 5,
  kBoss = 6,
  kCompletion = 7,
  kEnd = 8,
};

struct TallyStep {
  double score = 0;          // running score after the step
  std::int32_t pause_ms = 0; // -1 on the last step
  std::int32_t lives = 0;
  std::uint8_t kind = 0;
  // Kinds 3 and 4: the icon; kinds 0 and 1: the blink phase; 2 for kind 2; 0 otherwise.
  std::uint8_t row = 0;
  bool operator==(const TallyStep&) const = default;
};

struct Tally {
  std::vector<TallyRow> rows;
  std::vector<TallyStep> steps;
  double score_before = 0, score_after = 0;
  std::uint32_t lives_before = 0, lives_after = 0;
  std::uint32_t extra_lives = 0;
};

// Extra lives one tally can grant at most, so a huge point value cannot blink forever.
inline constexpr std::uint32_t kMaxExtraLivesPerTally = 99;

class SoloRun {
 public:
  std::vector<SpLevel> levels;
  double score = 0;
  std::uint32_t next = 0;    // position (from 0) of the next list entry to take
  std::uint32_t played = 0;  // levels taken so far
  std::uint32_t lives = 3;
  std::int32_t bronze = 0, silver = 0, gold = 0;
  std::int32_t brains = 0;
  std::int32_t brains_total = 0;
  std::uint32_t survival_lost = 0;
  std::uint32_t boss_due = 0;
  std::uint32_t start = 1;

  explicit SoloRun(std::vector<SpLevel> levels_) : levels(std::move(levels_)) {}

  // A run that has taken start - 1 entries (start 0 counts as 1); none when the start is
  // beyond the list, or on a loop entry whose target cannot be reached.
  static std::optional<SoloRun> starting_at(std::vector<SpLevel> levels, std::uint32_t start);

  // The level to play now, following loop entries (each raises the other levels); null at the
  // end of the list, or with `error` set when loop entries send the run outside the list or
  // round in a circle without a playable level.
  const SpLevel* advance_level();

  // Tallies the level just played, consuming its counts; none before the first level.
  std::optional<Tally> tally();

  // Records the score in the selected profile, clears lives and counts, and offers the run to
  // the table; the rank it got there.
  std::optional<std::size_t> end_run(players::Players& profiles, hiscores::HiScores& table,
                                     std::string_view name);

  // Why the last `advance_level` ended the run, for the log; empty otherwise.
  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

// The rows of the level-select list: the first `count` levels a run takes, in play order.
std::vector<CampaignLevel> campaign_levels(const std::vector<SpLevel>& levels,
                                           std::uint32_t count);

}  // namespace bv_shell::solo
