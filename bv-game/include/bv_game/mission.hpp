// Loading the shapes a mission names.
#pragma once

#include <bv_assets/dts.hpp>

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace bv_game::mission {

// The shape file `name` (as the mission writes it) under the asset tree, found whatever its
// letter case and parsed. Fails for a name that would leave the asset tree (".." components,
// absolute paths), a missing, unreadable or invalid file; the text says why (for an invalid
// file, the shape reader's own text) and the caller names the file when it reports it.
[[nodiscard]] tl::expected<bv_assets::dts::Shape, std::string> load_shape(const std::filesystem::path& asset_root,
                                                            std::string_view name);

// The same for a mission in `mission_dir`: a name starting with "./" is looked up in that
// folder, and may not leave it either.
[[nodiscard]] tl::expected<bv_assets::dts::Shape, std::string> load_shape(const std::filesystem::path& asset_root,
                                                            const std::filesystem::path& mission_dir,
                                                            std::string_view name);

}  // namespace bv_game::mission
