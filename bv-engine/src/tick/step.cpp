#include "bv_engine/tick/step.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include <bv_assets/resolve.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_game/angle.hpp>
#include <bv_game/mission.hpp>

#include "bv_engine/game/camera.hpp"
#include "bv_engine/game/cosmetic.hpp"
#include "bv_engine/game/transform.hpp"

namespace bv_engine::game::tick {

namespace {

namespace ev = bv_game::world::event;
using bv_base::text::iequals;
using bv_gameplay::client::binds::MoveState;
using bv_gameplay::entity::GameEvent;
constexpr float kPi = std::numbers::pi_v<float>;
// Turret steering from the free-aim target stays just short of half a turn per step.
constexpr float kMaxAimStep = 3.1101768f;

using TankSet = std::unordered_set<TankId, IdHash<TankId>>;
// Hint texts with their display times.
using Hints = std::vector<std::pair<std::string_view, std::string_view>>;

std::optional<TankId> tank_of(const GameSim& game, std::optional<EntityId> entity) {
  if (!entity) return std::nullopt;
  return game.entities.tank(*entity);
}

// The hit and kill records of the step's events, for the scoreboard.
std::vector<KdaEvent> kda_events(const GameSim& game, std::span<const bv_game::world::Event> events) {
  std::vector<KdaEvent> out;
  const auto entity_of = [&](TankId tank) -> std::optional<EntityId> {
    const auto* e = game.entities.of_tank(tank);
    return e ? std::optional(e->id) : std::nullopt;
  };
  for (const auto& event : events) {
    if (const auto* d = std::get_if<ev::Damaged>(&event)) {
      if (!d->attacker || !(d->amount > 0.0f) || *d->attacker == d->victim) continue;
      const auto victim = entity_of(d->victim);
      const auto attacker = entity_of(*d->attacker);
      if (victim && attacker) out.push_back({KdaEvent::Hit{*victim, *attacker}});
    } else if (const auto* k = std::get_if<ev::Killed>(&event)) {
      const auto victim = entity_of(k->victim);
      if (!victim) continue;
      const auto killer = k->attacker ? entity_of(*k->attacker) : std::nullopt;
      out.push_back({KdaEvent::Kill{killer, *victim}});
    }
  }
  return out;
}

template <typename Map, typename Live>
void keep_only(Map& map, const Live& live) {
  std::erase_if(map, [&](const auto& entry) { return !live(entry.first); });
}

// The mission's flag objects, each at its position.
void place_flags(GameSim& game, const MissionLoad& mission) {
  for (const auto& [id, object] : mission.objects) {
    if (!iequals(object.class_name, "flag")) continue;
    const auto placement = transform::parse_transform(object.get("position").value_or(std::string_view{}));
    game.add_flag(object.get("def").value_or(std::string_view{}), object.name, placement.position);
  }
}

// A client session without a local player makes a predicting client, a dedicated rules server
// an authoritative server; anything else stays a local game.
void take_net_role(host::NetPart& net, host::ServerPart& server, Hooks& hooks, GameSim& game) {
  auto& config = game.world.config;
  const auto rules = hooks.rules(server);
  if (hooks.client_session(net) && !hooks.local_entity(server)) {
    game.net_role = NetRole::client;
    config.authoritative = false;
    config.predict_boosts = true;
    config.predict_fire = true;
    hooks.world_rebuilt(net, game);
  } else if (rules && rules->dedicated) {
    game.net_role = NetRole::server;
    config.authoritative = true;
    config.predict_boosts = false;
    config.predict_fire = false;
  }
}

}  // namespace

bv_game::fields::Defs declared_defs(const bv_assets::data::defs::DefSet& declared) {
  std::vector<bv_assets::mission::SceneObject> objects;
  for (const auto& node : declared.objects()) objects.push_back(node);
  bv_game::fields::Defs defs;
  defs.add(objects);
  return defs;
}

void steer(FreeAim& aim, float yaw, float pitch) {
  aim.yaw = angles::wrap(aim.yaw + yaw);
  aim.pitch = std::clamp(aim.pitch - pitch, -0.6f, 1.45f);
}


std::pair<float, float> aim_preview(std::pair<float, float> aim, bool quantise) {
  const auto q = [&](float v) { return quantise ? bv_game::angle::quantise(v) : v; };
  return {q(aim.first) / kPi, q(aim.second) / kPi};
}

void update_world(host::EngineHost& host, Hooks& hooks) {
  auto& play = host.play;
  if (play.sim) {
    if (!play.mission) {
      play.next_entity = std::max(play.next_entity, static_cast<std::uint32_t>(play.sim->entities.next_id()));
      play.sim.reset();
      return;
    }
    if (play.mission->serial == play.sim->mission_serial) return;
  } else if (!play.mission) {
    return;
  }

  const MissionLoad& mission = *play.mission;
  std::uint32_t first = play.next_entity;
  if (play.sim) first = std::max(first, static_cast<std::uint32_t>(play.sim->entities.next_id()));
  auto built = GameSim::build(host.fs.root(), play.mission_dir, mission, declared_defs(host.defs), first);
  if (!built) {
    // Retried every step; one line per mission is enough.
    if (play.failed_serial != mission.serial) host.log.warn(fmt::format("simulation: {}", built.error()));
    play.failed_serial = mission.serial;
    play.sim.reset();
    return;
  }
  play.failed_serial.reset();
  GameSim& game = *built;
  place_flags(game, mission);
  hooks.materialize_pending(host.server, game);
  play.next_entity = static_cast<std::uint32_t>(game.entities.next_id());
  game.world.rng = static_cast<std::int32_t>(host.rng);

  take_net_role(host.net, host.server, hooks, game);
  game.world.events.clear();
  host.log.info(fmt::format("Simulation: {} statics, {} triggers, terrain {}", game.world.statics.size(),
                            game.world.triggers.size(), game.world.height_field ? "true" : "false"));
  play.sim = std::move(*built);
}

std::optional<TankId> controlled_tank(host::NetPart& net, host::ServerPart& server, Hooks& hooks,
                                      const GameSim& game) {
  if (game.net_role == NetRole::client) {
    return hooks.client_session(net) ? tank_of(game, hooks.client_entity(net)) : std::nullopt;
  }
  return tank_of(game, hooks.local_entity(server));
}

namespace {

// Starts, keeps or ends the free-aim camera, turns it by the pending aim input, and returns the
// aim preview of what input is left.
std::pair<float, float> steer_free_aim(host::ServerPart& server, MoveState& moves, Hooks& hooks, GameSim& game,
                                       std::optional<TankId> controlled) {
  game.sync_free_aim(hooks.preferences(server).aim_mode, controlled);
  if (game.cameras.free_aim) {
    const auto [yaw, pitch] = moves.aim();
    if (yaw != 0.0f || pitch != 0.0f) {
      moves.clear_aim();
      steer(*game.cameras.free_aim, yaw, pitch);
    }
  }
  return aim_preview(moves.aim(), game.world.config.quantise_player_moves);
}

// The move of the local inputs, numbered on from the last; the controlled tank's drawn aim
// follows the preview until the next step.
bv_game::vehicle::Move take_move(host::ServerPart& server, MoveState& moves, Hooks& hooks, GameSim& game,
                                 std::optional<TankId> controlled, std::pair<float, float> preview) {
  const bool reverse = hooks.preferences(server).reverse_steering;
  auto last_count = static_cast<std::int32_t>(game.move_seq);
  const bv_game::vehicle::Move move = moves.take_move(reverse, last_count);
  game.move_seq = static_cast<std::uint32_t>(last_count);
  if (controlled && !game.world.config.ignore_player_moves) {
    game.interpolation.local_aim = LocalAim{*controlled, {preview.first, preview.second}, {0.0f, 0.0f}};
  } else {
    game.interpolation.local_aim.reset();
  }
  return move;
}

// With free aim the turret turns toward what the camera looks at, and the hull turns when the
// target is beyond the turret's reach.
void aim_at_free_view(GameSim& game, TankId controlled, bv_game::vehicle::Move& move) {
  FreeAim& aim = *game.cameras.free_aim;
  steer(aim, move.turret_yaw, move.turret_pitch);
  const auto* tank = game.world.tank(controlled);
  if (!tank) return;
  const camera::CamSettings settings = game.camera_data(controlled);
  const auto* ground = game.world.height_field ? &*game.world.height_field : nullptr;
  const float height = camera::free_eye_height(tank->position, aim.yaw, settings, ground);
  const auto view = camera::free_view(tank->position, settings, ground, aim.yaw, aim.pitch, height,
                                      game.cameras.half_fov);
  const auto target = game.turret_target(controlled, view.transform);
  if (!target || !(tank = game.world.tank(controlled))) return;
  move.turret_yaw = std::clamp((target->yaw - tank->turret_yaw) * kPi, -kMaxAimStep, kMaxAimStep);
  move.turret_pitch = std::clamp((target->pitch - tank->turret_pitch) * kPi, -kMaxAimStep, kMaxAimStep);
  if (target->turn != 0.0f && std::trunc(move.turn) == 0.0f) move.turn = target->turn;
}

// With auto-turn the hull turns once the turret is at the end of its reach.
void auto_turn(const GameSim& game, TankId controlled, bv_game::vehicle::Move& move) {
  const auto* tank = game.world.tank(controlled);
  if (tank && std::fabs(tank->turret_yaw) >= 0.9999f && std::trunc(move.turn) == 0.0f) {
    move.turn = tank->turret_yaw > 0.0f ? 1.0f : -1.0f;
  }
}

// The controlled tank's move, steered by free aim or auto-turn, goes to the server (client) or
// into the world. Under free aim the drawn turret does not run ahead of the step.
void drive_controlled(host::NetPart& net, host::ServerPart& server, Hooks& hooks, GameSim& game,
                      TankId controlled, bv_game::vehicle::Move move) {
  if (game.cameras.free_aim && game.cameras.free_aim->tank == controlled) {
    aim_at_free_view(game, controlled, move);
    game.interpolation.local_aim.reset();
  } else if (hooks.preferences(server).auto_turn) {
    auto_turn(game, controlled, move);
  }
  if (game.net_role == NetRole::client) {
    hooks.push_move(net, move);
  } else {
    game.world.set_move(controlled, move);
  }
}

// The remote players' moves, which tanks a client controls, and the rules' switches.
void apply_other_inputs(host::NetPart& net, host::ServerPart& server, Hooks& hooks, GameSim& game,
                        const std::optional<RulesState>& rules) {
  if (game.net_role != NetRole::client) hooks.apply_remote_moves(net, game);
  TankSet driven;
  for (const EntityId entity : hooks.controlled_entities(server)) {
    if (const auto tank = game.entities.tank(entity)) driven.insert(*tank);
  }
  for (auto& tank : game.world.tanks) {
    const bool member = driven.contains(tank.id);
    if ((tank.controlling_client != 0) != member) game.world.set_controlling_client(tank.id, member ? 1 : 0);
  }
  game.world.config.ignore_player_moves = rules && rules->player_ai;
  game.world.config.no_team_allied = rules && rules->team_game;
}

// Keeps the state drawing interpolates from; returns the tanks that are corpses before the step.
TankSet remember_previous_state(GameSim& game) {
  auto& before = game.interpolation;
  before.poses.clear();
  before.aims.clear();
  before.flags.clear();
  TankSet corpses;
  for (const auto& tank : game.world.tanks) {
    if (tank.removed) continue;
    before.poses[tank.id] = {tank.position, tank.rotation};
    before.aims[tank.id] = {tank.turret_yaw, tank.turret_pitch};
    if (tank.corpse) corpses.insert(tank.id);
  }
  for (const auto& flag : game.world.flags) before.flags[flag.id] = flag.position;
  return corpses;
}

// A client first applies the received states and predicts; then the world steps once. The
// events of calls made between steps come before the step's own.
std::vector<bv_game::world::Event> step_world(host::NetPart& net, Hooks& hooks, GameSim& game) {
  if (game.net_role == NetRole::client && hooks.client_session(net)) hooks.apply_states(net, game);
  std::vector<bv_game::world::Event> events = std::move(game.world.events);
  game.world.events.clear();
  for (auto& e : game.world.tick()) events.push_back(std::move(e));
  return events;
}

// The health-pack floor for the pads switched on, and the replication capture.
void serve_step(host::NetPart& net, host::ServerPart& server, Hooks& hooks, GameSim& game,
                std::span<const bv_game::world::Event> events) {
  std::vector<TriggerId> switched_on;
  for (const auto& e : events) {
    if (const auto* s = std::get_if<ev::PowerUpSwitched>(&e); s && s->on) switched_on.push_back(s->pad);
  }
  hooks.health_packs(server, game, switched_on);
  if (hooks.replicating(net)) hooks.capture(net, game, events);
}

// Drops what the game remembers of tanks and projectiles the world no longer holds.
void prune_removed(GameSim& game) {
  const auto live_tank = [&](TankId id) { return game.world.tank(id) != nullptr; };
  keep_only(game.effects.last_fire, live_tank);
  keep_only(game.cameras.chase, live_tank);
  keep_only(game.treads, live_tank);
  std::erase_if(game.sounds.last_played, [&](const auto& entry) { return !live_tank(entry.first.first); });
  keep_only(game.effects.projectile_names, [&](ProjectileId id) { return game.world.projectile(id) != nullptr; });
}

// Treads of the tanks that were in the world before the step.
void advance_treads(GameSim& game, const TankSet& corpses) {
  for (const auto& tank : game.world.tanks) {
    if (tank.removed) continue;
    const auto prev = game.interpolation.poses.find(tank.id);
    if (prev == game.interpolation.poses.end()) continue;
    auto it = game.treads.find(tank.id);
    if (it == game.treads.end() && !tank.params->shape.empty()) {
      if (const auto shape = bv_game::mission::load_shape(game.asset_root, game.mission_dir, tank.params->shape)) {
        it = game.treads.emplace(tank.id, treads::Treads{treads::TreadRig::from_shape(*shape), {}}).first;
      }
    }
    if (it == game.treads.end()) continue;
    auto& t = it->second;
    const bool was_corpse = corpses.contains(tank.id);
    const treads::Pose before{prev->second.first, prev->second.second};
    const treads::Pose now{tank.position, tank.rotation};
    t.state.advance(t.rig, was_corpse ? std::pair{0.0f, 0.0f} : treads::TreadState::steps(t.rig, before, now),
                    was_corpse);
  }
}

// Scores the step's kills and hits with the game in its slot, then takes it back and returns
// the gameplay events for the rules; none when the scoreboard dropped the game.
std::optional<std::vector<GameEvent>> score_step(host::RulesAccess host, Hooks& hooks, GameSim& game,
                                                 std::span<const bv_game::world::Event> events) {
  auto& play = host.play;
  const auto kda = kda_events(game, events);
  const std::int64_t now = game.world.clock;
  play.sim = std::move(game);
  hooks.track(host, kda, now);
  if (!play.sim) return std::nullopt;
  game = std::move(*play.sim);
  play.sim.reset();
  return GameEvent::of_world_events(game.entities, events);
}

// The step's sounds and effects, and the engine voices.
void play_cosmetics(audio::Audio& sound, GameSim& game, std::span<const bv_game::world::Event> events,
                    std::optional<TankId> controlled) {
  for (const auto& e : events) cosmetic::cosmetic_event(sound, game, e, controlled);
  cosmetic::update_engine_sounds(sound, game);
}

// The triggers the world holds after the step; switch times of others are dropped.
void remember_live_triggers(GameSim& game) {
  auto& effects = game.effects;
  effects.live_triggers.clear();
  for (const auto& t : game.world.triggers) effects.live_triggers.insert(t.id);
  keep_only(effects.trigger_events, [&](TriggerId id) { return effects.live_triggers.contains(id); });
}

// The hints of the controlled tank, collected in order; updates the watch and the low-ammo flag.
Hints hints(GameSim& game, TankId id, bool solo) {
  Hints out;
  const auto* tank = game.world.tank(id);
  if (!tank) return out;
  const auto& params = *tank->params;
  const bool standard = tank->weapon && params.default_projectile &&
                        iequals(tank->weapon->name, params.default_projectile->name);
  const auto ammo_line = [&] { return static_cast<std::int32_t>(0.2f * static_cast<float>(tank->weapon->rounds)); };
  if (game.hint_watch && game.hint_watch->tank == id) {
    const float line = std::trunc(0.65f * params.damage_amount);
    if (game.hint_watch->damage < line && line <= tank->damage && !solo) out.emplace_back(kHealthHint, "2");
    if (standard) {
      const std::int32_t line_ammo = ammo_line();
      if (game.hint_watch->ammo > line_ammo && line_ammo >= tank->ammo) out.emplace_back(kAmmoHint, "4");
    }
  }
  game.low_ammo = standard && tank->ammo <= ammo_line();
  game.hint_watch = HintWatch{id, tank->damage, tank->ammo};
  return out;
}

// The rules server's reactions to the gameplay events, each only while the game and the
// event's entity exist; tank removals come after every other reaction.
void report_to_rules(host::RulesAccess host, Hooks& hooks, std::span<const GameEvent> gameplay) {
  auto& play = host.play;
  const auto exists = [&](EntityId id) { return play.sim && play.sim->entities.get(id) != nullptr; };
  for (const auto& g : gameplay) {
    if (const auto* k = std::get_if<GameEvent::Killed>(&g.value)) {
      if (exists(k->victim)) hooks.tank_destroyed(host, k->victim, k->killer);
    } else if (const auto* p = std::get_if<GameEvent::PowerUpEntered>(&g.value)) {
      if (!exists(p->trigger) || !exists(p->tank)) continue;
      const auto pickup = host.data.pickups.find(play.sim->entities.get(p->trigger)->def);
      if (pickup) hooks.pickup_entered(host, pickup->index(), p->trigger, p->tank);
    } else if (const auto* f = std::get_if<GameEvent::FlagOutOfBounds>(&g.value)) {
      if (exists(f->flag)) hooks.ball_out_of_bounds(host, f->flag);
    }
  }
  for (const auto& g : gameplay) {
    if (const auto* r = std::get_if<GameEvent::TankRemoved>(&g.value)) {
      if (exists(r->tank)) hooks.delete_tank(host, r->tank);
    }
  }
}

}  // namespace

void tick(host::EngineHost& host, Hooks& hooks) {
  update_world(host, hooks);
  auto& play = host.play;
  if (!play.sim) return;
  GameSim game = std::move(*play.sim);
  play.sim.reset();
  const NetRole role = game.net_role;
  auto& net = host.net;
  auto& server = host.server;
  const auto rules = hooks.rules(server);

  const std::optional<TankId> controlled = controlled_tank(net, server, hooks, game);
  const auto preview = steer_free_aim(server, play.moves, hooks, game, controlled);
  const bv_game::vehicle::Move move = take_move(server, play.moves, hooks, game, controlled, preview);
  if (controlled) drive_controlled(net, server, hooks, game, *controlled, move);
  apply_other_inputs(net, server, hooks, game, rules);
  const TankSet corpses = remember_previous_state(game);
  const auto events = step_world(net, hooks, game);
  if (role != NetRole::client) serve_step(net, server, hooks, game, events);
  prune_removed(game);
  if (role != NetRole::server) advance_treads(game, corpses);
  std::vector<GameEvent> gameplay;
  if (role != NetRole::client) {
    auto scored = score_step(host, hooks, game, events);
    if (!scored) return;  // nothing of the game is left to step
    gameplay = std::move(*scored);
  }
  if (role != NetRole::server) play_cosmetics(*host.audio, game, events, controlled);
  remember_live_triggers(game);
  Hints shown;
  if (controlled && role != NetRole::server && game.world.tank(*controlled)) {
    shown = hints(game, *controlled, rules && rules->solo_campaign);
  }

  play.sim = std::move(game);
  for (const auto& [text, time] : shown) hooks.bottom_print(host.client, host.sched.now, text, time, "2");
  if (rules) report_to_rules(host, hooks, gameplay);
}

}  // namespace bv_engine::game::tick
