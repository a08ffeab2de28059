// NAT-PMP messages (all integers big-endian):
//   external address request   2 bytes: version 0, opcode 0
//   external address response  12+:    version 0, opcode 128, result u16, seconds u32, ip[4]
//   UDP mapping request        12 bytes: version 0, opcode 1, reserved u16, internal port u16,
//                                        suggested external port u16, lifetime u32
//   UDP mapping response       16+:    version 0, opcode 129, result u16, seconds u32,
//                                        internal port u16, external port u16, lifetime u32
#include "bv_net/portmap_natpmp.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "bv_net/portmap_http.hpp"
#include "socket_util.hpp"

namespace bv_net::portmap {

namespace {

// The caller must make sure that at + 1 is inside the span, since nothing is checked here. Bytes
// 0x12 0x34 give 0x1234.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// Each byte is widened to 32 bits unsigned before the shift; as a plain int, a first byte of 0x80
// or more would be shifted into the sign bit.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

PortMapError port_closed() { return PortMapError::refused("NAT-PMP port closed on the router"); }

// Answers are read into a buffer of this size; longer ones are cut.
constexpr std::size_t kMaxAnswer = 64;

}  // namespace

std::string_view natpmp_result_text(std::uint16_t code) {
  switch (code) {
    case 1: return "unsupported version";
    case 2: return "not authorized / refused, NAT-PMP may be disabled on the router";
    case 3: return "network failure, the router has no public address yet";
    case 4: return "out of resources";
    case 5: return "unsupported opcode";
    default: return "unknown error";
  }
}

// Sends the request and waits for a matching answer, resending after waits that start at 250 ms
// and double, until the budget is used up. With a budget of 1 s it sends at 0, 250 and 750 ms and
// reports a time-out at 1000 ms. Any result code counts as an answer here; natpmp_check judges it
// later.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, PortMapError> natpmp_request(
    Endpoint router, std::span<const std::uint8_t> request, Duration budget) {
  auto fd = detail::udp_any();
  if (!fd) return tl::unexpected(PortMapError::from_io(fd.error()));
  const sockaddr_in to = detail::to_sockaddr(router);
  // A connected socket drops datagrams from anything but the router.
  if (::connect(fd->get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
    return tl::unexpected(PortMapError::from_errno(errno));

  const auto deadline = detail::Clock::now() + budget;
  Duration interval = std::chrono::milliseconds(250);
  for (;;) {
    // Send step.
    auto now = detail::Clock::now();
    // Checked before each send, so a budget of zero times out without sending anything.
    if (now >= deadline) return tl::unexpected(PortMapError::timeout());
    // On a connected UDP socket, an ICMP "port unreachable" caused by an earlier send shows up as
    // ECONNREFUSED on a later send or recv, hence the same test in both places.
    if (::send(fd->get(), request.data(), request.size(), 0) < 0) {
      if (errno == ECONNREFUSED) return tl::unexpected(port_closed());
      return tl::unexpected(PortMapError::from_errno(errno));
    }
    // Cut at the deadline, so the last wait is shorter than its interval instead of running past
    // the budget.
    const auto next_send = std::min<detail::Clock::time_point>(now + interval, deadline);
    interval *= 2;
    // Receive steps until the next send.
    for (;;) {
      now = detail::Clock::now();
      if (now >= next_send) break;
      // Set again on every pass, because an ignored datagram or a signal has already used up part
      // of this wait.
      if (detail::set_timeout(fd->get(), SO_RCVTIMEO, next_send - now) != 0)
        return tl::unexpected(PortMapError::from_errno(errno));
      std::uint8_t buf[kMaxAnswer];
      const ssize_t n = ::recv(fd->get(), buf, sizeof buf, 0);
      if (n < 0) {
        // The wait ran out without an answer, which is no error: leave the receive loop and let
        // the outer loop resend or give up.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) break;
        if (errno == ECONNREFUSED) return tl::unexpected(port_closed());
        if (errno == EINTR) continue;
        return tl::unexpected(PortMapError::from_errno(errno));
      }
      // A datagram that does not fit the request is dropped, and the wait goes on for the time
      // that is left.
      if (auto answer = natpmp_answer(request, std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n))))
        return std::move(*answer);
    }
  }
}

std::optional<std::vector<std::uint8_t>> natpmp_answer(std::span<const std::uint8_t> request,
                                                       std::span<const std::uint8_t> datagram) {
  // An answer carries the request's opcode plus 128: request 0 expects 128, request 1 expects 129.
  // A request too short to hold an opcode counts as opcode 0.
  const auto expected_op = static_cast<std::uint8_t>((request.size() > 1 ? request[1] : 0) + 128);
  const auto d = datagram.first(std::min(datagram.size(), kMaxAnswer));
  // Four bytes are the least that hold the result code. Shorter datagrams are ignored like foreign
  // ones, while a short answer with a code is passed on so that its error can be reported.
  if (d.size() < 4 || d[0] != 0 || d[1] != expected_op) return std::nullopt;
  return std::vector<std::uint8_t>(d.begin(), d.end());
}

// Looks at the result code before the length, so a router that sends a cut-down error answer is
// reported with its reason and not as a short response. Below four bytes the code counts as 0 and
// the length test decides.
[[nodiscard]] tl::expected<void, PortMapError> natpmp_check(std::span<const std::uint8_t> r, std::size_t min_len) {
  const std::uint16_t code = r.size() >= 4 ? be16(r, 2) : 0;
  if (code != 0)
    return tl::unexpected(PortMapError::refused(
        fmt::format("NAT-PMP result {} ({})", code, natpmp_result_text(code))));
  if (r.size() < min_len)
    return tl::unexpected(
        PortMapError::other(fmt::format("NAT-PMP: short response ({} bytes)", r.size())));
  return {};
}

[[nodiscard]] tl::expected<Ipv4, PortMapError> natpmp_external_ip(Endpoint router, Duration budget) {
  static constexpr std::uint8_t kRequest[2] = {0, 0};
  const auto r = natpmp_request(router, kRequest, budget);
  if (!r) return tl::unexpected(r.error());
  return natpmp_read_external_ip(*r);
}

// Bytes 4 to 7 hold the seconds field, which is not used. The check for 12 bytes must come first,
// as the address is read from bytes 8 to 11.
[[nodiscard]] tl::expected<Ipv4, PortMapError> natpmp_read_external_ip(std::span<const std::uint8_t> r) {
  if (auto ok = natpmp_check(r, 12); !ok) return tl::unexpected(ok.error());
  return Ipv4{{r[8], r[9], r[10], r[11]}};
}

[[nodiscard]] tl::expected<NatPmpMapping, PortMapError> natpmp_read_map(std::span<const std::uint8_t> r,
                                                          std::uint16_t internal_port) {
  if (auto ok = natpmp_check(r, 16); !ok) return tl::unexpected(ok.error());
  NatPmpMapping m{be16(r, 8), be16(r, 10), be32(r, 12)};
  // The opcode does not tell which mapping an answer belongs to, so the echoed internal port must
  // match. The external port is not compared: the request only suggests one, and callers must use
  // the port in the result.
  if (m.internal_port != internal_port)
    return tl::unexpected(PortMapError::other(
        fmt::format("NAT-PMP: answer for port {}, asked for {}", m.internal_port, internal_port)));
  return m;
}

[[nodiscard]] tl::expected<NatPmpMapping, PortMapError> natpmp_map(Endpoint router, std::uint16_t internal_port,
                                                     std::uint16_t external_port,
                                                     std::uint32_t lifetime, Duration budget) {
  // The fields are split by hand into big-endian bytes. A lifetime of 3600 (0x0E10) becomes 0, 0,
  // 14, 16.
  const std::uint8_t request[12] = {
      0, 1, 0, 0,
      static_cast<std::uint8_t>(internal_port >> 8), static_cast<std::uint8_t>(internal_port),
      static_cast<std::uint8_t>(external_port >> 8), static_cast<std::uint8_t>(external_port),
      static_cast<std::uint8_t>(lifetime >> 24), static_cast<std::uint8_t>(lifetime >> 16),
      static_cast<std::uint8_t>(lifetime >> 8), static_cast<std::uint8_t>(lifetime)};
  const auto r = natpmp_request(router, request, budget);
  if (!r) return tl::unexpected(r.error());
  return natpmp_read_map(*r, internal_port);
}

// Reads text in the format of /proc/net/route and returns the gateway of the default route with
// the lowest metric, or nothing if no line qualifies. Lines that cannot be read are skipped and do
// not end the search.
std::optional<Ipv4> gateway_from_routes(std::string_view table) {
  std::optional<Ipv4> best;
  std::uint32_t best_metric = 0;
  bool first_line = true;
  while (!table.empty()) {
    const std::size_t nl = table.find('\n');
    const std::string_view line = table.substr(0, nl);
    table = nl == std::string_view::npos ? std::string_view{} : table.substr(nl + 1);
    // The first line holds the column titles.
    if (first_line) {
      first_line = false;
      continue;
    }
    std::vector<std::string_view> fields;
    std::size_t p = 0;
    while (p < line.size()) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
      std::size_t q = p;
      while (q < line.size() && line[q] != ' ' && line[q] != '\t' && line[q] != '\r') ++q;
      if (q > p) fields.push_back(line.substr(p, q - p));
      p = q;
    }
    // Column 7, the mask, is the last one read, so eight fields are needed.
    if (fields.size() < 8) continue;
    const auto dest = parse_unsigned(fields[1], 16, UINT32_MAX);
    const auto gw = parse_unsigned(fields[2], 16, UINT32_MAX);
    const auto flags = parse_unsigned(fields[3], 16, UINT32_MAX);
    const auto mask = parse_unsigned(fields[7], 16, UINT32_MAX);
    if (!dest || !gw || !flags || !mask) continue;
    // Flag bits 1 and 2 mean "up" and "uses a gateway", and both must be set. Destination 0 with
    // mask 0 is the default route.
    if ((*flags & 3) != 3 || *gw == 0 || *dest != 0 || *mask != 0) continue;
    // An unreadable metric ranks last, yet the route is still taken if there is no other.
    const auto metric = static_cast<std::uint32_t>(
        parse_unsigned(fields[6], 10, UINT32_MAX).value_or(UINT32_MAX));
    if (best && metric >= best_metric) continue;
    const auto g = static_cast<std::uint32_t>(*gw);
    // The kernel writes the address in memory order, i.e. little-endian: 0101A8C0 is 192.168.1.1.
    best = Ipv4{{static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g >> 8),
                 static_cast<std::uint8_t>(g >> 16), static_cast<std::uint8_t>(g >> 24)}};
    best_metric = metric;
  }
  return best;
}

std::optional<Ipv4> guess_gateway(std::optional<Ipv4> local) {
  if (!local || local->is_unspecified() || local->octets[0] == 127) return std::nullopt;
  Ipv4 g = *local;
  g.octets[3] = 1;
  return g;
}

std::optional<Ipv4> default_gateway() {
  std::ifstream in("/proc/net/route");
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (const auto gw = gateway_from_routes(text.str())) return gw;
  }
  const auto local = local_ipv4_towards(Ipv4{{192, 0, 2, 1}});
  return guess_gateway(local ? std::optional<Ipv4>(*local) : std::nullopt);
}

// Connecting a UDP socket sends no packet but makes the kernel choose a route and a source
// address, which getsockname then reads back. The port plays no part in the result.
[[nodiscard]] tl::expected<Ipv4, IoError> local_ipv4_towards(Ipv4 address) {
  auto fd = detail::udp_any();
  if (!fd) return tl::unexpected(fd.error());
  const sockaddr_in to = detail::to_sockaddr(Endpoint{address, 9});
  if (::connect(fd->get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
    return tl::unexpected(IoError::from_errno(errno));
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd->get(), reinterpret_cast<sockaddr*>(&local), &len) != 0)
    return tl::unexpected(IoError::from_errno(errno));
  if (local.ss_family != AF_INET) return tl::unexpected(IoError{0, "not IPv4"});
  return detail::from_sockaddr(*reinterpret_cast<const sockaddr_in*>(&local)).ip;
}

}  // namespace bv_net::portmap
