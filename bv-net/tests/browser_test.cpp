/*
 * Drives the browser's LAN and master queries against an in-memory socket, with time passed in by
 * hand instead of read from a clock. A test starts a query, which writes datagrams to a shared
 * record, then queues answers there and calls poll to have them read, merged and, when due,
 * followed by resends. Answers count when they carry the running query's nonce, so the query has
 * to be started before an answer can be built. The last tests need no socket: they check how a
 * server description becomes a display row and how engine time is converted.
 */
#include "bv_net/browser.hpp"

#include <gtest/gtest.h>

#include "bv_net/testing/fake_socket.hpp"

#include <deque>
#include <set>

#include "bv_net/master.hpp"
#include "bv_net/packet.hpp"

using namespace bv_net;
using addr::SocketAddr;
using browser::QueryRun;
using browser::QueryState;
using time::Duration;
using Bytes = std::vector<std::uint8_t>;

namespace {

using bv_net::testing::FakeSocket;

Duration secs(double s) { return Duration::from_secs_f64(s); }

// The instance id is what lets two replies count as one server. The mission text packs platform,
// world and map between tabs, which the row test takes apart again.
lan::ServerInfo description(std::uint64_t instance, std::string name = "srv") {
  lan::ServerInfo info;
  info.game_type = "OpenBV";
  info.name = std::move(name);
  info.mission = "linux\t2\tRidge";
  info.instance_id = instance;
  info.build_id = packet::kBuildId;
  info.protocol_min = info.protocol_max = packet::kProtocol;
  info.version = "0.4.3";
  return info;
}

struct BrowserFixture : ::testing::Test {
  // Held by the fixture as well as by each socket, so traffic can still be queued and read after a
  // socket has been moved into the browser.
  std::shared_ptr<FakeSocket::Shared> net = std::make_shared<FakeSocket::Shared>();
  std::vector<std::pair<int, std::string>> logged;
  // The factory ignores the port it is asked for and returns a new socket over the same record, so
  // a test sees one list of datagrams whichever socket sent them.
  browser::BrowserHost host{
      [this](std::uint16_t) -> tl::expected<std::unique_ptr<transport::Datagram>, std::string> {
        return std::make_unique<FakeSocket>(net, SocketAddr::v4(0, 0, 0, 0, 40000));
      },
      [this](int level, std::string_view text) { logged.emplace_back(level, std::string(text)); }};
  QueryState state;

  std::vector<std::pair<packet::Packet, SocketAddr>> queries() const {
    std::vector<std::pair<packet::Packet, SocketAddr>> out;
    for (const auto& [bytes, to] : net->sent) {
      // Both packet formats leave through the same socket, so master packets are sorted out before
      // decoding; value() throws on a datagram that does not decode, which fails the test.
      if (master::is_master_packet(bytes)) continue;
      out.emplace_back(packet::Packet::decode(bytes).value(), to);
    }
    return out;
  }
  std::vector<std::pair<master::MasterPacket, SocketAddr>> master_sent() const {
    std::vector<std::pair<master::MasterPacket, SocketAddr>> out;
    for (const auto& [bytes, to] : net->sent) {
      if (master::is_master_packet(bytes)) out.emplace_back(master::MasterPacket::decode(bytes).value(), to);
    }
    return out;
  }
  // Needs at least one query already sent, as back() on an empty list is undefined. The number is
  // copied out before the temporary list goes away.
  std::uint64_t last_nonce() const {
    return queries().back().first.get<packet::InfoQuery>()->nonce;
  }
  // Queues an answer that stays unread until the next poll. The nonce is a parameter so that a
  // test can also send a wrong one.
  void reply(const SocketAddr& from, std::uint64_t nonce, const lan::ServerInfo& info) {
    net->inbound.push_back({packet::Packet(packet::InfoReply{packet::kProtocol, nonce, info.encode()}).encode(), from});
  }
  // Page numbers start at zero while the total is a count, so the last of three pages is number 2.
  void page(const SocketAddr& from, std::uint64_t nonce, std::uint8_t number, std::uint8_t pages,
            std::vector<SocketAddr> addrs) {
    net->inbound.push_back(
        {master::MasterPacket(master::ListPage{nonce, number, pages, std::move(addrs)}).encode(), from});
  }
  // Page requests sent to one master, in order.
  std::vector<std::uint8_t> pages_asked(const SocketAddr& m) const {
    std::vector<std::uint8_t> out;
    for (const auto& [p, to] : master_sent()) {
      if (const auto* r = p.get<master::ListRequest>(); r && to == m) out.push_back(r->page);
    }
    return out;
  }
};

const SocketAddr kLoop = SocketAddr::v4(127, 0, 0, 1, 28000);
const SocketAddr kLan = SocketAddr::v4(192, 168, 1, 20, 28000);
const SocketAddr kPublic = SocketAddr::v4(203, 0, 113, 9, 28000);
const SocketAddr kMaster1 = SocketAddr::v4(198, 51, 100, 1, 28100);
const SocketAddr kMaster2 = SocketAddr::v4(198, 51, 100, 2, 28100);

}  // namespace

TEST_F(BrowserFixture, LanQueryCoversTenPortsAndResendsThenEnds) {
  // A browser with a guessed subnet broadcast, as the bound UDP socket would give.
  state.browser.emplace(std::make_unique<FakeSocket>(net, SocketAddr::v4(0, 0, 0, 0, 40000)), 1,
                        std::vector<std::array<std::uint8_t, 4>>{{192, 168, 1, 255}}, true);
  browser::query_lan(state, host, 0, true, secs(10));
  EXPECT_EQ(state.status, "Querying LAN servers");
  auto sent = queries();
  // Two broadcast addresses and loopback, each on ports 28000 to 28009: 3 x 10 = 30.
  ASSERT_EQ(sent.size(), 30u);
  std::set<std::pair<std::string, std::uint16_t>> targets;
  for (const auto& [p, to] : sent) {
    EXPECT_EQ(p.get<packet::InfoQuery>()->protocol, packet::kProtocol);
    targets.insert({to.to_string().substr(0, to.to_string().rfind(':')), to.port()});
  }
  for (std::uint16_t port = 28000; port < 28010; ++port) {
    for (const char* ip : {"255.255.255.255", "192.168.1.255", "127.0.0.1"}) {
      EXPECT_TRUE(targets.contains({ip, port})) << ip << ":" << port;
    }
  }
  EXPECT_EQ(net->sent[0].bytes.size(), packet::kInfoQuerySize) << "queries are padded";

  // Resends at 0.3 s and 0.7 s, one step per poll; the query ends at 1.5 s.
  const std::pair<double, std::size_t> steps[] = {{10.29, 30}, {10.3, 60}, {10.31, 60}, {10.7, 90}, {11.4, 90}};
  // The query began at 10 s, so 10.29 falls just short of the first resend, and 10.31 shows that a
  // step already taken is not repeated. Each resend adds the same 30 datagrams, and 11.4 shows
  // there is no third one.
  for (const auto& [t, total] : steps) {
    browser::poll(state, secs(t));
    EXPECT_EQ(queries().size(), total) << "at " << t;
  }
  EXPECT_EQ(state.query_state, QueryRun::Running);
  browser::poll(state, secs(11.5));
  EXPECT_EQ(state.query_state, QueryRun::Done);
  EXPECT_EQ(state.status, "Found 0 servers");
}

TEST_F(BrowserFixture, RepliesMergeByAddressAndInstance) {
  browser::query_lan(state, host, 0, true, secs(1));
  const std::uint64_t nonce = last_nonce();
  EXPECT_TRUE(state.browser->broadcasts.empty()) << "a factory socket guesses no subnet";

  // The same machine through loopback first, then through its LAN address: one row, LAN address.
  reply(kLoop, nonce, description(7, "first"));
  browser::poll(state, secs(1.05));
  reply(kLan, nonce, description(7, "second"));
  browser::poll(state, secs(1.2));
  ASSERT_EQ(state.browser->servers.size(), 1u);
  const lan::LanServer& one = state.browser->servers[0];
  EXPECT_EQ(one.addr, kLan);
  EXPECT_EQ(one.info.name, "second");
  // The query left at 1 s, so the replies measured 0.05 s and 0.2 s. The row takes the newer name
  // and reply time but keeps the smaller round trip.
  EXPECT_EQ(one.rtt, secs(0.05)) << "the smaller round trip stays";
  EXPECT_EQ(one.last_reply, secs(1.2));

  // A second server whose public address answers after its LAN address keeps the LAN address.
  reply(SocketAddr::v4(192, 168, 1, 30, 28001), nonce, description(9));
  reply(kPublic, nonce, description(9, "public"));
  // Unknown nonces and undecodable descriptions are ignored.
  reply(SocketAddr::v4(192, 168, 1, 40, 28000), nonce + 1, description(11));
  // Built by hand because reply() encodes a proper description. The nonce is right here, so it is
  // the two-byte body that gets the packet refused.
  net->inbound.push_back({packet::Packet(packet::InfoReply{11, nonce, Bytes{4, 0}}).encode(),
                          SocketAddr::v4(192, 168, 1, 41, 28000)});
  browser::poll(state, secs(1.3));
  ASSERT_EQ(state.browser->servers.size(), 2u);
  EXPECT_EQ(state.browser->servers[1].addr, SocketAddr::v4(192, 168, 1, 30, 28001));
  EXPECT_EQ(state.browser->servers[1].info.name, "public");

  browser::poll(state, secs(2.5));
  EXPECT_EQ(state.status, "Found 2 servers");
  // Late replies still merge, but the status stays.
  reply(SocketAddr::v4(192, 168, 1, 50, 28000), nonce, description(12));
  browser::poll(state, secs(2.6));
  EXPECT_EQ(state.browser->servers.size(), 3u);
  EXPECT_EQ(state.status, "Found 2 servers");
}

// A reply claiming a local server's instance id from outside the local network must not take
// the row over: the player would join a stranger's server believing it to be the local one.
TEST_F(BrowserFixture, OnlyALocalSubnetAddressTakesOverALoopbackRow) {
  browser::query_lan(state, host, 0, true, secs(1));
  const std::uint64_t nonce = last_nonce();
  reply(kLoop, nonce, description(7));
  reply(kPublic, nonce, description(7, "impostor"));
  // Both answers are queued before this poll, loopback first, and share instance id 7, so they end
  // as one row whose address must stay loopback.
  browser::poll(state, secs(1.1));
  ASSERT_EQ(state.browser->servers.size(), 1u);
  EXPECT_EQ(state.browser->servers[0].addr, kLoop);
  browser::poll(state, secs(2.5));
  EXPECT_EQ(state.status, "Found 1 server");
}

TEST_F(BrowserFixture, MasterQueryAsksSilentMastersAgainThenEnds) {
  const SocketAddr masters[] = {kMaster1, kMaster2};
  browser::query_master(state, host, masters, true, secs(0));
  EXPECT_EQ(state.status, "Querying master server");
  EXPECT_EQ(pages_asked(kMaster1), (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(pages_asked(kMaster2), (std::vector<std::uint8_t>{0}));
  const auto& records = state.browser->masters;
  ASSERT_EQ(records.size(), 2u);
  // Each master gets its own nonce, so a page can be matched to the master that was asked.
  EXPECT_NE(records[0].nonce, records[1].nonce);
  for (const auto& [p, to] : master_sent()) {
    const auto& entry = to == kMaster1 ? records[0] : records[1];
    EXPECT_EQ(p.get<master::ListRequest>()->nonce, entry.nonce);
  }

  // Page 0 of 1 with no addresses still counts as an answer, so this master is asked nothing more.
  page(kMaster1, records[0].nonce, 0, 1, {});
  // These seven polls bring the silent master four repeats of page 0 on top of the first request,
  // five in total.
  for (double t : {0.1, 0.4, 0.5, 0.9, 1.6, 2.3, 2.9}) browser::poll(state, secs(t));
  EXPECT_EQ(pages_asked(kMaster1), (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(pages_asked(kMaster2), (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(state.query_state, QueryRun::Running);
  // A master query runs for 3 s, twice as long as a LAN query.
  browser::poll(state, secs(3.0));
  EXPECT_EQ(state.status, "Found 0 servers");
}

TEST_F(BrowserFixture, MasterPagesChainIntroduceAndQueryEachAddressOnce) {
  const SocketAddr masters[] = {kMaster1};
  browser::query_master(state, host, masters, true, secs(0));
  const std::uint64_t nonce = state.browser->masters[0].nonce;

  const SocketAddr shared = SocketAddr::v4(203, 0, 113, 1, 28000);
  page(kMaster1, nonce + 1, 0, 3, {kPublic});  // someone else's nonce: ignored
  page(kMaster1, nonce, 0, 3, {shared, kLan});
  // The poll that reads page 0 asks for page 1 at once, without waiting for a resend step.
  browser::poll(state, secs(0.1));
  EXPECT_EQ(pages_asked(kMaster1), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(state.browser->masters[0].next_page, 1u);
  // The shared address is listed on pages 0 and 1 but must be recorded and queried once.
  page(kMaster1, nonce, 1, 3, {shared, kPublic});
  browser::poll(state, secs(0.2));
  EXPECT_EQ(pages_asked(kMaster1), (std::vector<std::uint8_t>{0, 1, 2}));
  page(kMaster1, nonce, 2, 3, {});
  browser::poll(state, secs(0.3));
  EXPECT_EQ(pages_asked(kMaster1), (std::vector<std::uint8_t>{0, 1, 2})) << "the last page asks no further";
  EXPECT_EQ(state.browser->known, (std::vector<SocketAddr>{shared, kLan, kPublic}));

  // Each listed address got one description query, and the public ones an introduction.
  std::vector<SocketAddr> queried;
  for (const auto& [p, to] : queries()) queried.push_back(to);
  EXPECT_EQ(queried, (std::vector<SocketAddr>{shared, kLan, kPublic}));
  std::vector<SocketAddr> introduced;
  for (const auto& [p, to] : master_sent()) {
    if (const auto* i = p.get<master::Introduce>()) {
      EXPECT_EQ(to, kMaster1);
      introduced.push_back(i->target);
    }
  }
  // The private address is absent here: it is queried directly, and the master is not asked to
  // introduce it.
  EXPECT_EQ(introduced, (std::vector<SocketAddr>{shared, kPublic}));

  // The resend at 0.4 s asks every known address again, and no master that has answered.
  browser::poll(state, secs(0.4));
  // Three queries sent as the pages came in plus three repeated now make six.
  EXPECT_EQ(queries().size(), 6u);
  EXPECT_EQ(pages_asked(kMaster1).size(), 3u);
}

TEST_F(BrowserFixture, AddressesFromMastersAreCapped) {
  const SocketAddr masters[] = {kMaster1};
  browser::query_master(state, host, masters, true, secs(0));
  const std::uint64_t nonce = state.browser->masters[0].nonce;
  // Twenty pages of 60 offer 1200 distinct addresses, the page number going into the second octet
  // and the index into the port. A shorter list therefore comes from the cap and not from merging
  // duplicates.
  for (std::uint8_t p = 0; p < 20; ++p) {
    std::vector<SocketAddr> addrs;
    for (std::uint16_t i = 0; i < 60; ++i) addrs.push_back(SocketAddr::v4(10, p, 0, 1, static_cast<std::uint16_t>(1000 + i)));
    page(kMaster1, nonce, p, 20, std::move(addrs));
  }
  // The pages are queued ahead, so this single poll can walk from page to page until the cap is
  // reached.
  browser::poll(state, secs(0.1));
  EXPECT_EQ(state.browser->known.size(), lan::kMaxKnown);
  EXPECT_EQ(queries().size(), lan::kMaxKnown);
}

TEST_F(BrowserFixture, NoSocketLogsAndEndsTheQuery) {
  host.open = [](std::uint16_t) -> tl::expected<std::unique_ptr<transport::Datagram>, std::string> {
    return tl::unexpected(std::string("address in use"));
  };
  browser::query_lan(state, host, 0, true, secs(0));
  EXPECT_FALSE(state.browser.has_value());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], (std::pair<int, std::string>{1, "server query: no socket: address in use"}));
  // With no browser to poll, the run ends on the next poll instead of waiting out its 1.5 s, and
  // the text differs from that of a query that ran and found nothing.
  browser::poll(state, secs(0.1));
  EXPECT_EQ(state.query_state, QueryRun::Done);
  EXPECT_EQ(state.status, "No servers found");
}

TEST(ServerRow, FieldsPingAndSortKey) {
  lan::LanServer s;
  s.info = description(3);
  s.info.extra = "x";
  s.info.mission_type = "CTF";
  // The tab-separated fields are read in pairs; bob has no second field and gets an empty one.
  s.info.player_text = "ann\tred\tbob";
  // One score for two players: the missing one is filled with 0.
  s.info.scores = {4};
  s.info.mods = {{"big", "", 1}, {"fast", "2", 2}};
  s.info.cpu_mhz = 3000;
  s.info.players = 2;
  s.info.max_players = 8;
  s.info.bots = 1;
  s.info.dedicated = true;
  // 40.5 ms shows as a ping of 40, cut and not rounded, while the sort key uses the full 40.5.
  s.rtt = secs(0.0405);
  s.addr = *SocketAddr::parse("[2001:db8::5]:28001");
  s.protocol = 11;
  const auto r = browser::row(4, s);
  EXPECT_EQ(r.address_text, "IP:2001:db8::5:28001");
  EXPECT_EQ(r.map, "Ridge");
  EXPECT_EQ(r.platform, "linux");
  EXPECT_EQ(r.world, "2");
  EXPECT_EQ(r.mods, (std::vector<std::string>{"big", "fast 2"}));
  EXPECT_EQ(r.player_list, (std::vector<std::pair<std::string, std::string>>{{"ann", "red"}, {"bob", ""}}));
  EXPECT_EQ(r.player_scores, (std::vector<std::int32_t>{4, 0}));
  EXPECT_EQ(r.index, 4u);
  EXPECT_EQ(r.ping_ms, 40u);
  // 150 - 40.5 + 65 + 25 = 199.5, so a longer round trip lowers the key.
  EXPECT_DOUBLE_EQ(r.sort_key, 3000 * 0.05 - 40.5 + 65 + 25);
  EXPECT_TRUE(r.compatible);
  EXPECT_TRUE(r.modded);
  EXPECT_EQ(r.players, 2u);
  EXPECT_EQ(r.bots, 1u);

  s.info.mission = "LINUX";
  s.addr = SocketAddr::v4(10, 0, 0, 2, 28000);
  s.rtt = Duration{4294967, 296'000'000};  // just past 4294967.295 s
  const auto far = browser::row(0, s);
  EXPECT_EQ(far.address_text, "IP:10.0.0.2:28000");
  // The round trip is 4294967296 ms, which is 2^32 and one more than 32 bits hold, so the ping
  // stops at the maximum instead of wrapping to 0.
  EXPECT_EQ(far.ping_ms, 4294967295u);
  // The key uses the round trip without that limit: 150 - 4294967296 + 65 + 50 = -4294967031.
  EXPECT_DOUBLE_EQ(far.sort_key, 3000 * 0.05 - 4294967296.0 + 65 + 50);
  s.rtt = Duration{4294967, 295'000'000};
  EXPECT_EQ(browser::row(0, s).ping_ms, 4294967295u);
  // One nanosecond less, and the cut to whole milliseconds gives 4294967294.
  s.rtt = Duration{4294967, 294'999'999};
  EXPECT_EQ(browser::row(0, s).ping_ms, 4294967294u);

  // Control characters from the server never reach the rows: a line break would add a line to
  // the browser's two-line cells.
  s.info.name = "Arena\x1b[31m\nnews\x07";
  s.info.mission_type = "CTF\r\n";
  s.info.version = "1.0\t";
  s.info.player_text = "a\nn\tred\x7f";
  // The literal is split so that the digit 1 is not read as part of the hex escape; the d of the
  // map name below is kept apart for the same reason. The two bytes are U+009B in UTF-8, also a
  // control character.
  s.info.mods = {{"big\n", "\xc2\x9b" "1", 1}};
  s.info.mission = "linux\t2\tRi\x1b" "dge";
  const auto cleaned = browser::row(0, s);
  EXPECT_EQ(cleaned.name, "Arena[31mnews");
  EXPECT_EQ(cleaned.map, "Ridge");
  EXPECT_EQ(cleaned.mission_type, "CTF");
  EXPECT_EQ(cleaned.version, "1.0");
  // Tabs still separate the fields, while a line feed or 0x7f inside a field is removed.
  EXPECT_EQ(cleaned.player_list, (std::vector<std::pair<std::string, std::string>>{{"an", "red"}}));
  EXPECT_EQ(cleaned.mods, (std::vector<std::string>{"big 1"}));
}

// Input is in milliseconds, 1500 giving 1.5 s; a negative value is clamped to zero.
TEST(BrowserClock, NegativeEngineTimeCountsAsZero) {
  EXPECT_EQ(browser::engine_clock(-5), Duration{});
  EXPECT_EQ(browser::engine_clock(1500), secs(1.5));
}
