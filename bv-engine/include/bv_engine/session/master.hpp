// A hosted game's links to master servers and its router port mapping, as the session's receive
// step keeps them while a server endpoint exists.
//
// Master host names are resolved on a short-lived resolver thread per lookup; the engine thread
// only polls for its result and never waits. A list is looked up again when its text changes and
// every 300 s while it stays the same.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_engine/session/address.hpp"
#include "bv_net/portmap.hpp"
#include "bv_net/server.hpp"
#include "bv_net/time.hpp"

namespace bv_engine::session {

using bv_net::time::Duration;

class MasterDns {
 public:
  explicit MasterDns(Resolver resolver = system_resolve) : resolver_(std::move(resolver)) {}

  // The addresses to register with for the wanted list text: a copy of the last finished lookup.
  // Picks up a finished lookup, and starts one when the text changed (the old addresses are
  // forgotten at once) or when 300 s have passed since the last one started (the old addresses
  // stay until it ends). An error when the resolver thread cannot be started; the text is then
  // not taken, so the next call tries again.
  [[nodiscard]] tl::expected<std::vector<SocketAddr>, std::string> get(std::string_view text, Duration now);

  bool in_flight() const { return static_cast<bool>(pending_); }

 private:
  // The resolver thread's side of one lookup; a newer lookup abandons the older box.
  struct Box {
    std::mutex mutex;
    std::optional<std::vector<SocketAddr>> result;
  };

  Resolver resolver_;
  std::shared_ptr<Box> pending_;
  std::string text_;
  std::vector<SocketAddr> addrs_;
  Duration started_;
};

// The instance identity given to the master links: local port times the 64-bit golden-ratio
// constant, XOR the process identity, bit 0 set.
std::uint64_t instance_identity(std::uint16_t local_port, std::uint64_t process_id);

// The master-list text a server registers with: empty unless it sends heartbeats and accepts
// connections, and empty when "server.display_on_master" is "never" (any letter case).
std::string wanted_master_text(bool heartbeat, bool accepting, std::string_view display_on_master,
                               std::string_view master_server);

struct MasterLinkState {
  SocketAddr master;
  bool listed = false;
  std::optional<SocketAddr> internet;  // this server's address as the master sees it
  friend bool operator==(const MasterLinkState&, const MasterLinkState&) = default;
};

std::vector<MasterLinkState> master_link_states(const bv_net::server::Server& server);

// The level-0 log lines for the change from `before` to `after`: each master whose (listed,
// internet address) changed, then each listed master that went away.
std::vector<std::string> master_link_log(const std::vector<MasterLinkState>& before,
                                         const std::vector<MasterLinkState>& after);

// The master half of the session's per-tick step for one server endpoint.
struct MasterLinks {
  MasterDns dns;
  std::vector<MasterLinkState> seen;

  // Resolves (in the background) the wanted list, makes the server's master links follow it and
  // returns the level-0 log lines of the links' changes; an error when no resolver thread could
  // be started (the links are left as they were).
  [[nodiscard]] tl::expected<std::vector<std::string>, std::string> tick(bv_net::server::Server& server,
                                                           std::string_view wanted_text,
                                                           std::uint64_t process_id, Duration now);
};

// "net.port_mapping" read as an integer (leading white space, one optional sign, the digits that
// follow): any non-zero value turns mapping on.
bool port_mapping_enabled(std::string_view setting);

struct LogLine {
  int level = 0;
  std::string text;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

// What to log when the mapper's status differs from the last one logged (none while pending or
// unchanged).
std::optional<LogLine> port_status_line(const std::optional<bv_net::portmap::PortMapStatus>& logged,
                                        const bv_net::portmap::PortMapStatus& now,
                                        std::uint16_t local_port);

// The session's router port mapping: a mapper runs while it is wanted (the server accepts
// connections, "net.port_mapping" is on and no sockets are injected); each new status is logged
// once. Stopping forgets the logged status, so turning mapping on again logs it anew. A stopped
// mapper removes its mapping on its own thread; the watch keeps those removals so that a closing
// game can wait for them, at most `kShutdownWait`.
class PortMapWatch {
 public:
  // A router on the LAN answers a removal in milliseconds; one that does not is not waited for.
  static constexpr bv_net::portmap::Duration kShutdownWait = std::chrono::seconds(1);

  using Start = std::function<bv_net::portmap::PortMapper(std::uint16_t port)>;

  // The real mapper with the session's settings, unless tests give router operations of their own.
  explicit PortMapWatch(Start start = start_mapper) : start_(std::move(start)) {}

  static bv_net::portmap::PortMapper start_mapper(std::uint16_t port);

  // One tick with a server endpoint: the line to log when the status changed.
  std::optional<LogLine> tick(bool wanted, std::uint16_t local_port);
  // Without a server endpoint: the mapper stops, the logged status stays. Never waits.
  void stop();
  // Waits at most `limit` in all for the removals of stopped mappers; true when all ended.
  bool finish_removals(bv_net::portmap::Duration limit);

  bool running() const { return mapper_.has_value(); }
  const std::optional<bv_net::portmap::PortMapStatus>& status() const { return status_; }

 private:
  Start start_;
  std::optional<bv_net::portmap::PortMapper> mapper_;
  std::optional<bv_net::portmap::PortMapStatus> status_;
  std::vector<bv_net::portmap::MapperRemoval> removals_;
};

}  // namespace bv_engine::session
