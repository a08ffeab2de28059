// Datagram sockets: the interface every endpoint sends and receives through, and the UDP
// implementation (one IPv4 and one IPv6 non-blocking socket behaving as one dual-stack socket).
// Everything is polled; nothing blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "bv_net/addr.hpp"

namespace bv_net::transport {

using addr::SocketAddr;

struct Received {
  std::size_t size = 0;
  SocketAddr from;
};

// One slot of a batch receive: the buffer to fill, and what arrived in it.
struct RecvSlot {
  std::span<std::uint8_t> buffer;
  Received got;
};
// One datagram of a batch send.
struct Outgoing {
  std::span<const std::uint8_t> bytes;
  SocketAddr to;
};

class Datagram {
 public:
  virtual ~Datagram() = default;
  // Bytes sent, or an I/O error text. Callers treat failures as lost datagrams.
  [[nodiscard]] virtual tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                         const SocketAddr& to) = 0;
  // One waiting datagram copied into buffer (cut to its size), or none. Never reports errors.
  virtual std::optional<Received> recv_from(std::span<std::uint8_t> buffer) = 0;
  virtual SocketAddr local_addr() const = 0;
  // Fills the slots in order with waiting datagrams and returns how many it filled; fewer than
  // slots.size() means nothing more was waiting. This one reads one datagram per call.
  virtual std::size_t recv_batch(std::span<RecvSlot> slots);
  // Sends each datagram; failures count as lost datagrams. This one sends one per call.
  virtual void send_batch(std::span<const Outgoing> datagrams);
};

class UdpTransport final : public Datagram {
 public:
  // [::]:port, plus 0.0.0.0 on the same port when the system allows a second socket there
  // (a dual-stack IPv6 socket usually already takes the IPv4 traffic).
  [[nodiscard]] static tl::expected<UdpTransport, std::string> bind_any(std::uint16_t port);
  // One socket bound to exactly this address.
  [[nodiscard]] static tl::expected<UdpTransport, std::string> bind(const SocketAddr& address);
  // An "ip:port" text; "could not resolve to any addresses" when it is not one.
  [[nodiscard]] static tl::expected<UdpTransport, std::string> bind(std::string_view address);

  UdpTransport(UdpTransport&& other) noexcept;
  UdpTransport& operator=(UdpTransport&& other) noexcept;
  UdpTransport(const UdpTransport&) = delete;
  UdpTransport& operator=(const UdpTransport&) = delete;
  ~UdpTransport() override;

  [[nodiscard]] tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const SocketAddr& to) override;
  std::optional<Received> recv_from(std::span<std::uint8_t> buffer) override;
  SocketAddr local_addr() const override { return local_; }
  // recvmmsg and sendmmsg: one system call for up to 64 datagrams.
  std::size_t recv_batch(std::span<RecvSlot> slots) override;
  void send_batch(std::span<const Outgoing> datagrams) override;

  // Asks for a receive buffer of `bytes` on each socket, so that a burst or a flood waits in the
  // socket rather than being dropped before it is read. The system quietly caps the size at its
  // own limit; returns the size the first socket got (0 when it cannot tell).
  std::size_t set_receive_buffer(std::size_t bytes);
  // Allows sending to broadcast addresses on the IPv4 socket (or the IPv6 socket alone).
  [[nodiscard]] tl::expected<void, std::string> set_broadcast(bool on);
  bool has_v4() const { return fd4_ >= 0; }
  bool has_v6() const { return fd6_ >= 0; }

 private:
  UdpTransport(int fd4, int fd6, SocketAddr local) : fd4_(fd4), fd6_(fd6), local_(local) {}
  void close_all();
  // The socket a datagram to `to` leaves by, and the address as that socket needs it.
  int socket_for(const SocketAddr& to, SocketAddr& dest) const;

  int fd4_ = -1;
  int fd6_ = -1;
  SocketAddr local_;
};

}  // namespace bv_net::transport
