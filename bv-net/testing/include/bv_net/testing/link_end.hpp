// One end of a connection over the link simulator: the connection, the simulator in front of a
// fake socket, and that socket's queues. A test moves datagrams between two ends with carry_to
// and steps the simulator's clock through `handle`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/addr.hpp"
#include "bv_net/conn.hpp"
#include "bv_net/simlink.hpp"
#include "bv_net/testing/fake_socket.hpp"
#include "bv_net/time.hpp"

namespace bv_net::testing {

class LinkEnd {
 public:
  // One datagram handed to the connection: its sequence number and whether the connection took it.
  using OnArrival = std::function<void(std::uint16_t seq, const tl::expected<void, std::string>& taken)>;

  // `params` shape every datagram this end sends (none: passed on at once). The connection is
  // left to the test, which knows its peer.
  LinkEnd(addr::SocketAddr local, std::uint64_t seed, std::optional<simlink::LinkParams> params);

  // Hands what this end's socket sent to the other end's socket, as sent from this end's address.
  void carry_to(LinkEnd& peer);
  // Decodes each datagram the link lets through and hands data and keep-alive packets to the
  // connection; a datagram that does not decode is dropped.
  void deliver(time::Duration now, const OnArrival& on_arrival = {});
  // deliver, then every message the connection has ready.
  std::vector<conn::Message> receive(time::Duration now);

  std::unique_ptr<simlink::SimLink> link;
  std::optional<simlink::SimHandle> handle;
  std::shared_ptr<FakeSocket::Shared> socket;
  std::optional<conn::Connection> conn;
};

// Steps both ends' links to `now`, lets through what they hold due and carries what each end
// sent to the other.
void exchange(LinkEnd& a, LinkEnd& b, time::Duration now);

}  // namespace bv_net::testing
