/*
 * Pins down how replication records look on the wire and which lane carries them. Records are
 * encoded into a BitWriter's bytes and decoded again; some tests compare the result with the
 * input, others compare exact bytes or read single fields back. The rest covers the limits: values
 * too large for their field are clamped by the encoder, and bytes that form no valid record give a
 * specific decode error.
 */
#include "bv_netgame/rep.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace rep = bv_netgame::rep;
using bv_net::bits::BitReader;
using bv_net::bits::BitWriter;
using bv_net::error::DecodeError;

namespace {

std::vector<std::uint8_t> bytes_of(const rep::Rep& r) {
  BitWriter w;
  rep::encode(r, w);
  return w.finish();
}

rep::Rep round_trip(const rep::Rep& r) {
  const auto bytes = bytes_of(r);
  BitReader reader(bytes);
  return rep::decode(reader).value();
}

}  // namespace

TEST(RepRecord, EveryVariantRoundTrips) {
  rep::Pad pad{9, "Boost", "fastpad", {}, true, 255};
  for (int i = 0; i < 12; ++i) pad.transform[i] = static_cast<float>(i) - 0.5f;
  // Values on the wire grid, so they come back exactly.
  const rep::Rep cases[] = {
      rep::Tank{1, "heavy", "Ann", -3},
      rep::TankGone{0xFFFFFFFFu},
      rep::Flag{2, "redflag"},
      rep::FlagGone{2},
      pad,
      rep::PadGone{9},
      rep::Weapon{1, ""},
      rep::Projectile{40, "#0000abcd", {1.5f, -2.25f, 3.0f}, {-0.5f, 8.0f, 0.0f}, 1, 7, "brain"},
      rep::Projectile{41, "#00000001", {}, {}, 0, 0, std::nullopt},
      rep::Bounced{40, {100.0f, -100.0f, 0.015625f}, {0.03125f, 0.0f, -255.0f}},
      rep::Exploded{40, "#ffffffff", {1, 2, 3}, {1.0f, -1.0f, 0.0f}, rep::HitTank{5}, 1},
      rep::Exploded{40, "#00000000", {}, {}, rep::HitStatic{3}, 0},
      rep::Fired{1, ""},
      rep::Fired{1, "#12345678"},
      rep::DryFired{1},
      rep::Collided{1, std::monostate{}, 2.75f},
      rep::PowerUpSwitched{9, true},
      rep::PadUsed{9, 1},
      rep::VolcanoErupted{9, 4000000000u},
      rep::ThreadPlayed{9, 3, -0.125f},
  };
  // Only the key of a fired weapon travels, so the table spells keys as the decoder does, with
  // eight lower-case hex digits; "#1A2B" would come back as "#00001a2b" and compare unequal.
  for (const auto& c : cases) {
    EXPECT_EQ(round_trip(c), c) << "variant " << c.index();
  }
}

TEST(RepRecord, StateTravelsInOrderHappeningsUnordered) {
  using bv_net::conn::Lane;
  const std::pair<rep::Rep, Lane> cases[] = {
      {rep::Tank{}, Lane::ReliableOrdered},           {rep::TankGone{}, Lane::ReliableOrdered},
      {rep::Flag{}, Lane::ReliableOrdered},           {rep::FlagGone{}, Lane::ReliableOrdered},
      {rep::Pad{}, Lane::ReliableOrdered},            {rep::PadGone{}, Lane::ReliableOrdered},
      {rep::Weapon{}, Lane::ReliableOrdered},         {rep::Projectile{}, Lane::ReliableUnordered},
      {rep::Bounced{}, Lane::ReliableUnordered},      {rep::Exploded{}, Lane::ReliableUnordered},
      {rep::Fired{}, Lane::ReliableUnordered},        {rep::DryFired{}, Lane::ReliableUnordered},
      {rep::Collided{}, Lane::ReliableUnordered},     {rep::PowerUpSwitched{}, Lane::ReliableUnordered},
      {rep::PadUsed{}, Lane::ReliableUnordered},      {rep::VolcanoErupted{}, Lane::ReliableUnordered},
      {rep::ThreadPlayed{}, Lane::ReliableUnordered},
  };
  // A record kind added to the variant without a row here stops the build, so its lane has to be
  // chosen on purpose.
  static_assert(std::size(cases) == std::variant_size_v<rep::Rep>);
  for (const auto& [record, lane] : cases) EXPECT_EQ(rep::lane_of(record), lane) << "variant " << record.index();
}

TEST(RepRecord, FiredTagDependsOnTheWeapon) {
  // Without a weapon the record is just tag 10 and the id. With one, the tag becomes 16 and four
  // key bytes follow, lowest first: 0x1a2b is sent as 2b 1a 00 00.
  EXPECT_EQ(bytes_of(rep::Fired{3, ""}), (std::vector<std::uint8_t>{10, 3}));
  const auto with = bytes_of(rep::Fired{3, "#1A2B"});
  EXPECT_EQ(with, (std::vector<std::uint8_t>{16, 3, 0x2b, 0x1a, 0, 0}));
  EXPECT_EQ(std::get<rep::Fired>(round_trip(rep::Fired{3, "#1A2B"})).weapon, "#00001a2b");
  // The decoder returns the key as text, not the name, so the two results are compared with each
  // other rather than with "Mortar".
  EXPECT_EQ(std::get<rep::Fired>(round_trip(rep::Fired{3, "Mortar"})).weapon,
            std::get<rep::Fired>(round_trip(rep::Fired{3, "mORTAR"})).weapon);
}

TEST(RepRecord, DefinitionKeys) {
  const std::uint32_t basis = 2166136261u;
  struct Case {
    const char* name;
    bool hashed;
    std::uint32_t key;  // when not hashed
  };
  // A '#', an optional '+' and hex digits that fit 32 bits are the key itself. Everything else is
  // hashed as a whole, '#' included: "#100000000" is one past the largest key, and 'x' is no hex
  // digit.
  const Case cases[] = {
      {"#1A2B", false, 0x1a2b}, {"#+ff", false, 0xff},  {"#FFFFFFFF", false, 0xffffffffu},
      {"#0", false, 0},         {"#", true, 0},         {"#+", true, 0},
      {"#-5", true, 0},         {"#12g", true, 0},      {"#100000000", true, 0},
      {"#0x10", true, 0},       {"Mortar", true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rep::def_key(c.name), c.hashed ? rep::name_hash(c.name) : c.key) << c.name;
  }
  // With no characters to mix in, the hash stays at its starting value.
  EXPECT_EQ(rep::def_key(""), basis);
  EXPECT_EQ(rep::name_hash("a"), 0xe40c292cu);  // the published FNV-1a value of "a"
  // As "a" gives the published value, letters must be folded to lower case before hashing.
  EXPECT_EQ(rep::name_hash("A"), rep::name_hash("a"));
  // What the reader gives encodes back to the same key.
  EXPECT_EQ(rep::def_key("#00001a2b"), 0x1a2bu);
}

TEST(RepRecord, ValuesAreClampedOnTheWire) {
  const auto proj = std::get<rep::Projectile>(round_trip(
      rep::Projectile{1, "x", {20000.0f, -20000.0f, 0.0f}, {-300.0f, 300.0f, 0.0f}, 0, 0, {}}));
  // Positions travel in steps of 1/64 and stop at 1048575 steps, about 16383.98, the same on both
  // sides of zero; velocities stop at 8191 steps of 1/32.
  EXPECT_EQ(proj.position.x, 1048575.0f / 64.0f);
  EXPECT_EQ(proj.position.y, -1048575.0f / 64.0f);
  EXPECT_EQ(proj.velocity.x, -8191.0f / 32.0f);
  const auto nan = std::numeric_limits<float>::quiet_NaN();
  const auto exp = std::get<rep::Exploded>(
      round_trip(rep::Exploded{1, "x", {nan, 0, 0}, {5.0f, nan, -0.5f}, {}, 0}));
  EXPECT_EQ(exp.position.x, 0.0f);
  EXPECT_EQ(exp.direction.x, 1.0f);
  EXPECT_EQ(exp.direction.y, 0.0f);
  // Directions have 127 steps per unit: -0.5 is -63.5 steps, which rounds away from zero to -64.
  EXPECT_EQ(exp.direction.z, -64.0f / 127.0f);
  EXPECT_EQ(std::get<rep::ThreadPlayed>(round_trip(rep::ThreadPlayed{1, 300, 0.0f})).thread, 255u);
  const auto fast = bytes_of(rep::Collided{1, {}, 300.0f});
  BitReader r(fast);
  EXPECT_EQ(r.read_bits(8).value(), 12u);
  EXPECT_EQ(r.read_varint().value(), 1u);
  EXPECT_EQ(r.read_bits(2).value(), 0u);
  // Speed is sent in quarter units and stops at 255, so 300 becomes 255 * 4 = 1020, which still
  // fits the 10 bits.
  EXPECT_EQ(r.read_bits(10).value(), 1020u);
  EXPECT_EQ(std::get<rep::Collided>(round_trip(rep::Collided{1, {}, 300.0f})).speed, 255.0f);
}

TEST(RepRecord, DecodeErrors) {
  const auto decode = [](const std::vector<std::uint8_t>& bytes) {
    BitReader r(bytes);
    return rep::decode(r);
  };
  for (const int tag : {18, 100, 255}) {
    EXPECT_EQ(decode({static_cast<std::uint8_t>(tag), 0}).error(),
              DecodeError::unknown_kind(static_cast<std::uint8_t>(tag)));
  }
  // TankGone with the id 4294967296.
  EXPECT_TRUE(decode({1, 0x80, 0x80, 0x80, 0x80, 0x10}).error().is_invalid("id"));
  // Each varint byte carries seven bits, so the fifth starts at bit 28: 0x0F fills bits 28 to 31,
  // the largest id, while the 0x10 above sets bit 32 and is refused.
  EXPECT_EQ(decode({1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).value(), rep::Rep{rep::TankGone{0xFFFFFFFFu}});
  // Collided with hit kind 3.
  EXPECT_TRUE(decode({12, 1, 3, 0}).error().is_invalid("hit kind"));
  // Every cut of a full record runs out of data.
  const auto full = bytes_of(rep::Pad{1, "PowerUp", "pad", {}, true, 3});
  // The error has to be end() wherever the cut falls, even before the first byte at n = 0, so that
  // a short message is not reported as an invalid field.
  for (std::size_t n = 0; n + 1 < full.size(); ++n) {
    EXPECT_EQ(decode({full.begin(), full.begin() + static_cast<long>(n)}).error(),
              DecodeError::end())
        << n;
  }
}
