// Wire forms of the network session: the per-client snapshot of tanks, flags and the player's
// own tank, and NetMove, one tank move as a client sends it to the server.
//
// Snapshot, one bit stream padded to a whole byte: the header (kind byte 1, varints seq,
// baseline, tick, move_ack, signed 8 input_slack, varints own_tank and rounds); the owner
// section (presence bit, varint id, varint word count, per word a changed bit and, when set,
// 5 bits k and the k + 1 low bits of the XOR with the baseline word); the changed flags
// (varint count; per flag varint id, varint carrier and, when not carried, position as 3 x
// signed 19 and velocity as 3 x signed 13); the removed ids (varint count, varints); the tank
// records (varint count; per record varint id, 6-bit change mask and the changed groups, small
// position and velocity changes as deltas). Tank records are rationed to a byte budget.
//
// NetMove
// Bits, in order: turn and throttle as 2-bit axis codes (0: -1, 1: 0, 2: +1), aim yaw and aim
// pitch each as a presence bit plus 16 bits of angle * 32768 / pi when non-zero, and the fire
// bit. The other fields of the move do not travel and decode as 0.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bv_assets/math.hpp"
#include "bv_base/fatal.hpp"

#include "bv_game/vehicle.hpp"
#include "bv_net/bits.hpp"
#include "bv_net/error.hpp"

namespace bv_netgame::snapshot {

// The leading byte of a snapshot message; a client's move message leads with
// replicate::kInputKind, so the unreliable lane tells the two apart by it.
inline constexpr std::uint8_t kSnapshotKind = 1;

// Quantisation: rounding half away from zero, NaN gives 0, out-of-range values are clamped.
std::int32_t quant_position(float v);  // units of 1/64, -262143..262143
std::int32_t quant_velocity(float v);  // units of 1/32, -4095..4095
// Yaw in the low 16 bits, pitch in the high 16 bits, each normalised -1..1 mapped to 0..2047.
std::uint32_t quant_turret(float yaw, float pitch);
// Smallest-three unit quaternion: index of the largest component in the top 2 bits, the other
// three as 10-bit fields (first one highest), scaled by sqrt(2) and signed so that the largest
// component is not negative.
std::uint32_t quant_rotation(const bv_assets::math::Mat3& m);
float position_value(std::int32_t q);
float velocity_value(std::int32_t q);
float turret_value(std::uint32_t q11);
bv_assets::math::Quat rotation_value(std::uint32_t word);

struct QTank {
  std::array<std::int32_t, 3> position{};
  std::uint32_t rotation = 0;
  std::array<std::int32_t, 3> velocity{};
  std::uint32_t turret = 0;
  std::uint16_t corpse_time = 0;  // corpse age x 32, 0..1023, only while a corpse
  std::uint8_t health = 0;
  std::uint8_t flags = 0;  // bit 0 corpse, 1 some ground contact, 2 all, 3 brain ejected, 4 brain
  std::uint8_t brain = 0;  // 0..15 when flags bit 4
  friend bool operator==(const QTank&, const QTank&) = default;

  // A world tank quantised. Health is the part of the tank type's damage_amount not yet taken
  // as damage. The simulation keeps no brain slot, so bit 4 and `brain` stay 0.
  static QTank of(const bv_game::vehicle::Tank& tank);
  // Writes a received state into a world tank; the caller gives the continuous fields already
  // converted back (and possibly interpolated). The previous velocity takes the current one;
  // damage is set back from health, and corpse, contact and brain-ejected from the flags.
  void apply(bv_game::vehicle::Tank& tank, bv_assets::math::Vec3 position,
             bv_assets::math::Quat rotation, bv_assets::math::Vec3 velocity, float turret_yaw,
             float turret_pitch) const;
};

inline constexpr std::uint8_t kFlagCorpse = 1;
inline constexpr std::uint8_t kFlagSomeContact = 2;
inline constexpr std::uint8_t kFlagAllContact = 4;
inline constexpr std::uint8_t kFlagBrainEjected = 8;
inline constexpr std::uint8_t kFlagBrain = 16;

struct QFlag {
  std::uint32_t carrier = 0;  // 0 when not carried; a carried flag's motion does not travel
  std::array<std::int32_t, 3> position{};
  std::array<std::int32_t, 3> velocity{};
  friend bool operator==(const QFlag&, const QFlag&) = default;
};

// The exact image of the receiving player's own tank.
struct Owner {
  std::uint32_t id = 0;
  std::vector<std::uint32_t> words;
  friend bool operator==(const Owner&, const Owner&) = default;
};

// Records by id, held in ascending id order in one array. Every client's snapshot copies,
// keeps and looks up a whole state each tick; a node per record would make each of those an
// allocation. Lookups are binary searches; an insert below the highest id moves the ones above.
template <typename V>
class IdMap {
 public:
  using value_type = std::pair<std::uint32_t, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(std::size_t n) { items_.reserve(n); }

  iterator find(std::uint32_t id) {
    const auto it = lower(id);
    return it != items_.end() && it->first == id ? it : items_.end();
  }
  const_iterator find(std::uint32_t id) const {
    const auto it = lower(id);
    return it != items_.end() && it->first == id ? it : items_.end();
  }
  bool contains(std::uint32_t id) const { return find(id) != end(); }
  // The record of an id that must be present.
  const V& at(std::uint32_t id) const {
    const auto it = find(id);
    if (it == end()) bv_base::fatal("IdMap::at: no record of this id");
    return it->second;
  }
  V& at(std::uint32_t id) { return const_cast<V&>(std::as_const(*this).at(id)); }
  V& operator[](std::uint32_t id) { return emplace(id, V{}).first->second; }
  // Inserts when the id is absent; the held record is kept otherwise.
  std::pair<iterator, bool> emplace(std::uint32_t id, const V& value) {
    if (items_.empty() || items_.back().first < id) {
      items_.emplace_back(id, value);
      return {items_.end() - 1, true};
    }
    const auto it = lower(id);
    if (it != items_.end() && it->first == id) return {it, false};
    return {items_.emplace(it, id, value), true};
  }
  std::size_t erase(std::uint32_t id) {
    const auto it = find(id);
    if (it == end()) return 0;
    items_.erase(it);
    return 1;
  }
  // Drops every record whose id `gone` holds; `gone` is sorted.
  void erase_sorted(std::span<const std::uint32_t> gone) {
    std::erase_if(items_, [&](const value_type& e) { return std::binary_search(gone.begin(), gone.end(), e.first); });
  }
  // Joins records of ids not held here, in any order and each id once.
  void merge(std::vector<value_type> added) {
    items_.insert(items_.end(), added.begin(), added.end());
    std::sort(items_.begin(), items_.end(), [](const value_type& a, const value_type& b) { return a.first < b.first; });
  }

  friend bool operator==(const IdMap&, const IdMap&) = default;

 private:
  iterator lower(std::uint32_t id) {
    return std::lower_bound(items_.begin(), items_.end(), id, [](const value_type& e, std::uint32_t k) { return e.first < k; });
  }
  const_iterator lower(std::uint32_t id) const {
    return std::lower_bound(items_.begin(), items_.end(), id, [](const value_type& e, std::uint32_t k) { return e.first < k; });
  }

  std::vector<value_type> items_;
};

struct State {
  std::optional<Owner> owner;
  IdMap<QFlag> flags;
  IdMap<QTank> tanks;
  friend bool operator==(const State&, const State&) = default;
};

// The exact image of a tank, 49 words, floats as their bit patterns: 0-2 position, 3-5
// velocity, 6-8 previous velocity, 9-11 boost impulse, 12-20 rotation column by column, 21-24
// the four spring velocities and 25-28 the four spring offsets (corners right-front,
// right-rear, left-rear, left-front), 29-30 drive input, 31-32 turret yaw and pitch, 33 health,
// 34 corpse age, 35 boost steps left, 36 unstuck counter, 37 flag bits (1 ground contact, 2
// settled, 4 corpse, 8 trigger released), 38 rounds, 39 shots left in the volley, 40 shots
// fired, 41 pad id + 1, 42 carried flag id + 1, 43-44 last fire time (low, high), 45 and 46
// the name hashes of the weapon and the kept weapon (0 without one), 47 kept rounds, 48 dry
// fires.
inline constexpr std::size_t kOwnerWords = 49;
std::vector<std::uint32_t> owner_words(const bv_game::vehicle::Tank& tank);

struct SnapshotHeader {
  std::uint32_t seq = 0;       // per client, 1 for the first
  std::uint32_t baseline = 0;  // seq this one is coded against; 0 = none
  std::uint32_t tick = 0;
  std::uint32_t move_ack = 0;
  std::int32_t input_slack = 0;  // sent clamped to -128..127
  std::uint32_t own_tank = 0;
  std::int32_t rounds = 0;  // sent as at least 0
  friend bool operator==(const SnapshotHeader&, const SnapshotHeader&) = default;
};

// The tick a snapshot names for a world clock in milliseconds: its whole 32 ms steps, wrapping
// as the header's 32 bits do.
inline std::uint32_t tick_of(std::int64_t clock_ms) { return static_cast<std::uint32_t>(clock_ms / 32); }

// The snapshot budget the server uses, in bytes.
inline constexpr std::size_t kSnapshotBudget = 760;
// At most this many owner words are read from one snapshot.
inline constexpr std::uint64_t kMaxOwnerWords = 256;

struct Encoded {
  std::vector<std::uint8_t> bytes;
  State state;                      // what the client holds once it has applied the snapshot
  std::vector<std::uint32_t> sent;  // ids of the tank records written
};

void put_tank(bv_net::bits::BitWriter& w, std::uint32_t id, const QTank& q, const QTank& base);

// Tank records already written, kept between the snapshots of one tick: every client codes the
// tick's tanks against its own baseline, and clients whose baseline holds the same record of a
// tank get the same bits. A kept record is used only for the very id, record and baseline
// record it was written from, so what a snapshot holds never depends on what was kept.
class RecordCache {
 public:
  // Writes what put_tank(w, id, q, base) writes, from the record kept in `slot` when it is the
  // same; otherwise writes it anew and keeps it there.
  void put(bv_net::bits::BitWriter& w, std::size_t slot, std::uint32_t id, const QTank& q,
           const QTank& base);

  // A record's bits, low first; the longest record takes 229.
  struct Bits {
    std::array<std::uint64_t, 4> words{};
    std::uint32_t len = 0;
  };

 private:
  struct Entry {
    std::uint32_t id = 0;
    QTank q;
    QTank base;
    Bits bits;
    bool set = false;
  };
  std::vector<Entry> entries_;
};
// Reads one tank record after its id, starting from the baseline entry; "range" for a position
// or velocity outside the quantiser's range.
[[nodiscard]] bv_net::error::Decoded<QTank> get_tank(bv_net::bits::BitReader& r,
                                                     const QTank& base);
[[nodiscard]] bv_net::error::Decoded<SnapshotHeader> read_header(bv_net::bits::BitReader& r);

// Tank records go in `priority` order while they fit `budget` bytes; the other sections are
// always written whole.
// With `cache`, each record is taken from it or kept in it, slot by the tank's place in
// `current`.
[[nodiscard]] Encoded encode(const SnapshotHeader& header, const State& current,
                             const State& baseline, std::span<const std::uint32_t> priority,
                             std::size_t budget, RecordCache* cache = nullptr);
// Fails with "not a snapshot" for another kind byte, "count" for a section count larger than
// the bits left and "range" for a tank or flag position or velocity outside the quantiser's
// range or an own-tank image of 49 words whose float words are not all finite (states no
// server sends).
[[nodiscard]] bv_net::error::Decoded<std::pair<SnapshotHeader, State>> decode(
    std::span<const std::uint8_t> bytes, const State& baseline);
// The rest of a snapshot after its header, which `r` has just read (read_header): what decode
// gives beside the header, with the same errors.
[[nodiscard]] bv_net::error::Decoded<State> decode_body(bv_net::bits::BitReader& r, const State& baseline);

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

}  // namespace bv_netgame::snapshot
