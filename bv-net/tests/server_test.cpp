/*
 * Drives a whole server endpoint through a fake socket: a test queues encoded datagrams, calls
 * update with a chosen time, and then looks at what was sent and which events came out. A
 * connection needs its steps in order: hello, challenge with a cookie, response echoing that
 * cookie, connect request event, and accept by the caller. The fixture bundles these steps so that
 * tests can start from a pending or live connection. Limits refill and entries expire only as
 * later times are passed in. The key tests run splitmix64 backwards to check what sent values give
 * away.
 */
#include "bv_net/server.hpp"

#include <gtest/gtest.h>

#include "bv_net/testing/fake_socket.hpp"
#include "support/keys.hpp"

#include <algorithm>
#include <deque>
#include <vector>

#include "bv_net/auth.hpp"

using namespace bv_net;
using addr::SocketAddr;
using packet::Packet;
using server::Server;
using time::Duration;
using Bytes = std::vector<std::uint8_t>;

namespace {

using bv_net::testing::FakeSocket;

// The addresses lie in one /24, so different hosts share a network limit, and different ports of
// one host also share its limit per address.
SocketAddr client(std::uint8_t host, std::uint16_t port = 5000) {
  return SocketAddr::v4(10, 0, 0, host, port);
}
Duration secs(double s) { return Duration::from_secs_f64(s); }

// The test and the socket owned by the server share one network object, which is how a test
// reaches the queues after the socket has been handed over. It must be declared before the server,
// because members are initialised in order of declaration and the server's initialiser uses it.
struct ServerFixture : ::testing::Test {
  std::shared_ptr<FakeSocket::Shared> net = std::make_shared<FakeSocket::Shared>();
  Server srv{std::make_unique<FakeSocket>(net, SocketAddr::v4(0, 0, 0, 0, 28000)), server::ServerConfig{},
             bv_net::testing::kTestKeys};

  // Only queues the datagram. The server sees it at the next update, so several can be made to
  // arrive in one instant.
  void deliver(const Packet& p, const SocketAddr& from) { net->inbound.push_back({p.encode(), from}); }
  void deliver_raw(Bytes b, const SocketAddr& from) { net->inbound.push_back({std::move(b), from}); }

  // Returns everything sent to this address so far, oldest first, so tests take the last entry or
  // compare sizes before and after. Master packets have their own format and are kept away from
  // this decoder.
  std::vector<Packet> sent_to(const SocketAddr& to) {
    std::vector<Packet> out;
    for (const auto& [bytes, dest] : net->sent) {
      if (dest == to && !master::is_master_packet(bytes)) out.push_back(Packet::decode(bytes).value());
    }
    return out;
  }
  std::vector<master::MasterPacket> master_sent(const SocketAddr& to) {
    std::vector<master::MasterPacket> out;
    for (const auto& [bytes, dest] : net->sent) {
      if (dest == to && master::is_master_packet(bytes)) out.push_back(master::MasterPacket::decode(bytes).value());
    }
    return out;
  }

  // Runs the handshake up to the ConnectRequest event; returns its pending id and cookie.
  std::pair<std::uint64_t, std::uint64_t> request(const SocketAddr& from, std::uint64_t nonce, Duration now) {
    // The handshake takes two updates, because the response has to echo a cookie that is known
    // only once the challenge has been sent.
    deliver(packet::Hello{11, packet::kBuildId, nonce}, from);
    srv.update(now);
    const auto answers = sent_to(from);
    const auto* ch = answers.empty() ? nullptr : answers.back().get<packet::Challenge>();
    EXPECT_NE(ch, nullptr) << "the request is challenged";
    const std::uint64_t cookie = ch != nullptr ? ch->cookie : 0;
    deliver(packet::Response{11, packet::kBuildId, nonce, cookie, 0, Bytes{'h', 'i'}}, from);
    srv.update(now);
    // This empties the event queue. Events other than the connect request are lost to the calling
    // test.
    for (auto& e : srv.take_events()) {
      if (auto* r = std::get_if<server::ConnectRequestEvent>(&e)) return {r->pending_id, cookie};
    }
    // All ones means that no connect request came, which callers compare against. The cookie is
    // still returned.
    return {~std::uint64_t{0}, cookie};
  }

  // The connected event is drained, so a test that continues from here sees only later events. On
  // failure the result is 0, which is also a real id, so it is the expectation above it that
  // reports the failure.
  server::ConnId connect(const SocketAddr& from, std::uint64_t nonce, Duration now) {
    auto [pending, cookie] = request(from, nonce, now);
    auto id = srv.accept(pending, now);
    EXPECT_TRUE(id.has_value());
    srv.take_events();
    return id.value_or(0);
  }

  // Needs the id of a live connection, as the pointer is used without a check.
  std::uint32_t token_of(server::ConnId id) { return srv.connection(id)->token(); }
};

}  // namespace

TEST_F(ServerFixture, HandshakeAdmitsAndCarriesMessages) {
  const auto from = client(1);
  auto [pending, cookie] = request(from, 0x77, secs(1));
  ASSERT_EQ(srv.pending_count(), 1u);
  auto id = srv.accept(pending, secs(1));
  ASSERT_EQ(id, 0u) << "the first connection is 0";
  // The packet is kept in a variable because get returns a pointer into it. Taken from a
  // temporary, the pointer would dangle in the lines below.
  const Packet accept_packet = sent_to(from).back();
  const auto* acc = accept_packet.get<packet::Accept>();
  ASSERT_NE(acc, nullptr);
  EXPECT_EQ(acc->nonce, 0x77u);
  EXPECT_NE(acc->token, 0u);
  auto events = srv.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<server::ConnectedEvent>(events[0]).conn, 0u);

  packet::DataBody body;
  body.unreliable.push_back({1, 2});
  // The token from the accept must head each packet of this connection; one with another token is
  // ignored.
  deliver(packet::Data{{acc->token, 1, 0, 0}, body.encode()}, from);
  srv.update(secs(1.1));
  events = srv.take_events();
  ASSERT_EQ(events.size(), 1u);
  const auto& m = std::get<server::MessageEvent>(events[0]);
  EXPECT_EQ(m.lane, conn::Lane::Unreliable);
  EXPECT_EQ(m.bytes, (Bytes{1, 2}));

  ASSERT_TRUE(srv.send(0, conn::Lane::ReliableOrdered, Bytes{9}, secs(1.1)));
  srv.flush(secs(1.1));
  EXPECT_EQ(sent_to(from).back().kind(), packet::Kind::Data);
  EXPECT_EQ(connect(client(2), 5, secs(2)), 1u) << "ids count up regardless of tokens";
}

TEST_F(ServerFixture, ConnectRequestCarriesWhatTheEngineVerifies) {
  const auto from = client(1);
  deliver(packet::Hello{11, packet::kBuildId, 9}, from);
  srv.update(secs(1));
  const auto cookie = sent_to(from).back().get<packet::Challenge>()->cookie;
  // The proof is computed from the password, the cookie and the nonce, so one made for this
  // handshake does not fit another.
  const auto proof = auth::proof(auth::secret("pw"), cookie, 9);
  deliver(packet::Response{11, packet::kBuildId, 9, cookie, proof, Bytes{1, 2, 3}}, from);
  srv.update(secs(1));
  auto events = srv.take_events();
  // The server was given no password and does not judge the proof. It passes cookie, nonce and
  // proof on, and whoever handles the event verifies them.
  ASSERT_EQ(events.size(), 1u);
  const auto& r = std::get<server::ConnectRequestEvent>(events[0]);
  EXPECT_EQ(r.payload, (Bytes{1, 2, 3}));
  EXPECT_EQ(r.addr, from);
  EXPECT_TRUE((auth::Handshake{r.cookie, r.nonce, r.proof}.verify("pw")));
  EXPECT_FALSE((auth::Handshake{r.cookie, r.nonce, r.proof}.verify("other")));
}

TEST_F(ServerFixture, WrongVersionOrBuildIsRejected) {
  // The first hello has the wrong protocol number and the second the wrong build. Each nonce
  // equals the host number, so the loop can check that a reject echoes the nonce of its own
  // request.
  deliver(packet::Hello{10, packet::kBuildId, 1}, client(1));
  deliver(packet::Hello{11, packet::kBuildId + 1, 2}, client(2));
  srv.update(secs(1));
  for (std::uint8_t h : {1, 2}) {
    const Packet answer = sent_to(client(h)).at(0);
    const auto* rej = answer.get<packet::Reject>();
    ASSERT_NE(rej, nullptr);
    EXPECT_EQ(rej->reason, "CR_WRONGVERSION");
    EXPECT_EQ(rej->nonce, h);
  }
}

TEST_F(ServerFixture, CookieLivesBetweenTenAndTwentySeconds) {
  // Made at 5 s, the cookie still works at 15 s, when it is 10 s old, and no longer at 25 s, when
  // it is 20 s old. Each round has its own address, so a handshake left pending by the first
  // cannot disturb the second.
  for (double later : {15.0, 25.0}) {
    const auto from = client(later < 20 ? 1 : 2);
    deliver(packet::Hello{11, packet::kBuildId, 3}, from);
    srv.update(secs(5));
    const auto cookie = sent_to(from).back().get<packet::Challenge>()->cookie;
    deliver(packet::Response{11, packet::kBuildId, 3, cookie, 0, {}}, from);
    srv.update(secs(later));
    EXPECT_EQ(srv.take_events().size(), later < 20 ? 1u : 0u) << later;
  }
  // A cookie made for another source or nonce is worthless.
  deliver(packet::Hello{11, packet::kBuildId, 4}, client(3));
  srv.update(secs(30));
  const auto cookie = sent_to(client(3)).back().get<packet::Challenge>()->cookie;
  // Each of these changes one thing: the first only the port, the second only the nonce. The
  // cookie is bound to both.
  deliver(packet::Response{11, packet::kBuildId, 4, cookie, 0, {}}, client(3, 5001));
  deliver(packet::Response{11, packet::kBuildId, 5, cookie, 0, {}}, client(3));
  srv.update(secs(30));
  EXPECT_TRUE(srv.take_events().empty());
}

// Connect requests are answered whoever sends them; connect responses that echo a valid cookie
// (sources that proved their address) are limited per IP address (10 a second), per network (40
// for an IPv4 /24 or an IPv6 /64) and over all sources (1000), so one flooding source cannot use
// up the others'.
TEST_F(ServerFixture, HandshakeRateAndPerSourceRate) {
  // Each case has one source more than the limit it is about, so exactly one response must be
  // turned away.
  struct Case {
    const char* what;
    std::vector<SocketAddr> sources;
    std::size_t admitted;
  };
  std::vector<Case> cases;
  {
    Case one_ip{"eleven responses from one address (other ports)", {}, 10};
    for (std::uint16_t port = 1; port <= 11; ++port) one_ip.sources.push_back(client(1, port));
    cases.push_back(one_ip);
    Case one_net{"41 addresses of one /24", {}, 40};
    for (std::uint8_t h = 1; h <= 41; ++h) one_net.sources.push_back(client(h));
    cases.push_back(one_net);
    Case v6_net{"41 addresses of one /64", {}, 40};
    // Only the last byte changes, which lies in the lower 64 bits, so the addresses differ but the
    // network is the same.
    for (std::uint8_t h = 1; h <= 41; ++h)
      v6_net.sources.push_back(SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 1, h}, 5000));
    cases.push_back(v6_net);
    Case many{"1001 networks at once", {}, 1000};
    // Each n gets a /24 of its own from its second and third byte, so neither the limit per
    // address nor the one per network applies and only the overall limit is left. The 1001
    // datagrams also fit into the 1024 that one update reads.
    for (int n = 0; n < 1001; ++n)
      many.sources.push_back(SocketAddr::v4(100, static_cast<std::uint8_t>(n / 256), static_cast<std::uint8_t>(n % 256), 1, 5000));
    cases.push_back(many);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case, since buckets emptied by one case would count against the next
    // at the same instant.
    auto fresh_net = std::make_shared<FakeSocket::Shared>();
    server::ServerConfig config;
    config.max_pending_per_ip = config.max_pending = 100000;  // only the rates limit here
    Server fresh(std::make_unique<FakeSocket>(fresh_net, SocketAddr::v4(0, 0, 0, 0, 28000)), config,
                 bv_net::testing::kTestKeys);
    for (std::size_t i = 0; i < c.sources.size(); ++i)
      fresh_net->inbound.push_back({Packet(packet::Hello{11, packet::kBuildId, i}).encode(), c.sources[i]});
    fresh.update(secs(1));
    ASSERT_EQ(fresh_net->sent.size(), c.sources.size()) << "every request is challenged";
    for (std::size_t i = 0; i < c.sources.size(); ++i) {
      // Relies on challenges going out in the order the requests were queued, so that entry i
      // belongs to source i. The index is also the nonce, and a cookie matched with another source
      // or nonce would be refused.
      const auto cookie = Packet::decode(fresh_net->sent[i].bytes).value().get<packet::Challenge>()->cookie;
      fresh_net->inbound.push_back(
          {Packet(packet::Response{11, packet::kBuildId, i, cookie, 0, Bytes{}}).encode(), c.sources[i]});
    }
    fresh.update(secs(1));
    const auto events = fresh.take_events();
    EXPECT_EQ(events.size(), c.admitted);
  }

  // One address at its limit leaves a neighbour in the same /24 its admission.
  for (std::uint16_t port = 1; port <= 30; ++port) request(client(1, port), port, secs(1));
  // The thirty attempts above exceed the 10 a second of one address but stay below the 40 a second
  // of the network, so the neighbour must still get through.
  EXPECT_NE(request(client(2), 99, secs(1)).first, ~std::uint64_t{0});

  // Without a description queries get no answer, and the answers are what is counted here.
  srv.config().info = Bytes(10, 1);
  for (int i = 0; i < 65; ++i) deliver(packet::InfoQuery{11, 1}, client(50));
  srv.update(secs(2));
  EXPECT_EQ(sent_to(client(50)).size(), 64u) << "64 datagrams per second per source";
  deliver(packet::InfoQuery{11, 1}, client(50));
  // At 64 a second, 16 ms bring 64 * 0.016 = 1.024 tokens, just enough for one more datagram.
  srv.update(secs(2) + Duration::from_millis(16));
  EXPECT_EQ(sent_to(client(50)).size(), 65u) << "the bucket refills over time";
}

// Connect requests from forged sources, far beyond every limit and many from the player's own
// address on other ports, leave a real player its challenge and its admission: nothing a source
// sends before it echoes its cookie counts against a limit, and nothing of it is stored.
TEST_F(ServerFixture, AForgedConnectFloodLeavesRealPlayersTheirWay) {
  // The fixed starting state gives the same forged addresses in each run.
  std::uint64_t state = 5;
  const auto forged = [&] {
    // One random number supplies the whole source. The first byte falls in 1 to 223, which leaves
    // out multicast and reserved ranges, and the port in 1024 to 61023.
    const std::uint64_t r = rng::splitmix64_next(state);
    return SocketAddr::v4(static_cast<std::uint8_t>(1 + r % 223), static_cast<std::uint8_t>(r >> 8),
                          static_cast<std::uint8_t>(r >> 16), static_cast<std::uint8_t>(r >> 24),
                          static_cast<std::uint16_t>(1024 + (r >> 32) % 60000));
  };
  const SocketAddr player = client(7, 5000);
  std::size_t flood = 0;
  for (int tick = 0; tick < 3; ++tick) {  // three updates in one instant: 3,000 requests
    // The 950 forged requests and the 50 from the player's address make 1000 per update, below the
    // 1024 datagrams an update reads, so none is left waiting. The counter also serves as the
    // nonce.
    for (int i = 0; i < 950; ++i, ++flood) deliver(packet::Hello{11, packet::kBuildId, flood}, forged());
    for (std::uint16_t port = 1; port <= 50; ++port, ++flood)
      deliver(packet::Hello{11, packet::kBuildId, flood}, client(7, static_cast<std::uint16_t>(6000 + tick * 50 + port)));
    srv.update(secs(1));
  }
  EXPECT_EQ(net->sent.size(), flood) << "each request is answered";
  EXPECT_EQ(srv.pending_count(), 0u) << "and nothing is kept";

  // The player's own port 5000 is not among the flooding ports, which run from 6001 to 6150. All
  // of this happens at 1 s, so no limit had time to refill.
  const auto [pending, cookie] = request(player, 4242, secs(1));
  EXPECT_NE(pending, ~std::uint64_t{0}) << "the player's handshake reaches the engine";
  EXPECT_TRUE(srv.accept(pending, secs(1)).has_value());
}

// Every datagram counts against its source's bucket before anything else; a flood from forged
// sources, each new, does not grow that table past its bound, and a source that keeps sending
// keeps its empty bucket while the forged ones churn through the rest.
TEST_F(ServerFixture, AForgedFloodKeepsThePerSourceTableBounded) {
  srv.config().info = Bytes(10, 1);
  const SocketAddr steady = client(9);
  // These 64 queries use up the steady source's whole bucket. Time then stands still until the end
  // of the flood, so nothing refills it.
  for (int i = 0; i < 64; ++i) deliver(packet::InfoQuery{11, 1}, steady);
  srv.update(secs(1));
  ASSERT_EQ(sent_to(steady).size(), 64u);
  std::uint64_t state = 11;
  std::size_t most = 0;
  for (int update = 0; update < 40; ++update) {  // 40 updates in one instant: 40,920 new sources
    // One query per update keeps the steady bucket recently used. If it were evicted and made anew
    // it would be full, and this query would be answered, raising the count above 64.
    deliver(packet::InfoQuery{11, 1}, steady);
    // Together with the steady query this makes 1024 datagrams, all that one update reads. Over 40
    // updates that is 40,920 new sources, more than twice the 16,384 buckets allowed.
    for (int i = 0; i < 1023; ++i) {
      const std::uint64_t r = rng::splitmix64_next(state);
      deliver(packet::Hello{11, packet::kBuildId, r},
              SocketAddr::v4(static_cast<std::uint8_t>(1 + r % 223), static_cast<std::uint8_t>(r >> 8),
                             static_cast<std::uint8_t>(r >> 16), static_cast<std::uint8_t>(r >> 24),
                             static_cast<std::uint16_t>(1024 + (r >> 32) % 60000)));
    }
    srv.update(secs(1));
    // The peak is taken after each update, since the size at the end alone could hide an earlier
    // excess.
    most = std::max(most, srv.source_bucket_count());
  }
  EXPECT_LE(most, 16384u) << "the table of per-source buckets is bounded";
  EXPECT_EQ(sent_to(steady).size(), 64u) << "the steady source's bucket stayed empty, not replaced by a full one";
  srv.update(secs(20));
  EXPECT_EQ(srv.source_bucket_count(), 0u) << "idle buckets are forgotten";
}

TEST_F(ServerFixture, PendingLimitsPerAddress) {
  // Each port is a separate handshake, but they count together because the limit goes by address
  // without the port.
  for (std::uint16_t port = 1; port <= 5; ++port) request(client(1, port), port, secs(1));
  EXPECT_EQ(srv.pending_count(), 4u) << "a fifth pending handshake from one IP is dropped";
  // The handshakes began at 1 s, so this is just past their 5 s.
  srv.update(secs(6) + Duration{0, 1});
  EXPECT_EQ(srv.pending_count(), 0u) << "pending handshakes expire after 5 s";
}

TEST_F(ServerFixture, RepeatedResponsesGetTheSameAnswer) {
  const auto from = client(1);
  auto [pending, cookie] = request(from, 42, secs(1));
  // A client repeats its response when the answer may have been lost. This copy has no payload,
  // unlike the first one, and still counts as a repeat.
  const packet::Response again{11, packet::kBuildId, 42, cookie, 0, {}};
  deliver(again, from);
  srv.update(secs(1));
  EXPECT_TRUE(srv.take_events().empty()) << "undecided: dropped, not queued twice";
  auto id = srv.accept(pending, secs(1));
  ASSERT_TRUE(id.has_value());
  const auto token = token_of(*id);
  const auto before = sent_to(from).size();
  deliver(again, from);
  srv.update(secs(2));
  ASSERT_EQ(sent_to(from).size(), before + 1);
  // The same token comes back and no second connection is made, so a client that missed the first
  // accept can go on with this one.
  EXPECT_EQ(sent_to(from).back().get<packet::Accept>()->token, token);
  EXPECT_EQ(srv.connection_count(), 1u);
  // Dropping the connection also ends the repeated accept, which would otherwise hand out the
  // token of a connection that is gone.
  srv.drop_conn(*id, conn::DisconnectReason::local("quit"), secs(2));
  const auto after_drop = sent_to(from).size();
  deliver(again, from);
  srv.update(secs(3));
  EXPECT_EQ(sent_to(from).size(), after_drop) << "after the drop the repeat is ignored";

  const auto other = client(2);
  auto [p2, c2] = request(other, 43, secs(3));
  // take_pending hands the undecided handshake to the caller, and reject_pending then sends the
  // reason and remembers it. The repeat at 4 s therefore gets the same reject, and the last two
  // packets are equal.
  auto pend = srv.take_pending(p2);
  ASSERT_TRUE(pend.has_value());
  srv.reject_pending(*pend, "CR_BANNED", secs(3));
  deliver(packet::Response{11, packet::kBuildId, 43, c2, 0, {}}, other);
  srv.update(secs(4));
  const auto out = sent_to(other);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 1].get<packet::Reject>()->reason, "CR_BANNED");
  EXPECT_EQ(out[out.size() - 2].get<packet::Reject>()->reason, "CR_BANNED");
}

TEST_F(ServerFixture, AcceptEdgeCases) {
  // An unknown pending id is refused quietly: there is no address to send a reject to.
  EXPECT_FALSE(srv.accept(99, secs(1)).has_value());
  EXPECT_TRUE(net->sent.empty());

  const auto from = client(1);
  const auto first = connect(from, 1, secs(1));
  // Same address and port with a new nonce, as when a client restarts. Accepting it replaces the
  // old connection, and the old one is reported gone before the new one is reported connected.
  auto [pending, cookie] = request(from, 2, secs(2));
  auto second = srv.accept(pending, secs(2));
  ASSERT_TRUE(second.has_value());
  auto events = srv.take_events();
  ASSERT_EQ(events.size(), 2u);
  const auto& gone = std::get<server::DisconnectedEvent>(events[0]);
  EXPECT_EQ(gone.conn, first);
  EXPECT_EQ(gone.reason.text(), "replaced");
  EXPECT_EQ(std::get<server::ConnectedEvent>(events[1]).conn, *second);

  // One connection is live already, so the server counts as full. The response is refused without
  // raising a connect request.
  srv.config().max_connections = 1;
  request(client(3), 3, secs(3));
  EXPECT_EQ(srv.pending_count(), 0u) << "a full server refuses the response at once";
  EXPECT_EQ(sent_to(client(3)).back().get<packet::Reject>()->reason, "CR_SERVERFULL");
}

TEST_F(ServerFixture, AcceptAtTheLimitRejectsAndRecordsTheCookie) {
  // This handshake becomes pending while there is still room. The limit is lowered afterwards, so
  // accept has to check it again and answer the client itself.
  auto [pending, cookie] = request(client(1), 1, secs(1));
  connect(client(2), 2, secs(1));
  srv.config().max_connections = 1;
  EXPECT_FALSE(srv.accept(pending, secs(1)).has_value());
  EXPECT_EQ(sent_to(client(1)).back().get<packet::Reject>()->reason, "CR_SERVERFULL");
  deliver(packet::Response{11, packet::kBuildId, 1, cookie, 0, {}}, client(1));
  srv.update(secs(2));
  EXPECT_EQ(sent_to(client(1)).back().get<packet::Reject>()->reason, "CR_SERVERFULL");
}

TEST_F(ServerFixture, SendErrorsAndDrops) {
  EXPECT_EQ(srv.send(5, conn::Lane::ReliableOrdered, Bytes{1}, secs(1)).error(), server::SendError::NoSuchConnection);
  EXPECT_TRUE(srv.take_events().empty());
  const auto id = connect(client(1), 1, secs(1));
  // A message too large for its lane is only refused. The connection stays, unlike with a full
  // reliable queue below.
  EXPECT_EQ(srv.send(id, conn::Lane::Unreliable, Bytes(2000, 0), secs(1)).error(), server::SendError::TooLarge);
  EXPECT_EQ(srv.connection_count(), 1u);
  // Two messages of 32768 bytes fill the limit of 65536 exactly, so a single further byte
  // overflows the queue and ends the connection.
  ASSERT_TRUE(srv.send(id, conn::Lane::ReliableOrdered, Bytes(32768, 0), secs(1)));
  ASSERT_TRUE(srv.send(id, conn::Lane::ReliableOrdered, Bytes(32768, 0), secs(1)));
  EXPECT_EQ(srv.send(id, conn::Lane::ReliableOrdered, Bytes(1, 0), secs(1)).error(), server::SendError::QueueFull);
  auto events = srv.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<server::DisconnectedEvent>(events[0]).reason.text(), "overflow");
  const auto disconnects = sent_to(client(1));
  EXPECT_EQ(disconnects.back().get<packet::Disconnect>()->reason, "overflow");
  srv.drop_conn(id, conn::DisconnectReason::local("again"), secs(1));
  EXPECT_TRUE(srv.take_events().empty()) << "a second drop does nothing";
}

TEST_F(ServerFixture, MalformedDatagramsDropAConnection) {
  // A connection survives 100 malformed packets and is dropped at the 101st. Each round uses
  // another client (hosts 10 and 11), so the counts do not add up.
  for (int count : {100, 101}) {
    const auto from = client(static_cast<std::uint8_t>(count - 90));
    const auto id = connect(from, 7, secs(1));
    const auto token = token_of(id);
    // Raised so that the packet rate does not discard the burst before it is parsed; a discarded
    // packet would not count as malformed.
    srv.config().packet_rate = 1000;
    // The packets are identical down to the sequence number, and each one still counts.
    for (int i = 0; i < count; ++i) deliver(packet::Data{{token, 1, 0, 0}, Bytes{0xFF, 0xFF}}, from);
    srv.update(secs(1.5));
    auto events = srv.take_events();
    if (count == 100) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(std::get<server::DisconnectedEvent>(events[0]).reason.text(),
                "too many malformed packets");
    }
  }
}

TEST_F(ServerFixture, WrongTokenIsIgnoredAndSilenceTimesOut) {
  const auto from = client(1);
  const auto id = connect(from, 1, secs(1));
  // The connection last heard something at 1 s. If this packet counted, the time-out would move to
  // 15 s and the checks at 11 s would fail.
  deliver(packet::KeepAlive{{token_of(id) + 1, 1, 0, 0}}, from);
  srv.update(secs(5));
  EXPECT_EQ(srv.connection(id)->last_recv(), secs(1)) << "a wrong token does not refresh";
  srv.update(secs(11));
  EXPECT_TRUE(srv.take_events().empty()) << "exactly 10 s of silence is not a time-out";
  srv.update(secs(11) + Duration{0, 1});
  auto events = srv.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<server::DisconnectedEvent>(events[0]).reason.text(), "timeout");
  // A time-out sends the peer a disconnect, whereas a goodbye from the peer gets no reply.
  EXPECT_EQ(sent_to(from).back().get<packet::Disconnect>()->reason, "timeout");
  EXPECT_EQ(srv.connection_count(), 0u);
}

TEST_F(ServerFixture, PeerDisconnectEndsTheConnection) {
  const auto from = client(1);
  const auto id = connect(from, 1, secs(1));
  const auto before = net->sent.size();
  deliver(packet::Disconnect{{token_of(id), 1, 0, 0}, "bye"}, from);
  srv.update(secs(2));
  auto events = srv.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<server::DisconnectedEvent>(events[0]).reason.text(), "bye");
  EXPECT_EQ(net->sent.size(), before) << "nothing is sent back";
}

// A server that stalls finds a player's whole stall of packets waiting at once: one a tick, and
// at the end its goodbye. They are the player's due, not a flood, so every one is taken; a
// source without a connection that sent as many meanwhile still gets its one-second bucket.
TEST_F(ServerFixture, AStalledServerStillHearsItsPeersAndTheirGoodbyes) {
  struct Case {
    double stall;  // seconds the server read nothing
    bool goodbye;  // the player left at the end of it
  };
  srv.config().info = Bytes(10, 1);
  // The time runs on through all cases, since they share one server.
  double t = 1.0;
  // At 0.032 s a tick the stalls hold 68, 93, 93 and 15 packets. The first three exceed the 64 a
  // source without a connection may send, and the last does not, so the stranger then gets all its
  // answers.
  for (const Case c : {Case{2.2, true}, Case{3.0, true}, Case{3.0, false}, Case{0.5, true}}) {
    SCOPED_TRACE(::testing::Message() << c.stall << " s stall, goodbye " << c.goodbye);
    // The answers to the stranger are counted from the whole history of sent packets, so each case
    // has to start with an empty one.
    net->sent.clear();
    const SocketAddr player = client(1);
    const SocketAddr stranger = client(60);
    const auto id = connect(player, 1, secs(t));
    const std::uint32_t token = token_of(id);
    std::uint16_t seq = 0;
    const auto move = [&] {
      packet::DataBody body;
      body.unreliable.push_back({static_cast<std::uint8_t>(seq)});
      // Raised before use, so the first packet carries sequence 1 while its payload holds 0.
      ++seq;
      deliver(packet::Data{{token, seq, 0, 0}, body.encode()}, player);
    };
    // A second of play at one packet a tick, read every tick.
    for (int i = 0; i < 31; ++i, t += 0.032) {
      move();
      srv.update(secs(t));
    }
    // Throws away the messages of the second of play, so that only those of the stall are counted
    // below.
    srv.take_events();
    // The stall: the player goes on sending, a stranger sends as many queries.
    const int ticks = static_cast<int>(c.stall / 0.032);
    for (int i = 0; i < ticks; ++i) {
      move();
      deliver(packet::InfoQuery{11, 1}, stranger);
    }
    if (c.goodbye) {
      // The goodbyes wait behind all the moves. A server that stopped at a fixed number of packets
      // would lose them first, and the player would linger until the time-out.
      for (int i = 0; i < 3; ++i) deliver(packet::Disconnect{{token, ++seq, 0, 0}, "quit"}, player);
    }
    // The longest stall queues 93 moves, 93 queries and 3 goodbyes, well below the 1024 datagrams
    // of one update, so a single call must read them all.
    srv.update(secs(t + c.stall));
    std::size_t moves = 0;
    std::optional<std::string> dropped;
    for (const auto& e : srv.take_events()) {
      if (std::holds_alternative<server::MessageEvent>(e)) ++moves;
      if (const auto* d = std::get_if<server::DisconnectedEvent>(&e)) dropped = d->reason.text();
    }
    EXPECT_EQ(moves, static_cast<std::size_t>(ticks)) << "every packet of the stall is read";
    if (c.goodbye) {
      EXPECT_EQ(dropped, std::optional<std::string>("quit")) << "the goodbye is heard";
      EXPECT_EQ(srv.connection_count(), 0u);
    } else {
      EXPECT_EQ(dropped, std::nullopt);
      ASSERT_EQ(srv.connection_count(), 1u);
      // Without a goodbye the connection is still live, and the next case would replace it and
      // report an extra disconnect.
      srv.drop_conn(id, conn::DisconnectReason::local("next case"), secs(t + c.stall));
    }
    EXPECT_EQ(sent_to(stranger).size(), std::min<std::size_t>(static_cast<std::size_t>(ticks), 64u))
        << "a source without a connection keeps its one-second bucket";
    t += c.stall + 20.0;  // the next case starts with the buckets forgotten
    srv.update(secs(t));
    srv.take_events();
  }
}

TEST_F(ServerFixture, LanQueriesAreAnsweredWithinTheRequestSize) {
  deliver(packet::InfoQuery{11, 5}, client(1));
  srv.update(secs(1));
  EXPECT_TRUE(sent_to(client(1)).empty()) << "no description: no answer";
  // The description of 500 bytes is cut to 371, which makes the reply exactly as large as the
  // query. A larger reply would let small queries with a forged source multiply the traffic to
  // that address.
  srv.config().info = Bytes(500, 0xAB);
  deliver(packet::InfoQuery{11, 6}, client(1));
  srv.update(secs(1));
  const auto& bytes = net->sent.back().bytes;
  EXPECT_EQ(bytes.size(), packet::kInfoQuerySize);
  const Packet answer = Packet::decode(bytes).value();
  const auto* reply = answer.get<packet::InfoReply>();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->nonce, 6u);
  EXPECT_EQ(reply->payload.size(), 371u);
  // Unpadded queries, and kinds only a server sends, get nothing.
  auto query = Packet(packet::InfoQuery{11, 7}).encode();
  // At 383 bytes the query is too short to be answered. The challenge that follows is well formed,
  // but a server does not accept that kind.
  query.resize(383);
  deliver_raw(query, client(2));
  deliver(packet::Challenge{1, 2}, client(2));
  srv.update(secs(1));
  EXPECT_TRUE(sent_to(client(2)).empty());
}

TEST_F(ServerFixture, MasterLinksRegisterAndLapse) {
  const SocketAddr m1 = SocketAddr::v4(192, 0, 2, 10, 28100);
  const SocketAddr m2 = SocketAddr::v4(192, 0, 2, 11, 28100);
  const SocketAddr both[] = {m1, m2};
  srv.set_master(both, 11, secs(0));
  const auto nonce = srv.master_links()[0].nonce;
  // Setting the same masters again keeps their links and nonces and only updates the instance id,
  // so a running registration is not disturbed.
  srv.set_master(both, 13, secs(0));
  EXPECT_EQ(srv.master_links()[0].nonce, nonce);
  EXPECT_EQ(srv.master_links()[0].instance_id, 13u);

  srv.update(secs(0));
  ASSERT_EQ(master_sent(m1).size(), 1u) << "a new link sends a heartbeat at once";
  // A stale nonce changes nothing; the right one answers the challenge at once.
  net->inbound.push_back({master::MasterPacket(master::Challenge{nonce + 1, 55}).encode(), m1});
  srv.update(secs(1));
  EXPECT_EQ(srv.master_links()[0].cookie, 0u);
  net->inbound.push_back({master::MasterPacket(master::Challenge{nonce, 55}).encode(), m1});
  srv.update(secs(1));
  // The heartbeat with the cookie leaves in the same update that read the challenge, without
  // waiting for the next one due.
  EXPECT_EQ(master_sent(m1).back().get<master::Heartbeat>()->cookie, 55u);
  net->inbound.push_back(
      {master::MasterPacket(master::Registered{nonce, SocketAddr::v4(203, 0, 113, 5, 28000)}).encode(), m1});
  srv.update(secs(10));
  EXPECT_TRUE(srv.master_links()[0].registered);
  srv.update(secs(69));  // a 20 s heartbeat while registered
  srv.update(secs(80));
  EXPECT_TRUE(srv.master_links()[0].registered) << "70 s after the confirmation";
  const auto sent_before = master_sent(m1).size();
  // The confirmation was read at 10 s and holds for 70 s: at 80 s the link is still registered,
  // and 1 ms later it has lapsed. The cookie goes with it, so the master has to challenge the
  // server again.
  srv.update(secs(80.001));
  EXPECT_FALSE(srv.master_links()[0].registered);
  EXPECT_EQ(srv.master_links()[0].cookie, 0u);
  EXPECT_EQ(master_sent(m1).size(), sent_before + 1) << "unregistered: heartbeat due at once";

  net->inbound.push_back(
      {master::MasterPacket(master::Registered{nonce, SocketAddr::v4(203, 0, 113, 5, 28000)}).encode(), m1});
  srv.update(secs(81));
  // An empty list removes both links. The first was confirmed again at 81 s under its old nonce,
  // and so it says goodbye to its master.
  srv.set_master({}, 13, secs(82));
  EXPECT_TRUE(srv.master_links().empty());
  EXPECT_TRUE(master_sent(m1).back().get<master::Heartbeat>()->closing);
  EXPECT_FALSE(master_sent(m2).back().get<master::Heartbeat>()->closing)
      << "an unregistered link leaves without a closing heartbeat";
}

TEST_F(ServerFixture, IntroductionsArePunchedWithinTheirBudget) {
  const SocketAddr m1 = SocketAddr::v4(192, 0, 2, 10, 28100);
  const SocketAddr m2 = SocketAddr::v4(192, 0, 2, 11, 28100);
  const SocketAddr both[] = {m1, m2};
  srv.set_master(both, 1, secs(0));
  srv.config().packet_rate = 100;
  const auto peer = [](std::uint8_t host) { return SocketAddr::v4(198, 51, 100, host, 4000); };
  const auto v6_peer = [](std::uint8_t host) { return SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, host}, 4000); };
  // Counts the master packets sent to a client; punches are the only ones that go there.
  const auto punches_to = [&](const SocketAddr& to) { return master_sent(to).size(); };
  // The introduction as the first `size` bytes of its padded encoding: 12 (IPv4) or 24 (IPv6)
  // bytes as the protocol defines it and other masters send it, 64 as this program's master pads it.
  const auto introduce = [&](const SocketAddr& to, const SocketAddr& from, std::size_t size) {
    // The encoding is padded, so cutting it to a smaller size removes padding and leaves the
    // introduction readable.
    auto bytes = master::MasterPacket(master::IntroduceTo{to}).encode();
    bytes.resize(size);
    net->inbound.push_back({std::move(bytes), from});
  };

  // 25 introductions of one client in one instant: 20 answered, 5 ignored. An introduction
  // draws one punch per 13 bytes it carries, at least one and at most three.
  struct Case {
    // By the rule above, 12 / 13 = 0 is raised to 1, 24 / 13 = 1, 26 / 13 = 2, and 64 / 13 = 4 is
    // cut to 3.
    const char* what;
    SocketAddr target;
    std::size_t size;
    std::size_t punches_each;
  };
  const Case cases[] = {
      {"IPv4, unpadded (12 bytes)", peer(1), 12, 1},
      {"IPv6, unpadded (24 bytes)", v6_peer(1), 24, 1},
      {"IPv4, 26 bytes", peer(2), 26, 2},
      {"IPv4, padded (64 bytes)", peer(3), 64, 3},
      {"IPv6, padded (64 bytes)", v6_peer(3), 64, 3},
  };
  double now = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    now += 2;  // every budget full again
    const auto before = srv.master_links()[0].introductions;
    // Each case has a target of its own, so its punches are counted from zero. The counter of the
    // link includes only introductions that were acted on, which is why it rises by 20 and not by
    // 25.
    for (int i = 0; i < 25; ++i) introduce(c.target, m1, c.size);
    srv.update(secs(now));
    EXPECT_EQ(srv.master_links()[0].introductions - before, 20u);
    EXPECT_EQ(punches_to(c.target), 20 * c.punches_each);
  }

  // 25 clients in one instant: 20 punched, each three times; the other master finds the budget
  // of all links spent, and an address that is no master is ignored.
  now += 2;
  for (std::uint8_t i = 0; i < 25; ++i) introduce(peer(static_cast<std::uint8_t>(100 + i)), m1, 64);
  introduce(peer(200), client(9), 64);
  srv.update(secs(now));
  std::size_t sent = 0;
  // Adding up over all 25 clients leaves open which of them were served: 20 * 3 = 60.
  for (std::uint8_t i = 0; i < 25; ++i) sent += punches_to(peer(static_cast<std::uint8_t>(100 + i)));
  EXPECT_EQ(sent, 60u);
  EXPECT_EQ(punches_to(peer(200)), 0u);
  // Still the same instant. With a budget for each master this introduction would be punched, so
  // the zero shows that the links share one.
  introduce(peer(201), m2, 64);
  srv.update(secs(now));
  EXPECT_EQ(punches_to(peer(201)), 0u);
}

TEST_F(ServerFixture, IdsAfterTheWrapSkipLiveConnections) {
  // Starts the counter two below its 32-bit wrap, so the third connection gets id 0.
  srv.set_next_conn_id(0xFFFFFFFEu);
  const auto a = connect(client(1), 1, secs(0));
  const auto b = connect(client(2), 2, secs(0));
  const auto c = connect(client(3), 3, secs(0));
  EXPECT_EQ(a, 0xFFFFFFFEu);
  EXPECT_EQ(b, 0xFFFFFFFFu);
  EXPECT_EQ(c, 0u);
  // The next three ids are all in use. Giving one out again would leave two connections under a
  // single id.
  srv.set_next_conn_id(0xFFFFFFFEu);  // as if the counter had come round once more
  const auto d = connect(client(4), 4, secs(0));
  EXPECT_EQ(d, 1u) << "ids 0xFFFFFFFE, 0xFFFFFFFF and 0 are live";
  EXPECT_EQ(srv.connection_count(), 4u);
  for (const auto id : {a, b, c, d}) EXPECT_NE(srv.connection(id), nullptr);
}

TEST_F(ServerFixture, OneUpdateReadsABoundedNumberOfDatagrams) {
  // With 200 clients no source sends more than 6 queries, so only the bound of 1024 per update
  // matters, and 1100 - 1024 = 76 stay queued.
  for (int i = 0; i < 1100; ++i) deliver(packet::InfoQuery{11, 1}, client(static_cast<std::uint8_t>(i % 200)));
  srv.update(secs(1));
  EXPECT_EQ(net->inbound.size(), 1100u - 1024u) << "the rest waits for the next tick";
  srv.update(secs(1));
  EXPECT_TRUE(net->inbound.empty());
}

// --- keys ---

namespace {

constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ull;  // splitmix64's increment

// The multiplicative inverse of an odd number modulo 2^64 (Newton's iteration).
constexpr std::uint64_t inverse_odd(std::uint64_t a) {
  // For an odd a, a * a is 1 modulo 8, so a is its own inverse in the lowest 3 bits. Each round
  // doubles the correct bits: 6, 12, 24, 48, 96. Five rounds cover 64 bits and the sixth is spare.
  // An even number has no inverse here.
  std::uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

// y = x ^ (x >> shift), solved for x.
constexpr std::uint64_t unxorshift(std::uint64_t y, int shift) {
  // The top bits of y, as many as the shift, already equal those of x, and each round makes as
  // many more correct. With a shift of 27 there are 64 / 27 + 1 = 3 rounds, enough for all 64
  // bits.
  std::uint64_t x = y;
  for (int i = 0; i < 64 / shift + 1; ++i) x = y ^ (x >> shift);
  return x;
}

// splitmix64 run backwards: the generator state (after its increment) that gave this output.
constexpr std::uint64_t state_of_output(std::uint64_t z) {
  // Undoes the steps of splitmix64 last to first: shift by 31, second multiplication, shift by 27,
  // first multiplication, shift by 30.
  z = unxorshift(z, 31) * inverse_odd(0x94D049BB133111EBull);
  z = unxorshift(z, 27) * inverse_odd(0xBF58476D1CE4E5B9ull);
  return unxorshift(z, 30);
}

// The output a generator gives when its state reaches `state` (after the increment).
std::uint64_t output_at(std::uint64_t state) {
  // splitmix64_next adds the increment before it mixes, so the state has to start one increment
  // lower. It also changes the state it is given, hence the local variable.
  std::uint64_t before = state - kGamma;
  return rng::splitmix64_next(before);
}

std::unique_ptr<FakeSocket> quiet_socket() {
  return std::make_unique<FakeSocket>(SocketAddr::v4(0, 0, 0, 0, 28000));
}

// Whether any two consecutive outputs of the generator an observed wire value came from, within
// 64 steps either side, key cookies as the endpoint's own key does.
bool recovers_cookie_key(std::uint64_t observed, const Server& target) {
  const SocketAddr probe = client(1);
  const std::uint64_t state = state_of_output(observed);
  // Tries 129 positions. A negative step becomes a large unsigned number, and as the
  // multiplication wraps at 2^64 it still walks backwards.
  for (int step = -64; step <= 64; ++step) {
    const std::uint64_t at = state + static_cast<std::uint64_t>(step) * kGamma;
    // Takes two neighbouring outputs as the two halves of the cookie key, as if the key had been
    // drawn from the same generator as the observed value.
    const rng::EndpointKeys guess{{output_at(at), output_at(at + kGamma)}, {}};
    const Server forger(quiet_socket(), {}, guess);
    // The cookie depends on the key, the address, the nonce and the time. With the last three
    // equal, a matching cookie means a matching key.
    if (forger.cookie_at(probe, 7, secs(0)) == target.cookie_at(probe, 7, secs(0))) return true;
  }
  return false;
}

}  // namespace

TEST(ServerKeys, SplitMixRunsBackwards) {
  // The attack below rests on this: one output gives the state, and with it every other output.
  for (const std::uint64_t seed : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 0x5EED5EED5EED5EEDull}) {
    // The seeds 0 and all ones show that the arithmetic also holds where adding the increment
    // wraps.
    rng::Rng r(seed);
    const std::uint64_t first = r.next_u64();
    const std::uint64_t second = r.next_u64();
    EXPECT_EQ(state_of_output(first), seed + kGamma) << seed;
    EXPECT_EQ(output_at(state_of_output(first) + kGamma), second) << seed;
  }
}

TEST(ServerKeys, WireValuesDoNotRevealTheCookieKey) {
  auto net = std::make_shared<FakeSocket::Shared>();
  // The keys come from the operating system here and differ from run to run, so the result does
  // not hang on one fixed test key.
  auto created =
      Server::create(std::make_unique<FakeSocket>(net, SocketAddr::v4(0, 0, 0, 0, 28000)), {}, rng::os_entropy);
  ASSERT_TRUE(created) << created.error();
  Server& srv = *created;
  const SocketAddr m = SocketAddr::v4(192, 0, 2, 10, 28100);
  const SocketAddr peer = SocketAddr::v4(198, 51, 100, 7, 4000);
  const SocketAddr one[] = {m};
  srv.set_master(one, 1, secs(0));
  // Introduces a client, so that the update also sends a punch besides the first heartbeat.
  net->inbound.push_back({master::MasterPacket(master::IntroduceTo{peer}).encode(), m});
  srv.update(secs(0));

  // Every raw generator output the endpoint sent: the heartbeat's nonce and the punch nonce.
  std::vector<std::uint64_t> observed;
  for (const auto& [bytes, to] : net->sent) {
    const auto p = master::MasterPacket::decode(bytes).value();
    if (const auto* h = p.get<master::Heartbeat>()) observed.push_back(h->nonce);
    if (const auto* punch = p.get<master::Punch>()) observed.push_back(punch->nonce);
  }
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_GE(observed.size(), 2u);
  for (const std::uint64_t value : observed) {
    EXPECT_FALSE(recovers_cookie_key(value, srv))
        << "a received nonce must not let anyone forge handshake cookies";
  }
}

TEST(ServerKeys, ASentValueDoesNotPredictTheNext) {
  // Tokens and nonces are checked when they come back: an off-path sender who could compute the
  // next one from an earlier one could forge a player's packets. Run backwards as splitmix64
  // would allow, one sent value must not give the next.
  auto net = std::make_shared<FakeSocket::Shared>();
  Server srv{std::make_unique<FakeSocket>(net, SocketAddr::v4(0, 0, 0, 0, 28000)), server::ServerConfig{},
             bv_net::testing::kTestKeys};
  const SocketAddr m = SocketAddr::v4(192, 0, 2, 10, 28100);
  const SocketAddr one[] = {m};
  srv.set_master(one, 1, secs(0));
  // The different ports make four separate clients, so the update sends several nonces in a row.
  for (std::uint16_t port = 4000; port < 4004; ++port) {
    net->inbound.push_back(
        {master::MasterPacket(master::IntroduceTo{SocketAddr::v4(198, 51, 100, 7, port)}).encode(), m});
  }
  srv.update(secs(0));

  std::vector<std::uint64_t> sent;
  for (const auto& [bytes, to] : net->sent) {
    const auto p = master::MasterPacket::decode(bytes).value();
    if (const auto* h = p.get<master::Heartbeat>()) sent.push_back(h->nonce);
    if (const auto* punch = p.get<master::Punch>()) sent.push_back(punch->nonce);
  }
  ASSERT_GE(sent.size(), 3u);
  for (std::size_t i = 1; i < sent.size(); ++i) {
    // Sent values are compared with their direct successor in sending order. If they came from one
    // splitmix64 stream, the computed value would equal the next one sent.
    EXPECT_NE(output_at(state_of_output(sent[i - 1]) + kGamma), sent[i]) << i;
  }
}

TEST(ServerKeys, WireGeneratorDependsOnItsKey) {
  // The keys of a and b differ only in the second half, which must be enough to change the first
  // output. Equal keys must repeat the sequence, and the last check shows that a moves on from one
  // call to the next.
  rng::WireRng a({1, 2});
  rng::WireRng b({1, 3});
  rng::WireRng a_again({1, 2});
  const std::uint64_t first = a.next_u64();
  EXPECT_NE(first, b.next_u64());
  EXPECT_EQ(first, a_again.next_u64());
  EXPECT_NE(first, a.next_u64());
}

TEST(ServerKeys, AFailingRandomSourceStopsTheStart) {
  // Always fails and leaves the buffer untouched. A server that started anyway would run on keys
  // nobody drew, so create must return the error, with the cause appended to its own text.
  const rng::EntropySource broken = [](std::span<std::uint8_t>) -> tl::expected<void, std::string> {
    return tl::unexpected(std::string("getrandom: Function not implemented"));
  };
  auto created = Server::create(quiet_socket(), {}, broken);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "cannot draw the handshake keys: getrandom: Function not implemented");
}
