/*
 * Packs single replication records, such as tanks, flags, pads, shots and impacts, into bits and
 * reads them back. encode visits the record with Encoder, which writes an 8-bit tag and then the
 * fields; decode switches on that tag and reads the same fields in the same order and widths.
 * Positions, velocities and directions travel as scaled integers, so the receiver gets rounded
 * values. Existence records carry names as text, while projectile, explosion and firing records
 * carry a 32-bit key made by def_key. lane_of picks the delivery lane from the record type alone.
 */
#include "bv_netgame/rep.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "bv_base/convert.hpp"
#include "bv_base/hash.hpp"
#include "bv_base/result.hpp"
#include "bv_base/text.hpp"
#include "bv_net/msg.hpp"

namespace bv_netgame::rep {

namespace {

using bv_base::convert::sat_cast;
using bv_net::bits::BitReader;
using bv_net::bits::BitWriter;
using bv_net::error::DecodeError;
using bv_net::error::Decoded;
using bv_net::msg::get_str;
using bv_net::msg::put_str;

// Wire tags; Fired goes as 16 with a weapon and as 10 without.
enum Tag : std::uint8_t {
  // Values follow from position, so a new tag belongs at the end; one inserted earlier would
  // renumber those after it and peers with the old numbering would misread them.
  kTank = 0, kTankGone, kFlag, kFlagGone, kPad, kPadGone, kWeapon, kProjectile, kBounced,
  kExploded, kFiredBare, kDryFired, kCollided, kPowerUpSwitched, kPadUsed, kVolcanoErupted,
  kFiredWeapon, kThreadPlayed,
};

// Rounds to the nearest step and then clamps. At scale 64, 1.51 becomes 96.64, is sent as 97 and
// decodes as 1.515625.
std::int64_t quant(float v, float scale, std::int64_t limit) {
  return std::clamp<std::int64_t>(sat_cast<std::int64_t>(std::round(v * scale)), -limit, limit);
}

// The limit has to fit the signed width: 21 bits hold up to 1048575 and 14 bits up to 8191.
void put_q(BitWriter& w, Vec3 v, float scale, std::int64_t limit, std::uint32_t bits) {
  for (int i = 0; i < 3; ++i) w.write_signed(quant(v[i], scale, limit), bits);
}

// Maps -1..1 onto -127..127, so 1 and -1 survive exactly while 0.5 becomes 64 and decodes as about
// 0.504. get_q with 8 bits and scale 127 reverses it.
void put_dir(BitWriter& w, Vec3 v) {
  for (int i = 0; i < 3; ++i) {
    w.write_signed(sat_cast<std::int64_t>(std::round(std::clamp(v[i], -1.0f, 1.0f) * 127.0f)), 8);
  }
}

void put_f(BitWriter& w, float v) { w.write_bits(std::bit_cast<std::uint32_t>(v), 32); }

// Two bits name the kind and an id or index follows for kinds 1 and 2. Kind 0, for no target, ends
// there; get_hit mirrors this.
void put_hit(BitWriter& w, const Hit& hit) {
  if (const auto* t = std::get_if<HitTank>(&hit)) {
    w.write_bits(1, 2);
    w.write_varint(t->id);
  } else if (const auto* s = std::get_if<HitStatic>(&hit)) {
    w.write_bits(2, 2);
    w.write_varint(s->index);
  } else {
    w.write_bits(0, 2);
  }
}

[[nodiscard]] Decoded<float> get_f(BitReader& r) {
  const auto bits = BV_TRY(r.read_bits(32));
  return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
}

// Takes the width before the scale, the reverse of put_q. Both must equal the values used in
// writing, since neither is on the wire.
[[nodiscard]] Decoded<Vec3> get_q(BitReader& r, std::uint32_t bits, float scale) {
  Vec3 v;
  for (int i = 0; i < 3; ++i) v[i] = static_cast<float>(BV_TRY(r.read_signed(bits))) / scale;
  return v;
}

// Each overload writes its own tag, because one record type, Fired, chooses between two.
struct Encoder {
  BitWriter& w;
  void tag(Tag t) { w.write_bits(t, 8); }
  void operator()(const Tank& x) {
    tag(kTank);
    w.write_varint(x.id);
    put_str(w, x.def);
    put_str(w, x.player);
    // The cast keeps the bit pattern of a negative team: -1 goes as 0xFFFFFFFF and decode casts it
    // back to -1.
    w.write_bits(static_cast<std::uint32_t>(x.team), 32);
  }
  void operator()(const TankGone& x) { tag(kTankGone), w.write_varint(x.id); }
  void operator()(const Flag& x) {
    tag(kFlag);
    w.write_varint(x.id);
    put_str(w, x.def);
  }
  void operator()(const FlagGone& x) { tag(kFlagGone), w.write_varint(x.id); }
  void operator()(const Pad& x) {
    tag(kPad);
    w.write_varint(x.id);
    put_str(w, x.class_name);
    put_str(w, x.def);
    // No length is sent; the reader loops over an array of the same size.
    for (const float f : x.transform) put_f(w, f);
    w.write_bool(x.on);
    w.write_bits(x.count, 8);
  }
  void operator()(const PadGone& x) { tag(kPadGone), w.write_varint(x.id); }
  void operator()(const Weapon& x) {
    tag(kWeapon);
    w.write_varint(x.tank);
    put_str(w, x.def);
  }
  void operator()(const Projectile& x) {
    tag(kProjectile);
    w.write_varint(x.id);
    put_db(w, x.def);
    // Steps of 1/64 reach about 16383.98 either way; anything farther out is pinned to that edge.
    put_q(w, x.position, 64.0f, 1048575, 21);
    // Steps of 1/32 reach about 255.97 per axis.
    put_q(w, x.velocity, 32.0f, 8191, 14);
    w.write_varint(x.shooter);
    w.write_varint(x.shot);
    w.write_bool(x.brain.has_value());
    if (x.brain) put_str(w, *x.brain);
  }
  void operator()(const Bounced& x) {
    tag(kBounced);
    w.write_varint(x.id);
    put_q(w, x.position, 64.0f, 1048575, 21);
    put_q(w, x.velocity, 32.0f, 8191, 14);
  }
  void operator()(const Exploded& x) {
    tag(kExploded);
    w.write_varint(x.id);
    put_db(w, x.def);
    put_q(w, x.position, 64.0f, 1048575, 21);
    put_dir(w, x.direction);
    put_hit(w, x.hit);
    w.write_varint(x.shooter);
  }
  void operator()(const Fired& x) {
    // The tag doubles as the presence flag, so a bare shot costs no extra bit.
    tag(x.weapon.empty() ? kFiredBare : kFiredWeapon);
    w.write_varint(x.tank);
    if (!x.weapon.empty()) put_db(w, x.weapon);
  }
  void operator()(const DryFired& x) { tag(kDryFired), w.write_varint(x.tank); }
  void operator()(const Collided& x) {
    tag(kCollided);
    w.write_varint(x.tank);
    put_hit(w, x.hit);
    // Speed goes in quarter steps: 3.3 becomes 13.2, is sent as 13 and reads back as 3.25. The cap
    // of 255 gives at most 1020, which fits 10 bits.
    w.write_bits(static_cast<std::uint64_t>(sat_cast<std::int64_t>(
                     std::round(std::clamp(x.speed, 0.0f, 255.0f) * 4.0f))),
                 10);
  }
  void operator()(const PowerUpSwitched& x) {
    tag(kPowerUpSwitched);
    w.write_varint(x.pad);
    w.write_bool(x.on);
  }
  void operator()(const PadUsed& x) {
    tag(kPadUsed);
    w.write_varint(x.pad);
    w.write_varint(x.tank);
  }
  void operator()(const VolcanoErupted& x) {
    tag(kVolcanoErupted);
    w.write_varint(x.pad);
    w.write_varint(x.value);
  }
  void operator()(const ThreadPlayed& x) {
    tag(kThreadPlayed);
    w.write_varint(x.pad);
    // Clamped rather than cut to its low byte, so 300 arrives as 255 and not as 44.
    w.write_bits(std::min<std::uint32_t>(x.thread, 255), 8);
    put_f(w, x.value);
  }
};

}  // namespace

// Lowercases ASCII letters before hashing, so names that differ just in case share a key. An empty
// name gives the starting offset itself.
std::uint32_t name_hash(std::string_view name) {
  std::uint32_t h = bv_base::hash::kFnv32Offset;
  for (const char c : name) {
    h = bv_base::hash::fnv1a32_byte(h, static_cast<std::uint8_t>(bv_base::text::ascii_lower(c)));
  }
  return h;
}

// Turns a name into its wire key. A name of the form "#" plus hex digits is taken as the key
// itself, so the text get_db returns maps back to the same number: "#0000002a" gives 42.
// Everything else is hashed.
std::uint32_t def_key(std::string_view name) {
  if (name.size() > 1 && name[0] == '#') {
    auto digits = name.substr(1);
    // std::from_chars does not accept a leading plus sign, so it is removed by hand.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    std::uint64_t v = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, v, 16);
    // The digits must be consumed to the end and fit 32 bits; "#12xy" and "#100000000" therefore
    // fall through and are hashed whole, with their "#".
    if (!digits.empty() && ec == std::errc{} && ptr == end && v <= 0xFFFFFFFFu) {
      return static_cast<std::uint32_t>(v);
    }
  }
  return name_hash(name);
}

void put_db(BitWriter& w, std::string_view name) { w.write_bits(def_key(name), 32); }

// Rejects values over 32 bits instead of cutting them, since 4294967297 would otherwise pass for
// id 1. Shot numbers and volcano values are read through it too.
Decoded<std::uint32_t> id(BitReader& r) {
  const auto v = BV_TRY(r.read_varint());
  if (v > 0xFFFFFFFFu) return tl::unexpected(DecodeError::invalid("id"));
  return static_cast<std::uint32_t>(v);
}

Decoded<std::string> get_db(BitReader& r) {
  const auto v = BV_TRY(r.read_bits(32));
  char buf[12];
  // The original name cannot be recovered from the key, so the receiver gets this text in its
  // place. With "#", eight digits and the terminator it needs 10 of the 12 bytes.
  std::snprintf(buf, sizeof buf, "#%08x", static_cast<unsigned>(v));
  return std::string(buf);
}

Decoded<Hit> get_hit(BitReader& r) {
  const auto kind = BV_TRY(r.read_bits(2));
  switch (kind) {
    case 0:
      return Hit{};
    case 1:
      return Hit{HitTank{BV_TRY(id(r))}};
    case 2:
      return Hit{HitStatic{BV_TRY(id(r))}};
    default:
      return tl::unexpected(DecodeError::invalid("hit kind"));
  }
}

bv_net::conn::Lane lane_of(const Rep& rep) {
  using bv_net::conn::Lane;
  return std::visit(
      [](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        // These records add, change or remove lasting state, where order matters: a TankGone
        // overtaken by an older Tank would leave the tank in place. The rest are sent unordered,
        // and so is a new type unless it is listed here.
        constexpr bool state = std::is_same_v<T, Tank> || std::is_same_v<T, TankGone> || std::is_same_v<T, Flag> ||
                               std::is_same_v<T, FlagGone> || std::is_same_v<T, Pad> || std::is_same_v<T, PadGone> ||
                               std::is_same_v<T, Weapon>;
        return state ? Lane::ReliableOrdered : Lane::ReliableUnordered;
      },
      rep);
}

void encode(const Rep& rep, BitWriter& w) { std::visit(Encoder{w}, rep); }

Decoded<Rep> decode(BitReader& r) {
  const auto tag = static_cast<std::uint8_t>(BV_TRY(r.read_bits(8)));
  switch (tag) {
    case kTank: {
      Tank x;
      x.id = BV_TRY(id(r));
      x.def = BV_TRY(get_str(r));
      x.player = BV_TRY(get_str(r));
      x.team = static_cast<std::int32_t>(static_cast<std::uint32_t>(BV_TRY(r.read_bits(32))));
      return x;
    }
    case kTankGone:
      return TankGone{BV_TRY(id(r))};
    case kFlag: {
      Flag x;
      x.id = BV_TRY(id(r));
      x.def = BV_TRY(get_str(r));
      return x;
    }
    case kFlagGone:
      return FlagGone{BV_TRY(id(r))};
    case kPad: {
      Pad x;
      x.id = BV_TRY(id(r));
      x.class_name = BV_TRY(get_str(r));
      x.def = BV_TRY(get_str(r));
      for (auto& f : x.transform) f = BV_TRY(get_f(r));
      x.on = BV_TRY(r.read_bool());
      x.count = static_cast<std::uint8_t>(BV_TRY(r.read_bits(8)));
      return x;
    }
    case kPadGone:
      return PadGone{BV_TRY(id(r))};
    case kWeapon: {
      Weapon x;
      x.tank = BV_TRY(id(r));
      x.def = BV_TRY(get_str(r));
      return x;
    }
    case kProjectile: {
      Projectile x;
      x.id = BV_TRY(id(r));
      x.def = BV_TRY(get_db(r));
      x.position = BV_TRY(get_q(r, 21, 64.0f));
      x.velocity = BV_TRY(get_q(r, 14, 32.0f));
      x.shooter = BV_TRY(id(r));
      x.shot = BV_TRY(id(r));
      if (BV_TRY(r.read_bool())) x.brain = BV_TRY(get_str(r));
      return x;
    }
    case kBounced: {
      Bounced x;
      x.id = BV_TRY(id(r));
      x.position = BV_TRY(get_q(r, 21, 64.0f));
      x.velocity = BV_TRY(get_q(r, 14, 32.0f));
      return x;
    }
    case kExploded: {
      Exploded x;
      x.id = BV_TRY(id(r));
      x.def = BV_TRY(get_db(r));
      x.position = BV_TRY(get_q(r, 21, 64.0f));
      x.direction = BV_TRY(get_q(r, 8, 127.0f));
      x.hit = BV_TRY(get_hit(r));
      x.shooter = BV_TRY(id(r));
      return x;
    }
    case kFiredBare: {
      Fired x;
      x.tank = BV_TRY(id(r));
      return x;
    }
    case kFiredWeapon: {
      Fired x;
      x.tank = BV_TRY(id(r));
      x.weapon = BV_TRY(get_db(r));
      return x;
    }
    case kDryFired:
      return DryFired{BV_TRY(id(r))};
    case kCollided: {
      Collided x;
      x.tank = BV_TRY(id(r));
      x.hit = BV_TRY(get_hit(r));
      x.speed = static_cast<float>(BV_TRY(r.read_bits(10))) * 0.25f;
      return x;
    }
    case kPowerUpSwitched: {
      PowerUpSwitched x;
      x.pad = BV_TRY(id(r));
      x.on = BV_TRY(r.read_bool());
      return x;
    }
    case kPadUsed: {
      PadUsed x;
      x.pad = BV_TRY(id(r));
      x.tank = BV_TRY(id(r));
      return x;
    }
    case kVolcanoErupted: {
      VolcanoErupted x;
      x.pad = BV_TRY(id(r));
      x.value = BV_TRY(id(r));
      return x;
    }
    case kThreadPlayed: {
      ThreadPlayed x;
      x.pad = BV_TRY(id(r));
      x.thread = static_cast<std::uint32_t>(BV_TRY(r.read_bits(8)));
      x.value = BV_TRY(get_f(r));
      return x;
    }
    default:
      return tl::unexpected(DecodeError::unknown_kind(tag));
  }
}

}  // namespace bv_netgame::rep
