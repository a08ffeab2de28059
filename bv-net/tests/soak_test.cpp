// Two connections over real UDP sockets on the loopback, each side's sends passed through the
// link simulator with 20% loss and 50 +- 30 ms delay. Time is virtual: the simulator and the
// connections share one clock that advances 16 ms per step, so the run takes seconds.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <set>
#include <vector>

#include "bv_net/conn.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/rng.hpp"
#include "bv_net/simlink.hpp"
#include "bv_net/transport.hpp"

using namespace bv_net;
using addr::SocketAddr;
using conn::Connection;
using conn::Lane;
using time::Duration;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t kOrderedPerSide = 500;  // 1000 exchanged
constexpr std::size_t kUnorderedPerSide = 400;
constexpr std::uint32_t kToken = 0x5EED;

// Message i of side `side`: random size up to the lane limit, random bytes, the same on both
// ends because both derive it from (side, i).
Bytes ordered_message(int side, std::size_t i) {
  std::uint64_t s = (static_cast<std::uint64_t>(side) << 32) ^ i ^ 0xABCDEF;
  const std::size_t size = rng::splitmix64_next(s) % (32768 + 1);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng::splitmix64_next(s));
  return out;
}

// Unordered messages carry their number in the first two bytes.
Bytes unordered_message(std::size_t i) {
  std::uint64_t s = i * 7919 + 13;
  const std::size_t size = 2 + rng::splitmix64_next(s) % (1024 - 1);
  Bytes out(size, static_cast<std::uint8_t>(i));
  out[0] = static_cast<std::uint8_t>(i);
  out[1] = static_cast<std::uint8_t>(i >> 8);
  return out;
}

struct Side {
  int id = 0;
  std::unique_ptr<simlink::SimLink> link;
  std::optional<simlink::SimHandle> handle;
  std::optional<Connection> conn;
  std::size_t ordered_sent = 0;
  std::size_t ordered_received = 0;
  std::size_t unordered_sent = 0;
  std::set<std::size_t> unordered_seen;
  std::size_t unordered_duplicates = 0;
  std::size_t malformed = 0;
  bool order_broken = false;
};

void receive_all(Side& me, const Side& peer, Duration now) {
  std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
  while (auto r = me.link->recv_from(buf)) {
    if (r->from != peer.link->local_addr()) continue;
    auto p = packet::Packet::decode(std::span(buf.data(), r->size));
    if (!p) {
      ++me.malformed;
      continue;
    }
    if (const auto* d = p->get<packet::Data>()) {
      auto body = packet::DataBody::decode(d->body);
      if (!body || d->header.token != kToken) {
        ++me.malformed;
        continue;
      }
      ASSERT_TRUE(me.conn->on_packet(d->header, &*body, r->size, now));
    } else if (const auto* k = p->get<packet::KeepAlive>()) {
      ASSERT_TRUE(me.conn->on_packet(k->header, nullptr, r->size, now));
    } else {
      ++me.malformed;
    }
  }
  while (auto m = me.conn->pop_message()) {
    if (m->lane == Lane::ReliableOrdered) {
      if (m->bytes != ordered_message(peer.id, me.ordered_received)) me.order_broken = true;
      ++me.ordered_received;
    } else if (m->lane == Lane::ReliableUnordered) {
      ASSERT_GE(m->bytes.size(), 2u);
      const std::size_t n = m->bytes[0] | (std::size_t{m->bytes[1]} << 8);
      if (!me.unordered_seen.insert(n).second) ++me.unordered_duplicates;
      EXPECT_EQ(m->bytes, unordered_message(n));
    }
  }
}

void queue_sends(Side& me, Duration now) {
  // Ordered messages go in as fast as the shared 64 KiB queue lets them.
  while (me.ordered_sent < kOrderedPerSide) {
    auto r = me.conn->send(Lane::ReliableOrdered, ordered_message(me.id, me.ordered_sent), now);
    if (!r) {
      ASSERT_EQ(r.error(), conn::SendError::QueueFull);
      break;
    }
    ++me.ordered_sent;
  }
  if (me.unordered_sent < kUnorderedPerSide) {
    if (me.conn->send(Lane::ReliableUnordered, unordered_message(me.unordered_sent), now)) {
      ++me.unordered_sent;
    }
  }
  // A small unreliable message every step, as the move stream would send.
  ASSERT_TRUE(me.conn->send(Lane::Unreliable, Bytes(24, 0x42), now));
}

void soak(const SocketAddr& bind_address) {
  Side a, b;
  a.id = 1;
  b.id = 2;
  for (Side* s : {&a, &b}) {
    auto t = transport::UdpTransport::bind(bind_address);
    ASSERT_TRUE(t.has_value()) << t.error();
    auto [link, handle] = simlink::SimLink::create(
        std::make_unique<transport::UdpTransport>(std::move(*t)), 1000 + s->id);
    handle.lock()->default_link =
        simlink::LinkParams{Duration::from_millis(50), Duration::from_millis(30), 0.2};
    s->link = std::move(link);
    s->handle = handle;
  }
  const Duration start{};
  a.conn.emplace(b.link->local_addr(), kToken, conn::ConnConfig{}, start, Duration::from_millis(100));
  b.conn.emplace(a.link->local_addr(), kToken, conn::ConnConfig{}, start, Duration::from_millis(100));

  const auto wall_start = std::chrono::steady_clock::now();
  const Duration step = Duration::from_millis(16);
  Duration now = start;
  bool done = false;
  for (int i = 0; i < 60'000 && !done; ++i) {
    now = now + step;
    for (Side* s : {&a, &b}) s->handle->set_now(now);
    receive_all(a, b, now);
    receive_all(b, a, now);
    if (::testing::Test::HasFatalFailure()) return;
    for (Side* s : {&a, &b}) {
      queue_sends(*s, now);
      if (::testing::Test::HasFatalFailure()) return;
      ASSERT_FALSE(s->conn->update(now)) << "side " << s->id << " timed out";
      s->conn->flush(now, *s->link);
    }
    done = a.ordered_received == kOrderedPerSide && b.ordered_received == kOrderedPerSide &&
           a.unordered_sent == kUnorderedPerSide && b.unordered_sent == kUnorderedPerSide;
    // A few seconds normally (55 s of virtual time); the guard only stops a stuck run on a
    // heavily loaded machine.
    ASSERT_LT(std::chrono::steady_clock::now() - wall_start, std::chrono::seconds(120))
        << "soak ran too long";
  }
  ASSERT_TRUE(done) << "ordered: " << a.ordered_received << " and " << b.ordered_received;
  for (Side* s : {&a, &b}) {
    EXPECT_FALSE(s->order_broken) << "side " << s->id << " got a message out of order";
    EXPECT_EQ(s->unordered_duplicates, 0u) << "side " << s->id;
    EXPECT_EQ(s->malformed, 0u) << "side " << s->id;
    const auto st = s->conn->stats(now);
    EXPECT_GT(st.resends, 0u) << "loss must have forced resends";
    EXPECT_GT(st.lost, 0u);
    EXPECT_GT(s->handle->lock()->dropped, 0u);
  }
  // Within one second most unordered messages get through despite 20% loss.
  EXPECT_GT(a.unordered_seen.size(), kUnorderedPerSide * 9 / 10);
  EXPECT_GT(b.unordered_seen.size(), kUnorderedPerSide * 9 / 10);
}

std::array<std::uint8_t, 16> loopback6() {
  std::array<std::uint8_t, 16> ip{};
  ip[15] = 1;
  return ip;
}

}  // namespace

TEST(LoopbackSoak, LossyLinkDeliversEverythingInOrderOverIpv4) {
  soak(SocketAddr::v4(127, 0, 0, 1, 0));
}

TEST(LoopbackSoak, LossyLinkDeliversEverythingInOrderOverIpv6) {
  if (!transport::UdpTransport::bind(SocketAddr::v6(loopback6(), 0))) {
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  soak(SocketAddr::v6(loopback6(), 0));
}
