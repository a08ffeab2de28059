/*
 * Wires a link simulator to a fake socket and drives a connection through it. A test typically
 * calls exchange to step time and swap sent datagrams, then deliver or receive to decode what
 * arrived. `conn` must be set before data or keep-alive packets are delivered.
 */
#include "bv_net/testing/link_end.hpp"

#include <array>
#include <span>
#include <utility>

#include "bv_net/packet.hpp"

namespace bv_net::testing {

LinkEnd::LinkEnd(addr::SocketAddr local, std::uint64_t seed, std::optional<simlink::LinkParams> params) {
  auto fake = std::make_unique<FakeSocket>(local);
  // The queues are taken before `fake` moves into the link, which owns the socket from then on.
  socket = fake->shared();
  auto [l, h] = simlink::SimLink::create(std::move(fake), seed);
  h.lock()->default_link = params;
  link = std::move(l);
  handle = h;
}

void LinkEnd::carry_to(LinkEnd& peer) {
  for (auto& e : socket->sent) peer.socket->inbound.push_back({std::move(e.bytes), link->local_addr()});
  // The entries' bytes were moved out above, so they must not be carried twice.
  socket->sent.clear();
}

void exchange(LinkEnd& a, LinkEnd& b, time::Duration now) {
  // Both links release before anything is carried, so neither end's turn depends on the other's.
  for (LinkEnd* e : {&a, &b}) {
    e->handle->set_now(now);
    e->link->release();
  }
  a.carry_to(b);
  b.carry_to(a);
}

void LinkEnd::deliver(time::Duration now, const OnArrival& on_arrival) {
  // The extra byte lets a datagram above the limit arrive longer than kMaxDatagram instead of
  // being cut to a length that looks allowed.
  std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
  while (auto r = link->recv_from(buf)) {
    auto p = packet::Packet::decode(std::span(buf.data(), r->size));
    if (!p) continue;
    // Stays empty for other packet kinds, so the callback is not called for them.
    std::optional<tl::expected<void, std::string>> taken;
    std::uint16_t seq = 0;
    if (const auto* d = p->get<packet::Data>()) {
      auto body = packet::DataBody::decode(d->body);
      if (!body) continue;
      seq = d->header.seq;
      taken = conn->on_packet(d->header, &*body, r->size, now);
    } else if (const auto* k = p->get<packet::KeepAlive>()) {
      seq = k->header.seq;
      taken = conn->on_packet(k->header, nullptr, r->size, now);
    }
    if (taken && on_arrival) on_arrival(seq, *taken);
  }
}

std::vector<conn::Message> LinkEnd::receive(time::Duration now) {
  deliver(now);
  std::vector<conn::Message> out;
  while (auto m = conn->pop_message()) out.push_back(std::move(*m));
  return out;
}

}  // namespace bv_net::testing
