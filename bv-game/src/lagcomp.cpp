// Lag compensation: tank pose history, registration of direct-fire shots and pose lookup.
#include "bv_game/lagcomp.hpp"

#include "bv_game/vehicle.hpp"

#include <algorithm>
#include <cmath>

namespace bv_game::lagcomp {

namespace {

// Direct-fire weapons only: an area blast is judged where it lands, not where the shooter saw.
constexpr float kMaxRewoundBlastRadius = 0.1f;

const TankPose* find_pose(const Snapshot& snapshot, TankId tank) {
  for (const TankPose& pose : snapshot.poses) {
    if (pose.id == tank) return &pose;
  }
  return nullptr;
}

}  // namespace

void LagComp::record(int64_t clock, std::span<const vehicle::Tank> tanks) {
  // Nobody to rewind for: keep no history, so a later latency starts from a fresh one.
  if (shots.empty() && latency.empty()) {
    history.clear();
    return;
  }
  Snapshot snapshot;
  snapshot.time = clock;
  snapshot.poses.reserve(tanks.size());
  for (const vehicle::Tank& t : tanks) {
    if (t.removed) continue;
    snapshot.poses.push_back(TankPose{t.id, t.position, t.rotation});
  }
  history.push_back(std::move(snapshot));
  while (history.size() > kHistoryEntries) history.pop_front();
}

void LagComp::fired(ProjectileId projectile, std::optional<TankId> owner, int64_t clock,
                    float blast_radius) {
  if (!owner || !(blast_radius < kMaxRewoundBlastRadius)) return;
  const auto it = latency.find(*owner);
  if (it == latency.end() || !(it->second > 0.0f)) return;
  shots[projectile] = Shot{std::min(it->second, kMaxLatency), clock};
}

std::optional<std::pair<Vec3, Mat3>> LagComp::pose_at(TankId tank, float time) const {
  // The newest entry at or before the requested time.
  std::size_t j = history.size();
  while (j > 0 && !(static_cast<float>(history[j - 1].time) <= time)) --j;
  if (j == 0) return std::nullopt;
  j -= 1;

  const Snapshot& older = history[j];
  const TankPose* a = find_pose(older, tank);
  if (a == nullptr) return std::nullopt;
  if (j + 1 == history.size()) return std::pair{a->position, a->rotation};

  const Snapshot& newer = history[j + 1];
  const TankPose* b = find_pose(newer, tank);
  if (b == nullptr) return std::pair{a->position, a->rotation};

  const float t0 = static_cast<float>(older.time);
  const float t1 = static_cast<float>(newer.time);
  float span = t1 - t0;
  if (newer.time - older.time < 2) span = 1.0f;
  const float e = std::clamp((time - t0) / span, 0.0f, 1.0f);
  const Vec3 position = a->position * (1.0f - e) + b->position * e;
  return std::pair{position, e < 0.5f ? a->rotation : b->rotation};
}

void LagComp::retain_shots(const std::function<bool(ProjectileId)>& keep) {
  std::erase_if(shots, [&](const auto& entry) { return !keep(entry.first); });
}

}  // namespace bv_game::lagcomp
