// Replication on the server: a remote client's moves. Every tick the client sends its moves the
// server has not yet acknowledged; the server queues the new ones (the newest 8) and takes
// exactly one per step while the client is in the game, repeating the last move and counting a
// missed tick when the queue is empty. The client's reported render time gives a smoothed lag
// estimate in ticks for lag compensation.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bv_game/ids.hpp"
#include "bv_game/world.hpp"
#include "bv_gameplay/entity.hpp"
#include "bv_net/input.hpp"
#include "bv_netgame/rep.hpp"
#include "bv_netgame/replicate/moves.hpp"
#include "bv_netgame/snapshot.hpp"

namespace bv_netgame::replicate {

inline constexpr std::size_t kMoveQueueCap = 8;
// Lag samples are limited to 64 ticks; the world is given at most 600 ms.
inline constexpr float kMaxLagSample = 64.0f;
inline constexpr float kMaxWorldLag = 18.75f;

// One remembered snapshot: what the client holds once it has applied it, its number and the
// sequence of the packet that carried it.
struct Sent {
  snapshot::State state;
  std::uint32_t seq = 0;
  std::uint16_t packet_seq = 0;
};

// What a client knows of one pad.
struct TriggerInfo {
  std::string class_name;  // "PowerUp", "Boost" or "Volcano"
  std::string def;
  std::array<float, 12> transform{};  // three basis columns, then the translation
  bool on = false;
  std::uint8_t count = 0;  // a boost pad's state, clamped to 255; 0 for the others
  friend bool operator==(const TriggerInfo&, const TriggerInfo&) = default;
};

struct KnownTank {
  std::string def;
  std::string player;
  std::int32_t team = 0;
  friend bool operator==(const KnownTank&, const KnownTank&) = default;
};

inline constexpr std::size_t kSentCap = 32;
// Beyond this distance from the player's tank another tank gains priority a quarter as fast.
inline constexpr float kNearDistance = 150.0f;

// The server's replication state of one remote client.
struct ServerRep {
  std::optional<std::pair<std::uint32_t, double>> view;  // newest move seq, render time (ticks)
  std::deque<std::pair<std::uint32_t, Move>> moves;      // at most 8, oldest first
  bv_net::input::InputReceiver<snapshot::NetMove> input;
  std::optional<float> lag;  // ticks, smoothed
  Move last_move;
  bool trigger_held = false;  // the move before last_move fired too
  std::uint32_t last_applied = 0;
  std::uint32_t missed_ticks = 0;

  // Snapshot memory: what was sent and what the client was told.
  std::deque<Sent> sent;  // oldest first, at most 32
  std::unordered_map<std::uint32_t, KnownTank> known_tanks;
  // The TickShared refresh that `known_tanks` matches: the shared table and its refresh count,
  // none before the first build.
  const void* tanks_synced_with = nullptr;
  std::uint64_t tanks_synced_at = 0;
  std::unordered_set<std::uint32_t> known_flags;
  std::unordered_map<std::uint32_t, TriggerInfo> known_pads;
  std::optional<std::pair<std::uint32_t, std::string>> last_weapon;  // tank id, weapon name
  snapshot::IdMap<float> priority;  // by tank id
  std::uint32_t snapshot_counter = 0;
  std::uint32_t latest_acked = 0;  // only grows
  std::uint64_t bytes_sent = 0;
  std::uint64_t snapshots_sent = 0;

  // Takes an input message without its kind byte. A malformed message changes nothing.
  void receive_input(std::span<const std::uint8_t> body);
};

// What one build gives a client: its own records (existence and weapon, in the order made),
// the step's shared records unchanged, and the snapshot.
struct Built {
  std::vector<rep::Rep> own;
  std::vector<std::pair<std::uint32_t, rep::Rep>> shared;
  std::vector<std::uint8_t> snapshot;
};

// The pad as a client is told of it.
TriggerInfo trigger_info(const bv_game::world::Trigger& pad);

// One client's snapshot of this tick: records for the tanks, flags and pads that appeared,
// changed or vanished and for the player's weapon; the newest acknowledged snapshot (of the
// last 32) as the baseline; tank records ordered by accumulated priority, the own tank first,
// within the snapshot budget. `own_tank` is given as the rules know it, even when the world no
// longer holds that tank.
[[nodiscard]] Built build(ServerRep& rep, const bv_game::world::World& world,
                          std::optional<std::uint32_t> own_tank,
                          std::span<const std::pair<std::uint32_t, rep::Rep>> shared,
                          std::uint16_t packet_seq, std::span<const std::uint16_t> acked);

// The world's tanks and flags as every snapshot of this tick sends them (no owner): a server
// quantises them once per tick and hands them to each client's build.
[[nodiscard]] snapshot::State world_state(const bv_game::world::World& world);

// What the builds of every client share, made once per tick by `refresh` and kept by the
// server from tick to tick: the world's tanks and flags as this tick's snapshots send them, the
// changes of the tanks' types, players and teams since the last refresh (the records a client
// that knew the tanks as they were then is sent), and the tank records already written.
class TickShared {
 public:
  // Takes `world` as it stands for this tick's builds.
  void refresh(const bv_game::world::World& world);

  // The tick's world_state; its owner is the last built client's.
  snapshot::State now;
  snapshot::RecordCache records;

  std::uint64_t refreshes() const { return refreshes_; }
  // Tank and TankGone records turning the tanks as they were at the last refresh into the
  // tanks of this one.
  const std::vector<rep::Rep>& tank_changes() const { return tank_changes_; }

 private:
  std::unordered_map<std::uint32_t, KnownTank> tanks_;
  std::vector<rep::Rep> tank_changes_;
  std::uint64_t refreshes_ = 0;
};

// `build` with the tick's TickShared refreshed beforehand for `world` as it stands.
[[nodiscard]] Built build(ServerRep& rep, const bv_game::world::World& world, TickShared& tick,
                          std::optional<std::uint32_t> own_tank,
                          std::span<const std::pair<std::uint32_t, rep::Rep>> shared,
                          std::uint16_t packet_seq, std::span<const std::uint16_t> acked);

// One remote client's share of a step: nothing while it is not in the game; else the oldest
// queued move (or the last one again), a lag sample, and the move set on `tank` when given.
void apply_moves(ServerRep& rep, bool in_game, std::optional<bv_game::TankId> tank,
                 bv_game::world::World& world);

// One remote client as the step's move taking sees it: its client id, its replication state
// and whether it has loaded the current mission.
struct RemoteMoves {
  std::uint32_t client = 0;
  ServerRep* rep = nullptr;
  bool in_game = false;
};

// The moves of one step for every remote client, in the order given: each remote's tank is the
// tank of the entity `control` names for its client (none without one); its lag estimate,
// capped at 600 ms, goes into the world's latency table when lag compensation is on. The table
// is rebuilt here every step.
void apply_remote_moves(std::span<const RemoteMoves> remotes,
                        const std::unordered_map<std::uint32_t, EntityId>& control,
                        const bv_gameplay::entity::EntityTable& entities,
                        bv_game::world::World& world, bool lag_compensation);

// A tank's contact with one thing (another tank, a static shape, the ground) as the capture
// follows it from step to step.
struct ContactKey {
  std::uint32_t tank = 0;
  std::uint8_t kind = 0;  // the index of the record's Hit alternative
  std::uint32_t other = 0;
  friend auto operator<=>(const ContactKey&, const ContactKey&) = default;
};
struct Contact {
  std::uint32_t seen = 0;      // step-start tick of its last step
  std::uint32_t reported = 0;  // step-start tick of its last record
  std::optional<std::size_t> record;  // its record among this step's, when it got one
};

// A contact that goes on from step to step is reported again only after this many steps: as
// often as a client repeats a collision sound (256 ms; the shortest interval of the shipped
// tanks is 250 ms).
inline constexpr std::uint32_t kContactRepeatTicks = 8;

// What the steps of a session made for all remote clients, until the send step takes it.
struct ServerShared {
  std::vector<std::pair<std::uint32_t, rep::Rep>> records;  // tick stamp, record; capture order
  std::vector<std::uint32_t> live_projectiles;  // alive after the last capture, ascending
  std::map<ContactKey, Contact> contacts;       // the contacts of the last captured step
};

// Turns one world step into records: first a Projectile record for every projectile that was
// not alive at the last capture (stamped with the step's start tick + 1, when its position
// holds), then one record per event that clients see (stamped with the step's start tick;
// Bounced + 1). Collisions are per contact: one record per tank and thing it met in a step
// (the fastest), and a contact held from the step before is reported again only every
// kContactRepeatTicks. Called after the step, only while some remote client is in the game.
void capture(ServerShared& shared, const bv_game::world::World& world,
             std::span<const bv_game::world::Event> events);

}  // namespace bv_netgame::replicate
