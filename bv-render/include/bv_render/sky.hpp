// The sky of a scene: the five box faces named by a sky material list, their brightness seams
// evened out, the box mesh, and up to two sky sprites.
//
// Faces: 0 the side at y = +1, 1 at x = +1, 2 at y = -1, 3 at x = -1, 4 the top at z = +1; no
// bottom. Seen from above the sides follow each other clockwise, each side image's right edge
// meeting the next one's left edge; side images stand upright with their top row at z = +1, the
// top image has its top row toward +y.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bv_render/scene.hpp"

namespace bv_render::sky {

// The five face image paths of a "material_list" value: the list file (resolved like every
// mission name) read as lines, each trimmed, blank ones dropped; the first five name the faces
// in the list's folder (further lines are ignored). None, silently, when the list cannot be read,
// has fewer than five names or a name that would leave its folder.
std::optional<std::array<std::filesystem::path, 5>> sky_bases(const std::filesystem::path& asset_root,
                                                               const std::filesystem::path& mission_dir,
                                                               std::string_view material_list);

// The faces of a "material_list" value, seams matched: none when the list cannot be read
// ("warning: sky list not found: {path}") or names fewer than five faces; a face image that is
// missing is mid-grey (scene::load_material).
std::vector<scene::Image> load_faces(const std::filesystem::path& asset_root, const std::filesystem::path& mission_dir,
                                     std::string_view material_list);

// Evens out the colour steps along the eight seams of the first five faces (size x size RGBA8
// each): a smoothed profile of half the difference feathered over w = max(size / 16, 2) pixels
// on both sides, then a residual ramp over max(size / 128, 2) pixels that makes the two edge
// pixels equal, four passes. Alpha is never changed. Does nothing with fewer than five faces, a
// size below 8 or a face of another length.
void match_seams(std::vector<scene::Image>& faces, std::uint32_t size);

// The centred moving average of radius r, shrinking at the ends (sums in double precision).
std::vector<float> box_filter(std::span<const float> values, std::size_t r);

// The sprites of a "sky_sprites" value: pieces separated by ';', each "name azimuth elevation
// radius" (degrees; exactly four tokens), others skipped; the first two kept. Azimuth 0 points
// along +y, 90 along +x; elevation 90 straight up.
std::vector<scene::SkySprite> sky_sprites(const std::filesystem::path& asset_root,
                                          const std::filesystem::path& mission_dir, std::string_view value);

// The box mesh: 30 vertices, two triangles a face.
std::vector<scene::SkyVertex> sky_mesh();

}  // namespace bv_render::sky
