/*
 * Builds, parses, converts, prints and hashes IPv4 and IPv6 socket addresses. The family tag
 * decides how the stored bytes are read: an IPv4 address uses the first four, an IPv6 address all
 * sixteen. Parsing goes through the v4 and v6 builders and gives none for text it cannot read. The
 * mapped conversions carry an IPv4 address into its ::ffff:a.b.c.d form and back, keeping the
 * port.
 */
#include "bv_net/addr.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace bv_net::addr {

SocketAddr SocketAddr::v4(std::array<std::uint8_t, 4> octets, std::uint16_t port) {
  SocketAddr a;
  a.family_ = Family::V4;
  std::memcpy(a.ip_.data(), octets.data(), 4);
  a.port_ = port;
  return a;
}

SocketAddr SocketAddr::v6(std::array<std::uint8_t, 16> octets, std::uint16_t port,
                          std::uint32_t flowinfo, std::uint32_t scope_id) {
  SocketAddr a;
  a.family_ = Family::V6;
  a.ip_ = octets;
  a.port_ = port;
  a.flowinfo_ = flowinfo;
  a.scope_id_ = scope_id;
  return a;
}

std::optional<SocketAddr> SocketAddr::parse(std::string_view text) {
  // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:80" gives
  // "[::1]" and "80".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The whole port text must be digits: "80x" stops early, and "70000" fits an unsigned but not a
  // port.
  if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535 ||
      port_text.empty()) {
    return std::nullopt;
  }
  // The system's reader stops at a NUL: text after one would be ignored, not refused.
  if (host.find('\0') != std::string_view::npos) return std::nullopt;
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string host_z(bracketed ? host.substr(1, host.size() - 2) : host);
  if (bracketed) {
    std::array<std::uint8_t, 16> ip{};
    if (inet_pton(AF_INET6, host_z.c_str(), ip.data()) != 1) return std::nullopt;
    return v6(ip, static_cast<std::uint16_t>(port));
  }
  std::array<std::uint8_t, 4> ip{};
  if (inet_pton(AF_INET, host_z.c_str(), ip.data()) != 1) return std::nullopt;
  return v4(ip, static_cast<std::uint16_t>(port));
}

std::optional<SocketAddr> SocketAddr::parse_ip(std::string_view text) {
  const bool bare_v6 = text.find(':') != std::string_view::npos && !text.starts_with('[');
  std::string with_port = bare_v6 ? "[" : "";
  with_port.append(text);
  with_port.append(bare_v6 ? "]:0" : ":0");
  return parse(with_port);
}

SocketAddr SocketAddr::to_v6_mapped() const {
  if (is_v6()) return *this;
  return v6(ip16(), port_);
}

// None unless the address is IPv6 with ten zero bytes, then FF FF; flowinfo and scope id are
// dropped.
std::optional<SocketAddr> SocketAddr::v4_from_mapped() const {
  if (!is_v6()) return std::nullopt;
  for (int i = 0; i < 10; ++i) {
    if (ip_[static_cast<std::size_t>(i)] != 0) return std::nullopt;
  }
  if (ip_[10] != 0xFF || ip_[11] != 0xFF) return std::nullopt;
  return v4(ip_[12], ip_[13], ip_[14], ip_[15], port_);
}

std::array<std::uint8_t, 16> SocketAddr::ip16() const {
  if (is_v6()) return ip_;
  std::array<std::uint8_t, 16> out{};
  out[10] = 0xFF;
  out[11] = 0xFF;
  std::memcpy(out.data() + 12, ip_.data(), 4);
  return out;
}

// Ignores the port, but an IPv4 address never matches its own mapped IPv6 form because the
// families differ.
bool SocketAddr::same_ip(const SocketAddr& other) const {
  return family_ == other.family_ && ip_ == other.ip_;
}

std::string SocketAddr::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (is_v4()) {
    inet_ntop(AF_INET, ip_.data(), buf, sizeof buf);
    return fmt::format("{}:{}", buf, port_);
  }
  inet_ntop(AF_INET6, ip_.data(), buf, sizeof buf);
  return fmt::format("[{}]:{}", buf, port_);
}

std::size_t SocketAddrHash::operator()(const SocketAddr& a) const noexcept {
  // The address words, the port and the family folded by two multiply-xorshift rounds.
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::memcpy(&lo, a.octets().data(), 8);
  std::memcpy(&hi, a.octets().data() + 8, 8);
  // Port and family take separate bits, 32 to 47 and from 48 up. Addresses differing only in
  // flowinfo or scope id hash alike.
  std::uint64_t h = lo * 0x9E3779B97F4A7C15ull ^ hi ^
                    (std::uint64_t{a.port()} << 32 | std::uint64_t{static_cast<std::uint8_t>(a.family())} << 48);
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

}  // namespace bv_net::addr
