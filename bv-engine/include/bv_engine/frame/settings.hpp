// The display preferences as the frame driver reads them: the renderer's build settings and the
// switches of the frame counter, the dynamic lights and the HUD size, taken from the typed values
// of the preference store (its table gives each one's default and range).
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <bv_render/gpu.hpp>
#include <bv_render/render/setup.hpp>
#include <bv_shell/prefs.hpp>

namespace bv_engine::frame {

using bv_shell::prefs::PrefValues;

bv_render::post::Extras graphics_extras(const PrefValues& prefs);
// The detail values, the extras, the render scale and the anisotropy.
bv_render::render::RenderSettings render_settings(const PrefValues& prefs);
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
DisplayPrefs display_prefs(const PrefValues& prefs);

// The render scale a software rasteriser keeps 30 frames a second with in a window of that
// size: the scale whose drawn pixels fit its budget, in steps of 0.05, 0.25..1.
float software_render_scale(std::uint32_t width, std::uint32_t height);

// The video-card profile of a first start (no settings file was found) on a software rasteriser
// (a GL renderer named llvmpipe, softpipe or swrast): the Classic look (no glass jars, HDR,
// normal maps, dynamic lights, ambient occlusion or soft shadows), no anisotropy and the
// software render scale of the window's size. `defaults` are the settings as the boot's defaults
// left them: a key whose value differs from its default there (a settings file or a setting given
// on the command line) keeps it; later starts read the player's settings file and are never
// profiled. Returns whether the adapter was profiled.
bool first_start_profile(bv_shell::prefs::Prefs& prefs, const bv_shell::prefs::Prefs& defaults,
                         const bv_render::gpu::AdapterInfo& adapter, std::uint32_t width, std::uint32_t height);

// The first start's check of its software profile on the machine it runs on: the frames of the
// game view are timed after a warm-up, and while the median of a window of them is above the
// budget the render scale is lowered in proportion to the pixels it has to save (at least one
// step of 0.05, never below 0.25); it stops once a window fits or the scale is at its floor.
class ScaleGovernor {
 public:
  static constexpr float kBudgetMs = 33.0f;
  static constexpr float kWarmupMs = 10000.0f;  // of game frames, before the first window
  static constexpr float kSettleMs = 2000.0f;   // after a change, before the next
  static constexpr std::size_t kWindow = 90;

  // A game frame drawn in `ms` at render scale `scale`; the scale to use from now on when the
  // window this frame completes is over the budget.
  std::optional<float> frame(float ms, float scale);
  // The median of the last complete window, 0 before the first.
  float median_ms() const noexcept { return median_ms_; }
  bool done() const noexcept { return done_; }

 private:
  std::vector<float> window_;
  float wait_ms_ = kWarmupMs;
  float median_ms_ = 0.0f;
  bool done_ = false;
};

}  // namespace bv_engine::frame
