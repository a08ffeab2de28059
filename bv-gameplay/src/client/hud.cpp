/*
 * Turns values that arrive as text into what the HUD draws: a countdown, a solo score split into
 * digits, life icons and a padded brain count. The solo setters store finished pieces, while the
 * clock keeps its text and start time and works out the remaining seconds when asked.
 */
#include "bv_gameplay/client/hud.hpp"

#include <cmath>
#include <limits>

#include "bv_base/convert.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_base/legacy.hpp"
#include "bv_gameplay/client/value.hpp"

namespace bv_gameplay::client::hud {

using bv_base::convert::sat_cast;
using bv_base::legacy::atof;

void HudClock::set_time(std::string text, std::uint64_t now) {
  time = std::move(text);
  set_at = now;
}

std::int32_t HudClock::seconds(std::uint64_t now) const {
  const double base = atof(time);
  const double elapsed =
      now > set_at ? static_cast<double>(now) - static_cast<double>(set_at) : 0.0;
  // Rounding up keeps the clock above 0 until the time has run out: "90" set at 1000 and read at
  // 2500 gives 88.5, shown as 89.
  const double x = std::ceil(base - elapsed / 1000);
  // sat_cast clamps to the 32-bit range and reads a NaN as 0.
  const std::int32_t s = sat_cast<std::int32_t>(x);
  return s > 0 ? s : 0;
}

void SoloHud::set_score(std::string_view text) {
  std::int64_t n = value::lu(text);
  double x = value::lf(text);
  // Works from the last digit to the first: 123 stores 3, then x becomes 12 and stores 2, then 1,
  // and zeros fill what is left.
  for (auto slot = digits.rbegin(); slot != digits.rend(); ++slot) {
    const std::uint32_t d = static_cast<std::uint32_t>(n) % 10;
    *slot = std::to_string(d);
    x = bv_base::convert::to_f32((x - d) / 10);
    n = sat_cast<std::int64_t>(x);
  }
}

std::optional<std::string> SoloHud::score_text() const {
  std::string out;
  for (const auto& d : digits) out += d;
  if (bv_base::utf8::trim(out).empty()) return std::nullopt;
  return out;
}

void SoloHud::show_lives(std::string_view text) {
  const double x = value::lf(text);
  // From 5 up only the first icon is lit and the count beside it tells the number.
  const double y = x < 5 ? x : 1;
  for (std::size_t k = 0; k < life_icons.size(); ++k) life_icons[k] = y > static_cast<double>(k);
  lives = " X " + std::string(text);
  lives_count_visible = x > 4;
}

void SoloHud::set_brain_count(std::string_view text) {
  // With a maximum of 12, a count of 5 reads "05 / 12".
  const bool pad = atof(brains_max) > 9 && value::lf(text) < 10;
  brains = (pad ? "0" : "") + std::string(text) + " / " + brains_max;
}

std::pair<bool, double> visible_value(std::string_view text) {
  const double number = atof(text);
  const bool set = number != 0 || bv_base::text::iequals(text, "true");
  return {set, number};
}

}  // namespace bv_gameplay::client::hud
