// Own-tank prediction on a client. Every move sent to the server is stepped at once on the
// client's own world. When a snapshot brings the server's exact image of the tank with the
// sequence of the last move the server applied, the tank is restored from it and the moves the
// server has not applied yet are replayed; the visible jump is hidden by an error offset that
// decays each tick. Shots of the predicted tank appear at once and are matched to the server's
// projectile records when those arrive.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bv_assets/math.hpp"
#include "bv_game/data.hpp"
#include "bv_game/ids.hpp"
#include "bv_game/vehicle.hpp"
#include "bv_game/world.hpp"

namespace bv_netgame::predict {

using bv_assets::math::Quat;
using bv_assets::math::Vec3;
using Move = bv_game::vehicle::Move;
using ProjectileRef = std::shared_ptr<const bv_game::data::ProjectileParams>;

inline constexpr std::size_t kHistoryCap = 128;
inline constexpr std::size_t kMaxReplay = 32;
inline constexpr std::uint32_t kShotLife = 40;  // ticks
inline constexpr float kErrorDecay = 0.726149f;
inline constexpr float kSnapDistance = 2.0f;

// The move exactly as the server decodes it; an all-zero move if it does not decode.
Move wire_move(const Move& move);

// What the owner words name by reference, resolved on the client. Weapons: none leaves the
// tank's weapon as it is, a null pointer takes it away.
struct OwnerRefs {
  std::optional<bv_game::TriggerId> pad;
  std::optional<bv_game::FlagId> flag;
  std::optional<ProjectileRef> weapon;
  std::optional<ProjectileRef> prev_weapon;
};

// Sets a tank from its 49 owner words (the layout of snapshot::owner_words); the words that
// name pads, flags and weapons are taken from `refs`. Fewer than 49 words change nothing.
void restore_owner(bv_game::vehicle::Tank& tank, std::span<const std::uint32_t> words,
                   const OwnerRefs& refs);

struct Shot {
  bv_game::ProjectileId projectile{};
  Vec3 origin;  // where the projectile is one step after its spawn
  std::uint32_t age = 0;
};

struct PredictStats {
  std::vector<float> corrections;      // position error at each misprediction
  std::vector<std::int32_t> slack_samples;
  std::uint64_t reconciles = 0;
  std::uint64_t mispredicted = 0;
  std::uint64_t snaps = 0;
  std::uint64_t shots_predicted = 0;
  std::uint64_t shots_confirmed = 0;
  std::uint64_t shots_faded = 0;
};

struct Correction {
  std::vector<std::uint32_t> words;
  std::uint32_t ack = 0;    // sequence of the last move the server applied
  std::uint32_t owner = 0;  // server id of the tank
  std::int64_t time = 0;    // ms, the server clock at which the words hold
};

// What the prediction reads of the client's replication maps: server ids of pads and flags
// to local ones, and weapon definitions by their 32-bit keys.
struct Lookups {
  std::function<std::optional<bv_game::TriggerId>(std::uint32_t)> pad;
  std::function<std::optional<bv_game::FlagId>(std::uint32_t)> flag;
  // The weapon of a definition key; none when the key is unknown.
  std::function<std::optional<ProjectileRef>(std::uint32_t)> weapon;
  // Puts the other tanks where the server has them when it steps the own tank at the given
  // world clock (ms), just before the prediction steps it there; none leaves them as they are.
  std::function<void(std::int64_t)> others_at;
};

// (server tank id, local tank)
using Own = std::pair<std::uint32_t, bv_game::TankId>;

struct Predict {
  std::deque<std::pair<std::uint32_t, Move>> history;
  std::deque<std::pair<std::uint32_t, std::vector<std::uint32_t>>> states;
  std::optional<Correction> correction;
  std::unordered_map<std::uint32_t, std::vector<Shot>> shots;  // by shot counter after firing
  std::vector<std::pair<std::uint32_t, Move>> new_moves;
  PredictStats stats;
  Vec3 position_error;
  Quat rotation_error;
  std::int64_t replay_clock = 0;
  double move_budget = 0.0;
  double slack = 0.0;
  // The most steps in a row the server has lately run without a move of this client (moves),
  // forgotten a little with every report.
  double held_run = 0.0;
  std::optional<Own> own;
  // The drawing side's view of the own tank: the offset added to the drawn pose (none when
  // negligible) and the pose drawing interpolates from after a correction.
  std::optional<std::pair<Vec3, Quat>> offset;
  std::optional<std::pair<Vec3, bv_assets::math::Mat3>> previous_pose;

  // One move queued for sending, kept as the server will decode it.
  void sent(std::uint32_t seq, const Move& move);
  // The prediction step of one tick; see the file comment.
  void tick(bv_game::world::World& world, std::optional<Own> given, const Lookups& lookups);
  // The predicted projectile of shot `shot` nearest to `launch`, taken out of the unconfirmed
  // shots; none when no shot has that counter.
  std::optional<bv_game::ProjectileId> confirm_shot(std::uint32_t shot, Vec3 launch);
};

}  // namespace bv_netgame::predict
