// Paths written in definitions and missions, turned into files of the asset tree.
//
// Written paths need not match the letter case of the files on disk, and an enabled mod's file
// takes the place of the asset tree's file of the same path (bv_assets::mods::redirect).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bv_assets {

// The path of `rel` as written in a definition or mission: backslashes become '/'; a text
// starting with "./" is joined (without those two characters) to `base`, any other text with
// its leading '/' dropped to `root`; a mod file that overlays the joined path replaces it.
// Never fails; whether the result exists is not checked.
std::filesystem::path resolve(const std::filesystem::path& root, const std::filesystem::path& base,
                              std::string_view rel);

// resolve(), for a path from outside data that must stay inside its tree: none when the
// written path has a ".." component or a NUL, or when it would be joined as an absolute path
// (".//x"), so it can never name a file outside `root` or `base` (other than a mod's file).
std::optional<std::filesystem::path> resolve_contained(const std::filesystem::path& root,
                                                       const std::filesystem::path& base,
                                                       std::string_view rel);

// The real file or folder for `path`, whatever the letter case of its components: a mod file
// that overlays the path wins; else the path itself when it exists; else the path rebuilt one
// component at a time, each missing component matched against its folder's listing by its
// Unicode lower-case form (full mapping, final sigma included; the first entry the listing
// gives wins; names that are not UTF-8 never match). The first component of a relative path is
// taken as given. None when some component has no match.
std::optional<std::filesystem::path> find_ci(const std::filesystem::path& path);

// A picture file for `path`: the path itself (through find_ci) when its extension is png, jpg,
// bmp or gif in any letter case; else the first of path + ".png", ".jpg", ".bmp", ".gif" that
// find_ci finds (appended after any extension the path has).
std::optional<std::filesystem::path> find_texture(const std::filesystem::path& path);

// The Unicode lower-case form of UTF-8 text (the full mapping, final sigma included), or none
// when the text is not valid UTF-8 or longer than any file name (4096 bytes).
std::optional<std::string> unicode_lower(std::string_view utf8);

}  // namespace bv_assets
