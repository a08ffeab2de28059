// Socket addresses (IPv4 or IPv6 with a port) as the network code passes them around.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bv_net::addr {

class SocketAddr {
 public:
  enum class Family : std::uint8_t { V4, V6 };

  // 0.0.0.0:0
  SocketAddr() = default;
  static SocketAddr v4(std::array<std::uint8_t, 4> octets, std::uint16_t port);
  static SocketAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                       std::uint16_t port) {
    return v4({a, b, c, d}, port);
  }
  static SocketAddr v6(std::array<std::uint8_t, 16> octets, std::uint16_t port,
                       std::uint32_t flowinfo = 0, std::uint32_t scope_id = 0);
  // "1.2.3.4:5", "[::1]:5"; none for anything else.
  static std::optional<SocketAddr> parse(std::string_view text);
  // An IP address without a port ("1.2.3.4", "::1" or "[::1]"), with port 0; none otherwise.
  static std::optional<SocketAddr> parse_ip(std::string_view text);

  Family family() const { return family_; }
  bool is_v4() const { return family_ == Family::V4; }
  bool is_v6() const { return family_ == Family::V6; }
  // The address octets: 4 for IPv4, 16 for IPv6 (the rest of the array is zero for IPv4).
  const std::array<std::uint8_t, 16>& octets() const { return ip_; }
  std::array<std::uint8_t, 4> v4_octets() const { return {ip_[0], ip_[1], ip_[2], ip_[3]}; }
  std::uint16_t port() const { return port_; }
  std::uint32_t flowinfo() const { return flowinfo_; }
  std::uint32_t scope_id() const { return scope_id_; }
  void set_port(std::uint16_t port) { port_ = port; }

  // An IPv4 address as ::ffff:a.b.c.d (same port); IPv6 addresses unchanged.
  SocketAddr to_v6_mapped() const;
  // ::ffff:a.b.c.d back to a.b.c.d (same port); none for other addresses.
  std::optional<SocketAddr> v4_from_mapped() const;
  // The IP as 16 bytes: IPv6 as is, IPv4 in its IPv4-mapped form.
  std::array<std::uint8_t, 16> ip16() const;
  // The same IP, ignoring the port.
  bool same_ip(const SocketAddr& other) const;

  std::string to_string() const;

  // Word-wise: addresses are compared on every lookup of the servers' hot tables.
  friend bool operator==(const SocketAddr& a, const SocketAddr& b) {
    std::uint64_t x[2];
    std::uint64_t y[2];
    std::memcpy(x, a.ip_.data(), sizeof x);
    std::memcpy(y, b.ip_.data(), sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0 && a.port_ == b.port_ && a.family_ == b.family_ &&
           a.flowinfo_ == b.flowinfo_ && a.scope_id_ == b.scope_id_;
  }

 private:
  Family family_ = Family::V4;
  std::array<std::uint8_t, 16> ip_{};
  std::uint16_t port_ = 0;
  std::uint32_t flowinfo_ = 0;
  std::uint32_t scope_id_ = 0;
};

struct SocketAddrHash {
  std::size_t operator()(const SocketAddr& a) const noexcept;
};

}  // namespace bv_net::addr

template <>
struct std::hash<bv_net::addr::SocketAddr> : bv_net::addr::SocketAddrHash {};
