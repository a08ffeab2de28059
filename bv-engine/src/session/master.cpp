/*
 * Looks up and tracks master servers, and keeps the router port mapping for a hosted game.
 * MasterLinks::tick feeds the addresses from MasterDns to the server, then compares the link
 * states with those seen last time to produce log lines. PortMapWatch does the same for the
 * mapper's status. Both are meant to be called on each tick, with name lookups done on a separate
 * thread so that the tick does not wait for them.
 */
#include "bv_engine/session/master.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "bv_base/text.hpp"

namespace bv_engine::session {

namespace {

constexpr std::uint64_t kRelookupSecs = 300;

}  // namespace

// Returns the addresses known right now without waiting. The list is empty while the first lookup
// of a new text runs; a repeat lookup of the same text leaves the old addresses in use until its
// result arrives.
tl::expected<std::vector<SocketAddr>, std::string> MasterDns::get(std::string_view text, Duration now) {
  if (pending_) {
    std::optional<std::vector<SocketAddr>> done;
    {
      // The lookup thread writes the result under the same lock, so this sees either no result or
      // a complete one.
      const std::lock_guard lock(pending_->mutex);
      done = std::move(pending_->result);
    }
    if (done) {
      addrs_ = std::move(*done);
      pending_.reset();
    }
  }
  bool start = false;
  if (text != text_) {
    // Addresses that belong to a different text must not be used any longer, so they go at once
    // and not when the new result comes.
    addrs_.clear();
    start = true;
  } else if (!pending_ && now.saturating_sub(started_).secs >= kRelookupSecs) {
    start = true;
  }
  if (start) {
    // The thread is detached and may outlive this object or be superseded. It therefore shares
    // ownership of the box and captures copies of the text and resolver, never this.
    auto box = std::make_shared<Box>();
    try {
      std::thread([box, list = std::string(text), resolve = resolver_] {
        auto found = parse_master_list(list, resolve);
        const std::lock_guard lock(box->mutex);
        box->result = std::move(found);
      }).detach();
    } catch (const std::system_error& e) {
      // text_ and started_ are still unchanged here, so the next call tries to start the lookup
      // again.
      return tl::unexpected(fmt::format("failed to spawn thread: {}", e.what()));
    }
    text_ = std::string(text);
    started_ = now;
    pending_ = std::move(box);  // an older lookup's result is abandoned
  }
  return addrs_;
}

std::uint64_t instance_identity(std::uint16_t local_port, std::uint64_t process_id) {
  // Mixes port and process so that servers on different ports of one machine differ. The final OR
  // keeps the value from being zero. Port 1 with process 16 gives 0x9E3779B97F4A7C05.
  return ((std::uint64_t{local_port} * 0x9E3779B97F4A7C15ull) ^ process_id) | 1u;
}

std::string wanted_master_text(bool heartbeat, bool accepting, std::string_view display_on_master,
                               std::string_view master_server) {
  // An empty text differs from the previous one, so MasterDns drops its addresses as soon as
  // announcing is switched off.
  if (!heartbeat || !accepting || bv_base::text::iequals(display_on_master, "never")) return {};
  return std::string(master_server);
}

std::vector<MasterLinkState> master_link_states(const bv_net::server::Server& server) {
  std::vector<MasterLinkState> out;
  for (const auto& link : server.master_links()) {
    out.push_back({link.master, link.registered, link.public_addr});
  }
  return out;
}

// Reports masters whose listing or internet address changed, then masters that were listed and
// have left the list. A new master that is unlisted and has no address equals the assumed starting
// state and gives no line.
std::vector<std::string> master_link_log(const std::vector<MasterLinkState>& before,
                                         const std::vector<MasterLinkState>& after) {
  std::vector<std::string> lines;
  auto find = [](const std::vector<MasterLinkState>& list, const SocketAddr& a) -> const MasterLinkState* {
    for (const auto& s : list) {
      if (s.master == a) return &s;
    }
    return nullptr;
  };
  auto line = [](const MasterLinkState& s) {
    // Reads as listed only when the internet address is known too.
    if (s.listed && s.internet) {
      return fmt::format("Master server {}: listed; this server's internet address is {}",
                         s.master.to_string(), s.internet->to_string());
    }
    return fmt::format("Master server {}: not listed", s.master.to_string());
  };
  for (const auto& s : after) {
    const MasterLinkState* old = find(before, s.master);
    const bool old_listed = old != nullptr && old->listed;
    const std::optional<SocketAddr> old_internet = old != nullptr ? old->internet : std::nullopt;
    if (s.listed != old_listed || s.internet != old_internet) lines.push_back(line(s));
  }
  for (const auto& s : before) {
    if (s.listed && find(after, s.master) == nullptr) {
      lines.push_back(fmt::format("Master server {}: not listed", s.master.to_string()));
    }
  }
  return lines;
}

tl::expected<std::vector<std::string>, std::string> MasterLinks::tick(bv_net::server::Server& server,
                                                                      std::string_view wanted_text,
                                                                      std::uint64_t process_id,
                                                                      Duration now) {
  const std::uint16_t port = server.transport().local_addr().port();
  auto addrs = dns.get(wanted_text, now);
  if (!addrs) return tl::unexpected(std::move(addrs.error()));
  // Must come before the states are read, so that they describe the current set of masters. An
  // empty list is passed on as well.
  server.set_master(*addrs, instance_identity(port, process_id), now);
  auto states = master_link_states(server);
  if (states == seen) return std::vector<std::string>{};
  auto lines = master_link_log(seen, states);
  seen = std::move(states);
  return lines;
}

// Reads the setting as a leading integer and tests it for nonzero: " +10x" is on, while "", "-0",
// "off" and "0.5" are off. Looking at digits one by one means a very long number cannot overflow.
bool port_mapping_enabled(std::string_view setting) {
  std::size_t i = 0;
  while (i < setting.size() && bv_base::text::is_space(setting[i])) ++i;
  if (i < setting.size() && (setting[i] == '+' || setting[i] == '-')) ++i;
  for (; i < setting.size() && setting[i] >= '0' && setting[i] <= '9'; ++i) {
    if (setting[i] != '0') return true;
  }
  return false;
}

std::optional<LogLine> port_status_line(const std::optional<bv_net::portmap::PortMapStatus>& logged,
                                        const bv_net::portmap::PortMapStatus& now,
                                        std::uint16_t local_port) {
  using Kind = bv_net::portmap::PortMapStatus::Kind;
  if (logged && *logged == now) return std::nullopt;
  switch (now.kind) {
    case Kind::Pending:
      // Pending is only an interim state, so nothing is logged until the attempt succeeds or
      // fails.
      return std::nullopt;
    case Kind::Mapped:
      return LogLine{0, fmt::format("Router port mapping ({}): {}:{} -> UDP {}",
                                    bv_net::portmap::method_name(now.method),
                                    now.external_ip ? now.external_ip->to_string() : std::string("?"),
                                    now.external_port, local_port)};
    case Kind::Failed:
      return LogLine{1, fmt::format("Router port mapping failed ({}); forward UDP {} by hand for internet players",
                                    now.error, local_port)};
  }
  return std::nullopt;
}

bv_net::portmap::PortMapper PortMapWatch::start_mapper(std::uint16_t port) {
  bv_net::portmap::PortMapConfig config;
  config.timeout = std::chrono::seconds(2);
  // The standard SSDP multicast group and port used for UPnP discovery; 5351 below is the standard
  // NAT-PMP port.
  config.ssdp_addr = {bv_net::portmap::Ipv4{{239, 255, 255, 250}}, 1900};
  config.natpmp_port = 5351;
  config.natpmp = true;
  config.upnp = true;
  return bv_net::portmap::PortMapper::start(port, config);
}

void PortMapWatch::stop() {
  // Stopping a mapper yields a removal that may still be running, kept here until it finishes.
  // This runs on every unwanted tick, so finished ones are cleared out even when there is no
  // mapper.
  std::erase_if(removals_, [](const bv_net::portmap::MapperRemoval& r) { return r.finished(); });
  if (!mapper_) return;
  removals_.push_back(mapper_->stop());
  mapper_.reset();
}

bool PortMapWatch::finish_removals(bv_net::portmap::Duration limit) {
  // All removals share one deadline. With a limit of 2 s, a first removal that takes 1.5 s leaves
  // 0.5 s for the next. On a timeout the list is kept, so a later call can wait again.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (const auto& removal : removals_) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (!removal.wait(std::max<bv_net::portmap::Duration>(left, bv_net::portmap::Duration::zero()))) return false;
  }
  removals_.clear();
  return true;
}

std::optional<LogLine> PortMapWatch::tick(bool wanted, std::uint16_t local_port) {
  if (!wanted) {
    stop();
    // Forgetting the status makes a mapper started later report its result even if it equals the
    // old one.
    status_.reset();
    return std::nullopt;
  }
  if (!mapper_) mapper_.emplace(start_(local_port));
  const auto now = mapper_->status();
  if (status_ && *status_ == now) return std::nullopt;
  auto line = port_status_line(status_, now, local_port);
  status_ = now;
  return line;
}

}  // namespace bv_engine::session
