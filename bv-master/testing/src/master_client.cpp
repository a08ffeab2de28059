/*
 * Runs the client side of the master's protocol by blocking on one UDP socket. Each helper encodes
 * a request and hands it to ask, which resends it and passes whatever arrives to a callback until
 * that callback accepts. The callbacks decode the datagram, refuse other packet kinds, and leave
 * their result in a local of the helper. Registration needs two such exchanges in order, because
 * the second heartbeat carries the cookie learned from the first.
 */
#include "bv_master/testing/master_client.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace bv_master::testing {

namespace master = bv_net::master;
using namespace std::chrono_literals;
using bv_net::transport::UdpTransport;

UdpTransport loopback_socket() {
  auto t = UdpTransport::bind("127.0.0.1:0");
  if (!t) {
    std::fprintf(stderr, "no UDP socket on 127.0.0.1: %s\n", t.error().c_str());
    std::abort();
  }
  return std::move(*t);
}

bool ask(UdpTransport& socket, const std::vector<std::uint8_t>& request, const SocketAddr& to, const Accept& accept) {
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  // Starting at the current time makes the first pass send at once.
  auto next_send = std::chrono::steady_clock::now();
  std::array<std::uint8_t, 1500> buf{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::chrono::steady_clock::now() >= next_send) {
      (void)socket.send_to(request, to);
      // Steps from the planned time rather than from the clock, so the 2 ms sleeps do not stretch
      // the interval: sends fall at 0, 200, 400 ms and so on.
      next_send += 200ms;
    }
    const auto got = socket.recv_from(buf);
    if (!got) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    // A refused datagram does not end the wait: the loop reads the next one without sleeping.
    if (accept(std::span<const std::uint8_t>(buf.data(), got->size), got->from)) return true;
  }
  return false;
}

std::optional<SocketAddr> register_with(UdpTransport& server, const SocketAddr& to, std::uint64_t nonce) {
  // Zero stands for having no cookie yet, which makes the master answer with a challenge.
  std::uint64_t cookie = 0;
  const auto challenged = ask(server, master::MasterPacket(master::Heartbeat{1, nonce, 0, 0x51, false}).encode(),
                              to, [&](std::span<const std::uint8_t> bytes, const SocketAddr&) {
                                const auto p = master::MasterPacket::decode(bytes);
                                if (!p || !p->get<master::Challenge>()) return false;
                                cookie = p->get<master::Challenge>()->cookie;
                                return true;
                              });
  if (!challenged) return std::nullopt;
  // Stays empty when the second exchange times out, so both failures look alike to the caller.
  std::optional<SocketAddr> listed;
  ask(server, master::MasterPacket(master::Heartbeat{1, nonce, cookie, 0x51, false}).encode(), to,
      [&](std::span<const std::uint8_t> bytes, const SocketAddr&) {
        const auto p = master::MasterPacket::decode(bytes);
        if (!p || !p->get<master::Registered>()) return false;
        listed = p->get<master::Registered>()->listed;
        return true;
      });
  return listed;
}

std::vector<SocketAddr> list_of(UdpTransport& browser, const SocketAddr& to) {
  std::vector<SocketAddr> addrs;
  ask(browser, master::MasterPacket(master::ListRequest{1, 77, 0}).encode(), to,
      [&](std::span<const std::uint8_t> bytes, const SocketAddr&) {
        const auto p = master::MasterPacket::decode(bytes);
        if (!p || !p->get<master::ListPage>()) return false;
        addrs = p->get<master::ListPage>()->addrs;
        return true;
      });
  return addrs;
}

}  // namespace bv_master::testing
