// NAT-PMP (RFC 6886, version 0) and the gateway look-ups of the port mapper.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/portmap.hpp"

namespace bv_net::portmap {

// The text of a NAT-PMP result code.
std::string_view natpmp_result_text(std::uint16_t code);

// Sends `request` to the router with the RFC's retransmission (250 ms, doubling) until an answer
// with the expected opcode arrives or the budget runs out. The answer is at most 64 bytes.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, PortMapError> natpmp_request(
    Endpoint router, std::span<const std::uint8_t> request, Duration budget);

// The answer a received datagram gives to `request`, without the socket: at least 4 bytes of
// version 0 and the request's opcode + 128, of which at most the first 64 are read; nothing for
// any other datagram.
std::optional<std::vector<std::uint8_t>> natpmp_answer(std::span<const std::uint8_t> request,
                                                       std::span<const std::uint8_t> datagram);

// A nonzero result code is a refusal; then an answer shorter than `min_len` is an error.
[[nodiscard]] tl::expected<void, PortMapError> natpmp_check(std::span<const std::uint8_t> response,
                                              std::size_t min_len);

[[nodiscard]] tl::expected<Ipv4, PortMapError> natpmp_external_ip(Endpoint router, Duration budget);
// Reads an answer to the external address request.
[[nodiscard]] tl::expected<Ipv4, PortMapError> natpmp_read_external_ip(std::span<const std::uint8_t> response);

struct NatPmpMapping {
  std::uint16_t internal_port = 0;
  std::uint16_t external_port = 0;
  std::uint32_t lifetime = 0;  // seconds
};
// Internal port with external port 0 and lifetime 0 deletes the mapping.
[[nodiscard]] tl::expected<NatPmpMapping, PortMapError> natpmp_map(Endpoint router, std::uint16_t internal_port,
                                                     std::uint16_t external_port,
                                                     std::uint32_t lifetime, Duration budget);
// Reads a mapping answer to a request for `internal_port`.
[[nodiscard]] tl::expected<NatPmpMapping, PortMapError> natpmp_read_map(std::span<const std::uint8_t> response,
                                                          std::uint16_t internal_port);

// The default route with the smallest metric in the text of /proc/net/route.
std::optional<Ipv4> gateway_from_routes(std::string_view route_table);
// The gateway guessed from the local address: its last octet replaced by 1.
std::optional<Ipv4> guess_gateway(std::optional<Ipv4> local);
// /proc/net/route, else the guess from the local address towards 192.0.2.1.
std::optional<Ipv4> default_gateway();

// The local IPv4 address the system would use to reach `address` (no datagram is sent).
[[nodiscard]] tl::expected<Ipv4, IoError> local_ipv4_towards(Ipv4 address);

}  // namespace bv_net::portmap
