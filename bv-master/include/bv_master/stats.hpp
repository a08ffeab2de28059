// The statistics page of the master: GET "/stats" answers the latest JSON document, optionally
// behind HTTP Basic authentication. Plain HTTP: it listens on loopback unless told otherwise (a
// TLS proxy in front of it).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/addr.hpp"
#include "bv_net/rate_limit.hpp"

namespace bv_master {

// The document shared between the master loop (writer) and the connection threads (readers).
struct StatsDocument {
  std::mutex mutex;
  std::string text;
  void replace(std::string next);
  std::string copy();
};

struct StatsLimits {
  std::chrono::milliseconds read_timeout{2000};
  std::chrono::milliseconds write_timeout{5000};
  std::chrono::milliseconds total{3000};     // the whole request must arrive within this
  std::chrono::milliseconds deadline{5000};  // the whole connection, answer included
  std::size_t max_request = 8192;            // bytes of head before the request is dropped
  unsigned max_connections = 8;              // served at once per listener
  unsigned max_per_address = 2;              // served at once per client address
  // Failed authentications from one address: after free_failures of them, every answer to that
  // address waits failure_delay, doubling with each further failure up to max_failure_delay,
  // until it authenticates or stays quiet for failure_memory.
  unsigned free_failures = 3;
  std::chrono::milliseconds failure_delay{500};
  std::chrono::milliseconds max_failure_delay{4000};
  std::chrono::seconds failure_memory{60};
};

// The failed authentications of each client address (at most 4096 addresses are remembered),
// shared by the connection threads.
class AuthThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit AuthThrottle(const StatsLimits& limits) : limits_(limits) {}
  // How long an answer to this address waits, decided before its credential is looked at, so
  // the wait tells nothing about the guess.
  std::chrono::milliseconds delay(const bv_net::rate_limit::IpKey& peer, Clock::time_point now);
  // A request from this address carried a wrong (or no) credential, or the right one.
  void record(const bv_net::rate_limit::IpKey& peer, bool authorized, Clock::time_point now);

 private:
  struct Failures {
    unsigned count = 0;
    Clock::time_point last;
  };
  StatsLimits limits_;
  std::mutex mutex_;
  bv_net::rate_limit::IpMap<Failures> failures_;
};

// The JSON string literal of a text.
std::string json_str(std::string_view text);

// Standard Base64 with padding.
std::string base64(std::string_view bytes);
// The credential text a Basic authorization must carry: base64 of "user:password".
std::string basic_credential(std::string_view user, std::string_view password);

// Whether one of the header lines (after the request line) carries the expected credential.
bool authorized(std::string_view request, const std::optional<std::string>& expected);

struct StatsAnswer {
  std::string status;        // "200 OK"
  std::string extra_header;  // with its line end, or empty
  std::string body;
};

// The answer to a complete request head (the text up to the blank line).
StatsAnswer answer_request(std::string_view request, const std::optional<std::string>& expected,
                           StatsDocument& document);
// The bytes on the wire: head and body.
std::string render(const StatsAnswer& answer);

// A connection's byte stream as the request loop sees it, so the loop runs the same over a
// socket and over bytes in memory.
class StatsStream {
 public:
  virtual ~StatsStream() = default;
  // Up to buffer.size() bytes; 0 when the peer closed; an error for a failed or timed-out read.
  [[nodiscard]] virtual tl::expected<std::size_t, std::string> read(std::span<char> buffer) = 0;
  // All of the bytes, or an error.
  [[nodiscard]] virtual tl::expected<void, std::string> write(std::string_view bytes) = 0;
  // Time since the connection was accepted.
  virtual std::chrono::steady_clock::duration elapsed() const = 0;
  // Waits before an answer; false when the wait was cut short (the listener stops).
  virtual bool pause(std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    return true;
  }
};

// Who sent a request, for the throttling of failed authentications.
struct RequestPeer {
  AuthThrottle& throttle;
  bv_net::rate_limit::IpKey address;
};

// Serves one request: reads its head in chunks of up to 2048 bytes and writes the answer. An
// incomplete, slow (beyond limits.total) or oversized (beyond limits.max_request) request, or a
// peer that closes, ends it without an answer; read and write errors are returned. With a peer
// and credentials, an address that failed to authenticate too often waits for its answer.
[[nodiscard]] tl::expected<void, std::string> serve_request(StatsStream& stream,
                                                            const std::optional<std::string>& expected,
                                                            StatsDocument& document, const StatsLimits& limits,
                                                            const std::optional<RequestPeer>& peer = std::nullopt);

struct StatsListenerState;

// Serves the statistics page on listening TCP sockets, which it owns: one thread per socket
// accepts, and one thread per connection serves it, at most limits.max_connections per socket
// and limits.max_per_address per client address at a time. A connection beyond its address's
// share is closed at once; one that finds every place taken takes the place of the connection
// that has waited longest for its request (none waiting: it is closed at once), so slow clients
// from many addresses cannot lock a new client out. Reads wait at most limits.read_timeout and a connection lives at most
// limits.deadline, so slow clients cannot hold the threads. `stop` (also run by the destructor) wakes every
// thread, joins them all and closes the sockets; no thread outlives the handle.
class StatsListener {
 public:
  // Takes the sockets in every case; an error when a thread or the wake-up descriptor cannot
  // be made.
  [[nodiscard]] static tl::expected<std::unique_ptr<StatsListener>, std::string> start(
      std::vector<int> listeners, const std::optional<std::pair<std::string, std::string>>& credentials,
      std::shared_ptr<StatsDocument> document, const StatsLimits& limits = {});
  ~StatsListener();
  StatsListener(const StatsListener&) = delete;
  StatsListener& operator=(const StatsListener&) = delete;

  // Idempotent; returns once every thread has ended.
  void stop();

 private:
  explicit StatsListener(std::shared_ptr<StatsListenerState> state);

  std::shared_ptr<StatsListenerState> state_;
  std::vector<std::thread> acceptors_;
};

// Binds `address` on the port, or without one the loopback addresses [::1] and 127.0.0.1 (the
// page is plain HTTP: another address is for a TLS proxy in front of it), and serves the page on
// each that succeeded; gives the local addresses as texts with the running listener, or the
// first bind error when none succeeded.
struct StartedStats {
  std::vector<std::string> addresses;
  std::unique_ptr<StatsListener> listener;
};
[[nodiscard]] tl::expected<StartedStats, std::string> start_stats(
    const std::optional<bv_net::addr::SocketAddr>& address, std::uint16_t port,
    const std::optional<std::pair<std::string, std::string>>& credentials, std::shared_ptr<StatsDocument> document,
    const StatsLimits& limits = {});

}  // namespace bv_master
