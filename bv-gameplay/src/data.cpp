/*
 * Builds the typed definition tables of a game from generic scene objects. The first pass turns
 * each named object of a known class into a record and reads its plain fields; the second fills in
 * the references between records, which needs the tables complete, since a definition may name one
 * that comes later. The weapon roll is built last from the finished projectile and sound tables.
 * Problems do not stop the build: they gather in GameData::errors, and DataError::text words them.
 * To add a class, extend kClasses and with_table together, then add read_into and resolve_into
 * overloads where it has fields.
 */
#include "bv_gameplay/data.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "bv_assets/data/defs/camera.hpp"
#include "bv_assets/data/defs/effects.hpp"
#include "bv_assets/data/defs/map_objects.hpp"
#include "bv_assets/data/defs/marker.hpp"
#include "bv_assets/data/defs/projectile.hpp"
#include "bv_assets/data/defs/reticle.hpp"
#include "bv_assets/data/defs/sound.hpp"
#include "bv_assets/data/defs/tank.hpp"
#include "bv_assets/data/defs/tuning.hpp"
#include "bv_base/convert.hpp"

namespace bv_gameplay::data {

namespace defs = bv_assets::data::defs;
namespace tuning = bv_assets::data::defs::tuning;
using bv_base::text::iequals;

namespace detail {
std::string lower(std::string_view name) { return bv_base::text::ascii_lower(name); }
}  // namespace detail

// The behavior decides first and `kind` counts only when no behavior matches: "PowerupTestHeal"
// with kind "ammo" is TestHeal. Both ignore case; no match in either list gives Other.
PickupKind pickup_kind_of(std::string_view behavior, std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, PickupKind>, 3> behaviors{{
      {"PowerupTestCartridge", PickupKind::TestCartridge},
      {"PowerupTestRandom", PickupKind::TestRandom},
      {"PowerupTestHeal", PickupKind::TestHeal},
  }};
  static constexpr std::array<std::pair<std::string_view, PickupKind>, 5> kinds{{
      {"weapon", PickupKind::Weapon},
      {"health", PickupKind::Health},
      {"ammo", PickupKind::Ammo},
      {"goal", PickupKind::Goal},
      {"brain", PickupKind::Brain},
  }};
  for (const auto& [text, value] : behaviors)
    if (iequals(behavior, text)) return value;
  for (const auto& [text, value] : kinds)
    if (iequals(kind, text)) return value;
  return PickupKind::Other;
}

// The tier word may stand anywhere in the name but must match in case. The list order settles
// names with two words: "GoldBoss" is Gold, because Gold is tried before Boss.
std::optional<TankTier> tank_tier_of(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, TankTier>, 4> tiers{{
      {"Bronze", TankTier::Bronze},
      {"Silver", TankTier::Silver},
      {"Gold", TankTier::Gold},
      {"Boss", TankTier::Boss},
  }};
  for (const auto& [text, tier] : tiers)
    if (name.find(text) != std::string_view::npos) return tier;
  return std::nullopt;
}

// The row's slot count becomes the entry's weight, which build_weapons turns into that many places
// in the roll.
WeaponEntry WeaponEntry::of(const defs::PowerUpWeapon& row) {
  return WeaponEntry{row.projectile, row.sound, row.slots()};
}

// What `key` holds depends on the kind: the class name for TableFull, which has no target, and the
// key that was read for the other two.
std::string DataError::text() const {
  switch (kind) {
    case DataErrorKind::TableFull:
      return fmt::format("{}: left out, the {} table holds {} definitions already", def, key,
                         kMaxRecords);
    case DataErrorKind::RollFull:
      return fmt::format("{}: the {} of {} is cut short, the roll holds {} slots already", def,
                         key, bv_base::text::quoted(target), kMaxRollSlots);
    case DataErrorKind::Undeclared:
      break;
  }
  return fmt::format("{}: {} names {}, which is not declared", def, key,
                     bv_base::text::quoted(target));
}

namespace {

// --- what each record reads directly ------------------------------------------------------
// Keys come from the definition records' tables through tuning structs, whose initialisers are
// the defaults of a missing key. Flags are read as numbers: on when not 0.

template <auto Field>
struct NumberRead {
  float value = 0.0f;
  static constexpr auto tuning_fields() {
    return std::tuple{tuning::number(Field, &NumberRead::value)};
  }
};

template <auto Field>
struct TextRead {
  std::string value;
  static constexpr auto tuning_fields() { return std::tuple{tuning::text(Field, &TextRead::value)}; }
};

// The number of one key: atof narrowed to a float; `missing` when the key is missing.
template <auto Field>
float number(const SceneObject& o, float missing = 0.0f) {
  // The fallback is put in before the read, so it survives when the object lacks the key.
  NumberRead<Field> in{missing};
  tuning::read(in, o);
  return in.value;
}

template <auto Field>
bool flag(const SceneObject& o) {
  // A missing key reads as 0 and so is off; a fraction such as 0.5 is on.
  return number<Field>(o) != 0.0f;
}

// The text of one key, trimmed at both ends; empty when the key is missing.
template <auto Field>
std::string text(const SceneObject& o) {
  return std::string(bv_base::text::trim(tuning::read<TextRead<Field>>(o).value));
}

struct BallRead {
  float practice = 0.0f;
  static constexpr auto tuning_fields() {
    // Read as a number here: on when not 0.
    return std::tuple{tuning::extra_number(defs::kBallPracticeKey, &BallRead::practice)};
  }
};

void read_into(SoundDescDef& r, const SceneObject& o) {
  using D = defs::SoundDescDef;
  // The record's own initial volume serves as the fallback. The flags below have none and go off
  // when missing.
  r.volume = number<&D::volume>(o, r.volume);
  r.is_looping = flag<&D::is_looping>(o);
  r.is_3d = flag<&D::is_3d>(o);
}
void read_into(SoundDef& r, const SceneObject& o) { r.file = text<&defs::SoundDef::file>(o); }
void read_into(ExplosionDef& r, const SceneObject& o) {
  r.resource = text<&defs::ExplosionDef::resource>(o);
}
void read_into(ParticleDef& r, const SceneObject& o) {
  r.texture = text<&defs::ParticleDef::texture>(o);
}
void read_into(ReticleDef& r, const SceneObject& o) { r.image = text<&defs::ReticleDef::image>(o); }
void read_into(ProjectileDef& r, const SceneObject& o) {
  using D = defs::ProjectileDef;
  r.damage = number<&D::damage>(o, r.damage);
  // The count passes through a float, which is exact only up to 16777216; a missing key gives 0
  // rounds.
  r.rounds = bv_base::convert::sat_cast<std::int32_t>(number<&D::rounds>(o));
}
void read_into(PickupDef& r, const SceneObject& o) {
  using D = defs::PowerUpDef;
  // Both texts are trimmed by text() before they are compared, so stray blanks around a value do
  // no harm.
  r.kind = pickup_kind_of(text<&D::behavior>(o), text<&D::kind>(o));
}
void read_into(BallDef& r, const SceneObject& o) {
  r.practice = tuning::read<BallRead>(o).practice != 0.0f;
}
void read_into(TankDef& r, const SceneObject& o) {
  using D = defs::TankDef;
  // Unlike a projectile's damage, these scales do not fall back on the record's initial values: a
  // missing key gives 0.
  r.damage_scale = number<&D::damage_scale>(o);
  r.armor_scale = number<&D::armor_scale>(o);
  r.fire_scale = number<&D::fire_scale>(o);
  // Taken from the record's name, not from a key, so the name must be set before read_into is
  // called.
  r.tier = tank_tier_of(r.name);
}
// Catches the record types with no plain fields to read. The overloads above win for their own
// types; a type that gains such a field needs an overload too, or the field silently keeps its
// default.
template <class T>
void read_into(T&, const SceneObject&) {}

// --- references, in the order their errors are reported ------------------------------------

template <auto Member>
constexpr std::string_view key = tuning::key<Member>;

// Two keys are reported spelt as the rules know them; the lookup ignores case either way.
constexpr bool same_key(std::string_view a, std::string_view b) {
  // Only ASCII letters are folded. It is constexpr so that the assertions below can check the
  // hand-written spellings while compiling.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (bv_base::text::ascii_lower(a[i]) != bv_base::text::ascii_lower(b[i])) return false;
  return true;
}
constexpr std::string_view kVolcanoProjectileKey = "Projectile";
constexpr std::string_view kTankCameraKey = "Camera";
// Ties the two spellings to the definition tables: renaming a key there stops the build here,
// instead of leaving a lookup that finds nothing.
static_assert(same_key(kVolcanoProjectileKey, key<&defs::VolcanoDef::projectile>));
static_assert(same_key(kTankCameraKey, key<&defs::TankDef::camera>));

void resolve_into(SoundDef& r, const GameData& g, const Resolver& res) {
  r.description = res.one(g.sound_descs, key<&defs::SoundDef::description>);
}
void resolve_into(ExplosionDef& r, const GameData& g, const Resolver& res) {
  r.sound = res.one(g.sounds, key<&defs::ExplosionDef::sound>);
}
void resolve_into(EmitterDef& r, const GameData& g, const Resolver& res) {
  // A list of names separated by blanks and tabs, taken as stored.
  constexpr std::string_view k = key<&defs::EmitterDef::particles>;
  // A missing key gives an empty list and no error.
  const std::string_view value = res.obj.get(k).value_or(std::string_view{});
  std::vector<Ref<ParticleDef>> out;
  std::size_t i = 0;
  while (i < value.size()) {
    // Without a further separator the piece runs to the end of the value; `i` then lands one past
    // the size, which ends the loop.
    const std::size_t end = std::min(value.find_first_of(" \t", i), value.size());
    const std::string_view piece = value.substr(i, end - i);
    i = end + 1;
    // Two separators in a row, or one at either end, give an empty piece that is not a name.
    if (piece.empty()) continue;
    if (auto ref = g.particles.find(piece)) {
      out.push_back(*ref);
    } else {
      // An unknown name is reported and left out, while the others stay in their order. With "a x
      // b" and no particle x, the emitter gets a and b and one error for x.
      res.errors.push_back(DataError{std::string(res.def), std::string(piece), std::string(k)});
    }
  }
  // The whole list is assigned rather than added to, so a second definition of the same emitter
  // does not extend the first one's list.
  r.particles = std::move(out);
}
void resolve_into(ProjectileDef& r, const GameData& g, const Resolver& res) {
  using D = defs::ProjectileDef;
  r.tank_explosion = res.one(g.explosions, key<&D::tank_explosion>);
  r.own_tank_explosion = res.one(g.explosions, key<&D::own_tank_explosion>);
  r.bounce_explosion = res.one(g.explosions, key<&D::bounce_explosion>);
  r.other_explosion = res.one(g.explosions, key<&D::other_explosion>);
  r.reticle = res.one(g.reticles, key<&D::reticle>);
  r.emitter = res.one(g.emitters, key<&D::emitter>);
  r.fire_sound = res.one(g.sounds, key<&D::fire_sound>);
}
void resolve_into(PickupDef& r, const GameData& g, const Resolver& res) {
  using D = defs::PowerUpDef;
  r.sound = res.one(g.sounds, key<&D::sound>);
  r.sound_off = res.one(g.sounds, key<&D::sound_off>);
  r.test_projectile = res.one(g.projectiles, key<&D::test_projectile>);
  r.test_sound = res.one(g.sounds, key<&D::test_sound>);
}
void resolve_into(PadDef& r, const GameData& g, const Resolver& res) {
  r.sound = res.one(g.sounds, key<&defs::BoostDef::sound>);
}
void resolve_into(VolcanoDef& r, const GameData& g, const Resolver& res) {
  // Uses the constant instead of key<> so that an error shows this spelling.
  r.projectile = res.one(g.projectiles, kVolcanoProjectileKey);
  r.sound = res.one(g.sounds, key<&defs::VolcanoDef::sound>);
}
void resolve_into(BallDef& r, const GameData& g, const Resolver& res) {
  using D = defs::FlagDef;
  r.hard_collision_sound = res.one(g.sounds, key<&D::hard_collision_sound>);
  r.soft_collision_sound = res.one(g.sounds, key<&D::soft_collision_sound>);
  r.snag_sound = res.one(g.sounds, key<&D::snag_sound>);
}
void resolve_into(TankFxDef& r, const GameData& g, const Resolver& res) {
  using D = defs::TankFxDef;
  // The order here is both the order of the sounds in the record and the order of their errors.
  static constexpr std::array<std::string_view, 12> sound_keys{
      key<&D::hard_tank_collision_sound>,   key<&D::soft_tank_collision_sound>,
      key<&D::hard_static_collision_sound>, key<&D::soft_static_collision_sound>,
      key<&D::hard_ground_collision_sound>, key<&D::soft_ground_collision_sound>,
      key<&D::loose_head_sound>,            key<&D::fire_sound>,
      key<&D::dry_fire_sound>,              key<&D::engine_knock_sound>,
      key<&D::engine_sound_a>,              key<&D::engine_sound_b>};
  std::vector<Ref<SoundDef>> sounds;
  // A sound that does not resolve takes no place in the list, so a position in `sounds` does not
  // tell which key it came from.
  for (const std::string_view k : sound_keys)
    if (auto ref = res.one(g.sounds, k)) sounds.push_back(*ref);
  r.sounds = std::move(sounds);
  r.damage_emitter = res.one(g.emitters, key<&D::damage_emitter>);
  r.brain_projectile = res.one(g.projectiles, key<&D::brain_projectile>);
}
void resolve_into(TankDef& r, const GameData& g, const Resolver& res) {
  using D = defs::TankDef;
  r.default_projectile = res.one(g.projectiles, key<&D::default_projectile>);
  r.ai = res.one(g.ais, key<&D::ai>);
  r.fx = res.one(g.tank_fxs, key<&D::fx>);
  r.misc = res.one(g.tank_miscs, key<&D::misc>);
  r.camera = res.one(g.tank_cameras, kTankCameraKey);
}
// Catches the record types that refer to no other record; the non-template overloads above win for
// theirs.
template <class T>
void resolve_into(T&, const GameData&, const Resolver&) {}

// --- class dispatch -------------------------------------------------------------------------

constexpr std::array<std::string_view, 18> kClasses{
    defs::SoundDescDef::record_name, defs::SoundDef::record_name,
    defs::ExplosionDef::record_name, defs::ParticleDef::record_name,
    defs::EmitterDef::record_name,   defs::ReticleDef::record_name,
    defs::ProjectileDef::record_name, defs::PowerUpDef::record_name,
    defs::BoostDef::record_name,     defs::VolcanoDef::record_name,
    defs::FlagDef::record_name,      defs::TankAiDef::record_name,
    defs::TankFxDef::record_name,    defs::TankMiscDef::record_name,
    defs::TankCameraDef::record_name, defs::CameraDef::record_name,
    defs::MarkerDef::record_name,    defs::TankDef::record_name};

// The result is a position in kClasses, and with_table relies on the same order. An unknown class
// gives no index, and build passes over such objects.
std::optional<std::size_t> class_index(std::string_view class_name) {
  for (std::size_t i = 0; i < kClasses.size(); ++i)
    if (iequals(class_name, kClasses[i])) return i;
  return std::nullopt;
}

// Calls f with the table of class `index` (an index into kClasses).
template <class F>
void with_table(GameData& g, std::size_t index, F&& f) {
  // The case numbers repeat the order of kClasses. Inserting or moving a class in one place only
  // would put records into the wrong table.
  switch (index) {
    case 0: return f(g.sound_descs);
    case 1: return f(g.sounds);
    case 2: return f(g.explosions);
    case 3: return f(g.particles);
    case 4: return f(g.emitters);
    case 5: return f(g.reticles);
    case 6: return f(g.projectiles);
    case 7: return f(g.pickups);
    case 8: return f(g.pads);
    case 9: return f(g.volcanoes);
    case 10: return f(g.balls);
    case 11: return f(g.ais);
    case 12: return f(g.tank_fxs);
    case 13: return f(g.tank_miscs);
    case 14: return f(g.tank_cameras);
    case 15: return f(g.cameras);
    case 16: return f(g.markers);
    // Index 17, the last class. A larger index would land here too, so pass only what class_index
    // returned.
    default: return f(g.tanks);
  }
}

// Stores a record under its lower-cased name: replaces the record of that name, or appends
// while the table has room. False when the table is full and the name is new.
template <class T>
bool store(Table<T>& table, T record) {
  // The lowered name must be taken before the record is moved from.
  std::string lowered = detail::lower(record.name);
  if (const auto it = table.by_name.find(lowered); it != table.by_name.end()) {
    // Replacing in place keeps the record's index, so by_name stays right and the table does not
    // grow. The old record goes entirely: a key missing from the later definition gets its
    // default, not the earlier value.
    table.defs[it->second] = std::move(record);
    return true;
  }
  // Tested after the lookup, so a full table still accepts a new definition of a name it already
  // has.
  if (table.defs.size() >= kMaxRecords) return false;
  // The size before the push is the index the record is about to get, so these two steps must keep
  // their order.
  table.by_name.emplace(std::move(lowered), static_cast<std::uint32_t>(table.defs.size()));
  table.defs.push_back(std::move(record));
  return true;
}

// Lays the weapons out in slots, one copy per unit of weight: weights 3 and 1 give four slots, the
// first three alike. A weight of 0 adds none and reports nothing.
void build_weapons(GameData& g, std::span<const WeaponEntry> entries) {
  constexpr std::string_view kDef = "power-up weapons";
  constexpr std::string_view kProjectileKey = key<&defs::PowerUpWeapon::projectile>;
  constexpr std::string_view kSoundKey = key<&defs::PowerUpWeapon::sound>;
  constexpr std::string_view kWeightKey = key<&defs::PowerUpWeapon::weight>;
  bool full = false;
  for (const WeaponEntry& e : entries) {
    const auto projectile = g.projectiles.find(e.projectile);
    // A weapon cannot do without its projectile, so the whole entry is dropped. An unknown sound
    // is reported as well, but the weapon stays in, without a sound.
    if (!projectile) {
      g.errors.push_back(DataError{std::string(kDef), e.projectile, std::string(kProjectileKey)});
      continue;
    }
    const auto sound = g.sounds.find(e.sound);
    // An empty sound name means that none was asked for, so it is no error.
    if (!sound && !e.sound.empty())
      g.errors.push_back(DataError{std::string(kDef), e.sound, std::string(kSoundKey)});
    // A weight from a mod or a server may be near 2^32: the roll stops at its cap.
    const std::size_t room = kMaxRollSlots - g.weapons.size();
    // With 10 slots left, a weight of 4294967295 gets 10. As no insertion exceeds `room`, the roll
    // never outgrows kMaxRollSlots and the subtraction above cannot wrap.
    const std::size_t slots = std::min<std::size_t>(e.weight, room);
    // Only the first cut is reported; once the roll is full, later entries get 0 slots without
    // another error.
    if (slots < e.weight && !full) {
      full = true;
      g.errors.push_back(DataError{std::string(kDef), e.projectile, std::string(kWeightKey),
                                   DataErrorKind::RollFull});
    }
    g.weapons.insert(g.weapons.end(), slots, Weapon{*projectile, sound});
  }
}

}  // namespace

GameData GameData::build(std::span<const SceneObject* const> objects,
                         std::span<const WeaponEntry> weapons) {
  GameData g;
  // Taken over all the objects given, including those the passes below leave out for an empty name
  // or an unknown class.
  const Fingerprint fp = data::fingerprint(objects);
  g.fingerprint = fp.hash;
  g.def_count = fp.count;

  // Pass 1: records with their directly read fields; a later definition of a name replaces
  // the earlier one in its place.
  std::array<bool, kClasses.size()> full_reported{};
  // The order of `objects` matters: it sets the index of each new name and decides which
  // definition of a repeated name is the last.
  for (const SceneObject* obj : objects) {
    if (obj->name.empty()) continue;
    const auto cls = class_index(obj->class_name);
    if (!cls) continue;
    with_table(g, *cls, [&](auto& table) {
      // A fresh record of the table's own type, so keys the object lacks leave the type's initial
      // values in place.
      typename std::remove_cvref_t<decltype(table)>::value_type record;
      // Set before read_into, which works out a tank's tier from it.
      record.name = obj->name;
      read_into(record, *obj);
      // One error per class is enough: a thousand names too many in one table give a single
      // TableFull entry, for the first of them.
      if (!store(table, std::move(record)) && !full_reported[*cls]) {
        // Names from a mod or a server: a Ref holds 16 bits, so the rest stay out.
        full_reported[*cls] = true;
        g.errors.push_back(DataError{obj->name, {}, std::string(kClasses[*cls]),
                                     DataErrorKind::TableFull});
      }
    });
  }

  // Pass 2: references, resolved against the complete tables and stored into the record of
  // the definition's name (the later definition's references win, every error is kept).
  for (const SceneObject* obj : objects) {
    if (obj->name.empty()) continue;
    const auto cls = class_index(obj->class_name);
    if (!cls) continue;
    with_table(g, *cls, [&](auto& table) {
      // Looked up by name, since skipped, replaced and left-out objects mean that an object's
      // position is not its record's index.
      const auto own = table.find(obj->name);
      if (!own) return;  // left out of a full table
      // Only reference fields are assigned: the directly read fields stay.
      resolve_into(table.defs[own->index()], g, Resolver{obj->name, *obj, g.errors});
    });
  }

  // Has to follow pass 1, because it looks up projectiles and sounds; its errors come after those
  // of both passes.
  build_weapons(g, weapons);
  return g;
}

// Keeps the set's own order, so among definitions of one name the later in the set wins. The set
// must stay alive during the call, as only pointers to its objects are handed on.
GameData GameData::build(const bv_assets::data::defs::DefSet& set,
                         std::span<const WeaponEntry> weapons) {
  std::vector<const SceneObject*> objects;
  objects.reserve(set.size());
  for (const SceneObject& obj : set.objects()) objects.push_back(&obj);
  return build(objects, weapons);
}

}  // namespace bv_gameplay::data
