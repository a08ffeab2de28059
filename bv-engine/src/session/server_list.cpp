/*
 * Drives the server browser: LAN queries, master queries and single typed addresses, all feeding
 * one browser state. A master query may first have to wait for a name lookup; master_wait_ holds
 * its text meanwhile, and poll retries it on every call. Whichever of LAN or master is asked for
 * last wins, since starting a LAN query or switching mode drops a waiting master query. poll has
 * to run regularly for any of this to progress.
 */
#include "bv_engine/session/server_list.hpp"

#include <fmt/format.h>

#include "bv_engine/logging/log.hpp"

namespace bv_engine::session {

namespace browse = bv_net::browser;

bv_net::browser::BrowserHost ServerList::browser_host(log::Logger& log) const {
  browse::BrowserHost host;
  host.open = open;
  // Captures the logger by reference, so the returned host must not outlive it. Levels are clamped
  // to 0 to 2: -3 becomes 0 and 7 becomes 2.
  host.log = [&log](int level, std::string_view text) { log.log(static_cast<log::Level>(level < 0 ? 0 : level > 2 ? 2 : level), text); };
  return host;
}

bv_net::lan::LanBrowser* ServerList::browser(log::Logger& log) {
  return browse::browser(state_, browser_host(log));
}

void ServerList::query_lan(log::Logger& log, std::uint16_t port, Duration now) {
  // Otherwise a lookup finishing later would start a master query on top of the LAN results.
  master_wait_.reset();
  browse::query_lan(state_, browser_host(log), port, true, now);
}

void ServerList::query_master(log::Logger& log, std::string_view list, Duration now) {
  master_wait_ = std::string(list);
  if (start_master(log, now)) state_.status = "Querying master server";
}

// Returns true only while the lookup is still running. False covers both a query that was sent and
// one that was given up, and in either case master_wait_ has been cleared.
bool ServerList::start_master(log::Logger& log, Duration now) {
  if (!master_wait_) return false;
  const auto found = masters_.get(*master_wait_, now);
  if (!found) {
    log.warn(fmt::format("server list: {}", found.error()));
    master_wait_.reset();
    return false;
  }
  // A running re-lookup keeps the addresses it replaces; only a first lookup is waited for.
  if (found->empty() && masters_.in_flight()) return true;
  master_wait_.reset();
  if (found->empty()) {
    log.warn("server list: no master server (net.master_server)");
    return false;
  }
  browse::query_master(state_, browser_host(log), *found, true, now);
  return false;
}

bool ServerList::query_address(log::Logger& log, std::string_view text, Duration now) {
  // Finds no names, so this check tells a literal address apart without doing a lookup.
  const auto no_dns = [](const std::string&, std::uint16_t) { return std::vector<SocketAddr>{}; };
  const bool literal = parse_address_port(text, kDefaultGamePort, no_dns).has_value();
  // A text that is neither an address nor a name the resolver could take sends nothing.
  if (!literal && text.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  return typed_.query(text, browser(log), now);
}

void ServerList::set_internet(bool internet) {
  if (internet == internet_) return;
  internet_ = internet;
  // Results and pending work from the other mode must not show up in the new one: the waiting
  // lookup, the server lists and a running query are all dropped. Typed queries in typed_ are left
  // alone.
  master_wait_.reset();
  if (state_.browser) {
    state_.browser->servers.clear();
    state_.browser->pending.clear();
    state_.browser->known.clear();
    state_.browser->masters.clear();
  }
  state_.resends = 0;
  if (state_.query_state == browse::QueryRun::Running) state_.query_state = browse::QueryRun::Done;
}

bool ServerList::querying() const {
  return master_wait_.has_value() || state_.query_state == browse::QueryRun::Running;
}

void ServerList::poll(log::Logger& log, Duration now) {
  // Runs before the browser is polled, so a query whose addresses have just arrived starts in this
  // same step.
  if (master_wait_) start_master(log, now);
  if (typed_.pending() > 0) typed_.poll(state_.browser ? &*state_.browser : nullptr, now);
  browse::poll(state_, now);
}

std::vector<bv_net::browser::ServerRow> ServerList::rows() const {
  std::vector<browse::ServerRow> out;
  if (!state_.browser) return out;
  out.reserve(state_.browser->servers.size());
  for (std::size_t i = 0; i < state_.browser->servers.size(); ++i) {
    // Each row carries its position in the browser's server list, so it matches that list only
    // until the list changes.
    out.push_back(browse::row(i, state_.browser->servers[i]));
  }
  return out;
}

}  // namespace bv_engine::session
