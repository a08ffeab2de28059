// The scene shader module: one GLSL 4.50 source per entry point, each the module's shared part
// (the per-frame globals, the group-0 resources and the shading functions every lit or fogged
// surface uses) followed by the stage itself.
//
// Bind group g binding b is GL binding point g x 16 + b (gpu::kBindingsPerGroup). GL pairs a
// sampler with each texture unit, so the group-0 samplers `samp` (4) and `normal_samp` (10)
// have no points of their own: the main sampler is bound with the terrain textures, the
// lightmap and the shadow atlas, the normal-map sampler with the terrain normal maps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv_render::render::shader {

// The module's label, which pipeline errors carry.
inline constexpr std::string_view kLabel = "../shader.wgsl";

enum class Entry {
  vs_terrain, fs_terrain, fs_depth_only, vs_terrain_shadow, fs_terrain_shadow,
  vs_shadow_atlas, fs_shadow_atlas, vs_sky, fs_sky,
  vs_shape, fs_shape, fs_shape_blend, fs_shape_add,
  vs_sprite, fs_sprite, fs_sprite_add,
  vs_clear, fs_clear, vs_blit, fs_blit,
  vs_terrain_bake, fs_terrain_bake,
};

std::string_view name(Entry entry) noexcept;
// The complete source of the stage.
std::string source(Entry entry);
// How far from the camera (m) the terrain's detail map fades out: beyond it its factor is 1.
inline constexpr float kDetailReach = 60.0f;
// How far from the camera (m) normal maps fade out: beyond it a surface shades with its own
// normal.
inline constexpr float kNormalReach = 90.0f;

// The terrain stages below evaluate the first `fog_bands` of the three fog bands (the rest must
// be unused: visible distance 0), the same fog wherever that holds.
// `fs_terrain` for ground whose points blend at most `materials` of the eight (8: any), of a
// scene whose weight maps weigh only the materials of `weighed` (bit i: material i; the others
// are neither picked nor read), with or without the normal-map reads, and with the detail map or
// without it (for ground at least kDetailReach from the camera); the same colour wherever those
// bounds hold.
std::string terrain_fragment(std::uint32_t materials, std::uint8_t weighed, bool normal_maps, bool detail,
                             std::uint32_t fog_bands);
// `fs_terrain` reading the ground's lit colour from the terrain bake (no normal maps), with or
// without the point lights, and with the detail map or without it (for ground at least
// kDetailReach from the camera).
std::string baked_terrain_fragment(bool point_lights, bool detail, std::uint32_t fog_bands);
// `fs_terrain_bake` reading only the materials of `materials` (bit i: material i), those the
// terrain weighs anywhere; the same colour wherever the others weigh 0.
std::string terrain_bake_fragment(std::uint8_t materials);
// `fs_terrain_shadow` for one shadow quality (0 one read of the silhouette, 1 soft, 2 and above
// high).
std::string terrain_shadow_fragment(std::uint8_t quality, std::uint32_t fog_bands);
// `fs_sky` with or without the glow around the sun, which only the HDR look draws, for a sky of
// `sprites` sprites (at most 2 are drawn).
std::string sky_fragment(bool glow, std::uint32_t sprites);
// `fs_shape`, `fs_shape_blend` or `fs_shape_add` with or without the normal-map reads and the
// glass shading: a renderer without them would run that work for nothing, since the software
// rasteriser runs both sides of every branch.
std::string shape_fragment(Entry entry, bool normal_maps, bool glass);

}  // namespace bv_render::render::shader
