/*
 * Advances the game by one step and keeps the running simulation matched to the loaded mission. A
 * step takes the simulation out of the host, reads the player's input into a move, applies remote
 * moves, records the poses that drawing starts from, ticks the world and then hands the resulting
 * events to scoreboard, sounds, hints and rules. The role decides which parts run: a client sends
 * its move and applies received states, while the other roles set moves directly and report kills
 * and hits. Hooks may drop the game or its entities, so the later stages check again before they
 * use them.
 */
#include "bv_engine/game/step.hpp"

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

#include "bv_engine/game/angles.hpp"
#include "bv_engine/game/cosmetic.hpp"
#include "bv_engine/game/transform.hpp"

namespace bv_engine::game::tick {

namespace {

namespace ev = bv_game::world::event;
using bv_base::text::iequals;
using bv_gameplay::entity::GameEvent;
// Turret angles on a tank are fractions of half a turn, so 1 is 180 degrees, while moves and aim
// input are in radians. This factor converts between the two.
constexpr float kPi = std::numbers::pi_v<float>;
// Turret steering from the free-aim target stays just short of half a turn per step.
constexpr float kMaxAimStep = 3.1101768f;

// The range from tab to carriage return also covers line feed, vertical tab and form feed. Empty
// text counts as blank, since all_of holds for an empty range.
bool is_blank_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The free-aim camera's yaw and pitch after an input.
void steer(FreeAim& aim, float yaw, float pitch) {
  aim.yaw = angles::wrap(aim.yaw + yaw);
  // Pitch input is subtracted and yaw input added. At pitch 1.4 an input of -0.2 gives 1.6, which
  // is held at 1.45; yaw wraps round and has no such stop.
  aim.pitch = std::clamp(aim.pitch - pitch, -0.6f, 1.45f);
}

// No entity, or an entity that is not a tank, gives no tank.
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
      // Damage without an attacker, damage to oneself and amounts not above zero are no hits. The
      // negated comparison also drops an amount that is not a number.
      if (!d->attacker || !(d->amount > 0.0f) || *d->attacker == d->victim) continue;
      const auto victim = entity_of(d->victim);
      const auto attacker = entity_of(*d->attacker);
      if (victim && attacker) out.push_back({KdaEvent::Hit{*victim, *attacker}});
    } else if (const auto* k = std::get_if<ev::Killed>(&event)) {
      const auto victim = entity_of(k->victim);
      if (!victim) continue;
      // A kill is recorded even when no killer can be named, but a hit needs both entities. A
      // victim without an entity drops either record.
      const auto killer = k->attacker ? entity_of(*k->attacker) : std::nullopt;
      out.push_back({KdaEvent::Kill{killer, *victim}});
    }
  }
  return out;
}

// Copies the host's declared objects into a plain list for Defs::add. This runs again for each
// build attempt, so definitions declared since the last one are picked up.
bv_game::fields::Defs declared_defs(const host::EngineHost& host) {
  std::vector<bv_assets::mission::SceneObject> objects;
  for (const auto& node : host.defs.objects()) objects.push_back(node);
  bv_game::fields::Defs defs;
  defs.add(objects);
  return defs;
}

// The hints of the controlled tank, collected in order; updates the watch and the low-ammo flag.
std::vector<std::pair<std::string_view, std::string_view>> hints(GameSim& game, TankId id, bool solo) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  const auto* tank = game.world.tank(id);
  if (!tank) return out;
  const auto& params = *tank->params;
  // True while the tank carries its default weapon, judged by name without regard to case. It also
  // guarantees that the weapon exists, which ammo_line relies on, so test it before calling
  // ammo_line.
  const bool standard = tank->weapon && params.default_projectile &&
                        iequals(tank->weapon->name, params.default_projectile->name);
  // A fifth of the weapon's rounds, cut to a whole number: 24 rounds give 4.8, so the line is 4.
  const auto ammo_line = [&] { return static_cast<std::int32_t>(0.2f * static_cast<float>(tank->weapon->rounds)); };
  if (game.hint_watch && game.hint_watch->tank == id) {
    // The line is 65 percent of damage_amount with the fraction cut: 150 gives 97. The hint fires
    // on the step that crosses it, so damage going from 90 to 97 shows it and going from 97 to 99
    // does not.
    const float line = std::trunc(0.65f * params.damage_amount);
    if (game.hint_watch->damage < line && line <= tank->damage && !solo) out.emplace_back(kHealthHint, "2");
    if (standard) {
      const std::int32_t line_ammo = ammo_line();
      // The same crossing test downwards: with a line of 4, ammo going from 5 to 4 shows the hint,
      // and going from 4 to 3 does not.
      if (game.hint_watch->ammo > line_ammo && line_ammo >= tank->ammo) out.emplace_back(kAmmoHint, "4");
    }
  }
  game.low_ammo = standard && tank->ammo <= ammo_line();
  // Stored after the comparisons, which need last step's values. For a newly controlled tank this
  // first call only sets the watch and yields no hint.
  game.hint_watch = HintWatch{id, tank->damage, tank->ammo};
  return out;
}

// Treads of the tanks that were in the world before the step.
void advance_treads(GameSim& game, const std::unordered_set<TankId, IdHash<TankId>>& corpses) {
  for (const auto& tank : game.world.tanks) {
    if (tank.removed) continue;
    const auto prev = game.interpolation.poses.find(tank.id);
    // A pose is recorded before the world step, so a tank that appeared during the step has none
    // and starts its treads on the next one.
    if (prev == game.interpolation.poses.end()) continue;
    auto it = game.treads.find(tank.id);
    // The rig is loaded when a tank first needs it. A failed load leaves no entry, so it is tried
    // again on the next step.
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
    // A tank that was already a corpse before the step gets no travel, and the flag makes advance
    // clear its last movement.
    t.state.advance(t.rig, was_corpse ? std::pair{0.0f, 0.0f} : treads::TreadState::steps(t.rig, before, now),
                    was_corpse);
  }
}

// Drops the entries whose key fails the test; used to clear per-tank and per-projectile state once
// the world has let go of the owner.
template <typename Map, typename Live>
void keep_only(Map& map, const Live& live) {
  std::erase_if(map, [&](const auto& entry) { return !live(entry.first); });
}

}  // namespace

// Reads a preference as a switch by the whole number it begins with: "1" and "2" are on, while "0"
// and blank text are off.
bool leading_int_on(std::string_view text) { return !is_blank_text(text) && bv_base::legacy::atoi(text) != 0; }

// Turns aim angles in radians into fractions of half a turn, so pi/2 becomes 0.5. Rounding, when
// asked for, is done on the radians before the division.
std::pair<float, float> aim_preview(std::pair<float, float> aim, bool quantise) {
  const auto q = [&](float v) { return quantise ? bv_game::angle::quantise(v) : v; };
  return {q(aim.first) / kPi, q(aim.second) / kPi};
}

// Brings the simulation in line with the loaded mission. It drops the game when no mission is
// left, does nothing when the serials agree, and otherwise builds a new game that replaces the old
// one once it is fully set up.
void update_world(host::EngineHost& host, Hooks& hooks) {
  auto& play = host.play;
  if (play.sim) {
    if (!play.mission) {
      // The id counter is saved before the game goes, so that the next game does not hand out the
      // same entity ids again.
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
  // The running game may have made entities since the counter was saved, so the higher of the two
  // is the start.
  if (play.sim) first = std::max(first, static_cast<std::uint32_t>(play.sim->entities.next_id()));
  auto built = GameSim::build(host.fs.root(), play.mission_dir, mission, declared_defs(host), first);
  if (!built) {
    // Retried every step; one line per mission is enough.
    if (play.failed_serial != mission.serial) host.log.warn(fmt::format("simulation: {}", built.error()));
    play.failed_serial = mission.serial;
    play.sim.reset();
    return;
  }
  play.failed_serial.reset();
  GameSim& game = *built;
  for (const auto& [id, object] : mission.objects) {
    // Flags are not placed by GameSim::build. They are added here from their definition, name and
    // position; a rotation in the text is not passed on.
    if (!iequals(object.class_name, "flag")) continue;
    const auto placement = transform::parse_transform(object.get("position").value_or(std::string_view{}));
    game.add_flag(object.get("def").value_or(std::string_view{}), object.name, placement.position);
  }
  // Pending entities are made before the counter is read on the next line, so that their ids are
  // counted as used.
  hooks.materialize_pending(host, game);
  play.next_entity = static_cast<std::uint32_t>(game.entities.next_id());
  game.world.rng = static_cast<std::int32_t>(host.rng);

  const auto rules = hooks.rules(host);
  // A client session without a local entity makes this a client that predicts boosts and fire;
  // dedicated rules make it a server that predicts neither. In the remaining case, such as solo
  // play, the role and settings stay as the build left them.
  if (hooks.client_session(host) && !hooks.local_entity(host)) {
    game.net_role = NetRole::client;
    game.world.config.authoritative = false;
    game.world.config.predict_boosts = true;
    game.world.config.predict_fire = true;
    hooks.world_rebuilt(host, game);
  } else if (rules && rules->dedicated) {
    game.net_role = NetRole::server;
    game.world.config.authoritative = true;
    game.world.config.predict_boosts = false;
    game.world.config.predict_fire = false;
  }
  // Events raised while the world was being filled are dropped, so the first step does not report
  // them as play.
  game.world.events.clear();
  host.log.info(fmt::format("Simulation: {} statics, {} triggers, terrain {}", game.world.statics.size(),
                            game.world.triggers.size(), game.world.height_field ? "true" : "false"));
  // The reference game points into built, so it must not be used after this move.
  play.sim = std::move(*built);
}

// A client asks the session which entity it drives, the other roles ask for the local one. No tank
// results if the session is gone or the entity is not a tank.
std::optional<TankId> controlled_tank(host::EngineHost& host, Hooks& hooks, const GameSim& game) {
  if (game.net_role == NetRole::client) {
    return hooks.client_session(host) ? tank_of(game, hooks.client_entity(host)) : std::nullopt;
  }
  return tank_of(game, hooks.local_entity(host));
}

void tick(host::EngineHost& host, Hooks& hooks) {
  update_world(host, hooks);
  auto& play = host.play;
  if (!play.sim) return;
  // The game is held in a local for the step, and host.play.sim is empty meanwhile. Hooks called
  // in this stretch must use the game they are handed, and the game has to be put back before code
  // that looks for it in the host.
  GameSim game = std::move(*play.sim);
  play.sim.reset();
  const NetRole role = game.net_role;
  const auto rules = hooks.rules(host);

  // 2. The controlled tank.
  const std::optional<TankId> controlled = controlled_tank(host, hooks, game);

  // 3-5. Free aim and the aim preview.
  const std::string aim_mode = hooks.preference(host, "input.aim_mode");
  // An empty preference passes true, as "1" does; "0" passes false.
  game.sync_free_aim(aim_mode.empty() || leading_int_on(aim_mode), controlled);
  if (game.cameras.free_aim) {
    const auto [yaw, pitch] = play.moves.aim();
    if (yaw != 0.0f || pitch != 0.0f) {
      // Input given to the camera is cleared at once, so the preview below does not show it a
      // second time.
      play.moves.clear_aim();
      steer(*game.cameras.free_aim, yaw, pitch);
    }
  }
  const auto preview = aim_preview(play.moves.aim(), game.world.config.quantise_player_moves);

  // 6-7. The move.
  const bool reverse = bv_base::legacy::flag(hooks.preference(host, "input.reverse_steering"));
  // take_move gets the counter as a signed copy, which is written back so that the sequence
  // carries on in the next step.
  auto last_count = static_cast<std::int32_t>(game.move_seq);
  bv_game::vehicle::Move move = play.moves.take_move(reverse, last_count);
  game.move_seq = static_cast<std::uint32_t>(last_count);
  // This switch still holds the value set in the previous step; the rules' new value is written
  // further down.
  if (controlled && !game.world.config.ignore_player_moves) {
    game.interpolation.local_aim = LocalAim{*controlled, {preview.first, preview.second}, {0.0f, 0.0f}};
  } else {
    game.interpolation.local_aim.reset();
  }

  // 8. The controlled tank's move.
  if (controlled) {
    if (game.cameras.free_aim && game.cameras.free_aim->tank == *controlled) {
      // In free aim the move's turret input turns the camera. If the camera then yields a target,
      // the input is replaced by the steering towards it; without a target it stays in the move.
      steer(*game.cameras.free_aim, move.turret_yaw, move.turret_pitch);
      if (const auto* tank = game.world.tank(*controlled)) {
        const camera::CamSettings settings = game.camera_data(*controlled);
        const auto* ground = game.world.height_field ? &*game.world.height_field : nullptr;
        const float height = camera::free_eye_height(tank->position, game.cameras.free_aim->yaw, settings, ground);
        const auto view = camera::free_view(tank->position, settings, ground, game.cameras.free_aim->yaw,
                                            game.cameras.free_aim->pitch, height, game.cameras.half_fov);
        const auto target = game.turret_target(*controlled, view.transform);
        // The tank is looked up again after turret_target instead of reusing the pointer from
        // before the call.
        if (target && (tank = game.world.tank(*controlled))) {
          // The difference of two half-turn fractions becomes radians: a turret at 0.2 with a
          // target at 0.7 gets 0.5 * pi, about 1.57. From -0.9 to 0.9 it would be 5.65, which is
          // cut to the limit.
          move.turret_yaw = std::clamp((target->yaw - tank->turret_yaw) * kPi, -kMaxAimStep, kMaxAimStep);
          move.turret_pitch = std::clamp((target->pitch - tank->turret_pitch) * kPi, -kMaxAimStep, kMaxAimStep);
          // The target's turn is used only if the player's own turn truncates to zero: 0.5 gives
          // way, a full 1 stays.
          if (target->turn != 0.0f && std::trunc(move.turn) == 0.0f) move.turn = target->turn;
        }
      }
      // With free aim the turret follows the camera, so the preview of direct aim set above is
      // taken back.
      game.interpolation.local_aim.reset();
    } else if (leading_int_on(hooks.preference(host, "input.auto_turn"))) {
      const auto* tank = game.world.tank(*controlled);
      // A yaw of 1 is a turret half a turn from the front; the small margin allows for rounding.
      // The hull then turns to the side of the yaw's sign, unless the player is already turning
      // fully.
      if (tank && std::fabs(tank->turret_yaw) >= 0.9999f && std::trunc(move.turn) == 0.0f) {
        move.turn = tank->turret_yaw > 0.0f ? 1.0f : -1.0f;
      }
    }
    // A client queues its move through the hook and leaves its own world's move alone here; the
    // other roles set it directly.
    if (role == NetRole::client) {
      hooks.push_move(host, move);
    } else {
      game.world.set_move(*controlled, move);
    }
  }

  // 9-11. Remote moves, controlling clients, the rules' switches.
  if (role != NetRole::client) hooks.apply_remote_moves(host, game);
  std::unordered_set<TankId, IdHash<TankId>> driven;
  for (const EntityId entity : hooks.controlled_entities(host)) {
    if (const auto tank = game.entities.tank(entity)) driven.insert(*tank);
  }
  for (auto& tank : game.world.tanks) {
    const bool member = driven.contains(tank.id);
    // The value serves as a yes or no mark, 1 for a driven tank, and is set only where it differs
    // from the tank's present state.
    if ((tank.controlling_client != 0) != member) game.world.set_controlling_client(tank.id, member ? 1 : 0);
  }
  // Written before the world step so that this step already follows them. Without rules both
  // switches are off.
  game.world.config.ignore_player_moves = rules && rules->player_ai;
  game.world.config.no_team_allied = rules && rules->team_game;

  // 12. The state drawing interpolates from.
  game.interpolation.poses.clear();
  game.interpolation.aims.clear();
  game.interpolation.flags.clear();
  std::unordered_set<TankId, IdHash<TankId>> corpses;
  for (const auto& tank : game.world.tanks) {
    if (tank.removed) continue;
    game.interpolation.poses[tank.id] = {tank.position, tank.rotation};
    game.interpolation.aims[tank.id] = {tank.turret_yaw, tank.turret_pitch};
    // Taken before the step: a tank that dies during it still moves its treads this once.
    if (tank.corpse) corpses.insert(tank.id);
  }
  for (const auto& flag : game.world.flags) game.interpolation.flags[flag.id] = flag.position;

  // 13-14. Prediction and the world step; events from calls between steps come first.
  if (role == NetRole::client && hooks.client_session(host)) hooks.apply_states(host, game);
  std::vector<bv_game::world::Event> events = std::move(game.world.events);
  // A moved-from vector has no promised contents, so it is cleared before the tick can add to it.
  game.world.events.clear();
  for (auto& e : game.world.tick()) events.push_back(std::move(e));

  // 15. Health packs and replication capture.
  if (role != NetRole::client) {
    std::vector<TriggerId> switched_on;
    for (const auto& e : events) {
      if (const auto* s = std::get_if<ev::PowerUpSwitched>(&e); s && s->on) switched_on.push_back(s->pad);
    }
    // Runs before the capture below, so what the hook changes in the game is there to be captured.
    hooks.health_packs(host, game, switched_on);
    if (hooks.replicating(host)) hooks.capture(host, game, events);
  }

  // 16. Prune to what the world still holds.
  const auto live_tank = [&](TankId id) { return game.world.tank(id) != nullptr; };
  keep_only(game.effects.last_fire, live_tank);
  keep_only(game.cameras.chase, live_tank);
  keep_only(game.treads, live_tank);
  // The key is a pair whose first part is the tank, so keep_only, which tests the whole key, does
  // not fit here.
  std::erase_if(game.sounds.last_played, [&](const auto& entry) { return !live_tank(entry.first.first); });
  keep_only(game.effects.projectile_names, [&](ProjectileId id) { return game.world.projectile(id) != nullptr; });

  // 17. Treads.
  if (role != NetRole::server) advance_treads(game, corpses);

  // 18. Kills and hits for the scoreboard; the gameplay events for the rules.
  std::vector<GameEvent> gameplay;
  if (role != NetRole::client) {
    const auto kda = kda_events(game, events);
    // Read now because the next line moves the game away.
    const std::int64_t now = game.world.clock;
    // The tracking hook gets only the host, so the game is put back for the call and taken out
    // again afterwards. If the hook dropped it, the step ends here.
    play.sim = std::move(game);
    hooks.track(host, kda, now);
    if (!play.sim) return;  // the scoreboard dropped the game: nothing of it is left to step
    game = std::move(*play.sim);
    play.sim.reset();
    gameplay = GameEvent::of_world_events(game.entities, events);
  }

  // 19. Cosmetics.
  if (role != NetRole::server) {
    for (const auto& e : events) cosmetic::cosmetic_event(*host.audio, game, e, controlled);
    cosmetic::update_engine_sounds(*host.audio, game);
  }

  // 20. Live triggers.
  game.effects.live_triggers.clear();
  // Rebuilt from the world in each step; it has to be complete before the next line prunes trigger
  // events against it.
  for (const auto& t : game.world.triggers) game.effects.live_triggers.insert(t.id);
  keep_only(game.effects.trigger_events, [&](TriggerId id) { return game.effects.live_triggers.contains(id); });

  // 21. Hints.
  std::vector<std::pair<std::string_view, std::string_view>> shown;
  if (controlled && role != NetRole::server && game.world.tank(*controlled)) {
    // Collected while the game is still local, but printed after it has gone back to the host. The
    // texts are views of constants and literals, so they stay valid across the move.
    shown = hints(game, *controlled, rules && rules->solo_campaign);
  }

  // 22. The game goes back; the hints show.
  play.sim = std::move(game);
  for (const auto& [text, time] : shown) hooks.bottom_print(host, text, time, "2");

  // 23. The rules server's reactions, each only while the game and the event's entity exist.
  if (!rules) return;
  // Asked again for each event, because an earlier reaction may have removed the entity or the
  // whole game.
  const auto exists = [&](EntityId id) { return play.sim && play.sim->entities.get(id) != nullptr; };
  for (const auto& g : gameplay) {
    if (const auto* k = std::get_if<GameEvent::Killed>(&g.value)) {
      if (exists(k->victim)) hooks.tank_destroyed(host, k->victim, k->killer);
    } else if (const auto* p = std::get_if<GameEvent::PowerUpEntered>(&g.value)) {
      if (!exists(p->trigger) || !exists(p->tank)) continue;
      // The trigger's definition name selects the pickup; a trigger whose definition is no pickup
      // causes no reaction.
      const auto pickup = host.data.pickups.find(play.sim->entities.get(p->trigger)->def);
      if (pickup) hooks.pickup_entered(host, pickup->index(), p->trigger, p->tank);
    } else if (const auto* f = std::get_if<GameEvent::FlagOutOfBounds>(&g.value)) {
      if (exists(f->flag)) hooks.ball_out_of_bounds(host, f->flag);
    }
  }
  // Removals run in a second pass, so that a kill or pickup from the same step still finds its
  // tank entity.
  for (const auto& g : gameplay) {
    if (const auto* r = std::get_if<GameEvent::TankRemoved>(&g.value)) {
      if (exists(r->tank)) hooks.delete_tank(host, r->tank);
    }
  }
}

}  // namespace bv_engine::game::tick
