/*
 * Keeps the high score table at a fixed number of rows, ordered by score, and reads it from the
 * old script format. A table that is not full is topped up from built-in rows before it is shown
 * or a score is inserted. Old scripts go through legacy::parse, after which the rows are decoded
 * one by one with keys that depend on values decoded just before.
 */
#include "bv_shell/hiscores.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <bv_base/legacy.hpp>
#include <bv_base/obfuscation.hpp>

#include "bv_shell/legacy.hpp"
#include "plain_number.hpp"

namespace bv_shell::hiscores {

namespace obf = bv_base::obfuscation;

const std::vector<HiScore>& default_rows() {
  static const std::vector<HiScore> rows = {
      {"Marlow", 498720, 31}, {"Vesper", 410010, 34}, {"Tamsin", 310220, 27},
      {"Corwin", 121700, 15}, {"Hollis", 83080, 12},  {"Brask", 45070, 10},
      {"Quill", 25030, 8},    {"Juno", 18640, 8},     {"Ravel", 7320, 5},
      {"Pike", 3170, 3},
  };
  return rows;
}

namespace {

// Being stable, it leaves rows with equal scores in the order they had.
void sort_best_first(std::vector<HiScore>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const HiScore& a, const HiScore& b) { return a.score > b.score; });
}

}  // namespace

std::optional<std::vector<HiScore>> HiScores::entries() const {
  if (!full()) return std::nullopt;
  return rows_;
}

std::vector<HiScore> HiScores::entries_or_defaults() {
  if (!full()) {
    // Rows of a damaged file that were kept are not thrown away for the defaults.
    sort_best_first(rows_);
    // The cut must come before the fill, since kRows - rows_.size() is unsigned and would wrap for
    // a longer table.
    if (rows_.size() > kRows) rows_.resize(kRows);
    const auto& defaults = default_rows();
    // Takes the missing rows from the low end of the defaults: with two missing, Ravel and Pike
    // are added.
    rows_.insert(rows_.end(), defaults.end() - static_cast<std::ptrdiff_t>(kRows - rows_.size()),
                 defaults.end());
    sort_best_first(rows_);
  }
  return rows_;
}

// Returns the index of the new row, or nothing when no row is beaten. Only a higher score counts,
// so a tie lands below the row it equals, and a tie with the last row is not entered.
std::optional<std::size_t> HiScores::insert(std::string_view name, std::uint32_t level,
                                            double score) {
  // Called for its effect: the table must be full before the comparison, and the returned copy is
  // not needed.
  entries_or_defaults();
  for (std::size_t j = 0; j < rows_.size(); ++j) {
    if (score > static_cast<double>(rows_[j].score)) {
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(j),
                   HiScore{std::string(name), detail::whole<std::uint64_t>(score), level});
      rows_.resize(kRows);
      return j;
    }
  }
  return std::nullopt;
}

std::string name_key(std::size_t index) {
  return obf::strswiz(fmt::format("{}{}{}", obf::keys::name_prefix, index, obf::keys::key_word),
                      obf::keys::key_count);
}

std::string score_key(std::size_t index, std::string_view text) {
  return obf::strswiz(fmt::format("{}{}{}", index, text, obf::keys::key_word),
                      obf::keys::key_count);
}

// The keys form a chain: the row index unlocks the name, the name unlocks the score, and the score
// text unlocks the level. One value that does not decode makes the whole result an empty table.
HiScores HiScores::from_legacy(std::string_view script) {
  const auto vars = legacy::parse(script);
  std::vector<HiScore> rows;
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto name = obf::strfrap_decode(name_key(i), vars.get(fmt::format("hiscores.name{}", i)));
    if (!name) return {};
    const auto score =
        obf::strfrap_decode(score_key(i, *name), vars.get(fmt::format("hiscores.score{}", i)));
    if (!score) return {};
    // The key takes the decoded score text, not the parsed number, whose printed form could
    // differ.
    const auto level =
        obf::strfrap_decode(score_key(i, *score), vars.get(fmt::format("hiscores.level{}", i)));
    if (!level) return {};
    rows.push_back({*name, detail::whole<std::uint64_t>(bv_base::legacy::atof(*score)),
                    detail::whole<std::uint32_t>(bv_base::legacy::atof(*level))});
  }
  return HiScores(std::move(rows));
}

}  // namespace bv_shell::hiscores
