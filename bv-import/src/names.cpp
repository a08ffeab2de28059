/*
 * Turns a Brimvale script object, given as a class name and a list of fields, into a record name,
 * field names and values for the program. The class is mapped first, because the resulting record
 * name is half of the key for each field lookup; the fields are then renamed one by one, and a
 * value that names a global variable is replaced by a channel name. Unknown classes and fields are
 * not errors: they fall back to the name as given or to its snake case. An unknown global
 * variable, however, ends the translation with a message. The lookup tables are constant and
 * nothing is kept between calls.
 */
#include "bv_import/names.hpp"

#include <array>

#include <fmt/format.h>

#include "bv_base/text.hpp"

namespace bv_import::names {
namespace {

using bv_base::text::iequals;

// One class mapping. The lookup runs from brimvale to record and ignores letter case on the
// brimvale side, so two rows whose brimvale names differ only in case would leave the later one
// unreachable.
struct ClassRow {
  // Views are enough here because the rows are filled from string literals, which live as long as
  // the program. A row built from a temporary string would dangle.
  std::string_view brimvale, record;
};
// The record names on the right are the keys of the kFields rows, so renaming one here means
// renaming it there too; otherwise its fields quietly fall back to plain snake case. Rows that map
// a name to itself, such as Sky, still do work: they turn "sky" or "SKY" into the spelling "Sky".
// The size is written out, so an extra row fails to compile, but a missing one would leave an
// empty row at the end.
constexpr std::array<ClassRow, 32> kClasses{{
    {"AudioDescription", "SoundDescDef"}, {"AudioProfile", "SoundDef"},
    {"MusicData", "MusicDef"},            {"CameraData", "CameraDef"},
    {"MissionMarkerData", "MarkerDef"},   {"ExplosionData", "ExplosionDef"},
    {"ParticleData", "ParticleDef"},      {"ParticleEmitterData", "EmitterDef"},
    {"ReticleData", "ReticleDef"},        {"ProjectileData", "ProjectileDef"},
    {"PowerUpData", "PowerUpDef"},        {"BoostData", "BoostDef"},
    {"VolcanoData", "VolcanoDef"},        {"FlagData", "FlagDef"},
    {"TankAIData", "TankAiDef"},          {"TankData", "TankDef"},
    {"TankCameraData", "TankCameraDef"},  {"TankFxData", "TankFxDef"},
    {"TankMiscData", "TankMiscDef"},      {"SimObject", "Level"},
    {"SimGroup", "Group"},                {"ScriptObject", "Info"},
    {"MissionArea", "MissionArea"},       {"Sky", "Sky"},
    {"Sun", "Sun"},                       {"TerrainBlock", "Terrain"},
    {"SpawnSphere", "SpawnPoint"},        {"TSStatic", "Prop"},
    {"PowerUp", "PowerUp"},               {"Boost", "Boost"},
    {"Volcano", "Volcano"},               {"Flag", "Flag"},
}};

// (record, Brimvale field, program field); an empty program field is the snake case of the
// Brimvale name. A row matches any letter case of the name, so it matters even then.
struct FieldRow {
  // The key is record and brimvale together, since the same script name can mean different things:
  // "type" becomes "channel" in SoundDescDef but "kind" in PowerUpDef and BoostDef.
  std::string_view record, brimvale, program;
};
// A program name is spelled out where snake case would not give it. For example, "is3D" would
// become "is3_d", so its row says "is_3d", and "gotolevel" has no capital to split at, so its row
// says "goto_level". A new name changes the name alone: "reloadTime" becomes "reload_ms", but
// translate passes its number on without scaling it. The search takes the first match, so a second
// row with the same record and script name would have no effect.
constexpr FieldRow kFields[] = {
    // SoundDescDef
    {"SoundDescDef", "type", "channel"},
    {"SoundDescDef", "volume", ""},
    {"SoundDescDef", "isLooping", ""},
    {"SoundDescDef", "is3D", "is_3d"},
    {"SoundDescDef", "referenceDistance", ""},
    {"SoundDescDef", "maxDistance", ""},
    {"SoundDescDef", "isStreaming", ""},
    // SoundDef
    {"SoundDef", "fileName", "file"},
    {"SoundDef", "description", ""},
    {"SoundDef", "preload", ""},
    // MusicDef
    {"MusicDef", "numMoods", ""},
    {"MusicDef", "k1", ""},
    {"MusicDef", "k2", ""},
    {"MusicDef", "k3", ""},
    {"MusicDef", "smooth1", ""},
    {"MusicDef", "smooth2", ""},
    {"MusicDef", "smooth3", ""},
    {"MusicDef", "moodSmooth", ""},
    {"MusicDef", "moodScale", ""},
    {"MusicDef", "mood1", ""},
    {"MusicDef", "sequences1", ""},
    // CameraDef
    {"CameraDef", "mode", ""},
    // MarkerDef
    {"MarkerDef", "category", ""},
    {"MarkerDef", "shapeFile", "shape"},
    // ExplosionDef
    {"ExplosionDef", "startScale", "start_size"},
    {"ExplosionDef", "endScale", "end_size"},
    {"ExplosionDef", "durationScale", "duration_ms"},
    {"ExplosionDef", "resource", ""},
    {"ExplosionDef", "sound", ""},
    // ParticleDef
    {"ParticleDef", "textureName", "texture"},
    {"ParticleDef", "dragCoefficient", ""},
    {"ParticleDef", "gravityCoefficient", ""},
    {"ParticleDef", "inheritedVelFactor", "inherit_velocity"},
    {"ParticleDef", "constantAcceleration", ""},
    {"ParticleDef", "lifetimeMS", ""},
    {"ParticleDef", "lifetimeVarianceMS", ""},
    {"ParticleDef", "useInvAlpha", "inverse_alpha"},
    {"ParticleDef", "spinRandomMin", ""},
    {"ParticleDef", "spinRandomMax", ""},
    {"ParticleDef", "colors", ""},
    {"ParticleDef", "sizes", ""},
    {"ParticleDef", "times", ""},
    // EmitterDef
    {"EmitterDef", "ejectionPeriodMS", ""},
    {"EmitterDef", "periodVarianceMS", ""},
    {"EmitterDef", "ejectionVelocity", ""},
    {"EmitterDef", "velocityVariance", ""},
    {"EmitterDef", "ejectionOffset", ""},
    {"EmitterDef", "thetaMin", ""},
    {"EmitterDef", "thetaMax", ""},
    {"EmitterDef", "phiReferenceVel", ""},
    {"EmitterDef", "phiVariance", ""},
    {"EmitterDef", "overrideAdvances", ""},
    {"EmitterDef", "particles", ""},
    // ReticleDef
    {"ReticleDef", "bmp", "image"},
    {"ReticleDef", "size", ""},
    {"ReticleDef", "startTime", ""},
    {"ReticleDef", "timeStep", ""},
    {"ReticleDef", "tickCount", ""},
    {"ReticleDef", "spacingExponent", ""},
    {"ReticleDef", "smoothNear", ""},
    {"ReticleDef", "smoothFar", ""},
    {"ReticleDef", "smoothExponent", ""},
    {"ReticleDef", "doAnim", "animate"},
    {"ReticleDef", "animBmp", "anim_image"},
    {"ReticleDef", "animTime", ""},
    {"ReticleDef", "animSize", ""},
    {"ReticleDef", "doSpot", "show_spot"},
    {"ReticleDef", "spotBmp", "spot_image"},
    {"ReticleDef", "spotSizeNear", ""},
    {"ReticleDef", "spotSizeFar", ""},
    {"ReticleDef", "ringBmp", "ring_image"},
    // ProjectileDef
    {"ProjectileDef", "velocity", ""},
    {"ProjectileDef", "inheritVelocity", ""},
    {"ProjectileDef", "numBounce", "bounces"},
    {"ProjectileDef", "splashArea", "blast_radius"},
    {"ProjectileDef", "count", "rounds"},
    {"ProjectileDef", "saveOldCartridge", "keep_previous_weapon"},
    {"ProjectileDef", "canSave", "can_be_kept"},
    {"ProjectileDef", "reloadTime", "reload_ms"},
    {"ProjectileDef", "burstDelay", "volley_delay_ms"},
    {"ProjectileDef", "burstCount", "volley_size"},
    {"ProjectileDef", "synchTime", "sync_ms"},
    {"ProjectileDef", "synchBefore", "sync_lead_ms"},
    {"ProjectileDef", "damage", ""},
    {"ProjectileDef", "gravityScale", ""},
    {"ProjectileDef", "sizeScale", "sprite_scale"},
    {"ProjectileDef", "resource", ""},
    {"ProjectileDef", "tankExplosion", ""},
    {"ProjectileDef", "ownTankExplosion", ""},
    {"ProjectileDef", "bounceExplosion", ""},
    {"ProjectileDef", "otherExplosion", ""},
    {"ProjectileDef", "reticle", ""},
    {"ProjectileDef", "bounceFactor", ""},
    {"ProjectileDef", "emitter", ""},
    {"ProjectileDef", "maxRotation", ""},
    {"ProjectileDef", "pelletCount", ""},
    {"ProjectileDef", "spreadAngle", ""},
    {"ProjectileDef", "spreadExponent", ""},
    {"ProjectileDef", "spreadRing", ""},
    {"ProjectileDef", "spreadJitter", ""},
    {"ProjectileDef", "spreadInner", ""},
    {"ProjectileDef", "trailLength", ""},
    {"ProjectileDef", "launchPitchMin", ""},
    {"ProjectileDef", "launchPitchMax", ""},
    {"ProjectileDef", "launchRangeMin", ""},
    {"ProjectileDef", "launchRangeMax", ""},
    {"ProjectileDef", "maxLife", "max_life_ms"},
    {"ProjectileDef", "fireSound", ""},
    {"ProjectileDef", "displayShape", ""},
    {"ProjectileDef", "exhaustGlow", ""},
    {"ProjectileDef", "exhaustGlowSize", ""},
    {"ProjectileDef", "exhaustOffset", ""},
    // PowerUpDef
    {"PowerUpDef", "category", ""},
    {"PowerUpDef", "shape", ""},
    {"PowerUpDef", "type", "kind"},
    {"PowerUpDef", "shadow", ""},
    {"PowerUpDef", "shadowAnimation", ""},
    {"PowerUpDef", "startOn", "starts_on"},
    {"PowerUpDef", "minOff", "min_off_ms"},
    {"PowerUpDef", "maxOff", "max_off_ms"},
    {"PowerUpDef", "sound", ""},
    {"PowerUpDef", "soundOff", ""},
    {"PowerUpDef", "aiPickup", ""},
    {"PowerUpDef", "userseq1", "activate_sequence"},
    {"PowerUpDef", "staticShadow", ""},
    {"PowerUpDef", "className", "behavior"},
    {"PowerUpDef", "pupProjectile", "test_projectile"},
    {"PowerUpDef", "pupSound", "test_sound"},
    // BoostDef
    {"BoostDef", "category", ""},
    {"BoostDef", "shape", ""},
    {"BoostDef", "type", "kind"},
    {"BoostDef", "shadow", ""},
    {"BoostDef", "advanceDelayOnEnter", ""},
    {"BoostDef", "numStates", ""},
    {"BoostDef", "stateName1", ""},
    {"BoostDef", "velocity1", ""},
    {"BoostDef", "minDuration1", ""},
    {"BoostDef", "stateName2", ""},
    {"BoostDef", "velocity2", ""},
    {"BoostDef", "minDuration2", ""},
    {"BoostDef", "stateName3", ""},
    {"BoostDef", "velocity3", ""},
    {"BoostDef", "minDuration3", ""},
    {"BoostDef", "stateName4", ""},
    {"BoostDef", "velocity4", ""},
    {"BoostDef", "minDuration4", ""},
    {"BoostDef", "sound", ""},
    // VolcanoDef
    {"VolcanoDef", "category", ""},
    {"VolcanoDef", "shadow", ""},
    {"VolcanoDef", "staticShadow", ""},
    {"VolcanoDef", "shape", ""},
    {"VolcanoDef", "numZones", ""},
    {"VolcanoDef", "minAttackDelay", ""},
    {"VolcanoDef", "maxAttackDelay", ""},
    {"VolcanoDef", "minAttackRocks", ""},
    {"VolcanoDef", "maxAttackRocks", ""},
    {"VolcanoDef", "zoneName1", ""},
    {"VolcanoDef", "zoneWeight1", ""},
    {"VolcanoDef", "zoneFocusWeight1", ""},
    {"VolcanoDef", "zoneRadius1", ""},
    {"VolcanoDef", "zoneName2", ""},
    {"VolcanoDef", "zoneWeight2", ""},
    {"VolcanoDef", "zoneFocusWeight2", ""},
    {"VolcanoDef", "zoneRadius2", ""},
    {"VolcanoDef", "zoneName3", ""},
    {"VolcanoDef", "zoneWeight3", ""},
    {"VolcanoDef", "zoneFocusWeight3", ""},
    {"VolcanoDef", "zoneRadius3", ""},
    {"VolcanoDef", "zoneName4", ""},
    {"VolcanoDef", "zoneWeight4", ""},
    {"VolcanoDef", "zoneFocusWeight4", ""},
    {"VolcanoDef", "zoneRadius4", ""},
    {"VolcanoDef", "zoneName5", ""},
    {"VolcanoDef", "zoneWeight5", ""},
    {"VolcanoDef", "zoneFocusWeight5", ""},
    {"VolcanoDef", "zoneRadius5", ""},
    {"VolcanoDef", "Projectile", ""},
    {"VolcanoDef", "sound", ""},
    // FlagDef
    {"FlagDef", "category", ""},
    {"FlagDef", "shapeFile", "shape"},
    {"FlagDef", "bounceTerrain", ""},
    {"FlagDef", "bounceStatic", ""},
    {"FlagDef", "frictionTerrain", ""},
    {"FlagDef", "unstuckTime", ""},
    {"FlagDef", "unstuckBoost", ""},
    {"FlagDef", "springRange", ""},
    {"FlagDef", "springVelScale", ""},
    {"FlagDef", "springCorrectScale1", ""},
    {"FlagDef", "springCorrectScale2", ""},
    {"FlagDef", "hardCollSound", "hard_collision_sound"},
    {"FlagDef", "hardCollVel", "hard_collision_speed"},
    {"FlagDef", "softCollSound", "soft_collision_sound"},
    {"FlagDef", "softCollVel", "soft_collision_speed"},
    {"FlagDef", "collISI", "collision_interval_ms"},
    {"FlagDef", "snagFlagSound", "snag_sound"},
    {"FlagDef", "noPickup", ""},
    // TankAiDef
    {"TankAiDef", "homeRange", ""},
    {"TankAiDef", "targetRange", ""},
    {"TankAiDef", "disengageRange", ""},
    {"TankAiDef", "aim", ""},
    {"TankAiDef", "aimSpeed", ""},
    {"TankAiDef", "triggerHappy", ""},
    {"TankAiDef", "longShotScale", ""},
    {"TankAiDef", "fleeDamage", ""},
    {"TankAiDef", "fleeOnTime", ""},
    {"TankAiDef", "fleeOffTime", ""},
    {"TankAiDef", "scanDelay", ""},
    {"TankAiDef", "follow", ""},
    {"TankAiDef", "snipeWeight", ""},
    {"TankAiDef", "ramWeight", ""},
    {"TankAiDef", "flankWeight", ""},
    {"TankAiDef", "backWeight", ""},
    {"TankAiDef", "ocWeight", ""},
    {"TankAiDef", "revengeWeight", ""},
    // TankDef
    {"TankDef", "category", ""},
    {"TankDef", "shapeFile", "shape"},
    {"TankDef", "brainShapeFile", "brain_shape"},
    {"TankDef", "Camera", ""},
    {"TankDef", "fx", ""},
    {"TankDef", "misc", ""},
    {"TankDef", "turnRate", ""},
    {"TankDef", "accelRate", ""},
    {"TankDef", "deccelRate", "decel_rate"},
    {"TankDef", "coastDeccelRate", "coast_decel_rate"},
    {"TankDef", "antiSlideRate", ""},
    {"TankDef", "maxSpeed", ""},
    {"TankDef", "turretVerCenter", "turret_pitch_center"},
    {"TankDef", "turretHorRange", "turret_yaw_range"},
    {"TankDef", "turretVerRange", "turret_pitch_range"},
    {"TankDef", "turretAutoLevel", ""},
    {"TankDef", "suspensionRange", ""},
    {"TankDef", "springRangeX", ""},
    {"TankDef", "springRangeY", ""},
    {"TankDef", "springVelScale", ""},
    {"TankDef", "springCorrectScale1", ""},
    {"TankDef", "springCorrectScale2", ""},
    {"TankDef", "damageAmount", ""},
    {"TankDef", "damageScale", ""},
    {"TankDef", "armorScale", ""},
    {"TankDef", "fireScale", ""},
    {"TankDef", "defaultProjectile", ""},
    {"TankDef", "ai", ""},
    // TankCameraDef
    {"TankCameraDef", "camFocusDist", ""},
    {"TankCameraDef", "camFocusUpDist", ""},
    {"TankCameraDef", "camBackupDist", ""},
    {"TankCameraDef", "camFloatHeight", ""},
    {"TankCameraDef", "camSmooth", ""},
    {"TankCameraDef", "camSmoothTurn", ""},
    {"TankCameraDef", "camSmoothUp", ""},
    {"TankCameraDef", "camFov", ""},
    {"TankCameraDef", "camNear", ""},
    // TankFxDef
    {"TankFxDef", "corpseRotateRate", ""},
    {"TankFxDef", "corpseShakeTime", ""},
    {"TankFxDef", "corpseShakeSpeed", ""},
    {"TankFxDef", "corpseShakeAmp", ""},
    {"TankFxDef", "corpseJumpHeight", ""},
    {"TankFxDef", "corpseFlipSpeed", ""},
    {"TankFxDef", "corpseSmokeTime", ""},
    {"TankFxDef", "corpseFadeTime", ""},
    {"TankFxDef", "corpseFadeSpeed", ""},
    {"TankFxDef", "hardTankCollSound", "hard_tank_collision_sound"},
    {"TankFxDef", "hardTankCollVel", "hard_tank_collision_speed"},
    {"TankFxDef", "softTankCollSound", "soft_tank_collision_sound"},
    {"TankFxDef", "softTankCollVel", "soft_tank_collision_speed"},
    {"TankFxDef", "tankCollISI", "tank_collision_interval_ms"},
    {"TankFxDef", "hardStaticCollSound", "hard_static_collision_sound"},
    {"TankFxDef", "hardStaticCollVel", "hard_static_collision_speed"},
    {"TankFxDef", "softStaticCollSound", "soft_static_collision_sound"},
    {"TankFxDef", "softStaticCollVel", "soft_static_collision_speed"},
    {"TankFxDef", "staticCollISI", "static_collision_interval_ms"},
    {"TankFxDef", "hardGroundCollSound", "hard_ground_collision_sound"},
    {"TankFxDef", "hardGroundCollVel", "hard_ground_collision_speed"},
    {"TankFxDef", "softGroundCollSound", "soft_ground_collision_sound"},
    {"TankFxDef", "softGroundCollVel", "soft_ground_collision_speed"},
    {"TankFxDef", "groundCollISI", "ground_collision_interval_ms"},
    {"TankFxDef", "looseHeadSound", ""},
    {"TankFxDef", "fireSound", ""},
    {"TankFxDef", "dryFireSound", ""},
    {"TankFxDef", "engineKnockSound", ""},
    {"TankFxDef", "engineKnockStart", ""},
    {"TankFxDef", "engineKnockMin", ""},
    {"TankFxDef", "engineKnockMax", ""},
    {"TankFxDef", "engineSoundA", ""},
    {"TankFxDef", "enginePitchA0", ""},
    {"TankFxDef", "enginePitchA1", ""},
    {"TankFxDef", "engineVolA0", ""},
    {"TankFxDef", "engineVolA1", ""},
    {"TankFxDef", "engineSoundB", ""},
    {"TankFxDef", "enginePitchB0", ""},
    {"TankFxDef", "enginePitchB1", ""},
    {"TankFxDef", "engineVolB0", ""},
    {"TankFxDef", "engineVolB1", ""},
    {"TankFxDef", "damageEmitterStart", ""},
    {"TankFxDef", "damageEmitter", ""},
    {"TankFxDef", "damageEmitterNode", ""},
    {"TankFxDef", "brainProjectile", ""},
    // TankMiscDef
    {"TankMiscDef", "boostTicks", ""},
    {"TankMiscDef", "bounceStatic", ""},
    {"TankMiscDef", "bounceTank", ""},
    {"TankMiscDef", "unstuckTime", ""},
    {"TankMiscDef", "unstuckBoost", ""},
    {"TankMiscDef", "repairRate", ""},
    // Level
    {"Level", "damageScale", ""},
    {"Level", "armorScale", ""},
    {"Level", "fireScale", ""},
    {"Level", "startBots", ""},
    {"Level", "maxLiveBots", ""},
    {"Level", "maxSpawnBots", ""},
    {"Level", "endBots", ""},
    {"Level", "minBotTicks", ""},
    {"Level", "maxBotTicks", ""},
    {"Level", "maxMissionTicks", ""},
    {"Level", "quickShotTime", ""},
    {"Level", "bronze", ""},
    {"Level", "silver", ""},
    {"Level", "gold", ""},
    {"Level", "light", ""},
    {"Level", "medium", ""},
    {"Level", "heavy", ""},
    {"Level", "bronzePts", ""},
    {"Level", "silverPts", ""},
    {"Level", "goldPts", ""},
    {"Level", "bossPts", ""},
    {"Level", "brainPts", ""},
    {"Level", "levelType", ""},
    {"Level", "mission", ""},
    {"Level", "missionBriefing", ""},
    {"Level", "gotolevel", "goto_level"},
    {"Level", "addDamageScale", ""},
    {"Level", "addArmorScale", ""},
    {"Level", "addFireScale", ""},
    {"Level", "addBronzePts", ""},
    {"Level", "addSilverPts", ""},
    {"Level", "addGoldPts", ""},
    {"Level", "addBossPts", ""},
    {"Level", "addBrainPts", ""},
    // Info
    {"Info", "name", "display_name"},
    {"Info", "desc0", ""},
    {"Info", "desc1", ""},
    {"Info", "desc2", ""},
    // MissionArea
    {"MissionArea", "area", ""},
    {"MissionArea", "flightCeiling", ""},
    {"MissionArea", "flightCeilingRange", ""},
    {"MissionArea", "floor", ""},
    {"MissionArea", "locked", ""},
    // Sky
    {"Sky", "position", ""},
    {"Sky", "rotation", ""},
    {"Sky", "scale", ""},
    {"Sky", "materialList", ""},
    {"Sky", "visibleDistance", ""},
    {"Sky", "useSkyTextures", ""},
    {"Sky", "renderBottomTexture", ""},
    {"Sky", "SkySolidColor", ""},
    {"Sky", "fogDistance", ""},
    {"Sky", "fogColor", ""},
    {"Sky", "fogVolume1", ""},
    {"Sky", "fogVolume2", ""},
    {"Sky", "fogVolume3", ""},
    {"Sky", "fogVolumeColor1", ""},
    {"Sky", "fogVolumeColor2", ""},
    {"Sky", "fogVolumeColor3", ""},
    {"Sky", "windVelocity", ""},
    {"Sky", "windEffectPrecipitation", ""},
    {"Sky", "noRenderBans", ""},
    {"Sky", "cloudHeightPer0", ""},
    {"Sky", "cloudHeightPer1", ""},
    {"Sky", "cloudHeightPer2", ""},
    {"Sky", "cloudSpeed1", ""},
    {"Sky", "cloudSpeed2", ""},
    {"Sky", "cloudSpeed3", ""},
    {"Sky", "locked", ""},
    // Sun
    {"Sun", "position", ""},
    {"Sun", "rotation", ""},
    {"Sun", "scale", ""},
    {"Sun", "direction", ""},
    {"Sun", "color", ""},
    {"Sun", "ambient", ""},
    {"Sun", "locked", ""},
    // Terrain
    {"Terrain", "position", ""},
    {"Terrain", "rotation", ""},
    {"Terrain", "scale", ""},
    {"Terrain", "terrainFile", ""},
    {"Terrain", "detailTexture", ""},
    {"Terrain", "squareSize", ""},
    {"Terrain", "tile", ""},
    {"Terrain", "blockShift", ""},
    {"Terrain", "locked", ""},
    // SpawnPoint
    {"SpawnPoint", "position", ""},
    {"SpawnPoint", "rotation", ""},
    {"SpawnPoint", "scale", ""},
    {"SpawnPoint", "dataBlock", "def"},
    {"SpawnPoint", "radius", ""},
    {"SpawnPoint", "sphereWeight", ""},
    {"SpawnPoint", "indoorWeight", ""},
    {"SpawnPoint", "outdoorWeight", ""},
    {"SpawnPoint", "lockCount", ""},
    {"SpawnPoint", "homingCount", ""},
    {"SpawnPoint", "locked", ""},
    // Prop
    {"Prop", "position", ""},
    {"Prop", "rotation", ""},
    {"Prop", "scale", ""},
    {"Prop", "shapeName", "shape"},
    {"Prop", "treeLighting", ""},
    {"Prop", "lightBoost", ""},
    // PowerUp
    {"PowerUp", "position", ""},
    {"PowerUp", "rotation", ""},
    {"PowerUp", "scale", ""},
    {"PowerUp", "dataBlock", "def"},
    {"PowerUp", "lightBoost", ""},
    // Boost
    {"Boost", "position", ""},
    {"Boost", "rotation", ""},
    {"Boost", "scale", ""},
    {"Boost", "dataBlock", "def"},
    {"Boost", "lightBoost", ""},
    // Volcano
    {"Volcano", "position", ""},
    {"Volcano", "rotation", ""},
    {"Volcano", "scale", ""},
    {"Volcano", "dataBlock", "def"},
    {"Volcano", "lightBoost", ""},
    // Flag
    {"Flag", "position", ""},
    {"Flag", "rotation", ""},
    {"Flag", "scale", ""},
    {"Flag", "dataBlock", "def"},
    // Group
    {"Group", "musicTrack", ""},
};
// The table's length is deduced from its rows, so this count has to be changed along with any row
// added or removed. It catches a row lost or doubled by accident in an edit, but not a misspelled
// name, nor one row replaced by another.
static_assert(std::size(kFields) == 424);

// One global variable and the channel name that stands for it. The variable is stored without its
// leading "$", because channel() strips that from the name before comparing; a row written with
// the "$" would not match.
struct ChannelRow {
  std::string_view variable, channel;
};
// These are the variables a script value may refer to; translate reports an error for others. The
// size is fixed at 5, so it must grow with a new row. Setting it too high would compile and leave
// an empty row, which could then be compared with an empty variable name.
constexpr std::array<ChannelRow, 5> kChannels{{{"guiaudiotype", "gui"},
                                               {"simaudiotype", "sim"},
                                               {"musicaudiotype", "music"},
                                               {"defaultaudiotype", "default"},
                                               {"messageaudiotype", "message"}}};

}  // namespace

// Gives the record name for a script class, ignoring letter case: "tankdata" gives "TankDef" and
// "SimObject" gives "Level". The trailing underscore is there because class is a C++ keyword. The
// result is a new string, so it does not depend on how long the argument lives.
std::string class_(std::string_view brimvale_class) {
  for (const auto& row : kClasses) {
    // The table's spelling is returned, not the caller's, so the many ways a script may write a
    // class all end in one record name.
    if (iequals(row.brimvale, brimvale_class)) return std::string(row.record);
  }
  // An unlisted class is passed through with its letter case unchanged, so a caller can't tell
  // from the result whether a row matched. A name that is already a record name, such as
  // "TankDef", also takes this path and still finds its field rows in field().
  return std::string(brimvale_class);
}

// Gives the program's name for a script field of the given record. It expects the record name that
// class_() returns, not the script class: with "TankData" instead of "TankDef" no row would match,
// and "turretHorRange" would come out as "turret_hor_range" instead of "turret_yaw_range".
std::string field(std::string_view record, std::string_view brimvale_field) {
  // A plain scan over the whole table for each field, so the rows need no particular order and
  // their grouping by record is for the reader.
  for (const auto& row : kFields) {
    // The record is compared without regard to case as well, because class_() returns an unlisted
    // name just as the script wrote it. "tankdef" therefore still reaches the TankDef rows.
    if (iequals(row.record, record) && iequals(row.brimvale, brimvale_field)) {
      // The snake case is made from the row's spelling and not from the argument, because the
      // capitals mark where words begin. A script that writes "MAXSPEED" or "maxspeed" in a
      // TankDef gets "max_speed"; converting the argument itself would give "maxspeed".
      return row.program.empty() ? snake_case(row.brimvale) : std::string(row.program);
    }
  }
  // With no row, the script's own capitals are all there is to go by, so here the letter case does
  // affect the result: "fooBar" gives "foo_bar" but "foobar" stays "foobar". The unknown field is
  // kept under that name and not reported.
  return snake_case(brimvale_field);
}

// Lowers ASCII capitals and puts an underscore before a capital that follows a lower case letter
// or a digit. A run of capitals stays one word: "lifetimeMS" gives "lifetime_ms", and
// "enginePitchA0" gives "engine_pitch_a0". A capital that ends such a run and starts a new word is
// not split off, so "ABCell" gives "abcell". Text already in snake case comes back unchanged, and
// empty text gives an empty string.
std::string snake_case(std::string_view text) {
  std::string out;
  // Half as much again is the most the result can need. Each underscore takes a pair of its own, a
  // lower case letter or digit and the capital after it, so n characters give at most n / 2
  // underscores. "aBcD" is the full case: 4 characters become the 6 of "a_bc_d".
  out.reserve(text.size() + text.size() / 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The range test covers ASCII capitals and does not depend on the locale. Bytes of other
    // characters, such as those of UTF-8 sequences, go to the else branch and are copied as they
    // are.
    if (c >= 'A' && c <= 'Z') {
      // The previous character is read from the input and not from the output, where it is already
      // lowered. Otherwise the "M" in "lifetimeMS" would look like a lower case letter when "S" is
      // reached, giving "lifetime_m_s". At the first character there is nothing before it, and the
      // zero stands in for it so that "SkySolidColor" gets no leading underscore.
      const char before = i ? text[i - 1] : '\0';
      // An underscore already in the text fails both tests, so "max_Speed" gives "max_speed" and
      // not a doubled underscore.
      if ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9')) out += '_';
      out += bv_base::text::ascii_lower(c);
    } else {
      out += c;
    }
  }
  return out;
}

// Looks up the channel name for a global variable, with or without its "$" and in any letter case:
// "$SimAudioType" gives "sim". All leading "$" signs are dropped, and the loop tests for an empty
// view first because front() must not be called on one. The view is passed by value, so trimming
// it leaves the caller's own view as it was.
std::optional<std::string> channel(std::string_view variable) {
  while (!variable.empty() && variable.front() == '$') variable.remove_prefix(1);
  for (const auto& row : kChannels) {
    if (iequals(row.variable, variable)) return std::string(row.channel);
  }
  // Not finding the variable is left for the caller to judge. A name that is empty, or is nothing
  // but "$" signs, also ends here, as no row has an empty variable.
  return std::nullopt;
}

// Translates one object as a whole or not at all: the first unsupported variable returns an error
// and drops the fields done so far. For class "AudioDescription" with the global field type =
// $SimAudioType and the plain field volume = 1, the result is record "SoundDescDef" with channel =
// "sim" and volume = "1". An empty field list is valid and gives just the record name.
tl::expected<Translated, std::string> translate(std::string_view brimvale_class,
                                                const std::vector<decl::ScriptField>& fields) {
  Translated out;
  // This has to come before the loop, since each call to field() below uses out.record as its key.
  out.record = class_(brimvale_class);
  for (const auto& f : fields) {
    // Works on a copy because the input is const; for a field that is not global this text goes
    // into the result unchanged.
    std::string value = f.value;
    // The flag decides this, not the look of the value: text that starts with "$" but is not
    // marked global stays as it is. In turn, a global value is looked up as a channel whatever
    // field it belongs to, not just for the one that becomes "channel".
    if (f.global) {
      auto ch = channel(f.value);
      if (!ch) {
        // The message uses the script's own class, field and variable names, before any renaming,
        // so that it can be matched to the script's text.
        return tl::unexpected(
            fmt::format("{}.{}: the variable {} is not supported", brimvale_class, f.name, f.value));
      }
      // The optional was tested just above, so it holds a string, and moving out of it is fine
      // because ch is not used again.
      value = std::move(*ch);
    }
    // Fields are appended in input order, one for each input field, with the index carried over.
    // Nothing is merged: a field given twice, or elements that differ only in index, stay separate
    // entries, and choosing between repeats is left to the code that reads the result.
    out.fields.push_back({field(out.record, f.name), f.index, std::move(value)});
  }
  return out;
}

}  // namespace bv_import::names
