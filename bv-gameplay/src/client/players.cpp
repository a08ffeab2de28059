/*
 * Keeps the scoreboard as lists of tab-separated rows and turns them into views for drawing. A
 * player row holds icon, name with tag, score, kills, deaths, assists, an optional ping and the
 * total score; a team row holds icon, name, score and total. The field numbers used by the
 * updates, the sorting and row_view depend on that order, so they must change together. Kill
 * counts and pings are also stored by id outside the rows, because update rebuilds a row from
 * scratch and has to put them back.
 */
#include "bv_gameplay/client/players.hpp"

#include <algorithm>

#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_base/legacy.hpp"
#include "bv_gameplay/client/text.hpp"
#include "bv_gameplay/client/value.hpp"

namespace bv_gameplay::client::players {

namespace {

using bv_base::legacy::atof;
using bv_base::legacy::atoi;
using bv_base::legacy::stricmp;

constexpr std::size_t kPingField = 6;
// Icon, name, score, three kill counts and the total; the ping column is inserted just before the
// total.
constexpr std::size_t kPlayerFieldsBeforePings = 7;

// The fields are views into the given text, which must outlive them. Two tabs give three fields,
// and empty text gives one empty field.
std::vector<std::string_view> split_tabs(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto tab = text.find('\t', start);
    if (tab == std::string_view::npos) break;
    out.push_back(text.substr(start, tab - start));
    start = tab + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

std::string join_tabs(const std::vector<std::string_view>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '\t';
    out += fields[i];
  }
  return out;
}

std::string icon_path(std::string_view icon) { return "ui/icons/" + std::string(icon); }

}  // namespace

// Keys match by the number atoi reads, not by spelling, so "7" and "07" are the same row.
std::optional<std::size_t> TextList::find(std::string_view key) const {
  const std::int32_t wanted = atoi(key);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (atoi(rows[i].key) == wanted) return i;
  }
  return std::nullopt;
}

// An existing row keeps its key and gets new text. The sort afterwards can move rows, so an index
// from an earlier find no longer holds.
void TextList::put(std::string_view key, std::string text) {
  if (const auto at = find(key)) {
    rows[*at].text = std::move(text);
  } else {
    rows.push_back(Row{std::string(key), std::move(text)});
  }
  sort_numerical_desc(2);
}

// Replaces text without sorting, and ignores an unknown key.
void TextList::set(std::string_view key, std::string text) {
  if (const auto at = find(key)) rows[*at].text = std::move(text);
}

void TextList::sort_numerical_desc(std::size_t field) {
  std::vector<std::pair<double, Row>> keyed;
  keyed.reserve(rows.size());
  // std::move is only a cast here: the sort value is read from the text before the pair's
  // constructor takes the row.
  for (auto& row : rows) keyed.emplace_back(atof(text::get_field(row.text, field)), std::move(row));
  // Stable, so rows with equal scores keep their order: 10, 30, 10 becomes 30 and then the two
  // tens as they stood.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].second);
}

void TextList::sort_text(std::size_t field) {
  std::vector<std::pair<std::string, Row>> keyed;
  keyed.reserve(rows.size());
  for (auto& row : rows) {
    keyed.emplace_back(bv_base::text::ascii_lower(text::get_field(row.text, field)),
                       std::move(row));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].second);
}

void PlayerList::update(const JoinRecord& join) {
  std::string_view tag;
  // Super admin is tested first, so someone with both flags gets only that tag.
  if (value::lf(join.super_admin) != 0) {
    tag = "[Super]";
  } else if (value::lf(join.admin) != 0) {
    tag = "[Admin]";
  }
  std::string_view icon = "RedDot";
  if (stricmp(join.team, "BlueTeam") == 0) {
    icon = "BlueDot";
  } else if (stricmp(join.team, "GreenTeam") == 0) {
    icon = "GreenDot";
  }
  const std::string name = text::strip_ml(text::strip_ml(join.name));
  const Kda kda = kda_of(join.id);
  std::string row = icon_path(icon) + '\t' + name + ' ' + std::string(tag) + '\t' + join.score +
                    '\t' + std::to_string(kda.kills) + '\t' + std::to_string(kda.deaths) + '\t' +
                    std::to_string(kda.assists);
  // Once the column is on, the field is written even when no ping is known; otherwise the total
  // would slide from field 7 to 6.
  if (ping_column) {
    row += '\t';
    if (const auto ping = pings.find(atoi(join.id)); ping != pings.end()) row += ping->second;
  }
  row += '\t';
  row += join.total_score;
  players.put(join.id, std::move(row));
}

void PlayerList::remove(std::string_view id) {
  if (const auto at = players.find(id)) {
    players.rows.erase(players.rows.begin() + static_cast<std::ptrdiff_t>(*at));
  }
}

// Kill counts, pings and the ping column setting are kept; only the rows and the team display go.
void PlayerList::clear() {
  players.rows.clear();
  teams.rows.clear();
  show_teams = false;
}

void PlayerList::add_team(std::string_view id, std::string_view name, std::string_view score,
                          std::string_view total_score) {
  show_teams = true;
  std::string_view icon = "RedDot";
  // Team names are matched with a space here, unlike the team value in a join record.
  if (stricmp(name, "Blue Team") == 0) {
    icon = "BlueDot";
  } else if (stricmp(name, "Green Team") == 0) {
    icon = "GreenDot";
  }
  teams.put(id, icon_path(icon) + '\t' + text::strip_ml(name) + '\t' + std::string(score) + '\t' +
                    std::string(total_score));
}

void PlayerList::update_score(std::string_view id, std::string_view score,
                              std::string_view total_score) {
  // The total score is the last field, which the ping column pushes from 6 to 7.
  players::update_score(players, id, score, total_score, ping_column ? 7 : 6);
}

void PlayerList::update_team_score(std::string_view id, std::string_view score,
                                   std::string_view total_score) {
  players::update_score(teams, id, score, total_score, 3);
}

void PlayerList::zero_scores() {
  for (TextList* list : {&players, &teams}) {
    for (auto& row : list->rows) row.text = text::set_field(row.text, 2, "0");
    // With all scores equal, sorting by the icon path groups the rows by team: blue, green, then
    // red. Totals and kill counts stay as they were.
    list->sort_text(0);
  }
}

void PlayerList::set_kda(const std::vector<std::pair<std::uint32_t, Kda>>& pairs, bool full) {
  // A full set replaces the table, so players absent from it drop to zeros below; a partial one
  // changes only the ids it names.
  if (full) kdas.clear();
  for (const auto& [id, kda] : pairs) kdas[id] = kda;
  // Keys are unique by number (put replaces), so each row is its own match.
  for (auto& row : players.rows) row.text = with_kda(row.text, kda_of(row.key));
}

Kda PlayerList::kda_of(std::string_view id) const {
  const auto it = kdas.find(static_cast<std::uint32_t>(atoi(id)));
  return it == kdas.end() ? Kda{} : it->second;
}

void PlayerList::set_pings(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
  // The first pings open the column: rows of 7 fields get an empty field 6, which moves the total
  // to 7. This must come before the loop below, which would otherwise write the ping over the
  // total.
  if (!ping_column) {
    ping_column = true;
    for (auto& row : players.rows) {
      auto fields = split_tabs(row.text);
      if (fields.size() != kPlayerFieldsBeforePings) continue;
      fields.insert(fields.begin() + kPingField, std::string_view());
      row.text = join_tabs(fields);
    }
  }
  for (const auto& [id, ping] : pairs) {
    const std::string key = std::to_string(id);
    std::string text = std::to_string(ping);
    if (const auto at = players.find(key)) {
      auto& row = players.rows[*at];
      row.text = text::set_field(row.text, kPingField, text);
    }
    // Stored even if the player has no row yet, so that a later update can fill it in.
    pings[static_cast<std::int32_t>(id)] = std::move(text);
  }
}

std::pair<std::vector<RowView>, std::vector<RowView>> PlayerList::rows() const {
  std::pair<std::vector<RowView>, std::vector<RowView>> out;
  for (const auto& row : players.rows) out.first.push_back(row_view(row.text, true, ping_column));
  if (show_teams) {
    for (const auto& row : teams.rows) out.second.push_back(row_view(row.text, false, false));
  }
  return out;
}

void EndGame::copy_from(const PlayerList& list) {
  // Sorts copies, so the live list keeps its own order and later changes to it don't reach the end
  // screen.
  TextList p = list.players;
  TextList t = list.teams;
  p.sort_numerical_desc(2);
  t.sort_numerical_desc(2);
  players = std::move(p.rows);
  teams = std::move(t.rows);
}

void update_score(TextList& rows, std::string_view id, std::string_view score,
                  std::string_view extra, std::size_t field) {
  const auto at = rows.find(id);
  if (at) {
    std::string text = text::set_field(rows.rows[*at].text, 2, score);
    rows.rows[*at].text = text::set_field(text, field, extra);
  }
  // Sorts even when the id is unknown; no row is added in that case.
  rows.sort_numerical_desc(2);
}

std::string with_kda(std::string_view text, const Kda& kda) {
  auto fields = split_tabs(text);
  if (fields.size() <= 5) return std::string(text);
  // The fields are views, so these strings must live until join_tabs has copied them.
  const std::string k = std::to_string(kda.kills);
  const std::string d = std::to_string(kda.deaths);
  const std::string a = std::to_string(kda.assists);
  fields[3] = k;
  fields[4] = d;
  fields[5] = a;
  return join_tabs(fields);
}

RowView row_view(std::string_view text, bool with_kda, bool with_ping) {
  const auto fields = split_tabs(text);
  // A short row yields empty text for the fields it lacks.
  const auto field = [&](std::size_t i) {
    return i < fields.size() ? std::string(fields[i]) : std::string();
  };
  RowView view;
  // The trim also removes the space that update leaves after a name without a tag.
  view.name = std::string(bv_base::utf8::trim(text::clean(field(1))));
  view.score = field(2);
  if (with_kda && fields.size() > 6) view.kda = std::array{field(3), field(4), field(5)};
  if (with_ping) view.ping = field(with_kda ? 6 : 3);
  const std::string icon = bv_base::text::ascii_lower(field(0));
  if (icon.ends_with("greendot")) {
    view.team = 1;
  } else if (icon.ends_with("bluedot")) {
    view.team = 2;
  }
  return view;
}

}  // namespace bv_gameplay::client::players
