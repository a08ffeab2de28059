// The description a hosting engine publishes: built from the preferences, the rules server, the
// installed gameplay mods and the server socket, and handed to the server endpoint, which
// answers browsers' and masters' description queries with it.
//
// The engine plugs in through DescriptionSources; nothing here reads engine state directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_net/lan.hpp"
#include "bv_net/server.hpp"

namespace bv_net::server_desc {

inline constexpr std::string_view kGameType = "OpenBV";
inline constexpr std::string_view kVersion = "0.4.3";
inline constexpr std::uint16_t kDefaultCpuMhz = 2000;

// What the running rules server tells about the game.
struct RulesView {
  std::uint64_t clients = 0;
  std::uint64_t bots = 0;
  // One per client, then one per bot; none where an id has no score record.
  std::vector<std::optional<double>> scores;
  std::string mission_type;
  std::string mission;  // platform, tab, world number, tab, map name
  std::string players;  // tab-separated name and detail pairs
  std::string extra;
  bool dedicated = false;
};

class DescriptionSources {
 public:
  virtual ~DescriptionSources() = default;
  // A preference as text; empty when absent. Keys: "server.name", "server.max_players",
  // "server.password".
  virtual std::string pref(std::string_view key) const = 0;
  // None while no rules server runs.
  virtual std::optional<RulesView> rules() const = 0;
  // The installed mods that affect gameplay, in registry order.
  virtual std::vector<lan::ModRef> gameplay_mods() const = 0;
  // Local port of the session's server socket; none without one.
  virtual std::optional<std::uint16_t> server_port() const = 0;
  // The engine's build identifier setting; none to use the program's own.
  virtual std::optional<std::uint64_t> build_id() const = 0;
};

// The description of the running server. Reads only.
lan::ServerInfo server_info(const DescriptionSources& sources);

// Publishes the encoded description on the endpoint while connections are allowed, and removes
// it (so queries go unanswered) while they are not. Nothing without an endpoint.
void refresh(server::Server* endpoint, const DescriptionSources& sources, bool allow_connections);

// The player limit from the preference text: leading white space, an optional sign, decimal
// digits up to the first other character; negative or digit-less gives 0, above 255 gives 255.
std::uint8_t parse_max_players(std::string_view text);
// Nearest integer (halves away from zero), clamped to the 16-bit range; none and NaN give 0.
std::int16_t round_score(std::optional<double> score);
// The (name, detail) pairs of a players text: tab-separated fields halved, rounded up.
std::size_t pair_count(std::string_view players);

// The processor clock in MHz from /proc/cpuinfo text: the largest "cpu MHz" value, clamped to
// 1..65535 with the fraction dropped; 2000 without any.
std::uint16_t cpu_mhz_from_text(std::string_view cpuinfo);
// The processor clock of this machine, read once per process (2000 when unreadable).
std::uint16_t cpu_mhz();
// The process id hashed under random keys, once per process: differs between runs.
std::uint64_t process_id();
// (port x 0x9E3779B97F4A7C15, wrapped) XOR the process hash, lowest bit set; port 0 without a
// server socket.
std::uint64_t instance_id(std::optional<std::uint16_t> port, std::uint64_t process_hash);

}  // namespace bv_net::server_desc
