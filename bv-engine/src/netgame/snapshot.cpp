/*
 * Packs a move into a few bits and reads it back. The axes become two-bit codes and so come back
 * as -1, 0 or 1; a zero angle costs one bit and other angles 17. encode and decode must handle the
 * fields in the same order, since nothing in the stream names them.
 */
#include "bv_engine/netgame/snapshot.hpp"

#include <algorithm>
#include <cstdint>

#include "bv_base/convert.hpp"
#include "bv_base/result.hpp"
#include "bv_game/angle.hpp"

namespace bv_engine::netgame::snapshot {

namespace {

using bv_base::convert::sat_cast;

// The f32 nearest to pi / 32768.
constexpr float kWireToAngle = 9.58738e-5f;

std::uint32_t axis_code(float v) {
  if (v < -1.0f) return 0;
  if (v > 1.0f) return 2;
  const int t = std::clamp(sat_cast<int>((v + 1.0f) * 16.0f), 0, 255);
  // Zero sits in the step from 0 to 0.0625: 0.03 gives t = 16 and code 1, 0.5 gives 24 and code 2,
  // -0.5 gives 8 and code 0.
  if (t == 16) return 1;
  return t > 16 ? 2 : 0;
}

float axis_value(std::uint64_t code) {
  if (code == 0) return -1.0f;
  if (code == 2) return 1.0f;
  return 0.0f;
}

// The tank step quantises a player's angles with the same count, so the decoded move steps the
// tank as the client's prediction did.
void put_angle(bv_net::bits::BitWriter& w, float angle) {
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
  // The quarter step moves the angle off the step's edge, away from zero, so truncating or
  // rounding gives h back: h = 3 decodes to 3.25 steps.
  return (static_cast<float>(h) + 0.25f * sign) * kWireToAngle;
}

}  // namespace

void NetMove::encode(bv_net::bits::BitWriter& w) const {
  w.write_bits(axis_code(x), 2);
  w.write_bits(axis_code(y), 2);
  put_angle(w, yaw);
  put_angle(w, pitch);
  w.write_bool(triggers[0]);
}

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

}  // namespace bv_engine::netgame::snapshot
