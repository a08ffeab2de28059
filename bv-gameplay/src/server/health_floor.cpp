#include "bv_gameplay/server/health_floor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace bv_gameplay::server::health_floor {

namespace {

// A key whose integer order is the total order of the floats (negative NaN < -inf < ... <
// -0 < +0 < ... < +inf < NaN).
std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

float distance(const bv_assets::math::Vec3& a, const bv_assets::math::Vec3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float nearest_health(const std::vector<Spot>& spots, const Spot& from) {
  float best = std::numeric_limits<float>::infinity();
  for (const Spot& s : spots) {
    if (!s.health) continue;
    const float d = distance(from.position, s.position);
    if (total_order_key(d) < total_order_key(best)) best = d;
  }
  return best;
}

}  // namespace

std::vector<Change> rule(std::uint32_t wanted, std::vector<Spot> spots) {
  std::vector<Change> changes;
  const std::size_t n = spots.size();
  if (n < 3) return changes;
  const std::size_t target = std::min<std::size_t>(n - 1, wanted);
  if (target == 0) return changes;

  // Every pad a health pad: a waiting one turns back into a weapon pad first.
  if (std::all_of(spots.begin(), spots.end(), [](const Spot& s) { return s.health; })) {
    const auto off = std::find_if(spots.begin(), spots.end(), [](const Spot& s) { return !s.on; });
    if (off != spots.end()) {
      changes.push_back(Change{off->entity, kWeaponPad});
      off->health = false;
    }
  }

  for (;;) {
    std::size_t live = 0;
    std::size_t others = 0;
    for (const Spot& s : spots) {
      if (s.on && s.health) ++live;
      if (!s.health) ++others;
    }
    if (live >= target || others < 2) break;

    // The live weapon pad with the greatest (just came back, distance to the nearest health
    // pad); the later one among equals.
    std::optional<std::size_t> chosen;
    bool chosen_just_on = false;
    std::int32_t chosen_key = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Spot& s = spots[i];
      if (!s.on || s.health) continue;
      const std::int32_t key = total_order_key(nearest_health(spots, s));
      if (!chosen || s.just_on > chosen_just_on ||
          (s.just_on == chosen_just_on && key >= chosen_key)) {
        chosen = i;
        chosen_just_on = s.just_on;
        chosen_key = key;
      }
    }
    if (!chosen) break;
    changes.push_back(Change{spots[*chosen].entity, kHealthPad});
    spots[*chosen].health = true;
  }
  return changes;
}

}  // namespace bv_gameplay::server::health_floor
