/*
 * Loads the server's definition files and builds from them the game data the rules read.
 * load_server_data runs the sequence: each set in kServerSets passes through load_server_set,
 * declare_file and declare_def to declare, which stores a definition and tells the audio about
 * sounds. The weapon roll is read next, and refresh comes last because it builds from both. The
 * campaign table is separate and leaves the DefSet alone.
 */
#include "bv_engine/server/defs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <bv_assets/data/defs/campaign.hpp>
#include <bv_assets/data/load.hpp>
#include <bv_base/text.hpp>
#include <bv_game/fields.hpp>

#include "bv_engine/server/glue.hpp"

namespace bv_engine::server::defs {

using bv_base::text::iequals;

void load_server_data(host::DefsAccess host) {
  auto* glue = glue_of(host.server);
  for (const auto set : kServerSets) {
    // Each set is entered in the manifest just before it loads, so the entries follow the order of
    // kServerSets. Without a glue the sets still load.
    if (glue) glue->outside().manifest_entry(set);
    load_server_set(host.defs, host.audio, host.fs.root(), host.log, set);
  }
  host.weapons = load_weapons(host.fs.root(), host.log);
  refresh(host.defs, host.weapons, host.data, host.log);
}

// Accepts only names in kServerSets, in any case, since the name is lowered first. True means the
// name was accepted, not that the file could be read; declare_file logs that failure itself.
bool load_server_set(bv_assets::data::defs::DefSet& defs, audio::Audio* audio,
                     const std::filesystem::path& asset_root, log::Logger& log, std::string_view name) {
  const auto lowered = bv_base::text::ascii_lower(name);
  if (std::find(kServerSets.begin(), kServerSets.end(), lowered) == kServerSets.end()) return false;
  declare_file(defs, audio, asset_root, log, lowered);
  return true;
}

void declare_file(bv_assets::data::defs::DefSet& defs, audio::Audio* audio, const std::filesystem::path& asset_root,
                  log::Logger& log, std::string_view name) {
  const auto records = bv_assets::data::defs::load_file(asset_root, name);
  if (!records) {
    log.error(fmt::format("data file: {}", records.error()));
    return;
  }
  // Records are declared in the order loaded. The result of declare is not looked at, so one
  // refused definition doesn't stop those after it.
  for (const auto& def : *records) declare_def(defs, audio, def);
}

void declare_def(bv_assets::data::defs::DefSet& defs, audio::Audio* audio, const bv_assets::data::defs::Def& def) {
  const auto pairs = bv_assets::data::defs::DefSet::field_pairs(def.to_fields());
  declare(defs, audio, def.class_name(), def.name(), def.parent(), def.datablock(), pairs);
}

bool declare(bv_assets::data::defs::DefSet& defs, audio::Audio* audio, std::string_view class_name,
             std::string_view name, const std::optional<std::string>& parent, bool flag,
             const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (!defs.declare(class_name, name, parent, flag, pairs)) return false;
  const bool sound = iequals(class_name, "SoundDef") || iequals(class_name, "MusicDef") ||
                     iequals(class_name, "SoundDescDef");
  if (sound && audio) {
    // The entry is read back from the set, so the audio gets the class, name and fields as stored
    // there, not the arguments of this call.
    if (const auto entry = defs.get(name)) audio->set_object(entry->class_name, entry->name, entry->fields);
  }
  return true;
}

// A file that can't be read is logged and gives an empty roll, so callers need no error path.
std::vector<bv_gameplay::data::WeaponEntry> load_weapons(const std::filesystem::path& asset_root, log::Logger& log) {
  std::vector<bv_gameplay::data::WeaponEntry> rows;
  if (const auto loaded = bv_assets::data::defs::load_weapons(asset_root); !loaded) {
    log.error(fmt::format("data file: {}", loaded.error()));
  } else {
    for (const auto& w : *loaded) {
      bv_gameplay::data::WeaponEntry e;
      e.projectile = w.projectile;
      e.sound = w.sound;
      // A row without a weight counts as 1, so rows with 3 and none carry 3 and 1.
      e.weight = w.weight.value_or(1);
      rows.push_back(std::move(e));
    }
  }
  return rows;
}

void refresh(const bv_assets::data::defs::DefSet& defs, const std::vector<bv_gameplay::data::WeaponEntry>& weapons,
             bv_gameplay::data::GameData& data, log::Logger& log) {
  auto built = bv_gameplay::data::GameData::build(defs, weapons);
  for (const auto& e : built.errors) {
    // Only errors the previous data didn't have are logged: if it had A and B and the new build
    // has B and C, just C appears. The old data must therefore stay in place until the loop is
    // done.
    if (std::find(data.errors.begin(), data.errors.end(), e) != data.errors.end()) continue;
    log.error(fmt::format("data: {}", e.text()));
  }
  data = std::move(built);
}

std::vector<bv_shell::solo::SpLevel> splevels_table(const std::filesystem::path& asset_root) {
  using bv_assets::data::defs::SpLevels;
  const auto file = bv_assets::data::load<SpLevels>(bv_assets::data::defs::campaign_path(asset_root));
  std::vector<bv_shell::solo::SpLevel> levels;
  // A failed load gives an empty table and logs nothing.
  if (!file) return levels;
  std::int32_t k = 0;
  for (const auto& record : file->campaign()) {
    // Counted up before use, so the first record becomes level 1; the number comes from the
    // record's place in the file.
    ++k;
    const bv_game::fields::Fields fields(record.name, "Level", record.fields);
    levels.push_back(bv_shell::solo::SpLevel::from_fields(k, fields));
  }
  return levels;
}

}  // namespace bv_engine::server::defs
