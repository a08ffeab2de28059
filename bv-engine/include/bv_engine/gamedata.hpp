// Handing folders and links to the desktop.
#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace bv_engine::gamedata {

// Opens `path` (a folder or a link) with the desktop's opener, "xdg-open", started with an
// argument vector (no shell) and waited for on a thread of its own; the caller does not wait.
// The error, when the opener cannot be started: "cannot open <path> with xdg-open: <reason>".
[[nodiscard]] tl::expected<void, std::string> open_folder(const std::filesystem::path& path);

// Whether the asset tree at `dir` holds an imported game.
bool present(const std::filesystem::path& dir);

// Whether the program's own files in the tree must be rewritten: its marker names another
// version, or it has no marker and is one of the standard places of an imported tree.
bool stale(const std::filesystem::path& dir);

// Rewrites the program's own files in the tree; reports the outcome on standard error and never
// stops the caller.
void refresh_ours(const std::filesystem::path& dir);

// Where an import goes: the asset path itself when it ends in "gamedata" or was given
// explicitly, else the layout's default import target.
std::filesystem::path target_for(const std::filesystem::path& assets, bool given);

}  // namespace bv_engine::gamedata
