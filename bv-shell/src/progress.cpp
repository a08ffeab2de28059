/*
 * Keeps the highest level reached per player name, and the level at which the runs behind
 * high-score rows started. Levels go in through record_reached and come back through highest, with
 * names matched regardless of case. record_hiscore needs the table as it stands after the new row
 * went in, because it drops each start that matches no row; hiscore_starts then pairs the
 * remaining starts with the rows. from_ron reads the current text format, and from_legacy converts
 * the variables of an old script.
 */
#include "bv_shell/progress.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>
#include <bv_base/legacy.hpp>

#include "bv_shell/legacy.hpp"
#include "plain_number.hpp"

namespace bv_shell::progress {

namespace {

bool same_name(std::string_view a, std::string_view b) { return bv_base::text::iequals(a, b); }

// A count of the old script: negative as 0, truncated, at most `cap`.
std::size_t legacy_count(double value, std::size_t cap) {
  // With a cap of 4096, 12.9 gives 12 and 5000 gives 4096.
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(bv_base::convert::sat_cast<std::uint64_t>(std::max(value, 0.0)), cap));
}

std::uint32_t truncated_level(double value) {
  return bv_base::convert::sat_cast<std::uint32_t>(std::max(value, 0.0));
}

}  // namespace

// The first matching entry decides. An unknown name or a stored 0 gives 1, so the result is at
// least 1.
std::uint32_t Progress::highest(std::string_view name) const {
  for (const auto& [who, level] : reached) {
    if (same_name(who, name)) return std::max<std::uint32_t>(level, 1);
  }
  return 1;
}

// Returns true when the list changed. Raising a level keeps the spelling under which the name was
// first stored.
bool Progress::record_reached(std::string_view name, std::uint32_t level) {
  if (name.empty()) return false;
  for (auto& [who, stored] : reached) {
    if (!same_name(who, name)) continue;
    if (stored >= level) return false;
    stored = level;
    return true;
  }
  reached.emplace_back(std::string(name), level);
  return true;
}

void Progress::forget(std::string_view name) {
  std::erase_if(reached, [&](const auto& entry) { return same_name(entry.first, name); });
}

// Rebuilds `starts` in table order, so that hiscore_starts, which searches from the front, pairs
// equal rows in the same order.
void Progress::record_hiscore(const std::optional<hiscores::HiScore>& row, std::uint32_t start,
                              const std::vector<hiscores::HiScore>& table) {
  if (start > 1 && row) starts.push_back({row->name, row->score, row->level, start});
  std::vector<HiScoreStart> old = std::move(starts);
  starts.clear();
  for (const auto& table_row : table) {
    // The search runs from the back, so among equal starts the newest goes to the first matching
    // row.
    const auto found = std::find_if(old.rbegin(), old.rend(),
                                    [&](const HiScoreStart& s) { return s.belongs_to(table_row); });
    if (found == old.rend()) continue;
    starts.push_back(std::move(*found));
    // A reverse iterator's base() lies one element further on, hence the std::next: this erases
    // the entry just moved from, so it cannot serve a second row.
    old.erase(std::next(found).base());
  }
}

std::vector<std::optional<std::uint32_t>> Progress::hiscore_starts(
    const std::vector<hiscores::HiScore>& table) const {
  std::vector<const HiScoreStart*> pool;
  for (const auto& s : starts) pool.push_back(&s);
  std::vector<std::optional<std::uint32_t>> out;
  for (const auto& row : table) {
    const auto found =
        std::find_if(pool.begin(), pool.end(), [&](const HiScoreStart* s) { return s->belongs_to(row); });
    if (found == pool.end()) {
      out.emplace_back();
    } else {
      out.emplace_back((*found)->start);
      // Each start answers for one row; without the erase, two equal rows would both show the
      // first one's start.
      pool.erase(found);
    }
  }
  return out;
}

tl::expected<Progress, std::string> Progress::from_ron(std::string_view text) {
  return bv_assets::data::ron::read<Progress>(text, bv_assets::data::ron::ReadOptions::strict());
}

Progress Progress::from_legacy(std::string_view script) {
  const auto vars = legacy::parse(script);
  Progress out;
  // The count comes from the script, so the cap bounds the loop whatever number stands there.
  const std::size_t n = legacy_count(vars.number("progress.count"), 4096);
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = vars.get(fmt::format("progress.name{}", i));
    const std::uint32_t level = truncated_level(vars.number(fmt::format("progress.level{}", i)));
    if (!name.empty() && level != 0) out.reached.emplace_back(std::move(name), level);
  }
  const std::size_t m = legacy_count(vars.number("progress.hsCount"), 64);
  for (std::size_t j = 0; j < m; ++j) {
    const std::uint32_t start = truncated_level(vars.number(fmt::format("progress.hsStart{}", j)));
    // Only starts above 1 are kept, the same rule as in record_hiscore; a missing entry means
    // level 1 or unknown.
    if (start <= 1) continue;
    out.starts.push_back({
        vars.get(fmt::format("progress.hsName{}", j)),
        detail::whole<std::uint64_t>(bv_base::legacy::atof(vars.get(fmt::format("progress.hsScore{}", j)))),
        detail::whole<std::uint32_t>(bv_base::legacy::atof(vars.get(fmt::format("progress.hsLevel{}", j)))),
        start,
    });
  }
  return out;
}

}  // namespace bv_shell::progress
