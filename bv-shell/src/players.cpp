/*
 * Keeps the game's players as numbered slots of variables: a name, kill/death totals, a game count
 * and a best solo score per slot, beside the player count and the last selected slot. The
 * kill/death and game texts are stored scrambled under a key made from the slot number, so writers
 * scramble with slot_key and readers decode through player_data; the best score is plain. A set of
 * players comes from an old script or from records. Creating, selecting or removing a player also
 * carries the selected name into the preferences, and finished games are booked on the last
 * selected slot.
 */
#include "bv_shell/players.hpp"

#include <cmath>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/utf8.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/obfuscation.hpp>

#include "bv_shell/legacy.hpp"
#include "plain_number.hpp"

namespace bv_shell::players {

using vars::VarValue;
namespace obf = bv_base::obfuscation;
using bv_base::convert::sat_cast;
using bv_base::legacy::atof;
using bv_base::legacy::f32_str;

namespace {

// Field and slot join without a separator: "cratio" and 3 give "players.cratio3".
std::string key_of(std::string_view field, std::uint64_t slot) {
  return fmt::format("players.{}{}", field, slot);
}

// Stands for a value that is missing or cannot be decoded. It is not two words, so
// format_combat_ratio hands it on as "---" too.
constexpr std::string_view kNone = "---";

// The name rules of the game, without trailing separators.
std::string clean_name(std::string_view name) {
  // The trimming comes after the name rules, so separators they leave at the end go as well. A
  // name made only of separators ends up empty, which create refuses.
  std::string out = bv_base::legacy::str_to_player_name(name);
  while (!out.empty() && (out.back() == '_' || out.back() == ' ')) out.pop_back();
  return out;
}

// Kills and deaths as the kill/death text holds them: "K D".
std::string kd_text(double kills, double deaths) {
  // The order matters: readers take word 0 as kills and word 1 as deaths.
  return f32_str(kills) + " " + f32_str(deaths);
}

}  // namespace

std::string message(PlayerError error) {
  switch (error) {
    case PlayerError::too_many:
      return fmt::format("There can be at most {} players.", kMaxPlayers);
    case PlayerError::empty_name:
      return "Please enter a player name.";
    case PlayerError::last_player:
      return "The last player cannot be deleted.";
    case PlayerError::no_such_player:
      return "No such player.";
  }
  return "No such player.";
}

std::string slot_key(std::uint64_t slot) {
  // The slot's digits come first in the key text, so a scrambled text belongs to its slot and must
  // be decoded and scrambled again when it moves to another.
  return obf::strswiz(fmt::format("{}{}", slot, obf::keys::key_word), obf::keys::key_count);
}

std::string player_data(std::string_view key, std::string_view text) {
  auto plain = obf::strfrap_decode(key, text);
  return plain ? std::move(*plain) : std::string(kNone);
}

std::string format_combat_ratio(std::string_view text) {
  if (vars::word_count(text) != 2) return std::string(kNone);
  const std::string kills = vars::get_word(text, 0);
  const double k = atof(kills);
  const double d = atof(vars::get_word(text, 1));
  // Avoids a division by zero and keeps the kills as written: "7 0" reads "7/0".
  if (d < 1) return fmt::format("{}/0", kills);
  const double r = k / d;
  // Going through the short text removes binary noise before the floor. For 41/20 the remainder
  // times 100 is about 4.99999999999998, whose text is "5"; flooring it directly would give 4 and
  // show "2.04".
  const auto whole = sat_cast<std::int64_t>(std::floor(atof(bv_base::legacy::format_g(r))));
  const auto fraction = sat_cast<std::int64_t>(
      std::floor(atof(bv_base::legacy::format_g((r - static_cast<double>(whole)) * 100.0))));
  // Two fraction digits: 41 kills to 20 deaths read "2.05". A quotient just below a whole
  // number that the six-digit text rounds up has a negative fraction: it reads ".00".
  if (fraction <= 0) return fmt::format("{}.00", whole);
  return fmt::format("{}.{:02}", whole, fraction);
}

Players Players::from_legacy(std::string_view script) {
  Players players(legacy::parse(script));
  players.normalize();
  // The old game scrambled the best scores too; they are kept plain here.
  for (std::size_t i = 0; i < kMaxPlayers; ++i) {
    // Covers the full range of slots, not just those below the count.
    const std::string key = key_of("hiscore", i);
    const std::string text = players.vars_.get(key);
    if (text.empty()) continue;
    // Stays empty when decoding fails, and solo_best then reports no best score for the slot.
    std::string plain;
    if (const auto decoded = obf::strfrap_decode(slot_key(i), text)) {
      plain = f32_str(static_cast<double>(detail::whole<std::uint64_t>(atof(*decoded))));
    }
    players.vars_.set_value(key, VarValue::Str(std::move(plain)));
  }
  return players;
}

Players Players::from_records(std::uint64_t last_selection,
                              const std::vector<PlayerRecord>& records) {
  Players players{vars::VarFile()};
  auto& v = players.vars_;
  // Records beyond the player limit are dropped.
  const std::size_t n = std::min(records.size(), kMaxPlayers);
  v.set_value("players.count", VarValue::Int(static_cast<std::int32_t>(n)));
  // With no records n - 1 would wrap around, hence the separate case. Three records and a last
  // selection of 9 select slot 2.
  const std::uint64_t selected = n == 0 ? 0 : std::min<std::uint64_t>(last_selection, n - 1);
  v.set_value("players.lastSelection", VarValue::Str(std::to_string(selected)));
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = records[i];
    v.set_value(key_of("name", i), VarValue::Str(r.name));
    // The two totals share one text, so it is written only when both are known.
    if (r.kills && r.deaths) {
      v.set_value(key_of("cratio", i), VarValue::Str(obf::strfrip(slot_key(i), kd_text(*r.kills, *r.deaths))));
    }
    if (r.games) {
      v.set_value(key_of("cmissions", i), VarValue::Str(obf::strfrip(slot_key(i), f32_str(*r.games))));
    }
    if (r.solo_best) v.set_value(key_of("hiscore", i), VarValue::Str(std::to_string(*r.solo_best)));
  }
  return players;
}

std::size_t Players::count() const {
  const double n = vars_.number("players.count");
  // Written as a negation so that NaN counts as no players too. The cap below keeps the loops over
  // slots within the limit whatever the stored number is.
  if (!(n > 0)) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(sat_cast<std::uint64_t>(n), kMaxPlayers));
}

std::uint64_t Players::last_selection() const {
  const double n = vars_.number("players.lastSelection");
  // A stored -1, which normalize replaces with 0, reads as slot 0 here as well.
  return n < 0 ? 0 : sat_cast<std::uint64_t>(n);
}

std::string Players::name(std::uint64_t slot) const { return vars_.get(key_of("name", slot)); }

std::string Players::combat_data(std::uint64_t slot) const {
  return player_data(slot_key(slot), vars_.get(key_of("cratio", slot)));
}

std::string Players::combat_exp(std::uint64_t slot) const {
  return player_data(slot_key(slot), vars_.get(key_of("cmissions", slot)));
}

std::optional<std::uint64_t> Players::solo_best(std::uint64_t slot) const {
  const std::string text = vars_.get(key_of("hiscore", slot));
  // The text must be a number as a whole: " 1200 " is read, "1200 pts" is none. Fractions are
  // rounded, so "12.5" gives 13.
  const auto v = detail::plain_float(bv_base::utf8::trim(text));
  if (!v || !(*v >= 0) || !std::isfinite(*v)) return std::nullopt;
  return detail::whole<std::uint64_t>(*v);
}

// A stored 0 is a score and shows as "0"; only a missing or unreadable one shows as "---".
std::string Players::solo_hiscore(std::uint64_t slot) const {
  const auto best = solo_best(slot);
  return best ? std::to_string(*best) : std::string(kNone);
}

std::array<std::string, 4> Players::stats(std::uint64_t slot) const {
  return {name(slot), format_combat_ratio(combat_data(slot)), combat_exp(slot),
          solo_hiscore(slot)};
}

void Players::normalize() {
  if (vars_.get("players.count").empty()) vars_.set_value("players.count", VarValue::Int(0));
  if (vars_.get("players.lastSelection").empty() ||
      vars_.number("players.lastSelection") == -1.0) {
    vars_.set_value("players.lastSelection", VarValue::Int(0));
  }
}

// remove moves players down but leaves the old texts in the slot it vacates; blanking the slots
// from the count upwards keeps such leftovers out of what is saved.
void Players::prepare_save() {
  for (std::size_t i = count(); i < kMaxPlayers; ++i) {
    for (const auto field : {"name", "cratio", "cmissions", "hiscore"}) {
      vars_.set_value(key_of(field, i), VarValue::Str({}));
    }
  }
}

void Players::update_list() {
  for (std::size_t i = 0; i < count(); ++i) {
    vars_.set_value(key_of("name", i), VarValue::Str(clean_name(name(i))));
  }
}

tl::expected<std::size_t, PlayerError> Players::create(std::string_view name,
                                                       prefs::Prefs& prefs) {
  // Must come before the count is read, as it fills in a missing count and selection.
  normalize();
  if (count() >= kMaxPlayers) return tl::unexpected(PlayerError::too_many);
  std::string cleaned = clean_name(name);
  if (cleaned.empty()) return tl::unexpected(PlayerError::empty_name);
  const std::size_t n = count();
  // The old count is the new player's slot. The count has to grow before select is called, because
  // select refuses a slot at or above it.
  vars_.set_value("players.count", VarValue::Int(static_cast<std::int32_t>(n + 1)));
  vars_.set_value(key_of("name", n), VarValue::Str(std::move(cleaned)));
  update_list();
  if (auto selected = select(n, prefs); !selected) return tl::unexpected(selected.error());
  return n;
}

tl::expected<void, PlayerError> Players::select(std::uint64_t slot, prefs::Prefs& prefs) {
  if (slot >= count()) return tl::unexpected(PlayerError::no_such_player);
  vars_.set_value("players.lastSelection", VarValue::Str(std::to_string(slot)));
  // An empty name leaves the preference as it was.
  if (std::string n = name(slot); !n.empty()) prefs.set_value("player.name", VarValue::Str(std::move(n)));
  return {};
}

tl::expected<void, PlayerError> Players::remove(std::uint64_t slot, prefs::Prefs& prefs) {
  const std::size_t c = count();
  // Tested before the slot, so with a single player even a wrong slot number gives last_player.
  if (c < 2) return tl::unexpected(PlayerError::last_player);
  if (slot >= c) return tl::unexpected(PlayerError::no_such_player);
  // Closes the gap by moving each later player down one: removing slot 1 of 4 copies 2 to 1, then
  // 3 to 2. Going upwards reads each source before it is overwritten.
  for (std::size_t j = slot; j + 1 < c; ++j) {
    // Scrambled texts are scrambled again: the key depends on the slot.
    const std::string kd = combat_data(j + 1);
    const std::string kd_words = vars::get_word(kd, 0) + " " + vars::get_word(kd, 1);
    vars_.set_value(key_of("name", j), VarValue::Str(name(j + 1)));
    vars_.set_value(key_of("cratio", j), VarValue::Str(obf::strfrip(slot_key(j), kd_words)));
    vars_.set_value(key_of("cmissions", j),
                    VarValue::Str(obf::strfrip(slot_key(j), combat_exp(j + 1))));
    // Stored plain, so it is copied without the decoding the other two need.
    vars_.set_value(key_of("hiscore", j), VarValue::Str(vars_.get(key_of("hiscore", j + 1))));
  }
  vars_.set_value("players.count", VarValue::Int(static_cast<std::int32_t>(c - 1)));
  // The last slot is now c - 2, which cannot wrap because c is at least 2. With 4 players and slot
  // 3 selected, the selection becomes 2.
  if (last_selection() > c - 2) {
    vars_.set_value("players.lastSelection", VarValue::Int(static_cast<std::int32_t>(c - 2)));
  }
  update_list();
  // Selecting again is needed even when the number stays the same, since another player may have
  // moved into that slot and the name preference must follow.
  return select(last_selection(), prefs);
}

// Adds to the stored totals: "41 20" with 3 kills and 1 death becomes 44 and 21, and the game
// count rises by one.
void Players::record_mp_game(double kills, double deaths) {
  const std::uint64_t s = last_selection();
  const std::string kd = combat_data(s);
  const double k0 = atof(vars::get_word(kd, 0));
  const double d0 = atof(vars::get_word(kd, 1));
  const double g0 = atof(combat_exp(s));
  vars_.set_value(key_of("cratio", s),
                  VarValue::Str(obf::strfrip(slot_key(s), kd_text(kills + k0, deaths + d0))));
  vars_.set_value(key_of("cmissions", s), VarValue::Str(obf::strfrip(slot_key(s), f32_str(g0 + 1))));
}

bool Players::record_solo_score(double score) {
  if (!(score > 0) || !std::isfinite(score)) return false;
  // Rounded before the comparison because the stored best is whole. A score of 0.3 becomes 0 and
  // is never recorded.
  const auto n = sat_cast<std::uint64_t>(std::round(score));
  const std::uint64_t s = last_selection();
  // Only a higher score replaces the best; an equal one returns false.
  if (solo_best(s).value_or(0) >= n) return false;
  vars_.set_value(key_of("hiscore", s), VarValue::Str(std::to_string(n)));
  return true;
}

}  // namespace bv_shell::players
