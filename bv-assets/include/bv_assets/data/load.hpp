// Reading one RON file of the asset tree into a record.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "bv_assets/data/ron.hpp"

namespace bv_assets::data {

// A file's text and the path it was actually read from.
struct LoadedText {
  std::filesystem::path path;
  std::string text;
};

// Reads a whole file as UTF-8 text. An installed mod's copy of the file is read in its place.
// Errors: "<path read>: <operating system message>", or "<path read>: the file is not valid
// UTF-8 text".
[[nodiscard]] tl::expected<LoadedText, std::string> read_text(const std::filesystem::path& path);

// Reads the file at `path` (or a mod's copy of it) and parses it as one T with from_ron. A
// parse error is "<path read>: <line:column: message>".
template <class T>
[[nodiscard]] tl::expected<T, std::string> load(const std::filesystem::path& path) {
  auto loaded = read_text(path);
  if (!loaded) return tl::unexpected(std::move(loaded.error()));
  auto value = from_ron<T>(loaded->text);
  if (!value) return tl::unexpected(fmt::format("{}: {}", loaded->path.string(), value.error()));
  return value;
}

}  // namespace bv_assets::data
