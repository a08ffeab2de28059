// The small blocking HTTP/1.1 client of the UPnP code: URL parsing, IPv4 resolution, one request
// per connection with an overall time budget, fixed-length and chunked bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/portmap.hpp"

namespace bv_net::portmap {

// Answers above this many bytes are refused.
inline constexpr std::size_t kMaxHttpResponse = 1024 * 1024;

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;  // invalid UTF-8 replaced
};

// The text after a leading "http://" in any letter case, or nothing.
std::optional<std::string_view> strip_prefix_ci(std::string_view text);

// True when the text has no control character, space, DEL or byte of 0x80 and above.
bool is_clean_url_text(std::string_view text);

// A dotted quad is used as it stands; a name goes through the system resolver.
[[nodiscard]] tl::expected<Ipv4, PortMapError> resolve_ipv4(const Url& url);

// One request. `headers` are written in order after Host, Connection and User-Agent;
// Content-Length is added unless the method is exactly "GET".
[[nodiscard]] tl::expected<HttpResponse, PortMapError> http_request(
    const Url& url, std::string_view method,
    std::span<const std::pair<std::string, std::string>> headers, std::string_view body,
    Duration budget);
// The same to an address already resolved (the Host header still names the URL's host).
[[nodiscard]] tl::expected<HttpResponse, PortMapError> http_request_to(
    Ipv4 address, const Url& url, std::string_view method,
    std::span<const std::pair<std::string, std::string>> headers, std::string_view body,
    Duration budget);

// The reading side of one HTTP exchange, without the socket: the bytes as they arrive, then the
// end of the stream. An answer that grows past kMaxHttpResponse bytes unfinished is refused.
class HttpResponseReader {
 public:
  // The answer once it is complete, nothing while more is needed, or the error.
  [[nodiscard]] tl::expected<std::optional<HttpResponse>, PortMapError> add(std::span<const std::uint8_t> bytes);
  // The peer closed: the answer, or the error when what arrived is incomplete.
  [[nodiscard]] tl::expected<HttpResponse, PortMapError> finish() const;
  std::size_t received() const { return received_.size(); }

 private:
  std::vector<std::uint8_t> received_;
};

// Parses the bytes received so far. A value of nothing means the answer is incomplete (only when
// `final` is false); with `final` true an incomplete answer is the matching error.
[[nodiscard]] tl::expected<std::optional<HttpResponse>, PortMapError> parse_http_response(
    std::span<const std::uint8_t> bytes, bool final);

// The value of the first header line (after the first line) whose name matches, ASCII case
// ignored; both trimmed.
std::optional<std::string> header_value(std::string_view text, std::string_view name);

// A number reader shared by the port-mapping code.
// Decimal or hexadecimal digits with at most one leading '+'; nothing on overflow or junk.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, int base, std::uint64_t max);

}  // namespace bv_net::portmap
