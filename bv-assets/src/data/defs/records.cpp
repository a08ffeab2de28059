// The one compiled copy of the definition records' conversions and RON form, declared extern
// in their headers.
#include <string>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/campaign.hpp"
#include "bv_assets/data/defs/client.hpp"
#include "bv_assets/data/record.hpp"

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
BV_DATA_INSTANTIATE_ENUM(bv_assets::data::defs::Def);
BV_DATA_INSTANTIATE_RECORD(bv_assets::data::defs::PowerUpWeapon);
BV_DATA_INSTANTIATE_RECORD(bv_assets::data::defs::PickupsFile);
BV_DATA_INSTANTIATE_FILE(std::vector<bv_assets::data::defs::Def>);
BV_DATA_INSTANTIATE_FILE(bv_assets::data::defs::PickupsFile);

BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::ClientSoundDesc);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::ClientSound);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::MusicDef);
BV_DATA_INSTANTIATE_ENUM(bv_assets::data::defs::ClientObject);
BV_DATA_INSTANTIATE_RECORD(bv_assets::data::defs::SoundsFile);
BV_DATA_INSTANTIATE_FILE(bv_assets::data::defs::SoundsFile);

BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::defs::SpLevel);
BV_DATA_INSTANTIATE_RECORD(bv_assets::data::defs::SpLevels);
BV_DATA_INSTANTIATE_FILE(bv_assets::data::defs::SpLevels);
