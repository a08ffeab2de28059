// A case-insensitive view of the user data directory for the one-time move of the old game's
// save files: it indexes the whole folder once, finds files without regard to ASCII letter
// case, creates files without ever replacing one, moves files and picks free backup names. As a
// save store it lets the shell's loader read the old files and write the converted ones.
//
// Names are relative paths with "/" separators, looked up with their ASCII letters lower-cased
// and otherwise as given. The index follows what `create` and `rename` do; files changed on disk
// by anything else are not noticed. Used by one thread at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

#include <bv_shell/save.hpp>

#include "bv_engine/files/fs.hpp"

namespace bv_engine::userdata {

// A failed file operation: the kind (std::errc::file_exists for "{} exists",
// std::errc::no_such_file_or_directory for an unknown name, else the system's) and its text.
struct IoError {
  std::error_code code;
  std::string message;
};

class Dir : public bv_shell::save::SaveStore {
 public:
  // Indexes every file at any depth below `root`, hidden files and every folder included.
  explicit Dir(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // The indexed file's relative path as spelled on disk.
  std::optional<std::string> find(std::string_view name) const;
  // Creates the file (and its missing folders) with the bytes; fails when the name is indexed
  // or any file of that name exists on disk. A file left half written is removed again.
  [[nodiscard]] tl::expected<void, IoError> create(std::string_view name, std::string_view bytes);
  // The first of base, base.1, base.2, ... that is neither indexed nor present on disk.
  std::string free(std::string_view base) const;
  // Moves an indexed file to a name that is neither indexed nor on disk, creating its folders.
  [[nodiscard]] tl::expected<void, IoError> rename(std::string_view from, std::string_view to);

  // The save store: read an indexed file; write creates and never replaces; a damaged file is
  // moved to the first free name of "<name>.bad", "<name>.bad.1", ...
  std::optional<std::string> read(std::string_view name) override;
  [[nodiscard]] tl::expected<void, std::string> write(std::string_view name, std::string_view text) override;
  [[nodiscard]] tl::expected<std::string, std::string> move_aside(std::string_view name) override;

 private:
  std::filesystem::path root_;
  fs::index_dir::Map index_;
};

}  // namespace bv_engine::userdata

namespace bv_engine::userdata {

// What one migration did (notes) and could not do (warnings), in order.
struct Migration {
  std::vector<std::string> notes;
  std::vector<std::string> warnings;
};

// Converts the old game's save files in `data_dir` (players, high scores, progress, preferences,
// key bindings, ban lists) into the program's files once, moves each superseded old file into
// "legacy" under a free name and removes the old folders left empty. Files are moved, never
// deleted; a conversion that exists stops the next run. `asset_root` gives the default key
// bindings. Nothing here fails: problems become warnings.
Migration migrate(const std::filesystem::path& data_dir, const std::filesystem::path& asset_root);

}  // namespace bv_engine::userdata
