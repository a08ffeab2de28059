/*
 * Picks the mods to run and tells a player how their mods differ from a server's. The enabled ids
 * come from the live preferences or from settings.ron; load matches them with what is installed
 * and returns the mods together with message lines. The server check compares hashes, and on the
 * player's side counts only enabled mods that change the game. No state is kept here: installed
 * mods are looked up again at each call.
 */
#include "bv_engine/files/mods.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bv_assets/file_read.hpp"
#include "bv_assets/layout.hpp"
#include "bv_base/text.hpp"
#include "bv_base/user_file.hpp"
#include "bv_engine/desktop/opener.hpp"
#include "bv_shell/prefs.hpp"
#include "bv_shell/settings.hpp"

namespace bv_engine::mods {

namespace text = bv_base::text;

// Empty entries are dropped, so "a", two tabs and "b" give two ids. Order and duplicates are kept.
std::vector<std::string> split_enabled(std::string_view setting) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= setting.size()) {
    std::size_t end = setting.find('\t', start);
    if (end == std::string_view::npos) end = setting.size();
    if (end > start) out.emplace_back(setting.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> enabled_setting(const bv_shell::prefs::Prefs& prefs) {
  return split_enabled(prefs.get("mods.enabled"));
}

// A file that is missing, unreadable or malformed, or that lacks the setting, gives an empty list,
// so the game runs without mods instead of failing.
std::vector<std::string> enabled_ids(const std::filesystem::path& data_dir) {
  const auto text = bv_assets::read_regular_file(data_dir / "settings.ron");
  if (!text) return {};
  auto settings = bv_shell::settings::Settings::from_ron(*text);
  if (!settings || !settings->mods.enabled) return {};
  return std::move(*settings->mods.enabled);
}

std::vector<ModInfo> installed_in(const std::filesystem::path& data_dir) {
  return bv_assets::mods::discover(bv_assets::layout::mod_dirs(data_dir));
}

Loaded load(const std::filesystem::path& data_dir) { return load(data_dir, enabled_ids(data_dir)); }

// An enabled id that is not installed only adds a message, so one removed mod does not keep the
// others from loading.
Loaded load(const std::filesystem::path& data_dir, const std::vector<std::string>& enabled_ids) {
  const std::vector<ModInfo> installed = installed_in(data_dir);
  // The picked pointers lead into installed, which is local, so the chosen mods are copied into
  // the result.
  const auto picked = bv_assets::mods::enabled(installed, enabled_ids);
  Loaded out;
  for (const ModInfo* mod : picked.picked) {
    out.messages.push_back(fmt::format("mod: {} ({}, {}, {} files)", mod->label(), mod->id,
                                       mod->gameplay ? "changes the game" : "cosmetic", mod->files.size()));
    for (const auto& warning : mod->warnings) out.messages.push_back(fmt::format("mod: {}", warning));
    out.mods.push_back(*mod);
  }
  for (const auto& id : picked.missing) {
    out.messages.push_back(fmt::format("mod: {} is enabled but not installed", id));
  }
  return out;
}

std::vector<ModRef> gameplay_refs(const std::vector<ModInfo>& mods) {
  std::vector<ModRef> out;
  for (const auto& mod : mods) {
    if (mod.gameplay) out.push_back(ModRef{mod.name, mod.version, mod.hash});
  }
  return out;
}

// Returns one text with all the changes to make, or nullopt when both sides agree. If the server
// has "A" with hash 1 and the player has enabled a game-changing "A" with hash 2, the first loop
// reports the difference and the second asks to disable the player's "A", so both appear.
std::optional<std::string> mod_check_text(const std::vector<ModInfo>& enabled,
                                          const std::vector<ModInfo>& installed,
                                          const std::vector<ModRef>& server) {
  const std::vector<ModRef> mine = gameplay_refs(enabled);
  std::vector<std::string> problems;
  for (const auto& theirs : server) {
    // The first test that holds picks the advice: already enabled, installed but not in use,
    // installed in another form, or not there.
    if (std::any_of(mine.begin(), mine.end(), [&](const ModRef& m) { return m.hash == theirs.hash; })) continue;
    if (std::any_of(installed.begin(), installed.end(), [&](const ModInfo& m) { return m.hash == theirs.hash; })) {
      problems.push_back(fmt::format("enable the mod \"{}\"", theirs.label()));
      continue;
    }
    // No installed mod has the hash at this point, so a match by name means different contents. A
    // ModRef carries no id, so the server's name is also tried against the local ids.
    const auto same_name = std::find_if(installed.begin(), installed.end(), [&](const ModInfo& m) {
      return text::iequals(m.name, theirs.name) || text::iequals(m.id, theirs.name);
    });
    if (same_name != installed.end()) {
      problems.push_back(fmt::format("your mod \"{}\" differs from the server's \"{}\"", same_name->label(),
                                     theirs.label()));
    } else {
      problems.push_back(fmt::format("the mod \"{}\" is missing", theirs.label()));
    }
  }
  for (const auto& m : mine) {
    if (std::none_of(server.begin(), server.end(), [&](const ModRef& s) { return s.hash == m.hash; })) {
      problems.push_back(fmt::format("disable the mod \"{}\" (the server does not use it)", m.label()));
    }
  }
  if (problems.empty()) return std::nullopt;
  return fmt::format("This server's game is modded differently: {}. Change your mods in Options > Mods and restart.",
                     fmt::join(problems, "; "));
}

// The enabled side is what this GameFs was built with, while the installed side is scanned now, so
// a matching mod added since the start is reported as one to enable.
std::optional<std::string> check_server_mods(const fs::GameFs& files, const std::vector<ModRef>& server) {
  return mod_check_text(files.mods(), installed_in(files.data_dir()), server);
}

void open_folder(const fs::GameFs& files, const Log& log) {
  const std::filesystem::path folder = files.data_dir() / "mods";
  // The user's folder and the mods folder in it are private.
  if (auto made = bv_base::user_file::create_folder(folder, bv_base::user_file::kUserFolder); !made) {
    // Failures are logged with 1 and success with 0; the caller learns of neither.
    log(1, fmt::format("mods: {}: {}", folder.string(), made.error()));
    return;
  }
  if (auto opened = desktop::open_folder(folder)) {
    log(0, fmt::format("mods: opened {}", folder.string()));
  } else {
    log(1, fmt::format("mods: {}", opened.error()));
  }
}

}  // namespace bv_engine::mods
