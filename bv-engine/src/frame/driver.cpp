#include "bv_engine/frame/driver.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <bv_base/angle.hpp>
#include <bv_base/convert.hpp>
#include <bv_base/heap.hpp>
#include <bv_base/legacy.hpp>
#include <bv_menu/input.hpp>
#include <bv_render/fx/library.hpp>
#include <bv_render/loadstats.hpp>
#include <bv_render/textures.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/frame/load_hold.hpp"
#include "bv_engine/frame/settings.hpp"
#include "bv_engine/frame/view.hpp"
#include "bv_engine/tick/step.hpp"
#include "bv_engine/host/canvas.hpp"
#include "bv_engine/hud/view.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/session/link_lease.hpp"
#include "bv_engine/scene/content.hpp"

namespace bv_engine::frame {
namespace {

using Clock = std::chrono::steady_clock;
namespace render = bv_render::render;

// Whole milliseconds as an unsigned count: below 0 gives 0, past the top saturates.
std::uint32_t whole_ms(float ms) {
  if (!(ms > 0.0f)) return 0;
  if (ms > 4294967040.0f) return 4294967295u;
  return static_cast<std::uint32_t>(ms);
}

// The settings that a live renderer takes without being rebuilt.
void update_in_place(render::Renderer& r, const render::RenderSettings& s) {
  r.set_render_scale(s.render_scale);
  r.settings.detail_adjust = s.detail_adjust;
  r.settings.skipped_detail_levels = s.skipped_detail_levels;
  r.settings.shadow_detail = s.shadow_detail;
  r.settings.mip_reduction = s.mip_reduction;
  r.settings.sky_mip_reduction = s.sky_mip_reduction;
  r.settings.terrain_texture_detail = s.terrain_texture_detail;
  r.settings.render_scale = s.render_scale;
  r.settings.extras.bloom = s.extras.bloom;
  r.settings.extras.normal_strength = s.extras.normal_strength;
  r.settings.extras.ao_strength = s.extras.ao_strength;
}

bv_render::fx::FxLibrary effect_library(const bv_assets::data::defs::DefSet& defset, const fs::GameFs& files) {
  const std::vector<bv_assets::mission::SceneObject> defs(defset.objects().begin(), defset.objects().end());
  return bv_render::fx::FxLibrary::from_defs(files.root(), defs);
}

bool play_screen(const canvas::Canvas& screens) { return screens.has(canvas::PlayGui); }

// The round's results are shown over the dimmed picture of the game, which goes on under them.
bool results_screen(const canvas::Canvas& screens) { return screens.content() == canvas::EndGameGui; }

}  // namespace

Menus menus_in_frame(const menu::MenuBridge* bridge, const host::ShellPart& shell) {
  if (!bridge) return Menus::None;
  if (bridge->mode == menu::Mode::Shell) return Menus::Alone;
  const auto* sh = shell.part();
  const bool message = sh && sh->message.has_value();
  return bridge->overlay || message || bridge->data.results_time ? Menus::OverGame : Menus::None;
}

namespace {

}  // namespace

float time_scale(const host::ClientPart& client_part) {
  const auto* client = client_part.part();
  if (!client || !client->glue.time_scale) return 1.0f;
  const std::string text = client->glue.time_scale->string();
  if (text.empty()) return 1.0f;
  return static_cast<float>(std::clamp(bv_base::legacy::atof(text), 0.0, 100.0));
}

Frontend::Frontend(bv_render::gpu::Device& device, bv_render::gui_gpu::GuiRenderer gui_renderer,
                   bv_render::gpu::TextureFormat surface_format, std::filesystem::path asset_root, bool dev)
    : assets(std::move(asset_root)),
      gui(std::move(gui_renderer)),
      format(surface_format),
      dev_view(dev),
      device_(&device) {}

tl::expected<Frontend, std::string> Frontend::create(bv_render::gpu::Device& device,
                                                     bv_render::gpu::TextureFormat format,
                                                     std::filesystem::path assets, bool dev_view) {
  auto gui = bv_render::gui_gpu::GuiRenderer::create(device, format);
  if (!gui) return tl::unexpected("graphics: " + gui.error());
  return Frontend(device, std::move(*gui), format, std::move(assets), dev_view);
}

std::uint32_t Frontend::step(engine::Engine& engine, float frame_ms) {
  auto& host = engine.host;
  engine.frame_time_ms = ms_since(host.start);
  engine.frontend_animates = true;

  // The HUD animates by real time, in whole milliseconds.
  const float x = std::max(frame_ms, 0.0f) + animate_remainder_ms;
  const float n = std::floor(x);
  animate_remainder_ms = x - n;
  host.client->animate(whole_ms(n));

  // A game chosen in the menus starts once the loading screen has been shown, and its load
  // falls in this frame's ticks.
  if (engine.menu) {
    if (engine.menu->pending_start && engine.menu->pending_start->shown)
      load_hold::wait(engine.host.log, load_hold::Point::Load);
    engine.menu->start_pending(engine.host);
  }

  scaled_frame_ms = frame_ms * time_scale(engine.host.client);
  accumulator_ms += scaled_frame_ms;
  std::uint32_t ticks = 0;
  while (accumulator_ms >= kTickMs && ticks < kMaxTicksPerFrame) {
    const auto begin = Clock::now();
    engine.tick();
    perf.add("tick", ms_since(begin));
    perf.add("tick.script", engine.tick_ms[0]);
    perf.add("tick.sim", engine.tick_ms[1]);
    accumulator_ms -= kTickMs;
    ++ticks;
    if (ticks == kMaxTicksPerFrame) {
      // A larger backlog is dropped: the game slows down rather than spiralling. The clock of
      // the timers (results, countdowns, messages) still skips it, so they keep to wall time.
      perf.count("dropped backlogs");
      host.sched.skip(whole_ms(accumulator_ms));
      accumulator_ms = 0.0f;
    }
  }
  if (engine.menu) engine.menu->sync(shell::of(engine.host.shell), engine.host.canvas, engine.host.sched.now);
  engine.alpha = std::clamp(accumulator_ms * 0.03125f, 0.0f, 1.0f);
  steer_aim(host.play);
  update_scene(engine);
  return ticks;
}

void steer_aim(game::Play& play) {
  if (!play.sim) return;
  auto& sim = *play.sim;
  auto& moves = play.moves;
  // The free-aim camera turns with the mouse every frame, not only at the next tick.
  if (sim.cameras.free_aim) {
    const auto [dx, dy] = moves.aim();
    if (dx != 0.0f || dy != 0.0f) {
      moves.clear_aim();
      game::tick::steer(*sim.cameras.free_aim, dx, dy);
    }
  }
  // What is left turns the drawn turret ahead of the step that takes it.
  if (sim.interpolation.local_aim) {
    const auto [yaw, pitch] = game::tick::aim_preview(moves.aim(), sim.world.config.quantise_player_moves);
    sim.interpolation.local_aim->pending_delta = {yaw, pitch};
  }
}

namespace {

bool loading_screen(const menu::MenuBridge* bridge) {
  return bridge && bridge->mode == menu::Mode::Shell && bridge->shell.top() == bv_menu::Screen::Loading;
}

}  // namespace

void Frontend::update_scene(engine::Engine& engine) {
  // A new renderer or a mission's scene can take many seconds on a slow machine, longer than a
  // server waits for a silent client: the link to a remote server is kept answering meanwhile.
  const session::LinkLease lease(engine.host.net.part(), engine.host.start);
  apply_settings(engine);
  if (!engine.host.scene_dirty) return;
  // A mission's scene takes seconds to build, and the whole load can fall in one frame: that
  // frame draws the loading screen, and the next builds the scene, so the window does not stay
  // on the screen the game was started from.
  if (loading_screen(engine.menu.get()) && !build_waited) {
    build_waited = true;
    return;
  }
  // The build is held where the player last saw the loading screen, even when the game's canvas
  // has taken over since: a slow frame's ticks can load the mission and switch to the game
  // before the build comes.
  if (loading_screen(engine.menu.get()) || loading_drawn) load_hold::wait(engine.host.log, load_hold::Point::Scene);
  build_waited = false;
  rebuild_scene(engine);
}

void Frontend::apply_settings(engine::Engine& engine) {
  if (!scene || !last_settings) return;
  const auto settings = frame::render_settings(engine.host.shell);
  if (same_settings(settings, *last_settings)) return;
  if (needs_new_renderer(settings, *last_settings)) {
    perf.count("renderer creations");
    if (auto made = new_renderer(engine, settings, false); !made) {
      engine.host.log.error(fmt::format("renderer: {}", made.error()));
      return;
    }
    bv_render::textures::trim();
  } else if (renderer) {
    update_in_place(*renderer, settings);
  }
  last_settings = settings;
}

tl::expected<void, std::string> Frontend::new_renderer(engine::Engine& engine,
                                                       const render::RenderSettings& settings, bool reuse) {
  auto made = render::Renderer::new_with_settings(*device_, format, *scene, settings);
  if (!made) return tl::unexpected(made.error());
  if (renderer) {
    // Uploads made with the same settings pass to the new renderer; the rest of the old one goes.
    if (reuse) render::Renderer::reuse_assets(*made, std::move(*renderer));
    renderer.reset();
  }
  renderer.emplace(std::move(*made));
  // What the mission is expected to draw (tanks, projectiles, pads, effects) is loaded now
  // rather than at its first draw in the first seconds of play.
  const auto begin = Clock::now();
  if (!library_) library_ = effect_library(engine.host.defs, engine.host.fs);
  const auto lists = bv_engine::scene::preload_assets(engine);
  renderer->preload(*device_, lists.shapes, lists.images, &*library_);
  const double took = ms_since(begin);
  perf.add("preload", took);
  bv_render::loadstats::note([took] { return fmt::format("preload total: {:.1f} ms", took); });
  return {};
}

void Frontend::rebuild_scene(engine::Engine& engine) {
  auto& host = engine.host;
  const auto begin = Clock::now();
  perf.count("scene rebuilds");
  const bool had_scene = scene.has_value();
  switch (mission::rebuild_scene(host, scene, dev_view)) {
    case mission::SceneRebuild::Unchanged:
    case mission::SceneRebuild::Failed:
      break;
    case mission::SceneRebuild::Dropped:
      effects.reset();
      renderer.reset();
      last_settings.reset();
      library_.reset();
      bv_base::heap::release_free();
      break;
    case mission::SceneRebuild::Built: {
      if (!had_scene) {
        const auto camera = bv_render::gpu::initial_camera(scene->spawn);
        dev_camera = {{camera[0], camera[1], camera[2]}, camera[3], camera[4]};
      }
      perf.count("renderer creations");
      library_ = effect_library(host.defs, host.fs);
      const auto settings = frame::render_settings(engine.host.shell);
      if (auto made = new_renderer(engine, settings, true); !made) {
        host.log.error(fmt::format("renderer: {}", made.error()));
        renderer.reset();
      }
      // What only the previous scene used can go now that the new one holds its own.
      bv_render::textures::trim();
      bv_render::loadstats::cache_note("texture caches after trim");
      bv_render::loadstats::milestone("scene + renderer ready", false);
      last_settings = settings;
      first_frame_pending = true;
      effects.emplace(*library_);
      lights.set_scene(*scene, assets);
      // The old scene, renderer and effects are gone: the memory they freed goes back to the
      // system rather than staying with the allocator, more of it at every new round.
      bv_base::heap::release_free();
      break;
    }
  }
  perf.add("scene rebuild", ms_since(begin));
}

void Frontend::read_display_prefs(const host::ShellPart& shell) {
  if (prefs_countdown == 0) {
    prefs_countdown = 15;
    const auto prefs = display_prefs(prefs_of(shell.part()));
    show_fps = prefs.show_fps;
    dynamic_lights = prefs.dynamic_lights;
    light_strength = prefs.light_strength;
    hud_scale = prefs.hud_scale;
  }
  --prefs_countdown;
}

void Frontend::report(log::Logger& log, const tl::expected<void, std::string>& drawn) {
  // One line per distinct failure, so a lost context does not flood the log every frame.
  if (drawn) {
    last_error_.clear();
    return;
  }
  if (drawn.error() == last_error_) return;
  last_error_ = drawn.error();
  log.error(fmt::format("graphics: {}", drawn.error()));
}

void Frontend::update_lights(const game::Play& play, float alpha, gfx::GameView& view,
                             const std::vector<gfx::ExplosionEvent>& explosions, float frame_ms) {
  if (!dynamic_lights) {
    renderer->set_point_lights({});
  } else {
    std::vector<std::pair<std::string, bv_assets::math::Vec3>> started;
    started.reserve(explosions.size());
    for (const auto& e : explosions) started.emplace_back(e.name, e.position);
    const auto projectiles = light_projectiles(play, alpha);
    dynlights::FrameInput input;
    input.explosions = started;
    input.triggers = view.triggers;
    input.anims = view.trigger_anims;
    input.projectiles = projectiles;
    input.library = library_ ? &*library_ : nullptr;
    const float elapsed = std::min(scaled_frame_ms, frame_ms) / 1000.0f;
    renderer->set_point_lights(lights.update(input, view.camera.position, elapsed, light_strength));
  }
  for (auto& wisp : lights.wisp_sprites()) view.sprites.push_back(std::move(wisp));
}

void Frontend::draw(engine::Engine& engine, const gfx::FrameTarget& target, float frame_ms) {
  auto& host = engine.host;
  fps.frame(Clock::now());
  drawn_camera.reset();
  loading_drawn = loading_screen(engine.menu.get());
  read_display_prefs(engine.host.shell);
  const float t = std::chrono::duration<float>(Clock::now() - start).count();

  if (dev_view) {
    report(engine.host.log, renderer ? renderer->render(target.device, target.view, dev_camera, t) : clear(target.device, target.view));
    return;
  }

  const Menus menus = menus_in_frame(engine.menu.get(), engine.host.shell);
  if (menus == Menus::Alone) {
    report(engine.host.log, clear(target.device, target.view));
    report(engine.host.log, draw_menu(engine, target));
    if (show_fps) report(engine.host.log, fps.draw(gui, target.device, target.view, hud_scale));
    return;
  }

  // The game view and the HUD run no game or menu logic, and a frame of them can take seconds.
  std::optional<session::LinkLease> lease;
  lease.emplace(host.net.part(), host.start);
  auto begin = Clock::now();
  const float fov = view_fov(engine);
  if (host.play.sim) {
    const float aspect = std::min(static_cast<float>(std::max(target.width, 1u)) /
                                      static_cast<float>(std::max(target.height, 1u)),
                                  16.0f / 9.0f);
    host.play.sim->cameras.half_fov = bv_render::render::view::vertical_fov(fov, aspect) * bv_base::angle::kDegToRad * 0.5f;
  }
  const bool aim = aim_mark(engine.host.play, engine.host.shell);
  std::optional<gfx::GameView> view = scene ? game_view(engine) : std::nullopt;
  perf.add("game view", ms_since(begin));

  if (view) {
    const auto forward = view->camera.forward();
    host.audio->set_listener(view->camera.position, forward, {0, 0, 1});
  }
  std::vector<gfx::ExplosionEvent> events;
  if (host.play.sim) {
    for (auto& [name, position] : host.play.sim->effects.pending) events.push_back({std::move(name), position});
    host.play.sim->effects.pending.clear();
  }
  if (effects && view) {
    begin = Clock::now();
    effects->effects.set_detail(static_cast<float>(prefs_of(host.shell.part()).particle_detail));
    effects->effects.set_camera(view->camera.position);
    const float elapsed = std::isnan(frame_ms) ? scaled_frame_ms : std::min(scaled_frame_ms, frame_ms);
    const float d = std::max(0.0f, elapsed) + effects_remainder_ms;
    const float n = std::floor(d);
    effects_remainder_ms = d - n;
    effects->update(events, view->smoke, whole_ms(n));
    perf.add("effects update", ms_since(begin));
  }
  if (renderer && view) update_lights(engine.host.play, engine.alpha, *view, events, frame_ms);
  std::optional<bv_menu::hud::HudView> hud;
  {
    begin = Clock::now();
    const double since_start = std::chrono::duration<double>(Clock::now() - start).count();
    const auto now_ms = bv_base::convert::sat_cast<std::uint64_t>(since_start * 1000.0);
    hud = hud::hud_view(engine, target.width, target.height, now_ms,
                        view ? std::optional(view->camera) : std::nullopt, view ? view->fov : fov);
    perf.add("hud", ms_since(begin));
  }

  bv_render::gui_gpu::Overlay overlay;
  overlay.width = target.width;
  overlay.height = target.height;
  const bool playing = play_screen(host.canvas);
  if (!playing && !results_screen(host.canvas)) {
    view.reset();
  } else if (playing && aim && view) {
    const std::uint32_t n = std::max(1u, target.height / 900);
    overlay.rects = std::vector<bv_render::gui_gpu::OverlayRect>{
        {target.width / 2 - 2 * n, target.height / 2 - 2 * n, 4 * n, 4 * n, 0xC8000000u},
        {target.width / 2 - n, target.height / 2 - n, 2 * n, 2 * n, 0xFFFFFFFFu}};
  }

  begin = Clock::now();
  std::optional<World3d> world;
  if (scene && renderer && view) world.emplace(World3d{*renderer, *scene, *view});
  const bool drew_game = world.has_value();
  if (drew_game) drawn_camera = view->camera;
  report(engine.host.log, draw_game_frame(target, world, effects ? &*effects : nullptr, std::move(overlay), gui, perf, t));
  perf.add("draw (cpu)", ms_since(begin));
  if (hud) {
    begin = Clock::now();
    if (!hud_layer) {
      auto made = menu_gpu::HudLayer::create(target.device, assets);
      if (made) hud_layer.emplace(std::move(*made));
      report(engine.host.log, made ? tl::expected<void, std::string>{} : tl::unexpected(made.error()));
    }
    if (hud_layer) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      report(engine.host.log, hud_layer->draw(target.device, target.view, *hud, seconds, hud_scale));
    }
    perf.add("hud draw", ms_since(begin));
  }

  if (first_frame_pending && drew_game) {
    first_frame_pending = false;
    bv_render::loadstats::milestone("first game frame drawn", true);
  }
  lease.reset();
  if (menus == Menus::OverGame) report(engine.host.log, draw_menu(engine, target));
  if (show_fps) report(engine.host.log, fps.draw(gui, target.device, target.view, hud_scale));
}

tl::expected<void, std::string> Frontend::draw_menu(engine::Engine& engine, const gfx::FrameTarget& target) {
  const auto begin = Clock::now();
  const double s = std::chrono::duration<double>(begin - start).count();
  if (!menu_layer) {
    auto made = menu_gpu::MenuLayer::create(target.device);
    if (!made) return tl::unexpected(made.error());
    menu_layer.emplace(std::move(*made));
  }
  menu_layer->set_size(target.width, target.height);
  bv_gui::RawInput input = pending_input ? std::move(*std::exchange(pending_input, std::nullopt))
                                         : bv_menu::input::raw_input({target.width, target.height}, {}, s);
  input.time = s;
  const auto output = menu::run_frame(menu_layer->context(), std::move(input), engine.menu.get(), engine.host);
  auto painted = menu_gpu::paint(menu_layer->renderer(), target.device, target.view, output, "menu");
  if (painted) painted = serve_preview(engine, target.device, s);
  perf.add("menu", ms_since(begin));
  return painted;
}

tl::expected<void, std::string> Frontend::serve_preview(engine::Engine& engine, bv_render::gpu::Device& device,
                                                        double time) {
  if (!engine.menu || !engine.menu->data.preview_request) return {};
  auto& data = engine.menu->data;
  const menu::PreviewRequest request = *std::exchange(data.preview_request, std::nullopt);
  const auto answer = menu_layer->render_preview(device, request, time);
  if (!answer) return tl::unexpected(answer.error());
  // The menus show it from their next frame on, while they ask for the same tank.
  data.preview_tank = answer->tank;
  data.preview = answer->texture;
  return {};
}

}  // namespace bv_engine::frame
