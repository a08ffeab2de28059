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

// How far the main menu's backdrop picture reaches past the area it covers, in points, and the
// area it is blurred for: the 1280 x 720 canvas below its 108-point header.
inline constexpr float kBackdropBleed = 36.0f;
inline constexpr float kBackdropWidth = 1280.0f;
inline constexpr float kBackdropHeight = 612.0f;

// The main menu's blurred backdrop of a picture, made once instead of drawing the picture 17
// times a frame: the picture reduced to at most 640 pixels wide, each pixel the mix of 17
// samples (itself, six at 14 points and ten at 28 points around it on the backdrop area) that
// stacking 17 shifted copies at 1/1, 1/2 .. 1/17 of full opacity gives, mixed in linear light.
// The result is opaque.
bv_assets::image::Image backdrop_blur(const bv_assets::image::Image& rgba);

// The key's picture as a texture named "bv-art:" and the key's debug text, linear filtering,
// clamped edges. Tutorial slides and their backdrop larger than 1600 x 1200 are first reduced
// to fit, keeping their proportions; a mission's backdrop is its picture's `backdrop_blur`.
std::optional<GuiTexture> load_art(GuiPort& gui, const std::filesystem::path& root, const backend::Art& art);

}  // namespace bv_menu::art
