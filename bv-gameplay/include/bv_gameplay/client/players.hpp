// The players HUD (scoreboard) and the end-of-game table, kept as the old client scripts kept
// them: each player and each team is one row of tab-separated text fields in a list sorted by
// score.
//
// Player row fields: 0 team icon ("ui/icons/BlueDot", "GreenDot" or "RedDot"), 1 name, a
// blank and the rank tag ("[Super]", "[Admin]" or empty), 2 score, 3 kills, 4 deaths,
// 5 assists, then the ping (once the ping column is on) and the total score.
// Team row fields: 0 team icon, 1 team name, 2 score, 3 total score.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv_gameplay::client::players {

struct Row {
  std::string key;   // client or team id in decimal
  std::string text;  // tab-separated fields
  friend bool operator==(const Row&, const Row&) = default;
};

// Rows in display order. Keys compare as whole numbers read like C atoi (so "7", "07" and
// " 7" are one key, and a key without digits is 0).
class TextList {
 public:
  std::vector<Row> rows;

  // Position of the first row whose key reads as the same number.
  std::optional<std::size_t> find(std::string_view key) const;
  // Replaces the matching row's text or appends a row, then sorts by score (field 2).
  void put(std::string_view key, std::string text);
  // Replaces the matching row's text; does nothing (and does not sort) when none matches.
  void set(std::string_view key, std::string text);
  // Stable sort, the greatest number (atof) of `field` first.
  void sort_numerical_desc(std::size_t field);
  // Stable sort by the field's text, ASCII letters folded to lower case.
  void sort_text(std::size_t field);

  friend bool operator==(const TextList&, const TextList&) = default;
};

struct Kda {
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t assists = 0;
  friend bool operator==(const Kda&, const Kda&) = default;
};

// What a player-join message tells of a player, as texts.
struct JoinRecord {
  std::string id;
  std::string name;
  std::string team;
  std::string score;
  std::string total_score;
  std::string admin;
  std::string super_admin;
};

// One displayed row.
struct RowView {
  std::string name;  // field 1 without control characters, trimmed
  std::string score;
  std::optional<std::array<std::string, 3>> kda;  // kills, deaths, assists
  std::optional<std::string> ping;
  std::uint8_t team = 0;  // 1 green, 2 blue, 0 other
  friend bool operator==(const RowView&, const RowView&) = default;
};

class PlayerList {
 public:
  TextList players;
  TextList teams;
  std::map<std::int32_t, std::string> pings;  // last ping of each client, in decimal
  std::map<std::uint32_t, Kda> kdas;
  bool show_teams = false;   // set by add_team
  bool ping_column = false;  // set by the first set_pings; stays set

  // Adds or replaces a player's row.
  void update(const JoinRecord& join);
  void remove(std::string_view id);
  // Empties the rows and hides the teams; pings, KDAs and the ping column stay.
  void clear();
  void add_team(std::string_view id, std::string_view name, std::string_view score,
                std::string_view total_score);
  // Writes a known player's (or team's) score and total score and re-sorts; unknown ids add
  // nothing.
  void update_score(std::string_view id, std::string_view score, std::string_view total_score);
  void update_team_score(std::string_view id, std::string_view score,
                         std::string_view total_score);
  // Every score becomes 0 and the rows group by team icon (blue, green, red).
  void zero_scores();
  // Stores the KDAs (all others forgotten when `full`) and writes them into the rows.
  void set_kda(const std::vector<std::pair<std::uint32_t, Kda>>& pairs, bool full);
  // The stored KDA of the client whose id the text reads as; all zero when there is none.
  Kda kda_of(std::string_view id) const;
  // Stores the pings and writes them into the rows; the first call adds the ping column.
  void set_pings(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);
  // The player views, and the team views (empty unless teams are shown).
  std::pair<std::vector<RowView>, std::vector<RowView>> rows() const;
};

// The final scores of the last game.
struct EndGame {
  std::vector<Row> players;
  std::vector<Row> teams;

  // Copies both lists, each sorted by score.
  void copy_from(const PlayerList& list);
};

// The matching row's fields 2 = score and `field` = extra, written back only when the row
// exists; then the rows are sorted by score.
void update_score(TextList& rows, std::string_view id, std::string_view score,
                  std::string_view extra, std::size_t field);
// The row with fields 3, 4 and 5 set to the KDA when it has more than five fields; otherwise
// the text unchanged.
std::string with_kda(std::string_view text, const Kda& kda);
RowView row_view(std::string_view text, bool with_kda, bool with_ping);

}  // namespace bv_gameplay::client::players
