/*
 * Turns setup words into enums, and times and the game setup into text for display. Nothing here
 * keeps state: each function works from its argument or the setup's own fields, so the order of
 * calls does not matter. Both parsers ignore case, but unknown level text gives no value, while an
 * unknown mode falls back to Battle.
 */
#include "bv_gameplay/server/state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "bv_base/text.hpp"

namespace bv_gameplay::server::state {

std::optional<LevelKind> parse_level_kind(std::string_view text) {
  const std::string_view t = bv_base::text::trim(text);
  if (bv_base::text::iequals(t, "battle")) return LevelKind::Battle;
  if (bv_base::text::iequals(t, "boss")) return LevelKind::Boss;
  if (bv_base::text::iequals(t, "brain")) return LevelKind::Brain;
  return std::nullopt;
}

DedicatedMode parse_dedicated_mode(std::string_view text) {
  // Compared whole, so a blank around the argument falls back to Battle.
  if (bv_base::text::iequals(text, "S")) return DedicatedMode::Scrum;
  if (bv_base::text::iequals(text, "TB")) return DedicatedMode::TeamBattle;
  if (bv_base::text::iequals(text, "TS")) return DedicatedMode::TeamScrum;
  return DedicatedMode::Battle;
}

std::string secs_text(double seconds) {
  if (!std::isfinite(seconds)) return "0";
  std::string text = fmt::format("{:.3f}", seconds);
  // Always has a point: drop trailing zeros, then a trailing point.
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A tiny negative such as -0.0001 prints as "-0.000" and is trimmed to "-0".
  if (text == "-0") return "0";
  return text;
}

std::string GameSetup::game_type() const {
  std::string out = teams ? "Team " : "";
  out += scrum ? "Scrum" : "Battlemode";
  return out;
}

std::string GameSetup::description_extra() const {
  constexpr double kMaxMinutes = 99999.0;
  std::string out;
  if (std::isfinite(time_limit) && time_limit >= 0.5f) {
    // From 0.5 on, rounding gives at least one second, so "0:00" never appears; 90.4 becomes
    // "1:30". The cap keeps the text at 99999:59 or below.
    const double seconds = std::min(std::round(static_cast<double>(time_limit)), kMaxMinutes * 60.0 + 59.0);
    const auto whole = static_cast<std::uint64_t>(seconds);
    out = fmt::format("time limit {}:{:02}", whole / 60, whole % 60);
  } else {
    out = "no time limit";
  }
  out += fmt::format(", {} {}", rotation.size(), rotation.size() == 1 ? "map" : "maps");
  if (random_rotation && rotation.size() > 1) out += ", random order";
  return out.size() <= kDescriptionExtraMax ? out : out.substr(0, kDescriptionExtraMax);
}

}  // namespace bv_gameplay::server::state
