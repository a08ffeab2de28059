// Who is in the game: entering and forgetting clients, the lookups of their records, teams and
// tanks, and their names.

#include "bv_gameplay/server/roster.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "bv_base/legacy.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_gameplay/client/text.hpp"

namespace bv_gameplay::server {

namespace {

// Stands in for a name with nothing left after cleaning; a second such player becomes "Loser.1".
constexpr std::string_view kDefaultName = "Loser";

// Trailing blanks and underscores go, one character at a time from the end.
std::string_view trim_name_end(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '_')) name.remove_suffix(1);
  return name;
}

// Three states: "1", "0", and an empty text for a flag that was never set.
std::string flag_digit(const std::optional<bool>& v) {
  return v ? std::string(*v ? "1" : "0") : std::string{};
}

}  // namespace

std::string_view team_internal_name(TeamSide side) {
  switch (side) {
    case kBlue: return "BlueTeam";
    case kGreen: return "GreenTeam";
    default: return {};
  }
}

void Roster::add(Client client) {
  // Id and kind are taken out first, because the client is moved into the map before they are
  // needed again.
  const ClientId id = client.id;
  const std::uint8_t kind = client.kind;
  clients.insert_or_assign(id, std::move(client));
  // Depends on the numeric order of the kind constants: kinds above kBareClient and the quiet kind
  // stay out of broadcast, and so out of the lists built from it.
  if (kind <= kBareClient && kind != kQuietClient) broadcast.push_back(id);
}

// Clears the id from every client list but leaves tanks as it is; tank_client therefore checks
// that the client still exists.
void Roster::remove(ClientId id) {
  clients.erase(id);
  std::erase(broadcast, id);
  if (bots) std::erase(*bots, id);
  if (teams) {
    for (Team& team : *teams) std::erase(team.members, id);
  }
}

// Changes only the member list: Client::team is not set here, and the client is not taken out of
// another team. Entering the same team twice has no effect.
void Roster::enter_team(ClientId client, TeamSide side) {
  if (!teams) return;
  for (Team& team : *teams) {
    if (team.side == side &&
        std::find(team.members.begin(), team.members.end(), client) == team.members.end()) {
      team.members.push_back(client);
      break;
    }
  }
}

// Fewest members wins, and among equals the team with fewer bots. Each member weighs 100 and a bot
// one more: two humans make 200, a human and a bot 201, so the first team is chosen. The sizes
// come first as long as a team has fewer than 100 bots.
std::optional<TeamSide> Roster::smallest_team() const {
  if (!teams || teams->empty()) return std::nullopt;
  std::uint64_t best = 99999;
  TeamSide side = teams->front().side;
  for (const Team& team : *teams) {
    std::uint64_t value = team.members.size() * 100;
    for (ClientId member : team.members) {
      const records::ClientRecord* rec = record(member);
      if (rec && rec->ai) ++value;
    }
    // Strictly smaller, so on a full tie the team listed first is kept.
    if (value < best) {
      best = value;
      side = team.side;
    }
  }
  return side;
}

const records::ClientRecord* Roster::record(std::optional<ClientId> target) const {
  if (!target) return nullptr;
  const auto it = clients.find(*target);
  if (it == clients.end() || !it->second.record) return nullptr;
  return &*it->second.record;
}

records::ClientRecord* Roster::record_mut(std::optional<ClientId> target) {
  // Reuses the const lookup; the const may be cast away because this roster is itself not const
  // here.
  return const_cast<records::ClientRecord*>(std::as_const(*this).record(target));
}

std::pair<std::size_t, std::size_t> Roster::counts() const {
  return {broadcast.size(), bots ? bots->size() : 0};
}

// Players of broadcast come first, then the bots, in the same split as counts(). A client without
// a record or score still gets an empty entry, so positions stay in step with the ids.
std::vector<std::optional<double>> Roster::scores() const {
  std::vector<std::optional<double>> out;
  const auto add_score = [&](ClientId id) {
    const records::ClientRecord* rec = record(id);
    out.push_back(rec ? rec->score : std::nullopt);
  };
  for (ClientId id : broadcast) add_score(id);
  if (bots) {
    for (ClientId id : *bots) add_score(id);
  }
  return out;
}

std::optional<TeamSide> Roster::team_named(std::string_view name) const {
  // The empty name is refused early, because team_internal_name is empty for an unnamed side and
  // would match it.
  if (name.empty() || !teams) return std::nullopt;
  for (const Team& team : *teams) {
    // Accepts the internal name in any case, such as "blueteam", or the team's id written in
    // decimal.
    if (bv_base::text::iequals(team_internal_name(team.side), name) ||
        std::to_string(team.id) == name) {
      return team.side;
    }
  }
  return std::nullopt;
}

std::string Roster::team_short(TeamSide side) const {
  if (side == kNoTeam || !teams) return {};
  for (const Team& team : *teams) {
    if (team.side == side) return team.short_name;
  }
  return {};
}

std::string Roster::team_letter(ClientId client) const {
  const auto it = clients.find(client);
  if (it == clients.end()) return {};
  return std::string(bv_base::utf8::cut(team_short(it->second.team), 1));
}

Team* Roster::team_of(ClientId client) {
  const auto it = clients.find(client);
  if (it == clients.end() || it->second.team == kNoTeam || !teams) return nullptr;
  for (Team& team : *teams) {
    if (team.side == it->second.team) return &team;
  }
  return nullptr;
}

std::optional<TeamId> Roster::team_id_of(ClientId client) const {
  // The const is cast away only to share team_of, which changes nothing; just the id is read from
  // the result.
  const Team* team = const_cast<Roster*>(this)->team_of(client);
  return team ? std::optional<TeamId>(team->id) : std::nullopt;
}

// Empty for a tank nobody drives and for one whose client has left, so callers may look the result
// up in clients directly.
std::optional<ClientId> Roster::tank_client(entity::EntityId tank) const {
  const auto it = tanks.find(tank);
  if (it == tanks.end() || !it->second.client) return std::nullopt;
  if (!clients.contains(*it->second.client)) return std::nullopt;
  return it->second.client;
}

bool Roster::is_player(ClientId id) const {
  const auto it = clients.find(id);
  // Compares by number, so a kind placed below kRemoteClient would count as a player here and in
  // humans().
  return it != clients.end() && it->second.kind <= kRemoteClient;
}

std::optional<ClientId> Roster::local_player() const {
  for (const auto& [id, client] : clients) {
    if (client.kind == kLocalClient) return id;
  }
  return std::nullopt;
}

std::vector<ClientId> Roster::humans() const {
  std::vector<ClientId> out;
  for (ClientId id : broadcast) {
    const auto it = clients.find(id);
    if (it != clients.end() && it->second.kind <= kRemoteClient) out.push_back(id);
  }
  return out;
}

std::vector<ClientId> Roster::sound_targets() const {
  std::vector<ClientId> out;
  for (ClientId id : broadcast) {
    const auto it = clients.find(id);
    if (it != clients.end() && it->second.kind != kBareClient) out.push_back(id);
  }
  return out;
}

// Goes by Client::team and not by the members list of Team, and finds only clients in broadcast.
std::vector<ClientId> Roster::team_members(TeamSide side) const {
  std::vector<ClientId> out;
  for (ClientId id : broadcast) {
    const auto it = clients.find(id);
    if (it != clients.end() && it->second.team == side) out.push_back(id);
  }
  return out;
}

// Cleans the name, trims its end and adds a number if it is taken: with "Rex" and "Rex.1" in use,
// the next one becomes "Rex.2". The result goes to both the client and its record.
void Roster::set_player_name(ClientId client, std::string_view name) {
  const auto it = clients.find(client);
  if (it == clients.end()) return;
  it->second.named = true;
  // The client's own old name must not count against it.
  it->second.display_name.reset();
  const std::string cleaned = bv_base::legacy::str_to_player_name(name);
  std::string result(trim_name_end(cleaned));
  if (result.empty()) result = kDefaultName;
  if (!is_name_unique(result)) {
    // Every candidate is distinct and only finitely many names are taken, so this ends.
    for (std::uint64_t n = 1;; ++n) {
      std::string candidate = fmt::format("{}.{}", result, n);
      if (is_name_unique(candidate)) {
        result = std::move(candidate);
        break;
      }
    }
  }
  Client& named = clients.at(client);
  // The record gets its copy first, since the next line moves result away.
  if (named.record) named.record->name = result;
  named.display_name = std::move(result);
}

// Compares with the other names after their control characters are stripped, so a different colour
// does not make a name unique. Upper and lower case do count as different.
bool Roster::is_name_unique(std::string_view name) const {
  for (ClientId id : broadcast) {
    const auto it = clients.find(id);
    if (it == clients.end() || !it->second.display_name || it->second.display_name->empty()) {
      continue;
    }
    if (raw_name(id) == name) return false;
  }
  return true;
}

std::string Roster::raw_name(ClientId client) const {
  const auto it = clients.find(client);
  if (it == clients.end() || !it->second.display_name) return {};
  return client::text::strip_chars(*it->second.display_name, kNameControls);
}

msg::MsgKind Roster::join(ClientId client) const {
  msg::MsgKind::MsgClientJoin j;
  j.id = std::to_string(client);
  const auto it = clients.find(client);
  // An unknown client still gives a message, with the id alone filled in.
  if (it == clients.end()) return j;
  const Client& c = it->second;
  if (c.display_name) j.name = msg::Value::tagged(*c.display_name);
  j.team = std::string(team_internal_name(c.team));
  // Literals are assigned through a string temporary: g++ 12 warns falsely at -O3 on
  // assigning a literal of unknown length.
  if (c.named) j.named = std::string(1, '0');
  if (c.record && c.record->score) j.score = bv_base::legacy::format_g(*c.record->score);
  if (c.record && c.record->total_score) {
    j.total_score = bv_base::legacy::format_g(*c.record->total_score);
  }
  const bool bot = c.kind == kBotClient;
  // A bare client leaves this field at its default, while the others say whether they are bots.
  if (c.kind != kBareClient) j.ai = std::string(1, bot ? '1' : '0');
  // A bot always reports "0" for both admin flags; other clients may report an empty text when the
  // flag is unset.
  j.admin = bot ? std::string(1, '0') : flag_digit(c.is_admin);
  j.super_admin = bot ? std::string(1, '0') : flag_digit(c.is_super_admin);
  return j;
}

}  // namespace bv_gameplay::server
