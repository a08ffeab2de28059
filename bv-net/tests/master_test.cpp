/*
 * Exercises the codec for datagrams exchanged with the master server: encoded sizes, exact bytes,
 * limits, refusals, and telling them apart from game datagrams. Valid packets go through encode
 * and decode and are compared whole, while malformed ones are edited encodings or bytes appended
 * to a hand-made header. Each test builds its own data, so the order of tests does not matter.
 */
#include "bv_net/master.hpp"

#include <gtest/gtest.h>

#include "bv_net/packet.hpp"

namespace bv_net::master {
namespace {

using addr::SocketAddr;
using error::DecodeError;

// Body fields start right after these five bytes, so a bare header stands for a packet with an
// empty body.
std::vector<std::uint8_t> header(std::uint8_t kind) { return {kind, 'B', 'V', 'M', 'S'}; }

// Flow info is fixed at 3, so reading back 0 shows that the codec dropped it.
SocketAddr v6(std::uint16_t port, std::uint32_t scope = 0) {
  return SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, port, 3, scope);
}

TEST(MasterPacket, RoundTripsEveryKindAtItsSize) {
  struct Case {
    MasterPacket packet;
    std::size_t size;
  };
  // Sizes add up from the 5-byte header, 8-byte nonces and cookies, and addresses of 7 bytes
  // (family, 4 octets, port) or 19 (family, 16 octets, port). A challenge is 5 + 8 + 8 = 21.
  const Case cases[] = {
      {Heartbeat{1, 11, 22, 33, true}, 64},
      {Challenge{5, 6}, 21},
      {Registered{7, SocketAddr::v4(203, 0, 113, 7, 28000)}, 20},
      {Registered{7, SocketAddr::v6({}, 1)}, 32},
      {ListRequest{1, 8, 3}, 1200},
      {ListPage{9, 1, 2, {SocketAddr::v4(1, 2, 3, 4, 5), SocketAddr::v6({}, 6)}}, 16 + 7 + 19},
      {ListPage{9, 0, 1, {}}, 16},
      {Introduce{1, 10, SocketAddr::v4(1, 2, 3, 4, 28000)}, 64},
      // Padded: the server it goes to answers with three 13-byte punches.
      {IntroduceTo{SocketAddr::v4(9, 8, 7, 6, 5)}, 64},
      {IntroduceTo{SocketAddr::v6({}, 5)}, 64},
      {Punch{0xFFFFFFFFFFFFFFFFull}, 13},
  };
  for (const auto& c : cases) {
    const auto bytes = c.packet.encode();
    EXPECT_EQ(bytes.size(), c.size) << static_cast<int>(c.packet.kind());
    EXPECT_TRUE(is_master_packet(bytes));
    const auto back = MasterPacket::decode(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, c.packet);
  }
}

TEST(MasterPacket, WireBytesOfAHeartbeat) {
  const auto bytes = MasterPacket(Heartbeat{1, 0x0102030405060708ull, 0, 0xAA, false}).encode();
  // Integers are little-endian: the 16-bit 1 becomes 1, 0 and the 64-bit value after it starts
  // with its lowest byte, 8.
  const std::vector<std::uint8_t> head = {0x10, 'B', 'V', 'M', 'S', 1, 0, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  EXPECT_EQ(bytes[23], 0xAA);
  // Byte 31 is the closing flag, false here, so it is zero like the padding behind it.
  EXPECT_TRUE(std::all_of(bytes.begin() + 31, bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(MasterPacket, PageKeepsSixtyAddressesAndDropsIpv6Scope) {
  ListPage page{1, 0, 1, std::vector<SocketAddr>(70, SocketAddr::v4(1, 1, 1, 1, 1))};
  const auto bytes = MasterPacket(page).encode();
  EXPECT_EQ(bytes[15], 60);
  EXPECT_EQ(bytes.size(), 16u + 60 * 7);
  const auto back = MasterPacket::decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get<ListPage>()->addrs.size(), 60u);

  std::vector<std::uint8_t> one;
  // 19 bytes hold family, octets and port, which leaves no place for scope 9 or flow info 3.
  put_addr(one, v6(28000, 9));
  EXPECT_EQ(one.size(), 19u);
  const auto intro = MasterPacket::decode(MasterPacket(IntroduceTo{v6(28000, 9)}).encode());
  ASSERT_TRUE(intro);
  // The test address is not IPv4-mapped, so the expected value is the fallback: same octets and
  // port, no flow info.
  EXPECT_EQ(intro->get<IntroduceTo>()->peer, v6(28000, 0).to_v6_mapped().v4_from_mapped().value_or(
                                                 SocketAddr::v6(v6(28000).octets(), 28000)));
  EXPECT_EQ(intro->get<IntroduceTo>()->peer.scope_id(), 0u);
  EXPECT_EQ(intro->get<IntroduceTo>()->peer.flowinfo(), 0u);
}

TEST(MasterPacket, DecodeErrors) {
  auto heartbeat = MasterPacket(Heartbeat{}).encode();
  auto short_heartbeat = heartbeat;
  short_heartbeat.pop_back();
  auto list = MasterPacket(ListRequest{}).encode();
  auto long_list = list;
  long_list.push_back(0);
  auto closing_two = heartbeat;
  closing_two[31] = 2;

  // Eight nonce bytes, page 0 of 1, and a count one above the limit. All 61 addresses follow, so
  // the count causes the refusal and not missing data.
  auto page61 = header(0x14);
  page61.insert(page61.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 61});
  for (int i = 0; i < 61; ++i) put_addr(page61, SocketAddr::v4(1, 1, 1, 1, 1));
  auto family5 = header(0x16);
  family5.insert(family5.end(), {5, 1, 2, 3, 4, 0, 0});
  auto cut_v6 = header(0x16);
  cut_v6.insert(cut_v6.end(), {6, 1, 2, 3});
  auto cut_port = header(0x16);
  cut_port.insert(cut_port.end(), {4, 1, 2, 3, 4, 0});
  auto cut_challenge = header(0x11);
  cut_challenge.insert(cut_challenge.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  auto no_family = header(0x12);
  no_family.insert(no_family.end(), 8, 0);
  auto bad_magic = heartbeat;
  bad_magic[4] = 'T';

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DecodeError want;
  };
  // The number in end(n) is the full size of the field that did not fit, not the bytes missing:
  // the IPv6 address has 3 of its 16 bytes and reports 16.
  const Case cases[] = {
      {"heartbeat of 63 bytes", short_heartbeat, DecodeError::unpadded()},
      {"list request of 1201 bytes", long_list, DecodeError::too_long()},
      {"punch without its nonce", header(0x17), DecodeError::end(8)},
      {"kind byte 0x18", header(0x18), DecodeError::bad_magic()},
      {"kind byte 0x0F", header(0x0F), DecodeError::bad_magic()},
      {"four bytes", {0x10, 'B', 'V', 'M'}, DecodeError::bad_magic()},
      {"wrong magic", bad_magic, DecodeError::bad_magic()},
      {"page count 61", page61, DecodeError::too_long()},
      {"family 5", family5, DecodeError::invalid("address family")},
      {"cut IPv6 address", cut_v6, DecodeError::end(16)},
      {"cut port", cut_port, DecodeError::end(2)},
      {"cut cookie", cut_challenge, DecodeError::end(8)},
      {"missing family byte", no_family, DecodeError::end(1)},
  };
  for (const auto& c : cases) {
    const auto r = MasterPacket::decode(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name << ": " << r.error().message();
  }
  EXPECT_FALSE(is_master_packet(header(0x18)));
  EXPECT_TRUE(MasterPacket::decode(list));
  // 64 bytes is a minimum for a heartbeat and extra bytes are ignored, while a list request of
  // 1201 bytes is refused.
  heartbeat.push_back(0xEE);
  EXPECT_TRUE(MasterPacket::decode(heartbeat));
  short_heartbeat.push_back(0x55);  // 63 bytes plus any one byte decode
  EXPECT_TRUE(MasterPacket::decode(short_heartbeat));
  const auto closing = MasterPacket::decode(closing_two);
  ASSERT_TRUE(closing);
  EXPECT_TRUE(closing->get<Heartbeat>()->closing);
}

TEST(MasterPacket, NeverCollidesWithGameDatagrams) {
  // The magic is in place, so the kind byte alone must tell these apart from master packets.
  for (int kind = 0; kind <= 9; ++kind) {
    std::vector<std::uint8_t> bytes(400, 0);
    bytes[0] = static_cast<std::uint8_t>(kind);
    std::copy(kMagic.begin(), kMagic.end(), bytes.begin() + 1);
    EXPECT_FALSE(is_master_packet(bytes));
  }
  EXPECT_FALSE(is_master_packet(packet::Packet(packet::InfoQuery{}).encode()));
}

}  // namespace
}  // namespace bv_net::master
