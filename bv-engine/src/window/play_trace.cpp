#include "bv_engine/window/play_trace.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include <bv_base/text.hpp>
#include <bv_menu/menu.hpp>
#include <bv_menu/screens/tutorial.hpp>
#include <bv_netgame/snapshot.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/tick/step.hpp"
#include "bv_engine/host/canvas.hpp"
#include "bv_engine/hud/view.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::app {

namespace {

constexpr double kTraceEveryS = 0.1;

// A name as one word of the line.
std::string trace_word(std::string text) {
  for (char& c : text)
    if (c == ' ' || c == '=') c = '_';
  return text.empty() ? "-" : text;
}

std::uint32_t trace_slide(const bv_menu::TutorialView& view) {
  return view.transition ? view.transition->target : view.slide;
}

// Who is turning the tutorial's page: the player ("press"), the slide show after a slide's rest
// ("show"), or nobody ("-").
std::string_view trace_turn(const bv_menu::TutorialView& view) {
  if (!view.transition) return "-";
  return bv_menu::screens::tutorial::turning_by_itself(view) ? "show" : "press";
}

// The menu screen that has the input, "game" when none is drawn.
std::string trace_screen(const menu::MenuBridge* menus, const host::ShellPart& shell, std::uint32_t& slide,
                         std::string_view& turn) {
  slide = 0;
  turn = "-";
  if (!menus) return "game";
  const auto& bridge = *menus;
  const auto* sh = shell.part();
  const bv_menu::MenuState* state = nullptr;
  if (bridge.mode == menu::Mode::Shell) {
    state = &bridge.shell;
  } else if (bridge.overlay) {
    state = &*bridge.overlay;
  } else if (sh && sh->message) {
    return "Message";
  } else if (bridge.data.results_time) {
    state = &bridge.results;
  }
  if (!state) return "game";
  if (state->top() == bv_menu::Screen::Tutorial) {
    slide = trace_slide(state->tutorial);
    turn = trace_turn(state->tutorial);
  }
  return bv_menu::name(state->top());
}

// The local player's score, kills and deaths: its row of the player list (the server's
// scoreboard), else the solo score with the kills and deaths the in-process rules keep for the
// player (a campaign counts its kills by tier).
void trace_score(const host::ShellPart& shell, const host::ServerPart& server, const client::Client& client,
                 std::string& out) {
  const auto* sh = shell.part();
  const std::string name = sh ? sh->prefs.get("player.name") : std::string();
  for (const auto& row : client.state.players.rows().first) {
    if (!hud::is_local_row(row.name, name)) continue;
    out += fmt::format(" score={} kills={} deaths={}", trace_word(row.score), row.kda ? trace_word((*row.kda)[0]) : "-",
                       row.kda ? trace_word((*row.kda)[1]) : "-");
    return;
  }
  const auto solo = client.state.solo.score_text();
  std::string kills = "-", deaths = "-";
  const auto* glue = server.part();
  if (const auto record = glue ? glue->local_record() : std::nullopt) {
    std::int64_t k = record->kills.value_or(0);
    if (record->tier_kills)
      for (const auto n : *record->tier_kills) k += n;
    kills = std::to_string(k);
    deaths = std::to_string(record->deaths.value_or(0));
  }
  out += fmt::format(" score={} kills={} deaths={}", solo ? trace_word(*solo) : "-", kills, deaths);
}

// The server's image of the player's tank in the newest snapshot that carries it, on a client of
// a server elsewhere: what the server made of the moves sent to it.
void trace_server_tank(const host::NetPart& net, std::string& out) {
  auto* session = net.part();
  const auto* rep = session && session->client_half ? session->client_half->client_rep() : nullptr;
  if (!rep) return;
  for (auto seq = rep->snapshot_order.rbegin(); seq != rep->snapshot_order.rend(); ++seq) {
    const auto snapshot = rep->snapshots.find(*seq);
    if (snapshot == rep->snapshots.end() || !snapshot->second.owner) continue;
    const auto& w = snapshot->second.owner->words;
    if (w.size() < bv_netgame::snapshot::kOwnerWords) return;
    const auto f = [&w](std::size_t at) { return std::bit_cast<float>(w[at]); };
    // Words 0-2 the position, 12-20 the rotation by columns (the second is forward), 31 the
    // turret's yaw, 40 the shots fired.
    out += fmt::format(" server_x={:.2f} server_y={:.2f} server_heading={:.2f} server_turret={:.4f} server_shots={}", f(0),
                       f(1), std::atan2(f(15), f(16)) * 57.29578f, f(31), w[40]);
    return;
  }
}

// On a client of a remote server: the largest correction the prediction of the player's tank
// took so far (m) and the predicted shots the server confirmed; `-` elsewhere.
void trace_prediction(const host::NetPart& net, std::string& out) {
  const auto* session = session::session_of(net);
  const auto* rep = session ? session->client_half->client_rep() : nullptr;
  if (!rep) {
    out += " correction_max=- shots_confirmed=-";
    return;
  }
  const auto& corrections = rep->predict.stats.corrections;
  const float largest = corrections.empty() ? 0.0f : *std::max_element(corrections.begin(), corrections.end());
  out += fmt::format(" correction_max={:.2f} shots_confirmed={}", largest, rep->predict.stats.shots_confirmed);
}

// The nearest of some points seen from the player's tank: its distance (-1 for none) and its
// bearing in degrees from the hull's forward direction, clockwise positive, -180..180.
struct TraceTarget {
  float distance = -1.0f;
  float bearing = 0.0f;
  float health = -1.0f;

  // Takes the point when it is nearer than the one held.
  bool take(const bv_game::vehicle::Tank& own, bv_assets::math::Vec3 at) {
    const auto d = at - own.position;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y);
    if (this->distance >= 0.0f && distance >= this->distance) return false;
    set(own, at);
    return true;
  }

  void set(const bv_game::vehicle::Tank& own, bv_assets::math::Vec3 at) {
    const auto d = at - own.position;
    distance = std::sqrt(d.x * d.x + d.y * d.y);
    const auto forward = own.rotation.cols[1];
    float b = (std::atan2(d.x, d.y) - std::atan2(forward.x, forward.y)) * 57.29578f;
    while (b > 180.0f) b -= 360.0f;
    while (b < -180.0f) b += 360.0f;
    bearing = b;
  }
};

// Whether the engine plays as a client of a server elsewhere (its session replicates).
bool remote_client(const host::NetPart& net) {
  auto* session = session::session_of(net);
  return session && session->client_half && session->client_half->client_rep();
}

// The tank the player controls, when there is a game and one.
const bv_game::vehicle::Tank* player_tank(engine::Engine& engine) {
  auto& host = engine.host;
  const game::GameSim* sim = host.play.sim ? &*host.play.sim : nullptr;
  auto* step = host.game.part();
  if (!step || !sim) return nullptr;
  const auto id = game::tick::controlled_tank(host.net, host.server, step->hooks(), *sim);
  return id ? sim->world.tank(*id) : nullptr;
}

// Within this much game time between two frames the tank's speed at either frame tells how far
// driving took it; over longer frames (a machine too busy to draw) a tank that fell from its
// spawn point and landed meanwhile went faster than at either end, and a jump cannot be told
// from driving.
constexpr double kJudgedFrameMs = 100.0;

std::uint32_t fire_sounds(const game::GameSim& sim, bv_game::TankId tank) {
  const auto it = sim.sounds.fire_sounds.find(tank);
  return it == sim.sounds.fire_sounds.end() ? 0 : it->second;
}

}  // namespace

std::string trace_line(engine::Engine& engine, const TraceWindow& window, double seconds, std::uint64_t frame) {
  auto& host = engine.host;
  std::uint32_t slide = 0;
  std::string_view turn;
  const std::string screen = trace_screen(engine.menu.get(), engine.host.shell, slide, turn);
  const auto content = host.canvas.content();
  std::string line = fmt::format("t={:.3f} frame={} size={}x{} screen={} canvas={} captured={} focus={} slide={} turn={}",
                                 seconds, frame, window.width, window.height, trace_word(screen),
                                 content ? canvas::name(*content) : "-", window.captured ? 1 : 0,
                                 window.focused ? 1 : 0, slide, turn);

  auto* client = client::client_of(host);
  const game::GameSim* sim = host.play.sim ? &*host.play.sim : nullptr;
  const bv_game::vehicle::Tank* own = player_tank(engine);
  std::string_view phase = "menu";
  if (content == canvas::loadingGui) phase = "loading";
  if (content == canvas::EndGameGui || (engine.menu && engine.menu->data.results_time)) phase = "results";
  else if (host.canvas.has(canvas::PlayGui)) phase = own && !own->corpse ? "play" : "dead";
  std::int32_t clock = -1;
  // What the HUD shows: the clock hides until the round's last seconds (the HUD's step sets it).
  if (client && client->state.clock.visible && !client->state.clock.time.empty())
    clock = client->state.clock.seconds(host.sched.now);
  line += fmt::format(" phase={} clock={}", phase, clock);

  if (own) {
    const auto forward = own->rotation.cols[1];
    const float heading = std::atan2(forward.x, forward.y) * 57.29578f;
    const float max_damage = own->params ? own->params->damage_amount : 0.0f;
    const float length = own->params ? own->params->geometry.box_max.y - own->params->geometry.box_min.y : 0.0f;
    line += fmt::format(" tank={} tank_length={:.2f} x={:.2f} y={:.2f} z={:.2f} heading={:.2f} turret={:.4f}"
                        " turret_range={:.1f} pitch={:.4f} health={:.1f} ammo={} weapon={} shots={} shot_sounds={}",
                        static_cast<std::uint32_t>(own->id), length, own->position.x, own->position.y, own->position.z, heading, own->turret_yaw,
                        own->params ? own->params->turret_yaw_range : 0.0f, own->turret_pitch, max_damage - own->damage, own->ammo,
                        own->weapon ? trace_word(own->weapon->name) : std::string("-"), own->shots_fired,
                        fire_sounds(*sim, own->id));
  }
  if (sim) {
    const auto& world = sim->world;
    std::size_t mine = 0;
    // The player's projectiles in flight (the play test reads every line since a click, so a
    // short flight between two of its polls is still seen).
    for (const auto& p : world.projectiles)
      if (own && p.owner == own->id && !p.removed) ++mine;
    std::size_t others = 0;
    TraceTarget near, weak, pad;
    for (const auto& tank : world.tanks) {
      if ((own && tank.id == own->id) || tank.corpse || tank.removed) continue;
      ++others;
      if (!own) continue;
      const float health = (tank.params ? tank.params->damage_amount : 0.0f) - tank.damage;
      if (near.take(*own, tank.position)) near.health = health;
      // The weakest tank within 60 m: a damaged bot that flees stays the one to finish.
      const auto d = tank.position - own->position;
      if (d.x * d.x + d.y * d.y < 3600.0f && (weak.distance < 0.0f || health < weak.health)) {
        weak.set(*own, tank.position);
        weak.health = health;
      }
    }
    for (const auto& trigger : world.triggers) {
      const auto* power_up = std::get_if<bv_game::pads::PowerUp>(&trigger.kind);
      if (own && trigger.on && power_up && power_up->params &&
          bv_base::text::iequals(power_up->params->kind, "weapon"))
        pad.take(*own, trigger.transform.translation);
    }
    line += fmt::format(" projectiles={} own_shots={} others={} near={:.1f} near_bearing={:.1f} near_health={:.1f}"
                        " weak={:.1f} weak_bearing={:.1f} weak_health={:.1f} pad={:.1f} pad_bearing={:.1f}",
                        world.projectiles.size(), mine, others, near.distance, near.bearing, near.health, weak.distance,
                        weak.bearing, weak.health, pad.distance, pad.bearing);
  }
  trace_server_tank(engine.host.net, line);
  if (client) trace_score(engine.host.shell, engine.host.server, *client, line);
  trace_prediction(engine.host.net, line);
  return line;
}

std::optional<PlayTrace> PlayTrace::from_environment() {
  const char* path = std::getenv("BV_PLAY_TRACE");
  if (!path || !*path) return std::nullopt;
  std::FILE* file = std::fopen(path, "w");
  if (!file) {
    std::fprintf(stderr, "warning: play trace %s: %s\n", path, std::strerror(errno));
    return std::nullopt;
  }
  return PlayTrace(file);
}

void PlayTrace::watch_drawn_tank(engine::Engine& engine) {
  const auto* own = player_tank(engine);
  if (!own || own->corpse || !remote_client(engine.host.net)) {
    drawn_.reset();
    return;
  }
  const game::GameSim& sim = *engine.host.play.sim;
  const DrawnTank now{static_cast<std::uint32_t>(own->id), sim.render_pose(*own, engine.alpha).first, own->velocity,
                      static_cast<double>(sim.world.clock) + 32.0 * engine.alpha};
  if (drawn_ && drawn_->tank == now.tank && now.ms > drawn_->ms && now.ms - drawn_->ms <= kJudgedFrameMs) {
    // Driving takes the tank at most as far as its speed, in whichever direction; a tank held
    // against something keeps a velocity it does not move by, so the velocity is not its path.
    const float seconds = static_cast<float>((now.ms - drawn_->ms) / 1000.0);
    const float speed = std::max(bv_assets::math::length(drawn_->velocity), bv_assets::math::length(now.velocity));
    const float jump = bv_assets::math::length(now.position - drawn_->position) - speed * seconds;
    drawn_jump_ = std::max(drawn_jump_.value_or(0.0f), std::max(jump, 0.0f));
  }
  drawn_ = now;
}

void PlayTrace::frame(engine::Engine& engine, const TraceWindow& window, double seconds) {
  ++frames_;
  watch_drawn_tank(engine);
  std::string line = trace_line(engine, window, seconds, frames_);
  if (remote_client(engine.host.net)) {
    line += drawn_jump_ ? fmt::format(" drawn_jump={:.2f}", *drawn_jump_) : std::string(" drawn_jump=-");
  }
  // What the line says up to the clock, without the time, the frame and the size.
  const auto from = line.find(" screen=");
  const auto to = line.find(" clock=");
  std::string head = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
  if (seconds - last_ < kTraceEveryS && head == last_head_) return;
  last_ = seconds;
  last_head_ = std::move(head);
  std::fputs(line.c_str(), file_.get());
  std::fputc('\n', file_.get());
  std::fflush(file_.get());
}

}  // namespace bv_engine::app
