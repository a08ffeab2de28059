// End to end over real loopback sockets (127.0.0.1 only): a server endpoint, a client endpoint,
// the server list and a stand-in master server in one process, driven the way the engine's
// network session drives them. Every loop is bounded in steps and in wall time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "bv_net/auth.hpp"
#include "bv_net/browser.hpp"
#include "bv_net/client.hpp"
#include "bv_net/master.hpp"
#include "bv_net/server.hpp"

using namespace bv_net;
using addr::SocketAddr;
using time::Duration;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kMaxSteps = 2000;
constexpr auto kMaxWall = std::chrono::seconds(10);

std::unique_ptr<transport::UdpTransport> loopback_socket() {
  auto t = transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  if (!t) return nullptr;
  return std::make_unique<transport::UdpTransport>(std::move(*t));
}

// Network time since the test began.
class Clock {
 public:
  Duration now() const {
    return Duration::from_nanos(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
            .count()));
  }
  bool expired() const { return std::chrono::steady_clock::now() - start_ > kMaxWall; }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The server side of the session: admits connect requests whose proof matches the password,
// refuses the others with "CHR_PASSWORD", and records what arrives.
struct HostSide {
  server::Server endpoint;
  std::string password;
  std::vector<Bytes> received;
  std::vector<server::ConnId> joined;

  HostSide(std::unique_ptr<transport::Datagram> socket, std::string pw)
      : endpoint(server::Server::create(std::move(socket), {}, rng::os_entropy).value()),
        password(std::move(pw)) {}

  void step(Duration now) {
    endpoint.update(now);
    // accept queues Connected: drain until nothing new comes.
    for (auto events = endpoint.take_events(); !events.empty(); events = endpoint.take_events()) {
      handle(events, now);
    }
    endpoint.flush(now);
  }

  void handle(std::vector<server::ServerEvent>& events, Duration now) {
    for (auto& e : events) {
      if (auto* r = std::get_if<server::ConnectRequestEvent>(&e)) {
        if (auth::Handshake{r->cookie, r->nonce, r->proof}.verify(password)) {
          endpoint.accept(r->pending_id, now);
        } else if (auto p = endpoint.take_pending(r->pending_id)) {
          endpoint.reject_pending(*p, "CHR_PASSWORD", now);
        }
      } else if (auto* c = std::get_if<server::ConnectedEvent>(&e)) {
        joined.push_back(c->conn);
      } else if (auto* m = std::get_if<server::MessageEvent>(&e)) {
        received.push_back(std::move(m->bytes));
      }
    }
  }
};

// The client side of the session: the handshake transitions and the connection's packets.
void client_step(client::Client& cl, Duration now) {
  using client::HandshakeState;
  std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
  while (auto got = cl.transport->recv_from(buf)) {
    if (got->from != *cl.server) continue;
    auto p = packet::Packet::decode(std::span(buf.data(), got->size));
    if (!p) continue;
    if (const auto* ch = p->get<packet::Challenge>()) {
      if (cl.state != HandshakeState::Requesting || ch->nonce != cl.nonce) continue;
      cl.cookie = ch->cookie;
      cl.state = HandshakeState::Responding;
      cl.send_handshake(now);
    } else if (const auto* acc = p->get<packet::Accept>()) {
      if (cl.state != HandshakeState::Responding || acc->nonce != cl.nonce) continue;
      const Duration rtt = std::max(now.saturating_sub(cl.last_handshake_send), Duration::from_millis(1));
      cl.connection.emplace(*cl.server, acc->token, cl.config.conn, now, rtt);
      cl.state = HandshakeState::Connected;
      cl.events.push_back(client::Connected{});
    } else if (const auto* rej = p->get<packet::Reject>()) {
      if (rej->nonce != cl.nonce || cl.state == HandshakeState::Idle || cl.state == HandshakeState::Connected) continue;
      cl.close(conn::DisconnectReason::refused(rej->reason), false, now);
    } else if (const auto* d = p->get<packet::Data>(); d && cl.connection) {
      auto body = packet::DataBody::decode(d->body);
      if (body && cl.connection->on_packet(d->header, &*body, got->size, now)) cl.drain_inbox();
    }
  }
  if (cl.state == HandshakeState::Requesting || cl.state == HandshakeState::Responding) {
    if (now.saturating_sub(cl.last_handshake_send) >= cl.config.resend_interval) cl.send_handshake(now);
  }
  if (cl.connection) cl.connection->flush(now, *cl.transport);
}

struct Join {
  std::unique_ptr<HostSide> host;
  std::unique_ptr<client::Client> client;
  Clock clock;

  Join(std::string server_password, std::string client_password, std::uint64_t client_build) {
    auto st = loopback_socket();
    auto ct = loopback_socket();
    if (!st || !ct) return;
    const SocketAddr server_addr = st->local_addr();
    host = std::make_unique<HostSide>(std::move(st), std::move(server_password));
    client::ClientConfig config;
    config.build_id = client_build;
    client = std::make_unique<client::Client>(std::move(ct), config);
    client->server = server_addr;
    client->password_key = auth::secret(client_password);
    client->state = client::HandshakeState::Requesting;
    client->handshake_started = clock.now();
    client->send_handshake(clock.now());
  }

  // Runs both sides until the condition holds; false when the bounds run out first.
  template <typename Done>
  bool run_until(Done done) {
    for (int step = 0; step < kMaxSteps && !clock.expired(); ++step) {
      const Duration now = clock.now();
      host->step(now);
      client_step(*client, now);
      if (done()) return true;
      usleep(1000);
    }
    return false;
  }

  std::optional<conn::DisconnectReason> ended() const {
    for (const auto& e : client->events) {
      if (const auto* d = std::get_if<client::Disconnected>(&e)) return d->reason;
    }
    return std::nullopt;
  }
};

lan::ServerInfo description() {
  lan::ServerInfo info;
  info.game_type = "OpenBV";
  info.name = "Loopback arena";
  info.mission_type = "CTF";
  info.mission = "linux\t4\tHarbor";
  info.player_text = "ann\tred";
  info.scores = {3};
  info.version = "0.4.3";
  info.instance_id = 0x1234567u | 1u;
  info.build_id = packet::kBuildId;
  info.protocol_min = info.protocol_max = packet::kProtocol;
  info.max_players = 16;
  info.players = 1;
  return info;
}

}  // namespace

TEST(LoopbackEndToEnd, RightPasswordJoinsAndReliableMessagesFlowBothWays) {
  Join j("hunter2", "hunter2", packet::kBuildId);
  ASSERT_TRUE(j.host && j.client) << "no loopback socket";
  ASSERT_TRUE(j.run_until([&] { return j.client->state == client::HandshakeState::Connected; }));
  ASSERT_EQ(j.host->joined.size(), 1u);
  const server::ConnId id = j.host->joined[0];

  const Duration now = j.clock.now();
  for (std::uint8_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(j.client->connection->send(conn::Lane::ReliableOrdered, Bytes{'c', i}, now));
    ASSERT_TRUE(j.host->endpoint.send(id, conn::Lane::ReliableOrdered, Bytes{'s', i}, now));
  }
  std::vector<Bytes> at_client;
  ASSERT_TRUE(j.run_until([&] {
    for (auto& e : j.client->events) {
      if (auto* m = std::get_if<client::Message>(&e)) at_client.push_back(std::move(m->bytes));
    }
    j.client->events.clear();
    return at_client.size() == 5 && j.host->received.size() == 5;
  }));
  for (std::uint8_t i = 0; i < 5; ++i) {
    EXPECT_EQ(at_client[i], (Bytes{'s', i}));
    EXPECT_EQ(j.host->received[i], (Bytes{'c', i}));
  }
}

TEST(LoopbackEndToEnd, RefusalsCarryTheSystemsReasons) {
  struct Case {
    const char* client_password;
    std::uint64_t build;
    const char* reason;
  };
  for (const Case& c : {Case{"guess", packet::kBuildId, "CHR_PASSWORD"},
                        Case{"hunter2", packet::kBuildId ^ 0x100, "CR_WRONGVERSION"}}) {
    Join j("hunter2", c.client_password, c.build);
    ASSERT_TRUE(j.host && j.client) << "no loopback socket";
    ASSERT_TRUE(j.run_until([&] { return j.ended().has_value(); })) << c.reason;
    const auto reason = *j.ended();
    EXPECT_EQ(reason.kind(), conn::DisconnectReason::Kind::Refused);
    EXPECT_EQ(reason.text(), c.reason);
    EXPECT_EQ(j.host->endpoint.connection_count(), 0u);
    EXPECT_TRUE(j.host->joined.empty());
  }
}

TEST(LoopbackEndToEnd, LanQueryToTheServerPortReturnsItsDescriptionWithAPing) {
  auto st = loopback_socket();
  auto bt = loopback_socket();
  ASSERT_TRUE(st && bt) << "no loopback socket";
  const SocketAddr server_addr = st->local_addr();
  HostSide host(std::move(st), "");
  host.endpoint.config().info = description().encode();

  browser::QueryState state;
  state.browser.emplace(std::move(bt), 99, std::vector<std::array<std::uint8_t, 4>>{}, true);
  Clock clock;
  const SocketAddr target[] = {server_addr};
  state.browser->query(target, clock.now());
  for (int step = 0; step < kMaxSteps && !clock.expired() && state.browser->servers.empty(); ++step) {
    host.step(clock.now());
    browser::poll(state, clock.now());
    usleep(1000);
  }
  ASSERT_EQ(state.browser->servers.size(), 1u);
  const lan::LanServer& found = state.browser->servers[0];
  EXPECT_EQ(found.info, description());
  EXPECT_EQ(found.addr, server_addr);
  EXPECT_EQ(found.protocol, packet::kProtocol);
  EXPECT_TRUE(found.compatible());
  EXPECT_GT(found.rtt, Duration{}) << "the ping is measured";
  EXPECT_LT(found.rtt, Duration::from_secs(10));
  const auto row = browser::row(0, found);
  EXPECT_EQ(row.address_text, "IP:127.0.0.1:" + std::to_string(server_addr.port()));
  EXPECT_EQ(row.map, "Harbor");
  EXPECT_EQ(row.ping_ms, found.rtt.as_millis());
}

// A stand-in master on loopback challenges the server's heartbeat, confirms the answered one,
// and lists the server to a browser, which then reads the server's description.
TEST(LoopbackEndToEnd, MasterRegistersTheServerAndListsItToTheBrowser) {
  auto st = loopback_socket();
  auto master_socket = loopback_socket();
  ASSERT_TRUE(st && master_socket) << "no loopback socket";
  const SocketAddr server_addr = st->local_addr();
  const SocketAddr master_addr = master_socket->local_addr();
  HostSide host(std::move(st), "");
  host.endpoint.config().info = description().encode();

  browser::BrowserHost browser_host;
  browser_host.open = [](std::uint16_t) -> tl::expected<std::unique_ptr<transport::Datagram>, std::string> {
    auto s = loopback_socket();
    if (!s) return tl::unexpected(std::string("no loopback socket"));
    return std::unique_ptr<transport::Datagram>(std::move(s));
  };
  browser::QueryState state;

  constexpr std::uint64_t kCookie = 0xC00C1E;
  std::optional<SocketAddr> listed;
  std::vector<master::Heartbeat> heartbeats;
  Clock clock;
  const SocketAddr masters[] = {master_addr};
  host.endpoint.set_master(masters, description().instance_id, clock.now());

  std::array<std::uint8_t, master::kMaxDatagram + 1> buf{};
  const auto listed_in_browser = [&] { return state.browser && !state.browser->servers.empty(); };
  for (int step = 0; step < kMaxSteps && !clock.expired() && !listed_in_browser(); ++step) {
    const Duration now = clock.now();
    host.step(now);
    while (auto got = master_socket->recv_from(buf)) {
      auto p = master::MasterPacket::decode(std::span(buf.data(), got->size));
      if (!p) continue;
      if (const auto* hb = p->get<master::Heartbeat>()) {
        heartbeats.push_back(*hb);
        if (hb->cookie != kCookie) {
          (void)master_socket->send_to(master::MasterPacket(master::Challenge{hb->nonce, kCookie}).encode(), got->from);
        } else {
          listed = got->from;
          (void)master_socket->send_to(master::MasterPacket(master::Registered{hb->nonce, got->from}).encode(), got->from);
        }
      } else if (const auto* req = p->get<master::ListRequest>(); req && listed) {
        (void)master_socket->send_to(master::MasterPacket(master::ListPage{req->nonce, req->page, 1, {*listed}}).encode(), got->from);
      }
    }
    // Once the server is listed, the player opens the internet server list.
    if (listed && !state.browser) browser::query_master(state, browser_host, masters, true, now);
    browser::poll(state, now);
    usleep(1000);
  }

  ASSERT_GE(heartbeats.size(), 2u);
  EXPECT_EQ(heartbeats[0].cookie, 0u) << "an unchallenged server sends no cookie";
  EXPECT_EQ(heartbeats[1].cookie, kCookie) << "the challenge is answered at once";
  EXPECT_EQ(heartbeats[1].instance_id, description().instance_id);
  const auto& link = host.endpoint.master_links().at(0);
  EXPECT_TRUE(link.registered);
  EXPECT_EQ(link.public_addr, server_addr);

  ASSERT_TRUE(state.browser.has_value());
  EXPECT_EQ(state.browser->known, (std::vector<SocketAddr>{server_addr}));
  ASSERT_EQ(state.browser->servers.size(), 1u);
  EXPECT_EQ(state.browser->servers[0].info.name, "Loopback arena");
  EXPECT_EQ(state.status, "Querying master server");
  browser::poll(state, state.query_start + Duration::from_secs(3));
  EXPECT_EQ(state.status, "Found 1 server");
}

// One host floods connect requests at 200 a second from four ports while a player on another
// address asks once every 100 ms: the player's requests are still answered.
TEST(LoopbackEndToEnd, AConnectFloodFromOneHostLeavesOtherPlayersTheirChallenges) {
  auto st = loopback_socket();
  auto player = transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 2, 0));
  ASSERT_TRUE(st && player) << "loopback sockets";
  std::vector<std::unique_ptr<transport::UdpTransport>> flood;
  for (int i = 0; i < 4; ++i) {
    flood.push_back(loopback_socket());
    ASSERT_TRUE(flood.back());
  }
  const SocketAddr server_addr = st->local_addr();
  HostSide host(std::move(st), "");
  const Bytes hello = packet::Packet(packet::Hello{packet::kProtocol, packet::kBuildId, 1}).encode();

  constexpr int kAsks = 20;
  int asked = 0;
  int answered = 0;
  std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
  Clock clock;
  // 400 ticks of 5 ms: 2 s of flood at one request per tick and a player request every 20th.
  for (int tick = 0; tick < 400 && !clock.expired(); ++tick) {
    (void)flood[static_cast<std::size_t>(tick) % flood.size()]->send_to(hello, server_addr);
    if (tick % 20 == 0 && asked < kAsks) {
      const Bytes ask =
          packet::Packet(packet::Hello{packet::kProtocol, packet::kBuildId, 1000 + static_cast<std::uint64_t>(asked)})
              .encode();
      (void)player->send_to(ask, server_addr);
      ++asked;
    }
    host.step(clock.now());
    while (auto got = player->recv_from(buf)) {
      const auto p = packet::Packet::decode(std::span(buf.data(), got->size));
      if (p && p->get<packet::Challenge>() && p->get<packet::Challenge>()->nonce >= 1000) ++answered;
    }
    for (auto& f : flood) {
      while (f->recv_from(buf)) {
      }
    }
    usleep(5000);
  }
  // The last request's answer may still be on its way.
  for (int i = 0; i < 20 && answered < asked; ++i) {
    host.step(clock.now());
    while (auto got = player->recv_from(buf)) {
      const auto p = packet::Packet::decode(std::span(buf.data(), got->size));
      if (p && p->get<packet::Challenge>() && p->get<packet::Challenge>()->nonce >= 1000) ++answered;
    }
    usleep(5000);
  }
  EXPECT_EQ(asked, kAsks);
  EXPECT_GE(answered * 10, asked * 9) << answered << " of " << asked << " requests answered";
}

// Connect requests from 512 loopback addresses of their own that never echo their cookies
// (sources that never prove themselves), 60 for every step of the server, far beyond the 1,000 a
// second it admits over all sources, while ten real clients join one after another: each one
// connects. Server, flood and client run in lockstep, so the machine's speed does not matter.
TEST(LoopbackEndToEnd, RealClientsConnectDuringAFloodFromUnprovenSources) {
  auto st = loopback_socket();
  ASSERT_TRUE(st) << "loopback socket";
  std::vector<transport::UdpTransport> flood;
  for (int i = 0; i < 512; ++i) {
    auto s = transport::UdpTransport::bind(
        SocketAddr::v4(127, 3, static_cast<std::uint8_t>(i / 250), static_cast<std::uint8_t>(1 + i % 250), 0));
    if (!s) GTEST_SKIP() << "no socket on 127.3.x.y: " << s.error();
    flood.push_back(std::move(*s));
  }
  const SocketAddr server_addr = st->local_addr();
  HostSide host(std::move(st), "");
  Clock clock;
  std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
  std::uint64_t nonce = 0;
  std::size_t next = 0;
  int connected = 0;
  std::uint64_t forged = 0;
  for (int c = 0; c < 10; ++c) {
    auto socket = loopback_socket();
    ASSERT_TRUE(socket);
    client::Client cl(std::move(socket), {});
    cl.server = server_addr;
    cl.state = client::HandshakeState::Requesting;
    cl.handshake_started = clock.now();
    cl.send_handshake(clock.now());
    for (int step = 0; step < 300 && cl.state != client::HandshakeState::Connected; ++step) {
      // The flood is queued ahead of the client's datagrams, as at a server that falls behind.
      for (int i = 0; i < 60; ++i, ++forged) {
        const Bytes hello = packet::Packet(packet::Hello{packet::kProtocol, packet::kBuildId, ++nonce}).encode();
        (void)flood[next++ % flood.size()].send_to(hello, server_addr);
      }
      client_step(cl, clock.now());
      host.step(clock.now());
      for (auto& f : flood) {
        while (f.recv_from(buf)) {
        }
      }
      usleep(2000);
    }
    if (cl.state == client::HandshakeState::Connected) ++connected;
  }
  EXPECT_EQ(connected, 10) << forged << " forged requests";
  EXPECT_EQ(host.joined.size(), static_cast<std::size_t>(connected));
}

// A datagram that fakes the master's address names a victim: the server must not turn it into
// more bytes than it carries. Faked introductions go to the server from the master's socket (as
// a spoofed source would look); the victim's socket counts what reaches it.
TEST(LoopbackEndToEnd, AFakedIntroductionDrawsNoMoreBytesThanItCarries) {
  auto st = loopback_socket();
  auto fake_master = loopback_socket();
  auto victim = transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 3, 0));
  ASSERT_TRUE(st && fake_master && victim) << "loopback sockets";
  const SocketAddr server_addr = st->local_addr();
  const SocketAddr masters[] = {fake_master->local_addr()};
  server::Server endpoint(std::move(st), {}, rng::EndpointKeys{{1, 2}, {3, 4}});
  Clock clock;
  endpoint.set_master(masters, 1, clock.now());

  const Bytes padded = master::MasterPacket(master::IntroduceTo{victim->local_addr()}).encode();
  ASSERT_EQ(padded.size(), master::kIntroduceToSize);
  // The form without padding: the address ends the datagram (12 bytes for IPv4).
  const Bytes unpadded(padded.begin(), padded.begin() + 12);

  std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
  const auto received = [&] {
    struct Count {
      std::size_t bytes = 0;
      std::size_t punches = 0;
    } count;
    // Loopback delivers at once; a few rounds give a late datagram its chance.
    for (int round = 0; round < 5; ++round) {
      while (auto got = victim->recv_from(buf)) {
        count.bytes += got->size;
        const auto p = master::MasterPacket::decode(std::span(buf.data(), got->size));
        if (p && p->get<master::Punch>()) ++count.punches;
      }
      usleep(2000);
    }
    return count;
  };
  // The endpoint's clock moves on 2 s between bursts, so each burst finds every budget full.
  Duration at = clock.now();
  const auto flood = [&](const Bytes& datagram, int n) {
    std::size_t sent = 0;
    for (int i = 0; i < n; ++i) {
      if (fake_master->send_to(datagram, server_addr)) sent += datagram.size();
    }
    at = at + Duration::from_secs(2);
    for (int round = 0; round < 5; ++round) {
      endpoint.update(at);
      usleep(2000);
    }
    return sent;
  };

  struct Case {
    const char* name;
    const Bytes& datagram;
    int count;
    std::size_t most_punches;  // what one target may receive from one burst
  };
  const Case cases[] = {
      {"12-byte introductions draw one punch each, for 20 of them", unpadded, 30, 20},
      {"padded introductions draw their three punches, for 20 of them", padded, 30, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t sent = flood(c.datagram, c.count);
    const auto got = received();
    EXPECT_LE(got.bytes, sent) << "the victim receives more than the faked master sent";
    EXPECT_EQ(got.punches, c.most_punches);
  }
}
