/*
 * Checks the client's half of the handshake. Most tests put the client's public fields into a
 * chosen state, call send_handshake or close with explicit times, and read the datagrams from the
 * fake socket's shared record. The last test joins a real server and client over loopback UDP and
 * plays the session itself: it decodes what the client receives and moves it from Requesting
 * through Responding to Connected, until a message comes through.
 */
#include "bv_net/client.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <vector>

#include "bv_net/auth.hpp"
#include "bv_net/master.hpp"
#include "bv_net/server.hpp"
#include "bv_net/testing/fake_socket.hpp"

using namespace bv_net;
using addr::SocketAddr;
using client::Client;
using client::HandshakeState;
using bv_net::testing::FakeSocket;
using packet::Packet;
using time::Duration;
using Bytes = std::vector<std::uint8_t>;

namespace {

const SocketAddr kServer = SocketAddr::v4(192, 0, 2, 1, 28000);
const SocketAddr kMaster1 = SocketAddr::v4(192, 0, 2, 50, 28100);
const SocketAddr kMaster2 = SocketAddr::v4(192, 0, 2, 51, 28100);

Duration ms(std::uint64_t v) { return Duration::from_millis(v); }

struct ClientFixture : ::testing::Test {
  std::shared_ptr<FakeSocket::Shared> net = std::make_shared<FakeSocket::Shared>();
  // Bound to the record inside net, so net has to be declared, and thereby initialised, before it.
  std::vector<FakeSocket::Entry>& sent = net->sent;
  Client c{std::make_unique<FakeSocket>(net, SocketAddr::v4(127, 0, 0, 1, 7)), client::ClientConfig{}};

  std::size_t count_to(const SocketAddr& to) const {
    std::size_t n = 0;
    for (const auto& s : sent) n += s.peer == to ? 1 : 0;
    return n;
  }
};

}  // namespace

// Three calls half a second apart each send a Hello, while the masters get an introduction at 0
// and 1000 ms but not at 500: the one-second limit applies to introductions.
TEST_F(ClientFixture, RequestsAndIntroducesAtMostOncePerSecond) {
  c.server = kServer;
  c.masters = {kMaster1, kMaster2};
  c.state = HandshakeState::Requesting;
  c.send_handshake(ms(0));
  EXPECT_EQ(count_to(kServer), 1u);
  EXPECT_EQ(count_to(kMaster1), 1u);
  EXPECT_EQ(count_to(kMaster2), 1u);
  // The server's Hello is sent before the introductions, so index 1 holds an introduction.
  const auto intro = master::MasterPacket::decode(sent[1].bytes).value();
  EXPECT_EQ(intro.get<master::Introduce>()->target, kServer);
  EXPECT_EQ(intro.get<master::Introduce>()->nonce, c.nonce);
  const auto hello = Packet::decode(sent[0].bytes).value();
  EXPECT_EQ(hello.get<packet::Hello>()->nonce, c.nonce);
  EXPECT_EQ(hello.get<packet::Hello>()->build, packet::kBuildId);

  c.send_handshake(ms(500));
  EXPECT_EQ(count_to(kServer), 2u);
  EXPECT_EQ(count_to(kMaster1), 1u);
  c.send_handshake(ms(1000));
  EXPECT_EQ(count_to(kServer), 3u);
  EXPECT_EQ(count_to(kMaster1), 2u);
}

TEST_F(ClientFixture, RespondsWithProofAndPayload) {
  c.server = kServer;
  c.state = HandshakeState::Responding;
  c.cookie = 0xC00C1E;
  c.password_key = auth::secret("pw");
  c.payload = Bytes{1, 2, 3};
  c.send_handshake(ms(3));
  const auto p = Packet::decode(sent.at(0).bytes).value();
  const auto* r = p.get<packet::Response>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->cookie, 0xC00C1Eu);
  EXPECT_EQ(r->payload, (Bytes{1, 2, 3}));
  // The client holds a key derived from the password, yet the proof must check out against the
  // plain password, together with the cookie and nonce from the same packet.
  EXPECT_TRUE((auth::Handshake{r->cookie, r->nonce, r->proof}.verify("pw")));
}

TEST_F(ClientFixture, IdleOrConnectedSendsNothingButRecordsTheTime) {
  c.server = kServer;
  for (auto state : {HandshakeState::Idle, HandshakeState::Connected}) {
    c.state = state;
    c.send_handshake(ms(40));
    EXPECT_EQ(c.last_handshake_send, ms(40));
  }
  EXPECT_TRUE(sent.empty());
}

TEST_F(ClientFixture, CloseAlwaysReportsAndNotifiesOnlyWhenAsked) {
  c.server = kServer;
  // Without a connection there is nothing to drain, and no event appears.
  c.drain_inbox();
  EXPECT_TRUE(c.events.empty());
  c.close(conn::DisconnectReason::local("quit"), true, ms(1));
  EXPECT_TRUE(sent.empty()) << "no connection: nothing to notify";
  ASSERT_EQ(c.events.size(), 1u);

  for (bool notify : {false, true}) {
    sent.clear();
    c.events.clear();
    // close drops the connection and returns the state to Idle, so both are set up again for each
    // round.
    c.connection.emplace(kServer, 9, conn::ConnConfig{}, ms(0), ms(50));
    c.state = HandshakeState::Connected;
    c.close(conn::DisconnectReason::local("quit"), notify, ms(2));
    EXPECT_FALSE(c.connection.has_value());
    EXPECT_EQ(c.state, HandshakeState::Idle);
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(std::get<client::Disconnected>(c.events[0]).reason.text(), "quit");
    if (notify) {
      ASSERT_FALSE(sent.empty());
      for (const auto& [bytes, to] : sent) {
        EXPECT_EQ(Packet::decode(bytes)->get<packet::Disconnect>()->reason, "quit");
      }
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

TEST_F(ClientFixture, SendRawNeedsAServer) {
  // With no server address the packet is dropped and nothing is sent.
  c.send_raw(packet::InfoQuery{11, 1});
  EXPECT_TRUE(sent.empty());
  c.server = kServer;
  c.send_raw(packet::InfoQuery{11, 1});
  EXPECT_EQ(sent.size(), 1u);
}

// The whole handshake over real loopback sockets, driven as the network session drives it.
TEST(ClientServer, HandshakeAndMessagesOverLoopback) {
  auto st = transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  auto ct = transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(st && ct);
  // Port 0 let the system choose a free port, so the real one is read here, before the transport
  // is moved into the server.
  const SocketAddr server_addr = st->local_addr();
  auto created = server::Server::create(std::make_unique<transport::UdpTransport>(std::move(*st)), {},
                                       rng::os_entropy);
  ASSERT_TRUE(created) << created.error();
  server::Server& srv = *created;
  Client cl(std::make_unique<transport::UdpTransport>(std::move(*ct)), {});
  cl.server = server_addr;
  cl.password_key = auth::secret("secret");
  cl.payload = Bytes{'j', 'o', 'i', 'n'};
  cl.state = HandshakeState::Requesting;
  cl.send_handshake(ms(0));

  // One byte beyond the limit, so a datagram that is too long is not cut down to one of legal
  // size.
  std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
  bool got_message = false;
  // Simulated time advances 16 ms a step, so at most 399 steps cover about 6.4 s without waiting
  // that long. The bound ends the test when no message arrives.
  for (int step = 1; step < 400 && !got_message; ++step) {
    const Duration now = ms(16 * static_cast<std::uint64_t>(step));
    srv.update(now);
    for (auto& e : srv.take_events()) {
      if (auto* r = std::get_if<server::ConnectRequestEvent>(&e)) {
        ASSERT_TRUE((auth::Handshake{r->cookie, r->nonce, r->proof}.verify("secret")));
        EXPECT_EQ(r->payload, (Bytes{'j', 'o', 'i', 'n'}));
        // Accepting the pending request leads to the ConnectedEvent below, which in turn sends the
        // message the client waits for.
        ASSERT_TRUE(srv.accept(r->pending_id, now).has_value());
      } else if (auto* c = std::get_if<server::ConnectedEvent>(&e)) {
        ASSERT_TRUE(srv.send(c->conn, conn::Lane::ReliableOrdered, Bytes{'h', 'e', 'l', 'l', 'o'}, now));
      }
    }
    srv.flush(now);
    while (auto r = cl.transport->recv_from(buf)) {
      auto p = Packet::decode(std::span(buf.data(), r->size));
      ASSERT_TRUE(p.has_value());
      if (const auto* ch = p->get<packet::Challenge>()) {
        // The loop sends no second Hello, so a single challenge is expected; one arriving after
        // the state has moved on would fail here.
        ASSERT_EQ(cl.state, HandshakeState::Requesting);
        cl.cookie = ch->cookie;
        cl.state = HandshakeState::Responding;
        cl.send_handshake(now);
      } else if (const auto* acc = p->get<packet::Accept>()) {
        // The connection must exist before Data is handled, since that branch uses it without a
        // check.
        cl.connection.emplace(server_addr, acc->token, conn::ConnConfig{}, now, ms(1));
        cl.state = HandshakeState::Connected;
        cl.events.emplace_back(std::in_place_type<client::Connected>);
      } else if (const auto* d = p->get<packet::Data>()) {
        auto body = packet::DataBody::decode(d->body);
        ASSERT_TRUE(body.has_value());
        // on_packet files the content inside the connection; drain_inbox then moves finished
        // messages to cl.events, where the loop below finds them.
        ASSERT_TRUE(cl.connection->on_packet(d->header, &*body, r->size, now));
        cl.drain_inbox();
      }
    }
    for (auto& e : cl.events) {
      if (auto* m = std::get_if<client::Message>(&e)) {
        EXPECT_EQ(m->bytes, (Bytes{'h', 'e', 'l', 'l', 'o'}));
        got_message = true;
      }
    }
    if (cl.connection) cl.connection->flush(now, *cl.transport);
    // The sockets are real, so the kernel needs a little real time to deliver between steps.
    usleep(1000);
  }
  EXPECT_TRUE(got_message);
  EXPECT_EQ(srv.connection_count(), 1u);
}
