// Addresses a player or an administrator types: a game server ("host", "host:port", "ip:port",
// "[v6]:port", optionally after "IP:") and a comma-separated list of master servers.
//
// Host names go through the operating system's resolver, which may block for seconds: the
// engine thread only calls these with literal addresses it already has, or on the resolver
// thread (see master.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_net/addr.hpp"
#include "bv_net/lan_browser.hpp"
#include "bv_net/time.hpp"

namespace bv_engine::session {

using bv_net::addr::SocketAddr;

inline constexpr std::uint16_t kDefaultGamePort = 28000;
inline constexpr std::uint16_t kDefaultMasterPort = 28100;

// A host name and a port to their addresses, in the resolver's order.
using Resolver = std::function<std::vector<SocketAddr>(const std::string& host, std::uint16_t port)>;

// The operating system's resolver (blocking).
std::vector<SocketAddr> system_resolve(const std::string& host, std::uint16_t port);

// One address, resolved; the default port when the text names none. A name that resolves to
// several addresses gives the first IPv4 one, else the first one. None when nothing resolves.
std::optional<SocketAddr> parse_address_port(std::string_view text, std::uint16_t default_port,
                                             const Resolver& resolve = system_resolve);

// Every master in a comma-separated list (default port 28100), each address once, in order of
// first appearance; entries that do not resolve are skipped.
std::vector<SocketAddr> parse_master_list(std::string_view text, const Resolver& resolve = system_resolve);

// The menu's "query this server": the typed address (default port 28000) gets one description
// query from the browser socket. A numeric address is queried at once; a host name is looked up
// on a thread and queried by a later `poll`, so the engine thread never waits on the resolver.
class AddressQuery {
 public:
  explicit AddressQuery(Resolver resolve = system_resolve) : resolve_(std::move(resolve)) {}

  // False, with nothing sent, for an empty or unreadable address, without a browser socket, or
  // when no lookup thread starts.
  bool query(std::string_view text, bv_net::lan::LanBrowser* browser, bv_net::time::Duration now);
  // Sends the queries of finished lookups (a name that resolved to nothing sends none).
  void poll(bv_net::lan::LanBrowser* browser, bv_net::time::Duration now);

  std::size_t pending() const { return lookups_.size(); }

 private:
  struct Lookup {
    std::mutex mutex;
    bool done = false;
    std::optional<SocketAddr> addr;
  };
  Resolver resolve_;
  std::vector<std::shared_ptr<Lookup>> lookups_;
};

}  // namespace bv_engine::session
