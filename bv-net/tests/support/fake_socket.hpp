// A datagram socket fed by the test: inbound datagrams are queued, outbound ones recorded. The
// queues live in a shared record so the test keeps them after handing the socket away.
#pragma once

#include "bv_net/addr.hpp"
#include "bv_net/transport.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace bv_net::testing {

class FakeSocket : public transport::Datagram {
 public:
  using Bytes = std::vector<std::uint8_t>;
  struct Shared {
    std::deque<std::pair<Bytes, addr::SocketAddr>> inbound;
    std::vector<std::pair<Bytes, addr::SocketAddr>> sent;
  };

  FakeSocket(std::shared_ptr<Shared> s, std::uint16_t local_port)
      : s_(std::move(s)), local_port_(local_port) {}

  tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const addr::SocketAddr& to) override {
    s_->sent.push_back({Bytes(bytes.begin(), bytes.end()), to});
    return bytes.size();
  }
  std::optional<transport::Received> recv_from(std::span<std::uint8_t> buf) override {
    if (s_->inbound.empty()) return std::nullopt;
    auto [bytes, from] = std::move(s_->inbound.front());
    s_->inbound.pop_front();
    const std::size_t n = std::min(bytes.size(), buf.size());
    std::copy_n(bytes.begin(), n, buf.begin());
    return transport::Received{n, from};
  }
  addr::SocketAddr local_addr() const override {
    return addr::SocketAddr::v4(0, 0, 0, 0, local_port_);
  }

 private:
  std::shared_ptr<Shared> s_;
  std::uint16_t local_port_;
};

}  // namespace bv_net::testing
