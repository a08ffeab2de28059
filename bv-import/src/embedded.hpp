// The files built into the program: the import recipe and the program's own files. The build
// assembles them into the library (tools in bv-import/cmake/embed.cmake); this header is the
// only view of them, through own_files and mapping.
#pragma once

#include <cstddef>
#include <string_view>

namespace bv_import::embedded {

struct Blob {
  std::string_view path;   // the asset path (for the recipe: its file name)
  const unsigned char* begin;
  const unsigned char* end;

  std::string_view bytes() const noexcept {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
  }
};

extern const Blob kMapping;
// The own files present at build time, in the order of the recipe's `ours` list.
extern const Blob kOwnFiles[];
extern const std::size_t kOwnFileCount;
// The own paths of the recipe that had no file under assets/ at build time.
extern const std::string_view kOwnMissing[];
extern const std::size_t kOwnMissingCount;

}  // namespace bv_import::embedded
