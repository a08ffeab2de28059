// The server list: finds game servers on the local network (broadcast queries) or through master
// servers (list pages, then a description query to every listed server), merges the answers
// into one list, keeps a status text for the menu and turns each found server into a row.
//
// The engine owns a QueryState and lends a BrowserHost (its socket factory and its log); the
// menu starts queries, the engine's network poll calls `poll` once per tick. Nothing blocks and
// nothing starts a thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/addr.hpp"
#include "bv_net/lan_browser.hpp"
#include "bv_net/time.hpp"
#include "bv_net/transport.hpp"

namespace bv_net::browser {

using addr::SocketAddr;
using time::Duration;

// Datagrams read per poll: a flood waits in the socket instead of stalling the engine thread.
inline constexpr std::size_t kMaxDatagramsPerPoll = 1024;

enum class QueryMode { Lan, Master };
enum class QueryRun { Idle, Running, Done };

struct QueryState {
  std::string status;
  std::optional<lan::LanBrowser> browser;  // created on first use, then kept
  Duration query_start;
  unsigned resends = 0;
  std::uint16_t lan_port = lan::kDefaultGamePort;
  QueryMode query_mode = QueryMode::Lan;
  QueryRun query_state = QueryRun::Idle;
};

// What the engine lends the browser.
struct BrowserHost {
  using SocketFactory =
      std::function<tl::expected<std::unique_ptr<transport::Datagram>, std::string>(std::uint16_t port)>;
  // Opens a socket on a port (0: any); when empty, a broadcast-capable UDP socket is bound.
  SocketFactory open;
  // The engine log: level 0 info, 1 warning, 2 error.
  std::function<void(int level, std::string_view text)> log;
};

// One row of the menu's server list.
struct ServerRow {
  std::string address_text;  // "IP:{ip}:{port}", IPv6 without brackets
  std::string name;
  std::string map;
  std::string extra;
  std::string mission_type;
  std::string version;
  std::vector<std::string> mods;  // labels
  std::string platform;
  std::string world;
  std::vector<std::pair<std::string, std::string>> player_list;
  std::vector<std::int32_t> player_scores;
  std::size_t index = 0;
  double sort_key = 0;
  std::uint32_t players = 0;
  std::uint32_t max_players = 0;
  std::uint32_t bots = 0;
  std::uint32_t ping_ms = 0;
  std::uint32_t cpu_mhz = 0;
  bool password = false;
  bool dedicated = false;
  bool compatible = false;
  bool modded = false;
};

// The engine clock in milliseconds as a duration; negative values count as 0.
Duration engine_clock(std::int64_t millis);

// The existing browser, else a new one; none (after logging a warning) when no socket opens. A
// socket that cannot broadcast is kept, after one warning.
lan::LanBrowser* browser(QueryState& state, const BrowserHost& host);
// Starts a LAN query on ports port..port+9 (28000 when port is 0).
void query_lan(QueryState& state, const BrowserHost& host, std::uint16_t port, bool clear,
               Duration now);
// Starts a master query: page 0 from every master, then descriptions of every listed server.
void query_master(QueryState& state, const BrowserHost& host,
                  std::span<const SocketAddr> masters, bool clear, Duration now);
// Once per tick: takes the waiting datagrams, then advances the running query.
void poll(QueryState& state, Duration now);

ServerRow row(std::size_t index, const lan::LanServer& server);

// Server-list status texts.
std::string found_status(std::size_t count);

}  // namespace bv_net::browser
