// The server description a game server hands out in LAN replies and that master servers keep
// and publish. Its byte format (little-endian; a short text is one length byte and that many
// bytes of UTF-8, cut on a character boundary when encoding):
//
//  0  u8 format (3 written; 1, 2, 3 read) | 1 u64 instance id | 9 u64 build id |
//  17 u8 players | 18 u8 max players | 19 u8 bots | 20 u8 flags (1 password, 2 dedicated,
//  4 modded) | 21 u16 cpu MHz | 23 texts: game type (24), name (48), mission type (32),
//  mission (64), extra (64) | format 3: u8 mod count, each: name (24), version (12), u64 hash |
//  player text (255) | formats 2, 3: u8 score count, i16 scores |
//  tail when version or protocol bounds are set: version (16), u16 min, u16 max
//
// Players are left out, then mods, so that the whole description stays within 371 bytes (the
// fixed part, the texts and the tail always fit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bv_net/error.hpp"
#include "bv_net/packet.hpp"

namespace bv_net::lan {

// A description fits the payload of one LAN reply.
inline constexpr std::size_t kMaxInfoBytes = packet::kMaxInfoPayload;

struct ModRef {
  std::string name;
  std::string version;  // may be empty
  std::uint64_t hash = 0;
  // "name version", or the name alone when the version is empty.
  std::string label() const;
  friend bool operator==(const ModRef&, const ModRef&) = default;
};

struct ServerInfo {
  std::string game_type;
  std::string name;
  std::string mission_type;
  std::string mission;  // platform, world and map joined by tabs
  std::string extra;
  std::string player_text;  // tab-separated: name, detail, name, detail, ...
  std::vector<std::int16_t> scores;
  std::vector<ModRef> mods;
  std::string version;
  std::uint64_t instance_id = 0;
  std::uint64_t build_id = 0;
  std::uint16_t protocol_min = 0;
  std::uint16_t protocol_max = 0;
  std::uint16_t cpu_mhz = 0;
  bool password = false;
  bool dedicated = false;
  bool modded = false;
  std::uint8_t players = 0;
  std::uint8_t max_players = 0;
  std::uint8_t bots = 0;

  // Format 3, always at most 371 bytes: players, then trailing mods are left out to fit.
  std::vector<std::uint8_t> encode() const;
  // Fails only on the format byte ("server info format") or on missing bytes (End).
  [[nodiscard]] static error::Decoded<ServerInfo> decode(std::span<const std::uint8_t> bytes);

  std::vector<std::pair<std::string, std::string>> player_list() const;
  // Each pair of player_list with the score at the same position (0 where scores is shorter).
  std::vector<std::tuple<std::string, std::string, std::int32_t>> player_scores() const;
  std::string platform() const;
  std::string world() const;
  std::string map() const;

  friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
};

// The n-th tab-separated field (from 0), empty when there are fewer fields.
std::string field(std::string_view text, std::size_t n);

}  // namespace bv_net::lan
