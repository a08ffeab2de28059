/*
 * Gathers from the engine's state what the renderer needs to draw the game world for one frame.
 * game_view finds the controlled entity, asks the simulation for its camera, then moves the
 * scene's content into the view and adds the field of view. The last camera found is kept in the
 * simulation, so a later frame without one can still be drawn. A separate free camera is moved by
 * held keys and by pointer motion.
 */
#include "bv_engine/frame/view.hpp"

#include <algorithm>
#include <cmath>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/frame/driver.hpp"
#include "bv_engine/frame/perf.hpp"
#include "bv_engine/tick/step.hpp"
#include "bv_engine/scene/content.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::frame {
namespace {

// The entity the client controls: a network client's control object, else the local player's;
// none without the engine's game step.
std::optional<game::EntityId> controlled_entity(host::NetPart& net, host::ServerPart& rules, host::GamePart& step,
                                                const game::GameSim& game) {
  // The hooks belong to the game step, so it must be present before either role can be looked up.
  // A network client without a session controls nothing.
  if (!step.part()) return std::nullopt;
  auto& hooks = step.part()->hooks();
  if (game.net_role == game::NetRole::client) {
    return hooks.client_session(net) ? hooks.client_entity(net) : std::nullopt;
  }
  return hooks.local_entity(rules);
}

// The client's own field-of-view value when it is a number above 0.
std::optional<float> client_fov(const client::Client* client) {
  if (!client || !client->glue.fov) return std::nullopt;
  const double value = client->glue.fov->float_();
  // Zero, negative and NaN values count as unset, and view_fov then goes on to its next source.
  // Others are clamped, so 0.5 becomes 1 and 200 becomes 179.
  if (!(value > 0.0)) return std::nullopt;
  return static_cast<float>(std::clamp(value, 1.0, 179.0));
}

}  // namespace

gfx::EmitterRecord emitter_record(scene::SmokeEmitter emitter) {
  // The transform's third column is the emission axis, its fourth the position.
  const auto& m = emitter.transform;
  return {emitter.key, std::move(emitter.emitter), {{m[8], m[9], m[10]}, {m[12], m[13], m[14]}}, emitter.velocity};
}

std::vector<dynlights::ProjectileGlow> light_projectiles(const game::Play& play, float alpha) {
  std::vector<dynlights::ProjectileGlow> out;
  if (!play.sim) return out;
  const auto& game = *play.sim;
  for (const auto& p : game.world.projectiles) {
    // Projectiles that are removed, stopped or without parameters give no glow.
    if (!p.params || p.removed || p.stopped_at) continue;
    dynlights::ProjectileGlow glow;
    glow.id = static_cast<std::uint32_t>(p.id);
    // Blends the previous and current tick positions so that the glow moves smoothly between
    // ticks: an alpha of 0.25 takes a quarter of the current position and three quarters of the
    // previous one.
    glow.position = p.position * alpha + p.prev_position * (1.0f - alpha);
    if (!p.params->is_dts() && !p.params->resource.empty()) glow.sprite = scene::game_path(game, p.params->resource);
    glow.emitter = p.params->emitter;
    out.push_back(std::move(glow));
  }
  return out;
}

const PrefValues& prefs_of(const shell::Shell* shell) {
  return shell ? shell->prefs.values() : bv_shell::prefs::default_prefs();
}

// The client's own value wins, even without a running simulation. Next comes the controlled tank's
// camera tuning, and 90 when neither is available.
float view_fov(engine::Engine& engine) {
  auto& host = engine.host;
  if (const auto fov = client_fov(host.client.part())) return *fov;
  auto* step = host.game.part();
  if (step && host.play.sim) {
    if (const auto tank = game::tick::controlled_tank(host.net, host.server, step->hooks(), *host.play.sim))
      return host.play.sim->camera_data(*tank).tuning.cam_fov;
  }
  return 90.0f;
}

std::optional<gfx::GameView> game_view(engine::Engine& engine) {
  auto& host = engine.host;
  if (!host.play.sim) return std::nullopt;
  auto& cameras = host.play.sim->cameras;
  std::optional<game::CameraTransform> transform;
  if (const auto controlled = controlled_entity(host.net, host.server, host.game, *host.play.sim)) {
    // Uses the time fixed for this frame if there is one, else the time since the host started.
    const double now_ms = engine.frame_time_ms.value_or(ms_since(host.start));
    const bool aim = prefs_of(host.shell.part()).aim_mode;
    transform = host.play.sim->camera_transform(aim, *controlled, now_ms, engine.alpha);
  }
  // When the controlled entity or its transform is missing, the view stays where it last was.
  // Nothing is returned only if no camera has been found yet.
  if (transform) cameras.last_view = transform;
  else transform = cameras.last_view;
  if (!transform) return std::nullopt;
  gfx::GameView view;
  const auto& t = *transform;
  // The axes go in as right, forward, up, each ending in 0 as a direction; the eye position ends
  // in 1.
  view.camera = bv_render::render::view::Camera::from_matrix({t.right.x, t.right.y, t.right.z, 0,        //
                                                             t.forward.x, t.forward.y, t.forward.z, 0,  //
                                                             t.up.x, t.up.y, t.up.z, 0,                 //
                                                             t.eye.x, t.eye.y, t.eye.z, 1});
  auto content = scene::scene_content(engine);
  view.dynamic = std::move(content.dynamic);
  view.dynamic_ifl = std::move(content.dynamic_ifl);
  view.triggers = std::move(content.triggers);
  view.trigger_anims = std::move(content.trigger_anims);
  view.sprites = std::move(content.sprites);
  view.smoke.reserve(content.smoke.size());
  for (auto& e : content.smoke) view.smoke.push_back(emitter_record(std::move(e)));
  view.fov = view_fov(engine);
  return view;
}

bv_render::render::RenderSettings render_settings(const host::ShellPart& shell) {
  return frame::render_settings(prefs_of(shell.part()));
}

bool aim_mark(const game::Play& play, const host::ShellPart& shell) {
  return play.sim.has_value() && prefs_of(shell.part()).aim_mode;
}

namespace {

// Keys and pointer share this pitch limit, so neither can push the camera past what the other
// allows.
constexpr float kDevPitchLimit = 1.5f;

}  // namespace

void move_dev_camera(DevCamera& camera, const DevKeys& keys, float frame_ms) {
  // Capping the step at 0.1 s keeps a long stall from throwing the camera far: a 500 ms frame
  // moves it 5 units, or 20 with the fast key.
  const float dt = std::min(frame_ms / 1000.0f, 0.1f);
  const float step = (keys.fast ? 200.0f : 50.0f) * dt;
  const bv_assets::math::Vec3 forward = camera.forward();
  // If forward is parallel to the vertical axis the cross product is zero, and the sideways keys
  // then do nothing instead of producing NaN.
  const bv_assets::math::Vec3 right = bv_assets::math::normalize_or_zero(bv_assets::math::cross(forward, {0.0f, 0.0f, 1.0f}));
  const std::pair<bool, bv_assets::math::Vec3> moves[] = {{keys.forward, forward}, {keys.back, -forward},
                                                          {keys.right, right},     {keys.left, -right},
                                                          {keys.up, {0, 0, 1}},    {keys.down, {0, 0, -1}}};
  // Held directions add up: opposite keys cancel, and forward with right covers more ground than
  // either alone.
  for (const auto& [held, direction] : moves)
    if (held) camera.position = camera.position + direction * step;
  const float turn = dt * 1.5f;
  if (keys.turn_left) camera.yaw -= turn;
  if (keys.turn_right) camera.yaw += turn;
  if (keys.look_up) camera.pitch = std::min(camera.pitch + turn, kDevPitchLimit);
  if (keys.look_down) camera.pitch = std::max(camera.pitch - turn, -kDevPitchLimit);
}

// The deltas are distances already travelled, so unlike the held keys they are not scaled by frame
// time. A positive dy lowers the pitch.
void turn_dev_camera(DevCamera& camera, double dx, double dy) {
  camera.yaw += static_cast<float>(dx * 0.003);
  camera.pitch = std::clamp(camera.pitch - static_cast<float>(dy * 0.003), -kDevPitchLimit, kDevPitchLimit);
}

}  // namespace bv_engine::frame
