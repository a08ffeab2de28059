// Lag compensation: when the pose history is kept, which shots are rewound and how a past
// pose is looked up between recorded steps.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "bv_game/data.hpp"
#include "bv_game/lagcomp.hpp"
#include "bv_game/vehicle.hpp"

namespace bv_game::lagcomp {
namespace {

using vehicle::Tank;

// Checks the bookkeeping that lets a projectile be judged against where tanks stood earlier. Tests
// build tanks in memory and feed them to record(), which appends timed snapshots, or push
// snapshots by hand so that pose_at() can be checked against known numbers. The latency map steers
// both sides: fired() reads it to decide whether a shot is registered, and record() keeps history
// while that map or the shot map has entries. Snapshots are added oldest first, with times in
// milliseconds 32 apart.
Mat3 yaw_quarter() { return Mat3::from_cols({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}); }

// The result keeps the order of the given places, so a test can reach a tank by index: tanks[1] is
// the second pair. All tanks share one default parameter object.
std::vector<Tank> tanks_at(std::vector<std::pair<uint32_t, Vec3>> places) {
  auto params = std::make_shared<const data::TankParams>();
  std::vector<Tank> out;
  for (const auto& [id, position] : places) out.emplace_back(TankId{id}, params, position, Mat3::identity());
  return out;
}

TEST(LagCompHistory, KeptOnlyWhileLatenciesOrShotsExist) {
  LagComp lc;
  const std::vector<Tank> tanks = tanks_at({{1, {0, 0, 0}}});
  for (int64_t clock = 0; clock < 5 * 32; clock += 32) lc.record(clock, tanks);
  EXPECT_TRUE(lc.history.empty());

  // A shot fired while no latency is known is not registered either.
  lc.fired(ProjectileId{9}, TankId{1}, 0, 0.0f);
  EXPECT_TRUE(lc.shots.empty());

  lc.latency[TankId{1}] = 2.0f;
  lc.record(160, tanks);
  lc.record(192, tanks);
  ASSERT_EQ(lc.history.size(), 2u);

  // Once the latencies go away (and no shot is held) the history is dropped, not aged out.
  lc.latency.clear();
  // Clearing the map alone is not what is checked; the history is seen empty after the next
  // record() call.
  lc.record(224, tanks);
  EXPECT_TRUE(lc.history.empty());

  // A registered shot alone keeps the history going.
  lc.shots[ProjectileId{5}] = Shot{1.0f, 0};
  lc.record(256, tanks);
  EXPECT_EQ(lc.history.size(), 1u);
}

TEST(LagCompHistory, HoldsTheLast21StepsOfLiveTanks) {
  LagComp lc;
  lc.latency[TankId{1}] = 1.0f;
  std::vector<Tank> tanks = tanks_at({{1, {0, 0, 0}}, {2, {5, 0, 0}}, {3, {9, 0, 0}}});
  tanks[1].removed = true;
  // Steps 0 to 29 are recorded and 21 are kept, so the oldest survivor is step 9 (29 - 20).
  for (int64_t step = 0; step < 30; ++step) lc.record(step * 32, tanks);
  ASSERT_EQ(lc.history.size(), kHistoryEntries);
  EXPECT_EQ(lc.history.front().time, 9 * 32);
  EXPECT_EQ(lc.history.back().time, 29 * 32);
  ASSERT_EQ(lc.history.back().poses.size(), 2u);
  EXPECT_EQ(lc.history.back().poses[0].id, TankId{1});
  EXPECT_EQ(lc.history.back().poses[1].id, TankId{3});
}

TEST(LagCompShots, OnlyDirectFireOfOwnersWithALatencyIsRewound) {
  struct Case {
    const char* what;
    std::optional<TankId> owner;
    float blast_radius;
    std::optional<Shot> expected;
  };
  const std::vector<Case> cases{
      {"direct fire", TankId{1}, 0.05f, Shot{3.0f, 640}},
      {"latency capped at 600 ms", TankId{2}, 0.0f, Shot{kMaxLatency, 640}},
      {"area blast", TankId{1}, 0.1f, std::nullopt},
      {"no owner", std::nullopt, 0.0f, std::nullopt},
      {"owner with latency 0", TankId{3}, 0.0f, std::nullopt},
      {"owner without latency", TankId{4}, 0.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh object per case, since each case reuses projectile id 7 and a leftover shot would
    // hide a refusal.
    LagComp lc;
    lc.latency = {{TankId{1}, 3.0f}, {TankId{2}, 25.0f}, {TankId{3}, 0.0f}};
    lc.fired(ProjectileId{7}, c.owner, 640, c.blast_radius);
    const auto it = lc.shots.find(ProjectileId{7});
    // Leaves the case here, because the checks below dereference the iterator.
    if (!c.expected) {
      EXPECT_EQ(it, lc.shots.end()) << c.what;
      continue;
    }
    ASSERT_NE(it, lc.shots.end()) << c.what;
    EXPECT_EQ(it->second.latency, c.expected->latency) << c.what;
    EXPECT_EQ(it->second.fire_time, c.expected->fire_time) << c.what;
  }
}

TEST(LagCompShots, RetainKeepsOnlyAcceptedShots) {
  LagComp lc;
  for (uint32_t id = 1; id <= 4; ++id) lc.shots[ProjectileId{id}] = Shot{1.0f, 0};
  // The predicate returns true for shots to keep, so the even ids 2 and 4 stay.
  lc.retain_shots([](ProjectileId id) { return static_cast<uint32_t>(id) % 2 == 0; });
  ASSERT_EQ(lc.shots.size(), 2u);
  EXPECT_TRUE(lc.shots.contains(ProjectileId{2}));
  EXPECT_TRUE(lc.shots.contains(ProjectileId{4}));
}

// Two entries 32 ms apart: tank 1 moves from x = 0 to x = 8 and turns a quarter; tank 2 is
// only in the newer entry, tank 3 only in the older one.
LagComp two_entries() {
  LagComp lc;
  lc.history.push_back(Snapshot{320, {{TankId{1}, {0, 0, 0}, Mat3::identity()}, {TankId{3}, {1, 1, 1}, Mat3::identity()}}});
  lc.history.push_back(Snapshot{352, {{TankId{1}, {8, 0, 4}, yaw_quarter()}, {TankId{2}, {5, 5, 5}, Mat3::identity()}}});
  return lc;
}

TEST(LagCompPose, InterpolatesPositionAndSnapsRotationBetweenEntries) {
  const LagComp lc = two_entries();

  // (344 - 320) / 32 = 0.75, giving x = 6 and z = 3; the rotation is not blended but taken whole
  // from the newer entry.
  const auto late = lc.pose_at(TankId{1}, 344.0f);  // 3/4 of the way
  ASSERT_TRUE(late);
  EXPECT_FLOAT_EQ(late->first.x, 6.0f);
  EXPECT_FLOAT_EQ(late->first.z, 3.0f);
  EXPECT_EQ(late->second, yaw_quarter());

  // 8 / 32 = 0.25 gives x = 2, and the rotation still comes from the older entry.
  const auto early = lc.pose_at(TankId{1}, 328.0f);  // 1/4 of the way
  ASSERT_TRUE(early);
  EXPECT_FLOAT_EQ(early->first.x, 2.0f);
  EXPECT_EQ(early->second, Mat3::identity());

  const auto exact = lc.pose_at(TankId{1}, 320.0f);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->first, (Vec3{0, 0, 0}));
}

TEST(LagCompPose, OutsideTheHistoryAndMissingTanks) {
  const LagComp lc = two_entries();
  EXPECT_FALSE(lc.pose_at(TankId{1}, 319.0f)) << "older than the oldest entry";
  // Past the newest entry the pose is held, not extrapolated.
  const auto newest = lc.pose_at(TankId{1}, 1000.0f);
  ASSERT_TRUE(newest) << "newer than the newest entry";
  EXPECT_EQ(newest->first, (Vec3{8, 0, 4}));
  EXPECT_EQ(newest->second, yaw_quarter());

  // Without an older pose there is nothing to interpolate from; at 352, the newer entry's own
  // time, the tank is found.
  EXPECT_FALSE(lc.pose_at(TankId{2}, 336.0f)) << "only in the newer entry";
  EXPECT_TRUE(lc.pose_at(TankId{2}, 352.0f));
  // 340 lies nearer the newer entry (20 / 32), yet the older pose is still returned unchanged.
  const auto gone = lc.pose_at(TankId{3}, 340.0f);
  ASSERT_TRUE(gone) << "only in the older entry: its pose as recorded";
  EXPECT_EQ(gone->first, (Vec3{1, 1, 1}));
  EXPECT_FALSE(lc.pose_at(TankId{4}, 340.0f));
  EXPECT_FALSE(LagComp{}.pose_at(TankId{1}, 0.0f));
}

}  // namespace
}  // namespace bv_game::lagcomp
