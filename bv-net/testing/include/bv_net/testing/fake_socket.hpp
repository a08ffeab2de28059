// A datagram socket fed by the test: datagrams queued in `inbound` arrive one per receive call,
// and each one sent is recorded in `sent`. The queues live in a shared record, so the test keeps
// them after handing the socket to an endpoint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/addr.hpp"
#include "bv_net/transport.hpp"

namespace bv_net::testing {

class FakeSocket final : public transport::Datagram {
 public:
  using Bytes = std::vector<std::uint8_t>;
  // One datagram and the other end: its sender when inbound, its destination when sent.
  struct Entry {
    Bytes bytes;
    addr::SocketAddr peer;
  };
  struct Shared {
    std::deque<Entry> inbound;
    std::vector<Entry> sent;
    // Off: sends succeed without being kept (benchmarks that send without end).
    bool record_sent = true;
  };

  static addr::SocketAddr default_local() { return addr::SocketAddr::v4(127, 0, 0, 1, 28000); }

  // With queues of its own, reached through shared().
  explicit FakeSocket(addr::SocketAddr local = default_local());
  FakeSocket(std::shared_ptr<Shared> shared, addr::SocketAddr local = default_local());

  const std::shared_ptr<Shared>& shared() const noexcept { return shared_; }
  const std::vector<Entry>& sent() const noexcept { return shared_->sent; }

  // Records the datagram and reports it sent whole.
  [[nodiscard]] tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const addr::SocketAddr& to) override;
  // The oldest inbound datagram, cut to the buffer as a socket cuts it.
  std::optional<transport::Received> recv_from(std::span<std::uint8_t> buffer) override;
  addr::SocketAddr local_addr() const override { return local_; }

 private:
  std::shared_ptr<Shared> shared_;
  addr::SocketAddr local_;
};

}  // namespace bv_net::testing
