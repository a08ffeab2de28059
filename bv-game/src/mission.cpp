#include "bv_game/mission.hpp"

#include <bv_assets/resolve.hpp>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace bv_game::mission {

std::optional<bv_assets::dts::Shape> load_shape(const std::filesystem::path& asset_root,
                                                std::string_view name) {
  // Mission names come from outside data: a name that climbs out of the tree is not a shape.
  const auto resolved = bv_assets::resolve_contained(asset_root, asset_root, name);
  if (!resolved) return std::nullopt;
  const auto path = bv_assets::find_ci(*resolved);
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  auto shape = bv_assets::dts::Shape::parse(bytes);
  if (!shape) return std::nullopt;
  return std::move(*shape);
}

}  // namespace bv_game::mission
