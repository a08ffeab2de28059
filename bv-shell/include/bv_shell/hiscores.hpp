// The solo campaign's table of the ten best runs.
//
// A full table has exactly ten rows, best first. A table that is not full is never shown as it
// is: the first `entries_or_defaults` or `insert` fills it up with fixed default rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <bv_assets/data/record.hpp>

namespace bv_shell::hiscores {

// One row; in "hiscores.ron" every field is required.
struct HiScore {
  std::string name;
  std::uint64_t score = 0;
  std::uint32_t level = 0;  // the number of campaign levels the run reached

  static constexpr std::string_view record_name = "HiScore";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = HiScore;
    return FieldList{field("name", &R::name, required), field("score", &R::score, required),
                      field("level", &R::level, required)};
  }
  bool operator==(const HiScore&) const = default;
};

inline constexpr std::size_t kRows = 10;

// The ten rows a fresh table shows, best first.
const std::vector<HiScore>& default_rows();

class HiScores {
 public:
  HiScores() = default;
  // The rows as given (a loaded file's rows); any number other than ten is not full.
  explicit HiScores(std::vector<HiScore> rows) : rows_(std::move(rows)) {}

  const std::vector<HiScore>& rows() const { return rows_; }
  bool full() const { return rows_.size() == kRows; }

  // A copy of the rows of a full table; nothing otherwise.
  std::optional<std::vector<HiScore>> entries() const;
  // A copy of the rows after filling a table that is not full: its own rows (the best ten, when
  // it has more) stay, and the lowest default rows take the free places, all sorted best first
  // (an own row before a default row of the same score). An empty table becomes the default
  // rows.
  std::vector<HiScore> entries_or_defaults();
  // Enters a run when its score beats a row (an equal score goes below): the rank 0 to 9, or
  // nothing. The stored score is the score rounded to a whole number (halves away from zero),
  // 0 unless positive and finite; the rank test uses the unrounded score.
  std::optional<std::size_t> insert(std::string_view name, std::uint32_t level, double score);

  // The table of the old game's high-score script: ten rows of scrambled name, score and level
  // texts. Any row that is missing or does not unscramble gives the empty table.
  static HiScores from_legacy(std::string_view script);

  bool operator==(const HiScores&) const = default;

 private:
  std::vector<HiScore> rows_;
};

// The key that the name of row `index` is scrambled under.
std::string name_key(std::size_t index);
// The key that a row's next text is scrambled under, given the text before it (the score under
// the name, the level under the score).
std::string score_key(std::size_t index, std::string_view text);

}  // namespace bv_shell::hiscores
