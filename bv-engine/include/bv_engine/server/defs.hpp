// The definition upload: fills the host's definition store and the typed game data built from
// it. A hosted game declares the nine server definition sets from the asset tree; missions and
// the network session declare further records through the same entry; every batch ends with a
// rebuild of the typed tables. Also the solo campaign's level table.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bv_assets/data/defs.hpp>
#include <bv_shell/solo.hpp>

#include "bv_engine/host/access.hpp"

namespace bv_engine::server::defs {

// The server definition sets, in load order; each is the file data/<set>.ron.
inline constexpr std::array<std::string_view, 9> kServerSets{
    "sounds", "cameras", "markers", "effects", "weapons", "pickups", "map_objects", "ai", "tanks"};

// Every set (each recorded in the rules server's manifest first, loaded or not), the weapon
// table, then one rebuild: the host's whole definition side, read from its asset tree.
void load_server_data(host::DefsAccess host);
// Declares one server set of the asset tree when the name (ASCII letters lowered) is one of the
// nine; true then, also when its file does not load.
bool load_server_set(bv_assets::data::defs::DefSet& defs, audio::Audio* audio,
                     const std::filesystem::path& asset_root, log::Logger& log, std::string_view name);
// Declares the records of <asset_root>/data/<name>.ron; a file that does not load logs
// "data file: <error>".
void declare_file(bv_assets::data::defs::DefSet& defs, audio::Audio* audio, const std::filesystem::path& asset_root,
                  log::Logger& log, std::string_view name);
void declare_def(bv_assets::data::defs::DefSet& defs, audio::Audio* audio, const bv_assets::data::defs::Def& def);
// The one entry into the store. An accepted sound, music or sound-description record hands
// the merged entry, as the store now holds it, to the audio (when there is one).
bool declare(bv_assets::data::defs::DefSet& defs, audio::Audio* audio, std::string_view class_name,
             std::string_view name, const std::optional<std::string>& parent, bool flag,
             const std::vector<std::pair<std::string, std::string>>& pairs);
// The weapon table of <asset_root>/data/pickups.ron; empty, with "data file: <error>" logged,
// when it does not load.
std::vector<bv_gameplay::data::WeaponEntry> load_weapons(const std::filesystem::path& asset_root, log::Logger& log);
// Rebuilds the typed tables `data` from the records and the weapon table; logs "data: <error>"
// for each error the previous tables lacked.
void refresh(const bv_assets::data::defs::DefSet& defs, const std::vector<bv_gameplay::data::WeaponEntry>& weapons,
             bv_gameplay::data::GameData& data, log::Logger& log);

// The campaign's levels "SPLevel1", "SPLevel2", ... up to the first gap, each with the fields
// inherited through its parents; empty when the campaign file cannot be read.
std::vector<bv_shell::solo::SpLevel> splevels_table(const std::filesystem::path& asset_root);

}  // namespace bv_engine::server::defs
