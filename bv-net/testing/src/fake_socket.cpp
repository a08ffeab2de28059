/*
 * Implements the in-memory socket: receiving takes from the front of `inbound`, sending appends to
 * `sent`, and both work on the shared record without any system call.
 */
#include "bv_net/testing/fake_socket.hpp"

#include <algorithm>
#include <utility>

namespace bv_net::testing {

FakeSocket::FakeSocket(addr::SocketAddr local) : FakeSocket(std::make_shared<Shared>(), local) {}

FakeSocket::FakeSocket(std::shared_ptr<Shared> shared, addr::SocketAddr local)
    : shared_(std::move(shared)), local_(local) {}

tl::expected<std::size_t, std::string> FakeSocket::send_to(std::span<const std::uint8_t> bytes,
                                                           const addr::SocketAddr& to) {
  // The bytes are copied, since the span belongs to the caller. The reported size is the same with
  // recording off.
  if (shared_->record_sent) shared_->sent.push_back({Bytes(bytes.begin(), bytes.end()), to});
  return bytes.size();
}

std::optional<transport::Received> FakeSocket::recv_from(std::span<std::uint8_t> buffer) {
  if (shared_->inbound.empty()) return std::nullopt;
  // Moved out before the pop, which destroys the front entry.
  Entry next = std::move(shared_->inbound.front());
  shared_->inbound.pop_front();
  const std::size_t n = std::min(next.bytes.size(), buffer.size());
  std::copy_n(next.bytes.begin(), n, buffer.begin());
  return transport::Received{n, next.peer};
}

}  // namespace bv_net::testing
