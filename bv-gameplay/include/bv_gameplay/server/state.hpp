// The hosted game's setup and the hosting session's state, kept by the rules server, and the
// small parsers and formatters that go with them.
//
// The setup is filled before a game is launched and read by the match flow, the vote, the
// bots, the pick-ups and the campaign; the session is written by the match flow and the join
// code and copied whole into the server's description for server browsers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_game/fields.hpp"

namespace bv_gameplay::server::state {

// Kind of a solo campaign level.
enum class LevelKind : std::uint8_t { Battle = 0, Boss = 1, Brain = 2 };

// "battle", "boss" or "brain", trimmed and ignoring ASCII case; none for anything else.
std::optional<LevelKind> parse_level_kind(std::string_view text);

// Game mode asked for on a dedicated server's command line. Scrum from value 2 on; team games
// have odd values.
enum class DedicatedMode : std::uint8_t { Battle = 0, TeamBattle = 1, Scrum = 2, TeamScrum = 3 };

// The whole text, ASCII upper-cased and not trimmed: "S", "TB" and "TS"; Battle otherwise.
DedicatedMode parse_dedicated_mode(std::string_view text);

constexpr bool is_scrum(DedicatedMode mode) { return static_cast<std::uint8_t>(mode) >= 2; }
constexpr bool is_team(DedicatedMode mode) { return (static_cast<std::uint8_t>(mode) & 1u) != 0; }

// Seconds as short text: three decimals, trailing zeros and point dropped; "0" for values that
// are not finite and for a result of "-0".
std::string secs_text(double seconds);

// The most bytes of the description's extra text.
inline constexpr std::size_t kDescriptionExtraMax = 64;

struct GameSetup {
  std::vector<std::string> rotation;  // "missions/<id>.ron", in play order
  float time_limit = 900.0f;          // seconds per round; 0: no limit
  std::uint32_t intermission = 3;     // seconds between rounds
  std::uint32_t vote_wait = 180000;   // ms after joining or calling a vote
  std::uint32_t object_delay = 5000;  // ms between the two stages of a networked mission load
  bool scrum = false;                 // ball game
  bool teams = true;
  bool player_ai = false;  // the local player's tank is driven by its AI
  bool random_rotation = false;
  bool dedicated = false;
  std::optional<bool> solo_campaign;    // counts only when present and true
  std::optional<bool> target_practice;  // counts only when present and true
  DedicatedMode dedicated_mode = DedicatedMode::Battle;

  bool is_solo_campaign() const noexcept { return solo_campaign.value_or(false); }
  bool is_target_practice() const noexcept { return target_practice.value_or(false); }
  // "Battlemode" or "Scrum", with "Team " in front in a team game.
  std::string game_type() const;
  // The server description's extra text: the round time and the rotation, for example
  // "time limit 15:00, 4 maps, random order" or "no time limit, 1 map"; never above
  // kDescriptionExtraMax bytes.
  std::string description_extra() const;

  friend bool operator==(const GameSetup&, const GameSetup&) = default;
};

struct Session {
  std::string game_type;       // as GameSetup::game_type at server creation
  std::string mission_string;  // "{platform}\t{world}\t{load info}\t0", written at round start
  std::string players_text;
  std::string mission;  // path of the current mission
  std::optional<std::string> next_mission;  // chosen by a passed vote
  std::uint32_t player_count = 0;           // players and bots
  std::uint32_t mission_seq = 0;            // missions loaded since the server was created
  bool objects_loaded = false;
  std::optional<bool> networked;  // none while no server was created

  friend bool operator==(const Session&, const Session&) = default;
};

// One configured bot: the tank definition it drives, its name and the team it plays for (an
// internal team name or a team id text).
struct BotSlot {
  std::string tank;
  std::string name;
  std::string team;

  friend bool operator==(const BotSlot&, const BotSlot&) = default;
};

// The values of one solo campaign level, named by the keys of the campaign file.
struct Campaign {
  std::string name;
  double bronze = 0, silver = 0, gold = 0;  // percent of bots of each class
  double light = 0, medium = 0, heavy = 0;  // percent of bots of each size
  float damage_scale = 0, armor_scale = 0, fire_scale = 0;
  float start_bots = 0;
  float max_live_bots = 0;
  float max_spawn_bots = 0;
  float end_bots = 0;
  float min_bot_ticks = 0, max_bot_ticks = 0;
  float max_mission_ticks = 0;  // 0: no time limit
  float quick_shot_time = 0;    // ms
  float bronze_pts = 0, silver_pts = 0, gold_pts = 0, boss_pts = 0;
  float brain_pts = 0;
  LevelKind kind = LevelKind::Battle;

  // A copy of the current level; without one, a level with an empty name, every number 0 and
  // kind Battle, so outside the campaign every count and every point is 0.
  static Campaign level(const std::optional<Campaign>& current);

  friend bool operator==(const Campaign&, const Campaign&) = default;
};

// The next step of a running campaign, as the host answers it.
struct CampaignStep {
  std::string mission;
  Campaign level;
  std::uint32_t level_number = 0;   // counted from 1
  std::uint32_t levels_played = 0;  // levels the run moved through

  friend bool operator==(const CampaignStep&, const CampaignStep&) = default;
};

// Per solo tank, the scale texts its definition takes for the current level.
using SoloScales = bv_game::fields::SoloScales;

// The tank definitions whose scales the campaign sets, in the order of the server's
// `tank_factors`.
inline constexpr std::array<std::string_view, 9> kSoloTanks = {
    "BronzeLightTank",  "SilverLightTank",  "GoldLightTank",
    "BronzeMediumTank", "SilverMediumTank", "GoldMediumTank",
    "BronzeHeavyTank",  "SilverHeavyTank",  "GoldHeavyTank"};

// A level's multipliers of the base scales: (damage, 1 / armour, 1 / fire), divided in f32. An
// armour or fire scale that is not above 0 (0 or missing in the campaign file) counts as 1, so
// no level divides by zero.
std::array<double, 3> level_multipliers(float damage, float armor, float fire);

// One entry per name, paired in order with `factors` (base damage, armour and fire scale):
// the "%g" texts of base damage x multipliers[0], base armour x multipliers[1] and base fire x
// multipliers[2], each product taken in f64. Extra names or factors are ignored.
SoloScales compute_solo_scales(std::span<const std::string_view> names,
                               std::span<const std::array<float, 3>> factors,
                               const std::array<double, 3>& multipliers);

}  // namespace bv_gameplay::server::state
