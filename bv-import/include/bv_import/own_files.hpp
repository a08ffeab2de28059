// The program's own files (definitions, key bindings, map list, own maps, props, skies,
// textures, music, announcer voices, credits), built into the program and written into the
// asset tree beside the files made from the install. The recipe's `ours` list names them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace bv_import::own_files {

struct File {
  std::string_view path;   // asset path
  std::string_view bytes;  // the contents, exactly as written
};

// The own files this build carries, in the order of the recipe's `ours` list.
std::span<const File> table();

// The contents of the own file at `path`; none when the table has no such file.
std::optional<std::string_view> find(std::string_view path);

// The paths of the recipe's `ours` list that this build carries no file for, in list order.
// Own files are added to assets/ one group at a time; a path listed here has none yet.
std::span<const std::string_view> missing();

}  // namespace bv_import::own_files
