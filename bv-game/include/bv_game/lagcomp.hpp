// Lag compensation: a short history of tank poses, the per-tank latencies of the clients and
// the direct-fire shots that are tested against the tanks as they stood that latency ago.
#pragma once

#include "bv_game/geom.hpp"
#include "bv_game/ids.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bv_game::vehicle {
struct Tank;
}

namespace bv_game::lagcomp {

using geom::Mat3;
using geom::Vec3;

// Entries kept (672 ms at 32 ms per step) and the latency cap in steps (600 ms).
inline constexpr std::size_t kHistoryEntries = 21;
inline constexpr float kMaxLatency = 18.75f;

struct TankPose {
  TankId id{};
  Vec3 position;
  Mat3 rotation;
};

struct Snapshot {
  int64_t time = 0;  // ms
  std::vector<TankPose> poses;
};

struct Shot {
  float latency = 0.0f;  // steps of 32 ms
  int64_t fire_time = 0;  // ms
};

struct LagComp {
  std::deque<Snapshot> history;  // oldest first
  std::unordered_map<TankId, float> latency;
  std::unordered_map<ProjectileId, Shot> shots;

  // Records the poses of the live tanks under `clock` while any latency or shot is held;
  // otherwise clears the history.
  void record(int64_t clock, std::span<const vehicle::Tank> tanks);
  // Registers a direct-fire shot of an owner with a latency.
  void fired(ProjectileId projectile, std::optional<TankId> owner, int64_t clock, float blast_radius);
  // The pose of a tank at a past time (ms), interpolated between recorded steps.
  std::optional<std::pair<Vec3, Mat3>> pose_at(TankId tank, float time) const;
  // Keeps only the shots whose projectile the predicate accepts.
  void retain_shots(const std::function<bool(ProjectileId)>& keep);
};

}  // namespace bv_game::lagcomp
