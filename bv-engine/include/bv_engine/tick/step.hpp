// The game step: the engine's per-tick work on the live game. It keeps the game in line with
// the loaded mission (build, rebuild, drop), turns the local inputs into the controlled tank's
// move, steps the world once, and hands the step's events to the rules server (a local game,
// a listen host or a dedicated server), the cosmetics (wherever something is drawn) and the
// local player's hints.
//
// The game's network role (NetRole) is fixed at each build: a local game or listen host, a
// dedicated server, or a network client. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <bv_game/fields.hpp>
#include <bv_gameplay/server/combat.hpp>
#include <bv_shell/pref_table.hpp>

#include "bv_engine/host/access.hpp"
#include "bv_engine/host/host.hpp"

namespace bv_engine::game::tick {

using bv_gameplay::server::combat::KdaEvent;

// The rules server's switches the step reads.
struct RulesState {
  bool dedicated = false;
  bool player_ai = false;
  bool team_game = false;
  bool solo_campaign = false;
};

// What the step reaches beyond the game host: the rules server with its glue, the network
// sessions, the client state and the preferences. The null form is a local game without rules,
// sessions or preferences. Each hook takes the host part it reads (the rules-server part for
// the glue's look-ups, the net part for the sessions); calls into the rules server take the
// host parts the rules reach, over which their bridge is built, and reach the game through its
// slot.
class Hooks {
 public:
  virtual ~Hooks() = default;

  // ---- Preferences: the typed values of the player's settings (their defaults when none).
  virtual const bv_shell::prefs::PrefValues& preferences(host::ServerPart&) {
    return bv_shell::prefs::default_prefs();
  }

  // ---- Rules server and its glue (absent rules: no calls are made).
  virtual std::optional<RulesState> rules(host::ServerPart&) { return std::nullopt; }
  // The entity the local connection controls.
  virtual std::optional<EntityId> local_entity(host::ServerPart&) { return std::nullopt; }
  // The entities of every connection's controlled tank.
  virtual std::vector<EntityId> controlled_entities(host::ServerPart&) { return {}; }
  // Creates the entities the rules asked for before the new game existed.
  virtual void materialize_pending(host::ServerPart&, GameSim&) {}
  // The health-pack floor for the power-ups switched on in this step.
  virtual void health_packs(host::ServerPart&, GameSim&, std::span<const TriggerId>) {}
  // Scores the step's kills and hits.
  virtual void track(host::RulesAccess, std::span<const KdaEvent>, std::int64_t /*now_ms*/) {}
  virtual void tank_destroyed(host::RulesAccess, EntityId /*tank*/, std::optional<EntityId> /*killer*/) {}
  virtual void pickup_entered(host::RulesAccess, std::size_t /*pickup*/, EntityId /*pad*/, EntityId /*tank*/) {}
  virtual void ball_out_of_bounds(host::RulesAccess, EntityId) {}
  virtual void delete_tank(host::RulesAccess, EntityId) {}

  // ---- Network sessions.
  virtual bool client_session(host::NetPart&) { return false; }
  // The entity the client session controls.
  virtual std::optional<EntityId> client_entity(host::NetPart&) { return std::nullopt; }
  virtual void world_rebuilt(host::NetPart&, GameSim&) {}
  virtual void push_move(host::NetPart&, const bv_game::vehicle::Move&) {}
  virtual void apply_remote_moves(host::NetPart&, GameSim&) {}
  // Applies the received states and predicts the own tank.
  virtual void apply_states(host::NetPart&, GameSim&) {}
  // Whether some connection of the server session wants replication.
  virtual bool replicating(host::NetPart&) { return false; }
  virtual void capture(host::NetPart&, GameSim&, std::span<const bv_game::world::Event>) {}

  // ---- Client state: a hint in the client's bottom print slot at the game clock's `now`.
  virtual void bottom_print(host::ClientPart&, std::uint64_t /*now*/, std::string_view /*text*/,
                            std::string_view /*time*/, std::string_view /*lines*/) {}
};

// Brings the game slot in line with the loaded mission. A failed build leaves the slot empty,
// is tried again every step and logged once per mission.
void update_world(host::EngineHost& host, Hooks& hooks);

// The tank the local player controls: a network client's control object, else the local
// player's entity; none when it is no tank of the game.
std::optional<TankId> controlled_tank(host::NetPart& net, host::ServerPart& rules, Hooks& hooks,
                                      const GameSim& game);

// The host's declared definitions as the game's field tables take them.
bv_game::fields::Defs declared_defs(const bv_assets::data::defs::DefSet& declared);

// One game step.
void tick(host::EngineHost& host, Hooks& hooks);

// The engine's game side: the step with its hooks.
class GameStep final : public host::GameSide {
 public:
  explicit GameStep(std::unique_ptr<Hooks> hooks = nullptr)
      : hooks_(hooks ? std::move(hooks) : std::make_unique<Hooks>()) {}
  void step(host::EngineHost& host) override { tick(host, *hooks_); }
  Hooks& hooks() noexcept { return *hooks_; }

 private:
  std::unique_ptr<Hooks> hooks_;
};

// The free-aim camera's yaw (wrapped into -pi..pi) and pitch (-0.6..1.45) after an aim input.
void steer(FreeAim& aim, float yaw, float pitch);

// The aim preview of an aim input: quantised to 1/65536 turns when `quantise`, in units of pi.
std::pair<float, float> aim_preview(std::pair<float, float> aim, bool quantise);

inline constexpr std::string_view kHealthHint = "You need a health power-up!";
inline constexpr std::string_view kAmmoHint = "You need ammo!";

}  // namespace bv_engine::game::tick
