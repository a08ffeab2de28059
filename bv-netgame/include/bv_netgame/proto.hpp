// Session messages: everything a server and a remote client exchange in the reliable lanes.
//
// One bit stream, padded to a whole byte: the tag byte, then
//   0  Cmd               a client command (gameplay wire form, no text table)
//   1  Game              a server message through the link's text table
//   2  Defs              text seq | varint file count, texts | 64 bits fingerprint |
//                        varint def_count
//   3  DefsLoaded        text seq
//   4  Mission           text path | 64 bits hash
//   5  MissionLoaded     -
//   6  ResetReplication  -
//   8  Sound             text name | 1 bit position present | 3 x 32-bit float
//   9  Rep               varint tick | one replicated record
//   10 Pings             varint count | per pair varint client id, varint ping
//   11 Scores            varint count | per entry varint client id, kills, deaths, assists
//   12 Mods              varint count | per mod text name, text version, 64 bits hash
// Tag 7 and tags above 12 are unknown. Lists counts may not exceed the whole bytes left;
// bits after the last field are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bv_assets/math.hpp"
#include "bv_netgame/rep.hpp"
#include "bv_gameplay/msg.hpp"
#include "bv_net/error.hpp"
#include "bv_net/lan.hpp"
#include "bv_net/msg.hpp"

namespace bv_netgame::proto {

struct Kda {
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t assists = 0;
  friend bool operator==(const Kda&, const Kda&) = default;
};

struct Cmd {
  bv_gameplay::msg::ClientCmd cmd;
  friend bool operator==(const Cmd&, const Cmd&) = default;
};
struct Game {
  bv_gameplay::msg::ServerMsg msg;
  friend bool operator==(const Game&, const Game&) = default;
};
struct Defs {
  std::string seq;
  std::vector<std::string> files;
  std::uint64_t fingerprint = 0;
  std::uint32_t def_count = 0;
  friend bool operator==(const Defs&, const Defs&) = default;
};
struct DefsLoaded {
  std::string seq;
  friend bool operator==(const DefsLoaded&, const DefsLoaded&) = default;
};
struct Mission {
  std::string path;
  std::uint64_t hash = 0;
  friend bool operator==(const Mission&, const Mission&) = default;
};
struct MissionLoaded {
  friend bool operator==(const MissionLoaded&, const MissionLoaded&) = default;
};
struct ResetReplication {
  friend bool operator==(const ResetReplication&, const ResetReplication&) = default;
};
struct Sound {
  std::string name;
  std::optional<bv_assets::math::Vec3> pos;  // absent: not positional
  friend bool operator==(const Sound&, const Sound&) = default;
};
struct RepMsg {
  std::uint32_t tick = 0;
  rep::Rep rep;
  friend bool operator==(const RepMsg&, const RepMsg&) = default;
};
struct Pings {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pings;  // client id, ping ms
  friend bool operator==(const Pings&, const Pings&) = default;
};
struct Scores {
  std::vector<std::pair<std::uint32_t, Kda>> scores;  // client id, its score
  friend bool operator==(const Scores&, const Scores&) = default;
};
struct Mods {
  std::vector<bv_net::lan::ModRef> mods;
  friend bool operator==(const Mods&, const Mods&) = default;
};

struct Msg {
  using Variant = std::variant<Cmd, Game, Defs, DefsLoaded, Mission, MissionLoaded,
                               ResetReplication, Sound, RepMsg, Pings, Scores, Mods>;
  Variant body;

  // The texts of a Game message go through `tx`: known ones by reference, new ones entered.
  [[nodiscard]] std::vector<std::uint8_t> encode_on(bv_net::msg::TextTx& tx) const;
  // With a fresh, empty table.
  [[nodiscard]] std::vector<std::uint8_t> encode() const;
  [[nodiscard]] static bv_net::error::Decoded<Msg> decode_on(std::span<const std::uint8_t> bytes,
                                                            bv_net::msg::TextRx& rx);
  [[nodiscard]] static bv_net::error::Decoded<Msg> decode(std::span<const std::uint8_t> bytes);

  friend bool operator==(const Msg&, const Msg&) = default;
};

// Encodes `msg` on the link's table and hands the bytes to `send`, which returns whether the
// link queued them. A refused message takes back the table entries it made, so the sender's
// table never runs ahead of what the receiver will read.
template <typename Send>
bool send_on(bv_net::msg::TextTx& tx, const Msg& msg, Send&& send) {
  const auto mark = tx.checkpoint();
  const bool queued = send(msg.encode_on(tx));
  if (!queued) tx.rollback(mark);
  return queued;
}

// The texts a client puts into its connect request: player name, team, tank.
struct ConnectArgs {
  std::vector<std::string> texts;

  [[nodiscard]] std::vector<std::uint8_t> encode() const;
  [[nodiscard]] static bv_net::error::Decoded<ConnectArgs> decode(
      std::span<const std::uint8_t> bytes);
  friend bool operator==(const ConnectArgs&, const ConnectArgs&) = default;
};

}  // namespace bv_netgame::proto
