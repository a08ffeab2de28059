/*
 * Checks how NetMove survives being encoded to bits and decoded again: what is rounded, what is
 * dropped and how many bits it costs. Most tests go through round_trip, which pairs one writer
 * with one reader; the last sends moves through InputSender and InputReceiver instead.
 */
#include "bv_netgame/snapshot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bv_net/input.hpp"

using bv_netgame::snapshot::NetMove;
using bv_net::bits::BitReader;
using bv_net::bits::BitWriter;

static_assert(bv_net::input::MoveCodec<NetMove>);

namespace {
NetMove round_trip(const NetMove& m, std::uint64_t* bits = nullptr) {
  BitWriter w;
  m.encode(w);
  if (bits != nullptr) *bits = w.bit_len();
  const auto bytes = w.finish();
  BitReader r(bytes);
  return NetMove::decode(r).value();
}
}  // namespace

TEST(NetMoveCodec, AxisCodes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Only -1, 0 and 1 come back: 0.03 falls to 0 while 0.0625 already gives full 1, and NaN lands
  // on -1.
  const std::pair<float, float> cases[] = {
      {-5.0f, -1.0f}, {-1.0f, -1.0f}, {-0.5f, -1.0f}, {0.0f, 0.0f},  {0.03f, 0.0f},
      {0.0625f, 1.0f}, {0.5f, 1.0f},  {1.0f, 1.0f},   {7.0f, 1.0f},  {nan, -1.0f},
  };
  for (const auto& [in, out] : cases) {
    NetMove m;
    m.x = in;
    m.y = in;
    const auto back = round_trip(m);
    EXPECT_EQ(back.x, out) << in;
    EXPECT_EQ(back.y, out) << in;
  }
}

TEST(NetMoveCodec, AnglesAndBitCount) {
  NetMove m;
  std::uint64_t bits = 0;
  EXPECT_EQ(round_trip(m, &bits), NetMove{});
  EXPECT_EQ(bits, 7u) << "2 + 2 + 1 + 1 + 1 bits with both angles zero";

  m.yaw = 1.0f;
  m.pitch = -0.25f;
  m.triggers[0] = true;
  const auto back = round_trip(m, &bits);
  // Each nonzero angle adds 16 bits; the set trigger adds none, since its bit is already among the
  // 7.
  EXPECT_EQ(bits, 7u + 32u);
  // 1.0 rad -> 10430 -> (10430 + 0.25) * 9.58738e-5
  EXPECT_FLOAT_EQ(back.yaw, (10430.0f + 0.25f) * 9.58738e-5f);
  // Scaling gives about -2607.6, cut toward zero to -2607; the quarter step is then added away
  // from zero, so it takes the angle's sign.
  EXPECT_FLOAT_EQ(back.pitch, (-2607.0f - 0.25f) * 9.58738e-5f);
  EXPECT_TRUE(back.triggers[0]);
  EXPECT_NEAR(back.yaw, 1.0f, 1e-4f);
}

TEST(NetMoveCodec, UnsentFieldsDecodeAsZero) {
  NetMove m;
  m.z = 3.0f;
  m.roll = 2.0f;
  m.triggers = {false, true, true, true, true, true};
  EXPECT_EQ(round_trip(m), NetMove{});
  // A full turn scales to 65536, whose low 16 bits are zero: it is not sent.
  NetMove full_turn;
  full_turn.yaw = 6.28319f;  // just past 2 pi
  EXPECT_EQ(round_trip(full_turn).yaw, 0.0f);
}

TEST(NetMoveCodec, EqualityTreatsNanAsUnequal) {
  NetMove a;
  a.yaw = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(a == a);
  NetMove b;
  b.x = -0.0f;
  EXPECT_TRUE(b == NetMove{});
}

TEST(NetMoveCodec, CutStreamIsEndOfData) {
  NetMove m;
  m.yaw = 1.0f;
  BitWriter w;
  m.encode(w);
  auto bytes = w.finish();
  // With only yaw sent the move takes 7 + 16 = 23 bits, so losing the third byte cuts it short.
  bytes.pop_back();
  BitReader r(bytes);
  EXPECT_EQ(NetMove::decode(r).error(), bv_net::error::DecodeError::end());
}

TEST(NetMoveCodec, TravelsThroughTheMoveStream) {
  bv_net::input::InputSender<NetMove> tx;
  for (int i = 0; i < 6; ++i) {
    NetMove m;
    m.y = 1.0f;
    m.triggers[0] = i % 2 == 0;
    tx.push(m);
  }
  BitWriter w;
  tx.encode(w);
  const auto bytes = w.finish();
  BitReader r(bytes);
  bv_net::input::InputReceiver<NetMove> rx;
  auto got = rx.receive(r).value();
  ASSERT_EQ(got.size(), 6u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, i + 1);
    // Alternating triggers expose moves that arrive shifted by one, which the constant y would
    // not.
    EXPECT_EQ(got[i].second.triggers[0], i % 2 == 0);
    EXPECT_EQ(got[i].second.y, 1.0f);
  }
}
