// The server browser's side of the network session: the query table of found servers, the
// source the menus chose (master servers or the local network), master queries whose list text
// names hosts (looked up on a resolver thread, the query sent once the lookup ends), typed
// addresses queried one by one, and the per-tick receive step. Nothing here blocks the engine
// thread. The browser's lines go to the `log` each call is given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bv_engine/session/address.hpp"
#include "bv_engine/session/master.hpp"
#include "bv_net/browser.hpp"
#include "bv_net/time.hpp"

namespace bv_engine::log {
class Logger;
}

namespace bv_engine::session {

class ServerList {
 public:
  ServerList() = default;
  // Host names of typed addresses and master lists go through `resolve` (on threads).
  explicit ServerList(Resolver resolve) : typed_(resolve), masters_(resolve) {}

  // Starts a LAN query on the ports `port`..`port`+9, the table emptied first.
  void query_lan(log::Logger& log, std::uint16_t port, Duration now);
  // Starts a master query over the comma-separated master list (default port 28100). Literal
  // addresses are asked at once; host names are looked up first and asked in a later `poll`.
  // A list that gives no master logs "server list: no master server (net.master_server)".
  void query_master(log::Logger& log, std::string_view list, Duration now);
  // One description query to a typed server address (default port 28000); false for an
  // unreadable address or without a browser socket.
  bool query_address(log::Logger& log, std::string_view text, Duration now);
  // Switches between master servers (true) and the local network; a change empties the table
  // and stops a running query.
  void set_internet(bool internet);
  bool internet() const { return internet_; }
  // A query runs (a master lookup still in progress counts).
  bool querying() const;
  // The browser's socket, made on first use; null (after a warning) when none opens.
  bv_net::lan::LanBrowser* browser(log::Logger& log);
  // Once per tick: the replies, the resends, finished lookups.
  void poll(log::Logger& log, Duration now);

  // The rows of the servers found so far, in the order found.
  std::vector<bv_net::browser::ServerRow> rows() const;
  const bv_net::browser::QueryState& state() const { return state_; }

  // Opens the browser socket; empty: a broadcast-capable UDP socket on any port.
  bv_net::browser::BrowserHost::SocketFactory open;

 private:
  bv_net::browser::BrowserHost browser_host(log::Logger& log) const;
  // Sends the master query for `list` when its lookup has ended; whether it is still waiting.
  bool start_master(log::Logger& log, Duration now);

  bv_net::browser::QueryState state_;
  AddressQuery typed_;
  MasterDns masters_;
  std::optional<std::string> master_wait_;  // a master list whose lookup is in progress
  bool internet_ = true;
};

}  // namespace bv_engine::session
