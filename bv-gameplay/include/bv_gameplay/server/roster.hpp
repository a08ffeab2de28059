// Who is in the game: the clients and their records, the teams, the bots and the tanks, and the
// order the players are told things in.
//
// The roster keeps the books; the server acts. It knows no host: the server tells it who came
// and went and asks it who belongs where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_gameplay/entity.hpp"
#include "bv_gameplay/msg.hpp"
#include "bv_gameplay/server/host.hpp"
#include "bv_gameplay/server/ids.hpp"
#include "bv_gameplay/server/records.hpp"

namespace bv_gameplay::server {

struct Client {
  std::optional<records::ClientRecord> record;  // unset for kind 3
  std::optional<std::string> display_name;
  std::optional<entity::EntityId> tank;
  std::optional<std::uint32_t> vote_called_at;  // ms
  std::optional<std::uint32_t> vote_cast_at;    // ms
  std::optional<std::uint32_t> map_list_at;     // ms
  std::int64_t muted_at = 0;                    // ms, start of the chat mute
  std::int32_t flood_count = 0;                 // chat lines of the last ten seconds
  bool muted = false;
  std::string guid;  // identity recorded with a ban; "0" once connected
  std::optional<host::TankRef> tank_choice;
  std::optional<host::TankRef> bot_tank;
  ClientId id = 0;
  std::uint32_t joined_at = 0;  // ms
  bool named = false;
  bool ai_enabled = false;
  bool counted = false;  // counted in the session's player count at connect
  TeamSide team = kNoTeam;
  std::optional<bool> is_admin;
  std::optional<bool> is_super_admin;
  std::uint8_t kind = kRemoteClient;
  std::uint8_t phase = 255;  // mission load phase; 255: none

  friend bool operator==(const Client&, const Client&) = default;
};

struct Team {
  std::string name;        // "Blue Team" or "Green Team"
  std::string short_name;  // "Blue" or "Green"
  double score = 0;
  double total_score = 0;
  std::vector<ClientId> members;
  TeamId id = 0;
  TeamSide side = kBlue;

  friend bool operator==(const Team&, const Team&) = default;
};

// The internal name of a team side, used for matching and the host's group list: "BlueTeam",
// "GreenTeam", or empty for no team.
std::string_view team_internal_name(TeamSide side);

struct TankInfo {
  std::optional<ClientId> client;  // unset for campaign bots and practice targets
  friend bool operator==(const TankInfo&, const TankInfo&) = default;
};

// The name control characters that decorate bot names; raw names leave them out.
inline constexpr std::string_view kNameControls = "\x07\x0b\x0c\x0e\x10\x11";

class Roster {
 public:
  // Enters a client under its id, in `broadcast` too when its kind is told things (0, 1, 3).
  void add(Client client);
  // Forgets a client: its entry, its place in `broadcast` and `bots`, and its team places.
  void remove(ClientId id);
  // Puts the client on the member list of the first team of that side that lacks it.
  void enter_team(ClientId client, TeamSide side);
  // The side of the team with the fewest members, bots counting a little so that humans even
  // out first; the first such team on a tie, none without teams.
  std::optional<TeamSide> smallest_team() const;

  const records::ClientRecord* record(std::optional<ClientId> target) const;
  records::ClientRecord* record_mut(std::optional<ClientId> target);
  // Entries of `broadcast`, entries of `bots`.
  std::pair<std::size_t, std::size_t> counts() const;
  // For every broadcast client, then every bot, its round score when known.
  std::vector<std::optional<double>> scores() const;
  // The side of the first team whose internal name equals `name` ignoring ASCII case, or whose
  // id in decimal equals it exactly.
  std::optional<TeamSide> team_named(std::string_view name) const;
  // The short name of the team of that side; empty when there is none.
  std::string team_short(TeamSide side) const;
  // "B" or "G": the first character of the client's team's short name; empty without a team.
  std::string team_letter(ClientId client) const;
  // The team of a client's side, when the client, its side and the team exist.
  Team* team_of(ClientId client);
  std::optional<TeamId> team_id_of(ClientId client) const;
  // The recorded owner of a tank, when that client still exists.
  std::optional<ClientId> tank_client(entity::EntityId tank) const;

  // Whether the client is known and a player (kinds 0 and 1).
  bool is_player(ClientId id) const;
  // The first client, by id, of the local connection kind: the solo or listen server's player.
  std::optional<ClientId> local_player() const;
  // Views of `broadcast` that keep only known clients: players (kinds 0 and 1), sound targets
  // (every kind but 3), and the clients of one team side.
  std::vector<ClientId> humans() const;
  std::vector<ClientId> sound_targets() const;
  std::vector<ClientId> team_members(TeamSide side) const;

  // Names a client: cleaned, trimmed, "Loser" when nothing is left, made unique among the
  // broadcast clients with ".1", ".2", ...
  void set_player_name(ClientId client, std::string_view name);
  bool is_name_unique(std::string_view name) const;
  // The display name without the name control characters; empty when unknown.
  std::string raw_name(ClientId client) const;
  // The MsgClientJoin kind describing a client; only its id when the client is unknown.
  msg::MsgKind join(ClientId client) const;

  std::map<ClientId, Client> clients;
  std::vector<ClientId> broadcast;  // in join order; kinds 0, 1 and 3
  std::optional<std::vector<ClientId>> bots;
  std::optional<std::vector<Team>> teams;
  std::map<entity::EntityId, TankInfo> tanks;
  std::optional<std::vector<entity::EntityId>> tank_list;
};

}  // namespace bv_gameplay::server
