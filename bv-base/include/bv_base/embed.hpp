// Files compiled into the program (see bv_embed in cmake/bv.cmake).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace bv_base {

struct EmbeddedFile {
  std::string_view path;  // under the folder it was embedded from, forward slashes
  std::span<const std::byte> bytes;
};

}  // namespace bv_base
