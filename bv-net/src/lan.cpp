/*
 * Packs a server description into a byte record of limited size, reads such records back, and
 * splits the tab-separated texts inside them. encode writes fixed fields, five length-prefixed
 * texts, mods, players with scores and an optional tail, and decode reads them in that order. To
 * stay within the limit, encode leaves out mods first and then players. player_text reaches both
 * encode and player_scores through player_list.
 */
#include "bv_net/lan.hpp"

#include "bv_net/msg.hpp"
#include "bv_net/packet.hpp"

#include <bv_base/result.hpp>
#include <bv_base/utf8.hpp>

namespace bv_net::lan {

using error::DecodeError;

namespace {

// Writes one length byte and then the text cut to limit. The limit must not pass 255, or the
// length byte would wrap and the reader would lose its place.
void put_short_text(std::vector<std::uint8_t>& out, std::string_view text, std::size_t limit) {
  const std::string_view cut = bv_base::utf8::prefix(text, limit);
  out.push_back(static_cast<std::uint8_t>(cut.size()));
  out.insert(out.end(), cut.begin(), cut.end());
}

// Must count exactly what put_short_text writes, because encode picks its mods by these sizes
// before writing them.
std::size_t short_text_size(std::string_view text, std::size_t limit) {
  return 1 + bv_base::utf8::prefix(text, limit).size();
}

// The largest fixed part with all five texts at their limits, an empty mod section, an empty
// player section and the longest tail: it fits, so dropping mods always makes a record fit.
constexpr std::size_t kMaxFixedAndTexts = 23 + (1 + 24) + (1 + 48) + (1 + 32) + (1 + 64) + (1 + 64);
// 260 bytes of fixed part and texts, 1 for the mod count, 2 for the empty player section and 21
// for the tail make 284.
static_assert(kMaxFixedAndTexts + 1 + 2 + (1 + 16 + 4) <= kMaxInfoBytes);

}  // namespace

std::string ModRef::label() const { return version.empty() ? name : name + " " + version; }

std::vector<std::uint8_t> ServerInfo::encode() const {
  std::vector<std::uint8_t> out;
  out.reserve(kMaxInfoBytes);
  packet::put_u8(out, 3);
  packet::put_u64(out, instance_id);
  packet::put_u64(out, build_id);
  packet::put_u8(out, players);
  packet::put_u8(out, max_players);
  packet::put_u8(out, bots);
  // Bit 0 is password, bit 1 dedicated, bit 2 modded. Having mods sets bit 2 even when none of
  // them fit below.
  packet::put_u8(out, static_cast<std::uint8_t>((password ? 1 : 0) | (dedicated ? 2 : 0) |
                                                ((modded || !mods.empty()) ? 4 : 0)));
  packet::put_u16(out, cpu_mhz);
  put_short_text(out, game_type, 24);
  put_short_text(out, name, 48);
  put_short_text(out, mission_type, 32);
  put_short_text(out, mission, 64);
  put_short_text(out, extra, 64);

  std::vector<std::uint8_t> tail;
  // Left out when all three fields are empty or zero; decode accepts a record that ends before the
  // tail. It is built this early because its size limits the mods and players written ahead of it.
  if (!version.empty() || protocol_min != 0 || protocol_max != 0) {
    put_short_text(tail, version, 16);
    packet::put_u16(tail, protocol_min);
    packet::put_u16(tail, protocol_max);
  }
  // Mods: as many as fit 140 bytes and 255 entries, then fewer until the description without
  // players fits the reply: a longer record would reach browsers cut, and so undecodable.
  // Without mods the fixed part, the texts and the tail always fit (see kMaxFixedAndTexts).
  std::size_t mod_bytes = 1;
  std::size_t mod_count = 0;
  std::vector<std::size_t> entry_sizes;
  for (const auto& m : mods) {
    if (mod_count == 255) break;
    const std::size_t entry = short_text_size(m.name, 24) + short_text_size(m.version, 12) + 8;
    // A full-size entry takes 25 + 13 + 8 = 46 bytes, so three fit (1 + 3 * 46 = 139) and a fourth
    // does not. The first entry that is too big ends the list, so later ones are not tried.
    if (mod_bytes + entry > 140) break;
    mod_bytes += entry;
    entry_sizes.push_back(entry);
    ++mod_count;
  }
  const std::size_t player_floor = 2;  // empty player text and a zero score count
  while (mod_count > 0 && out.size() + mod_bytes + player_floor + tail.size() > kMaxInfoBytes) {
    --mod_count;
    mod_bytes -= entry_sizes[mod_count];
  }
  packet::put_u8(out, static_cast<std::uint8_t>(mod_count));
  for (std::size_t i = 0; i < mod_count; ++i) {
    put_short_text(out, mods[i].name, 24);
    put_short_text(out, mods[i].version, 12);
    packet::put_u64(out, mods[i].hash);
  }

  const std::size_t used = out.size() + 2 + tail.size();
  const std::size_t budget = used >= kMaxInfoBytes ? 0 : kMaxInfoBytes - used;

  std::string joined;
  std::size_t taken = 0;
  for (const auto& [player, detail] : player_list()) {
    std::string next = joined;
    if (taken > 0) next += '\t';
    next += player;
    next += '\t';
    next += detail;
    // Each player costs its text plus 2 bytes of score. One that would pass the budget, or the 255
    // a length byte can hold, is left out whole along with those after it, so scores stay matched
    // to players by position.
    if (next.size() > 255 || next.size() + 2 * (taken + 1) > budget) break;
    joined = std::move(next);
    ++taken;
  }
  put_short_text(out, joined, 255);
  packet::put_u8(out, static_cast<std::uint8_t>(taken));
  // Missing scores go out as 0, giving one score for each player sent. A negative score travels as
  // two's complement: -5 is written as 65531 and decode casts it back.
  for (std::size_t i = 0; i < taken; ++i)
    packet::put_u16(out, static_cast<std::uint16_t>(i < scores.size() ? scores[i] : 0));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Format 1 has neither mods nor scores, format 2 has scores, and format 3, the one encode writes,
// has both. The tail may follow any of them.
error::Decoded<ServerInfo> ServerInfo::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return tl::unexpected(DecodeError::end(1));
  const std::uint8_t format = bytes[0];
  if (format < 1 || format > 3) return tl::unexpected(DecodeError::invalid("server info format"));
  if (bytes.size() < 21) return tl::unexpected(DecodeError::end(21));
  packet::ByteReader r(bytes.subspan(1));
  ServerInfo info;
  const auto instance = BV_TRY(r.u64());
  const auto build = BV_TRY(r.u64());
  const auto players = BV_TRY(r.u8());
  const auto max_players = BV_TRY(r.u8());
  const auto bots = BV_TRY(r.u8());
  const auto flags = BV_TRY(r.u8());
  const auto cpu = BV_TRY(r.u16());
  info.instance_id = instance;
  info.build_id = build;
  info.players = players;
  info.max_players = max_players;
  info.bots = bots;
  info.password = (flags & 1) != 0;
  info.dedicated = (flags & 2) != 0;
  info.modded = (flags & 4) != 0;
  info.cpu_mhz = cpu;
  for (std::string* text :
       {&info.game_type, &info.name, &info.mission_type, &info.mission, &info.extra}) {
    auto t = BV_TRY(r.str());
    *text = std::move(t);
  }
  if (format == 3) {
    const auto count = BV_TRY(r.u8());
    for (std::uint8_t i = 0; i < count; ++i) {
      auto mod_name = BV_TRY(r.str());
      auto mod_version = BV_TRY(r.str());
      const auto hash = BV_TRY(r.u64());
      info.mods.push_back(ModRef{std::move(mod_name), std::move(mod_version), hash});
    }
  }
  auto player_text = BV_TRY(r.str());
  info.player_text = std::move(player_text);
  if (format >= 2) {
    const auto count = BV_TRY(r.u8());
    for (std::uint8_t i = 0; i < count; ++i) {
      const auto score = BV_TRY(r.u16());
      info.scores.push_back(static_cast<std::int16_t>(score));
    }
  }
  if (r.remaining() == 0) return info;
  auto version = BV_TRY(r.str());
  const auto min = BV_TRY(r.u16());
  const auto max = BV_TRY(r.u16());
  info.version = std::move(version);
  info.protocol_min = min;
  info.protocol_max = max;
  return info;
}

// Fields alternate between name and detail: "a\tx\tb" gives (a, x) and (b, empty).
std::vector<std::pair<std::string, std::string>> ServerInfo::player_list() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (player_text.empty()) return out;
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = player_text.find('\t', start);
    // Without a further tab the length is npos - start, which substr clamps to the end of the
    // text.
    fields.emplace_back(player_text.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  for (std::size_t i = 0; i < fields.size(); i += 2)
    out.emplace_back(fields[i], i + 1 < fields.size() ? fields[i + 1] : std::string());
  return out;
}

std::vector<std::tuple<std::string, std::string, std::int32_t>> ServerInfo::player_scores() const {
  std::vector<std::tuple<std::string, std::string, std::int32_t>> out;
  auto pairs = player_list();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    out.emplace_back(std::move(pairs[i].first), std::move(pairs[i].second),
                     i < scores.size() ? scores[i] : 0);
  }
  return out;
}

// Returns the tab-separated field with zero-based index n, or an empty string if there are too
// few. For "a\tb\tc" and n = 1, one tab is skipped, start becomes 2 and the result is "b".
std::string field(std::string_view text, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t tab = text.find('\t', start);
    if (tab == std::string_view::npos) return {};
    start = tab + 1;
  }
  return std::string(text.substr(start, text.find('\t', start) - start));
}

// With no tab, find gives npos and the whole text is returned; world and map are then empty.
std::string ServerInfo::platform() const { return mission.substr(0, mission.find('\t')); }
std::string ServerInfo::world() const { return field(mission, 1); }
std::string ServerInfo::map() const { return field(mission, 2); }

}  // namespace bv_net::lan
