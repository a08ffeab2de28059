/*
 * Loads a shape by name in stages: the name is resolved against the mission directory and asset
 * root, looked up on disk, read whole into memory and parsed. The first stage that fails ends the
 * load, and its reason comes back as a string in the result.
 */
#include "bv_game/mission.hpp"

#include <bv_assets/resolve.hpp>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace bv_game::mission {

[[nodiscard]] tl::expected<bv_assets::dts::Shape, std::string> load_shape(const std::filesystem::path& asset_root,
                                                            std::string_view name) {
  // With no mission directory given, the asset root stands in for it.
  return load_shape(asset_root, asset_root, name);
}

[[nodiscard]] tl::expected<bv_assets::dts::Shape, std::string> load_shape(const std::filesystem::path& asset_root,
                                                            const std::filesystem::path& mission_dir,
                                                            std::string_view name) {
  // Mission names come from outside data: a name that climbs out of the tree is not a shape.
  const auto resolved = bv_assets::resolve_contained(asset_root, mission_dir, name);
  if (!resolved) return tl::unexpected(std::string("the name leaves the asset tree"));
  const auto path = bv_assets::find_ci(*resolved);
  if (!path) return tl::unexpected(std::string("no such file"));
  std::error_code ec;
  // The error_code overload returns false when the status query fails, so that case ends here too
  // instead of throwing.
  if (!std::filesystem::is_regular_file(*path, ec)) return tl::unexpected(std::string("not a file"));
  std::ifstream in(*path, std::ios::binary);
  if (!in) return tl::unexpected(std::string("cannot be opened"));
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return tl::unexpected(std::string("cannot be read"));
  auto shape = bv_assets::dts::Shape::parse(bytes);
  if (!shape) return tl::unexpected(shape.error().text());
  // The parser's error type is not a string, so its result cannot be returned whole; the shape is
  // moved out rather than copied.
  return std::move(*shape);
}

}  // namespace bv_game::mission
