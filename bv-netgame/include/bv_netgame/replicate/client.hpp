// Replication on the client: the moves it sends, the snapshots it keeps as baselines, per-object
// state histories behind a render clock that trails the server, the own-tank prediction and
// the records applied to the client's own world.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bv_assets/math.hpp"
#include "bv_assets/mission/scene_object.hpp"
#include "bv_game/ids.hpp"
#include "bv_game/world.hpp"
#include "bv_net/input.hpp"
#include "bv_netgame/predict.hpp"
#include "bv_netgame/rep.hpp"
#include "bv_netgame/replicate/moves.hpp"
#include "bv_netgame/snapshot.hpp"

namespace bv_netgame::replicate {

inline constexpr std::size_t kSentInputCap = 64;

// What a client keeps to send its moves.
struct InputState {
  bv_net::input::InputSender<snapshot::NetMove> sender;
  double render_time = 0.0;  // ticks
  std::deque<std::pair<std::uint16_t, std::uint32_t>> sent;  // packet seq, newest move seq
  bool press_pending = false;  // a tick that sent no move had the trigger down
};

// The client's input message, or nothing when no move waits for acknowledgement. `record`
// notes the packet sequence that carries the newest move (at most 64 kept).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> input_message(InputState& client,
                                                                     bool record,
                                                                     std::uint16_t packet_seq);

// The packets the server acknowledged confirm the newest move each carried (never beyond the
// newest move made); the sender stops repeating confirmed moves.
void moves_acknowledged(InputState& client, std::span<const std::uint16_t> acked_packets);

inline constexpr std::size_t kKeptSnapshots = 64;
inline constexpr std::size_t kOffsetSamples = 64;
inline constexpr double kMinDelay = 2.0;
inline constexpr double kMaxDelay = 8.0;
inline constexpr std::size_t kSlackSamplesCap = 100000;
// The steps the server lately found without a move are forgotten at this many per report.
inline constexpr double kHeldRunDecay = 1.0 / 64.0;
// The most moves the pacing keeps queued on the server, well below the 8 it holds.
inline constexpr double kMaxQueueTarget = 4.0;
inline constexpr double kMaxExtrapolation = 3.0;  // ticks
// How far the prediction carries other tanks past their newest state, to meet its own tank.
inline constexpr double kStepExtrapolation = 16.0;  // ticks
inline constexpr std::size_t kMapCap = 4096;
inline constexpr std::size_t kExplodedTrim = 1024;

struct PendingTank {
  std::string def;
  std::string player;
  std::int32_t team = 0;
};

// A client's replication state: kept snapshots as baselines, per-object state histories, the
// render clock that trails the server by an estimated delay, the maps from server ids to the
// objects of the client's own world, the move sender and the own-tank prediction.
struct ClientRep : InputState {
  std::unordered_map<std::uint32_t, snapshot::State> snapshots;
  std::deque<std::uint32_t> snapshot_order;  // arrival order, at most 64
  std::unordered_map<std::uint32_t, std::deque<std::pair<std::uint32_t, snapshot::QTank>>> tank_history;
  std::unordered_map<std::uint32_t, std::deque<std::pair<std::uint32_t, snapshot::QFlag>>> flag_history;
  std::deque<double> offsets;  // local tick count minus server tick, last 64
  std::vector<std::tuple<std::uint32_t, std::uint64_t, rep::Rep>> pending;  // tick, arrival, record
  std::unordered_map<std::uint32_t, PendingTank> pending_tanks;
  std::unordered_map<std::uint32_t, std::pair<EntityId, bv_game::TankId>> tanks;
  std::unordered_map<std::uint32_t, std::string> pending_flags;
  std::unordered_map<std::uint32_t, std::pair<EntityId, bv_game::FlagId>> flags;
  std::unordered_map<std::uint32_t, bv_game::TriggerId> pads;
  std::unordered_map<std::uint32_t, EntityId> pad_entities;
  std::unordered_map<std::uint32_t, bv_game::ProjectileId> projectiles;
  std::unordered_set<std::uint32_t> exploded_projectiles;
  std::unordered_map<std::uint32_t, std::string> def_names;
  predict::Predict predict;
  // Other tanks whose carried-on place met the own tank at the last predicted step, and that
  // step's clock (ms): a tank pushes the own tank once as it comes into contact.
  std::unordered_set<std::uint32_t> meeting_own;
  std::int64_t meeting_clock = 0;
  std::optional<EntityId> control;
  bool control_announced = false;
  double delay = kMinDelay;
  std::uint64_t ticks = 0;
  std::uint64_t rep_arrivals = 0;
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;
  std::uint32_t max_seq = 0;
  std::uint32_t server_tick = 0;
  std::uint32_t own_tank = 0;
  std::uint32_t own_rounds = 0;
  bool clock_started = false;

  // One snapshot datagram body; a bad one, or one whose baseline is gone, counts as rejected.
  void receive_snapshot(std::span<const std::uint8_t> bytes);
  // One object record with the server tick it belongs to: queued until the render clock reaches
  // the tick, or taken as the server's copy of a predicted shot.
  void push(std::uint32_t tick, rep::Rep record);
  // The game host built a new world: the maps into the old one are emptied.
  void world_rebuilt();
};

// The state of one tank at a fractional server tick.
struct Sampled {
  bv_assets::math::Vec3 position;
  bv_assets::math::Quat rotation;
  bv_assets::math::Vec3 velocity;
  float turret_yaw = 0.0f;
  float turret_pitch = 0.0f;
  snapshot::QTank nearest;  // the discrete fields come from here
};

using TankHistory = std::deque<std::pair<std::uint32_t, snapshot::QTank>>;
[[nodiscard]] std::optional<Sampled> sample(const TankHistory& history, double time);

// The render clock's step of an engine tick; false while it has not started.
bool advance_clock(ClientRep& client);
// Every replicated tank and flag of the client's world set to the server's state at the render
// time, except the tank the prediction steps.
void apply_states(ClientRep& client, bv_game::world::World& world);
// Paces the player's move of this tick (0, 1 or occasionally 2 copies sent) so that the server
// keeps a small queue of this client's moves; each one queued for sending and for prediction.
// The trigger of a tick that sends no move goes with the next move sent, so a click is never
// skipped.
void push_move(ClientRep& client, const Move& move);
// The prediction step: the own tank restored, replayed and stepped; a dead own tank follows the
// server's corpse state.
void predict(ClientRep& client, bv_game::world::World& world,
             const std::function<std::optional<predict::ProjectileRef>(std::string_view)>& weapons);
// A fresh state for a replication reset: the move sender and the prediction statistics carry
// over. Returns the entities of the old maps (tanks, flags, created pads) for the caller to
// remove from its game.
std::vector<EntityId> reset_client(ClientRep& client);

// ---- Records on the client

// What applying records needs of the client's game: its world, the entity operations of the
// game host and the entity table, the definitions the server sent, the log and the client
// glue. The session's engine side implements it; tests use a fake.
class ClientGame {
 public:
  virtual ~ClientGame() = default;
  virtual bv_game::world::World& world() = 0;
  virtual std::optional<EntityId> add_tank(std::string_view def, std::string_view name,
                                           bv_assets::math::Vec3 position,
                                           const bv_assets::math::Mat3& rotation) = 0;
  virtual std::optional<EntityId> add_flag(std::string_view def, std::string_view name,
                                           bv_assets::math::Vec3 position) = 0;
  virtual std::optional<EntityId> add_trigger(const bv_assets::mission::SceneObject& object) = 0;
  virtual void remove_entity(EntityId id) = 0;
  virtual void set_def(EntityId id, std::string_view def) = 0;
  // The projectile parameters of a definition; none when unknown.
  virtual std::optional<predict::ProjectileRef> projectile(std::string_view def) = 0;
  virtual std::optional<bv_game::TankId> tank_of(EntityId id) const = 0;
  virtual std::optional<bv_game::FlagId> flag_of(EntityId id) const = 0;
  virtual std::optional<bv_game::TriggerId> trigger_of(EntityId id) const = 0;
  virtual std::optional<EntityId> entity_of(bv_game::TriggerId id) const = 0;
  // The names of the definitions the server sent, in their order.
  virtual std::vector<std::string> def_names() const = 0;
  // The name of the definition entry `name` finds; none when there is none.
  virtual std::optional<std::string> find_def(std::string_view name) const = 0;
  virtual void warn(std::string_view line) = 0;
  // The first control object of this replication is known.
  virtual void initial_control_set(EntityId id) = 0;
};

// A definition name as records carry it ("#" and up to 8 hex digits of its key) back to the
// name of a definition the server sent; the empty text for an unknown key. Other texts come
// back unchanged. Fills the name cache on first use.
std::string db_name(ClientRep& client, const ClientGame& game, std::string_view name);

// The replication pre-tick of a client: the render clock, the records come due applied in
// server order, the announced tanks whose first state is due and the announced flags created,
// and the control object. `game` is none while the engine has no game.
void pre_tick(ClientRep& client, ClientGame* game);

}  // namespace bv_netgame::replicate
