#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "bv_netgame/snapshot.hpp"

namespace sn = bv_netgame::snapshot;
using bv_net::bits::BitReader;
using bv_net::bits::BitWriter;
using sn::QFlag;
using sn::QTank;
using sn::SnapshotHeader;
using sn::State;

namespace {

std::vector<std::uint8_t> tank_bytes(std::uint32_t id, const QTank& q, const QTank& base,
                                     std::uint64_t* bits = nullptr) {
  BitWriter w;
  sn::put_tank(w, id, q, base);
  if (bits != nullptr) *bits = w.bit_len();
  return w.finish();
}

QTank read_tank(const std::vector<std::uint8_t>& bytes, const QTank& base) {
  BitReader r(bytes);
  (void)r.read_varint().value();
  return sn::get_tank(r, base).value();
}

QTank moving_tank(std::int32_t x) {
  QTank q;
  q.position = {x, -20, 300};
  q.rotation = 0xC0000000u | (512u << 20) | (512u << 10) | 512u;
  q.velocity = {5, -5, 0};
  q.turret = 1024u | (1024u << 16);
  q.health = 255;
  q.flags = 2 | 4;
  return q;
}

}  // namespace

TEST(SnapshotCodec, GoldenEmptySnapshot) {
  SnapshotHeader h;
  h.seq = 1;
  h.tick = 5;
  const auto out = sn::encode(h, State{}, State{}, {}, sn::kSnapshotBudget);
  // Header bytes, then one zero bit (no owner) and three zero counts, padded.
  const std::vector<std::uint8_t> want = {1, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(out.bytes, want);
  const auto got = sn::decode(out.bytes, State{}).value();
  EXPECT_EQ(got.first, h);
  EXPECT_EQ(got.second, State{});
}

TEST(SnapshotCodec, GoldenTankRecord) {
  QTank q;
  q.position = {1, 0, 0};
  // id 7; mask 000001; then per axis a delta bit and 10 bits of the delta.
  const std::vector<std::uint8_t> want = {0x07, 0xC1, 0x00, 0x02, 0x10, 0x00};
  EXPECT_EQ(tank_bytes(7, q, QTank{}), want);
  EXPECT_EQ(read_tank(want, QTank{}), q);
}

TEST(SnapshotCodec, DeltaOrAbsoluteAtTheLimits) {
  struct Case {
    std::int32_t d;
    bool velocity;
    std::uint64_t field_bits;  // bits of the one changed axis
  };
  const Case cases[] = {
      {511, false, 11},  {-511, false, 11}, {512, false, 20}, {-512, false, 20},
      {63, true, 8},     {-63, true, 8},    {64, true, 14},   {-64, true, 14},
  };
  QTank base;
  base.position = {1000, 7, 7};
  base.velocity = {100, 7, 7};
  for (const auto& c : cases) {
    QTank q = base;
    auto& axis = c.velocity ? q.velocity[0] : q.position[0];
    axis += c.d;
    std::uint64_t bits = 0;
    const auto bytes = tank_bytes(3, q, base, &bits);
    const std::uint64_t same_axes = c.velocity ? 2 * 8 : 2 * 11;
    EXPECT_EQ(bits, 8 + 6 + c.field_bits + same_axes) << c.d << " velocity " << c.velocity;
    EXPECT_EQ(read_tank(bytes, base), q) << c.d;
  }
}

TEST(SnapshotCodec, CorpseTimeAndBrainTravelOnlyWithTheirFlags) {
  QTank corpse;
  corpse.flags = sn::kFlagCorpse | sn::kFlagBrain;
  corpse.corpse_time = 1000;
  corpse.brain = 9;
  EXPECT_EQ(read_tank(tank_bytes(1, corpse, QTank{}), QTank{}), corpse);

  // The flags group without bit 0 clears the corpse time the baseline had.
  QTank alive;
  alive.flags = 2;
  const auto got = read_tank(tank_bytes(1, alive, corpse), corpse);
  EXPECT_EQ(got.corpse_time, 0);
  EXPECT_EQ(got.brain, 0);
  EXPECT_EQ(got, alive);
}

TEST(SnapshotCodec, DeltaAgainstBaselineRoundTrips) {
  State base;
  base.owner = sn::Owner{10, std::vector<std::uint32_t>(49, 0x3F800000u)};
  base.tanks[10] = moving_tank(0);
  base.tanks[11] = moving_tank(500);   // unchanged: no record
  base.tanks[12] = moving_tank(-500);  // leaves the world
  base.flags[20] = QFlag{0, {1, 2, 3}, {0, 0, 0}};
  base.flags[21] = QFlag{};  // vanishes

  State cur;
  cur.owner = base.owner;
  cur.owner->words[3] = 0x3F800001u;
  cur.tanks[10] = moving_tank(40);
  cur.tanks[11] = base.tanks[11];
  cur.tanks[13] = moving_tank(9000);  // new
  cur.flags[20] = QFlag{10, {0, 0, 0}, {0, 0, 0}};  // picked up: no motion sent
  cur.flags[22] = QFlag{0, {-262143, 262143, 0}, {-4095, 4095, 1}};

  SnapshotHeader h{7, 5, 100, 33, -200, 10, -4};
  const std::vector<std::uint32_t> order = {10, 13, 11, 99};
  const auto out = sn::encode(h, cur, base, order, sn::kSnapshotBudget);
  EXPECT_EQ(out.sent, (std::vector<std::uint32_t>{10, 13}));
  EXPECT_EQ(out.state, cur);

  const auto [got_h, got] = sn::decode(out.bytes, base).value();
  EXPECT_EQ(got_h.input_slack, -128);
  EXPECT_EQ(got_h.rounds, 0);
  EXPECT_EQ(got_h.seq, 7u);
  EXPECT_EQ(got_h.baseline, 5u);
  EXPECT_EQ(got_h.own_tank, 10u);
  EXPECT_EQ(got, cur);

  // Coded against nothing, everything travels whole.
  const auto full = sn::encode(h, cur, State{}, order, sn::kSnapshotBudget);
  EXPECT_GT(full.bytes.size(), out.bytes.size());
  EXPECT_EQ(sn::decode(full.bytes, State{}).value().second, cur);
}

TEST(SnapshotCodec, BudgetSkipsRecordsThatDoNotFit) {
  State base;
  base.tanks[1] = moving_tank(0);
  base.tanks[2] = moving_tank(0);
  State cur = base;
  cur.tanks[1].position[0] = 100000;  // absolute fields: a long record
  cur.tanks[1].rotation = 5;
  cur.tanks[2].health = 7;  // one byte of change
  SnapshotHeader h;
  const auto small = sn::encode(h, cur, base, std::vector<std::uint32_t>{2}, 1000);
  const std::size_t fixed = small.bytes.size();
  // Room for the short record only: the long one is dropped, the later short one still goes.
  const auto out = sn::encode(h, cur, base, std::vector<std::uint32_t>{1, 2}, fixed + 3);
  EXPECT_EQ(out.sent, std::vector<std::uint32_t>{2});
  EXPECT_EQ(out.state.tanks.at(1), base.tanks.at(1));
  EXPECT_EQ(out.state.tanks.at(2), cur.tanks.at(2));
  EXPECT_EQ(sn::decode(out.bytes, base).value().second, out.state);
  // A tank absent from the baseline and dropped is absent from the result.
  State fresh;
  fresh.tanks[5] = moving_tank(100000);
  const auto none = sn::encode(h, fresh, State{}, std::vector<std::uint32_t>{5}, 1);
  EXPECT_TRUE(none.sent.empty());
  EXPECT_TRUE(none.state.tanks.empty());
}

TEST(SnapshotCodec, NewIdsInAnyOrderAndRepeatedDecodeAsWritten) {
  State base;
  base.tanks[5] = moving_tank(0);
  base.tanks[12] = moving_tank(10);
  base.tanks[20] = moving_tank(20);
  base.flags[3] = QFlag{};
  QTank first = moving_tank(300);
  QTank second = first;
  second.health = 9;  // coded against `first`, the record before it in the same snapshot
  QTank moved = base.tanks[20];
  moved.position[0] += 3;

  BitWriter w;
  w.write_bits(sn::kSnapshotKind, 8);
  for (int i = 0; i < 4; ++i) w.write_varint(0);  // seq, baseline, tick, move ack
  w.write_signed(0, 8);
  w.write_varint(0);  // own tank
  w.write_varint(0);  // rounds
  w.write_bool(false);
  w.write_varint(2);  // flags: a new one, then one the baseline holds
  for (const std::uint32_t id : {9u, 3u}) {
    w.write_varint(id);
    w.write_varint(id);  // carried
  }
  w.write_varint(2);  // removed, out of order
  w.write_varint(12);
  w.write_varint(5);
  w.write_varint(4);  // tank records: new ids falling, one twice, then a held one
  sn::put_tank(w, 30, first, QTank{});
  sn::put_tank(w, 7, moving_tank(70), QTank{});
  sn::put_tank(w, 30, second, first);
  sn::put_tank(w, 20, moved, base.tanks[20]);
  const auto bytes = w.finish();

  const auto got = sn::decode(bytes, base).value().second;
  std::vector<std::uint32_t> ids;
  for (const auto& [id, _] : got.tanks) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{7, 20, 30})) << "removed 5 and 12, in id order";
  EXPECT_EQ(got.tanks.at(30), second);
  EXPECT_EQ(got.tanks.at(7), moving_tank(70));
  EXPECT_EQ(got.tanks.at(20), moved);
  ASSERT_EQ(got.flags.size(), 2u);
  EXPECT_EQ(got.flags.begin()->first, 3u);
  EXPECT_EQ(got.flags.at(3).carrier, 3u);
  EXPECT_EQ(got.flags.at(9).carrier, 9u);
}

TEST(SnapshotCodec, KeptRecordsWriteWhatRecordsWrittenAnewWrite) {
  // One cache across clients and ticks, as a server keeps it. Each change touches one field of
  // a record, of the tick's record or of a client's baseline record, or moves the ids to other
  // slots: the snapshot must be the one written without a cache every time.
  const std::vector<std::function<void(QTank&)>> kOneField = {
      [](QTank& q) { q.position[0] += 1; },
      [](QTank& q) { q.position[1] -= 700; },  // beyond a delta: absolute
      [](QTank& q) { q.position[2] += 2; },
      [](QTank& q) { q.rotation ^= 1u << 30; },
      [](QTank& q) { q.velocity[0] += 1; },
      [](QTank& q) { q.velocity[1] -= 100; },
      [](QTank& q) { q.velocity[2] += 3; },
      [](QTank& q) { q.turret ^= 1u << 16; },
      [](QTank& q) { q.health -= 1; },
      [](QTank& q) { q.flags ^= sn::kFlagBrainEjected; },
      [](QTank& q) {
        q.flags |= sn::kFlagCorpse;
        q.corpse_time += 5;
      },
      [](QTank& q) {
        q.flags |= sn::kFlagBrain;
        q.brain ^= 3;
      },
  };
  State older;
  State cur;
  for (std::uint32_t id = 1; id <= 4; ++id) {
    older.tanks[id] = moving_tank(static_cast<std::int32_t>(100 * id));
    cur.tanks[id] = moving_tank(static_cast<std::int32_t>(100 * id + 7));
  }
  const std::vector<std::uint32_t> order = {4, 1, 3, 2, 9, 5, 6};
  sn::RecordCache cache;
  const auto same_as_fresh = [&](const State& current, const State& base, const char* what) {
    const SnapshotHeader h{3, 2, 50, 1, 0, 0, 0};
    const auto kept = sn::encode(h, current, base, order, sn::kSnapshotBudget, &cache);
    const auto fresh = sn::encode(h, current, base, order, sn::kSnapshotBudget);
    EXPECT_EQ(kept.bytes, fresh.bytes) << what;
    EXPECT_EQ(kept.sent, fresh.sent) << what;
    EXPECT_EQ(kept.state, fresh.state) << what;
  };
  same_as_fresh(cur, older, "first client");
  same_as_fresh(cur, older, "second client, same baseline");
  same_as_fresh(cur, State{}, "no baseline");
  for (std::size_t f = 0; f < kOneField.size(); ++f) {
    SCOPED_TRACE(f);
    State base = older;
    kOneField[f](base.tanks.at(2));
    same_as_fresh(cur, older, "baseline as kept");
    same_as_fresh(cur, base, "one baseline field changed");
    State next = cur;
    kOneField[f](next.tanks.at(3));
    same_as_fresh(next, older, "one record field changed");
  }
  // Tank 1 leaves and 9 comes: every later tank sits in another slot.
  State moved = cur;
  moved.tanks.erase(1);
  moved.tanks[9] = moving_tank(-300);
  same_as_fresh(moved, older, "ids in other slots");
  same_as_fresh(cur, older, "and back");
  // The same record against the same baseline record under another id.
  State one_base;
  State one;
  one_base.tanks[5] = moving_tank(0);
  one.tanks[5] = moving_tank(1);
  same_as_fresh(one, one_base, "id 5 in the first slot");
  State other_base;
  State other;
  other_base.tanks[6] = one_base.tanks.at(5);
  other.tanks[6] = one.tanks.at(5);
  same_as_fresh(other, other_base, "id 6 in the first slot");
}

TEST(SnapshotIdMap, AgreesWithAnOrderedMapThroughRandomEdits) {
  std::mt19937 rng(89);
  for (int round = 0; round < 50; ++round) {
    sn::IdMap<int> map;
    std::map<std::uint32_t, int> want;
    for (int step = 0; step < 200; ++step) {
      const std::uint32_t id = rng() % 40;
      const int value = static_cast<int>(rng() % 1000);
      switch (rng() % 5) {
        case 0: {
          const auto [it, added] = map.emplace(id, value);
          const auto [wit, wadded] = want.emplace(id, value);
          ASSERT_EQ(added, wadded);
          ASSERT_EQ(it->second, wit->second) << "an emplace keeps the held record";
          break;
        }
        case 1:
          map[id] += value;
          want[id] += value;
          break;
        case 2:
          ASSERT_EQ(map.erase(id), want.erase(id));
          break;
        case 3: {
          std::vector<std::uint32_t> gone;
          for (int k = static_cast<int>(rng() % 4); k > 0; --k) gone.push_back(rng() % 40);
          std::sort(gone.begin(), gone.end());
          map.erase_sorted(gone);
          for (const auto g : gone) want.erase(g);
          break;
        }
        default: {
          std::vector<std::pair<std::uint32_t, int>> added;
          for (std::uint32_t k = 40 + rng() % 5; k > 40; --k)  // falling, and only ids not held
            if (!want.contains(k)) added.emplace_back(k, value);
          for (const auto& [k, v] : added) want.emplace(k, v);
          map.merge(added);
        }
      }
      ASSERT_EQ(map.size(), want.size());
      ASSERT_EQ(map.contains(id), want.contains(id));
      ASSERT_TRUE(std::equal(map.begin(), map.end(), want.begin(), want.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }))
          << "round " << round << " step " << step;
    }
  }
}

TEST(SnapshotCodec, OwnerWordsAboveTheReadLimit) {
  State cur;
  cur.owner = sn::Owner{4, std::vector<std::uint32_t>(300, 0u)};
  const auto out = sn::encode(SnapshotHeader{}, cur, State{}, {}, sn::kSnapshotBudget);
  // The reader takes 256 words; the rest read as empty sections.
  const auto got = sn::decode(out.bytes, State{}).value().second;
  ASSERT_TRUE(got.owner.has_value());
  EXPECT_EQ(got.owner->id, 4u);
  EXPECT_EQ(got.owner->words.size(), 256u);
  EXPECT_TRUE(got.tanks.empty());
  EXPECT_TRUE(got.flags.empty());
}

TEST(SnapshotCodec, DecodeErrors) {
  SnapshotHeader h;
  State cur;
  cur.tanks[1] = moving_tank(3);
  auto good = sn::encode(h, cur, State{}, std::vector<std::uint32_t>{1}, 760).bytes;

  auto other_kind = good;
  other_kind[0] = 2;
  EXPECT_TRUE(sn::decode(other_kind, State{}).error().is_invalid("not a snapshot"));

  // An owner of 1,000,000 words in a 40-byte datagram.
  BitWriter w;
  w.write_bits(1, 8);
  for (int i = 0; i < 7; ++i) w.write_varint(0);
  w.write_bool(true);
  w.write_varint(1);
  w.write_varint(1000000);
  auto big = w.finish();
  big.resize(40);
  EXPECT_TRUE(sn::decode(big, State{}).error().is_invalid("count"));

  for (std::size_t n = 0; n < good.size(); ++n) {
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_FALSE(sn::decode(cut, State{}).has_value()) << n;
  }
}

// A snapshot with no owner, the given flag records and tank records (each written by `put`).
std::vector<std::uint8_t> snapshot_of(int flags, int tanks, const std::function<void(BitWriter&)>& put) {
  BitWriter w;
  w.write_bits(1, 8);
  for (int i = 0; i < 4; ++i) w.write_varint(0);
  w.write_signed(0, 8);
  w.write_varint(0);
  w.write_varint(0);
  w.write_bool(false);
  w.write_varint(static_cast<std::uint64_t>(flags));
  if (flags == 0) {
    w.write_varint(0);
    w.write_varint(static_cast<std::uint64_t>(tanks));
  }
  put(w);
  if (flags != 0) {
    w.write_varint(0);
    w.write_varint(0);
  }
  return w.finish();
}

// One tank record's velocity group with absolute x and the given y.
void velocity_record(BitWriter& w, std::uint32_t id, bool delta_y, std::int64_t y) {
  w.write_varint(id);
  w.write_bits(4, 6);
  w.write_bool(false);
  w.write_signed(7, 13);
  w.write_bool(delta_y);
  w.write_signed(y, delta_y ? 7 : 13);
  w.write_bool(true);
  w.write_signed(0, 7);
}

TEST(SnapshotCodec, RefusesPositionsAndVelocitiesNoServerSends) {
  // Each of these decodes bit for bit, but holds a value the quantiser never gives, which the
  // encoder could not write back: the client must not take it as the server's state.
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"velocity -4096 (the 13-bit minimum)", snapshot_of(0, 1, [](BitWriter& w) { velocity_record(w, 1, false, -4096); })},
      {"a second record's delta past -4095 (from the snapshot fuzz corpus)", snapshot_of(0, 2, [](BitWriter& w) {
         velocity_record(w, 1, false, -4095);
         velocity_record(w, 1, true, -1);
       })},
      {"position -262144 (the 19-bit minimum)", snapshot_of(0, 1, [](BitWriter& w) {
         w.write_varint(1);
         w.write_bits(1, 6);
         w.write_bool(false);
         w.write_signed(-262144, 19);
         for (int i = 0; i < 2; ++i) {
           w.write_bool(true);
           w.write_signed(0, 10);
         }
       })},
      {"a flag at position -262144", snapshot_of(1, 0, [](BitWriter& w) {
         w.write_varint(5);
         w.write_varint(0);
         w.write_signed(-262144, 19);
         for (int i = 0; i < 2; ++i) w.write_signed(0, 19);
         for (int i = 0; i < 3; ++i) w.write_signed(0, 13);
       })},
  };
  for (const auto& c : cases) {
    const auto got = sn::decode(c.bytes, State{});
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_TRUE(got.error().is_invalid("range")) << c.what;
  }

  // A delta on a baseline at the edge that would step past it.
  State base;
  QTank edge;
  edge.position = {262143, 0, 0};
  base.tanks[1] = edge;
  const auto past = snapshot_of(0, 1, [](BitWriter& w) {
    w.write_varint(1);
    w.write_bits(1, 6);
    w.write_bool(true);
    w.write_signed(1, 10);
    for (int i = 0; i < 2; ++i) {
      w.write_bool(true);
      w.write_signed(0, 10);
    }
  });
  EXPECT_TRUE(sn::decode(past, base).error().is_invalid("range"));
  // An own-tank image whose position is a NaN pattern; the same image finite decodes.
  for (const std::uint32_t x : {0x7fc00000u, 0xff800000u, 0x3f800000u}) {
    State cur;
    cur.owner = sn::Owner{3, std::vector<std::uint32_t>(sn::kOwnerWords, 0u)};
    cur.owner->words[0] = x;
    const auto bytes = sn::encode(SnapshotHeader{}, cur, State{}, {}, 760).bytes;
    const auto got = sn::decode(bytes, State{});
    if (x == 0x3f800000u) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->second.owner, cur.owner);
    } else {
      ASSERT_FALSE(got.has_value()) << x;
      EXPECT_TRUE(got.error().is_invalid("range")) << x;
    }
  }

  // The limits themselves are values the server sends.
  const auto at_limit = snapshot_of(0, 1, [](BitWriter& w) { velocity_record(w, 1, false, -4095); });
  ASSERT_TRUE(sn::decode(at_limit, State{}).has_value());
  EXPECT_EQ(sn::decode(at_limit, State{})->second.tanks.at(1).velocity[1], -4095);
}

TEST(SnapshotCodec, RoundsReadAreCapped) {
  BitWriter w;
  w.write_bits(1, 8);
  for (int i = 0; i < 4; ++i) w.write_varint(0);
  w.write_signed(0, 8);
  w.write_varint(0);
  w.write_varint(std::uint64_t{1} << 40);
  const auto bytes = w.finish();
  BitReader r(bytes);
  EXPECT_EQ(sn::read_header(r).value().rounds, std::numeric_limits<std::int32_t>::max());
}

TEST(SnapshotQuantise, Scalars) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(sn::quant_position(20000.0f), 262143);
  EXPECT_EQ(sn::quant_position(-20000.0f), -262143);
  EXPECT_EQ(sn::quant_position(nan), 0);
  EXPECT_EQ(sn::quant_position(-0.5f / 64.0f), -1);  // half away from zero
  EXPECT_EQ(sn::quant_position(1.0f), 64);
  EXPECT_EQ(sn::quant_velocity(300.0f), 4095);
  EXPECT_EQ(sn::quant_velocity(0.5f / 32.0f), 1);
  EXPECT_EQ(sn::quant_turret(-1.0f, 1.0f), 2047u << 16);
  EXPECT_EQ(sn::quant_turret(0.0f, 5.0f), 1024u | (2047u << 16));
  EXPECT_EQ(sn::quant_turret(nan, -3.0f), 0u | (0u << 16)) << "NaN clamps like the bounds";
  EXPECT_FLOAT_EQ(sn::turret_value(2047), 1.0f);
  EXPECT_FLOAT_EQ(sn::position_value(64), 1.0f);
  EXPECT_FLOAT_EQ(sn::velocity_value(-32), -1.0f);
}

TEST(SnapshotQuantise, Rotation) {
  namespace m = bv_assets::math;
  EXPECT_EQ(sn::quant_rotation(m::Mat3::identity()),
            (3u << 30) | (512u << 20) | (512u << 10) | 512u);
  const m::Quat cases[] = {
      m::from_axis_angle({0, 0, 1}, 1.2f),
      m::from_axis_angle({1, 0, 0}, 3.0f),
      m::from_axis_angle({0, 1, 0}, -2.5f),
      m::normalize(m::Quat{0.3f, -0.5f, 0.7f, 0.1f}),
  };
  for (const auto& q : cases) {
    const auto back = sn::rotation_value(sn::quant_rotation(m::to_mat3(q)));
    // The same rotation up to sign, within the 10-bit step.
    const float d = std::fabs(m::dot(q, back));
    EXPECT_NEAR(d, 1.0f, 1e-4f) << q.x << " " << q.y << " " << q.z << " " << q.w;
  }
}
