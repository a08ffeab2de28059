/*
 * Converts the game's network messages to bit-packed bytes and back. encode_on writes an 8-bit tag
 * and lets Encoder add the body; decode_on has decode_body read the tag and rebuild the matching
 * struct, so both sides must agree on field order and widths. A failed read ends the decode with
 * its error instead of a half-filled message. The TextTx and TextRx arguments serve the Game
 * messages; encode and decode use a fresh one per call. ConnectArgs is a plain list of texts with
 * no tag.
 */
#include "bv_netgame/proto.hpp"

#include <algorithm>
#include <bit>

#include "bv_base/result.hpp"
#include "bv_gameplay/wire.hpp"

namespace bv_netgame::proto {

namespace {

using bv_net::bits::BitReader;
using bv_net::bits::BitWriter;
using bv_net::error::DecodeError;
using bv_net::error::Decoded;
using bv_net::msg::get_count;
using bv_net::msg::get_str;
using bv_net::msg::put_str;
using bv_net::msg::TextRx;
using bv_net::msg::TextTx;

// Kept as 64 bits so std::min can compare it with the varint before narrowing; both arguments must
// have the same type.
constexpr std::uint64_t kU32Max = 0xFFFFFFFFu;
// These bound the memory reserved up front, not the number of entries a list may hold.
constexpr std::size_t kModsReserve = 64;
constexpr std::size_t kConnectArgsReserve = 16;

// Numbers that must not wrap read as the largest u32; ids and ticks keep their low 32 bits.
[[nodiscard]] Decoded<std::uint32_t> get_saturated(BitReader& r) {
  const auto v = BV_TRY(r.read_varint());
  // 4294967301 comes back as 4294967295, where a plain cast would turn it into 5.
  return static_cast<std::uint32_t>(std::min(v, kU32Max));
}
[[nodiscard]] Decoded<std::uint32_t> get_low32(BitReader& r) {
  const auto v = BV_TRY(r.read_varint());
  return static_cast<std::uint32_t>(v);
}

// Writes the body alone; the tag is already in w when std::visit picks an overload. A type added
// to the variant needs an overload here, or the visit does not compile.
struct Encoder {
  BitWriter& w;
  TextTx& tx;
  void operator()(const Cmd& m) { bv_gameplay::wire::put_client_cmd(w, m.cmd); }
  void operator()(const Game& m) { bv_gameplay::wire::put_server_msg(w, tx, m.msg); }
  void operator()(const Defs& m) {
    put_str(w, m.seq);
    // The count precedes the entries because nothing marks the end of the list.
    w.write_varint(m.files.size());
    for (const auto& f : m.files) put_str(w, f);
    w.write_bits(m.fingerprint, 64);
    w.write_varint(m.def_count);
  }
  void operator()(const DefsLoaded& m) { put_str(w, m.seq); }
  void operator()(const Mission& m) {
    put_str(w, m.path);
    w.write_bits(m.hash, 64);
  }
  void operator()(const MissionLoaded&) {}
  void operator()(const ResetReplication&) {}
  void operator()(const Sound& m) {
    put_str(w, m.name);
    // This bit tells the decoder whether three floats follow or the message ends here.
    w.write_bool(m.pos.has_value());
    if (!m.pos) return;
    for (int i = 0; i < 3; ++i) w.write_bits(std::bit_cast<std::uint32_t>((*m.pos)[i]), 32);
  }
  void operator()(const RepMsg& m) {
    w.write_varint(m.tick);
    rep::encode(m.rep, w);
  }
  void operator()(const Pings& m) {
    w.write_varint(m.pings.size());
    for (const auto& [client, ping] : m.pings) {
      w.write_varint(client);
      w.write_varint(ping);
    }
  }
  void operator()(const Scores& m) {
    w.write_varint(m.scores.size());
    for (const auto& [client, kda] : m.scores) {
      w.write_varint(client);
      w.write_varint(kda.kills);
      w.write_varint(kda.deaths);
      w.write_varint(kda.assists);
    }
  }
  void operator()(const Mods& m) {
    w.write_varint(m.mods.size());
    for (const auto& mod : m.mods) {
      put_str(w, mod.name);
      put_str(w, mod.version);
      w.write_bits(mod.hash, 64);
    }
  }
};

[[nodiscard]] Decoded<Msg::Variant> decode_body(BitReader& r, TextRx& rx) {
  const auto tag = static_cast<std::uint8_t>(BV_TRY(r.read_bits(8)));
  // Tag 7 is unassigned, so it fails in the default branch just as 13 does.
  switch (tag) {
    case 0: {
      auto cmd = BV_TRY(bv_gameplay::wire::get_client_cmd(r));
      return Cmd{std::move(cmd)};
    }
    case 1: {
      auto msg = BV_TRY(bv_gameplay::wire::get_server_msg(r, rx));
      return Game{std::move(msg)};
    }
    case 2: {
      Defs m;
      m.seq = BV_TRY(get_str(r));
      const auto n = BV_TRY(get_count(r));
      m.files.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) {
        auto file = BV_TRY(get_str(r));
        m.files.push_back(std::move(file));
      }
      m.fingerprint = BV_TRY(r.read_bits(64));
      m.def_count = BV_TRY(get_low32(r));
      return m;
    }
    case 3: {
      DefsLoaded m;
      m.seq = BV_TRY(get_str(r));
      return m;
    }
    case 4: {
      Mission m;
      m.path = BV_TRY(get_str(r));
      m.hash = BV_TRY(r.read_bits(64));
      return m;
    }
    case 5:
      return MissionLoaded{};
    case 6:
      return ResetReplication{};
    case 8: {
      Sound m;
      m.name = BV_TRY(get_str(r));
      if (BV_TRY(r.read_bool())) {
        bv_assets::math::Vec3 p;
        for (int i = 0; i < 3; ++i) {
          p[i] = std::bit_cast<float>(static_cast<std::uint32_t>(BV_TRY(r.read_bits(32))));
        }
        m.pos = p;
      }
      return m;
    }
    case 9: {
      RepMsg m;
      m.tick = BV_TRY(get_low32(r));
      m.rep = BV_TRY(rep::decode(r));
      return m;
    }
    case 10: {
      Pings m;
      const auto n = BV_TRY(get_count(r));
      m.pings.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) {
        const auto client = BV_TRY(get_low32(r));
        // An oversized ping stays at the largest value; cut to its low bits it could look small.
        const auto ping = BV_TRY(get_saturated(r));
        m.pings.emplace_back(client, ping);
      }
      return m;
    }
    case 11: {
      Scores m;
      const auto n = BV_TRY(get_count(r));
      m.scores.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) {
        const auto client = BV_TRY(get_saturated(r));
        Kda kda;
        kda.kills = BV_TRY(get_saturated(r));
        kda.deaths = BV_TRY(get_saturated(r));
        kda.assists = BV_TRY(get_saturated(r));
        m.scores.emplace_back(client, kda);
      }
      return m;
    }
    case 12: {
      Mods m;
      const auto n = BV_TRY(get_count(r));
      // A count of 1000 reserves 64 slots and the vector grows as entries are read, so a large
      // count alone does not claim much memory.
      m.mods.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, kModsReserve)));
      for (std::uint64_t i = 0; i < n; ++i) {
        bv_net::lan::ModRef mod;
        mod.name = BV_TRY(get_str(r));
        mod.version = BV_TRY(get_str(r));
        mod.hash = BV_TRY(r.read_bits(64));
        m.mods.push_back(std::move(mod));
      }
      return m;
    }
    default:
      return tl::unexpected(DecodeError::unknown_kind(tag));
  }
}

}  // namespace

std::vector<std::uint8_t> Msg::encode_on(TextTx& tx) const {
  auto w = BitWriter::with_capacity(64);
  // Indexed by the alternative's position in the variant, not by tag: position 6 gives tag 6, but
  // position 7 gives 8 and position 11 gives 12. The order must follow the variant, and the
  // numbers must match the cases in decode_body.
  static constexpr std::uint8_t kTags[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};
  w.write_bits(kTags[body.index()], 8);
  std::visit(Encoder{w, tx}, body);
  return w.finish();
}

// The text state lasts for this one call, so nothing in it carries over to the next message;
// decode likewise starts from a fresh TextRx.
std::vector<std::uint8_t> Msg::encode() const {
  TextTx tx;
  return encode_on(tx);
}

Decoded<Msg> Msg::decode_on(std::span<const std::uint8_t> bytes, TextRx& rx) {
  BitReader r(bytes);
  auto body = BV_TRY(decode_body(r, rx));
  return Msg{std::move(body)};
}

Decoded<Msg> Msg::decode(std::span<const std::uint8_t> bytes) {
  TextRx rx;
  return decode_on(bytes, rx);
}

std::vector<std::uint8_t> ConnectArgs::encode() const {
  BitWriter w;
  w.write_varint(texts.size());
  for (const auto& t : texts) put_str(w, t);
  return w.finish();
}

Decoded<ConnectArgs> ConnectArgs::decode(std::span<const std::uint8_t> bytes) {
  BitReader r(bytes);
  const auto n = BV_TRY(get_count(r));
  ConnectArgs args;
  // Reserves at most 16 slots, then grows as texts are read.
  args.texts.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, kConnectArgsReserve)));
  for (std::uint64_t i = 0; i < n; ++i) {
    auto text = BV_TRY(get_str(r));
    args.texts.push_back(std::move(text));
  }
  return args;
}

}  // namespace bv_netgame::proto
