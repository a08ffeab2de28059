// Where the program's things lie on disk, and the paths of mission files inside the asset tree.
//
// Free functions without state. Relative paths they return use "/" as the separator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv_assets::layout {

// The mission file of `id`, relative to the asset tree: "missions/<id>.ron" with the id's ASCII
// letters lower-cased. None for an id that could leave the missions folder: one holding "/",
// "\", ":", ".." or a NUL.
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
