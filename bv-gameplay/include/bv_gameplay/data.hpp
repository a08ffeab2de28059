// The game data tables: the typed, cross-referenced view of the declared definitions that the
// rules and the host glue read.
//
// `GameData::build` reads every declared definition (a scene object of text fields) and keeps,
// per definition class, one small record with what the rules need: the name, a few numbers
// and texts, and its references to other definitions resolved once into `Ref`s, 16-bit
// positions in the referenced table. Unresolved references end up in `errors`; the build never
// fails. A `Ref` is meaningful only with the `GameData` that produced it.
//
// Definitions can come from mods or a server, so sizes are capped: a table keeps at most
// `kMaxRecords` records and the weapon roll at most `kMaxRollSlots` slots; what passes a cap is
// left out and reported in `errors`. Every dereference of a `Ref` (`Table::get`) is
// bounds-checked, so a `Ref` kept from an older build reads as no record rather than as memory
// past the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bv_assets/data/defs/defset.hpp"
#include "bv_assets/data/defs/pickups.hpp"
#include "bv_assets/mission/scene_object.hpp"
#include "bv_base/text.hpp"

namespace bv_gameplay::data {

using bv_assets::mission::SceneObject;

// Most records one table keeps: a `Ref` holds 16 bits.
inline constexpr std::size_t kMaxRecords = 65536;
// Most slots of the weapon roll: a weight is expanded into that many slots.
inline constexpr std::size_t kMaxRollSlots = 65536;

// A position in the `Table` of T.
template <class T>
struct Ref {
  std::uint16_t pos = 0;
  std::size_t index() const noexcept { return pos; }
  friend bool operator==(const Ref&, const Ref&) = default;
};

// The records of one definition class, in the order their names first appeared.
template <class T>
struct Table {
  using value_type = T;
  std::vector<T> defs;
  // Name with 'A' to 'Z' lowered -> position in `defs`.
  std::unordered_map<std::string, std::uint32_t> by_name;

  // The position of the record named `name` (ASCII case ignored, not trimmed); none for the
  // empty name or a name not in the table.
  std::optional<Ref<T>> find(std::string_view name) const;

  // The record at `ref`; null when `ref` lies past the table (a Ref of another build).
  const T* get(Ref<T> ref) const noexcept {
    return ref.index() < defs.size() ? &defs[ref.index()] : nullptr;
  }
  const T* get(std::optional<Ref<T>> ref) const noexcept { return ref ? get(*ref) : nullptr; }

  std::size_t size() const noexcept { return defs.size(); }
  friend bool operator==(const Table&, const Table&) = default;
};

enum class PickupKind : std::uint8_t {
  Weapon = 0,
  Health = 1,
  Ammo = 2,
  Goal = 3,
  Brain = 4,
  TestCartridge = 5,
  TestRandom = 6,
  TestHeal = 7,
  Other = 8,
};

// The kind of a power-up: one of the three test behaviours (ASCII case ignored) wins over
// `kind`; otherwise `kind` ("weapon", "health", "ammo", "goal", "brain", case ignored), and
// Other for anything else.
PickupKind pickup_kind_of(std::string_view behavior, std::string_view kind);

enum class TankTier : std::uint8_t { Bronze = 0, Silver = 1, Gold = 2, Boss = 3 };

// The tier a tank's name shows: the first of "Bronze", "Silver", "Gold", "Boss" (exact case)
// that occurs in it; none when none does.
std::optional<TankTier> tank_tier_of(std::string_view name);

// --- records -----------------------------------------------------------------------------
// Each keeps the definition's name as written and only what the rules read.

struct SoundDescDef {
  std::string name;
  float volume = 1.0f;
  bool is_looping = false;
  bool is_3d = false;
  friend bool operator==(const SoundDescDef&, const SoundDescDef&) = default;
};

struct SoundDef {
  std::string name;
  std::string file;
  std::optional<Ref<SoundDescDef>> description;
  friend bool operator==(const SoundDef&, const SoundDef&) = default;
};

struct ExplosionDef {
  std::string name;
  std::string resource;
  std::optional<Ref<SoundDef>> sound;
  friend bool operator==(const ExplosionDef&, const ExplosionDef&) = default;
};

struct ParticleDef {
  std::string name;
  std::string texture;
  friend bool operator==(const ParticleDef&, const ParticleDef&) = default;
};

struct EmitterDef {
  std::string name;
  std::vector<Ref<ParticleDef>> particles;
  friend bool operator==(const EmitterDef&, const EmitterDef&) = default;
};

struct ReticleDef {
  std::string name;
  std::string image;
  friend bool operator==(const ReticleDef&, const ReticleDef&) = default;
};

struct ProjectileDef {
  std::string name;
  std::optional<Ref<ExplosionDef>> tank_explosion;
  std::optional<Ref<ExplosionDef>> own_tank_explosion;
  std::optional<Ref<ExplosionDef>> bounce_explosion;
  std::optional<Ref<ExplosionDef>> other_explosion;
  std::optional<Ref<ReticleDef>> reticle;
  std::optional<Ref<EmitterDef>> emitter;
  std::optional<Ref<SoundDef>> fire_sound;
  // The rules' tables read a missing damage as 0; the simulation's projectile reads it as 1
  // (bv_assets::data::defs::ProjectileTuning).
  float damage = 0.0f;
  std::int32_t rounds = 0;  // truncated toward zero, saturating
  friend bool operator==(const ProjectileDef&, const ProjectileDef&) = default;
};

struct PickupDef {
  std::string name;
  std::optional<Ref<SoundDef>> sound;
  std::optional<Ref<SoundDef>> sound_off;
  std::optional<Ref<ProjectileDef>> test_projectile;
  std::optional<Ref<SoundDef>> test_sound;
  PickupKind kind = PickupKind::Other;
  friend bool operator==(const PickupDef&, const PickupDef&) = default;
};

struct PadDef {
  std::string name;
  std::optional<Ref<SoundDef>> sound;
  friend bool operator==(const PadDef&, const PadDef&) = default;
};

struct VolcanoDef {
  std::string name;
  std::optional<Ref<ProjectileDef>> projectile;
  std::optional<Ref<SoundDef>> sound;
  friend bool operator==(const VolcanoDef&, const VolcanoDef&) = default;
};

struct BallDef {
  std::string name;
  std::optional<Ref<SoundDef>> hard_collision_sound;
  std::optional<Ref<SoundDef>> soft_collision_sound;
  std::optional<Ref<SoundDef>> snag_sound;
  bool practice = false;
  friend bool operator==(const BallDef&, const BallDef&) = default;
};

struct AiDef {
  std::string name;
  friend bool operator==(const AiDef&, const AiDef&) = default;
};
struct TankMiscDef {
  std::string name;
  friend bool operator==(const TankMiscDef&, const TankMiscDef&) = default;
};
struct TankCameraDef {
  std::string name;
  friend bool operator==(const TankCameraDef&, const TankCameraDef&) = default;
};
struct CameraDef {
  std::string name;
  friend bool operator==(const CameraDef&, const CameraDef&) = default;
};
struct MarkerDef {
  std::string name;
  friend bool operator==(const MarkerDef&, const MarkerDef&) = default;
};

struct TankFxDef {
  std::string name;
  // The resolved sounds of the twelve sound keys, in key order (repeats kept).
  std::vector<Ref<SoundDef>> sounds;
  std::optional<Ref<EmitterDef>> damage_emitter;
  std::optional<Ref<ProjectileDef>> brain_projectile;
  friend bool operator==(const TankFxDef&, const TankFxDef&) = default;
};

struct TankDef {
  std::string name;
  std::optional<Ref<ProjectileDef>> default_projectile;
  std::optional<Ref<AiDef>> ai;
  std::optional<Ref<TankFxDef>> fx;
  std::optional<Ref<TankMiscDef>> misc;
  std::optional<Ref<TankCameraDef>> camera;
  float damage_scale = 0.0f;
  float armor_scale = 0.0f;
  float fire_scale = 0.0f;
  std::optional<TankTier> tier;
  friend bool operator==(const TankDef&, const TankDef&) = default;
};

// --- weapons and errors ---------------------------------------------------------------------

// One row of the power-up weapon table as handed to the build.
struct WeaponEntry {
  std::string projectile;  // a projectile definition's name
  std::string sound;       // a sound definition's name, possibly empty
  std::uint32_t weight = 1;

  // The entry of one row of the pick-ups file (its weight, or 1 when the row has none).
  static WeaponEntry of(const bv_assets::data::defs::PowerUpWeapon& row);
  friend bool operator==(const WeaponEntry&, const WeaponEntry&) = default;
};

// One slot of the weapon roll.
struct Weapon {
  Ref<ProjectileDef> projectile;
  std::optional<Ref<SoundDef>> sound;
  friend bool operator==(const Weapon&, const Weapon&) = default;
};

enum class DataErrorKind : std::uint8_t {
  // `target` names no declared definition of the class `key` expects.
  Undeclared = 0,
  // The definition `def` of class `key` was left out: its table holds kMaxRecords already.
  TableFull = 1,
  // The weapon `target` was cut short: the roll holds kMaxRollSlots slots.
  RollFull = 2,
};

struct DataError {
  std::string def;     // the definition holding the reference, or "power-up weapons"
  std::string target;  // the referenced name as written (after trimming)
  std::string key;     // the definition key holding the reference
  DataErrorKind kind = DataErrorKind::Undeclared;

  // "{def}: {key} names "{target}", which is not declared" (target quoted and escaped); the
  // two cap errors say what was left out.
  std::string text() const;
  friend bool operator==(const DataError&, const DataError&) = default;
};

// The resolver of one definition's references during the build.
struct Resolver {
  std::string_view def;
  const SceneObject& obj;
  std::vector<DataError>& errors;

  // The reference under `key`: the value trimmed; an empty value gives none without error; a
  // name `table` does not hold gives none and appends an error carrying `key` as given.
  template <class T>
  std::optional<Ref<T>> one(const Table<T>& table, std::string_view key) const;
};

struct Fingerprint {
  std::uint64_t hash = 0;
  std::uint32_t count = 0;  // definitions that went into `hash`
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// The data fingerprint: 64-bit FNV-1a over the sorted, lower-cased lines
// "name|class|key=value|..." of every definition but the sound ones (fields sorted by key,
// then value). Independent of declaration order and letter case; no per-process seed.
Fingerprint fingerprint(std::span<const SceneObject* const> objects);

struct GameData {
  Table<SoundDescDef> sound_descs;
  Table<SoundDef> sounds;
  Table<ExplosionDef> explosions;
  Table<ParticleDef> particles;
  Table<EmitterDef> emitters;
  Table<ReticleDef> reticles;
  Table<ProjectileDef> projectiles;
  Table<PickupDef> pickups;
  Table<PadDef> pads;
  Table<VolcanoDef> volcanoes;
  Table<BallDef> balls;
  Table<AiDef> ais;
  Table<TankFxDef> tank_fxs;
  Table<TankMiscDef> tank_miscs;
  Table<TankCameraDef> tank_cameras;
  Table<CameraDef> cameras;
  Table<MarkerDef> markers;
  Table<TankDef> tanks;
  std::vector<Weapon> weapons;  // the roll: a weight-w entry fills w consecutive slots
  std::vector<DataError> errors;  // in the order they were met
  std::uint64_t fingerprint = 0;
  std::uint32_t def_count = 0;

  // The tables of `objects` (in set order) and the roll of `weapons` (in file order). Never
  // fails: problems are in `errors`.
  static GameData build(std::span<const SceneObject* const> objects,
                        std::span<const WeaponEntry> weapons);
  // The same over every entry of a definition set.
  static GameData build(const bv_assets::data::defs::DefSet& set,
                        std::span<const WeaponEntry> weapons);

  friend bool operator==(const GameData&, const GameData&) = default;
};

// --- templates ---------------------------------------------------------------------------

namespace detail {
std::string lower(std::string_view name);
}

template <class T>
std::optional<Ref<T>> Table<T>::find(std::string_view name) const {
  if (name.empty() || defs.empty()) return std::nullopt;
  const auto it = by_name.find(detail::lower(name));
  if (it == by_name.end()) return std::nullopt;
  return Ref<T>{static_cast<std::uint16_t>(it->second & 0xFFFFu)};
}

template <class T>
std::optional<Ref<T>> Resolver::one(const Table<T>& table, std::string_view key) const {
  const std::string_view value = bv_base::text::trim(obj.get(key).value_or(std::string_view{}));
  if (value.empty()) return std::nullopt;
  if (auto ref = table.find(value)) return ref;
  errors.push_back(DataError{std::string(def), std::string(value), std::string(key)});
  return std::nullopt;
}

}  // namespace bv_gameplay::data
