// The game file system: one view of the asset tree, the enabled mods over it and the user data
// directory, addressed by game paths ("missions/bv1_1.ron", "banlist.ron") whose ASCII letter
// case does not matter.
//
// Lookups answer from the user data directory first, then from the mods (the last enabled mod
// first), then from the asset tree. Every write goes to the user data directory. All three
// layers are indexed when the file system is built; a file created on disk later is seen only
// when it was written through `write`. A game path never leaves its layer: "..", ":" and NUL
// are refused, and a leading "/" is dropped.
//
// Used on the engine thread only; it holds no lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/file_read.hpp"
#include "bv_assets/mods.hpp"

namespace bv_engine::fs {

// Files larger than this are not read: no game file comes near it.
inline constexpr std::uintmax_t kMaxReadBytes = bv_assets::kMaxFileBytes;

// A game path with "\" as "/", empty and "." components dropped, case kept. None for a path
// with a ".." component, a ":" or a NUL anywhere, or no component at all.
std::optional<std::string> normalize(std::string_view path);

// Whether `text` matches `pattern` as a whole, ASCII letters compared without case: "?" is any
// one character, "*" any run of characters (none included).
bool wildcard_match(std::string_view pattern, std::string_view text);

// The user data directory the program uses by default.
std::filesystem::path default_data_dir();

// The whole regular file at `path`, at most kMaxReadBytes; none for anything else.
std::optional<std::string> read_file(const std::filesystem::path& path);

namespace index_dir {

// Key (relative path, ASCII letters lower-cased) to relative path ("/" separators, the
// spelling on disk with invalid UTF-8 replaced).
using Map = std::unordered_map<std::string, std::string>;

// Adds every file under `dir` to `map`, relative to `root`. Directly in `root`, entries named
// like one of `skip` (ASCII case ignored) are left out. Folders reached through symbolic links
// are walked, each real folder once; folders that cannot be listed add nothing.
void walk(const std::filesystem::path& root, const std::filesystem::path& dir,
          const std::vector<std::string>& skip, Map& map);

}  // namespace index_dir

class GameFs {
 public:
  // A file of the asset tree or of a mod: its relative path as spelled on disk, its full path.
  using Entry = std::pair<std::string, std::filesystem::path>;

  // Indexes the asset tree `root`, the mods (in enabled order: later ones win) and the user
  // data directory `data_dir` (apart from its top-level "mods" and "gamedata"), and installs
  // the mods' overlay in the process-wide registry. Never fails: unreadable folders add nothing.
  static GameFs with_mods(std::filesystem::path root, std::filesystem::path data_dir,
                          std::vector<bv_assets::mods::ModInfo> mods);

  const std::filesystem::path& root() const noexcept { return root_; }
  const std::filesystem::path& data_dir() const noexcept { return data_dir_; }
  const std::vector<bv_assets::mods::ModInfo>& mods() const noexcept { return mods_; }

  // Every layer's copy of one file: the asset tree's, then each mod's in enabled order (the
  // user data directory is not asked). Unreadable copies are left out.
  std::vector<std::string> read_layers(std::string_view path) const;

  // Every game path once, in the spelling of the layer that answers, sorted by bytes.
  std::vector<std::string> list() const;
  // The paths of `list` that wildcard_match accepts for `pattern`.
  std::vector<std::string> find_files(std::string_view pattern) const;

  bool exists(std::string_view path) const;
  // Where the file that answers for `path` lies.
  std::optional<std::filesystem::path> resolve(std::string_view path) const;
  std::optional<std::string> read(std::string_view path) const;
  // Only files of the user data directory.
  std::optional<std::string> read_data(std::string_view path) const;

  // Writes (or appends) into the user data directory, under the spelling the path already has
  // in any layer, so the written file mirrors the asset or mod file it hides. A whole write
  // replaces the file atomically and keeps an existing file's permissions. Returns the full path
  // written; the error names the path and the reason ("bad path \"../x\"" for an invalid one).
  [[nodiscard]] tl::expected<std::filesystem::path, std::string> write(std::string_view path, std::string_view bytes,
                                                                        bool append);

 private:
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  std::vector<bv_assets::mods::ModInfo> mods_;
  std::unordered_map<std::string, Entry> files_;       // asset tree overlaid by the mods
  std::unordered_map<std::string, Entry> base_files_;  // the asset tree alone
  index_dir::Map data_files_;                          // the user data directory
};

}  // namespace bv_engine::fs
