// Menu pictures: the file of each picture key in the asset tree, and loading them as RGBA
// pictures or GUI textures. Missing or undecodable files give no picture; nothing is reported.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bv_assets/image/image.hpp"
#include "bv_menu/backend.hpp"
#include "bv_menu/gui_port.hpp"

namespace bv_menu::art {

inline constexpr std::uint32_t kTutorialSlides = 8;

// The key's path in the asset tree, e.g. "ui/backgrounds/marquee3.png" for slide 3.
std::string art_path(const backend::Art& art);

// Whether all eight tutorial slides exist (names matched in any letter case).
bool tutorial_available(const std::filesystem::path& root);

// The picture at `relative` under `root` (names matched in any letter case) as 8-bit RGBA. A
// path that would leave `root` ("..", absolute, NUL) is no picture.
std::optional<bv_assets::image::Image> load_rgba(const std::filesystem::path& root, std::string_view relative);

// The key's picture as a texture named "bv-art:" and the key's debug text, linear filtering,
// clamped edges. Tutorial slides and their backdrop larger than 1600 x 1200 are first reduced
// to fit, keeping their proportions.
std::optional<GuiTexture> load_art(GuiPort& gui, const std::filesystem::path& root, const backend::Art& art);

}  // namespace bv_menu::art
