// Finding the install in what the user names, checking it for the files the game needs, and
// finding single game files in it.
//
// Every lookup of an install path goes through bv_assets::find_ci, so the letter case of the
// folders and files on disk does not matter. Nothing here writes anything; every failure is an
// answer (a message for the user, or none).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_import/mapping.hpp"

namespace bv_import::locate {

// The install root for the path the user typed or picked: the root itself, a folder up to three
// levels inside it, a folder holding it one or two levels down, or an ".exe" file beside its
// "game" folder. A leading "~/" stands for `home` (when given). Otherwise a sentence for the
// user saying what is wrong.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> find_root(
    std::string_view typed, const std::optional<std::filesystem::path>& home);
// The same with the home folder from the HOME environment variable.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> find_root(std::string_view typed);

// Why `folder` is no install: it has no "game" folder, or lacks "game/data/missions" or
// "game/server/scripts".
std::string diagnose(const std::filesystem::path& folder);

// The subfolders of `folder` (links followed), sorted; none when it cannot be read.
std::vector<std::filesystem::path> subdirs(const std::filesystem::path& folder);

// The file on disk for a game path ("game/..."), in any letter case; failing that, a picture
// ("png", "jpg", "bmp", "gif") or a sound ("ogg", "wav") of the same name in another of those
// formats. None when nothing is found.
std::optional<std::filesystem::path> game_file(const std::filesystem::path& root,
                                               std::string_view game_path);

// The game paths that the recipe's required entries need and the install lacks: sorted, each
// once. Optional entries and transparency pictures never count.
std::vector<std::string> missing_required(const std::filesystem::path& root,
                                          const mapping::Mapping& recipe);

// The message for an install that lacks `missing` (not empty): the first three paths, and how
// many more there are.
std::string incomplete(const std::filesystem::path& root, std::span<const std::string> missing);

}  // namespace bv_import::locate
