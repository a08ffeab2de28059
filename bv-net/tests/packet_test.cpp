#include "bv_net/packet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_net/bits.hpp"

using bv_net::error::DecodeError;
using namespace bv_net::packet;
using bv_net::addr::SocketAddr;
using Bytes = std::vector<std::uint8_t>;

namespace {
const ConnHeader kHeader{0xA1B2C3D4, 0x0102, 0x0304, 0x05060708};

Bytes repeat(std::size_t n, std::uint8_t b) { return Bytes(n, b); }
}  // namespace

TEST(Packet, EncodesPaddedAndExactSizes) {
  struct Case {
    const char* name;
    Packet packet;
    std::size_t size;
  };
  const Case cases[] = {
      {"hello", Hello{11, 7, 9}, 256},
      {"response small", Response{11, 1, 2, 3, 4, Bytes(10, 1)}, 256},
      {"response 300", Response{11, 1, 2, 3, 4, Bytes(300, 1)}, 341},
      {"response cut", Response{11, 1, 2, 3, 4, Bytes(1000, 1)}, 941},
      {"challenge", Challenge{1, 2}, 17},
      {"accept", Accept{1, 2}, 13},
      {"reject", Reject{1, "CR_SERVERFULL"}, 10 + 13},
      {"data empty body", Data{kHeader, {0x00}}, 14},
      {"disconnect", Disconnect{kHeader, "timeout"}, 14 + 7},
      {"info query", InfoQuery{11, 5}, 384},
      {"info reply", InfoReply{11, 5, Bytes(371, 2)}, 384},
      {"info reply cut", InfoReply{11, 5, Bytes(500, 2)}, 384},
      {"keepalive", KeepAlive{kHeader}, 13},
  };
  for (const auto& c : cases) {
    const auto bytes = c.packet.encode();
    EXPECT_EQ(bytes.size(), c.size) << c.name;
    EXPECT_LE(bytes.size(), kMaxDatagram) << c.name;
    auto back = Packet::decode(bytes);
    ASSERT_TRUE(back.has_value()) << c.name << ": " << back.error().message();
    EXPECT_EQ(back->kind(), c.packet.kind()) << c.name;
  }
}

TEST(Packet, GoldenBytesOfHeaderKinds) {
  const Bytes keepalive = Packet(KeepAlive{kHeader}).encode();
  EXPECT_EQ(keepalive, (Bytes{9, 0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x01, 0x04, 0x03, 0x08, 0x07,
                              0x06, 0x05}));
  const Bytes hello = Packet(Hello{11, 0x1122334455667788ull, 0x99}).encode();
  const Bytes head{0, 'B', 'V', 'R', 'S', 11, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                   0x99, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(hello.begin(), hello.begin() + 23), head);
  EXPECT_EQ(Bytes(hello.begin() + 23, hello.end()), repeat(233, 0)) << "padding is zero";
}

TEST(Packet, RoundTripsEveryKind) {
  const Packet packets[] = {
      Hello{11, 7, 9},
      Challenge{0xDEAD, 0xBEEF},
      Response{11, 1, 2, 3, 4, Bytes{1, 2, 3}},
      Accept{77, 0xCAFEBABE},
      Reject{5, "CR_WRONGVERSION"},
      Data{kHeader, Bytes{0x00}},
      Disconnect{kHeader, "quit"},
      InfoQuery{11, 42},
      InfoReply{11, 42, Bytes{9, 8, 7}},
      KeepAlive{kHeader},
  };
  for (const auto& p : packets) {
    auto back = Packet::decode(p.encode());
    ASSERT_TRUE(back.has_value()) << static_cast<int>(p.kind());
    EXPECT_EQ(*back, p) << static_cast<int>(p.kind());
  }
}

TEST(Packet, DecodeRejects) {
  auto hello = Packet(Hello{}).encode();
  auto query = Packet(InfoQuery{}).encode();
  auto bad_magic = query;
  bad_magic[2] = 'X';
  auto long_response = Packet(Response{}).encode();
  long_response[39] = 0x85;  // payload length 901
  long_response[40] = 0x03;
  auto long_reply = Packet(InfoReply{}).encode();
  long_reply[11] = 0x74;  // 372
  long_reply[12] = 0x01;
  Bytes long_reason{4, 1, 2, 3, 4, 5, 6, 7, 8, 201};
  long_reason.resize(long_reason.size() + 201, 'a');
  struct Case {
    const char* name;
    Bytes bytes;
    DecodeError error;
  };
  const Case cases[] = {
      {"1201 bytes", [] { Bytes b(1201, 0); b[0] = 5; return b; }(), DecodeError::too_long()},
      {"empty", {}, DecodeError::end(1)},
      {"kind 10", {10, 0, 0}, DecodeError::unknown_kind(10)},
      {"hello of 255", Bytes(hello.begin(), hello.end() - 1), DecodeError::unpadded()},
      {"query of 383", Bytes(query.begin(), query.end() - 1), DecodeError::unpadded()},
      {"query magic", bad_magic, DecodeError::bad_magic()},
      {"challenge of 8", {1, 0, 0, 0, 0, 0, 0, 0}, DecodeError::end(8)},
      {"challenge cookie cut", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DecodeError::end(8)},
      {"accept token cut", {3, 0, 0, 0, 0, 0, 0, 0, 0, 1}, DecodeError::end(4)},
      {"reject without length", {4, 0, 0, 0, 0, 0, 0, 0, 0}, DecodeError::end(1)},
      {"reject text cut", {4, 0, 0, 0, 0, 0, 0, 0, 0, 5, 'a'}, DecodeError::end(5)},
      {"reject text too long", long_reason, DecodeError::too_long()},
      {"info reply of 2", {8, 11}, DecodeError::end(2)},
      {"response payload 901", long_response, DecodeError::too_long()},
      {"info reply payload 372", long_reply, DecodeError::too_long()},
      {"keepalive seq cut", {9, 1, 2, 3, 4, 5}, DecodeError::end(2)},
      {"data ack bits cut", {5, 1, 2, 3, 4, 5, 6, 7, 8, 9}, DecodeError::end(4)},
  };
  for (const auto& c : cases) {
    auto got = Packet::decode(c.bytes);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name << ": " << got.error().message();
  }
}

TEST(Packet, IgnoresBytesAfterLastField) {
  auto bytes = Packet(Challenge{1, 2}).encode();
  bytes.push_back(0xEE);
  EXPECT_EQ(Packet::decode(bytes).value(), Packet(Challenge{1, 2}));
}

TEST(Packet, RejectReasonCutAtCharacterBoundary) {
  std::string reason(199, 'r');
  reason += "\xC3\xA9";  // bytes 199 and 200 form one character
  reason += "xxxx";
  ASSERT_EQ(reason.size(), 205u);
  const auto bytes = Packet(Reject{1, reason}).encode();
  EXPECT_EQ(bytes.size(), 10u + 199u);
  auto back = Packet::decode(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->get<Reject>()->reason, std::string(199, 'r'));
}

TEST(Packet, DataKeepsBodyBytesForLaterDecoding) {
  const auto bytes = Packet(Data{kHeader, {}}).encode();
  ASSERT_EQ(bytes.size(), 13u);
  auto back = Packet::decode(bytes);
  ASSERT_TRUE(back.has_value());
  ASSERT_NE(back->get<Data>(), nullptr);
  EXPECT_TRUE(back->get<Data>()->body.empty());
  EXPECT_EQ(DataBody::decode(back->get<Data>()->body).error(), DecodeError::end());
}

TEST(ByteReaderAddr, ReadsBothFamiliesAndRefusesOthers) {
  const Bytes v4{4, 192, 0, 2, 1, 0x88, 0x13};
  EXPECT_EQ(ByteReader(v4).addr().value(), SocketAddr::v4(192, 0, 2, 1, 5000));
  Bytes v6{6};
  for (int i = 0; i < 15; ++i) v6.push_back(0);
  v6.push_back(1);
  v6.push_back(0x39);
  v6.push_back(0x05);
  std::array<std::uint8_t, 16> loop{};
  loop[15] = 1;
  EXPECT_EQ(ByteReader(v6).addr().value(), SocketAddr::v6(loop, 1337));
  EXPECT_EQ(ByteReader(Bytes{5, 1, 2}).addr().error(), DecodeError::invalid("address family"));
  EXPECT_EQ(ByteReader(Bytes{4, 1, 2}).addr().error(), DecodeError::end(4));
  EXPECT_EQ(ByteReader(Bytes{6, 1, 2}).addr().error(), DecodeError::end(16));
  EXPECT_EQ(ByteReader(Bytes{4, 1, 2, 3, 4, 5}).addr().error(), DecodeError::end(2));
  EXPECT_EQ(ByteReader(Bytes{}).addr().error(), DecodeError::end(1));
}

TEST(DataBody, GoldenBytes) {
  EXPECT_EQ(DataBody{}.encode(), Bytes{0x00});
  EXPECT_EQ(DataBody::decode(Bytes{0x00}).value(), DataBody{});

  DataBody one;
  one.unreliable.push_back({1, 2, 3, 4, 5});
  const auto bytes = one.encode();
  EXPECT_EQ(bytes.size(), 8u) << "3 presence bits + count + length + 40 bits = 59 bits";
  EXPECT_EQ(bytes, (Bytes{0x0C, 0x28, 0x08, 0x10, 0x18, 0x20, 0x28, 0x00}));
  EXPECT_EQ(DataBody::decode(bytes).value(), one);
}

TEST(DataBody, IdsWrapAsDeltaZero) {
  DataBody body;
  body.ordered.push_back({{1}, 65535, false});
  body.ordered.push_back({{2}, 0, true});
  body.unordered.push_back({{3}, 10});
  body.unordered.push_back({{4}, 300});
  const auto bytes = body.encode();
  // ordered: presence 1, count 2, id 65535 (16 bits), last 0, len 1, byte; delta 0 ...
  bv_net::bits::BitReader r(bytes);
  EXPECT_TRUE(r.read_bool().value());
  EXPECT_EQ(r.read_varint().value(), 2u);
  EXPECT_EQ(r.read_bits(16).value(), 65535u);
  EXPECT_FALSE(r.read_bool().value());
  EXPECT_EQ(r.read_varint().value(), 1u);
  EXPECT_EQ(r.read_bits(8).value(), 1u);
  EXPECT_EQ(r.read_varint().value(), 0u) << "65535 then 0 is delta 0";
  EXPECT_EQ(DataBody::decode(bytes).value(), body);
}

TEST(DataBody, DecodeRejects) {
  auto encoded = [](auto fill) {
    bv_net::bits::BitWriter w;
    fill(w);
    return w.finish();
  };
  DataBody one;
  one.unreliable.push_back({7});
  auto trailing = one.encode();
  trailing.push_back(0);
  struct Case {
    const char* name;
    Bytes bytes;
    DecodeError error;
  };
  const Case cases[] = {
      {"empty", {}, DecodeError::end()},
      {"200 entries in 100 bytes",
       encoded([](auto& w) {
         w.write_bool(false);
         w.write_bool(false);
         w.write_bool(true);
         w.write_varint(200);
         for (int i = 0; i < 98; ++i) w.write_bits(0, 8);
       }),
       DecodeError::invalid("section count")},
      {"count zero",
       encoded([](auto& w) {
         w.write_bool(true);
         w.write_varint(0);
       }),
       DecodeError::invalid("section count")},
      {"trailing byte", trailing, DecodeError::invalid("trailing bytes")},
      {"id delta 65535",
       encoded([](auto& w) {
         w.write_bool(true);
         w.write_varint(2);
         w.write_bits(5, 16);
         w.write_bool(false);
         w.write_varint(0);
         w.write_varint(65535);
         w.write_bits(0, 32);
       }),
       DecodeError::invalid("id delta")},
      {"entry of 1201 bytes",
       encoded([](auto& w) {
         w.write_bool(false);
         w.write_bool(false);
         w.write_bool(true);
         w.write_varint(1);
         w.write_varint(1201);
         for (int i = 0; i < 1201; ++i) w.write_bits(0, 8);
       }),
       DecodeError::too_long()},
      {"entry bytes missing",
       encoded([](auto& w) {
         w.write_bool(false);
         w.write_bool(false);
         w.write_bool(true);
         w.write_varint(1);
         w.write_varint(40);
       }),
       DecodeError::end()},
      {"first id cut",
       encoded([](auto& w) {
         w.write_bool(true);
         w.write_varint(1);
         w.write_bits(0, 8);
       }),
       DecodeError::end()},
      {"entry bytes cut",
       encoded([](auto& w) {
         w.write_bool(false);
         w.write_bool(false);
         w.write_bool(true);
         w.write_varint(1);
         w.write_varint(4);
         w.write_bits(0, 8);
       }),
       DecodeError::end()},
  };
  for (const auto& c : cases) {
    auto got = DataBody::decode(c.bytes);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name << ": " << got.error().message();
  }
}

TEST(DataBody, EmptyUnreliableMessagesDecode) {
  // Found by fuzzing the connection: empty unreliable messages take 8 bits each, so a run of
  // them leaves fewer than 9 bits per entry after the count, yet the body is well formed.
  for (std::size_t count = 1; count <= 20; ++count) {
    DataBody body;
    body.unreliable.assign(count, Bytes{});
    auto back = DataBody::decode(body.encode());
    ASSERT_TRUE(back.has_value()) << count << ": " << back.error().message();
    EXPECT_EQ(*back, body);
  }
}

TEST(DataBody, FullBudgetFitsOneDatagram) {
  // Entries whose charged cost adds up to the body budget always fit one 1200-byte datagram.
  DataBody body;
  std::uint64_t spent = 0;
  std::uint16_t id = 100;
  for (int i = 0;; ++i) {
    const std::uint64_t cost = 8 * 300 + 8 * 2 + (i > 0 ? 8 : 0) + 1;
    if (spent + cost > kBodyBitBudget) break;
    spent += cost;
    body.ordered.push_back({Bytes(300, 0xAB), id++, false});
  }
  const auto encoded = Packet(Data{kHeader, body.encode()}).encode();
  EXPECT_LE(encoded.size(), kMaxDatagram);
}

TEST(WidenU16, PicksNearestNumber) {
  struct Case {
    std::uint32_t base;
    std::uint16_t low;
    std::uint64_t want;
  };
  const Case cases[] = {
      {70000, 4460, 69996}, {65530, 5, 65541}, {10, 65530, 0}, {0, 0, 0},
      {100, 100, 100}, {32768, 0, 0}, {65535, 32767, 32767}, {32769, 0, 65536},
  };
  for (const auto& c : cases) EXPECT_EQ(widen_u16(c.base, c.low), c.want) << c.base << " " << c.low;
}
