// A server's and a client's connection ticking as the game ticks them (receive, send, flush every
// 32 ms, the two ends out of phase), each end's datagrams delayed, jittered and dropped by the
// link simulator on a virtual clock. Every datagram a connection hands to its socket is kept, so
// the test knows which ones the link lost and what they carried.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bv_net/conn.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/simlink.hpp"
#include "bv_net/testing/link_end.hpp"

using namespace bv_net;
using addr::SocketAddr;
using conn::Connection;
using conn::Lane;
using time::Duration;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kToken = 0x11AC;
constexpr std::uint64_t kTickMs = 32;

Duration ms(std::uint64_t v) { return Duration::from_millis(v); }

// Hands each datagram on to the simulator and remembers its sequence number and how many
// reliable entries it carried.
class Recorder final : public transport::Datagram {
 public:
  explicit Recorder(transport::Datagram& next) : next_(next) {}
  tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const SocketAddr& to) override {
    const auto p = packet::Packet::decode(bytes).value();
    std::size_t reliable = 0;
    std::uint16_t seq = 0;
    if (const auto* d = p.get<packet::Data>()) {
      seq = d->header.seq;
      const auto body = packet::DataBody::decode(d->body).value();
      reliable = body.ordered.size() + body.unordered.size();
    } else if (const auto* k = p.get<packet::KeepAlive>()) {
      seq = k->header.seq;
    }
    sent[seq] = reliable;
    return next_.send_to(bytes, to);
  }
  std::optional<transport::Received> recv_from(std::span<std::uint8_t> buffer) override {
    return next_.recv_from(buffer);
  }
  SocketAddr local_addr() const override { return next_.local_addr(); }

  std::map<std::uint16_t, std::size_t> sent;  // sequence -> reliable entries carried

 private:
  transport::Datagram& next_;
};

// An end of the link, with what its connection sent and received on record.
struct End : bv_net::testing::LinkEnd {
  End(SocketAddr self, SocketAddr peer, std::uint64_t seed, simlink::LinkParams out)
      : LinkEnd(self, seed, out), recorder(std::make_unique<Recorder>(*link)) {
    conn.emplace(peer, kToken, conn::ConnConfig{}, Duration{}, ms(100));
  }

  std::unique_ptr<Recorder> recorder;
  std::map<std::uint16_t, bool> received;  // the peer's sequence numbers that arrived
  std::uint64_t next_due_ms = 0;
  std::uint64_t ticks = 0;
};

void receive(End& me, Duration now) {
  me.deliver(now, [&](std::uint16_t seq, const tl::expected<void, std::string>& taken) {
    me.received[seq] = true;
    ASSERT_TRUE(taken) << taken.error();
  });
  me.conn->inbox().clear();
}

// One game tick of an end: what arrived, then this tick's messages, then the flush. The server
// sends a snapshot every tick and a reliable record now and then; the client its moves every
// tick and a reliable command now and then.
void tick(End& me, bool server, Duration now) {
  receive(me, now);
  ASSERT_FALSE(me.conn->update(now)) << (server ? "server" : "client") << " timed out";
  const std::uint64_t t = me.ticks++;
  ASSERT_TRUE(me.conn->send(Lane::Unreliable, Bytes(server ? 180 : 30, 0x5A), now));
  if (server && t % 3 == 0) {
    ASSERT_TRUE(me.conn->send(Lane::ReliableOrdered, Bytes(40, 1), now));
  }
  if (server && t % 5 == 0) {
    ASSERT_TRUE(me.conn->send(Lane::ReliableUnordered, Bytes(24, 2), now));
  }
  if (!server && t % 31 == 0) {
    ASSERT_TRUE(me.conn->send(Lane::ReliableOrdered, Bytes(12, 3), now));
  }
  me.conn->flush(now, *me.recorder);
}

struct Profile {
  const char* name;
  std::uint64_t delay_ms;   // one way
  std::uint64_t jitter_ms;  // one way, +-
  double loss_to_client;
  double loss_to_server;
  std::uint64_t stall_ms = 0;  // every 2 s the client's frame takes this long, then it catches up
};

// What the link did to one end's datagrams.
struct Lost {
  std::uint64_t sent = 0;
  std::uint64_t datagrams = 0;  // lost on the way
  std::uint64_t entries = 0;    // reliable entries those carried
};

struct Outcome {
  conn::ConnStats server, client;
  Lost from_server, from_client;
};

Lost lost_on_the_way(const End& sender, const End& receiver) {
  Lost lost;
  lost.sent = sender.recorder->sent.size();
  for (const auto& [seq, reliable] : sender.recorder->sent) {
    if (receiver.received.contains(seq)) continue;
    lost.entries += reliable;
    ++lost.datagrams;
  }
  return lost;
}

// Plays the link for `seconds` of virtual time. The ends tick 13 ms apart.
Outcome play(const Profile& p, std::uint64_t seconds, std::uint64_t seed) {
  const SocketAddr server_addr = SocketAddr::v4(127, 0, 0, 1, 28000);
  const SocketAddr client_addr = SocketAddr::v4(127, 0, 0, 1, 40000);
  End server(server_addr, client_addr, seed,
             simlink::LinkParams{ms(p.delay_ms), ms(p.jitter_ms), p.loss_to_client});
  End client(client_addr, server_addr, seed + 1,
             simlink::LinkParams{ms(p.delay_ms), ms(p.jitter_ms), p.loss_to_server});
  client.next_due_ms = 13;

  std::uint64_t next_stall_ms = 2000;
  for (std::uint64_t now_ms = 1; now_ms <= seconds * 1000; ++now_ms) {
    const Duration now = ms(now_ms);
    bv_net::testing::exchange(server, client, now);
    if (now_ms >= server.next_due_ms) {
      tick(server, true, now);
      server.next_due_ms += kTickMs;
    }
    if (p.stall_ms > 0 && now_ms >= next_stall_ms) {
      // A slow frame: the client's ticks wait, then run back to back.
      if (now_ms < next_stall_ms + p.stall_ms) continue;
      next_stall_ms += 2000;
    }
    while (now_ms >= client.next_due_ms) {
      tick(client, false, now);
      client.next_due_ms += kTickMs;
    }
    if (::testing::Test::HasFatalFailure()) return {};
  }
  Outcome out;
  const Duration end = ms(seconds * 1000);
  out.server = server.conn->stats(end);
  out.client = client.conn->stats(end);
  // What is still on its way arrives; only what the link dropped counts as lost.
  for (std::uint64_t now_ms = seconds * 1000 + 1; now_ms <= seconds * 1000 + 2000; ++now_ms) {
    bv_net::testing::exchange(server, client, ms(now_ms));
  }
  for (End* e : {&server, &client}) {
    for (const auto& in : e->socket->inbound) {
      const auto p = packet::Packet::decode(in.bytes).value();
      if (const auto* d = p.get<packet::Data>()) e->received[d->header.seq] = true;
      if (const auto* k = p.get<packet::KeepAlive>()) e->received[k->header.seq] = true;
    }
  }
  out.from_server = lost_on_the_way(server, client);
  out.from_client = lost_on_the_way(client, server);
  return out;
}

// What the link dropped both ways, as a share of what both ends sent.
double applied_loss(const Outcome& o) {
  return static_cast<double>(o.from_server.datagrams + o.from_client.datagrams) /
         static_cast<double>(o.from_server.sent + o.from_client.sent);
}

TEST(LinkProfile, NothingIsResentOnALosslessLinkAtAnyPing) {
  const Profile profiles[] = {
      {"no delay", 0, 0, 0, 0},
      {"30 +- 5 ms", 30, 5, 0, 0},
      {"75 +- 15 ms", 75, 15, 0, 0},
      {"120 +- 30 ms", 120, 30, 0, 0},
      {"250 +- 60 ms", 250, 60, 0, 0},
      {"no delay, slow client frames", 0, 0, 0, 0, 150},
      {"75 +- 15 ms, slow client frames", 75, 15, 0, 0, 150},
      // Frames of up to a second: the client is not heard meanwhile, and what it did not answer
      // then is not lost. (Beyond a second of ticks its acknowledgement bits no longer reach
      // back to all it received.)
      {"no delay, one-second client frames", 0, 0, 0, 0, 1000},
      {"120 +- 30 ms, 0.9 s client frames", 120, 30, 0, 0, 900},
  };
  for (const auto& p : profiles) {
    const Outcome o = play(p, 60, 7);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(o.server.resends, 0u) << p.name << ": rtt " << o.server.rtt.as_secs_f64();
    EXPECT_EQ(o.client.resends, 0u) << p.name << ": rtt " << o.client.rtt.as_secs_f64();
    EXPECT_EQ(o.server.loss, 0.0f) << p.name;
    EXPECT_EQ(o.client.loss, 0.0f) << p.name;
  }
}

TEST(LinkProfile, ResendsNoMoreThanTheLinkLostAndBothEndsReportItsLoss) {
  const Profile profiles[] = {
      {"75 +- 15 ms, 2%", 75, 15, 0.02, 0.02},
      {"120 +- 30 ms, 5%", 120, 30, 0.05, 0.05},
      {"40 ms, 5% to the client only", 40, 0, 0.05, 0.0},
      {"120 +- 30 ms, 5%, slow client frames", 120, 30, 0.05, 0.05, 150},
      {"40 ms, 20%", 40, 0, 0.2, 0.2},
  };
  for (const auto& p : profiles) {
    const Outcome o = play(p, 120, 11);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_GT(o.from_server.entries, 0u) << p.name;
    // A resend is owed to a loss either way: a reliable entry the link dropped, or a datagram of
    // the peer's dropped with the acknowledgement of an entry that did arrive. So an end resends
    // at most the entries of its own datagrams lost plus the peer's datagrams lost.
    EXPECT_LE(o.server.resends, o.from_server.entries + o.from_client.datagrams)
        << p.name << ": " << o.from_server.entries << " entries lost, " << o.from_client.datagrams
        << " acknowledging datagrams lost";
    EXPECT_LE(o.client.resends, o.from_client.entries + o.from_server.datagrams)
        << p.name << ": " << o.from_client.entries << " entries lost, " << o.from_server.datagrams
        << " acknowledging datagrams lost";
    // Each end reports the link's loss both ways: within a point of what the link dropped, and
    // so within a point of each other.
    const double applied = applied_loss(o) * 100.0;
    EXPECT_NEAR(o.server.loss * 100.0, applied, 1.0) << p.name;
    EXPECT_NEAR(o.client.loss * 100.0, applied, 1.0) << p.name;
    // The ping both ends show is the same round trip.
    EXPECT_NEAR(o.server.rtt.as_secs_f64(), o.client.rtt.as_secs_f64(), 0.032) << p.name;
  }
}

}  // namespace
