// The display preferences as the frame driver reads them: the renderer's build settings, the
// aiming mode and the switches of the frame counter, the dynamic lights and the HUD size.
// Values are read the legacy way (atof); an empty or missing value takes the default.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <bv_render/render/setup.hpp>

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

}  // namespace bv_engine::frame
