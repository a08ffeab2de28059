// A client's script-visible values, as the engine's console and shell read them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace bv_gameplay::server::records {

// Every field is unset until a rule sets it.
struct ClientRecord {
  std::optional<double> score;        // of the current round
  std::optional<double> total_score;  // accumulated
  std::optional<double> solo_score;   // campaign score
  std::optional<std::int64_t> last_kill_at;  // ms
  std::optional<double> clock;               // s, when the client entered the game
  std::optional<std::string> name;
  std::optional<std::string> ai;  // AI definition name; bots only
  std::optional<std::int32_t> kills;
  std::optional<std::int32_t> deaths;
  std::optional<std::int32_t> lives;
  std::optional<std::array<std::int32_t, 4>> tier_kills;  // bronze, silver, gold, boss
  std::optional<std::int32_t> quick_shots;
  std::optional<std::int32_t> brains;
  std::optional<std::int32_t> brain_goal;
  std::optional<std::int32_t> bot_slot;

  friend bool operator==(const ClientRecord&, const ClientRecord&) = default;
};

// A score as text: a finite whole number without a decimal point ("12", "-3"), anything else
// in the short seconds form.
std::string score_text(double x);

}  // namespace bv_gameplay::server::records
