/*
 * Builds the description a server gives to those who query it and installs it in the endpoint.
 * server_info gathers preferences, game rules and host facts into one record, and refresh encodes
 * that record into the endpoint's config, from which the server answers info queries. The stored
 * bytes are a snapshot, so refresh has to run again before a change shows. The processor speed and
 * process hash are worked out once per process and reused.
 */
#include "bv_net/server_desc.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "bv_base/text.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/rng.hpp"

namespace bv_net::server_desc {

namespace {

using bv_base::text::is_space;
using bv_base::text::trim;

// /proc/cpuinfo runs to a few hundred kilobytes on large machines; more is not cpuinfo.
constexpr std::size_t kMaxCpuinfoBytes = 4u << 20;

std::uint16_t read_cpu_mhz() {
  std::ifstream in("/proc/cpuinfo", std::ios::binary);
  if (!in) return kDefaultCpuMhz;
  std::string text;
  std::array<char, 8192> chunk{};
  // The last read usually comes up short and sets the fail state, so the loop tests gcount instead
  // of the stream; otherwise the tail of the text would be lost.
  while (text.size() < kMaxCpuinfoBytes && in.read(chunk.data(), chunk.size()).gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  return cpu_mhz_from_text(text);
}

std::uint64_t hash_process_id() {
  // Fresh keys for each process make the hash differ between runs even when the system reuses a
  // process id.
  auto keys = rng::Rng::from_entropy();
  const std::uint64_t k0 = keys.next_u64();
  const std::uint64_t k1 = keys.next_u64();
  const auto pid = static_cast<std::uint32_t>(::getpid());
  const std::array<std::uint8_t, 4> bytes = {
      static_cast<std::uint8_t>(pid), static_cast<std::uint8_t>(pid >> 8),
      static_cast<std::uint8_t>(pid >> 16), static_cast<std::uint8_t>(pid >> 24)};
  return rng::siphash13(k0, k1, bytes);
}

}  // namespace

// Accepts leading spaces, one sign and then digits, ignoring whatever follows: "16 slots" gives
// 16. Text without digits and negative numbers give 0.
std::uint8_t parse_max_players(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    // Capping at 256 on each digit keeps long input from overflowing while still marking it as too
    // large: "300" goes 3, 30, 256 and is returned as 255.
    value = std::min(value * 10 + static_cast<unsigned>(text[i] - '0'), 256u);
  }
  if (!digits || negative) return 0;
  return static_cast<std::uint8_t>(std::min(value, 255u));
}

std::int16_t round_score(std::optional<double> score) {
  if (!score || std::isnan(*score)) return 0;
  const double r = std::round(*score);
  // The limits are tested before the cast, because converting an out-of-range double to an integer
  // is undefined. Halves round away from zero, so -2.5 becomes -3.
  if (r >= 32767.0) return 32767;
  if (r <= -32768.0) return -32768;
  return static_cast<std::int16_t>(r);
}

// Counts tab-separated fields two by two, rounding up: three tabs make four fields and two pairs,
// while a lone trailing field still counts as a pair.
std::size_t pair_count(std::string_view players) {
  if (players.empty()) return 0;
  const auto fields = static_cast<std::size_t>(std::count(players.begin(), players.end(), '\t')) + 1;
  return (fields + 1) / 2;
}

// Returns the highest "cpu MHz" value among the lines, skipping those that do not parse, or the
// default when none does.
std::uint16_t cpu_mhz_from_text(std::string_view cpuinfo) {
  std::optional<double> best;
  while (!cpuinfo.empty()) {
    const std::size_t eol = cpuinfo.find('\n');
    std::string_view line = cpuinfo.substr(0, eol);
    cpuinfo.remove_prefix(eol == std::string_view::npos ? cpuinfo.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 7 || !line.starts_with("cpu MHz")) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    value = trim(value.substr(0, value.find(':')));
    double mhz = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), mhz);
    // The whole value must be a number, so trailing text rejects the line. NaN is refused because
    // it would defeat the comparison below and the clamp.
    if (ec != std::errc() || end != value.data() + value.size() || std::isnan(mhz)) continue;
    if (!best || mhz > *best) best = mhz;
  }
  if (!best) return kDefaultCpuMhz;
  // Clamping first keeps the cast in range; the fraction is then cut off, so 2399.9 gives 2399.
  return static_cast<std::uint16_t>(std::clamp(*best, 1.0, 65535.0));
}

std::uint16_t cpu_mhz() {
  static const std::uint16_t value = read_cpu_mhz();
  return value;
}

std::uint64_t process_id() {
  static const std::uint64_t value = hash_process_id();
  return value;
}

std::uint64_t instance_id(std::optional<std::uint16_t> port, std::uint64_t process_hash) {
  const std::uint64_t p = port.value_or(0);
  // Setting the lowest bit guarantees a nonzero id. A missing port counts as port 0.
  return ((p * 0x9E3779B97F4A7C15ull) ^ process_hash) | 1u;
}

lan::ServerInfo server_info(const DescriptionSources& sources) {
  lan::ServerInfo info;
  info.game_type = kGameType;
  info.name = sources.pref("server.name");
  // Without rules, the mission, player and score fields keep their defaults.
  if (auto rules = sources.rules()) {
    info.mission_type = std::move(rules->mission_type);
    info.mission = std::move(rules->mission);
    info.extra = std::move(rules->extra);
    info.player_text = std::move(rules->players);
    info.dedicated = rules->dedicated;
    // The sum saturates instead of wrapping, since a wrapped total could report a nearly empty
    // server.
    const std::uint64_t total =
        rules->clients > UINT64_MAX - rules->bots ? UINT64_MAX : rules->clients + rules->bots;
    info.players = static_cast<std::uint8_t>(std::min<std::uint64_t>(total, 255));
    info.bots = static_cast<std::uint8_t>(std::min<std::uint64_t>(rules->bots, 255));
    // Scores travel only when they line up with the player pairs.
    if (rules->scores.size() == pair_count(info.player_text)) {
      // A missing score is sent as 0 rather than skipped, so later scores stay beside their
      // players.
      for (const auto& s : rules->scores) info.scores.push_back(round_score(s));
    }
  }
  info.mods = sources.gameplay_mods();
  info.version = kVersion;
  info.instance_id = instance_id(sources.server_port(), process_id());
  info.build_id = sources.build_id().value_or(packet::kBuildId);
  info.protocol_min = packet::kProtocol;
  info.protocol_max = packet::kProtocol;
  info.cpu_mhz = cpu_mhz();
  // Only whether a password is set goes out, never its text.
  info.password = !sources.pref("server.password").empty();
  info.modded = false;
  info.max_players = parse_max_players(sources.pref("server.max_players"));
  return info;
}

void refresh(server::Server* endpoint, const DescriptionSources& sources, bool allow_connections) {
  if (endpoint == nullptr) return;
  if (allow_connections) {
    endpoint->config().info = server_info(sources).encode();
  } else {
    // With no info stored, the server leaves info queries unanswered.
    endpoint->config().info.reset();
  }
}

}  // namespace bv_net::server_desc
