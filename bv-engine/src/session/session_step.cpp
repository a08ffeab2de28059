/*
 * Gives the game step and the replication code their way into a session. The step hooks look the
 * session up on each call, and where there is none they do nothing or return an empty answer.
 * Session::pre_tick wraps the running sim in an EngineClientGame, through which the replication
 * code adds entities and asks for definitions. SessionStepHooks::apply_states brings received
 * states into the world, predicts on top of them and passes the outcome to the drawn
 * interpolation. The remotes are served by apply_remote_moves, replicating and capture, which work
 * on the session's own lists.
 */
#include "bv_engine/session/session_step.hpp"

#include <utility>

#include <bv_base/text.hpp>

#include "bv_engine/client/connection.hpp"
#include "bv_engine/client/engine_ports.hpp"

namespace bv_engine::session {

namespace {

// Null means either no session or a client half without a rep, so the hooks need a single test.
// client_half itself is not tested: a session must have one.
bv_netgame::replicate::ClientRep* client_rep(const host::NetPart& net) {
  Session* s = net.part();
  return s ? s->client_half->client_rep() : nullptr;
}

}  // namespace

// ---- the client's game

std::optional<EntityId> EngineClientGame::add_tank(std::string_view def, std::string_view name,
                                                   bv_assets::math::Vec3 position,
                                                   const bv_assets::math::Mat3& rotation) {
  return sim_.add_tank(def, name, position, rotation);
}

std::optional<EntityId> EngineClientGame::add_flag(std::string_view def, std::string_view name,
                                                   bv_assets::math::Vec3 position) {
  return sim_.add_flag(def, name, position);
}

std::optional<EntityId> EngineClientGame::add_trigger(const bv_assets::mission::SceneObject& object) {
  return sim_.add_trigger(object);
}

std::optional<bv_netgame::predict::ProjectileRef> EngineClientGame::projectile(std::string_view def) {
  auto params = sim_.projectile(def);
  // A definition the sim cannot supply has to reach the caller as an empty optional.
  if (!params) return std::nullopt;
  return params;
}

std::optional<EntityId> EngineClientGame::entity_of(bv_game::TriggerId id) const {
  const auto* entity = sim_.entities.of_trigger(id);
  // Copies the id out, so the caller keeps no pointer into the sim's entity table.
  return entity ? std::optional<EntityId>(entity->id) : std::nullopt;
}

std::vector<std::string> EngineClientGame::def_names() const {
  std::vector<std::string> names;
  for (const auto& node : defs_.objects()) names.push_back(node.name);
  return names;
}

std::optional<std::string> EngineClientGame::find_def(std::string_view name) const {
  const auto found = defs_.get(name);
  if (!found) return std::nullopt;
  // The answer is the name stored in the definition, not an echo of the caller's text.
  return found->name;
}

void EngineClientGame::warn(std::string_view line) { log_.warn(std::string(line)); }

void EngineClientGame::initial_control_set(EntityId) {
  // The adapter may be built without a client; the notice is then dropped.
  if (client_) client::connection::initial_control_set(*client_);
}

// ---- the session's tick

void Session::pre_tick(game::Play& play, const bv_assets::data::defs::DefSet& defs, log::Logger& log,
                       client::Client* client) {
  bv_netgame::replicate::ClientRep* rep = client_half->client_rep();
  if (!rep) return;
  // The adapter needs a sim to refer to, so without one the replication code still ticks but gets
  // a null game.
  if (!play.sim) return bv_netgame::replicate::pre_tick(*rep, nullptr);
  // Lives on the stack for this one call; the pointer passed below must not be kept.
  EngineClientGame game(defs, log, client, *play.sim);
  bv_netgame::replicate::pre_tick(*rep, &game);
}

// ---- the game step's hooks

bool SessionStepHooks::client_session(host::NetPart& net) { return client_rep(net) != nullptr; }

std::optional<EntityId> SessionStepHooks::client_entity(host::NetPart& net) {
  Session* s = net.part();
  return s ? s->client_half->control() : std::nullopt;
}

void SessionStepHooks::world_rebuilt(host::NetPart& net, game::GameSim&) {
  if (auto* rep = client_rep(net)) rep->world_rebuilt();
}

void SessionStepHooks::push_move(host::NetPart& net, const bv_game::vehicle::Move& move) {
  if (auto* rep = client_rep(net)) bv_netgame::replicate::push_move(*rep, move);
}

void SessionStepHooks::apply_remote_moves(host::NetPart& net, game::GameSim& sim) {
  Session* s = net.part();
  if (!s || s->remotes.empty()) return;
  std::vector<bv_netgame::replicate::RemoteMoves> moves;
  moves.reserve(s->remotes.size());
  // Each entry points at the rep inside remotes, so that container must not change until the call
  // below returns. Remotes not yet in game are listed too, with their flag.
  for (auto& [id, remote] : s->remotes) moves.push_back({id, &remote.rep, remote.in_game});
  bv_netgame::replicate::apply_remote_moves(moves, s->control_objects, sim.entities, sim.world, s->lag_compensation);
}

void show_prediction(bv_netgame::predict::Predict& predict, game::Interpolation& drawn) {
  // Cleared before the early return, so an old correction does not linger once there is no own
  // tank.
  drawn.corrections.clear();
  // Taking the pose empties previous_pose: it is used for one step, and is dropped even when no
  // own tank is left to draw.
  const auto pose = std::exchange(predict.previous_pose, std::nullopt);
  if (!predict.own) return;
  const bv_game::TankId own = predict.own->second;
  if (pose) drawn.poses[own] = *pose;
  if (predict.offset) drawn.corrections[own] = *predict.offset;
}

void SessionStepHooks::apply_states(host::NetPart& net, game::GameSim& sim) {
  auto* rep = client_rep(net);
  if (!rep) return;
  // The order matters: prediction starts from the world these states were applied to, and
  // show_prediction then reads what prediction left in rep->predict.
  bv_netgame::replicate::apply_states(*rep, sim.world);
  bv_netgame::replicate::predict(*rep, sim.world, [&sim](std::string_view def) -> std::optional<bv_netgame::predict::ProjectileRef> {
    auto params = sim.projectile(def);
    if (!params) return std::nullopt;
    return params;
  });
  show_prediction(rep->predict, sim.interpolation);
}

// Having remotes is not enough: with two connected and neither in game the answer is false, and
// one in game makes it true.
bool SessionStepHooks::replicating(host::NetPart& net) {
  Session* s = net.part();
  if (!s) return false;
  for (const auto& [id, remote] : s->remotes)
    if (remote.in_game) return true;
  return false;
}

void SessionStepHooks::capture(host::NetPart& net, game::GameSim& sim,
                               std::span<const bv_game::world::Event> events) {
  if (Session* s = net.part()) bv_netgame::replicate::capture(s->shared, sim.world, events);
}

void SessionStepHooks::bottom_print(host::ClientPart& client, std::uint64_t now, std::string_view text,
                                    std::string_view time, std::string_view lines) {
  // The state takes the time last, unlike this hook, and text, time and lines are all string
  // views, so a swap among them would compile unnoticed.
  if (auto* c = client.part()) c->state.bottom_print(text, time, lines, now);
}

}  // namespace bv_engine::session
