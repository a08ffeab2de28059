/*
 * Brings a data folder with old script files over to the .ron files and then clears the old ones
 * away. The steps share one Dir, whose index shows each step the files created through it before,
 * and they collect notes and warnings in one Migration. A conversion starts only while a new file
 * is absent, and an old file is moved away only once its successor exists. A failed conversion
 * therefore leaves the old file in place for a later run.
 */
#include <array>
#include <string_view>

#include <fmt/format.h>

#include <bv_assets/latin1.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>
#include <bv_gameplay/client/binds.hpp>
#include <bv_shell/banlist.hpp>
#include <bv_shell/legacy.hpp>
#include <bv_shell/save.hpp>

#include "bv_engine/files/userdata.hpp"

namespace bv_engine::userdata {

namespace {

namespace stdfs = std::filesystem;

// Once the successor exists, the legacy file may be moved away. Two rows can share a successor, as
// both prefs.cs files do with settings.ron.
struct Superseded {
  std::string_view legacy;
  std::string_view successor;
};

// Old files and the program's files that replace them, in the order they are moved.
constexpr std::array<Superseded, 8> kSuperseded = {{
    {"game/client/players.cs", "players.ron"},
    {"game/client/hiscores.cs", "hiscores.ron"},
    {"game/client/progress.cs", "progress.ron"},
    {"game/client/prefs.cs", "settings.ron"},
    {"game/server/prefs.cs", "settings.ron"},
    {"game/client/config.cs", "binds.ron"},
    {"game/server/banlist.cs", "banlist.ron"},
    {"common/server/banlist.cs", "banlist.ron"},
}};

// Children before their parents, so a parent can go once its children are gone.
constexpr std::array<std::string_view, 5> kLegacyFolders = {"game/client", "game/server", "game",
                                                           "common/server", "common"};

constexpr std::string_view kConfig = "game/client/config.cs";

std::string joined(const std::vector<std::string>& parts) {
  return fmt::format("{}", fmt::join(parts, " + "));
}

// Leaves the work to save::load and turns its report into notes and warnings.
void migrate_saves(Dir& dir, Migration& out) {
  // True when the new file is absent and at least one of its old files is there. With neither
  // present there is nothing to import.
  auto missing = [&](std::string_view ours, std::initializer_list<std::string_view> old) {
    if (dir.find(ours)) return false;
    for (std::string_view name : old) {
      if (dir.find(name)) return true;
    }
    return false;
  };
  // One such gap is enough: with players.ron present but hiscores.ron missing beside an old
  // hiscores.cs, the load still runs.
  const bool run = missing("players.ron", {"game/client/players.cs"}) ||
                   missing("hiscores.ron", {"game/client/hiscores.cs"}) ||
                   missing("progress.ron", {"game/client/progress.cs"}) ||
                   missing("settings.ron", {"game/client/prefs.cs", "game/server/prefs.cs"});
  if (!run) return;
  const bv_shell::save::LoadedSaves loaded = bv_shell::save::load(dir);
  for (const bv_shell::save::Imported& import : loaded.report.imported) {
    out.notes.push_back(fmt::format("imported {} into {}", joined(import.sources), import.target));
  }
  out.warnings.insert(out.warnings.end(), loaded.report.warnings.begin(),
                      loaded.report.warnings.end());
}

// The old script is imported into the default bindings from the assets, so those must be readable
// first. Without them no binds.ron is written, and move_superseded then leaves the script where it
// is.
void migrate_binds(Dir& dir, const stdfs::path& asset_root, Migration& out) {
  if (dir.find("binds.ron") || !dir.find(kConfig)) return;
  const auto script = dir.read(kConfig);
  if (!script) return;
  const stdfs::path defaults_path = asset_root / "data/binds.ron";
  const auto defaults_text = fs::read_file(defaults_path);
  // Starts out as the error for an unreadable file: in that case neither branch below runs, and
  // this text goes into the warning.
  tl::expected<bv_gameplay::client::binds::Binds, std::string> binds =
      tl::unexpected(std::string("cannot be read"));
  if (defaults_text && !bv_base::utf8::valid(*defaults_text)) {
    binds = tl::unexpected(std::string("not UTF-8 text"));
  } else if (defaults_text) {
    binds = bv_gameplay::client::binds::Binds::parse(*defaults_text);
  }
  if (!binds) {
    out.warnings.push_back(fmt::format("{}: {}: {} not imported (left in place)",
                                       defaults_path.string(), binds.error(), kConfig));
    return;
  }
  // The lines that come back are the ones not taken over; they become warnings and do not stop the
  // import. The script is read as Latin-1, in which any byte is a character, so it needs no check
  // like the one on the defaults.
  for (const std::string& line : binds->import_config_cs(bv_assets::latin1(*script))) {
    // The script's own creation and deletion of its action map are no bindings.
    const bool map_line =
        line.starts_with("new ActionMap(") ||
        (line.starts_with("if (isObject(") && line.ends_with(".delete();"));
    if (!map_line) out.warnings.push_back(fmt::format("{}: not imported: {}", kConfig, line));
  }
  // create refuses to replace a file, so a binds.ron that appeared after the index was read is
  // kept.
  auto written = dir.create("binds.ron", binds->to_ron());
  if (!written) {
    out.warnings.push_back(fmt::format("{}: {}", "binds.ron", written.error().message));
    return;
  }
  out.notes.push_back(fmt::format("imported {} into {}", kConfig, "binds.ron"));
}

// Merges the old ban lists into one new file, the one under game before the one under common.
void migrate_banlist(Dir& dir, Migration& out) {
  if (dir.find("banlist.ron")) return;
  std::vector<std::string> taken;
  // The names found are kept for the note, which with both present reads "game/server/banlist.cs +
  // common/server/banlist.cs".
  for (std::string_view name : {"game/server/banlist.cs", "common/server/banlist.cs"}) {
    if (dir.find(name)) taken.emplace_back(name);
  }
  if (taken.empty()) return;
  bv_shell::banlist::BanList list;
  for (const std::string& name : taken) {
    bv_shell::legacy::import_banlist(list, bv_assets::latin1(dir.read(name).value_or("")));
  }
  auto text = list.to_ron();
  if (!text) {
    out.warnings.push_back(fmt::format("{}: {}", "banlist.ron", text.error()));
    return;
  }
  auto written = dir.create("banlist.ron", *text);
  if (!written) {
    out.warnings.push_back(fmt::format("{}: {}", "banlist.ron", written.error().message));
    return;
  }
  out.notes.push_back(fmt::format("converted {} into {} ({} bans)", joined(taken), "banlist.ron",
                                  list.bans.size()));
}

// Also takes old files whose successor was there before this run, so a move that failed earlier
// gets another try.
void move_superseded(Dir& dir, Migration& out) {
  for (const Superseded& row : kSuperseded) {
    const auto spelled = dir.find(row.legacy);
    if (!spelled || !dir.find(row.successor)) continue;
    // The old folders are kept below "legacy", so the two prefs.cs files do not collide: one goes
    // to "legacy/game/client/prefs.cs", the other to "legacy/game/server/prefs.cs".
    const std::string destination = dir.free(fmt::format("{}/{}", "legacy", *spelled));
    auto moved = dir.rename(*spelled, destination);
    if (moved) {
      out.notes.push_back(fmt::format("moved {} to {} ({} supersedes it)", row.legacy, destination,
                                      row.successor));
    } else {
      out.warnings.push_back(
          fmt::format("{}: {} (left in place)", row.legacy, moved.error().message));
    }
  }
}

// The folder below `root` whose components equal those of `relative` with ASCII case ignored.
std::optional<stdfs::path> find_folder(const stdfs::path& root, std::string_view relative) {
  stdfs::path current = root;
  std::size_t begin = 0;
  while (begin <= relative.size()) {
    // For the last component find gives npos, which min turns into the size; begin then becomes
    // size + 1 and ends the loop.
    const std::size_t slash = std::min(relative.find('/', begin), relative.size());
    const std::string_view component = relative.substr(begin, slash - begin);
    std::error_code ec;
    // The disk may tell case apart, so each level is listed and compared by name instead of
    // opening the path as written.
    stdfs::directory_iterator it(current, ec);
    if (ec) return std::nullopt;
    std::optional<stdfs::path> found;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      const std::string name = bv_base::utf8::lossy(it->path().filename().native());
      std::error_code type_ec;
      if (bv_base::text::iequals(name, component) && it->is_directory(type_ec)) {
        found = it->path();
        break;
      }
    }
    // A failed increment makes the iterator equal to the end, which leaves the loop before the
    // check inside it, so ec is looked at again.
    if (ec || !found) return std::nullopt;
    current = *found;
    begin = slash + 1;
  }
  return current;
}

void remove_empty_folders(const stdfs::path& root, Migration& out) {
  for (std::string_view folder : kLegacyFolders) {
    const auto found = find_folder(root, folder);
    if (!found) continue;
    std::error_code ec;
    // Removes only an empty folder; one that holds anything stays.
    if (stdfs::is_empty(*found, ec) && !ec && stdfs::remove(*found, ec) && !ec) {
      out.notes.push_back(fmt::format("removed the empty directory {}", folder));
    } else {
      out.notes.push_back(
          fmt::format("kept the directory {}: it holds files the game does not know", folder));
    }
  }
}

}  // namespace

// The order matters: move_superseded looks for the files the three conversions create, and the old
// folders can only become empty after the moves. A missing data folder gives an empty result and
// is not created.
Migration migrate(const stdfs::path& data_dir, const stdfs::path& asset_root) {
  Migration out;
  std::error_code ec;
  if (!stdfs::is_directory(data_dir, ec)) return out;
  Dir dir(data_dir);
  migrate_saves(dir, out);
  migrate_binds(dir, asset_root, out);
  migrate_banlist(dir, out);
  move_superseded(dir, out);
  remove_empty_folders(data_dir, out);
  return out;
}

}  // namespace bv_engine::userdata
