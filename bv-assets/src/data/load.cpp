/*
 * Reads one text file for the data loaders: the path passes through the mod redirect, and the
 * bytes must be valid UTF-8, or an error naming the file comes back.
 */
#include "bv_assets/data/load.hpp"

#include <fmt/format.h>

#include "bv_assets/file_read.hpp"
#include "bv_assets/mods.hpp"
#include "bv_base/utf8.hpp"

namespace bv_assets::data {

[[nodiscard]] tl::expected<LoadedText, std::string> read_text(const std::filesystem::path& path) {
  LoadedText loaded;
  // Errors below name this path, the one really read.
  loaded.path = bv_assets::mods::redirect(path).value_or(path);
  auto bytes = read_regular_file(loaded.path);
  if (!bytes) return tl::unexpected(fmt::format("{}: {}", loaded.path.string(), bytes.error()));
  if (!bv_base::utf8::valid(*bytes)) {
    return tl::unexpected(fmt::format("{}: the file is not valid UTF-8 text", loaded.path.string()));
  }
  loaded.text = std::move(*bytes);
  return loaded;
}

}  // namespace bv_assets::data
