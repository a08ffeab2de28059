// Replicated object records: what a server tells a client beyond the snapshot. Existence and
// identity of tanks, flags and pads, the receiving player's weapon, and the one-off happenings
// of a step (projectiles launched, bounced and exploded, shots, collisions, pad activity).
//
// Each record is an 8-bit tag and its fields. Field forms: id = varint that must fit 32 bits;
// str = varint byte length and the bytes; pos21 = per axis signed 21 of v x 64; vel14 = per axis
// signed 14 of v x 32; dir8 = per axis signed 8 of v x 127; amount10 = 10 bits of v x 4; db =
// 32-bit definition key, read back as "#" and 8 lowercase hex digits; hit = 2 bits kind (0
// nothing, 1 tank id, 2 static shape index) and the id; floats travel as their 32-bit patterns.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bv_assets/math.hpp"
#include "bv_net/bits.hpp"
#include "bv_net/conn.hpp"
#include "bv_net/error.hpp"

namespace bv_netgame::rep {

using bv_assets::math::Vec3;

// An entity or client id as the records carry it.
constexpr std::uint32_t wire_id(auto id) { return static_cast<std::uint32_t>(id); }

// What a projectile or a moving tank met: nothing (terrain), a tank, or a static shape.
struct HitTank {
  std::uint32_t id = 0;
  friend bool operator==(const HitTank&, const HitTank&) = default;
};
struct HitStatic {
  std::uint32_t index = 0;
  friend bool operator==(const HitStatic&, const HitStatic&) = default;
};
using Hit = std::variant<std::monostate, HitTank, HitStatic>;

struct Tank {
  std::uint32_t id = 0;
  std::string def;
  std::string player;
  std::int32_t team = 0;
  friend bool operator==(const Tank&, const Tank&) = default;
};
struct TankGone {
  std::uint32_t id = 0;
  friend bool operator==(const TankGone&, const TankGone&) = default;
};
struct Flag {
  std::uint32_t id = 0;
  std::string def;
  friend bool operator==(const Flag&, const Flag&) = default;
};
struct FlagGone {
  std::uint32_t id = 0;
  friend bool operator==(const FlagGone&, const FlagGone&) = default;
};
struct Pad {
  std::uint32_t id = 0;
  std::string class_name;  // "PowerUp", "Boost" or "Volcano"
  std::string def;
  std::array<float, 12> transform{};  // three basis columns, then the translation
  bool on = false;
  std::uint8_t count = 0;
  friend bool operator==(const Pad&, const Pad&) = default;
};
struct PadGone {
  std::uint32_t id = 0;
  friend bool operator==(const PadGone&, const PadGone&) = default;
};
struct Weapon {
  std::uint32_t tank = 0;
  std::string def;  // empty without a special weapon
  friend bool operator==(const Weapon&, const Weapon&) = default;
};
struct Projectile {
  std::uint32_t id = 0;
  std::string def;  // sent as a definition key
  Vec3 position;
  Vec3 velocity;
  std::uint32_t shooter = 0;  // 0 = none
  std::uint32_t shot = 0;     // 0 = none
  std::optional<std::string> brain;
  friend bool operator==(const Projectile&, const Projectile&) = default;
};
struct Bounced {
  std::uint32_t id = 0;
  Vec3 position;
  Vec3 velocity;
  friend bool operator==(const Bounced&, const Bounced&) = default;
};
struct Exploded {
  std::uint32_t id = 0;
  std::string def;  // sent as a definition key
  Vec3 position;
  Vec3 direction;
  Hit hit;
  std::uint32_t shooter = 0;
  friend bool operator==(const Exploded&, const Exploded&) = default;
};
struct Fired {
  std::uint32_t tank = 0;
  std::string weapon;  // sent as a definition key; empty: no weapon field at all
  friend bool operator==(const Fired&, const Fired&) = default;
};
struct DryFired {
  std::uint32_t tank = 0;
  friend bool operator==(const DryFired&, const DryFired&) = default;
};
struct Collided {
  std::uint32_t tank = 0;
  Hit hit;
  float speed = 0.0f;  // 0..255 in steps of 0.25
  friend bool operator==(const Collided&, const Collided&) = default;
};
struct PowerUpSwitched {
  std::uint32_t pad = 0;
  bool on = false;
  friend bool operator==(const PowerUpSwitched&, const PowerUpSwitched&) = default;
};
struct PadUsed {
  std::uint32_t pad = 0;
  std::uint32_t tank = 0;
  friend bool operator==(const PadUsed&, const PadUsed&) = default;
};
struct VolcanoErupted {
  std::uint32_t pad = 0;
  std::uint32_t value = 0;
  friend bool operator==(const VolcanoErupted&, const VolcanoErupted&) = default;
};
struct ThreadPlayed {
  std::uint32_t pad = 0;
  std::uint32_t thread = 0;  // sent clamped to 255
  float value = 0.0f;
  friend bool operator==(const ThreadPlayed&, const ThreadPlayed&) = default;
};

using Rep = std::variant<Tank, TankGone, Flag, FlagGone, Pad, PadGone, Weapon, Projectile, Bounced,
                         Exploded, Fired, DryFired, Collided, PowerUpSwitched, PadUsed,
                         VolcanoErupted, ThreadPlayed>;

// The lane a record travels in: the state of tanks, flags, pads and the weapon in order (a later
// record of one object supersedes an earlier one), the happenings of a step unordered (each
// stands alone and is stamped with its own tick).
bv_net::conn::Lane lane_of(const Rep& rep);

void encode(const Rep& rep, bv_net::bits::BitWriter& w);
// Tags 18 to 255 fail as an unknown kind carrying the tag; an id of 2^32 or more fails "id"; a
// hit kind of 3 fails "hit kind".
[[nodiscard]] bv_net::error::Decoded<Rep> decode(bv_net::bits::BitReader& r);

// FNV-1a 32-bit hash of the name with ASCII letters lower-cased.
std::uint32_t name_hash(std::string_view name);
// The 32-bit key of a definition name: "#" and hex digits (an optional "+" after the "#") that
// fit 32 bits give that number, any other name its name_hash.
std::uint32_t def_key(std::string_view name);
void put_db(bv_net::bits::BitWriter& w, std::string_view name);
[[nodiscard]] bv_net::error::Decoded<std::uint32_t> id(bv_net::bits::BitReader& r);
[[nodiscard]] bv_net::error::Decoded<std::string> get_db(bv_net::bits::BitReader& r);
[[nodiscard]] bv_net::error::Decoded<Hit> get_hit(bv_net::bits::BitReader& r);

}  // namespace bv_netgame::rep
