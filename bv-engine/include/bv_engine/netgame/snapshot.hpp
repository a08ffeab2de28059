// Wire forms of the network session. NetMove: one tank move as a client sends it to the server.
//
// Bits, in order: turn and throttle as 2-bit axis codes (0: -1, 1: 0, 2: +1), aim yaw and aim
// pitch each as a presence bit plus 16 bits of angle * 32768 / pi when non-zero, and the fire
// bit. The other fields of the move do not travel and decode as 0.
#pragma once

#include <array>

#include "bv_net/bits.hpp"
#include "bv_net/error.hpp"

namespace bv_engine::netgame::snapshot {

struct NetMove {
  float x = 0.0f;      // turn: right minus left
  float y = 0.0f;      // throttle: forward minus backward
  float z = 0.0f;      // not sent
  float yaw = 0.0f;    // aim yaw, radians
  float pitch = 0.0f;  // aim pitch, radians
  float roll = 0.0f;   // not sent
  std::array<bool, 6> triggers{};  // trigger 0 is fire; the others are not sent

  void encode(bv_net::bits::BitWriter& w) const;
  [[nodiscard]] static bv_net::error::Decoded<NetMove> decode(bv_net::bits::BitReader& r);

  // Field by field; floats compare as numbers, so a NaN field is unequal to everything.
  friend bool operator==(const NetMove&, const NetMove&) = default;
};

}  // namespace bv_engine::netgame::snapshot
