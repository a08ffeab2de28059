/*
 * Converts stored preferences into the renderer's and display's settings, and lowers them where
 * drawing is too slow. The comparisons tell a change that needs a new renderer from one that does
 * not. On a CPU adapter, first_start_profile picks a cheap set of values with a render scale
 * estimated from the window size. ScaleGovernor instead works from measured frame times and steps
 * the scale down until the median fits its budget or the floor is reached.
 */
#include "bv_engine/frame/settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include <bv_shell/prefs.hpp>

namespace bv_engine::frame {
namespace {

float as_float(double value) { return static_cast<float>(value); }

}  // namespace

bv_render::post::Extras graphics_extras(const PrefValues& p) {
  bv_render::post::Extras e;
  e.bloom = as_float(p.bloom);
  e.normal_strength = as_float(p.normal_strength);
  e.ao_strength = as_float(p.ao_strength);
  e.ssao = static_cast<std::uint8_t>(p.ssao);
  e.shadows = static_cast<std::uint8_t>(p.shadows);
  e.glass_jar = p.glass_jar;
  e.hdr = p.hdr;
  e.normal_maps = p.normal_maps;
  return e;
}

bv_render::render::RenderSettings render_settings(const PrefValues& p) {
  bv_render::render::RenderSettings s;
  s.detail_adjust = as_float(p.shape_detail);
  s.skipped_detail_levels = static_cast<std::uint32_t>(p.skipped_detail_levels);
  s.shadow_detail = as_float(p.shadow_detail);
  s.mip_reduction = static_cast<std::uint32_t>(p.mip_reduction);
  s.sky_mip_reduction = static_cast<std::uint32_t>(p.sky_mip_reduction);
  s.terrain_texture_detail = static_cast<std::uint32_t>(p.terrain_texture_detail);
  s.extras = graphics_extras(p);
  s.render_scale = as_float(p.render_scale);
  // Maps the preference linearly onto whole sample counts: 0 gives 1, 0.5 gives 8.5 and so 9, and
  // 1 gives 16.
  s.anisotropy = static_cast<std::uint16_t>(std::round(p.anisotropy * 15.0 + 1.0));
  return s;
}

bool needs_new_renderer(const bv_render::render::RenderSettings& a, const bv_render::render::RenderSettings& b) {
  return a.anisotropy != b.anisotropy || a.mip_reduction != b.mip_reduction ||
         a.sky_mip_reduction != b.sky_mip_reduction || a.terrain_texture_detail != b.terrain_texture_detail ||
         a.extras.fixed() != b.extras.fixed();
}

// Floats are compared exactly, so even the smallest change to a value counts as different.
bool same_settings(const bv_render::render::RenderSettings& a, const bv_render::render::RenderSettings& b) {
  const auto& x = a.extras;
  const auto& y = b.extras;
  return !needs_new_renderer(a, b) && a.detail_adjust == b.detail_adjust &&
         a.skipped_detail_levels == b.skipped_detail_levels && a.shadow_detail == b.shadow_detail &&
         a.render_scale == b.render_scale && x.bloom == y.bloom && x.normal_strength == y.normal_strength &&
         x.ao_strength == y.ao_strength && x.ssao == y.ssao && x.shadows == y.shadows;
}

DisplayPrefs display_prefs(const PrefValues& p) {
  DisplayPrefs d;
  d.show_fps = p.show_fps;
  d.dynamic_lights = p.dynamic_lights;
  d.light_strength = as_float(p.dynamic_light_strength);
  d.hud_scale = as_float(p.hud_scale);
  return d;
}

float software_render_scale(std::uint32_t width, std::uint32_t height) {
  // The pixels llvmpipe shades in 33 ms with the Classic look on eight cores.
  constexpr double kBudget = 1280.0 * 720.0 * 0.75 * 0.75;
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  // An empty window also returns here, before its zero pixel count could be a divisor below.
  if (!(pixels > kBudget)) return 1.0f;
  // Cost follows the pixel count, so the scale is the square root of the ratio, rounded down to a
  // step of 0.05. For 1920x1080 the budget of 518400 pixels is a quarter of 2073600, which gives
  // 0.5.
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
    // A value equal to its default is replaced even if the player typed it, since the two cannot
    // be told apart here.
    if (!prefs.is_set(key) || prefs.get(key) == defaults.get(key)) prefs.set(key, value);
  }
  return true;
}

std::optional<float> ScaleGovernor::frame(float ms, float scale) {
  // The negated test also rejects a NaN time, which would upset the ordering that nth_element
  // relies on.
  if (done_ || !(ms >= 0.0f)) return std::nullopt;
  // Frames after a scale change are dropped until kSettleMs of frame time has passed, so they do
  // not count towards the next median.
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
  // Each change lowers the scale by at least 0.05 unless the floor is nearer, so rounding cannot
  // return the same scale again. With a median four times the budget, a scale of 1.0 goes to 0.5.
  // The max keeps the clamp's upper bound from falling below its lower one.
  const double lower = std::max(static_cast<double>(kFloor), static_cast<double>(scale) - 0.05);
  return static_cast<float>(std::clamp(fit, static_cast<double>(kFloor), lower));
}

}  // namespace bv_engine::frame
