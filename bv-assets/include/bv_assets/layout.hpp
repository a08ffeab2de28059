// Where the program's things lie on disk, and the paths of mission files inside the asset tree.
//
// Free functions without state. They read environment variables and the file system; the only
// thing any of them writes is the short-lived probe file of `writable`. An environment variable
// set to the empty text counts as unset. Relative paths they return use "/" as the separator.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv_assets::layout {

// One file of a folder tree: its relative path ("/" separators, the spelling on disk with
// invalid UTF-8 replaced) and its full path.
using FileEntry = std::pair<std::string, std::filesystem::path>;

// Every file under `root`, sorted by relative path in byte order (then by full path). Names
// starting with "." are skipped at every depth; folders reached through symbolic links are
// walked, each real folder once, so a link cycle ends. Folders that cannot be listed and
// entries that cannot be read are left out; a missing root gives an empty list.
std::vector<FileEntry> files(const std::filesystem::path& root);

// How `files` walks: whether names starting with "." are skipped, and which names (ASCII case
// ignored) are skipped directly in the root.
struct WalkOptions {
  bool skip_hidden = true;
  std::vector<std::string> skip_top;
};
std::vector<FileEntry> files(const std::filesystem::path& root, const WalkOptions& options);

// The asset tree to play from: BV_ASSETS as given; else the first imported candidate that
// holds an imported tree; else "assets" when "assets/missions" is a folder; else the installed
// program's own files ("assets" in `installed_data_dir` of the executable's folder) when they
// have "missions"; else the source checkout's "assets" folder, unchecked.
std::filesystem::path default_dir();

// $XDG_DATA_HOME/openbv, else $HOME/.local/share/openbv, else the relative "openbv-data".
std::filesystem::path user_data_dir();

// "gamedata" in the working directory, the source checkout, the executable's folder and the
// user data directory, in this order (the middle two only when known).
std::vector<std::filesystem::path> imported_candidates();

// The root of the source checkout the program was built from, when it still exists.
std::optional<std::filesystem::path> source_checkout();

// The folder of the running executable, when it can be had.
std::optional<std::filesystem::path> exe_dir();

// The data folder of a program installed in `exe` (PREFIX/bin): PREFIX/share/openbv; none when
// `exe` has no parent.
std::optional<std::filesystem::path> installed_data_dir(const std::filesystem::path& exe);

// A development run: the running executable lies inside the build folder it was built in (the
// program and the tests, wherever that folder is) or inside the source checkout it was built
// from. The paths are compared after resolving links.
bool development_run();
bool development_run_for(const std::optional<std::filesystem::path>& exe,
                         const std::optional<std::filesystem::path>& checkout,
                         const std::optional<std::filesystem::path>& build);

// The build folder this program was built in, when it still exists.
std::optional<std::filesystem::path> build_dir();

// Where a one-time import writes its tree: the checkout's "gamedata"; else "gamedata" beside
// the executable when that folder is writable and not inside an application bundle (a path
// component ending in ".app", any letter case); else the user data directory's "gamedata".
std::filesystem::path import_target();
std::filesystem::path import_target_for(const std::optional<std::filesystem::path>& checkout,
                                        const std::optional<std::filesystem::path>& exe,
                                        const std::filesystem::path& user_dir);

// Whether an empty probe file can be created in `dir` (it is removed again).
bool writable(const std::filesystem::path& dir);

// The mod folders of an installation around the executable's folder `exe`.
std::vector<std::filesystem::path> installed_mod_dirs(const std::filesystem::path& exe);

// The folders searched for mods, in priority order: the user folder's "mods", the checkout's
// "mods", then the installed ones; an entry naming the same folder as an earlier one (through
// symbolic links, "." or "..") is dropped.
std::vector<std::filesystem::path> mod_dirs_for(const std::filesystem::path& user_dir,
                                                const std::optional<std::filesystem::path>& checkout,
                                                const std::optional<std::filesystem::path>& exe);

// mod_dirs_for over `base` (or the user data directory), the checkout and the executable's folder.
std::vector<std::filesystem::path> mod_dirs(const std::optional<std::filesystem::path>& base);

// The mission file of `id`, relative to the asset tree: "missions/<id>.ron" with the id's ASCII
// letters lower-cased. None for an id that could leave the missions folder or name it: ".", or
// one holding "/", "\", ":", ".." or a NUL.
std::optional<std::string> mission(std::string_view id);

// The mission id of a file name or path: the text after the last "/" or "\", cut at its last
// "." and ASCII-lower-cased. "missions/BV1_1.ron" gives "bv1_1"; ".ron" gives "".
std::string mission_id(std::string_view path);

// A mission reference in the legacy layout ("game/data/missions/x.mis" or
// "~/data/missions/x.mis", any letter case in the folders, "\" or "/", leading "./" and "/"
// and surrounding white space ignored) as the asset tree's mission path. Only the suffixes
// ".mis" and ".MIS" are dropped. None for anything else, or a name in a sub-folder.
std::optional<std::string> migrate_mission(std::string_view text);

}  // namespace bv_assets::layout

namespace bv_assets::testdata {

// Whether `dir` holds an imported asset tree: "missions/bv1_1.ron", "data/tanks.ron" and
// "models/tanks/tank01.dts" are all found in it, whatever their letter case.
bool present_in(const std::filesystem::path& dir);

}  // namespace bv_assets::testdata
