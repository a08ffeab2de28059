// The statistics page of the master: GET "/stats" answers the latest JSON document, optionally
// behind HTTP Basic authentication. Plain HTTP: it belongs on loopback or behind a TLS proxy.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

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
  std::chrono::milliseconds total{3000};  // the whole request must arrive within this
  std::size_t max_request = 8192;         // bytes of head before the request is dropped
  unsigned max_connections = 8;           // served at once per listener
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

// Serves one request on a connected stream and closes it. An error or an incomplete, slow or
// oversized request ends the connection without an answer.
[[nodiscard]] tl::expected<void, std::string> stats_reply(int connection, const std::optional<std::string>& expected,
                                            StatsDocument& document, const StatsLimits& limits = {});

// Starts the thread serving a bound, listening TCP socket (which it owns from now on). The
// thread is never joined.
void spawn_stats(int listener, const std::optional<std::pair<std::string, std::string>>& credentials,
                 std::shared_ptr<StatsDocument> document, const StatsLimits& limits = {});

// Binds [::] and 0.0.0.0 on the port and spawns a thread for each that succeeded; returns the
// local addresses as texts, or the first bind error when both fail.
[[nodiscard]] tl::expected<std::vector<std::string>, std::string> start_stats(
    std::uint16_t port, const std::optional<std::pair<std::string, std::string>>& credentials,
    std::shared_ptr<StatsDocument> document);

}  // namespace bv_master
