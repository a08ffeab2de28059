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

// The own files this build carries, in the order of the recipe's `ours` list. Own files reach
// assets/ one group at a time; a path of the list without a file there is not in the table yet.
std::span<const File> table();

// The contents of the own file at `path`; none when the table has no such file.
std::optional<std::string_view> find(std::string_view path);

}  // namespace bv_import::own_files
