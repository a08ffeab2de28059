// Mods: reading mod folders, and the process-wide registry of mod overlays.
//
// A mod is a folder whose files take the place of files of the asset tree, laid out like the
// tree itself ("data/tanks.ron", "missions/arena.ron"). An overlay is the set of enabled mods
// over one asset tree. Asset readers outside the game file system ask `redirect` before they
// open a file, so they see the same mod files as the file system does.
//
// The registry is shared by every thread: `install` takes its write lock, `redirect` its read
// lock. With no overlay installed, `redirect` costs one atomic load and takes no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bv_assets/data/record.hpp"
#include "bv_assets/layout.hpp"

namespace bv_assets::mods {

// A mod's manifest, "mod.ron" directly in its folder (any letter case). Every field may be
// left out; unknown or repeated fields make the manifest unreadable.
struct ModFile {
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::optional<bool> affects_gameplay;  // the author's statement, checked against the files
  bool example = false;                  // the example mod delivered with the game

  static constexpr std::string_view record_name = "ModFile";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = ModFile;
    return FieldList{field("name", &R::name), field("version", &R::version), field("author", &R::author),
                      field("description", &R::description),
                      field("affects_gameplay", &R::affects_gameplay), field("example", &R::example)};
  }
  bool operator==(const ModFile&) const = default;
};

// One mod as read from its folder.
struct ModInfo {
  std::string id;  // the folder name
  std::filesystem::path dir;
  std::string name;  // the manifest's name, trimmed, or the id when that is blank
  std::string version;
  std::string author;
  std::string description;
  std::vector<layout::FileEntry> files;  // the files in sub-folders, sorted by relative path
  std::vector<std::string> warnings;     // problems found while reading, in order
  std::uint64_t hash = 0;                // content hash; 0 when the mod does not change the game
  bool gameplay = false;                 // the mod changes the game
  bool example = false;

  // "name version", or the name alone when the version is empty.
  std::string label() const;

  bool operator==(const ModInfo&) const = default;
};

// Whether a mod file of that relative path changes the game: anything under "data/", and
// ".ron" and ".ter" files under "missions/" (any letter case, "\" or "/").
bool is_gameplay_file(std::string_view rel);

// Reads the mod in `dir`; none when it is not a folder. A manifest that cannot be read or
// parsed leaves the defaults and adds the warning "<manifest path>: <error>".
std::optional<ModInfo> read_mod(const std::filesystem::path& dir);

// The mods in the sub-folders of `dirs` (sub-folders whose names start with "." are not mods);
// a mod whose id equals an earlier one's, ignoring ASCII case, is hidden by it. Sorted by id,
// ignoring ASCII case.
std::vector<ModInfo> discover(const std::vector<std::filesystem::path>& dirs);

// The mods picked by `wanted` ids, in the wanted order, each once.
struct Enabled {
  std::vector<const ModInfo*> picked;
  std::vector<std::string> missing;  // wanted ids that match no mod
};
Enabled enabled(const std::vector<ModInfo>& mods, const std::vector<std::string>& wanted);

// The relative path of `path` under `base`, components joined with "/": `path` must begin with
// `base` component by component; "." components are skipped; a ".." or root component, or no
// component left, gives none.
std::optional<std::string> rel_under(const std::filesystem::path& path,
                                     const std::filesystem::path& base);

// The enabled mods over one asset tree.
class Overlay {
 public:
  // One mod file: its relative path as the mod spells it and its full path.
  using Entry = std::pair<std::string, std::filesystem::path>;

  explicit Overlay(std::filesystem::path root);

  // The overlay of `mods` over `root`, the mods in enabled order: later mods win.
  Overlay(std::filesystem::path root, const std::vector<const ModInfo*>& mods);

  // Adds one mod, after those added before: its folder and its files as (relative path, full
  // path). A file replaces an earlier one under the same key (the relative path with "\" as
  // "/" and ASCII letters lower-cased), so the mod added last wins.
  void add_mod(const std::filesystem::path& dir, const std::vector<Entry>& files);

  const std::filesystem::path& root() const noexcept { return root_; }
  const std::vector<std::filesystem::path>& mod_dirs() const noexcept { return mod_dirs_; }
  const std::unordered_map<std::string, Entry>& files() const noexcept { return files_; }

  // The mod file that stands for the relative path `rel` (any letter case, "\" or "/").
  std::optional<std::filesystem::path> get(std::string_view rel) const;

  // The file that now stands for `path`: for a path in the asset tree, the mod file that
  // replaces it (none when no mod does); for a path into one of the mod folders, the winning
  // mod file of that relative path, else the asset tree's own file; none otherwise.
  std::optional<std::filesystem::path> redirect(const std::filesystem::path& path) const;

  bool operator==(const Overlay&) const = default;

 private:
  std::filesystem::path root_;
  std::vector<std::filesystem::path> mod_dirs_;
  std::unordered_map<std::string, Entry> files_;
};

// Installs `overlay` as the overlay of its asset tree, replacing the one installed for the same
// root. An overlay without mods only removes that root's overlay. Installing an overlay equal
// to the installed one (or one without mods when none is installed) changes nothing.
void install(Overlay overlay);

// The file that replaces `path`: the first answer of the installed overlays, in install order.
// None when no overlay is installed or none supplies the file. Never fails.
std::optional<std::filesystem::path> redirect(const std::filesystem::path& path);

// Counts the installs that changed the registry; caches built from mod files compare it.
std::uint64_t generation() noexcept;

}  // namespace bv_assets::mods
