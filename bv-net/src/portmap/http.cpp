/*
 * Sends one-shot HTTP/1.1 requests for UPnP over IPv4 and parses the replies within a time budget.
 * A URL is split up, its host resolved, a new socket connected, and the request written in one
 * string. Received bytes then gather in a reader that parses its whole buffer again after every
 * read, until a response is complete, the peer closes or the deadline passes. The parser keeps no
 * state between calls, so "not enough data yet" is a result of its own, apart from failure. Errors
 * travel as PortMapError values inside tl::expected.
 */
#include "bv_net/portmap_http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_net/msg.hpp"
#include "socket_util.hpp"

namespace bv_net::portmap {

namespace {

using bv_base::text::is_space;
using bv_base::text::trim;

PortMapError unsupported_url(std::string_view trimmed) {
  return PortMapError::other(fmt::format("UPnP: unsupported URL {}", bv_base::text::quoted(trimmed)));
}

PortMapError http_error(std::string_view what) {
  return PortMapError::other(fmt::format("UPnP: {}", what));
}

}  // namespace

// Accepts one optional leading '+' and then requires every remaining character to be a digit of
// the base, so "80x", "-1", "+" and the empty string give nullopt. Values above max are refused
// too: "70000" with max 65535 fails although it fits in 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, int base, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || ptr != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<std::string_view> strip_prefix_ci(std::string_view text) {
  constexpr std::string_view kPrefix = "http://";
  if (!bv_base::text::istarts_with(text, kPrefix)) return std::nullopt;
  return text.substr(kPrefix.size());
}

// Refuses control characters, spaces, DEL and non-ASCII bytes. Host and path are later pasted
// unescaped into the request, where a space or line break would change how the request line or
// headers are split.
bool is_clean_url_text(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c <= 0x20 || c >= 0x7F;
  });
}

tl::expected<Url, PortMapError> Url::parse(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (!is_clean_url_text(trimmed)) return tl::unexpected(unsupported_url(trimmed));
  const auto rest = strip_prefix_ci(trimmed);
  if (!rest) return tl::unexpected(unsupported_url(trimmed));
  const std::size_t slash = rest->find('/');
  std::string_view authority = rest->substr(0, slash);
  Url url;
  url.path = slash == std::string_view::npos ? std::string("/") : std::string(rest->substr(slash));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  // Runs after the user info is gone, because a "user:password@" part may hold a colon of its own.
  // A colon with nothing after it is an error, not a fallback to port 80.
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    const auto port = parse_unsigned(authority.substr(colon + 1), 10, 65535);
    if (!port) return tl::unexpected(unsupported_url(trimmed));
    url.port = static_cast<std::uint16_t>(*port);
    authority = authority.substr(0, colon);
  } else {
    url.port = 80;
  }
  if (authority.empty()) return tl::unexpected(unsupported_url(trimmed));
  url.host = std::string(authority);
  return url;
}

// A dotted address is returned without a lookup. Other hosts go to getaddrinfo, which blocks, and
// the first IPv4 result wins.
[[nodiscard]] tl::expected<Ipv4, PortMapError> resolve_ipv4(const Url& url) {
  if (const auto ip = Ipv4::parse(url.host)) return *ip;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string port = std::to_string(url.port);
  const int rc = ::getaddrinfo(url.host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    // errno has a meaning here only for EAI_SYSTEM. Other resolver failures carry code 0 with the
    // resolver's text, so from_io reports them as network errors and not as a timeout.
    const int err = rc == EAI_SYSTEM ? errno : 0;
    return tl::unexpected(PortMapError::from_io(
        err != 0 ? IoError::from_errno(err) : IoError{0, ::gai_strerror(rc)}));
  }
  std::optional<Ipv4> found;
  for (const addrinfo* p = res; p != nullptr && !found; p = p->ai_next) {
    if (p->ai_family == AF_INET)
      found = detail::from_sockaddr(*reinterpret_cast<const sockaddr_in*>(p->ai_addr)).ip;
  }
  ::freeaddrinfo(res);
  if (!found) return tl::unexpected(http_error(fmt::format("cannot resolve {}", url.host)));
  return *found;
}

namespace {

// Connects with a time limit of its own.
[[nodiscard]] tl::expected<detail::Fd, PortMapError> connect_tcp(Endpoint to, Duration budget) {
  detail::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return tl::unexpected(PortMapError::from_errno(errno));
  const sockaddr_in sa = detail::to_sockaddr(to);
  // The socket is non-blocking, so connect normally reports EINPROGRESS and the wait happens in
  // poll. An immediate success skips the whole block.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS) return tl::unexpected(PortMapError::from_errno(errno));
    const auto deadline = detail::Clock::now() + budget;
    // The remaining time is worked out again on each pass, so a signal that interrupts poll does
    // not restart the full budget.
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - detail::Clock::now());
      if (left.count() <= 0) return tl::unexpected(PortMapError::timeout());
      pollfd p{fd.get(), POLLOUT, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) return tl::unexpected(PortMapError::from_errno(errno));
      if (rc == 0) return tl::unexpected(PortMapError::timeout());
      break;
    }
    // poll also wakes up when the connection attempt has failed, so writability alone proves
    // nothing. SO_ERROR holds the actual outcome.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return tl::unexpected(PortMapError::from_errno(err));
  }
  // Back to blocking; reads and writes are bounded by socket time-outs.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return tl::unexpected(PortMapError::from_errno(errno));
  return fd;
}

// send may take only part of the data, so the loop drops what was accepted and goes on with the
// rest. MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error where SIGPIPE would
// by default end the process.
[[nodiscard]] tl::expected<void, PortMapError> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(PortMapError::from_errno(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// Time spent on the name lookup is taken off the budget before the connection starts.
[[nodiscard]] tl::expected<HttpResponse, PortMapError> http_request(
    const Url& url, std::string_view method,
    std::span<const std::pair<std::string, std::string>> headers, std::string_view body,
    Duration budget) {
  const auto start = detail::Clock::now();
  const auto address = resolve_ipv4(url);
  if (!address) return tl::unexpected(address.error());
  return http_request_to(*address, url, method, headers, body,
                         budget - (detail::Clock::now() - start));
}

// Takes an address that is already resolved, while the URL still supplies the port, path and Host
// header. Header names and values are written as given, so they must not contain line breaks.
[[nodiscard]] tl::expected<HttpResponse, PortMapError> http_request_to(
    Ipv4 address, const Url& url, std::string_view method,
    std::span<const std::pair<std::string, std::string>> headers, std::string_view body,
    Duration budget) {
  const auto deadline = detail::Clock::now() + budget;
  auto fd = connect_tcp(Endpoint{address, url.port}, budget);
  if (!fd) return tl::unexpected(fd.error());
  if (detail::set_timeout(fd->get(), SO_SNDTIMEO, budget) != 0)
    return tl::unexpected(PortMapError::from_errno(errno));

  std::string request = fmt::format(
      "{} {} HTTP/1.1\r\nHost: {}:{}\r\nConnection: close\r\nUser-Agent: OpenBV/1.0 UPnP/1.1\r\n",
      method, url.path, url.host, url.port);
  for (const auto& [name, value] : headers) request += fmt::format("{}: {}\r\n", name, value);
  // Content-Length is added here for everything but GET, even with an empty body, so callers
  // should not pass it in headers.
  if (method != "GET") request += fmt::format("Content-Length: {}\r\n", body.size());
  request += "\r\n";
  request += body;
  if (auto written = write_all(fd->get(), request); !written)
    return tl::unexpected(written.error());

  HttpResponseReader reader;
  std::uint8_t chunk[4096];
  for (;;) {
    const auto now = detail::Clock::now();
    // Checked before each read, so a peer that sends a few bytes at a time cannot stretch the
    // total. It also keeps an expired budget away from SO_RCVTIMEO, where zero means no limit.
    if (now >= deadline) return tl::unexpected(PortMapError::timeout());
    if (detail::set_timeout(fd->get(), SO_RCVTIMEO, deadline - now) != 0)
      return tl::unexpected(PortMapError::from_errno(errno));
    const ssize_t n = ::recv(fd->get(), chunk, sizeof chunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(PortMapError::from_errno(errno));
    }
    // The peer closing is a normal end of the body when the response gave no length, so finish()
    // decides whether the data is complete.
    if (n == 0) return reader.finish();
    auto parsed = reader.add(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(n)));
    if (!parsed) return tl::unexpected(parsed.error());
    if (*parsed) return std::move(**parsed);
  }
}

// Returns an empty optional while more bytes are needed, a response once one is complete, and an
// error for malformed data.
[[nodiscard]] tl::expected<std::optional<HttpResponse>, PortMapError> HttpResponseReader::add(
    std::span<const std::uint8_t> bytes) {
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  auto parsed = parse_http_response(received_, false);
  if (!parsed || *parsed) return parsed;
  // The limit is tested after parsing, so it stops responses that are still incomplete; one
  // completed by the latest read is returned whatever its size.
  if (received_.size() > kMaxHttpResponse) return tl::unexpected(http_error("HTTP response too large"));
  return std::optional<HttpResponse>{};
}

[[nodiscard]] tl::expected<HttpResponse, PortMapError> HttpResponseReader::finish() const {
  auto last = parse_http_response(received_, true);
  if (!last) return tl::unexpected(last.error());
  if (!*last) return tl::unexpected(http_error("truncated HTTP response"));
  return std::move(**last);
}

// With final false, missing data gives an empty optional, meaning "call again with more". With
// final true no more bytes will come, so the same gap becomes an error.
[[nodiscard]] tl::expected<std::optional<HttpResponse>, PortMapError> parse_http_response(
    std::span<const std::uint8_t> bytes, bool final) {
  using Result = tl::expected<std::optional<HttpResponse>, PortMapError>;
  const auto incomplete = [final](std::string_view what) -> Result {
    if (final) return tl::unexpected(http_error(what));
    return std::optional<HttpResponse>{};
  };
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return incomplete("HTTP response without headers");
  const std::string head = bv_base::utf8::lossy(bytes.first(head_end));

  std::string_view status_line = std::string_view(head).substr(0, head.find('\n'));
  if (!status_line.empty() && status_line.back() == '\r') status_line.remove_suffix(1);
  std::optional<std::uint64_t> status;
  // Takes the second word, so "HTTP/1.1 200 OK" yields 200. A line with no second word leaves an
  // empty text, which parse_unsigned refuses.
  if (status_line.size() >= 5 && status_line.substr(0, 5) == "HTTP/") {
    // The second word separated by white space.
    std::string_view rest = status_line;
    std::size_t p = 0;
    while (p < rest.size() && !is_space(rest[p])) ++p;
    while (p < rest.size() && is_space(rest[p])) ++p;
    std::size_t q = p;
    while (q < rest.size() && !is_space(rest[q])) ++q;
    status = parse_unsigned(rest.substr(p, q - p), 10, 65535);
  }
  if (!status) return tl::unexpected(http_error("bad HTTP status line"));

  HttpResponse response;
  response.status = static_cast<std::uint16_t>(*status);
  const std::span<const std::uint8_t> rest = bytes.subspan(head_end + 4);

  const auto encoding = header_value(head, "transfer-encoding");
  const std::string lowered = encoding ? bv_base::text::ascii_lower(*encoding) : std::string();
  // Chunked encoding is tested before Content-Length and takes precedence when both headers are
  // present.
  if (encoding && lowered.find("chunked") != std::string::npos) {
    std::vector<std::uint8_t> body;
    std::size_t pos = 0;
    bool any_chunk = false;
    for (;;) {
      if (!any_chunk && rest.size() - pos <= 1) return incomplete("truncated chunked body");
      const std::string_view view(reinterpret_cast<const char*>(rest.data()) + pos, rest.size() - pos);
      const std::size_t eol = view.find("\r\n");
      if (eol == std::string_view::npos) return incomplete("truncated chunked body");
      std::string_view size_text = view.substr(0, eol);
      // Anything after ';' is a chunk extension and is ignored: "1a;x=y" is read as 1a, which is
      // 26 bytes.
      size_text = trim(size_text.substr(0, size_text.find(';')));
      const auto size = parse_unsigned(size_text, 16, UINT64_MAX);
      if (!size)
        return tl::unexpected(http_error(fmt::format("bad chunk size {}", bv_base::text::quoted(size_text))));
      // The zero-size chunk ends the body; trailer lines after it are not read.
      if (*size == 0) break;
      const std::size_t data_at = pos + eol + 2;
      const std::size_t available = rest.size() - data_at;
      // Written as a subtraction because *size + 2 could wrap around for a huge chunk size. The 2
      // is the line break after the data. For "4\r\nWiki\r\n" at pos 0, data_at is 3 and the next
      // pos is 9.
      if (*size > available || available - *size < 2) return incomplete("truncated chunked body");
      body.insert(body.end(), rest.begin() + static_cast<std::ptrdiff_t>(data_at),
                  rest.begin() + static_cast<std::ptrdiff_t>(data_at + *size));
      pos = data_at + *size + 2;
      any_chunk = true;
      if (rest.size() - pos <= 1) return incomplete("truncated chunked body");
    }
    // Converted after all chunks are joined, so a multi-byte character split between two chunks
    // survives.
    response.body = bv_base::utf8::lossy(body);
    return std::optional<HttpResponse>(std::move(response));
  }

  const auto length_text = header_value(head, "content-length");
  const auto length = length_text ? parse_unsigned(*length_text, 10, UINT64_MAX) : std::nullopt;
  if (length) {
    // Bytes beyond the stated length are left out of the body.
    if (rest.size() < *length) return incomplete("truncated HTTP body");
    response.body = bv_base::utf8::lossy(rest.first(static_cast<std::size_t>(*length)));
    return std::optional<HttpResponse>(std::move(response));
  }
  // Without a usable length, only the end of the connection marks the end of the body.
  if (!final) return std::optional<HttpResponse>{};
  response.body = bv_base::utf8::lossy(rest);
  return std::optional<HttpResponse>(std::move(response));
}

std::optional<std::string> header_value(std::string_view text, std::string_view name) {
  bool first = true;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (bv_base::text::iequals(trim(line.substr(0, colon)), name)) return std::string(trim(line.substr(colon + 1)));
  }
  return std::nullopt;
}

}  // namespace bv_net::portmap
