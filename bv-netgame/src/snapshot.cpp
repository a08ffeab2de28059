/*
 * Turns tanks, flags and moves into small integers and packs them into bit messages. A snapshot is
 * coded as differences from a baseline state, and the decoder must be given the same baseline or
 * the deltas add up to something else. The encoder writes the header, the owner image, changed
 * flags and removed ids, then as many tank records as the byte budget allows, and returns the
 * state the client will hold after decoding. The decoder reads the sections in that same order.
 * Tank records on both sides follow the one table kTankRows.
 */
#include "bv_netgame/snapshot.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "bv_base/convert.hpp"
#include "bv_base/result.hpp"
#include "bv_netgame/rep.hpp"
#include "bv_game/angle.hpp"

namespace bv_netgame::snapshot {

namespace {

using bv_base::convert::sat_cast;
using bv_net::bits::BitReader;
using bv_net::bits::BitWriter;
using bv_net::error::DecodeError;
using bv_net::error::Decoded;

// roundf(v x scale) saturated, NaN gives 0, clamped to -limit..limit.
// The quantiser's ranges. A decoded value outside them is one no server could have sent (the
// wire holds one more value, and deltas on a repeated record can leave them), and one the
// encoder could not write back.
constexpr std::int64_t kPositionLimit = 262143;
// Both limits fit the whole-value widths below: 19 signed bits hold 262143 and 13 hold 4095.
// Divided by the scales of 64 and 32 they allow positions up to about 4095.98 and speeds up to
// about 127.97 on each axis.
constexpr std::int64_t kVelocityLimit = 4095;

bool within(const std::array<std::int32_t, 3>& v, std::int64_t limit) {
  return std::all_of(v.begin(), v.end(), [&](std::int32_t x) { return x >= -limit && x <= limit; });
}

// Words 0 to 34 of an own-tank image are floats; the client restores its tank from them, so an
// image holding a NaN or an infinity is one no server's tank gives.
constexpr std::size_t kOwnerFloatWords = 35;

// An image of another length is let through unchecked, since the word positions are known just for
// a length of kOwnerWords.
bool finite_image(const std::vector<std::uint32_t>& words) {
  if (words.size() != kOwnerWords) return true;
  return std::all_of(words.begin(), words.begin() + kOwnerFloatWords,
                     [](std::uint32_t w) { return std::isfinite(std::bit_cast<float>(w)); });
}

std::int32_t quant(float v, float scale, std::int64_t limit) {
  const auto r = sat_cast<std::int64_t>(bv_base::convert::round_away(v * scale));
  // The clamp is done in 64 bits, so the narrowing cannot change the value.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, -limit, limit));
}

// Maps -1 to 0 and 1 to 2047. Zero lands on 1023.5 and rounds to 1024, so turret_value gives it
// back as about 0.0005 and not as exact zero.
std::uint32_t quant_unit11(float t) {
  const float c = std::clamp(t, -1.0f, 1.0f);
  const auto r = sat_cast<std::int64_t>(bv_base::convert::round_away((c + 1.0f) * 0.5f * 2047.0f));
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(r, 0, 65535));
}

// Section counts may not promise more items than bits are left.
[[nodiscard]] Decoded<std::uint64_t> get_section_count(BitReader& r) {
  const auto n = BV_TRY(r.read_varint());
  if (n > r.bits_left()) return tl::unexpected(DecodeError::invalid("count"));
  return n;
}

// A varint wider than 32 bits is cut to its low 32 bits and not refused.
std::uint32_t get_id(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

// Each word goes as its XOR with the baseline's word, so an unchanged word costs one bit. Without
// a baseline image of the same id and length the XOR is with zero, which sends the word itself.
void put_owner(BitWriter& w, const std::optional<Owner>& owner, const std::optional<Owner>& base) {
  w.write_bool(owner.has_value());
  if (!owner) return;
  w.write_varint(owner->id);
  w.write_varint(owner->words.size());
  const bool same = base && base->id == owner->id && base->words.size() == owner->words.size();
  for (std::size_t i = 0; i < owner->words.size(); ++i) {
    const std::uint32_t x = owner->words[i] ^ (same ? base->words[i] : 0u);
    w.write_bool(x != 0);
    if (x == 0) continue;
    // The index of the highest set bit tells the reader how many bits follow. For x = 20 it is 4,
    // so the word takes 1 + 5 + 5 = 11 bits. Zero has no such index, hence the skip above.
    const auto k = static_cast<std::uint32_t>(31 - std::countl_zero(x));
    w.write_bits(k, 5);
    w.write_bits(x, k + 1);
  }
}

// How a vector of the wire goes: each component as a delta of `delta_bits` when it is within
// `small` of the baseline's, else whole in `whole_bits`; decoded values must lie within `limit`.
struct VecCode {
  std::int64_t small;
  std::uint32_t delta_bits;
  std::uint32_t whole_bits;
  std::int64_t limit;
};
// The small range must fit the delta width: 10 signed bits hold 511 and 7 hold 63. With its
// leading flag bit a position component costs 11 bits as a delta and 20 whole.
constexpr VecCode kPositionCode{511, 10, 19, kPositionLimit};
constexpr VecCode kVelocityCode{63, 7, 13, kVelocityLimit};

void put_flag(BitWriter& w, std::uint32_t id, const QFlag& f) {
  w.write_varint(id);
  w.write_varint(f.carrier);
  // A carried flag goes without position and velocity, and the decoder must stop at the same
  // point. A flag at rest is written whole, with no delta.
  if (f.carrier != 0) return;
  for (auto v : f.position) w.write_signed(v, kPositionCode.whole_bits);
  for (auto v : f.velocity) w.write_signed(v, kVelocityCode.whole_bits);
}

// The f32 nearest to pi / 32768.
constexpr float kWireToAngle = 9.58738e-5f;

// Reduces an axis to three states: 0 for back, 1 for centre, 2 for forward. The cast cuts towards
// zero, so 0.05 gives 16.8, then 16, and counts as centre, while -0.01 gives 15.84, then 15, and
// counts as full back.
std::uint32_t axis_code(float v) {
  if (v < -1.0f) return 0;
  if (v > 1.0f) return 2;
  const int t = std::clamp(sat_cast<int>((v + 1.0f) * 16.0f), 0, 255);
  if (t == 16) return 1;
  return t > 16 ? 2 : 0;
}

// Two bits can also hold 3, which reads as centre.
float axis_value(std::uint64_t code) {
  if (code == 0) return -1.0f;
  if (code == 2) return 1.0f;
  return 0.0f;
}

// The tank step quantises a player's angles with the same count, so the decoded move steps the
// tank as the client's prediction did.
void put_angle(bv_net::bits::BitWriter& w, float angle) {
  // Keeps the low 16 bits of the step count, and a zero angle costs a single bit.
  const auto low = static_cast<std::uint16_t>(bv_game::angle::to_steps(angle));
  w.write_bool(low != 0);
  if (low != 0) w.write_bits(low, 16);
}

[[nodiscard]] bv_net::error::Decoded<float> get_angle(bv_net::bits::BitReader& r) {
  const auto present = BV_TRY(r.read_bool());
  if (!present) return 0.0f;
  const auto bits = BV_TRY(r.read_bits(16));
  const auto h = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  const float sign = h > 0 ? 1.0f : (h < 0 ? -1.0f : 0.0f);
  // The 16 bits are read as signed, so 0xFFFF is -1. The extra quarter step points away from zero:
  // a count of 2 becomes 2.25 steps, which gives 2 again whether it is later cut or rounded.
  return (static_cast<float>(h) + 0.25f * sign) * kWireToAngle;
}

}  // namespace

std::int32_t quant_position(float v) { return quant(v, 64.0f, kPositionLimit); }
std::int32_t quant_velocity(float v) { return quant(v, 32.0f, kVelocityLimit); }

// Each half holds an 11-bit value in 16 bits; HalvesRow writes just the 11.
std::uint32_t quant_turret(float yaw, float pitch) {
  return quant_unit11(yaw) | (quant_unit11(pitch) << 16);
}

// Makes a unit quaternion of the matrix and stores the index of its largest component in the top
// two bits, with the other three in ten bits each. The identity has w largest and three zeros,
// each stored as 512, which gives 0xE0080200.
std::uint32_t quant_rotation(const bv_assets::math::Mat3& m) {
  const float m00 = m.at(0, 0), m11 = m.at(1, 1), m22 = m.at(2, 2);
  std::array<float, 4> q{};  // x, y, z, w
  // The branches pick the component to solve for so that t is at least 1 for a rotation matrix,
  // which keeps the square root well away from zero.
  if (m22 <= 0.0f) {
    if (m00 >= m11) {
      const float t = 1.0f + m00 - m11 - m22, s = 0.5f / std::sqrt(t);
      q = {t * s, (m.at(1, 0) + m.at(0, 1)) * s, (m.at(0, 2) + m.at(2, 0)) * s,
           (m.at(2, 1) - m.at(1, 2)) * s};
    } else {
      const float t = 1.0f - m00 + m11 - m22, s = 0.5f / std::sqrt(t);
      q = {(m.at(1, 0) + m.at(0, 1)) * s, t * s, (m.at(2, 1) + m.at(1, 2)) * s,
           (m.at(0, 2) - m.at(2, 0)) * s};
    }
  } else if (m00 + m11 <= 0.0f) {
    const float t = 1.0f - m00 - m11 + m22, s = 0.5f / std::sqrt(t);
    q = {(m.at(0, 2) + m.at(2, 0)) * s, (m.at(2, 1) + m.at(1, 2)) * s, t * s,
         (m.at(1, 0) - m.at(0, 1)) * s};
  } else {
    const float t = 1.0f + m00 + m11 + m22, s = 0.5f / std::sqrt(t);
    q = {(m.at(2, 1) - m.at(1, 2)) * s, (m.at(0, 2) - m.at(2, 0)) * s,
         (m.at(1, 0) - m.at(0, 1)) * s, t * s};
  }
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (auto& c : q) c /= len;
  std::uint32_t largest = 0;
  for (std::uint32_t i = 1; i < 4; ++i) {
    if (std::fabs(q[i]) > std::fabs(q[largest])) largest = i;
  }
  // A quaternion and its negative are the same rotation, so the sign is chosen to make the dropped
  // component positive. The others are at most 1/sqrt(2) in size, and the factor stretches them
  // over -1 to 1.
  const float s = q[largest] < 0.0f ? -std::sqrt(2.0f) : std::sqrt(2.0f);
  std::uint32_t word = largest << 30;
  std::uint32_t shift = 20;
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (i == largest) continue;
    const float c = bv_base::convert::round_away((std::clamp(q[i] * s, -1.0f, 1.0f) + 1.0f) * 0.5f * 1023.0f);
    word |= std::min<std::uint32_t>(sat_cast<std::uint32_t>(c), 1023) << shift;
    shift -= 10;
  }
  return word;
}

float position_value(std::int32_t q) { return static_cast<float>(q) / 64.0f; }
float velocity_value(std::int32_t q) { return static_cast<float>(q) / 32.0f; }
float turret_value(std::uint32_t q11) { return static_cast<float>(q11) / 2047.0f * 2.0f - 1.0f; }

bv_assets::math::Quat rotation_value(std::uint32_t word) {
  const std::uint32_t largest = word >> 30;
  std::array<float, 4> q{};
  float sum = 0.0f;
  std::uint32_t shift = 20;
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (i == largest) continue;
    const auto c = static_cast<float>((word >> shift) & 1023u);
    q[i] = (c / 1023.0f * 2.0f - 1.0f) / std::sqrt(2.0f);
    sum += q[i] * q[i];
    shift -= 10;
  }
  // The dropped component follows from unit length. Three fields of 1023 would sum to 1.5, so the
  // maximum keeps the root from taking a negative number.
  q[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
  return {q[0], q[1], q[2], q[3]};
}

namespace {

float max_health(const bv_game::vehicle::Tank& tank) {
  return tank.params ? tank.params->damage_amount : 0.0f;
}

std::uint32_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }

// Zero means no id, so id 0 is written as 1.
std::uint32_t id_plus_one(const auto& id) {
  return id ? static_cast<std::uint32_t>(*id) + 1u : 0u;
}

std::uint32_t weapon_hash(const std::shared_ptr<const bv_game::data::ProjectileParams>& p) {
  return p ? rep::name_hash(p->name) : 0u;
}

}  // namespace

// Takes a game tank into its quantised record. kFlagBrain and the brain slot are not derived here,
// and since flags is assigned whole, whoever wants them must set them afterwards.
QTank QTank::of(const bv_game::vehicle::Tank& tank) {
  QTank q;
  for (int i = 0; i < 3; ++i) {
    q.position[i] = quant_position(tank.position[i]);
    q.velocity[i] = quant_velocity(tank.velocity[i]);
  }
  q.rotation = quant_rotation(tank.rotation);
  q.turret = quant_turret(tank.turret_yaw, tank.turret_pitch);
  if (tank.corpse) {
    // Counts in 1/32 steps, cut and not rounded: an age of 2.5 gives 80, and the ten bits end at
    // about 31.97. The clamp passes a NaN on, so the next line turns it into 0.
    const float t = std::clamp(tank.corpse_age * 32.0f, 0.0f, 1023.0f);
    q.corpse_time = static_cast<std::uint16_t>(std::isnan(t) ? 0.0f : t);
  }
  const float max = max_health(tank);
  // A tank without parameters has a maximum of 0 and gets health 0 without a division. With a
  // maximum of 200 and damage of 50 the ratio is 0.75, which is stored as 191.
  const float ratio = max > 0.0f ? std::clamp((max - tank.damage) / max, 0.0f, 1.0f) : 0.0f;
  q.health = static_cast<std::uint8_t>(
      std::clamp<std::int64_t>(sat_cast<std::int64_t>(bv_base::convert::round_away(ratio * 255.0f)), 0, 255));
  q.flags = static_cast<std::uint8_t>((tank.corpse ? kFlagCorpse : 0) |
                                      (tank.ground_contact ? kFlagSomeContact : 0) |
                                      (tank.settled ? kFlagAllContact : 0) |
                                      (tank.brain_ejected ? kFlagBrainEjected : 0));
  return q;
}

// Position, rotation, velocity and turret come from the arguments, so the caller may pass values
// other than this record's own; health, flags and corpse time come from the record.
void QTank::apply(bv_game::vehicle::Tank& tank, bv_assets::math::Vec3 pos,
                  bv_assets::math::Quat rot, bv_assets::math::Vec3 vel, float turret_yaw,
                  float turret_pitch) const {
  // Must come before velocity is overwritten below.
  tank.prev_velocity = tank.velocity;
  tank.position = pos;
  tank.rotation = bv_assets::math::to_mat3(rot);
  tank.velocity = vel;
  tank.turret_yaw = turret_yaw;
  tank.turret_pitch = turret_pitch;
  const float max = max_health(tank);
  tank.damage = max - static_cast<float>(health) / 255.0f * max;
  tank.corpse = (flags & kFlagCorpse) != 0;
  tank.ground_contact = (flags & kFlagSomeContact) != 0;
  tank.settled = (flags & kFlagAllContact) != 0;
  tank.brain_ejected = (flags & kFlagBrainEjected) != 0;
  tank.corpse_age = static_cast<float>(corpse_time) / 32.0f;
}

// The order of the words is the format. Floats come first, up to corpse_age, and finite_image
// checks exactly that stretch; a float added after them, or an integer among them, would break
// that check.
std::vector<std::uint32_t> owner_words(const bv_game::vehicle::Tank& tank) {
  std::vector<std::uint32_t> w;
  w.reserve(kOwnerWords);
  const auto vec = [&](bv_assets::math::Vec3 v) {
    for (int i = 0; i < 3; ++i) w.push_back(bits_of(v[i]));
  };
  vec(tank.position);
  vec(tank.velocity);
  vec(tank.prev_velocity);
  vec(tank.boost_velocity);
  for (const auto& c : tank.rotation.cols) vec(c);
  for (const float v : tank.spring_velocities) w.push_back(bits_of(v));
  for (const float v : tank.spring_offsets) w.push_back(bits_of(v));
  w.push_back(bits_of(tank.drive_input[0]));
  w.push_back(bits_of(tank.drive_input[1]));
  w.push_back(bits_of(tank.turret_yaw));
  w.push_back(bits_of(tank.turret_pitch));
  // Sends the health left, not the damage, so a reader needs the tank's maximum to get the damage
  // back.
  w.push_back(bits_of(max_health(tank) - tank.damage));
  w.push_back(bits_of(tank.corpse_age));
  w.push_back(static_cast<std::uint32_t>(tank.boost_ticks));
  w.push_back(static_cast<std::uint32_t>(tank.unstuck_counter));
  w.push_back((tank.ground_contact ? 1u : 0u) | (tank.settled ? 2u : 0u) |
              (tank.corpse ? 4u : 0u) | (tank.trigger_released ? 8u : 0u));
  w.push_back(static_cast<std::uint32_t>(tank.ammo));
  w.push_back(static_cast<std::uint32_t>(tank.burst_left));
  w.push_back(static_cast<std::uint32_t>(tank.shots_fired));
  w.push_back(id_plus_one(tank.current_pad));
  w.push_back(id_plus_one(tank.carried_flag));
  const auto fire = static_cast<std::uint64_t>(tank.last_fire);
  // The 64-bit fire time takes two words, low half first.
  w.push_back(static_cast<std::uint32_t>(fire));
  w.push_back(static_cast<std::uint32_t>(fire >> 32));
  w.push_back(weapon_hash(tank.weapon));
  w.push_back(weapon_hash(tank.prev_weapon));
  w.push_back(static_cast<std::uint32_t>(tank.prev_ammo));
  w.push_back(static_cast<std::uint32_t>(tank.dry_fires));
  return w;
}

namespace {

// Collects one record's bits in a fixed buffer, as BitWriter would write them.
class RecordWriter {
 public:
  // Empties the buffer it is given, because write_bits ORs into the words and needs them zero
  // beyond len.
  explicit RecordWriter(RecordCache::Bits& bits) : bits_(bits) { bits_ = {}; }
  void write_bits(std::uint64_t value, std::uint32_t n) {
    if (bits_.len + n > 64 * bits_.words.size()) bv_base::fatal("RecordWriter: record too long");
    // A shift by 64 is undefined, so a full-width value gets its own mask.
    const std::uint64_t v = value & (n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1);
    const std::uint32_t word = bits_.len / 64;
    const std::uint32_t at = bits_.len % 64;
    bits_.words[word] |= v << at;
    // Carries the bits that did not fit into the next word. Ten bits at position 60 leave four
    // here and put six there; with at zero the shift would be by 64, but then nothing spills.
    if (at != 0 && at + n > 64) bits_.words[word + 1] |= v >> (64 - at);
    bits_.len += n;
  }
  void write_bool(bool bit) { write_bits(bit ? 1 : 0, 1); }
  // The mask in write_bits keeps the low n bits of the two's complement, so -1 in 7 bits is 0x7F.
  void write_signed(std::int64_t value, std::uint32_t n) { write_bits(static_cast<std::uint64_t>(value), n); }
  // Seven bits a byte, low ones first, with the top bit set while more follow: 300 goes as 0xAC,
  // 0x02.
  void write_varint(std::uint64_t value) {
    while (value >= 0x80) {
      write_bits((value & 0x7F) | 0x80, 8);
      value >>= 7;
    }
    write_bits(value, 8);
  }

 private:
  RecordCache::Bits& bits_;
};

// operator== without a branch per field: a kept record is checked against two records for every
// tank of every client's snapshot. The eight 32-bit fields in front compare as four words.
bool same_record(const QTank& a, const QTank& b) {
  // The memcpy below takes the first 32 bytes and the four small fields are compared by name.
  // Padding at the end is left out, since its bytes may differ between equal records.
  static_assert(sizeof(QTank) == 40 && offsetof(QTank, corpse_time) == 32, "a new QTank field must be compared here");
  std::array<std::uint64_t, 4> wa{};
  std::array<std::uint64_t, 4> wb{};
  std::memcpy(wa.data(), &a, 32);
  std::memcpy(wb.data(), &b, 32);
  const std::uint64_t words = (wa[0] ^ wb[0]) | (wa[1] ^ wb[1]) | (wa[2] ^ wb[2]) | (wa[3] ^ wb[3]);
  const auto tail = static_cast<std::uint32_t>((a.corpse_time ^ b.corpse_time) | (a.health ^ b.health) |
                                               (a.flags ^ b.flags) | (a.brain ^ b.brain));
  return (words | tail) == 0;
}

// The tank record's groups in wire order; bit i of the record's 6-bit change mask announces
// row i. Each row says how its field is compared, written and read, so the encoder and the
// decoder both walk this one table and a new field is one new row.
struct VecRow {
  std::array<std::int32_t, 3> QTank::*field;
  VecCode code;

  bool changed(const QTank& q, const QTank& base) const { return q.*field != base.*field; }
  template <typename Writer>
  void put(Writer& w, const QTank& q, const QTank& base) const {
    for (int i = 0; i < 3; ++i) {
      // Taken in 64 bits, so two distant 32-bit values cannot overflow. A move from 1000 to 1100
      // gives 100 and goes as a delta; one to 2000 goes whole.
      const std::int64_t d = std::int64_t{(q.*field)[i]} - (base.*field)[i];
      const bool is_delta = d >= -code.small && d <= code.small;
      w.write_bool(is_delta);
      w.write_signed(is_delta ? d : (q.*field)[i], is_delta ? code.delta_bits : code.whole_bits);
    }
  }
  Decoded<void> get(BitReader& r, QTank& q) const {
    // On entry q still holds the baseline's value, and that is what a delta is added to.
    auto& v = q.*field;
    for (int i = 0; i < 3; ++i) {
      const bool is_delta = BV_TRY(r.read_bool());
      const auto x = BV_TRY(r.read_signed(is_delta ? code.delta_bits : code.whole_bits));
      // Wrapping keeps a hostile delta on a hostile baseline defined.
      v[i] = is_delta ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v[i]) + static_cast<std::uint32_t>(x))
                      : static_cast<std::int32_t>(x);
    }
    // Checked for deltas too, since a small step from a value at the limit can pass it.
    if (!within(v, code.limit)) return tl::unexpected(DecodeError::invalid("range"));
    return {};
  }
};

// An unsigned field of `bits` bits.
template <typename T>
struct WordRow {
  T QTank::*field;
  std::uint32_t bits;

  bool changed(const QTank& q, const QTank& base) const { return q.*field != base.*field; }
  template <typename Writer>
  void put(Writer& w, const QTank& q, const QTank&) const {
    w.write_bits(q.*field, bits);
  }
  Decoded<void> get(BitReader& r, QTank& q) const {
    q.*field = static_cast<T>(BV_TRY(r.read_bits(bits)));
    return {};
  }
};

// The turret word's two halves (yaw low, pitch high), `bits` bits each.
struct HalvesRow {
  std::uint32_t QTank::*field;
  std::uint32_t bits;

  bool changed(const QTank& q, const QTank& base) const { return q.*field != base.*field; }
  template <typename Writer>
  void put(Writer& w, const QTank& q, const QTank&) const {
    w.write_bits(q.*field & 0xFFFFu, bits);
    w.write_bits(q.*field >> 16, bits);
  }
  Decoded<void> get(BitReader& r, QTank& q) const {
    const auto low = BV_TRY(r.read_bits(bits));
    const auto high = BV_TRY(r.read_bits(bits));
    q.*field = static_cast<std::uint32_t>(low | (high << 16));
    return {};
  }
};

// The status: the flag bits, then the corpse time and the brain slot when the flags hold them.
struct StatusRow {
  bool changed(const QTank& q, const QTank& base) const {
    return q.flags != base.flags || q.corpse_time != base.corpse_time || q.brain != base.brain;
  }
  template <typename Writer>
  void put(Writer& w, const QTank& q, const QTank&) const {
    // The flags go first because the reader needs them to know which of the two optional fields
    // follow.
    w.write_bits(q.flags, 5);
    if (q.flags & kFlagCorpse) w.write_bits(q.corpse_time, 10);
    if (q.flags & kFlagBrain) w.write_bits(q.brain, 4);
  }
  Decoded<void> get(BitReader& r, QTank& q) const {
    q.flags = static_cast<std::uint8_t>(BV_TRY(r.read_bits(5)));
    // q starts as a copy of the baseline, so without these resets an old corpse time or brain slot
    // would survive a record that no longer carries one.
    q.corpse_time = 0;
    q.brain = 0;
    if (q.flags & kFlagCorpse) q.corpse_time = static_cast<std::uint16_t>(BV_TRY(r.read_bits(10)));
    if (q.flags & kFlagBrain) q.brain = static_cast<std::uint8_t>(BV_TRY(r.read_bits(4)));
    return {};
  }
};

constexpr std::tuple kTankRows{
    VecRow{&QTank::position, kPositionCode},
    WordRow<std::uint32_t>{&QTank::rotation, 32},
    VecRow{&QTank::velocity, kVelocityCode},
    HalvesRow{&QTank::turret, 11},
    WordRow<std::uint8_t>{&QTank::health, 8},
    StatusRow{},
};
constexpr std::uint32_t kTankMaskBits = std::tuple_size_v<decltype(kTankRows)>;

// The number of fields of an aggregate: the most initialisers a brace list of it takes.
struct AnyField {
  template <typename T>
  operator T() const;  // NOLINT(google-explicit-constructor): stands for any field's value
};
// Tries one more initialiser at a time until the brace list no longer compiles. For an aggregate
// of eight fields, nine are refused and the answer is 8.
template <typename T, typename... Fields>
consteval std::size_t field_count() {
  if constexpr (requires { T{Fields{}..., AnyField{}}; }) {
    return field_count<T, Fields..., AnyField>();
  } else {
    return sizeof...(Fields);
  }
}
// The rows cover position, rotation, velocity, turret and health one field each, and the status
// three (flags, corpse time, brain): a new field of QTank needs its row.
static_assert(field_count<QTank>() == 8, "a new QTank field needs its row in kTankRows");

template <typename Writer>
void write_tank(Writer& w, std::uint32_t id, const QTank& q, const QTank& base) {
  w.write_varint(id);
  // The comma fold runs the rows from left to right, so row i meets bit i. A tank whose position
  // and health changed gets 1 + 16 = 17.
  const std::uint32_t mask = std::apply(
      [&](const auto&... row) {
        std::uint32_t bit = 1, m = 0;
        ((m |= row.changed(q, base) ? bit : 0u, bit <<= 1), ...);
        return m;
      },
      kTankRows);
  w.write_bits(mask, kTankMaskBits);
  std::apply(
      [&](const auto&... row) {
        std::uint32_t bit = 1;
        ((mask & bit ? row.put(w, q, base) : void(), bit <<= 1), ...);
      },
      kTankRows);
}

}  // namespace

void put_tank(BitWriter& w, std::uint32_t id, const QTank& q, const QTank& base) { write_tank(w, id, q, base); }

// A record's bits depend on the id, the record and its baseline and nothing else, so a kept copy
// is replayed while all three match. The slot is the tank's index in the state being encoded; a
// tank that shifts to another slot is simply encoded again.
void RecordCache::put(BitWriter& w, std::size_t slot, std::uint32_t id, const QTank& q, const QTank& base) {
  if (entries_.size() <= slot) entries_.resize(slot + 1);
  Entry& e = entries_[slot];
  if (!e.set || e.id != id || !same_record(e.q, q) || !same_record(e.base, base)) {
    RecordWriter record(e.bits);
    write_tank(record, id, q, base);
    e.id = id;
    e.q = q;
    e.base = base;
    e.set = true;
  }
  // Replays the kept bits in 64-bit pieces and then the rest: 150 bits go as 64, 64 and 22.
  const std::uint32_t whole = e.bits.len / 64;
  for (std::uint32_t i = 0; i < whole; ++i) w.write_bits(e.bits.words[i], 64);
  if (e.bits.len % 64 != 0) w.write_bits(e.bits.words[whole], e.bits.len % 64);
}

// Expects the id to have been read already. Fields whose mask bit is clear keep the value of base.
Decoded<QTank> get_tank(BitReader& r, const QTank& base) {
  QTank q = base;
  const auto mask = BV_TRY(r.read_bits(kTankMaskBits));
  Decoded<void> read{};
  std::apply(
      [&](const auto&... row) {
        // Once a row fails, the later ones are skipped, so the first error is the one returned.
        std::uint32_t bit = 1;
        ((read && (mask & bit) ? void(read = row.get(r, q)) : void(), bit <<= 1), ...);
      },
      kTankRows);
  if (!read) return tl::unexpected(read.error());
  return q;
}

Decoded<SnapshotHeader> read_header(BitReader& r) {
  const auto kind = BV_TRY(r.read_bits(8));
  if (kind != kSnapshotKind) return tl::unexpected(DecodeError::invalid("not a snapshot"));
  SnapshotHeader h;
  h.seq = get_id(BV_TRY(r.read_varint()));
  h.baseline = get_id(BV_TRY(r.read_varint()));
  h.tick = get_id(BV_TRY(r.read_varint()));
  h.move_ack = get_id(BV_TRY(r.read_varint()));
  h.input_slack = static_cast<std::int32_t>(BV_TRY(r.read_signed(8)));
  h.own_tank = get_id(BV_TRY(r.read_varint()));
  const auto rounds = BV_TRY(r.read_varint());
  // Capped before the cast, so a large count cannot turn negative.
  h.rounds = static_cast<std::int32_t>(
      std::min<std::uint64_t>(rounds, std::numeric_limits<std::int32_t>::max()));
  return h;
}

// Owner, flags and removed ids are written whatever the budget; just the tank records are held to
// it. The records are tried in priority order, and a tank that is absent from the list is not sent
// even if it changed. The returned state mirrors what decoding the message against baseline
// yields, so it, and not current, describes the client afterwards.
Encoded encode(const SnapshotHeader& header, const State& current, const State& baseline,
               std::span<const std::uint32_t> priority, std::size_t budget, RecordCache* cache) {
  // Room for the whole message at the server's budget, so that it is reserved once.
  const std::size_t room = std::min<std::size_t>(budget, 2 * kSnapshotBudget) + 64;
  auto w = BitWriter::with_capacity(room);
  w.write_bits(kSnapshotKind, 8);
  w.write_varint(header.seq);
  w.write_varint(header.baseline);
  w.write_varint(header.tick);
  w.write_varint(header.move_ack);
  // Clamped to what the signed 8-bit field holds; a negative round count below goes as 0.
  w.write_signed(std::clamp(header.input_slack, -128, 127), 8);
  w.write_varint(header.own_tank);
  w.write_varint(static_cast<std::uint32_t>(std::max(header.rounds, 0)));

  put_owner(w, current.owner, baseline.owner);

  std::vector<const std::pair<std::uint32_t, QFlag>*> changed_flags;
  for (const auto& entry : current.flags) {
    const auto it = baseline.flags.find(entry.first);
    if (it == baseline.flags.end() || !(it->second == entry.second)) changed_flags.push_back(&entry);
  }
  w.write_varint(changed_flags.size());
  for (const auto* entry : changed_flags) put_flag(w, entry->first, entry->second);

  // The two states walked together in their id order: each current tank's baseline record,
  // and the baseline's tanks that are gone.
  std::vector<const QTank*> base_of(current.tanks.size(), nullptr);
  std::vector<std::uint32_t> removed;
  // Relies on both maps being in id order. With current tanks 2 and 5 and baseline tanks 1, 2 and
  // 4, removed gets 1 and 4, tank 2 finds its baseline record, and tank 5 has none.
  auto b = baseline.tanks.begin();
  std::size_t at = 0;
  for (const auto& [id, _] : current.tanks) {
    for (; b != baseline.tanks.end() && b->first < id; ++b) removed.push_back(b->first);
    if (b != baseline.tanks.end() && b->first == id) base_of[at] = &(b++)->second;
    ++at;
  }
  for (; b != baseline.tanks.end(); ++b) removed.push_back(b->first);
  // Gone flags share the list with gone tanks, and the decoder erases each id from both maps.
  // Tanks and flags must therefore not use the same id.
  for (const auto& [id, _] : baseline.flags) {
    if (!current.flags.contains(id)) removed.push_back(id);
  }
  std::sort(removed.begin(), removed.end());
  w.write_varint(removed.size());
  for (const auto id : removed) w.write_varint(id);

  Encoded out;
  out.state.owner = current.owner;
  out.state.flags = current.flags;
  // The three extra bytes are for the record count, which is written last; as a varint they hold
  // up to 2097151.
  const std::uint64_t header_bytes = (w.bit_len() + 7) / 8 + 3;
  auto records = BitWriter::with_capacity(room);
  out.sent.reserve(current.tanks.size());
  // Per tank of `current`, in its order: whether the client will hold it as it is now.
  std::vector<std::uint8_t> taken(current.tanks.size(), 0);
  for (const auto id : priority) {
    const auto cur = current.tanks.find(id);
    if (cur == current.tanks.end()) continue;
    const auto index = static_cast<std::size_t>(cur - current.tanks.begin());
    auto& took = taken[index];
    // A repeated id in the priority list is not written twice.
    if (took != 0) continue;
    const QTank* base = base_of[index];
    // The client already holds this record through the baseline, so it counts as taken and costs
    // no bits.
    if (base != nullptr && same_record(*base, cur->second)) {
      took = 1;
      continue;
    }
    // A record that does not fit the budget is taken back.
    const std::uint64_t before = records.bit_len();
    // A tank new to the client is coded against a default QTank, as decode_body does on its side.
    const QTank& from = base != nullptr ? *base : QTank{};
    if (cache != nullptr) {
      cache->put(records, index, id, cur->second, from);
    } else {
      put_tank(records, id, cur->second, from);
    }
    if (header_bytes + (records.bit_len() + 7) / 8 > budget) {
      records.truncate(before);
      // Goes on and does not stop, since a later, smaller record may still fit.
      continue;
    }
    took = 1;
    out.sent.push_back(id);
  }
  // Tanks left out, and unchanged tanks missing from the priority list, keep what the client
  // holds. In id order, so each one goes in at the end.
  out.state.tanks.reserve(current.tanks.size());
  // A changed tank that was left out keeps its baseline record here, and a new one that did not
  // fit is absent, so encoding against this state later sends it as new.
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const auto& [id, q] = *(current.tanks.begin() + static_cast<std::ptrdiff_t>(i));
    if (taken[i] != 0) {
      out.state.tanks.emplace(id, q);
    } else if (base_of[i] != nullptr) {
      out.state.tanks.emplace(id, *base_of[i]);
    }
  }

  // The count stands before the records but is known after them, which is why they were gathered
  // in a writer of their own.
  w.write_varint(out.sent.size());
  w.append(records);
  out.bytes = w.finish();
  return out;
}

namespace {

// Records of ids a decoded state did not hold gather apart and join it in one sort, so that
// a snapshot of many new ids costs no insert in the middle of the state for each.
template <typename V>
void join_new(IdMap<V>& map, const std::unordered_map<std::uint32_t, V>& added) {
  if (added.empty()) return;
  map.merge(std::vector<std::pair<std::uint32_t, V>>(added.begin(), added.end()));
}

}  // namespace

// Does not check that baseline is the state header.baseline names. A caller that must pick it by
// that number can run read_header first and decode_body on the same reader.
Decoded<std::pair<SnapshotHeader, State>> decode(std::span<const std::uint8_t> bytes,
                                                 const State& baseline) {
  BitReader r(bytes);
  auto header = BV_TRY(read_header(r));
  auto state = BV_TRY(decode_body(r, baseline));
  return std::pair{header, std::move(state)};
}

// Starts from a copy of the baseline's flags and tanks and applies the sections in wire order. The
// owner is not copied: a message without an image gives a state without one. An error part way
// returns no state, and the baseline is untouched.
Decoded<State> decode_body(BitReader& r, const State& baseline) {
  State s;
  s.flags = baseline.flags;
  s.tanks = baseline.tanks;

  if (BV_TRY(r.read_bool())) {
    Owner owner;
    owner.id = get_id(BV_TRY(r.read_varint()));
    const auto count = BV_TRY(get_section_count(r));
    const bool same = baseline.owner && baseline.owner->id == owner.id &&
                      baseline.owner->words.size() == count;
    const auto n = std::min(count, kMaxOwnerWords);
    owner.words.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint32_t word = same ? baseline.owner->words[static_cast<std::size_t>(i)] : 0u;
      if (BV_TRY(r.read_bool())) {
        const auto k = static_cast<std::uint32_t>(BV_TRY(r.read_bits(5)));
        // Reads k + 1 bits, the counterpart of put_owner; XOR with the baseline's word restores
        // the value.
        word ^= static_cast<std::uint32_t>(BV_TRY(r.read_bits(k + 1)));
      }
      owner.words.push_back(word);
    }
    if (!finite_image(owner.words)) return tl::unexpected(DecodeError::invalid("range"));
    s.owner = std::move(owner);
  }

  const auto flags = BV_TRY(get_section_count(r));
  std::unordered_map<std::uint32_t, QFlag> new_flags;
  for (std::uint64_t i = 0; i < flags; ++i) {
    const auto id = get_id(BV_TRY(r.read_varint()));
    QFlag f;
    f.carrier = get_id(BV_TRY(r.read_varint()));
    if (f.carrier == 0) {
      for (auto& v : f.position) v = static_cast<std::int32_t>(BV_TRY(r.read_signed(kPositionCode.whole_bits)));
      for (auto& v : f.velocity) v = static_cast<std::int32_t>(BV_TRY(r.read_signed(kVelocityCode.whole_bits)));
      if (!within(f.position, kPositionLimit) || !within(f.velocity, kVelocityLimit)) {
        return tl::unexpected(DecodeError::invalid("range"));
      }
    }
    // Known flags are overwritten in place; an id that comes twice keeps its last record.
    if (const auto it = s.flags.find(id); it != s.flags.end()) {
      it->second = f;
    } else {
      new_flags[id] = f;
    }
  }
  join_new(s.flags, new_flags);

  const auto removed = BV_TRY(get_section_count(r));
  std::vector<std::uint32_t> gone;
  for (std::uint64_t i = 0; i < removed; ++i) gone.push_back(get_id(BV_TRY(r.read_varint())));
  // Sorted here because erase_sorted needs rising ids, and the message's order is not relied on.
  std::sort(gone.begin(), gone.end());
  // Done before the tank records are read, so an id both removed and sent again starts from a
  // default record and not from its old one.
  s.tanks.erase_sorted(gone);
  s.flags.erase_sorted(gone);

  const auto tanks = BV_TRY(get_section_count(r));
  std::unordered_map<std::uint32_t, QTank> new_tanks;
  for (std::uint64_t i = 0; i < tanks; ++i) {
    const auto id = get_id(BV_TRY(r.read_varint()));
    if (const auto it = s.tanks.find(id); it != s.tanks.end()) {
      // The tank's present record serves as the base, so a second record for the same id builds on
      // the first.
      it->second = BV_TRY(get_tank(r, it->second));
    } else {
      const auto added = new_tanks.find(id);
      // The same holds for a new id: its first record starts from a default QTank and a repeat
      // starts from the one just decoded.
      new_tanks[id] = BV_TRY(get_tank(r, added != new_tanks.end() ? added->second : QTank{}));
    }
  }
  join_new(s.tanks, new_tanks);
  return s;
}

// A move with both angles zero takes 7 bits, and one with both set takes 39. Trigger 0 is the one
// trigger written.
void NetMove::encode(bv_net::bits::BitWriter& w) const {
  w.write_bits(axis_code(x), 2);
  w.write_bits(axis_code(y), 2);
  put_angle(w, yaw);
  put_angle(w, pitch);
  w.write_bool(triggers[0]);
}

// The reads must keep the order of encode, since the fields carry no tags.
bv_net::error::Decoded<NetMove> NetMove::decode(bv_net::bits::BitReader& r) {
  NetMove m;
  const auto x = BV_TRY(r.read_bits(2));
  const auto y = BV_TRY(r.read_bits(2));
  const auto yaw = BV_TRY(get_angle(r));
  const auto pitch = BV_TRY(get_angle(r));
  const auto fire = BV_TRY(r.read_bool());
  m.x = axis_value(x);
  m.y = axis_value(y);
  m.yaw = yaw;
  m.pitch = pitch;
  m.triggers[0] = fire;
  return m;
}

}  // namespace bv_netgame::snapshot
