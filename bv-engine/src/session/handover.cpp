// Sending to remote clients: gameplay messages, the definition and mission hand-over, and the
// mission hash the hand-over checks.
#include <algorithm>
#include <fstream>
#include <iterator>

#include <bv_assets/resolve.hpp>
#include <bv_base/hash.hpp>
#include <bv_base/text.hpp>

#include "bv_engine/session/session.hpp"

namespace bv_engine::session {

// Sends the messages in order on the reliable ordered lane, stamped with the time of the latest
// session step. It does nothing for an unknown id, without a server, or once the remote's link is
// gone. The first message that cannot be queued ends the call, so a later one never goes out past
// a gap.
void Session::send_server(std::uint32_t id, std::span<const bv_netgame::proto::Msg> msgs) {
  auto r = remotes.find(id);
  if (r == remotes.end() || !server || !r->second.link) return;
  const ConnId link = *r->second.link;
  const Duration t = last_now;
  for (const bv_netgame::proto::Msg& msg : msgs) {
    const bool queued = bv_netgame::proto::send_on(r->second.texts, msg, [&](const std::vector<std::uint8_t>& bytes) {
      return server->send(link, bv_net::conn::Lane::ReliableOrdered, bytes, t).has_value();
    });
    if (!queued) return;
  }
}

void Session::send_game(std::uint32_t id, const bv_gameplay::msg::ServerMsg& msg) {
  const bv_netgame::proto::Msg one{bv_netgame::proto::Game{msg}};
  send_server(id, std::span(&one, 1));
}

// Takes a message already encoded once and sends the same bytes to each listed remote. An id that
// has since been removed, or whose client has not yet reported its mission loaded, is skipped. A
// failed send is ignored and does not stop the others.
void Session::send_in_game(std::span<const std::pair<std::uint32_t, ConnId>> to,
                           std::span<const std::uint8_t> bytes, Duration t) {
  if (!server) return;
  for (const auto& [id, conn] : to) {
    auto r = remotes.find(id);
    if (r != remotes.end() && r->second.in_game) (void)server->send(conn, bv_net::conn::Lane::ReliableOrdered, bytes, t);
  }
}

void Session::play_sound(std::uint32_t id, std::string_view name, std::optional<bv_assets::math::Vec3> pos) {
  const bv_netgame::proto::Msg one{bv_netgame::proto::Sound{std::string(name), pos}};
  send_server(id, std::span(&one, 1));
}

// Both messages go in one call, so the client gets the mod list ahead of the definitions, and a
// failure on the first holds back the second.
void Session::transmit_defs(std::uint32_t id, std::string_view seq) {
  const std::array<bv_netgame::proto::Msg, 2> msgs{
      bv_netgame::proto::Msg{bv_netgame::proto::Mods{hooks->gameplay_mods()}},
      bv_netgame::proto::Msg{bv_netgame::proto::Defs{std::string(seq), manifest, hooks->data_fingerprint(), hooks->def_count()}}};
  send_server(id, msgs);
}

void Session::start_replication(const fs::GameFs& files, const game::Play& play, std::uint32_t id,
                                std::string_view mission) {
  // Has to come before the send_control call below, which returns early for an id that is not in
  // this set.
  replicating.insert(id);
  const bv_netgame::proto::Msg one{bv_netgame::proto::Mission{std::string(mission), mission_hash(files, play.mission, mission)}};
  send_server(id, std::span(&one, 1));
  send_control(id);
}

// Undoes start_replication. Clearing in_game stops snapshots and in-game broadcasts until the
// client reports a loaded mission again, and the fresh ServerRep drops what was tracked for the
// old mission. Erasing control_sent lets send_control act once more for this id.
void Session::reset_replication(std::uint32_t id) {
  replicating.erase(id);
  control_sent.erase(id);
  const bv_netgame::proto::Msg one{bv_netgame::proto::ResetReplication{}};
  send_server(id, std::span(&one, 1));
  if (auto r = remotes.find(id); r != remotes.end()) {
    r->second.rep = bv_netgame::replicate::ServerRep{};
    r->second.in_game = false;
  }
}

// Strips each leading "./" and lowers ASCII case, so "././Data/Tank.cs" becomes "data/tank.cs".
std::string manifest_name(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  return bv_base::text::ascii_lower(path);
}

void Session::manifest_entry(std::string_view path) {
  std::string name = manifest_name(path);
  // Keeps the order of first insertion. Paths that differ just in case or a leading "./" count as
  // duplicates.
  if (std::find(manifest.begin(), manifest.end(), name) == manifest.end()) manifest.push_back(std::move(name));
}

// Chains one FNV-1a hash through the mission file's bytes, then through the name and bytes of each
// prop shape and terrain file the mission uses. Since every step feeds the next, the order of the
// inputs is part of the result.
std::uint64_t mission_hash(const fs::GameFs& files, const std::optional<game::MissionLoad>& mission,
                           std::string_view path) {
  std::uint64_t h = bv_base::hash::kFnv64Offset;
  // A mission file that does not resolve or cannot be read adds nothing, and the hash goes on from
  // the offset basis.
  if (files.resolve(path))
    if (auto bytes = files.read(path)) h = bv_base::hash::fnv1a64(*bytes, h);
  const std::filesystem::path parent = std::filesystem::path(std::string(path)).parent_path();
  const std::filesystem::path dir = parent.empty() ? files.root() : files.root() / parent;

  std::vector<std::string> names;
  if (mission) {
    for (const auto& [id, object] : mission->objects) {
      std::string_view field;
      if (bv_base::text::iequals(object.class_name, "prop")) field = "shape";
      else if (bv_base::text::iequals(object.class_name, "terrain")) field = "terrain_file";
      else continue;
      std::string value;  // the last field of that name
      for (const auto& [key, v] : object.fields)
        if (bv_base::text::iequals(key, field)) value = v;
      names.push_back(std::move(value));
    }
  }
  // Sorting makes the hash independent of the order of the mission's objects, and unique needs
  // equal names side by side. The comparison is case-sensitive, so "A.dts" and "a.dts" stay two
  // entries.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) {
    // The name is hashed before the lookup, so a file that is missing or unreadable still leaves
    // its name in the result.
    h = bv_base::hash::fnv1a64(bv_base::text::ascii_lower(name), h);
    if (name.empty()) continue;
    const auto found = bv_assets::find_ci(bv_assets::resolve(files.root(), dir, name));
    if (!found) continue;
    std::ifstream in(*found, std::ios::binary);
    if (!in) continue;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    h = bv_base::hash::fnv1a64(bytes, h);
  }
  return h;
}

}  // namespace bv_engine::session
