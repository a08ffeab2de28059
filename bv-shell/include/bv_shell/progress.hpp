// How far each local player has come in the solo campaign, and the level at which the runs of
// the high-score table started. Stored in "progress.ron":
//
//   #![enable(implicit_some)]
//   // OpenBV level-select progress.
//   Progress(
//       reached: [
//           ("Ann", 5),
//       ],
//       starts: [
//           HiScoreStart(
//               name: "Ann",
//               score: 41000,
//               level: 9,
//               start: 4,
//           ),
//       ],
//   )
//
// Reading: `reached` and `starts` may be left out; every field of a start is required; unknown
// fields are skipped; any error makes the whole file unreadable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <bv_assets/data/record.hpp>

#include "bv_shell/hiscores.hpp"

namespace bv_shell::progress {

// The start level of the run behind a high-score row whose run did not start at level 1. It
// belongs to the row with the same name (exact), score and level.
struct HiScoreStart {
  std::string name;
  std::uint64_t score = 0;
  std::uint32_t level = 0;
  std::uint32_t start = 0;

  static constexpr std::string_view record_name = "HiScoreStart";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = HiScoreStart;
    return FieldList{field("name", &R::name, required), field("score", &R::score, required),
                      field("level", &R::level, required), field("start", &R::start, required)};
  }
  bool belongs_to(const hiscores::HiScore& row) const {
    return name == row.name && score == row.score && level == row.level;
  }
  bool operator==(const HiScoreStart&) const = default;
};

struct Progress {
  // (player name, highest level reached from 1), in order of first recording.
  std::vector<std::pair<std::string, std::uint32_t>> reached;
  std::vector<HiScoreStart> starts;

  static constexpr std::string_view record_name = "Progress";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Progress;
    return FieldList{field("reached", &R::reached, always), field("starts", &R::starts, always)};
  }

  // The level the player has reached (names in any ASCII letter case), at least 1.
  std::uint32_t highest(std::string_view name) const;
  // Raises the player's level (or records the player); whether anything changed. An empty name
  // changes nothing.
  bool record_reached(std::string_view name, std::uint32_t level);
  // Removes the player's reached levels; starts stay.
  void forget(std::string_view name);
  // At the end of a solo run: notes the new row's start when above 1, then keeps one start at
  // most per row of the table, in table order (the most recently added first for equal rows).
  void record_hiscore(const std::optional<hiscores::HiScore>& row, std::uint32_t start,
                      const std::vector<hiscores::HiScore>& table);
  // The start level of each row of the table, or nothing; each start answers one row at most.
  std::vector<std::optional<std::uint32_t>> hiscore_starts(
      const std::vector<hiscores::HiScore>& table) const;

  // The progress of a "progress.ron" text, or the reader's error ("line:column: message").
  [[nodiscard]] static tl::expected<Progress, std::string> from_ron(std::string_view text);

  // The old game's progress script: at most 4096 reached entries and 64 starts.
  static Progress from_legacy(std::string_view script);

  bool operator==(const Progress&) const = default;
};

// The header line of progress.ron.
inline constexpr std::string_view kHeader = "OpenBV level-select progress.";

}  // namespace bv_shell::progress
