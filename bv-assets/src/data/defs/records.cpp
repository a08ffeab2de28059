// The one compiled copy of the definition records' conversions, RON form and comparison,
// declared in their headers.
#include <string>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/campaign.hpp"
#include "bv_assets/data/defs/client.hpp"
#include "bv_assets/data/record.hpp"

// These lines stand at global scope, hence the fully qualified names.
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::SoundDescDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::SoundDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::CameraDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::TankCameraDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::MarkerDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::ExplosionDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::ParticleDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::EmitterDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::ReticleDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::ProjectileDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::PowerUpDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::BoostDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::VolcanoDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::FlagDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::TankAiDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::TankDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::TankFxDef);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::TankMiscDef);
// Def wraps a variant, as its accessors in defs.cpp show, so it takes the ENUM form rather than
// the OBJECT form of a single record.
BV_DATA_INSTANTIATE_ENUM(bv_assets::data::defs::Def);
BV_DATA_INSTANTIATE_RECORD(bv_assets::data::defs::PowerUpWeapon);
BV_DATA_INSTANTIATE_RECORD(bv_assets::data::defs::PickupsFile);
// The FILE form goes to types that are loaded as a whole file: load_file reads an ordinary set as
// a vector of Def, and "pickups" as a PickupsFile.
BV_DATA_INSTANTIATE_FILE(std::vector<bv_assets::data::defs::Def>);
BV_DATA_INSTANTIATE_FILE(bv_assets::data::defs::PickupsFile);

// ClientSoundDesc and ClientSound are types apart from SoundDescDef and SoundDef above, so each
// needs its own line here and its own comparison below.
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::ClientSoundDesc);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::ClientSound);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::MusicDef);
BV_DATA_INSTANTIATE_ENUM(bv_assets::data::defs::ClientObject);
BV_DATA_INSTANTIATE_RECORD(bv_assets::data::defs::SoundsFile);
// A single instantiation serves the game, interface and music lists, since their loaders all read
// this one type.
BV_DATA_INSTANTIATE_FILE(bv_assets::data::defs::SoundsFile);

// SpLevels::level_fields relies on this type's conversion to fields when it merges a level with
// its ancestors.
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::SpLevel);
BV_DATA_INSTANTIATE_RECORD(bv_assets::data::defs::SpLevels);
BV_DATA_INSTANTIATE_FILE(bv_assets::data::defs::SpLevels);

namespace bv_assets::data::defs {

// Defaulted here rather than in the class, so the comparison is compiled once. It goes member by
// member, and a member added later is included without a change here. For the variant inside, both
// sides must hold the same alternative: a Generic never equals a typed record, even with the same
// fields.
bool Def::operator==(const Def&) const = default;
bool ProjectileDef::operator==(const ProjectileDef&) const = default;
bool ClientSoundDesc::operator==(const ClientSoundDesc&) const = default;
bool ClientSound::operator==(const ClientSound&) const = default;
bool MusicDef::operator==(const MusicDef&) const = default;
bool ClientObject::operator==(const ClientObject&) const = default;
// Lists are equal only with the same elements in the same order, so two files that differ just in
// the order of their sounds compare unequal.
bool SoundsFile::operator==(const SoundsFile&) const = default;
bool ReticleDef::operator==(const ReticleDef&) const = default;
bool SoundDescDef::operator==(const SoundDescDef&) const = default;
bool SoundDef::operator==(const SoundDef&) const = default;
bool MarkerDef::operator==(const MarkerDef&) const = default;
bool ExplosionDef::operator==(const ExplosionDef&) const = default;
bool ParticleDef::operator==(const ParticleDef&) const = default;
bool EmitterDef::operator==(const EmitterDef&) const = default;
// Compares what the level itself stores; fields it would inherit through its parent are not looked
// up.
bool SpLevel::operator==(const SpLevel&) const = default;
bool SpLevels::operator==(const SpLevels&) const = default;
bool BoostDef::operator==(const BoostDef&) const = default;
bool VolcanoDef::operator==(const VolcanoDef&) const = default;
bool FlagDef::operator==(const FlagDef&) const = default;
bool TankCameraDef::operator==(const TankCameraDef&) const = default;
bool CameraDef::operator==(const CameraDef&) const = default;
bool PowerUpDef::operator==(const PowerUpDef&) const = default;
bool PowerUpWeapon::operator==(const PowerUpWeapon&) const = default;
bool TankDef::operator==(const TankDef&) const = default;
bool TankFxDef::operator==(const TankFxDef&) const = default;
bool TankMiscDef::operator==(const TankMiscDef&) const = default;
bool TankAiDef::operator==(const TankAiDef&) const = default;

}  // namespace bv_assets::data::defs
