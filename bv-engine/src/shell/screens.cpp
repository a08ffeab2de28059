// The shell's screen changes, the pause around the in-game menu and the cached lists the menus
// and the rules server read.
#include <algorithm>

#include <fmt/format.h>

#include <bv_assets/layout.hpp>
#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>

#include "bv_engine/host/canvas.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::shell {

namespace {

constexpr std::string_view kCatalog = "missions/catalog.ron";

// Back from a campaign level to the solo screen: tally the level, or end the session when the
// last life is gone (false: the solo screen is then not shown).
bool return_to_solo(Shell& shell) {
  Link& link = *shell.link;
  // With no run, or no live local campaign, there is nothing to tally and the solo screen may be
  // shown.
  if (!shell.run || !link.local_live() || !link.server_in_slot() || !link.campaign()) return true;
  bv_shell::solo::SoloRun run = std::move(*shell.run);
  shell.run.reset();
  pull_run(shell, run);
  // The run is not put back into the shell here, so it ends with its last life.
  if (run.lives < 1) {
    link.set_return_content(canvas::soloPlayGui);
    link.disconnect();
    return false;
  }
  auto tally = run.tally();
  // Done after tally(), so the record and the shell both get the run as the tally left it.
  link.with_local_record([&run](SoloRecord& record) { push_run(record, run); });
  shell.run = std::move(run);
  shell.tally = std::move(tally);
  show_lives_hud(shell);
  return true;
}

// A rules server is in its slot and plays a campaign or a game that is not multiplayer.
bool local_game(Link& link) {
  return link.server_in_slot() && (link.campaign() || link.multiplayer() == false);
}

}  // namespace

void show(Shell& shell, canvas::Canvas& screens, std::uint64_t now, std::uint8_t id, std::string_view text) {
  // Screen changes are ignored until init_menu has made the shell active.
  if (!shell.active) return;
  switch (id) {
    case canvas::loadingGui:
      shell.loading = LoadingInfo{};
      break;
    case canvas::connErrorGui:
      shell.message = ShellMessage{std::string(text), 4, 0};
      break;
    case canvas::soloPlayGui:
      // On false the solo screen has been left to the link as its return content, so it must not
      // be set here as well.
      if (!return_to_solo(shell)) return;
      break;
    default:
      break;
  }
  canvas::set_content_raw(screens, now, id);
}

void init_menu(Shell& shell, canvas::Canvas& screens, std::uint64_t now) {
  shell.active = true;
  // The count has always been kept as a 32-bit float.
  const float plays = bv_base::convert::to_f32(shell.prefs.values().play_count) + 1.0f;
  shell.prefs.declare("player.play_count", VarValue::Float(plays));
  // Only fills in a missing value; one that is already stored, even 0, is kept.
  if (shell.prefs.get("player.unlock_baby_boss").empty())
    shell.prefs.declare("player.unlock_baby_boss", VarValue::Int(1));
  screens.cursor = "DefaultCursor";
  canvas::set_content_raw(screens, now, canvas::loadPlayerGui);
}

void quit(Shell& shell, bool& quit_request) {
  // Puts the time scale back to normal, since quit_show may have slowed it.
  shell.link->set_time_scale(VarValue::Int(1));
  quit_request = true;
}

void quit_show(Shell& shell, canvas::Canvas& screens) {
  if (!shell.active) return;
  // Taken off here and put back by quit_hide, so the two calls have to come in pairs.
  screens.effects->pop_move_map();
  // Only a local game is slowed. The scale is tiny but not zero, so time creeps on at a
  // hundred-thousandth of its normal speed.
  if (local_game(*shell.link)) shell.link->set_time_scale(VarValue::Str("0.00001"));
  shell.open_pause = true;
}

void quit_hide(Shell& shell, canvas::Canvas& screens) {
  if (!shell.active) return;
  screens.effects->push_move_map();
  if (local_game(*shell.link)) shell.link->set_time_scale(VarValue::Str("1"));
}

std::optional<std::vector<bv_shell::solo::SpLevel>> levels(Shell& shell, const fs::GameFs& files,
                                                           log::Logger& log) {
  // Hands out a copy of the cached table.
  if (shell.levels) return shell.levels;
  std::vector<bv_shell::solo::SpLevel> table;
  if (shell.read_levels) table = shell.read_levels(files);
  // An empty result is not cached, so the next call reads again and repeats the warning.
  if (table.empty()) {
    log.warn("shell: no solo levels");
    return std::nullopt;
  }
  shell.levels = std::move(table);
  return shell.levels;
}

// Builds the list on first use and then returns the same cached one, even if it came out empty.
// The reference points into the shell and lasts only as long as that cached list.
const std::vector<bv_shell::catalog::MissionInfo>& missions(Shell& shell, const fs::GameFs& files,
                                                           log::Logger& log) {
  if (shell.missions) return *shell.missions;
  std::vector<bv_shell::catalog::CatalogFile> catalogs;
  // Each layer's catalog is parsed on its own, so a broken one is logged and skipped while the
  // others still count.
  for (const auto& bytes : files.read_layers(kCatalog)) {
    auto parsed = bv_shell::catalog::CatalogFile::parse(bv_base::utf8::lossy(bytes));
    if (!parsed) {
      log.warn(fmt::format("{}: {}", kCatalog, parsed.error()));
      continue;
    }
    catalogs.push_back(std::move(*parsed));
  }
  // Hidden ids are pooled from all the layers: a mission hidden by one catalog is left out
  // whichever layer its file is in.
  std::vector<std::string> hidden;
  for (const auto& catalog : catalogs)
    hidden.insert(hidden.end(), catalog.hidden.begin(), catalog.hidden.end());
  std::vector<bv_shell::catalog::MissionMeta> metas;
  for (const auto& path : files.find_files("missions/*.ron")) {
    if (bv_base::text::iequals(path, kCatalog)) continue;
    // Keeps only files directly in the folder: "missions/a.ron" has one slash and stays,
    // "missions/sub/a.ron" has two and is skipped.
    if (std::count(path.begin(), path.end(), '/') != 1) continue;
    const std::string id = bv_assets::layout::mission_id(path);
    if (std::any_of(hidden.begin(), hidden.end(),
                    [&id](const std::string& h) { return bv_base::text::iequals(h, id); }))
      continue;
    // With no reader set, every file that gets this far is logged and left out.
    auto meta = shell.read_meta ? shell.read_meta(files, path) : std::nullopt;
    if (!meta) {
      log.warn(fmt::format("{}: not a readable mission file; left out of the map list", path));
      continue;
    }
    metas.push_back(std::move(*meta));
  }
  shell.missions = bv_shell::catalog::build(catalogs, metas);
  return *shell.missions;
}

// Looks for a name in the cache, then in the mission list, then in the mission file itself, and
// falls back to the id. The file step reaches missions that the list leaves out, such as hidden
// ones.
std::string mission_name(Shell& shell, const fs::GameFs& files, log::Logger& log, std::string_view id) {
  const std::string key(id);
  // The cache key is case-sensitive although the list search is not, so "Abc" and "abc" get
  // separate entries.
  if (auto found = shell.mission_names.find(key); found != shell.mission_names.end())
    return found->second;
  std::string name = key;
  const auto& list = missions(shell, files, log);
  const auto row = std::find_if(list.begin(), list.end(), [id](const auto& info) {
    return bv_base::text::iequals(info.id, id);
  });
  if (row != list.end()) {
    name = row->name;
  } else if (auto path = bv_assets::layout::mission(id); path && shell.read_meta) {
    if (auto meta = shell.read_meta(files, *path); meta && !meta->name.empty()) name = meta->name;
  }
  // The fallback is cached too, so an id that could not be resolved is not looked up again while
  // its entry stays.
  shell.mission_names.emplace(key, name);
  return name;
}

}  // namespace bv_engine::shell
