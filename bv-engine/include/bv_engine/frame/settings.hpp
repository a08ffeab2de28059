// The display preferences as the frame driver reads them: the renderer's build settings, the
// aiming mode and the switches of the frame counter, the dynamic lights and the HUD size.
// Values are read the legacy way (atof); an empty or missing value takes the default.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <bv_render/gpu.hpp>
#include <bv_render/render/setup.hpp>
#include <bv_shell/prefs.hpp>

namespace bv_engine::frame {

// A preference's text by key; a missing key reads as empty.
using PrefText = std::function<std::string(std::string_view)>;

// The extras; an empty value takes the preference store's own default.
bv_render::post::Extras graphics_extras(const PrefText& pref);
// The detail values, the extras, the render scale and the anisotropy.
bv_render::render::RenderSettings render_settings(const PrefText& pref);
// Whether two settings need a new renderer (anisotropy, mip reductions, terrain texture detail
// or the fixed extras differ); other differences are applied to the live renderer.
bool needs_new_renderer(const bv_render::render::RenderSettings& a, const bv_render::render::RenderSettings& b);
// Whether the settings differ at all.
bool same_settings(const bv_render::render::RenderSettings& a, const bv_render::render::RenderSettings& b);

// The display switches, read once every 15 frames.
struct DisplayPrefs {
  bool show_fps = false;
  bool dynamic_lights = true;
  float light_strength = 1.0f;  // 0..2
  float hud_scale = 0.75f;      // 0.5..1.5
};
DisplayPrefs display_prefs(const PrefText& pref);

// The render scale a software rasteriser keeps 30 frames a second with in a window of that
// size: the scale whose drawn pixels fit its budget, in steps of 0.05, 0.25..1.
float software_render_scale(std::uint32_t width, std::uint32_t height);

// The video-card profile of a first start (no settings file was found) on a software rasteriser
// (a GL renderer named llvmpipe, softpipe or swrast): the Classic look (no glass jars, HDR,
// normal maps, dynamic lights, ambient occlusion or soft shadows), no anisotropy and the
// software render scale of the window's size. A key that has a value (a settings file given on
// the command line) keeps it; later starts read the player's settings file and are never
// profiled. Returns whether the adapter was profiled.
bool first_start_profile(bv_shell::prefs::Prefs& prefs, const bv_render::gpu::AdapterInfo& adapter,
                         std::uint32_t width, std::uint32_t height);

}  // namespace bv_engine::frame
