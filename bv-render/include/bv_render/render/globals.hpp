// The per-frame uniform every scene stage reads: one 832-byte block in std140 layout (every
// member a vec4 or mat4), written once per frame.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

namespace bv_render::render {

using Vec4 = std::array<float, 4>;

inline constexpr std::size_t kMaxPointLights = 16;

struct Globals {
  std::array<float, 16> view_proj{};  // column-major
  Vec4 camera{};       // xyz position, w 1
  Vec4 sun_dir{};      // xyz unit vector towards the sun, w 0
  Vec4 sun_color{};
  Vec4 ambient{};
  Vec4 fog_color{};    // linear rgb, a 1
  Vec4 params{};       // fog start, visible distance, terrain samples, metres per material tile
  Vec4 time{};         // seconds, image-list ticks per second, shadow casters, near plane
  Vec4 terrain{};      // grid origin, metres per square, samples per edge, has macro map
  std::array<Vec4, 3> fog_volumes{};  // visible distance (0 unused), min height, max height, 0
  Vec4 cam_right{};
  Vec4 cam_up{};
  Vec4 cam_forward{};
  Vec4 extras{};       // normal-map strength, glass, emissive boost, sun glow
  Vec4 light_info{};   // light count, texels per atlas tile, shadow quality, far plane
  std::array<Vec4, 2 * kMaxPointLights> lights{};  // 2k: position and radius, 2k+1: colour
};

static_assert(std::is_standard_layout_v<Globals> && std::is_trivially_copyable_v<Globals>);
static_assert(sizeof(Globals) == 832);
static_assert(offsetof(Globals, view_proj) == 0);
static_assert(offsetof(Globals, camera) == 64);
static_assert(offsetof(Globals, sun_dir) == 80);
static_assert(offsetof(Globals, sun_color) == 96);
static_assert(offsetof(Globals, ambient) == 112);
static_assert(offsetof(Globals, fog_color) == 128);
static_assert(offsetof(Globals, params) == 144);
static_assert(offsetof(Globals, time) == 160);
static_assert(offsetof(Globals, terrain) == 176);
static_assert(offsetof(Globals, fog_volumes) == 192);
static_assert(offsetof(Globals, cam_right) == 240);
static_assert(offsetof(Globals, cam_up) == 256);
static_assert(offsetof(Globals, cam_forward) == 272);
static_assert(offsetof(Globals, extras) == 288);
static_assert(offsetof(Globals, light_info) == 304);
static_assert(offsetof(Globals, lights) == 320);

}  // namespace bv_render::render
