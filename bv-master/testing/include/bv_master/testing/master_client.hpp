// A game server and a browser talking to a master over loopback UDP, for end-to-end tests that
// run a master in this process or as the program. Every exchange is bounded in time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "bv_master/master.hpp"
#include "bv_net/transport.hpp"

namespace bv_master::testing {

// A UDP socket on 127.0.0.1 with a port the system picks. Stops the test program when there is
// none: no loopback test can run without it.
bv_net::transport::UdpTransport loopback_socket();

// Takes a received datagram and its sender; true ends the exchange.
using Accept = std::function<bool(std::span<const std::uint8_t> bytes, const SocketAddr& from)>;

// Sends `request` every 200 ms until a datagram arrives that `accept` takes (at most 3 s);
// returns whether one did.
bool ask(bv_net::transport::UdpTransport& socket, const std::vector<std::uint8_t>& request, const SocketAddr& to,
         const Accept& accept);

// Registers `server` with the master at `to` (heartbeat, challenge, heartbeat with the cookie);
// returns the address the master lists it under.
std::optional<SocketAddr> register_with(bv_net::transport::UdpTransport& server, const SocketAddr& to,
                                        std::uint64_t nonce);

// The addresses on the first list page the master at `to` sends `browser`.
std::vector<SocketAddr> list_of(bv_net::transport::UdpTransport& browser, const SocketAddr& to);

}  // namespace bv_master::testing
