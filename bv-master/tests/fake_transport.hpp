// An in-memory datagram socket: tests queue what arrives and read what was sent.
#pragma once

#include <algorithm>
#include <deque>
#include <vector>

#include "bv_net/transport.hpp"

namespace bv_master::testing {

using bv_net::addr::SocketAddr;

struct Sent {
  std::vector<std::uint8_t> bytes;
  SocketAddr to;
};

// Keeps its queues in a Shared owned by the test, so the test can still reach them once the
// transport itself has been handed over.
class FakeTransport final : public bv_net::transport::Datagram {
 public:
  struct Shared {
    std::deque<std::pair<std::vector<std::uint8_t>, SocketAddr>> inbox;
    std::vector<Sent> sent;
  };
  // Holds only a reference: `shared` must outlive the transport.
  explicit FakeTransport(Shared& shared) : shared_(shared) {}

  tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const SocketAddr& to) override {
    // Copies the bytes, since the span is only borrowed for the call.
    shared_.sent.push_back({{bytes.begin(), bytes.end()}, to});
    return bytes.size();
  }
  std::optional<bv_net::transport::Received> recv_from(std::span<std::uint8_t> buffer) override {
    if (shared_.inbox.empty()) return std::nullopt;
    // Moved out first, because pop_front destroys the element.
    auto [bytes, from] = std::move(shared_.inbox.front());
    shared_.inbox.pop_front();
    // A datagram longer than the buffer is cut and its rest lost: 1201 bytes read into 1200 give
    // 1200.
    const std::size_t n = std::min(bytes.size(), buffer.size());
    std::copy_n(bytes.begin(), n, buffer.begin());
    return bv_net::transport::Received{n, from};
  }
  SocketAddr local_addr() const override { return SocketAddr::v4(127, 0, 0, 1, 28100); }

 private:
  Shared& shared_;
};

}  // namespace bv_master::testing
