// The player's mods in the engine: which are enabled, loading them at start, opening the mods
// folder, and comparing the game-changing mods with a server's.
//
// The selection takes effect at engine start only. Across the network a mod is its label and
// content hash; only the hash decides whether two mods are the same, names only pick the words.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_assets/mods.hpp"
#include "bv_engine/files/fs.hpp"
#include "bv_net/lan.hpp"

namespace bv_shell::prefs {
class Prefs;
}

namespace bv_engine::mods {

using bv_assets::mods::ModInfo;
using bv_net::lan::ModRef;

// One log line: level 0 is information, 1 a warning.
using Log = std::function<void(int level, std::string_view text)>;

// The ids of the preference "mods.enabled": split at TAB characters, empty pieces dropped,
// pieces kept as they are.
std::vector<std::string> split_enabled(std::string_view setting);

// The enabled ids of the preference store ("mods.enabled"), for the menu's mod list.
std::vector<std::string> enabled_setting(const bv_shell::prefs::Prefs& prefs);

// The enabled ids as "settings.ron" of `data_dir` keeps them (the list `enabled` of its record
// `mods`), read before the preferences are loaded. A missing, unreadable or unparsable file, or
// no list, gives none.
std::vector<std::string> enabled_ids(const std::filesystem::path& data_dir);

// The mods installed in the mod folders of `data_dir`, as bv_assets::layout::mod_dirs lists them.
std::vector<ModInfo> installed_in(const std::filesystem::path& data_dir);

// The enabled mods and the start-up messages about them.
struct Loaded {
  std::vector<ModInfo> mods;          // in the enabled order
  std::vector<std::string> messages;  // for the log, at level 0
};

// Picks the mods of `enabled_ids` among those installed for `data_dir`: each once, in the
// given order; ids that match no installed mod are reported and otherwise ignored.
Loaded load(const std::filesystem::path& data_dir, const std::vector<std::string>& enabled_ids);

// load with the ids that "settings.ron" of `data_dir` enables: what the engine runs at start.
Loaded load(const std::filesystem::path& data_dir);

// The mods that change the game, as network references.
std::vector<ModRef> gameplay_refs(const std::vector<ModInfo>& mods);

// What the player must change to join a server that uses the game-changing mods `server`,
// given the enabled and the installed mods here; none when nothing.
std::optional<std::string> mod_check_text(const std::vector<ModInfo>& enabled,
                                          const std::vector<ModInfo>& installed,
                                          const std::vector<ModRef>& server);

// mod_check_text for the file system's enabled mods and the mods installed for its data directory.
std::optional<std::string> check_server_mods(const fs::GameFs& files, const std::vector<ModRef>& server);

// Creates the data directory's "mods" folder when missing and opens it in the desktop's file
// manager; what happens is told to `log` only.
void open_folder(const fs::GameFs& files, const Log& log);

}  // namespace bv_engine::mods
