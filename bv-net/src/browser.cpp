/*
 * Searches for game servers on the LAN or through master servers and turns the answers into
 * display rows. query_lan or query_master starts a run and sends the first requests; poll must
 * then be called repeatedly, since it reads the socket, repeats requests on a schedule and ends
 * the run. Pages from a master supply addresses to query, and info replies are merged into the
 * server list. QueryState holds both the run and the browser, which is made on first use and
 * shared by the two kinds of query.
 */
#include "bv_net/browser.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_net/master.hpp"
#include "bv_net/packet.hpp"

namespace bv_net::browser {

namespace {

// Times since the start of the query, not gaps between sends. The last LAN resend at 700 ms leaves
// 800 ms for replies before the query ends at 1500 ms; the last master resend leaves 700 ms.
constexpr std::array<Duration, 2> kLanResends = {Duration::from_millis(300),
                                                 Duration::from_millis(700)};
constexpr std::array<Duration, 4> kMasterResends = {
    Duration::from_millis(400), Duration::from_millis(900), Duration::from_millis(1600),
    Duration::from_millis(2300)};
constexpr Duration kLanQueryEnd = Duration::from_millis(1500);
constexpr Duration kMasterQueryEnd = Duration::from_secs(3);

void start(QueryState& state, QueryMode mode, Duration now) {
  state.status = mode == QueryMode::Lan ? "Querying LAN servers" : "Querying master server";
  state.query_state = QueryRun::Running;
  state.query_start = now;
  state.resends = 0;
  state.query_mode = mode;
}

// Takes one page of a master's list: new addresses are remembered and queried, then the next page
// is requested, so the pages are fetched one after another.
void on_list_page(lan::LanBrowser& b, const master::ListPage& page, const SocketAddr& from,
                  Duration now) {
  auto m = std::find_if(b.masters.begin(), b.masters.end(), [&](const lan::MasterEntry& e) {
    return e.addr == from && e.nonce == page.nonce;
  });
  // Both address and nonce must match, so a page answering an earlier master query is dropped once
  // query_master has drawn new nonces.
  if (m == b.masters.end()) return;
  const auto master_index = static_cast<std::size_t>(m - b.masters.begin());
  // Page 255 stays at 255; wrapping to 0 would request the first page again.
  const std::uint8_t following = page.page == 255 ? 255 : static_cast<std::uint8_t>(page.page + 1);
  m->next_page = std::max(m->next_page, following);

  // Holds just the addresses not known before. If one page lists A and B and the next lists B and
  // C, the second one queries C alone.
  std::vector<SocketAddr> fresh;
  for (const auto& a : page.addrs) {
    if (b.known.size() >= lan::kMaxKnown) break;
    if (std::find(b.known.begin(), b.known.end(), a) != b.known.end()) continue;
    b.known.push_back(a);
    fresh.push_back(a);
  }
  for (const auto& a : fresh) {
    // The master is asked to introduce this client to public addresses only; the others are still
    // queried directly below.
    if (!lan::is_public(a)) continue;
    const auto intro =
        master::MasterPacket(master::Introduce{master::kVersion, b.rng.next_u64(), a}).encode();
    (void)b.socket->send_to(intro, from);
  }
  b.query(fresh, now);
  if (following < page.pages) b.request_page(master_index, following);
}

// Adds a reply as a new row or updates the row it belongs to. When the list is full, new servers
// are dropped but existing rows still update.
void merge(lan::LanBrowser& b, lan::LanServer found) {
  const std::uint64_t instance = found.info.instance_id;
  auto same = std::find_if(b.servers.begin(), b.servers.end(), [&](const lan::LanServer& s) {
    // The instance id joins replies that one server sends from several addresses. An id of 0
    // identifies nothing, so such servers match by address alone.
    return s.addr == found.addr || (instance != 0 && s.info.instance_id == instance);
  });
  if (same == b.servers.end()) {
    if (b.servers.size() < lan::kMaxServers) b.servers.push_back(std::move(found));
    return;
  }
  // The smallest round trip seen is kept, while the other details follow the newest reply.
  same->rtt = std::min(same->rtt, found.rtt);
  same->info = std::move(found.info);
  same->last_reply = found.last_reply;
  same->protocol = found.protocol;
  // A server on this machine found first through loopback moves to its LAN address, so that
  // others can reach it too. Only a local-subnet address may take the row over: a remote reply
  // that claims the same instance id must not redirect a local server's row.
  if (lan::is_loopback(same->addr) && !lan::is_loopback(found.addr) &&
      lan::is_local_subnet(found.addr, b.broadcasts)) {
    same->addr = found.addr;
  }
}

// Accepts a reply only if its nonce belongs to a pending query. The round trip runs from the time
// stored with that nonce to the time passed to poll, so it includes the wait until the poll.
void on_info_reply(lan::LanBrowser& b, const packet::InfoReply& reply, const SocketAddr& from,
                   Duration now) {
  auto p = std::find_if(b.pending.begin(), b.pending.end(),
                        [&](const auto& e) { return e.first == reply.nonce; });
  if (p == b.pending.end()) return;
  auto info = lan::ServerInfo::decode(reply.payload);
  if (!info) return;
  // The pending entry stays: several servers answer one broadcast query.
  merge(b, lan::LanServer{std::move(*info), now.saturating_sub(p->second), now, from,
                          reply.protocol});
}

void receive(lan::LanBrowser& b, Duration now) {
  // One byte more than the largest datagram, so that an oversized one shows a size above the limit
  // instead of being cut to fit it.
  std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
  // The cap bounds the work of one poll under a flood of datagrams; what remains is read by the
  // next poll.
  for (std::size_t n = 0; n < kMaxDatagramsPerPoll; ++n) {
    auto got = b.socket->recv_from(buf);
    if (!got) break;
    const std::span<const std::uint8_t> bytes(buf.data(), got->size);
    if (master::is_master_packet(bytes)) {
      auto m = master::MasterPacket::decode(bytes);
      if (!m) continue;
      if (const auto* page = m->get<master::ListPage>()) on_list_page(b, *page, got->from, now);
      continue;
    }
    auto p = packet::Packet::decode(bytes);
    if (!p) continue;
    if (const auto* reply = p->get<packet::InfoReply>()) on_info_reply(b, *reply, got->from, now);
  }
}

// Repeats a LAN query as a whole. In master mode it asks again for the first page where no page
// has come, and queries all known servers once more, as either packet may have been lost.
void resend(QueryState& state, lan::LanBrowser& b, Duration now) {
  if (state.query_mode == QueryMode::Lan) {
    b.query_lan(state.lan_port, now);
    return;
  }
  for (std::size_t i = 0; i < b.masters.size(); ++i) {
    if (b.masters[i].next_page == 0) b.request_page(i, 0);
  }
  if (!b.known.empty()) {
    const std::vector<SocketAddr> all = b.known;
    b.query(all, now);
  }
}

std::string ip_text(const SocketAddr& a) {
  char buf[INET6_ADDRSTRLEN] = {};
  // The buffer starts zeroed, so a failed conversion gives an empty string.
  inet_ntop(a.is_v4() ? AF_INET : AF_INET6, a.octets().data(), buf, sizeof buf);
  return buf;
}

}  // namespace

// Zero and negative times become zero; a cast of -5 to unsigned would give a time far in the
// future.
Duration engine_clock(std::int64_t millis) {
  return millis <= 0 ? Duration{} : Duration::from_millis(static_cast<std::uint64_t>(millis));
}

std::string found_status(std::size_t count) {
  return fmt::format("Found {} server{}", count, count == 1 ? "" : "s");
}

// Returns the browser kept in state, making it on the first call. If no socket opens it returns
// null and leaves state.browser empty, so the next query tries again.
lan::LanBrowser* browser(QueryState& state, const BrowserHost& host) {
  if (state.browser) return &*state.browser;
  std::vector<std::array<std::uint8_t, 4>> broadcasts;
  tl::expected<lan::QuerySocket, std::string> opened =
      host.open ? host.open(0).map([](auto s) { return lan::QuerySocket{std::move(s), {}}; })
                : lan::udp_transport();
  if (!opened) {
    if (host.log) host.log(1, fmt::format("server query: no socket: {}", opened.error()));
    return nullptr;
  }
  // Without broadcast a LAN query reaches only this machine. The browser is kept once made, so
  // the warning comes once.
  if (opened->broadcast_error && host.log) {
    host.log(1, fmt::format("server query: no broadcast: {}", *opened->broadcast_error));
  }
  // The subnet broadcast address is guessed only for the real UDP socket, not for a transport
  // supplied by the host.
  if (!host.open) {
    if (auto b = lan::guess_subnet_broadcast()) broadcasts.push_back(*b);
  }
  const std::uint64_t seed = rng::Rng::from_entropy().next_u64();
  state.browser.emplace(std::move(opened->socket), seed, std::move(broadcasts), true);
  return &*state.browser;
}

void query_lan(QueryState& state, const BrowserHost& host, std::uint16_t port, bool clear,
               Duration now) {
  // The run starts before the socket is tried: if that fails, the next poll finds no browser and
  // ends the run with "No servers found".
  start(state, QueryMode::Lan, now);
  // Kept in state because resend needs the same port later.
  state.lan_port = port == 0 ? lan::kDefaultGamePort : port;
  lan::LanBrowser* b = browser(state, host);
  if (b == nullptr) return;
  if (clear) b->servers.clear();
  b->query_lan(state.lan_port, now);
}

void query_master(QueryState& state, const BrowserHost& host,
                  std::span<const SocketAddr> masters, bool clear, Duration now) {
  start(state, QueryMode::Master, now);
  lan::LanBrowser* b = browser(state, host);
  if (b == nullptr) return;
  if (clear) b->servers.clear();
  b->masters.clear();
  // Each master gets its own nonce and starts at page 0, which resend reads as not having answered
  // yet.
  for (const auto& a : masters) b->masters.push_back(lan::MasterEntry{a, b->rng.next_u64(), 0});
  // Without this, addresses from an earlier query would not count as fresh and would not be
  // queried when a page lists them.
  b->known.clear();
  for (std::size_t i = 0; i < b->masters.size(); ++i) b->request_page(i, 0);
}

void poll(QueryState& state, Duration now) {
  if (!state.browser) {
    if (state.query_state == QueryRun::Running) {
      state.query_state = QueryRun::Done;
      state.status = "No servers found";
    }
    return;
  }
  lan::LanBrowser& b = *state.browser;
  // Runs even after the query is done, so late replies still reach the list, though the status
  // keeps the count from the end of the run.
  receive(b, now);
  if (state.query_state != QueryRun::Running) return;

  const Duration elapsed = now.saturating_sub(state.query_start);
  const std::span<const Duration> schedule =
      state.query_mode == QueryMode::Lan ? std::span<const Duration>(kLanResends)
                                         : std::span<const Duration>(kMasterResends);
  // At most one resend per poll. If the first LAN poll comes at 800 ms, it does the 300 ms resend
  // and the next poll does the 700 ms one.
  if (state.resends < schedule.size() && elapsed >= schedule[state.resends]) {
    ++state.resends;
    resend(state, b, now);
  }
  const Duration end = state.query_mode == QueryMode::Lan ? kLanQueryEnd : kMasterQueryEnd;
  if (elapsed >= end) {
    state.query_state = QueryRun::Done;
    state.status = found_status(b.servers.size());
  }
}

ServerRow row(std::size_t index, const lan::LanServer& server) {
  const lan::ServerInfo& info = server.info;
  // The texts a player reads come from the server as it sent them: control characters (line
  // breaks, escapes) go, so that no server can add lines to the browser's rows.
  const auto clean = [](std::string_view text) { return bv_base::utf8::without_controls(text); };
  ServerRow r;
  r.address_text = fmt::format("IP:{}:{}", ip_text(server.addr), server.addr.port());
  r.name = clean(info.name);
  r.map = clean(info.map());
  r.extra = info.extra;
  r.mission_type = clean(info.mission_type);
  r.version = clean(info.version);
  for (const auto& m : info.mods) r.mods.push_back(clean(m.label()));
  r.platform = info.platform();
  r.world = info.world();
  for (auto& [name, team] : info.player_list()) r.player_list.emplace_back(clean(name), clean(team));
  for (const auto& entry : info.player_scores()) r.player_scores.push_back(std::get<2>(entry));
  r.index = index;
  const double rtt_ms = server.rtt.as_secs_f64() * 1000.0;
  // Favours fast processors and short round trips: 2000 MHz and 80 ms give 100 - 80 + 65 = 85. A
  // dedicated server then gains 25, or 50 if its mission reads "linux" in any letter case.
  r.sort_key = info.cpu_mhz * 0.05 - rtt_ms + 65.0;
  if (info.dedicated) {
    r.sort_key += bv_base::text::iequals(info.mission, "linux") ? 50.0 : 25.0;
  }
  r.players = info.players;
  r.max_players = info.max_players;
  r.bots = info.bots;
  constexpr std::uint64_t kMaxPing = std::numeric_limits<std::uint32_t>::max();
  // From 4294968 seconds up the ping is the maximum without converting to milliseconds. One second
  // less can still reach 4294967999 ms, so min is needed as well.
  r.ping_ms = server.rtt.secs >= kMaxPing / 1000 + 1
                  ? std::numeric_limits<std::uint32_t>::max()
                  : static_cast<std::uint32_t>(std::min(server.rtt.as_millis(), kMaxPing));
  r.cpu_mhz = info.cpu_mhz;
  r.password = info.password;
  r.dedicated = info.dedicated;
  r.compatible = server.compatible();
  // Either sign is enough: the server's own flag or a non-empty mod list.
  r.modded = info.modded || !info.mods.empty();
  return r;
}

}  // namespace bv_net::browser
