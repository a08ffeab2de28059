// The frame driver of the windowed game: the window calls `step` and then `draw` on every
// redraw. `step` turns elapsed wall time into fixed 32 ms engine ticks (at most 8 a frame, the
// rest of a larger backlog dropped), computes the interpolation fraction, follows the render
// preferences and rebuilds the renderer or the scene when they or the loaded mission change.
// `draw` renders the 3-D game view with the game's shapes, effects and dynamic lights, the
// aiming mark, the HUD, the frame counter and the menus (alone in the shell, over the game
// when a menu is open in it). It owns everything GPU-side of a running game. Engine thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include <bv_render/fps.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/gui_gpu.hpp>
#include <bv_render/render/renderer.hpp>
#include <bv_render/render/setup.hpp>
#include <bv_render/scene.hpp>
#include <bv_gui/input.hpp>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/frame/gfx.hpp"
#include "bv_engine/frame/perf.hpp"
#include "bv_engine/view/dynlights.hpp"
#include "bv_engine/view/menu_gpu.hpp"

namespace bv_engine::frame {

inline constexpr float kTickMs = 32.0f;
inline constexpr std::uint32_t kMaxTicksPerFrame = 8;

// The camera of the development view.
using DevCamera = bv_render::render::view::Camera;

// The development camera's keys held in a frame.
struct DevKeys {
  bool forward = false, back = false, right = false, left = false, up = false, down = false;  // W S D A E Q
  bool turn_left = false, turn_right = false, look_up = false, look_down = false;             // the arrows
  bool fast = false;                                                                          // Left Shift
};

// One frame of the development camera: W/S move it along its view, D/A sideways, E/Q up and down,
// at 50 units a second (200 with Left Shift); the arrows turn it at 1.5 radians a second, the
// pitch kept within -1.5..1.5. A frame counts at most 0.1 s.
void move_dev_camera(DevCamera& camera, const DevKeys& keys, float frame_ms);
// A right-button drag of (dx, dy) pixels: yaw += dx x 0.003, pitch -= dy x 0.003 (within -1.5..1.5).
void turn_dev_camera(DevCamera& camera, double dx, double dy);

class Frontend {
 public:
  // The GUI renderer for targets of `format`; no scene, renderer or effects yet. The device
  // must outlive the frame driver.
  [[nodiscard]] static tl::expected<Frontend, std::string> create(bv_render::gpu::Device& device,
                                                    bv_render::gpu::TextureFormat format,
                                                    std::filesystem::path assets, bool dev_view);

  // Runs the engine ticks that `frame_ms` of wall time (scaled by the game speed) make due and
  // keeps the scene and renderer up to date. Returns the number of ticks run (0 to 8).
  std::uint32_t step(engine::Engine& engine, float frame_ms);
  // The renderer and scene maintenance of `step`.
  void update_scene(engine::Engine& engine);
  // Renders one frame into the target. GPU failures are logged with their text.
  void draw(engine::Engine& engine, const gfx::FrameTarget& target, float frame_ms);
  // Runs one menu frame (the menu layer made on first use) with `pending_input`, or no input,
  // and paints it over the target.
  [[nodiscard]] tl::expected<void, std::string> draw_menu(engine::Engine& engine, const gfx::FrameTarget& target);

  bv_render::fps::FpsCounter fps;
  dynlights::DynLights lights;
  std::filesystem::path assets;
  std::optional<bv_render::scene::Scene> scene;
  std::optional<bv_render::render::Renderer> renderer;
  std::optional<gfx::FxState> effects;
  std::optional<menu_gpu::MenuLayer> menu_layer;
  // The window's input for the next menu frame.
  std::optional<bv_gui::RawInput> pending_input;
  bv_render::gui_gpu::GuiRenderer gui;
  Perf perf;
  std::optional<menu_gpu::HudLayer> hud_layer;  // made on the first frame with a HUD
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bv_render::gpu::TextureFormat format;
  std::optional<bv_render::render::RenderSettings> last_settings;
  std::uint32_t prefs_countdown = 0;
  float light_strength = 1.0f;
  float hud_scale = 1.0f;
  DevCamera dev_camera{{0.0f, -150.0f, 100.0f}, 0.0f, -0.3f};
  float accumulator_ms = 0.0f;
  float scaled_frame_ms = 0.0f;
  float animate_remainder_ms = 0.0f;
  float effects_remainder_ms = 0.0f;
  bool show_fps = false;
  bool dynamic_lights = true;
  bool dev_view = false;
  bool first_frame_pending = false;
  // A scene build that was due while the loading screen was up waited for one frame to show it.
  bool build_waited = false;
  // The last frame drawn showed the loading screen.
  bool loading_drawn = false;
  // The camera of the last frame's 3-D view; none when it drew none.
  std::optional<bv_render::render::view::Camera> drawn_camera;

 private:
  Frontend(bv_render::gpu::Device& device, bv_render::gui_gpu::GuiRenderer gui_renderer,
           bv_render::gpu::TextureFormat surface_format, std::filesystem::path asset_root, bool dev);
  void run_ticks(engine::Engine& engine);
  void apply_settings(engine::Engine& engine);
  void rebuild_scene(engine::Engine& engine);
  // Replaces the renderer; `reuse` carries the old one's uploads over (a new scene with the same
  // settings). Preloads the mission's shapes, pictures and effects.
  [[nodiscard]] tl::expected<void, std::string> new_renderer(engine::Engine& engine, const bv_render::render::RenderSettings& settings,
                                               bool reuse);
  // Renders the garage preview the menus asked for in this frame and hands its texture to the
  // menu bridge.
  [[nodiscard]] tl::expected<void, std::string> serve_preview(engine::Engine& engine, bv_render::gpu::Device& device,
                                                              double time);
  void read_display_prefs(const host::ShellPart& shell);
  void report(log::Logger& log, const tl::expected<void, std::string>& drawn);
  // The frame's point lights and their glow sprites (appended to the view's sprites); the live
  // game's projectiles are placed at the frame fraction `alpha`.
  void update_lights(const game::Play& play, float alpha, gfx::GameView& view,
                     const std::vector<gfx::ExplosionEvent>& explosions, float frame_ms);

  bv_render::gpu::Device* device_;
  std::optional<bv_render::fx::FxLibrary> library_;  // of the definitions the scene was built with
  std::string last_error_;
};

// Mouse aim of a frame: under free aim the pending mouse movement turns the camera at once
// (yaw wrapped, pitch 0.6 down to 1.45 up) and is consumed; what input is left becomes the
// drawn turret's pending aim.
void steer_aim(game::Play& play);

// Where the menus go in a frame: nowhere (no menu bridge, or the game is played), alone (the
// shell menus) or over the game (a menu opened in it, a script message awaiting its answer, or
// the round's results). The menus take the window's input whenever they are drawn.
enum class Menus : std::uint8_t { None, Alone, OverGame };
Menus menus_in_frame(const menu::MenuBridge* bridge, const host::ShellPart& shell);

// The game speed: the client's time-scale value read with atof, 0..100; 1 when unset or empty
// (or without a client).
float time_scale(const host::ClientPart& client);

}  // namespace bv_engine::frame
