// Loading the shapes a mission names.
#pragma once

#include <bv_assets/dts.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace bv_game::mission {

// The shape file `name` (as the mission writes it) under the asset tree, found whatever its
// letter case and parsed. None for a missing, unreadable or invalid file, and for a name that
// would leave the asset tree (".." components, absolute paths). Reports nothing.
std::optional<bv_assets::dts::Shape> load_shape(const std::filesystem::path& asset_root,
                                                std::string_view name);

}  // namespace bv_game::mission
