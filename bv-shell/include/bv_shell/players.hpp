// The local player profiles: at most six, each a name with a small record of statistics, one of
// them selected (its name is the player-name preference).
//
// The profiles are kept in the old game's variable layout, for slots i = 0 to 5:
//   "players.count"          number of profiles, 0 to 6
//   "players.lastSelection"  slot of the selected profile
//   "players.name" + i       the profile's name
//   "players.cratio" + i     kills and deaths ("12 4"), scrambled under the slot's key
//   "players.cmissions" + i  multiplayer games played, scrambled under the slot's key
//   "players.hiscore" + i    best solo score, plain decimal
// A scrambled text that does not unscramble reads as "---". Keys of slots at or past the count
// are leftovers and carry no profile. No operation fails on a damaged layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <tl/expected.hpp>

#include <bv_assets/data/record.hpp>

#include "bv_shell/prefs.hpp"
#include "bv_shell/vars.hpp"

namespace bv_shell::players {

inline constexpr std::size_t kMaxPlayers = 6;

// One profile as "players.ron" stores it; the numbers are left out when unset.
struct PlayerRecord {
  std::string name;
  std::optional<std::uint32_t> kills;
  std::optional<std::uint32_t> deaths;
  std::optional<std::uint32_t> games;  // multiplayer games played
  std::optional<std::uint64_t> solo_best;

  static constexpr std::string_view record_name = "PlayerRecord";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PlayerRecord;
    return FieldList{field("name", &R::name, always), field("kills", &R::kills),
                      field("deaths", &R::deaths), field("games", &R::games),
                      field("solo_best", &R::solo_best)};
  }
  bool operator==(const PlayerRecord&) const = default;
};

// Why a profile operation was refused.
enum class PlayerError : std::uint8_t {
  too_many = 0,        // six profiles exist already
  empty_name = 1,      // the name is empty after cleaning
  last_player = 2,     // the only profile cannot be deleted
  no_such_player = 3,  // the slot does not exist
};

// The text the menu shows for a refusal.
std::string message(PlayerError error);

class Players {
 public:
  // An empty profile set, normalized.
  Players() { normalize(); }
  // The layout as it stands (a test or a loader builds it).
  explicit Players(vars::VarFile vars) : vars_(std::move(vars)) {}

  // The old game's player script; its best scores were scrambled and are stored plain here.
  static Players from_legacy(std::string_view script);
  // The profiles of "players.ron": at most six records, the selection limited to them.
  static Players from_records(std::uint64_t last_selection,
                              const std::vector<PlayerRecord>& records);

  const vars::VarFile& vars() const { return vars_; }

  std::size_t count() const;
  // The selected slot; not limited to the count.
  std::uint64_t last_selection() const;
  std::string name(std::uint64_t slot) const;
  // The unscrambled kill/death text, or "---".
  std::string combat_data(std::uint64_t slot) const;
  // The unscrambled games text, or "---".
  std::string combat_exp(std::uint64_t slot) const;
  std::optional<std::uint64_t> solo_best(std::uint64_t slot) const;
  // solo_best in decimal, or "---".
  std::string solo_hiscore(std::uint64_t slot) const;
  // What the menu shows: name, combat ratio, games, best solo score.
  std::array<std::string, 4> stats(std::uint64_t slot) const;

  // Sets a missing or empty count to 0, and a missing, empty or -1 selection to 0.
  void normalize();
  // Empties the keys of every unused slot, so no leftover of a deleted profile stays.
  void prepare_save();
  // Cleans the name of every profile.
  void update_list();

  // Adds a profile with the cleaned name and selects it: its slot, or the refusal.
  [[nodiscard]] tl::expected<std::size_t, PlayerError> create(std::string_view name, prefs::Prefs& prefs);
  // Selects a slot and sets the player-name preference to its name.
  [[nodiscard]] tl::expected<void, PlayerError> select(std::uint64_t slot, prefs::Prefs& prefs);
  // Deletes a slot; the later profiles move up one slot and the selection keeps its number.
  [[nodiscard]] tl::expected<void, PlayerError> remove(std::uint64_t slot, prefs::Prefs& prefs);

  // Adds a multiplayer game's kills and deaths to the selected profile.
  void record_mp_game(double kills, double deaths);
  // Keeps a solo score (rounded, halves away from zero) when it beats the selected profile's
  // best; whether it did.
  bool record_solo_score(double score);

  bool operator==(const Players&) const = default;

 private:
  vars::VarFile vars_;
};

// The key that the statistics of a slot are scrambled under.
std::string slot_key(std::uint64_t slot);
// `text` unscrambled under `key`, or "---".
std::string player_data(std::string_view key, std::string_view text);
// A kill/death text as the menu shows it: kills per death with two fraction digits, truncated
// ("2.50", "0.33", "2.05"), "K/0" without deaths, "---" for anything but two words.
std::string format_combat_ratio(std::string_view text);

}  // namespace bv_shell::players
