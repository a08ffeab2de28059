// The game's definitions: `Def`, the one type that holds any definition record, and the loaders
// of the definition files in the folder data of the asset tree.
//
// `Def` has one case per definition class with a typed record and `Other` for any other class,
// kept as a Generic with its class text and datablock flag. In RON a definition is its case
// name followed by the record's keys in the same parentheses: TankDef(name: "LightTank", ...).
// Case names match exactly, letter case included.
//
// The loaders read plain files by path under the asset tree's root; an installed mod's copy of
// a file is read in its place (bv_assets::mods). Every error text names the file actually read:
// "<path>: <message>".
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/data/defs/camera.hpp"
#include "bv_assets/data/defs/effects.hpp"
#include "bv_assets/data/defs/map_objects.hpp"
#include "bv_assets/data/defs/marker.hpp"
#include "bv_assets/data/defs/pickups.hpp"
#include "bv_assets/data/defs/projectile.hpp"
#include "bv_assets/data/defs/reticle.hpp"
#include "bv_assets/data/defs/sound.hpp"
#include "bv_assets/data/defs/tank.hpp"
#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

struct Def {
  using Value = std::variant<SoundDescDef, SoundDef, CameraDef, MarkerDef, ExplosionDef,
                             ParticleDef, EmitterDef, ReticleDef, ProjectileDef, PowerUpDef,
                             BoostDef, VolcanoDef, FlagDef, TankAiDef, TankDef, TankCameraDef,
                             TankFxDef, TankMiscDef, Generic>;

  // The case names, in case order; for every typed case also the definition's class name.
  static constexpr std::array<std::string_view, 19> case_names{
      "SoundDescDef", "SoundDef",   "CameraDef",     "MarkerDef", "ExplosionDef",
      "ParticleDef",  "EmitterDef", "ReticleDef",    "ProjectileDef", "PowerUpDef",
      "BoostDef",     "VolcanoDef", "FlagDef",       "TankAiDef", "TankDef",
      "TankCameraDef", "TankFxDef", "TankMiscDef",   "Other"};
  static constexpr std::size_t other_index = 18;
  static constexpr std::size_t tank_ai_index = 13;

  Value value;

  // Builds the record of `class_name` (matched ASCII case-insensitively over the whole text)
  // when `def` equals that case's datablock flag; otherwise an Other holding the class exactly
  // as given. Never fails.
  static Def from_fields(std::string_view class_name, std::string_view name,
                         const std::optional<std::string>& parent, bool def,
                         std::span<const Field> fields);

  // The datablock flag of a typed case: true for all but TankAiDef, whose definitions are
  // object instances.
  static constexpr bool case_datablock(std::size_t index) noexcept { return index != tank_ai_index; }

  const std::string& name() const;
  std::optional<std::string> parent() const;
  // The record's legacy fields; the name and the parent are never among them.
  std::vector<Field> to_fields() const;
  // The class the definition is declared under: the case name, or an Other's own class.
  std::string_view class_name() const;
  // The flag it is declared with: the case's flag, or an Other's own `def`.
  bool datablock() const;

  bool operator==(const Def&) const;  // compiled once, in the library
};

// --- definition files ---------------------------------------------------------------------

// root/data/<name>.ron. A set name is a file name: one holding "/", "\", "..", ":" or a NUL
// byte is refused, so a name from outside cannot reach a file outside the folder data.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> file_path(const std::filesystem::path& root,
                                                           std::string_view name);
// root/data/campaign.ron.
std::filesystem::path campaign_path(const std::filesystem::path& root);

// The definitions of one set: for "pickups" the pick-ups file's `pickups` list, for "sounds"
// the sounds file's `game` list (both names matched byte for byte), otherwise the file's list.
[[nodiscard]] tl::expected<std::vector<Def>, std::string> load_file(const std::filesystem::path& root,
                                                      std::string_view name);
// The weapon roll of data/pickups.ron, in file order.
[[nodiscard]] tl::expected<std::vector<PowerUpWeapon>, std::string> load_weapons(const std::filesystem::path& root);

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_ENUM(bv_assets::data::defs::Def);
BV_DATA_EXTERN_RECORD(bv_assets::data::defs::PickupsFile);
BV_DATA_EXTERN_FILE(std::vector<bv_assets::data::defs::Def>);
BV_DATA_EXTERN_FILE(bv_assets::data::defs::PickupsFile);
