// The in-game HUD's models besides messages and the scoreboard: the game clock counting down
// from a time the server sets, and the solo campaign's score odometer, lives and brain
// counter. Values are kept as texts, as the old HUD scripts kept them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bv_gameplay::client::hud {

struct HudClock {
  std::string time;       // seconds left when set, as a script number
  std::string show_from;  // when a whole number >= 0: shown from that many seconds left on
  std::optional<std::uint32_t> last_shown;  // seconds the view showed last
  std::uint64_t set_at = 0;                 // client ms when `time` was set
  bool visible = false;

  void set_time(std::string text, std::uint64_t now);
  // Whole seconds left at `now`, rounded up; never below 0 (and 0 for a time that is no number).
  std::int32_t seconds(std::uint64_t now) const;

  friend bool operator==(const HudClock&, const HudClock&) = default;
};

struct SoloHud {
  std::array<std::string, 7> digits;  // score digits, most significant first
  std::string brains_max;
  std::string brains = "0 / 0";
  bool lives_count_visible = true;
  std::string lives = "X 5";
  std::array<bool, 4> life_icons{true, true, true, true};
  bool score_visible = true;
  bool lives_visible = true;
  bool brains_visible = false;

  // One digit per slot; digits above the seventh are dropped (42 shows as 0000042).
  void set_score(std::string_view text);
  // The seven digits joined; none while they are empty or blank.
  std::optional<std::string> score_text() const;
  // Up to four lives show as icons; five or more show one icon and the count.
  void show_lives(std::string_view text);
  // "<count> / <max>", the count padded to two digits when the maximum has two.
  void set_brain_count(std::string_view text);

  friend bool operator==(const SoloHud&, const SoloHud&) = default;
};

// A visibility argument: set when its number is not 0 or when it spells "true" in any case;
// also answers the number.
std::pair<bool, double> visible_value(std::string_view text);

}  // namespace bv_gameplay::client::hud
