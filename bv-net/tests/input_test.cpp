/*
 * Checks both ends of the move stream: a sender that resends recent moves, and a receiver that
 * numbers them and hands on just the new ones. Some tests feed the sender's own output to the
 * receiver. Others build messages by hand, which allows contents such as a count that reaches
 * below sequence 0. The receiver remembers its last accepted number, so the order of messages
 * given to one receiver matters.
 */
#include "bv_net/input.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace bv_net;
using bv_net::error::DecodeError;

namespace {

// A small move: one byte, so tests can count bits exactly.
struct TestMove {
  std::uint8_t v = 0;
  void encode(bits::BitWriter& w) const { w.write_bits(v, 8); }
  [[nodiscard]] static error::Decoded<TestMove> decode(bits::BitReader& r) {
    auto v = r.read_bits(8);
    if (!v) return tl::unexpected(v.error());
    return TestMove{static_cast<std::uint8_t>(*v)};
  }
  friend bool operator==(const TestMove&, const TestMove&) = default;
};
static_assert(input::MoveCodec<TestMove>);

using Sender = input::InputSender<TestMove>;
using Receiver = input::InputReceiver<TestMove>;
using Got = std::vector<std::pair<std::uint32_t, TestMove>>;

// Builds a message by hand, oldest move first, with values start, start + 1 and so on. The count
// must be 1 to 8: 0 would wrap around, and 9 would not fit in three bits.
std::vector<std::uint8_t> message(std::uint16_t newest, std::size_t count, std::uint8_t start = 1) {
  bits::BitWriter w;
  w.write_bits(newest, 16);
  w.write_bits(count - 1, 3);
  for (std::size_t i = 0; i < count; ++i) {
    // The first move has no predecessor to repeat, so it has no flag; false says that a full move
    // follows.
    if (i > 0) w.write_bool(false);
    TestMove{static_cast<std::uint8_t>(start + i)}.encode(w);
  }
  return w.finish();
}

std::vector<std::uint32_t> seqs(const Got& got) {
  std::vector<std::uint32_t> out;
  for (const auto& g : got) out.push_back(g.first);
  return out;
}

}  // namespace

TEST(MoveStream, SendsUnconfirmedMovesBetweenFourAndEight) {
  struct Case {
    std::size_t queued;
    std::uint32_t unconfirmed;
    std::uint64_t count;
  };
  const Case cases[] = {{8, 2, 4}, {8, 6, 6}, {2, 2, 2}, {8, 0, 4}, {8, 8, 8}, {3, 0, 3}};
  for (const auto& c : cases) {
    Sender s;
    for (std::size_t i = 0; i < c.queued; ++i) s.push(TestMove{static_cast<std::uint8_t>(i)});
    // Numbers start at 1, so 8 queued with 6 unconfirmed gives 2 here and leaves moves 3 to 8
    // unconfirmed.
    s.acked_seq = static_cast<std::uint32_t>(c.queued) - c.unconfirmed;
    bits::BitWriter w;
    s.encode(w);
    const auto bytes = w.finish();
    bits::BitReader r(bytes);
    EXPECT_EQ(r.read_bits(16).value(), c.queued) << "newest sequence";
    EXPECT_EQ(r.read_bits(3).value() + 1, c.count) << c.queued << "/" << c.unconfirmed;
    Receiver rx;
    bits::BitReader again(bytes);
    auto got = rx.receive(again);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), c.count);
    EXPECT_EQ(got->back().first, c.queued);
    EXPECT_EQ(got->back().second.v, c.queued - 1);
  }
}

TEST(MoveStream, KeepsOnlyNewestEightAndWritesNothingWhenEmpty) {
  Sender s;
  bits::BitWriter empty;
  s.encode(empty);
  EXPECT_EQ(empty.bit_len(), 0u);
  for (int i = 0; i < 20; ++i) s.push(TestMove{});
  EXPECT_EQ(s.moves.size(), 8u);
  EXPECT_EQ(s.moves.front().first, 13u);
}

TEST(MoveStream, RepeatedMovesCostOneBit) {
  Sender s;
  for (int i = 0; i < 8; ++i) s.push(TestMove{5});
  bits::BitWriter w;
  s.encode(w);
  // Newest number, count, one full move, then a flag for each of the seven repeats.
  EXPECT_EQ(w.bit_len(), 16u + 3u + 8u + 7u);
  const auto bytes = w.finish();
  bits::BitReader r(bytes);
  Receiver rx;
  auto got = rx.receive(r).value();
  ASSERT_EQ(got.size(), 8u);
  for (const auto& g : got) EXPECT_EQ(g.second.v, 5);
}

TEST(MoveStream, ReceiverNumbersKeepsAndCountsJumps) {
  struct Step {
    const char* name;
    std::uint16_t newest;
    std::size_t count;
    std::vector<std::uint32_t> kept;
    std::uint64_t jumps;
  };
  // One receiver through a sequence of messages.
  const Step steps[] = {
      {"first message", 2, 3, {0, 1, 2}, 0},
      {"old repeat", 2, 3, {}, 0},
      {"overlap", 8, 6, {3, 4, 5, 6, 7, 8}, 0},
      {"jump of 70", 78, 1, {78}, 1},
      {"64 ahead is no jump", 142, 1, {142}, 1},
  };
  Receiver rx;
  // The jump is 78 - 8 = 70 in the fourth step and 142 - 78 = 64 in the fifth. Expected jumps are
  // running totals, so the last step still shows 1.
  for (const auto& s : steps) {
    const auto bytes = message(s.newest, s.count);
    bits::BitReader r(bytes);
    auto got = rx.receive(r);
    ASSERT_TRUE(got.has_value()) << s.name;
    EXPECT_EQ(seqs(*got), s.kept) << s.name;
    EXPECT_EQ(rx.jumps, s.jumps) << s.name;
  }
}

TEST(MoveStream, KeepsOnlyMovesAfterLastAccepted) {
  Receiver rx;
  rx.have = true;
  rx.last_seq = 100;
  // Holds 96 to 103 with values 1 to 8, so 101 carries value 6.
  const auto bytes = message(103, 8);
  bits::BitReader r(bytes);
  auto got = rx.receive(r).value();
  EXPECT_EQ(seqs(got), (std::vector<std::uint32_t>{101, 102, 103}));
  EXPECT_EQ(got[0].second.v, 6) << "moves are numbered oldest first";
  EXPECT_EQ(rx.last_seq, 103u);
  const auto same = message(103, 8);
  bits::BitReader r2(same);
  EXPECT_TRUE(rx.receive(r2).value().empty());
}

TEST(MoveStream, WidensAcrossThe16BitWrap) {
  Receiver rx;
  rx.have = true;
  rx.last_seq = 65534;
  // Only the low 16 bits travel: 3 after 65534 is read as 65536 + 3, five steps ahead, not as an
  // old number.
  const auto bytes = message(3, 2);
  bits::BitReader r(bytes);
  auto got = rx.receive(r).value();
  EXPECT_EQ(seqs(got), (std::vector<std::uint32_t>{65538, 65539}));
  EXPECT_EQ(rx.last_seq, 65539u);
}

TEST(MoveStream, ErrorsChangeNothing) {
  Receiver rx;
  // Four moves ending at 2 would have to start at -1.
  const auto underflow = message(2, 4);
  bits::BitReader r(underflow);
  EXPECT_EQ(rx.receive(r).error(), DecodeError::invalid("move seq underflow"));
  EXPECT_FALSE(rx.have);
  // 16 + 3 + 8 + 9 + 9 = 45 bits fill 6 bytes. With 5 left, the third move breaks off, and the two
  // before it must not count as accepted.
  auto cut = message(9, 3);
  cut.pop_back();
  bits::BitReader rc(cut);
  EXPECT_EQ(rx.receive(rc).error(), DecodeError::end());
  EXPECT_FALSE(rx.have);
  EXPECT_EQ(rx.last_seq, 0u);
}
