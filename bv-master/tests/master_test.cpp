/*
 * Drives a Master through an in-memory socket and a clock that the tests set by hand. A test
 * queues datagrams, calls update with a time, then checks what was sent, the counters, the log and
 * the list of servers. No test waits for real time, so expiry, cookie epochs and rate limits are
 * checked at exact seconds. Servers get listed either by the full challenge exchange in Fixture or
 * by register_all, which computes the cookies itself from the fixed key. The last tests cover the
 * run loop's output, the private address ranges and a start that fails.
 */
#include "bv_master/master.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "bv_master/stats.hpp"
#include "bv_net/testing/fake_socket.hpp"

namespace bv_master {
namespace {

namespace master = bv_net::master;
namespace packet = bv_net::packet;
using bv_net::testing::FakeSocket;

// The cookie key given to each Fixture's master. Being fixed, it lets tests compute valid cookies
// with Master::cookie instead of asking for a challenge.
constexpr std::array<std::uint64_t, 2> kKeys = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
constexpr std::array<std::uint64_t, 2> kTokenKey = {7, 8};

Duration secs(double s) { return Duration::from_secs_f64(s); }

// A master over an in-memory socket, driven with an explicit clock.
struct Fixture {
  // Shared with the socket that the master owns. It must stay declared before `m`, whose
  // initializer uses it.
  std::shared_ptr<FakeSocket::Shared> net = std::make_shared<FakeSocket::Shared>();
  Master m;

  explicit Fixture(std::optional<SocketAddr> public_ip = std::nullopt)
      : m(std::make_unique<FakeSocket>(net, SocketAddr::v4(127, 0, 0, 1, 28100)), kKeys, kTokenKey, public_ip) {}

  // Only queues the packet; nothing is handled until the next update.
  void deliver(const master::MasterPacket& p, const SocketAddr& from) {
    net->inbound.emplace_back(p.encode(), from);
  }
  // Gives the master packets sent to one address, oldest first, so back() is the latest. Datagrams
  // that do not decode as master packets, such as description queries, are left out.
  std::vector<master::MasterPacket> sent_to(const SocketAddr& to) {
    std::vector<master::MasterPacket> out;
    for (const auto& s : net->sent)
      if (s.peer == to)
        if (auto p = master::MasterPacket::decode(s.bytes)) out.push_back(*p);
    return out;
  }
  // Registers a server: challenge, then the heartbeat with its cookie.
  void register_server(const SocketAddr& from, Duration now, std::uint64_t id = 1) {
    // Cookie 0 asks for a challenge. The helper checks that the challenge came but not that the
    // server was listed, so tests can also use it for servers the master must refuse.
    deliver(master::Heartbeat{1, 5, 0, id, false}, from);
    m.update(now);
    const auto answer = sent_to(from).back();
    ASSERT_NE(answer.get<master::Challenge>(), nullptr);
    deliver(master::Heartbeat{1, 5, answer.get<master::Challenge>()->cookie, id, false}, from);
    m.update(now);
  }
};

const SocketAddr kServer = SocketAddr::v4(198, 51, 100, 1, 28000);

TEST(Master, ChallengesThenRegisters) {
  Fixture f;
  f.deliver(master::Heartbeat{1, 42, 0, 0xABC, false}, kServer);
  f.m.update(secs(1));
  const auto first = f.sent_to(kServer);
  ASSERT_EQ(first.size(), 1u);
  const auto* challenge = first[0].get<master::Challenge>();
  ASSERT_NE(challenge, nullptr);
  EXPECT_EQ(challenge->nonce, 42u);
  // Epochs last 30 s, so a cookie issued at 1 s belongs to epoch 0.
  EXPECT_EQ(challenge->cookie, Master::cookie(kKeys, kServer, 0));
  // With its lowest bit set a cookie cannot be 0, the value a heartbeat carries when it has none.
  EXPECT_EQ(challenge->cookie & 1, 1u);
  EXPECT_TRUE(f.m.servers().empty());

  f.deliver(master::Heartbeat{1, 42, challenge->cookie, 0xABC, false}, kServer);
  f.m.update(secs(2));
  EXPECT_EQ(f.sent_to(kServer).back(), master::MasterPacket(master::Registered{42, kServer}));
  EXPECT_EQ(f.m.servers(), std::vector<SocketAddr>{kServer});
  EXPECT_EQ(f.m.log, std::vector<std::string>{"added 198.51.100.1:28000 (id 0000000000000abc)"});
  // The heartbeat that was only challenged counts as well.
  EXPECT_EQ(f.m.counters().heartbeats, 2u);
  EXPECT_EQ(f.m.counters().challenges, 1u);
  EXPECT_EQ(f.m.counters().registrations, 1u);

  // A restart shows in the log; a closing heartbeat removes the entry without an answer.
  f.m.log.clear();
  // A new id from a listed address is logged as a restart. The nonce differs from the one in the
  // challenge, yet the cookie still holds.
  f.deliver(master::Heartbeat{1, 43, challenge->cookie, 0xDEF, false}, kServer);
  f.deliver(master::Heartbeat{1, 43, challenge->cookie, 0xDEF, true}, kServer);
  const std::size_t sent_before = f.net->sent.size();
  f.m.update(secs(3));
  // Two heartbeats but one more datagram: the restart is answered, the closing one is not.
  EXPECT_EQ(f.net->sent.size(), sent_before + 1);
  EXPECT_EQ(f.m.log, (std::vector<std::string>{"restarted 198.51.100.1:28000 (id 0000000000000def)",
                                               "dropped 198.51.100.1:28000 (id 0000000000000def): server closed"}));
  EXPECT_TRUE(f.m.servers().empty());

  // Other versions are ignored without counting.
  f.deliver(master::Heartbeat{2, 1, 0, 0, false}, kServer);
  f.m.update(secs(4));
  // Two from the registration, then the restart and the closing one; the heartbeat of version 2
  // adds nothing.
  EXPECT_EQ(f.m.counters().heartbeats, 4u);
}

// A cookie is taken in its own epoch and in the next one. One issued at 59 s is of epoch 1 (59 /
// 30), so it holds through epoch 2, up to 89.9 s, and fails at 90 s, where epoch 3 begins.
TEST(Master, CookieWindow) {
  struct Case {
    double issued, used;
    bool accepted;
  };
  const Case cases[] = {
      {59, 59, true}, {59, 60, true}, {59, 89.9, true}, {59, 90, false}, {0, 29, true},
      {29, 31, true}, {0, 60, false}, {60, 59, false},  // a later epoch's cookie is not ours yet
  };
  for (const auto& c : cases) {
    Fixture f;
    // Uses the whole seconds and integer division, which gives the epoch number.
    const std::uint64_t cookie = Master::cookie(kKeys, kServer, secs(c.issued).secs / 30);
    // A valid cookie in the very first heartbeat is enough to be listed, with no challenge in
    // between.
    f.deliver(master::Heartbeat{1, 1, cookie, 1, false}, kServer);
    f.m.update(secs(c.used));
    EXPECT_EQ(f.m.servers().size(), c.accepted ? 1u : 0u) << c.issued << " -> " << c.used;
  }
  // The cookie is bound to the source port too.
  EXPECT_NE(Master::cookie(kKeys, kServer, 3),
            Master::cookie(kKeys, SocketAddr::v4(198, 51, 100, 1, 28001), 3));
}

TEST(Master, ListsPrivateServersUnderThePublicAddress) {
  // The port 0 here plays no part: the listed address keeps the server's own port, 28000.
  const SocketAddr public_ip = SocketAddr::v4(203, 0, 113, 7, 0);
  Fixture f(public_ip);
  // Set before the registration so that the description query checked below is sent.
  f.m.stats = true;
  const SocketAddr inside = SocketAddr::v4(10, 0, 0, 5, 28000);
  const SocketAddr listed = SocketAddr::v4(203, 0, 113, 7, 28000);
  f.register_server(inside, secs(1));
  EXPECT_EQ(f.m.servers(), std::vector<SocketAddr>{listed});
  // The server is told its public address, although the answer itself goes to the private one.
  // Nonce 5 is the one register_server uses.
  EXPECT_EQ(f.sent_to(inside).back(), master::MasterPacket(master::Registered{5, listed}));

  const SocketAddr client = SocketAddr::v4(192, 0, 2, 9, 5000);
  // The client knows only the public address; the master has to map it back to the private source
  // to reach the server.
  f.deliver(master::Introduce{1, 77, listed}, client);
  f.m.update(secs(2));
  EXPECT_EQ(f.sent_to(inside).back(), master::MasterPacket(master::IntroduceTo{client}));
  // The info query went to the private source too.
  const auto query = std::find_if(f.net->sent.begin(), f.net->sent.end(), [&](const auto& s) {
    // The `template` keyword is required because the type of `p` depends on the lambda's generic
    // parameter.
    const auto p = packet::Packet::decode(s.bytes);
    return p && p->template get<packet::InfoQuery>() && s.peer == inside;
  });
  EXPECT_NE(query, f.net->sent.end());

  // A second server behind the same NAT on the same port does not take the entry over, and
  // cannot withdraw it either.
  const SocketAddr neighbour = SocketAddr::v4(10, 0, 0, 6, 28000);
  // Maps to the same public address and port as the first server, so the two compete for one
  // entry.
  f.register_server(neighbour, secs(3), 99);
  // At 4 s the epoch is still 0, so this cookie is valid and the withdrawal is refused for another
  // reason: the source is not the entry's.
  const std::uint64_t cookie = Master::cookie(kKeys, neighbour, 0);
  f.deliver(master::Heartbeat{1, 5, cookie, 99, true}, neighbour);
  f.m.update(secs(4));
  ASSERT_EQ(f.m.entries().size(), 1u);
  EXPECT_EQ(f.m.entries().at(listed).source, inside);
  // The last packet the neighbour got is still its challenge: neither later heartbeat was
  // answered.
  EXPECT_TRUE(f.sent_to(neighbour).back().get<master::Challenge>());
}

TEST(Master, AtMostSixteenServersPerAddress) {
  // The 17 registrations make 34 heartbeats from one address, fewer than the 40 datagrams a source
  // may send at once, so the single drop comes from the limit on servers.
  Fixture f;
  for (std::uint16_t port = 1; port <= 17; ++port)
    f.register_server(SocketAddr::v4(198, 51, 100, 1, port), secs(1));
  EXPECT_EQ(f.m.servers().size(), 16u);
  EXPECT_EQ(f.m.counters().dropped, 1u);
  // The 17th server was challenged like the others, but its heartbeat with the cookie got no
  // answer.
  EXPECT_TRUE(f.sent_to(SocketAddr::v4(198, 51, 100, 1, 17)).back().get<master::Challenge>());
}

// Heartbeats that carry a valid cookie for epoch 0, so each registers in one pass.
void register_all(Fixture& f, const std::vector<SocketAddr>& servers, Duration now) {
  // Needs `now` below 60 s, as later the cookies of epoch 0 are refused. It updates until the
  // queue is empty, because one pass takes only a bounded number of datagrams.
  for (const auto& s : servers) f.deliver(master::Heartbeat{1, 5, Master::cookie(kKeys, s, 0), 1, false}, s);
  while (!f.net->inbound.empty()) f.m.update(now);
}

// 256 addresses of one network registering 16 servers each once filled the list; now one
// network lists at most 64, and a server from elsewhere is still listed.
TEST(Master, ANetworkCannotFillTheList) {
  Fixture f;
  // 256 hosts with 16 ports each are 4096 servers. No single host exceeds its own limit of 16, so
  // only the limit of the network can refuse them.
  std::vector<SocketAddr> flood;
  for (int host = 0; host < 256; ++host)
    for (std::uint16_t port = 1; port <= 16; ++port)
      flood.push_back(SocketAddr::v4(203, 0, 113, static_cast<std::uint8_t>(host), port));
  register_all(f, flood, secs(1));
  EXPECT_EQ(f.m.servers().size(), 64u);
  EXPECT_EQ(f.m.counters().dropped, 4096u - 64u);

  std::vector<SocketAddr> v6;
  // 65 hosts that differ only in the last byte, one more than a /64 may list.
  for (std::uint8_t host = 0; host < 65; ++host)
    v6.push_back(SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, host}, 28000));
  register_all(f, v6, secs(1));
  // 64 of the IPv4 network and 64 of this one.
  EXPECT_EQ(f.m.servers().size(), 128u) << "one IPv6 /64 lists at most 64 as well";

  register_all(f, {kServer}, secs(1));
  EXPECT_EQ(f.m.servers().size(), 129u);
  EXPECT_EQ(f.sent_to(kServer).back(), master::MasterPacket(master::Registered{5, kServer}));
}

// 240 IPv6 /64s of one site (less than a /56) with 64 servers each once filled the 15,300-entry
// list; one /48 now lists at most 128, and the next /48 is listed as before.
TEST(Master, AnIpv6SiteCannotFillTheList) {
  Fixture f;
  // `site` is in the sixth byte and so changes the /48; `subnet` is in the eighth and changes only
  // the /64.
  const auto v6 = [](std::uint8_t site, std::uint8_t subnet, std::uint8_t host, std::uint16_t port) {
    return SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, site, 0, subnet, 0, 0, 0, 0, 0, 0, 0, host}, port);
  };
  std::vector<SocketAddr> flood;
  // 240 subnets of 4 hosts with 16 ports are 15,360 servers, more than the whole list holds. Each
  // /64 has exactly the 64 it may list, so the limit of the /48 is what stops them.
  for (int subnet = 0; subnet < 240; ++subnet)
    for (std::uint8_t host = 0; host < 4; ++host)
      for (std::uint16_t port = 1; port <= 16; ++port) flood.push_back(v6(1, static_cast<std::uint8_t>(subnet), host, port));
  register_all(f, flood, secs(1));
  EXPECT_EQ(f.m.servers().size(), 128u);
  EXPECT_EQ(f.m.counters().dropped, flood.size() - 128u);

  register_all(f, {v6(2, 0, 1, 28000), kServer}, secs(1));
  // The 128 of the first site plus the two new ones.
  EXPECT_EQ(f.m.servers().size(), 130u) << "another site and an IPv4 server are listed";
}

// The list takes as many servers as its pages can hand out: 255 pages of 60.
TEST(Master, ListsFifteenThousandServers) {
  Fixture f;
  std::vector<SocketAddr> servers;
  // 15,301 servers, one too many. The index is spread over the second and third octets, so each
  // server has a /24 of its own and the limits per address and per network stay out of the way.
  for (int i = 0; i < 255 * 60 + 1; ++i)
    servers.push_back(SocketAddr::v4(static_cast<std::uint8_t>(20 + i / 65536), static_cast<std::uint8_t>(i / 256),
                                     static_cast<std::uint8_t>(i), 1, 28000));
  register_all(f, servers, secs(1));
  EXPECT_EQ(f.m.servers().size(), 15300u);
  EXPECT_EQ(f.m.counters().dropped, 1u);
  const SocketAddr browser = SocketAddr::v4(192, 0, 2, 1, 40000);
  // Pages count from 0, so 254 is the last of 255, and a full list leaves it with 60 addresses
  // like the others.
  f.deliver(master::ListRequest{1, 9, 254}, browser);
  f.m.update(secs(1));
  const auto answers = f.sent_to(browser);
  const auto* last = answers.back().get<master::ListPage>();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->pages, 255);
  EXPECT_EQ(last->addrs.size(), 60u);
}

// 85,000 one-byte datagrams from spoofed sources fill the table of per-source buckets; a new
// server must still be answered at once.
TEST(Master, SpoofedSourcesDoNotLockOutNewOnes) {
  Fixture f;
  // The index is spread over three octets, so each datagram has a source of its own and asks for a
  // bucket of its own.
  for (std::uint32_t i = 0; i < 85000; ++i)
    f.net->inbound.emplace_back(std::vector<std::uint8_t>{0xFF},
                                SocketAddr::v4(10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                               static_cast<std::uint8_t>(i), 1));
  while (!f.net->inbound.empty()) f.m.update(secs(1));
  EXPECT_LE(f.m.bucket_count(), Master::kMaxBuckets);
  f.deliver(master::Heartbeat{1, 5, 0, 1, false}, kServer);
  // Half a second later a source not seen before gets its challenge, although the flood has gone
  // through the table.
  f.m.update(secs(1.5));
  ASSERT_FALSE(f.sent_to(kServer).empty());
  EXPECT_TRUE(f.sent_to(kServer).back().get<master::Challenge>());
}

TEST(Master, SplitsTheListIntoPages) {
  Fixture f;
  const SocketAddr browser = SocketAddr::v4(192, 0, 2, 1, 40000);
  f.deliver(master::ListRequest{1, 9, 3}, browser);
  f.m.update(secs(1));
  // Page 3 of an empty list is answered with page 0 of 1: even an empty list has one page, and a
  // page too high is brought down to the last.
  EXPECT_EQ(f.sent_to(browser).back(), master::MasterPacket(master::ListPage{9, 0, 1, {}}));

  // One server more than a page holds, yet below the 64 that their common /24 may list.
  for (int i = 0; i < 61; ++i)
    f.register_server(SocketAddr::v4(198, 51, static_cast<std::uint8_t>(i / 200),
                                     static_cast<std::uint8_t>(i % 200 + 1), 28000),
                      secs(2));
  struct Case {
    std::uint8_t asked, page, pages;
    std::size_t count;
  };
  // With 61 servers the pages hold 60 and 1; asking for page 7 gives page 1, the last.
  for (const Case c : {Case{0, 0, 2, 60}, Case{1, 1, 2, 1}, Case{7, 1, 2, 1}}) {
    f.deliver(master::ListRequest{1, 10, c.asked}, browser);
    f.m.update(secs(3));
    const auto answer = f.sent_to(browser).back();
    const auto* page = answer.get<master::ListPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->nonce, 10u);
    EXPECT_EQ(page->page, c.page);
    EXPECT_EQ(page->pages, c.pages);
    EXPECT_EQ(page->addrs.size(), c.count);
  }
  // Stable, sorted pages depend on this order.
  const auto sorted = f.m.servers();
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.octets() < b.octets();
  }));
}

TEST(Master, OrdersIpv4BeforeIpv6) {
  Fixture f;
  // Its first byte, 0x20, is below 250, so comparing bytes alone would put it before `high`; the
  // expected order shows that the address family is compared first and the port last.
  const SocketAddr v6 = SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1);
  const SocketAddr high = SocketAddr::v4(250, 0, 0, 1, 1);
  const SocketAddr low_port = SocketAddr::v4(1, 0, 0, 1, 1);
  const SocketAddr high_port = SocketAddr::v4(1, 0, 0, 1, 2);
  for (const auto& a : {v6, high, high_port, low_port}) f.register_server(a, secs(1));
  EXPECT_EQ(f.m.servers(), (std::vector<SocketAddr>{low_port, high_port, high, v6}));
}

TEST(Master, RateLimitsEachSourceAddress) {
  Fixture f;
  const SocketAddr noisy = SocketAddr::v4(192, 0, 2, 1, 1);
  // One more than the 40 datagrams a source may send at once.
  for (int i = 0; i < 41; ++i) f.deliver(master::ListRequest{1, 1, 0}, noisy);
  f.m.update(secs(5));
  EXPECT_EQ(f.m.counters().list_requests, 40u);
  EXPECT_EQ(f.m.counters().dropped, 1u);
  for (int i = 0; i < 41; ++i) f.deliver(master::ListRequest{1, 1, 0}, noisy);
  f.m.update(secs(6));
  // One second restores the full 40. The four idle seconds before the first burst had saved up no
  // more than that.
  EXPECT_EQ(f.m.counters().list_requests, 80u);
  EXPECT_EQ(f.m.counters().dropped, 2u);
}

TEST(Master, BoundsTheDatagramsOfOnePass) {
  Fixture f;
  // The sources rotate through 250 addresses. The datagrams need not be valid, since the limit
  // counts what is read from the socket.
  for (std::size_t i = 0; i < Master::kMaxDatagramsPerUpdate + 10; ++i)
    f.net->inbound.emplace_back(std::vector<std::uint8_t>{0xFF},
                             SocketAddr::v4(192, 0, 2, static_cast<std::uint8_t>(i % 250), 1));
  f.m.update(secs(1));
  // One pass stops exactly at its limit and leaves the rest queued for the next; nothing is lost.
  EXPECT_EQ(f.net->inbound.size(), 10u);
  f.m.update(secs(2));
  EXPECT_TRUE(f.net->inbound.empty());
}

TEST(Master, CountsMalformedDatagrams) {
  Fixture f;
  const SocketAddr from = SocketAddr::v4(192, 0, 2, 1, 1);
  f.net->inbound.emplace_back(std::vector<std::uint8_t>{0x13, 'B', 'V', 'M', 'S'}, from);  // unpadded
  f.net->inbound.emplace_back(packet::Packet(packet::InfoQuery{}).encode(), from);  // not for us
  f.net->inbound.emplace_back(std::vector<std::uint8_t>(1201, 0x10), from);  // too long
  f.deliver(master::Punch{1}, from);                                       // ignored
  f.m.update(secs(1));
  // The three before the punch. A punch is well formed, so it is ignored without being counted.
  EXPECT_EQ(f.m.counters().malformed, 3u);
  // Malformed input gets no answer.
  EXPECT_TRUE(f.net->sent.empty());
}

TEST(Master, IntroductionsOnlyForListedServersAndRateLimited) {
  Fixture f;
  f.register_server(kServer, secs(1));
  const std::size_t sent = f.net->sent.size();
  const SocketAddr client = SocketAddr::v4(192, 0, 2, 50, 7000);
  // No server is listed there: the request is passed over in silence and counts neither as an
  // introduction nor as dropped.
  f.deliver(master::Introduce{1, 1, SocketAddr::v4(198, 51, 100, 99, 28000)}, client);
  f.m.update(secs(2));
  EXPECT_EQ(f.net->sent.size(), sent);
  EXPECT_EQ(f.m.counters().introductions, 0u);
  EXPECT_EQ(f.m.counters().dropped, 0u);

  // Eleven clients with different addresses, so the limit per source does not apply and only the
  // one on introductions can.
  for (int i = 0; i < 11; ++i)
    f.deliver(master::Introduce{1, 1, kServer}, SocketAddr::v4(192, 0, 2, static_cast<std::uint8_t>(i), 1));
  f.m.update(secs(3));
  EXPECT_EQ(f.m.counters().introductions, 10u);
  EXPECT_EQ(f.m.counters().dropped, 1u);
  // Clients 0 to 9 were introduced and client 10 was refused, which leaves .9 as the last.
  EXPECT_EQ(f.sent_to(kServer).back(),
            master::MasterPacket(master::IntroduceTo{SocketAddr::v4(192, 0, 2, 9, 1)}));
}

TEST(Master, ExpiresSilentServers) {
  Fixture f;
  f.register_server(kServer, secs(10));
  f.register_server(SocketAddr::v4(198, 51, 100, 2, 28000), secs(10.5));
  f.m.log.clear();
  f.m.update(secs(80));  // 70.0 s and 69.5 s of silence: both stay
  EXPECT_EQ(f.m.servers().size(), 2u);
  f.m.update(secs(80.5));  // 70.5 s: the first goes
  // The second server has been silent for exactly 70 s and stays: the silence must exceed 70 s,
  // not just reach it.
  EXPECT_EQ(f.m.servers(), std::vector<SocketAddr>{SocketAddr::v4(198, 51, 100, 2, 28000)});
  EXPECT_EQ(f.m.log,
            std::vector<std::string>{"dropped 198.51.100.1:28000 (id 0000000000000001): no heartbeat for 70s"});
}

// Answers the most recent info query sent to `server` with `info`.
void answer_query(Fixture& f, const SocketAddr& server, const bv_net::lan::ServerInfo& info,
                  std::uint64_t nonce_offset = 0) {
  // Goes backwards through the sent datagrams to find the latest query, whose nonce the reply has
  // to carry. Any other `nonce_offset` than 0 spoils that nonce. The reply is only queued; the
  // caller must update.
  for (auto it = f.net->sent.rbegin(); it != f.net->sent.rend(); ++it) {
    const auto p = packet::Packet::decode(it->bytes);
    if (it->peer != server || !p || !p->get<packet::InfoQuery>()) continue;
    f.net->inbound.emplace_back(
        packet::Packet(packet::InfoReply{11, p->get<packet::InfoQuery>()->nonce + nonce_offset, info.encode()}).encode(),
        server);
    return;
  }
  FAIL() << "no info query was sent";
}

bv_net::lan::ServerInfo sample_info() {
  bv_net::lan::ServerInfo i;
  i.game_type = "OpenBV";
  // Quotation marks, a tab and a backslash each need escaping in the JSON below.
  i.name = "Bob's \"best\"\tserver\\";
  i.mission_type = "CTF";
  i.mission = "linux\t3\tCanyon";
  i.version = "0.4.3";
  i.build_id = 0xBEEF;
  i.players = 3;
  // More bots than players: the count of humans must come out as 0 rather than below it.
  i.bots = 5;
  i.max_players = 16;
  i.dedicated = true;
  return i;
}

TEST(Master, QueriesDescriptionsOnlyWithStatistics) {
  Fixture quiet;
  quiet.register_server(kServer, secs(1));
  quiet.m.update(secs(100));
  // With statistics off, only packets of the master's own protocol leave the socket.
  for (const auto& s : quiet.net->sent) EXPECT_TRUE(bv_net::master::is_master_packet(s.bytes));
  EXPECT_EQ(quiet.m.counters().info_queries, 0u);

  Fixture f;
  f.m.stats = true;
  f.register_server(kServer, secs(1));
  // The query goes out in the same pass that lists the server.
  EXPECT_EQ(f.m.counters().info_queries, 1u);
  answer_query(f, kServer, sample_info(), 1);  // a wrong nonce
  f.m.update(secs(1.1));
  EXPECT_EQ(f.m.counters().malformed, 1u);
  answer_query(f, kServer, sample_info());
  f.m.update(secs(1.2));
  EXPECT_EQ(f.m.counters().info_replies, 1u);
  // The times are whole seconds at 4 s: the last heartbeat came at 1 s, giving 3, and the
  // description at 1.2 s, so its 2.8 s show as 2.
  EXPECT_EQ(f.m.stats_json(secs(4)),
            "{\"master\":{\"product\":\"OpenBV\",\"version\":\"0.4.3\",\"uptime\":4},"
            "\"stats\":{\"servers\":1,\"heartbeats\":2,\"challenges\":1,\"registrations\":1,"
            "\"list_requests\":0,\"introductions\":0,\"dropped\":0,\"malformed\":1,"
            "\"info_queries\":1,\"info_replies\":1},\"servers\":[{\"address\":\"198.51.100.1:28000\","
            "\"last_seen\":3,\"info\":{\"name\":\"Bob's \\\"best\\\"\\u0009server\\\\\","
            "\"game_type\":\"OpenBV\",\"mission_type\":\"CTF\",\"mission\":\"Canyon\",\"players\":3,"
            "\"bots\":5,\"humans\":0,\"max_players\":16,\"password\":false,\"dedicated\":true,"
            "\"version\":\"0.4.3\",\"build\":\"000000000000beef\",\"age\":2}}]}");
  // The next query waits 30 s; the description expires 90 s after it came.
  f.m.update(secs(30.9));
  EXPECT_EQ(f.m.counters().info_queries, 1u);
  // Keeps the server listed: silent since 1 s, it would otherwise be past the 70 s limit. The
  // cookie is of epoch 3, which covers 90 s up to 120 s. The description came at 1.2 s, so at 91.3
  // s it is 90.1 s old.
  f.deliver(master::Heartbeat{1, 5, Master::cookie(kKeys, kServer, 3), 1, false}, kServer);
  f.m.update(secs(91.3));
  EXPECT_FALSE(f.m.entries().at(kServer).info);
}

// Queries go round the whole list, each server once per 30 s, whatever the bursts.
TEST(Master, QueriesEveryServerInTurn) {
  Fixture f;
  f.m.stats = true;
  std::vector<SocketAddr> servers;
  // The third octet differs, so no two servers share a /24.
  for (std::uint8_t i = 0; i < 50; ++i) servers.push_back(SocketAddr::v4(198, 51, static_cast<std::uint8_t>(i), 1, 28000));
  register_all(f, servers, secs(1));
  // Several passes, since a single one need not reach all 50 servers.
  for (double t = 1.1; t < 3; t += 0.1) f.m.update(secs(t));
  EXPECT_EQ(f.m.counters().info_queries, 50u);
  for (const auto& s : servers) EXPECT_TRUE(f.m.entries().at(s).query_time) << s.to_string();
  // At most 29.5 s after the first queries, which went out at 1 s or later.
  f.m.update(secs(30.5));
  EXPECT_EQ(f.m.counters().info_queries, 50u) << "none is asked twice within 30 s";
  // By the end of this loop more than 30 s have passed since each server's first query, and the
  // total shows exactly one more for each.
  for (double t = 31.1; t < 34; t += 0.1) f.m.update(secs(t));
  EXPECT_EQ(f.m.counters().info_queries, 100u);
}

TEST(Master, StatusAndLogLines) {
  Fixture f;
  auto document = std::make_shared<StatsDocument>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // The interval of 60 s is that of the status line.
  RunLoop loop(f.m, document, Duration::from_secs(60), out);
  f.register_server(kServer, secs(1));
  // The first argument drives the interval, the second only the printed date. This step writes the
  // line that the registration left in the master's log.
  loop.step(secs(1), 951782400);
  // One second short of the interval, with no new log lines, so it prints nothing.
  loop.step(secs(59), 951782459);
  loop.step(secs(60), 951782460);
  std::rewind(out);
  char buf[1024] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, n),
            "2000-02-29 00:00:00 UTC [master] added 198.51.100.1:28000 (id 0000000000000001)\n"
            "2000-02-29 00:01:00 UTC [master] 1 servers; 2 heartbeats, 1 registrations, 0 lists, "
            "0 introductions, 0 dropped, 0 malformed\n");
  EXPECT_EQ(document->copy(), "");  // no statistics listener: no refresh
  // Times before 1970 are shown as the epoch itself.
  EXPECT_EQ(utc_text(-5), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(utc_text(4102444799), "2099-12-31 23:59:59 UTC");
}

TEST(Master, PrivateAddressRanges) {
  struct Case {
    SocketAddr a;
    bool is_private;
  };
  const auto v6 = [](std::uint8_t b0, std::uint8_t b1, std::uint8_t last) {
    return SocketAddr::v6({b0, b1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last}, 1);
  };
  const Case cases[] = {
      {SocketAddr::v4(10, 1, 2, 3, 1), true},     {SocketAddr::v4(127, 0, 0, 1, 1), true},
      {SocketAddr::v4(172, 16, 0, 1, 1), true},   {SocketAddr::v4(172, 32, 0, 1, 1), false},
      {SocketAddr::v4(192, 168, 0, 1, 1), true},  {SocketAddr::v4(169, 254, 1, 1, 1), true},
      {SocketAddr::v4(100, 64, 0, 1, 1), true},   {SocketAddr::v4(100, 128, 0, 1, 1), false},
      {SocketAddr::v4(0, 0, 0, 0, 1), true},      {SocketAddr::v4(255, 255, 255, 255, 1), true},
      {SocketAddr::v4(8, 8, 8, 8, 1), false},     {v6(0, 0, 1), true},
      {v6(0, 0, 0), true},                        {v6(0xFE, 0x80, 1), true},
      {v6(0xFC, 0, 1), true},                     {v6(0xFD, 0x12, 1), true},
      {v6(0x20, 0x01, 1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_private(c.a), c.is_private) << c.a.to_string();
}

TEST(Master, AFailingRandomSourceStopsTheStart) {
  // The keys are drawn before the socket is bound, so this start touches no port.
  const bv_net::rng::EntropySource broken =
      [](std::span<std::uint8_t>) -> tl::expected<void, std::string> {
    return tl::unexpected(std::string("getrandom: Function not implemented"));
  };
  const auto started = run(MasterConfig{}, broken);
  ASSERT_FALSE(started);
  // The message names the step that failed and keeps the source's own text after it.
  EXPECT_EQ(started.error(), "cannot draw the handshake keys: getrandom: Function not implemented");
}

}  // namespace
}  // namespace bv_master
