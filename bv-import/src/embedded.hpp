// The files built into bv_import by bv-import/cmake/embed.cmake: the import recipe, and the
// program's own files that were under assets/ at build time, in the recipe's `ours` order.
#pragma once

#include <span>
#include <string_view>

#include "bv_base/embed.hpp"

namespace bv_embed {
std::span<const bv_base::EmbeddedFile> import_recipe();
std::span<const bv_base::EmbeddedFile> import_own_files();
}  // namespace bv_embed

namespace bv_import::embedded {

inline std::string_view text_of(const bv_base::EmbeddedFile& f) {
  return {reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()};
}

}  // namespace bv_import::embedded
