#include "bv_engine/frame/settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include <bv_base/legacy.hpp>
#include <bv_shell/prefs.hpp>

namespace bv_engine::frame {
namespace {

using bv_base::legacy::atof;

// atof of the value clamped to lo..hi; `fallback` for an empty value.
double number(const PrefText& pref, std::string_view key, double fallback, double lo, double hi) {
  const std::string text = pref(key);
  if (text.empty()) return fallback;
  return std::clamp(atof(text), lo, hi);
}

std::uint32_t whole(const PrefText& pref, std::string_view key, double lo, double hi) {
  return static_cast<std::uint32_t>(number(pref, key, 0.0, lo, hi));
}

bool number_flag(const PrefText& pref, std::string_view key, bool fallback) {
  const std::string text = pref(key);
  return text.empty() ? fallback : atof(text) != 0.0;
}

}  // namespace

bv_render::post::Extras graphics_extras(const PrefText& pref) {
  const bv_shell::prefs::Prefs defaults;
  bv_render::post::Extras e;
  e.bloom = static_cast<float>(number(pref, "graphics.bloom", defaults.bloom(), 0.0, 1.0));
  e.normal_strength = static_cast<float>(number(pref, "graphics.normal_strength", defaults.normal_strength(), 0.0, 2.0));
  e.ao_strength = static_cast<float>(number(pref, "graphics.ao_strength", defaults.ao_strength(), 0.0, 2.0));
  e.ssao = static_cast<std::uint8_t>(number(pref, "graphics.ssao", defaults.ssao(), 0.0, 2.0));
  e.shadows = static_cast<std::uint8_t>(number(pref, "graphics.shadows", defaults.shadows(), 0.0, 2.0));
  e.glass_jar = number_flag(pref, "graphics.glass_jar", defaults.glass_jar());
  e.hdr = number_flag(pref, "graphics.hdr", defaults.hdr());
  e.normal_maps = number_flag(pref, "graphics.normal_maps", defaults.normal_maps());
  return e;
}

bv_render::render::RenderSettings render_settings(const PrefText& pref) {
  bv_render::render::RenderSettings s;
  s.detail_adjust = static_cast<float>(number(pref, "shapes.detail_adjust", 1.0, 0.01, 10.0));
  s.skipped_detail_levels = whole(pref, "shapes.skip_render_dls", 0.0, 8.0);
  s.shadow_detail = static_cast<float>(number(pref, "shapes.shadow_detail", 1.0, -HUGE_VAL, HUGE_VAL));
  s.mip_reduction = whole(pref, "opengl.mip_reduction", 0.0, 8.0);
  s.sky_mip_reduction = whole(pref, "opengl.sky_mip_reduction", 0.0, 8.0);
  s.terrain_texture_detail = whole(pref, "terrain.tex_detail", 0.0, 8.0);
  s.extras = graphics_extras(pref);
  s.render_scale = static_cast<float>(number(pref, "video.render_scale", 1.0, 0.25, 1.0));
  const double v = number(pref, "video.anisotropy", 1.0, 0.0, 1.0);
  s.anisotropy = static_cast<std::uint16_t>(std::round(v * 15.0 + 1.0));
  return s;
}

bool needs_new_renderer(const bv_render::render::RenderSettings& a, const bv_render::render::RenderSettings& b) {
  return a.anisotropy != b.anisotropy || a.mip_reduction != b.mip_reduction ||
         a.sky_mip_reduction != b.sky_mip_reduction || a.terrain_texture_detail != b.terrain_texture_detail ||
         a.extras.fixed() != b.extras.fixed();
}

bool same_settings(const bv_render::render::RenderSettings& a, const bv_render::render::RenderSettings& b) {
  const auto& x = a.extras;
  const auto& y = b.extras;
  return !needs_new_renderer(a, b) && a.detail_adjust == b.detail_adjust &&
         a.skipped_detail_levels == b.skipped_detail_levels && a.shadow_detail == b.shadow_detail &&
         a.render_scale == b.render_scale && x.bloom == y.bloom && x.normal_strength == y.normal_strength &&
         x.ao_strength == y.ao_strength && x.ssao == y.ssao && x.shadows == y.shadows;
}

DisplayPrefs display_prefs(const PrefText& pref) {
  DisplayPrefs d;
  d.show_fps = bv_base::legacy::flag(pref("graphics.show_fps"));
  const std::string lights = pref("graphics.dynamic_lights");
  d.dynamic_lights = lights.empty() || bv_base::legacy::flag(lights);
  d.light_strength = static_cast<float>(number(pref, "graphics.dynamic_light_strength", 1.0, 0.0, 2.0));
  d.hud_scale = static_cast<float>(number(pref, "graphics.hud_scale", 0.75, 0.5, 1.5));
  return d;
}

float software_render_scale(std::uint32_t width, std::uint32_t height) {
  // The pixels llvmpipe shades in 33 ms with the Classic look on eight cores.
  constexpr double kBudget = 1280.0 * 720.0 * 0.75 * 0.75;
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  if (!(pixels > kBudget)) return 1.0f;
  const double scale = std::floor(std::sqrt(kBudget / pixels) * 20.0) / 20.0;
  return static_cast<float>(std::clamp(scale, 0.25, 1.0));
}

bool first_start_profile(bv_shell::prefs::Prefs& prefs, const bv_shell::prefs::Prefs& defaults,
                         const bv_render::gpu::AdapterInfo& adapter, std::uint32_t width, std::uint32_t height) {
  if (adapter.type != bv_render::gpu::DeviceType::cpu) return false;
  const std::array<std::pair<std::string_view, std::string>, 8> profile{{
      {"graphics.glass_jar", "0"},
      {"graphics.hdr", "0"},
      {"graphics.normal_maps", "0"},
      {"graphics.dynamic_lights", "0"},
      {"graphics.ssao", "0"},
      {"graphics.shadows", "0"},
      {"video.anisotropy", "0"},
      {"video.render_scale", fmt::format("{:.2f}", software_render_scale(width, height))},
  }};
  // The boot has given every key its default; only one the command line or the console changed
  // since is the player's.
  for (const auto& [key, value] : profile) {
    if (!prefs.is_set(key) || prefs.get(key) == defaults.get(key)) prefs.set(key, value);
  }
  return true;
}

std::optional<float> ScaleGovernor::frame(float ms, float scale) {
  if (done_ || !(ms >= 0.0f)) return std::nullopt;
  if (wait_ms_ > 0.0f) {
    wait_ms_ -= ms;
    return std::nullopt;
  }
  window_.push_back(ms);
  if (window_.size() < kWindow) return std::nullopt;
  const auto mid = window_.begin() + static_cast<std::ptrdiff_t>(window_.size() / 2);
  std::nth_element(window_.begin(), mid, window_.end());
  median_ms_ = *mid;
  window_.clear();
  constexpr float kFloor = 0.25f;
  if (median_ms_ <= kBudgetMs || scale <= kFloor + 0.001f) {
    done_ = true;
    return std::nullopt;
  }
  // The drawn pixels go with the square of the scale.
  const double fit = std::floor(scale * std::sqrt(kBudgetMs / median_ms_) * 20.0) / 20.0;
  wait_ms_ = kSettleMs;
  const double lower = std::max(static_cast<double>(kFloor), static_cast<double>(scale) - 0.05);
  return static_cast<float>(std::clamp(fit, static_cast<double>(kFloor), lower));
}

}  // namespace bv_engine::frame
