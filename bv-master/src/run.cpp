/*
 * Starts the master server and then drives it from a single endless loop. Setup goes credentials,
 * keys, socket, statistics listener, and the first step that fails ends run with its error text.
 * Each pass updates the master with the time since start and hands the same time to RunLoop::step,
 * which publishes and prints what changed. Statistics requests are answered from the shared
 * StatsDocument, so the listener's threads never read the master itself.
 */
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "bv_master/master.hpp"
#include "bv_master/stats.hpp"
#include "bv_net/rng.hpp"

namespace bv_master {

void RunLoop::step(Duration now, std::int64_t unix_seconds) {
  // With no document published yet the first pass writes one at once; later ones wait a second, so
  // the JSON is not rebuilt on every 5 ms pass.
  if (master_.stats && (!last_document_ || now.saturating_sub(*last_document_).secs >= 1)) {
    document_->replace(master_.stats_json(now));
    last_document_ = now;
  }
  if (!master_.log.empty()) {
    // One stamp serves the whole batch: it tells when the lines were printed, not when each was
    // logged.
    const std::string stamp = utc_text(unix_seconds);
    for (const auto& line : master_.log) fmt::print(out_, "{} [master] {}\n", stamp, line);
    master_.log.clear();
  }
  // A zero interval turns the status line off.
  if (status_interval_ != Duration{} && now.saturating_sub(last_status_) >= status_interval_) {
    const Counters& c = master_.counters();
    fmt::print(out_,
               "{} [master] {} servers; {} heartbeats, {} registrations, {} lists, {} "
               "introductions, {} dropped, {} malformed\n",
               utc_text(unix_seconds), master_.entries().size(), c.heartbeats, c.registrations,
               c.list_requests, c.introductions, c.dropped, c.malformed);
    last_status_ = now;
  }
  // Flushed on every pass, since output to a pipe or file would otherwise sit in the stdio buffer.
  std::fflush(out_);
}

[[nodiscard]] tl::expected<void, std::string> run(const MasterConfig& config,
                                    const bv_net::rng::EntropySource& entropy) {
  std::optional<std::pair<std::string, std::string>> credentials;
  if (config.stats_user) {
    const char* password = std::getenv(kPasswordVariable);
    // An empty password is refused just like an unset one.
    if (password == nullptr || *password == '\0')
      return tl::unexpected(fmt::format("--stats-user needs the password in {}", kPasswordVariable));
    credentials.emplace(*config.stats_user, password);
  }
  // Drawn before the socket is bound: a start without keys touches no port.
  const auto keys = bv_net::rng::draw_endpoint_keys(entropy);
  if (!keys) return tl::unexpected(keys.error());
  auto transport = bv_net::transport::UdpTransport::bind_any(config.port);
  if (!transport) return tl::unexpected(transport.error());
  // Room for bursts of heartbeats and list requests between two reads (capped by the system).
  (void)transport->set_receive_buffer(8u << 20);
  auto owned = std::make_unique<bv_net::transport::UdpTransport>(std::move(*transport));
  Master master(std::move(owned), keys->cookie_key, keys->wire_key, config.public_ip);
  fmt::print("{} master server on UDP {}\n", kProduct, master.transport().local_addr().to_string());

  auto document = std::make_shared<StatsDocument>();
  // Filled before the listener starts, so even the first request finds a document.
  document->replace(master.stats_json(Duration{}));
  std::unique_ptr<StatsListener> stats_listener;  // stopped and joined when run returns
  if (config.stats_port) {
    // The password itself is never printed; only whether authentication is on.
    auto listening = start_stats(config.stats_address, *config.stats_port, credentials, document);
    if (!listening) return tl::unexpected(listening.error());
    stats_listener = std::move(listening->listener);
    std::string joined;
    for (const auto& a : listening->addresses) joined += (joined.empty() ? "" : ", http://") + a;
    fmt::print("stats on http://{}/stats ({})\n", joined, credentials ? "Basic auth" : "open");
    master.stats = true;
  }
  std::fflush(stdout);

  RunLoop loop(master, document, config.status_interval, stdout);
  // Steady time keeps the intervals right when the system clock is changed; wall time only stamps
  // the printed lines.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start);
    const Duration now = Duration::from_nanos(static_cast<std::uint64_t>(elapsed.count()));
    master.update(now);
    const auto wall = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    loop.step(now, wall);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace bv_master
