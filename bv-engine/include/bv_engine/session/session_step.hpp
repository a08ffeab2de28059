// The network session's part of the engine's tick and game step. On a server, each step takes
// the remote clients' moves and captures what clients must be told; on a client of a remote
// server, the replication pre-tick mirrors the server's objects in the client's world, and the
// step sends the player's move, applies the received states and predicts the own tank.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_netgame/replicate/client.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/hooks.hpp"

namespace bv_engine::client {
class Client;
}

namespace bv_engine::session {

// The client's game as replication sees it: the engine's game, its definitions, log and client
// glue (none without one).
class EngineClientGame final : public bv_netgame::replicate::ClientGame {
 public:
  EngineClientGame(const bv_assets::data::defs::DefSet& defs, log::Logger& log, client::Client* client,
                   game::GameSim& sim)
      : defs_(defs), log_(log), client_(client), sim_(sim) {}

  bv_game::world::World& world() override { return sim_.world; }
  std::optional<EntityId> add_tank(std::string_view def, std::string_view name, bv_assets::math::Vec3 position,
                                   const bv_assets::math::Mat3& rotation) override;
  std::optional<EntityId> add_flag(std::string_view def, std::string_view name,
                                   bv_assets::math::Vec3 position) override;
  std::optional<EntityId> add_trigger(const bv_assets::mission::SceneObject& object) override;
  void remove_entity(EntityId id) override { sim_.remove_entity(id); }
  void set_def(EntityId id, std::string_view def) override { sim_.set_def(id, def); }
  std::optional<bv_netgame::predict::ProjectileRef> projectile(std::string_view def) override;
  std::optional<bv_game::TankId> tank_of(EntityId id) const override { return sim_.entities.tank(id); }
  std::optional<bv_game::FlagId> flag_of(EntityId id) const override { return sim_.entities.flag(id); }
  std::optional<bv_game::TriggerId> trigger_of(EntityId id) const override { return sim_.entities.trigger(id); }
  std::optional<EntityId> entity_of(bv_game::TriggerId id) const override;
  std::vector<std::string> def_names() const override;
  std::optional<std::string> find_def(std::string_view name) const override;
  void warn(std::string_view line) override;
  void initial_control_set(EntityId id) override;

 private:
  const bv_assets::data::defs::DefSet& defs_;
  log::Logger& log_;
  client::Client* client_;
  game::GameSim& sim_;
};

// Hands the own tank's prediction to the drawing: after a correction the tank is drawn on from
// the pose the replay left it in, displaced by the decaying offset that keeps the drawn tank
// where it was; no other tank keeps an offset.
void show_prediction(bv_netgame::predict::Predict& predict, game::Interpolation& drawn);

// The game step's hooks of an engine with a network session: the rules server's hooks, and
// the session's moves, capture, states and prediction.
class SessionStepHooks final : public server::StepHooks {
 public:
  bool client_session(host::NetPart& net) override;
  std::optional<EntityId> client_entity(host::NetPart& net) override;
  void world_rebuilt(host::NetPart& net, game::GameSim& sim) override;
  void push_move(host::NetPart& net, const bv_game::vehicle::Move& move) override;
  void apply_remote_moves(host::NetPart& net, game::GameSim& sim) override;
  void apply_states(host::NetPart& net, game::GameSim& sim) override;
  bool replicating(host::NetPart& net) override;
  void capture(host::NetPart& net, game::GameSim& sim, std::span<const bv_game::world::Event> events) override;
  void bottom_print(host::ClientPart& client, std::uint64_t now, std::string_view text, std::string_view time,
                    std::string_view lines) override;
};

}  // namespace bv_engine::session
