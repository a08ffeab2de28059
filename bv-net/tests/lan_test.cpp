/*
 * Checks what finding servers on a local network relies on: the server description and its wire
 * form, the list of addresses to query, the query socket, and the sorting of addresses into public
 * and local. Description tests take a shared sample, change some fields, encode it, and look at
 * the size or at what decoding gives back. The encoded record has a fixed byte budget, so texts
 * are cut and players or mods left out to fit. Hand-edited bytes check that older and shorter
 * layouts still decode.
 */
#include "bv_net/lan.hpp"

#include <gtest/gtest.h>

#include "bv_net/lan_browser.hpp"
#include "bv_net/packet.hpp"

namespace bv_net::lan {
namespace {

using error::DecodeError;

// These texts are all within their limits, so the record survives a round trip unchanged. Scores
// belong to players by position: ann has 5, bob -3.
ServerInfo sample() {
  ServerInfo s;
  s.game_type = "OpenBV";
  s.name = "Test \"server\"";
  s.mission_type = "CTF";
  s.mission = "linux\t3\tCanyon";
  s.extra = "x";
  s.player_text = "ann\t1\tbob\t2";
  s.scores = {5, -3};
  s.mods = {{"tanks+", "1.2", 42}};
  s.version = "0.4.3";
  s.instance_id = 0x1122334455667789ull;
  s.build_id = 0xABCDEFull;
  s.protocol_min = s.protocol_max = 11;
  s.cpu_mhz = 3400;
  s.password = true;
  s.modded = true;
  s.players = 3;
  s.max_players = 16;
  s.bots = 1;
  return s;
}

TEST(ServerInfo, RoundTripsAndReadsTheMissionFields) {
  const auto s = sample();
  const auto back = ServerInfo::decode(s.encode());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(s.platform(), "linux");
  EXPECT_EQ(s.world(), "3");
  EXPECT_EQ(s.map(), "Canyon");
  // Fields left out read as empty: a mission of two fields has no map, and an odd last player
  // field becomes a name with an empty partner.
  ServerInfo two;
  two.mission = "a\tb";
  EXPECT_EQ(two.map(), "");
  EXPECT_EQ(two.world(), "b");
  two.player_text = "x\ty\tz";
  EXPECT_EQ(two.player_list(), (std::vector<std::pair<std::string, std::string>>{{"x", "y"}, {"z", ""}}));
  EXPECT_EQ((ModRef{"m", "", 0}).label(), "m");
}

TEST(ServerInfo, StaysWithinTheReplyBudget) {
  ServerInfo s = sample();
  s.player_text.clear();
  // 40 pairs of 22 bytes and 39 tabs make 919 bytes, more than the whole budget.
  for (int i = 0; i < 40; ++i) s.player_text += (i ? "\t" : "") + std::string(20, 'a' + i % 26) + "\td";
  const auto bytes = s.encode();
  EXPECT_LE(bytes.size(), kMaxInfoBytes);
  const auto back = ServerInfo::decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_LE(back->player_text.size(), 255u);
  // The sample still has just two scores here, yet the record carries one for each player kept, so
  // the lists stay aligned.
  EXPECT_EQ(back->scores.size(), back->player_list().size());
  ServerInfo cut;
  cut.game_type = std::string(23, 'g') + "\xC3\xA9" + "tail";  // the 24-byte cut splits é
  // The cut falls back to the last whole character, at 23 bytes, so half a UTF-8 sequence is not
  // sent.
  EXPECT_EQ(ServerInfo::decode(cut.encode())->game_type, std::string(23, 'g'));
}

TEST(ServerInfo, DecodesOlderFormatsAndRefusesOthers) {
  const auto bytes = sample().encode();
  // Format 1: no mod count, no scores, no tail.
  std::vector<std::uint8_t> v1(bytes.begin(), bytes.begin() + 23);
  v1[0] = 1;
  // Six zero lengths: the five description texts and the player text, all empty.
  for (int i = 0; i < 6; ++i) v1.push_back(0);
  const auto one = ServerInfo::decode(v1);
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_TRUE(one->mods.empty());
  EXPECT_TRUE(one->scores.empty());
  EXPECT_EQ(one->version, "");

  auto four = bytes;
  four[0] = 4;
  EXPECT_EQ(ServerInfo::decode(four).error(), DecodeError::invalid("server info format"));
  // A tail that has begun must be complete. One byte short is an error, while a record that ends
  // before the tail is accepted.
  auto cut_tail = bytes;
  cut_tail.pop_back();
  EXPECT_EQ(ServerInfo::decode(cut_tail).error().kind, DecodeError::Kind::End);
  EXPECT_EQ(ServerInfo::decode({}).error().kind, DecodeError::Kind::End);
}


std::string roster(int players) {
  std::string text;
  for (int i = 0; i < players; ++i) text += (i ? "\t" : "") + std::string(20, 'a' + i % 26) + "\td";
  return text;
}

// Each pair costs 22 bytes plus a tab and 2 score bytes. Without mods the 255-byte text cap
// stops 40 players at 11 pairs; with the sample's mod and tail, 11 pairs fill the 371-byte budget
// exactly, and one more byte of extra text leaves room for 10.
TEST(ServerInfo, PlayersStopAtTheTextCapOrTheBudget) {
  struct Case {
    bool with_mods;
    std::string extra;
    std::size_t pairs;
    std::size_t size;
  };
  // Eleven pairs make 11 * 22 + 10 = 252 text bytes; a twelfth would need 275. The mod adds 19
  // bytes, from 352 to 371. The longer extra text would make 372, so a whole pair with its 25
  // bytes goes, which leaves 347.
  for (const Case& c : {Case{false, "x", 11, 352}, Case{true, "x", 11, 371}, Case{true, "xx", 10, 347}}) {
    ServerInfo s = sample();
    if (!c.with_mods) s.mods.clear();
    s.extra = c.extra;
    s.player_text = roster(40);
    // All 40 players get a score, so the result shows that scores are cut along with their
    // players.
    s.scores.assign(40, 7);
    const auto bytes = s.encode();
    EXPECT_EQ(bytes.size(), c.size);
    const auto back = ServerInfo::decode(bytes).value();
    EXPECT_EQ(back.player_list().size(), c.pairs) << "with mods: " << c.with_mods << ", extra " << c.extra;
    EXPECT_EQ(back.scores, std::vector<std::int16_t>(c.pairs, 7));
    EXPECT_EQ(back.player_text, s.player_text.substr(0, back.player_text.size()));
  }
}

// Texts at their limits with three full-size mods would need 422 bytes; a reply carrying the
// first 371 of them would not decode, so trailing mods are left out until the record fits.
TEST(ServerInfo, OversizeDescriptionsDropModsAndStayDecodable) {
  ServerInfo s = sample();
  s.game_type = std::string(30, 'g');
  s.name = std::string(60, 'n');
  s.mission_type = std::string(40, 't');
  s.mission = std::string(70, 'm');
  s.extra = std::string(70, 'e');
  s.version = std::string(20, 'v');
  s.mods.clear();
  // A mod at its limits takes 1 + 24 + 1 + 12 + 8 = 46 bytes. From 422 bytes with three mods, two
  // leave 376, still over 371, and one leaves 330. The first mod is the one that stays.
  for (int i = 0; i < 5; ++i) s.mods.push_back({std::string(30, 'a' + i), std::string(15, '1'), 9u + i});
  const auto bytes = s.encode();
  EXPECT_LE(bytes.size(), kMaxInfoBytes);
  const auto back = ServerInfo::decode(bytes).value();
  ASSERT_EQ(back.mods.size(), 1u);
  EXPECT_EQ(back.mods[0].name, std::string(24, 'a'));
  EXPECT_EQ(back.mods[0].version, std::string(12, '1'));
  EXPECT_TRUE(back.modded) << "the mod flag still says the server is modded";
  EXPECT_EQ(back.extra, std::string(64, 'e'));
  EXPECT_EQ(back.version, std::string(16, 'v'));
  EXPECT_EQ(back.player_list().size(), 2u) << "players still take the room left";
}

TEST(ServerInfo, FormatTwoAndMissingTailDecode) {
  ServerInfo s = sample();
  // With no mods, nothing follows the count byte that depends on it, so it can be removed on its
  // own below.
  s.mods.clear();
  s.modded = false;
  const auto bytes = s.encode();
  // Format 2 has no mod count: drop the count byte that follows the five texts.
  std::size_t count_at = 23;
  // Each text is a length byte and its characters, so the sample gives 23 + 7 + 14 + 4 + 15 + 2 =
  // 65.
  for (const std::string* t : {&s.game_type, &s.name, &s.mission_type, &s.mission, &s.extra}) count_at += 1 + t->size();
  auto v2 = bytes;
  v2[0] = 2;
  v2.erase(v2.begin() + static_cast<std::ptrdiff_t>(count_at));
  const auto two = ServerInfo::decode(v2).value();
  EXPECT_TRUE(two.mods.empty());
  EXPECT_EQ(two.scores, s.scores);
  EXPECT_EQ(two.version, s.version);

  // Ending right after the scores: no version, no protocol bounds.
  const std::size_t tail = 1 + s.version.size() + 4;
  // The tail is a length byte, the version and two 16-bit bounds, here 1 + 5 + 4 = 10 bytes.
  // Missing bounds read as 0, which compatible() takes as no range.
  const std::vector<std::uint8_t> no_tail(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(tail));
  const auto bare = ServerInfo::decode(no_tail).value();
  EXPECT_EQ(bare.version, "");
  EXPECT_EQ(bare.protocol_min, 0u);
  EXPECT_EQ(bare.protocol_max, 0u);
  EXPECT_EQ(bare.scores, s.scores);

  EXPECT_EQ(s.player_scores(), (std::vector<std::tuple<std::string, std::string, std::int32_t>>{
                                   {"ann", "1", 5}, {"bob", "2", -3}}));
}

// A build that differs in one bit fails even when the range and the reply both say 11. With the
// right build, a given range must contain 11, and the reply's protocol counts when both bounds are
// 0.
TEST(LanServer, CompatibleNeedsTheBuildAndProtocolEleven) {
  struct Case {
    std::uint64_t build;
    std::uint16_t min, max, reply;
    bool compatible;
  };
  const Case cases[] = {
      {packet::kBuildId, 11, 11, 9, true},   // a range decides, not the reply
      {packet::kBuildId, 9, 12, 11, true},
      {packet::kBuildId, 9, 10, 11, false},
      {packet::kBuildId, 0, 0, 11, true},    // no range: the reply's protocol decides
      {packet::kBuildId, 0, 0, 10, false},
      {packet::kBuildId ^ 1, 11, 11, 11, false},
  };
  for (const Case& c : cases) {
    LanServer srv;
    srv.info.build_id = c.build;
    srv.info.protocol_min = c.min;
    srv.info.protocol_max = c.max;
    srv.protocol = c.reply;
    EXPECT_EQ(srv.compatible(), c.compatible) << c.min << ".." << c.max << " reply " << c.reply;
  }
}

TEST(LanTargets, TenPortsPerAddressNeverPast65534) {
  // Ten ports from 65530 would end at 65539, so the list stops after five.
  const auto high = lan_targets({}, false, 65530);
  ASSERT_EQ(high.size(), 5u);
  EXPECT_EQ(high.front(), addr::SocketAddr::v4(255, 255, 255, 255, 65530));
  EXPECT_EQ(high.back(), addr::SocketAddr::v4(255, 255, 255, 255, 65534));
  // Duplicate broadcast addresses are queried once, loopback last.
  const std::array<std::uint8_t, 4> extra[] = {{255, 255, 255, 255}, {192, 168, 1, 255}};
  // Start port 0 selects the default, 28000. Three distinct addresses with ten ports each give 30
  // entries, grouped by address, so index 10 begins the second.
  const auto all = lan_targets(extra, true, 0);
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(all[0], addr::SocketAddr::v4(255, 255, 255, 255, 28000));
  EXPECT_EQ(all[10], addr::SocketAddr::v4(192, 168, 1, 255, 28000));
  EXPECT_EQ(all[29], addr::SocketAddr::v4(127, 0, 0, 1, 28009));
}

TEST(QuerySocket, KeepsWhyBroadcastIsOff) {
  auto bound = transport::UdpTransport::bind(addr::SocketAddr::v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(bound) << bound.error();
  // Moving the sockets out leaves a transport that holds none: enabling broadcast fails there.
  transport::UdpTransport holder(std::move(*bound));
  // Using the moved-from transport is deliberate; holder keeps the real socket for the working
  // case below. The expected text is the system's wording for EBADF after the name of the call.
  const QuerySocket failed = with_broadcast(std::move(*bound));
  ASSERT_NE(failed.socket, nullptr) << "the socket is kept for loopback and unicast queries";
  EXPECT_EQ(failed.broadcast_error, "setsockopt: Bad file descriptor");

  const QuerySocket working = with_broadcast(std::move(holder));
  ASSERT_NE(working.socket, nullptr);
  EXPECT_EQ(working.broadcast_error, std::nullopt);
}

TEST(LanAddresses, BroadcastGuessAndAddressClasses) {
  using addr::SocketAddr;
  // The guess keeps three bytes and sets the last to 255, as for a 24-bit network. Loopback, the
  // unspecified address and IPv6 give no guess.
  EXPECT_EQ(subnet_broadcast_of(SocketAddr::v4(192, 168, 4, 17, 0)), (std::array<std::uint8_t, 4>{192, 168, 4, 255}));
  EXPECT_FALSE(subnet_broadcast_of(SocketAddr::v4(127, 0, 1, 1, 0)));
  EXPECT_FALSE(subnet_broadcast_of(SocketAddr::v4(0, 0, 0, 0, 0)));
  EXPECT_FALSE(subnet_broadcast_of(*SocketAddr::parse("[2001:db8::1]:0")));

  const std::array<std::uint8_t, 4> lan[] = {{198, 51, 100, 255}};
  struct Case {
    const char* text;
    bool public_, local;
  };
  // Public and local are separate answers: an address can be neither, as loopback is, or both.
  // 172.31 is the last block of its private range and 172.32 the first one past it.
  const Case cases[] = {
      {"8.8.4.4:1", true, false},        {"10.1.2.3:1", false, true},
      {"172.31.0.1:1", false, true},     {"172.32.0.1:1", true, false},
      {"192.168.0.9:1", false, true},    {"169.254.3.3:1", false, true},
      {"100.64.0.1:1", false, false},    {"127.0.0.1:1", false, false},
      {"0.0.0.0:1", false, false},       {"255.255.255.255:1", false, false},
      {"198.51.100.7:1", true, true},    // public, but on the guessed subnet
      {"[::1]:1", false, false},         {"[::]:1", false, false},
      {"[fe80::1]:1", false, true},      {"[fd00::1]:1", false, true},
      {"[2001:db8::1]:1", true, false},
  };
  for (const Case& c : cases) {
    const auto a = SocketAddr::parse(c.text).value();
    EXPECT_EQ(is_public(a), c.public_) << c.text;
    EXPECT_EQ(is_local_subnet(a, lan), c.local) << c.text;
  }
  EXPECT_TRUE(is_loopback(SocketAddr::v4(127, 9, 9, 9, 1)));
}

}  // namespace
}  // namespace bv_net::lan
