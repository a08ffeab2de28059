/*
 * Checks the byte format of the session messages and of the connect arguments. Messages are
 * encoded and decoded again, or written bit by bit where the encoder could not produce the input,
 * such as unknown tags, impossible counts and numbers wider than their field. The later tests use
 * a pair of text tables, one for each end of a link, where a repeated text is sent as a reference.
 * The two tables stay in step only if the receiver decodes every queued message in the order it
 * was sent.
 */
#include "bv_netgame/proto.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bv_net/bits.hpp"

namespace proto = bv_netgame::proto;
namespace rep = bv_netgame::rep;
using bv_gameplay::msg::ClientCmd;
using bv_gameplay::msg::ServerMsg;
using bv_gameplay::msg::Value;
using bv_net::bits::BitWriter;
using bv_net::error::DecodeError;
using bv_net::msg::TextRx;
using bv_net::msg::TextTx;
using proto::Msg;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The player's name is a tagged value, the kind of text that goes through the link table, so tests
// can tell a first send from a repeat.
Msg game_with(const char* player) {
  return Msg{proto::Game{ServerMsg{ServerMsg::CenterPrint{Value::tagged(player), "3", "1"}}}};
}

}  // namespace

TEST(SessionMsg, EveryVariantRoundTrips) {
  // Besides ordinary values, the cases cover empty lists and texts, the largest 64-bit number, an
  // id above 30 bits and a sound with and without its position.
  const Msg cases[] = {
      Msg{proto::Cmd{ClientCmd{ClientCmd::MessageSent{"hello"}}}},
      game_with("Ann"),
      Msg{proto::Defs{"12", {"defs/a.cs", "missions/x.dts"}, 0x0123456789abcdefu, 4000}},
      Msg{proto::Defs{"", {}, 0, 0}},
      Msg{proto::DefsLoaded{"12"}},
      Msg{proto::Mission{"missions/one.mis", ~std::uint64_t{0}}},
      Msg{proto::MissionLoaded{}},
      Msg{proto::ResetReplication{}},
      Msg{proto::Sound{"boom", bv_assets::math::Vec3{1.5f, -2.0f, 1e30f}}},
      Msg{proto::Sound{"click", std::nullopt}},
      Msg{proto::RepMsg{77, rep::Tank{3, "heavy", "Ann", 2}}},
      Msg{proto::Pings{{{1, 20}, {0x40000000u, 9999}}}},
      Msg{proto::Scores{{{1, {3, 4, 5}}, {2, {0, 0, 0}}}}},
      Msg{proto::Mods{{{"tanks", "1.0", 99}, {"maps", "", 0}}}},
  };
  for (const auto& m : cases) {
    const auto bytes = m.encode();
    EXPECT_EQ(Msg::decode(bytes).value(), m) << "variant " << m.body.index();
    // Trailing bytes are ignored.
    auto longer = bytes;
    longer.push_back(0xAB);
    EXPECT_EQ(Msg::decode(longer).value(), m) << "variant " << m.body.index();
  }
}

TEST(SessionMsg, SmallFormsByteForByte) {
  EXPECT_EQ(Msg{proto::MissionLoaded{}}.encode(), Bytes{5});
  EXPECT_EQ(Msg{proto::ResetReplication{}}.encode(), Bytes{6});
  // Tag, text, one zero bit and padding.
  const Msg sound{proto::Sound{"ab", std::nullopt}};
  EXPECT_EQ(sound.encode(), (Bytes{8, 2, 'a', 'b', 0}));
  const auto with_pos = Msg{proto::Sound{"ab", bv_assets::math::Vec3{}}}.encode();
  // The tag, the length and two letters take 4 bytes. The presence bit and three 32-bit floats
  // make 97 bits, which fill 13 more, 17 in all.
  EXPECT_EQ(with_pos.size(), 4u + 12u + 1u) << "96 more bits";
}

TEST(SessionMsg, UnknownTagsAndCounts) {
  // 7 is a gap between ResetReplication's 6 and Sound's 8. The zero bytes after the tag make sure
  // the error comes from the tag and not from a message that ends too soon.
  for (const std::uint8_t tag : {7, 13, 255}) {
    EXPECT_EQ(Msg::decode(Bytes{tag, 0, 0}).error(), DecodeError::unknown_kind(tag)) << +tag;
  }
  // A Pings count of 1,000 in a 10-byte message.
  BitWriter w;
  w.write_bits(10, 8);
  w.write_varint(1000);
  auto bytes = w.finish();
  // At most 9 bytes follow the tag, far too few for 1,000 entries. The count itself must be
  // refused, before the decoder reads entries or makes room for them.
  bytes.resize(10);
  EXPECT_TRUE(Msg::decode(bytes).error().is_invalid("count"));
  const auto full = Msg{proto::Mods{{{"tanks", "1.0", 99}}}}.encode();
  // Every proper prefix must fail, from the empty message to the one missing only its last byte.
  for (std::size_t n = 0; n < full.size(); ++n) {
    EXPECT_FALSE(Msg::decode(Bytes(full.begin(), full.begin() + static_cast<long>(n))))
        << n;
  }
}

TEST(SessionMsg, WideNumbersSaturateOrKeepLowBits) {
  // The low 32 bits of this number are 5, so a field that keeps low bits reads 5 and one that
  // saturates reads 0xFFFFFFFF.
  const std::uint64_t big = (std::uint64_t{1} << 32) + 5;
  BitWriter pings;
  pings.write_bits(10, 8);
  pings.write_varint(1);
  pings.write_varint(big);
  pings.write_varint(big);
  // The two halves of a ping entry differ: the id keeps its low bits, while the ping time
  // saturates so that a huge delay cannot turn into a short one.
  EXPECT_EQ(std::get<proto::Pings>(Msg::decode(pings.finish()).value().body).pings.at(0),
            (std::pair<std::uint32_t, std::uint32_t>{5, 0xFFFFFFFFu}));

  BitWriter scores;
  scores.write_bits(11, 8);
  scores.write_varint(1);
  for (int i = 0; i < 4; ++i) scores.write_varint(big);
  const auto entry =
      std::get<proto::Scores>(Msg::decode(scores.finish()).value().body).scores.at(0);
  // Here the id saturates too, unlike the id in Pings.
  EXPECT_EQ(entry.first, 0xFFFFFFFFu);
  EXPECT_EQ(entry.second, (proto::Kda{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));

  BitWriter repm;
  repm.write_bits(9, 8);
  repm.write_varint(big);
  // A replication message has to follow the tick, or decoding would run out of data before the
  // tick could be checked.
  rep::encode(rep::DryFired{1}, repm);
  EXPECT_EQ(std::get<proto::RepMsg>(Msg::decode(repm.finish()).value().body).tick, 5u);

  BitWriter defs;
  defs.write_bits(2, 8);
  // The fields follow in wire order: the text, a path count of zero, the 64-bit number and last
  // the definition count under test.
  bv_net::msg::put_str(defs, "1");
  defs.write_varint(0);
  defs.write_bits(0, 64);
  defs.write_varint(big);
  EXPECT_EQ(std::get<proto::Defs>(Msg::decode(defs.finish()).value().body).def_count, 5u);
}

TEST(SessionMsg, GameTextsUseTheLinkTable) {
  TextTx tx;
  const auto first = game_with("Ann").encode_on(tx);
  const auto second = game_with("Ann").encode_on(tx);
  EXPECT_LT(second.size(), first.size()) << "the second carries a reference";
  TextRx rx;
  EXPECT_EQ(Msg::decode_on(first, rx).value(), game_with("Ann"));
  EXPECT_EQ(Msg::decode_on(second, rx).value(), game_with("Ann"));
  // Plain decode() has no table from earlier messages, so the reference in the second message
  // leads nowhere.
  EXPECT_TRUE(Msg::decode(second).error().is_invalid("unknown text"));
}

TEST(SessionMsg, RefusedSendTakesBackTableEntries) {
  TextTx tx;
  TextRx rx;
  std::vector<Bytes> link;
  const auto queue = [&](Bytes b) {
    link.push_back(std::move(b));
    return true;
  };
  const auto refuse = [](const Bytes&) { return false; };
  EXPECT_TRUE(proto::send_on(tx, game_with("Ann"), queue));
  EXPECT_FALSE(proto::send_on(tx, game_with("Bob"), refuse));
  // Only "Ann" remains. Had the refused "Bob" stayed in the table, the next send would carry a
  // reference to a text the receiver never got.
  EXPECT_EQ(tx.size(), 1u);
  EXPECT_TRUE(proto::send_on(tx, game_with("Bob"), queue));
  EXPECT_TRUE(proto::send_on(tx, game_with("Bob"), queue));
  for (const auto& b : link) ASSERT_TRUE(Msg::decode_on(b, rx).has_value());
  // The last message holds only a reference to "Bob", so it can be decoded a second time with the
  // same result.
  EXPECT_EQ(Msg::decode_on(link.back(), rx).value(), game_with("Bob"));
}

TEST(ConnectArgsCodec, RoundTripsAndChecksTheCount) {
  const proto::ConnectArgs args{{"Ann", "2", "heavy"}};
  auto bytes = args.encode();
  bytes.push_back(7);  // ignored
  EXPECT_EQ(proto::ConnectArgs::decode(bytes).value(), args);
  EXPECT_TRUE(proto::ConnectArgs::decode(proto::ConnectArgs{}.encode()).value().texts.empty());
  // The count is far larger than the bytes left could hold, so it is refused as a count.
  EXPECT_TRUE(proto::ConnectArgs::decode(Bytes{200, 1, 'a'}).error().is_invalid("count"));
  // One text is a plausible count, but that text claims 5 bytes and has 1, so this fails as a
  // message that ends early.
  EXPECT_EQ(proto::ConnectArgs::decode(Bytes{1, 5, 'a'}).error().kind, DecodeError::Kind::End);
}
