// The aiming reticle: tuning read from a "ReticleDef", and the sprites drawn along the path of
// a tank's next shot (dots), where that path first meets something (spots) and around the blast
// at the impact (rings), built by `reticle_of`.
#pragma once

#include "bv_game/data.hpp"
#include "bv_game/fields.hpp"
#include "bv_game/geom.hpp"

#include <bv_assets/data/defs/reticle.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace bv_game::vehicle {
struct Tank;
}
namespace bv_game::world {
class World;
}

namespace bv_game::reticle {

using geom::Vec3;

// The reticle's values (keys and defaults: ReticleTuning) and its name.
struct ReticleParams : bv_assets::data::defs::ReticleTuning {
  std::string name;

  static ReticleParams from_fields(const fields::Fields& f);
  bool operator==(const ReticleParams&) const = default;
};

// Most pellets and dots a reticle follows.
inline constexpr std::size_t kMaxPellets = 9;
inline constexpr std::size_t kMaxDots = 20;

struct ReticleSprite {
  Vec3 position;   // world
  Vec3 direction;  // dot: back along the path; spot: direction of flight; ring: surface normal
  float size = 0.0f;
  bool operator==(const ReticleSprite&) const = default;
};

struct Reticle {
  std::vector<ReticleSprite> dots;
  std::vector<ReticleSprite> spots;
  std::vector<ReticleSprite> rings;
  std::string image;
  std::string spot_image;
  std::string ring_image;
};

// Smoothed dot places, kept by the caller from one frame to the next. Positions are relative to
// the tank's position so the trail stays attached to a moving tank. Its contents do not matter
// when last_time lies more than 100 ms before the next call. A new state's last_time lies
// before any clock, so its first call places the dots without smoothing, also at clock 0.
struct ReticleState {
  std::array<std::array<Vec3, kMaxDots>, kMaxPellets> positions{};
  std::array<std::array<Vec3, kMaxDots>, kMaxPellets> directions{};
  int64_t last_time = std::numeric_limits<int64_t>::min();
};

// Flight times (seconds) of the dots: tick_count clamped to 0 ..= 20 entries, the first at
// start_time, the k-th at start_time + time_step x k^spacing_exponent.
std::vector<float> dot_times(const ReticleParams& params);

// How many dots are shown: all of them, or, for a weapon with a life time (max_life_ms > 0),
// those whose flight time lies within it.
std::size_t visible_dots(const std::vector<float>& times, int32_t max_life_ms);

// The fraction of its old place a dot k of n keeps after dt ms: 0 (jump to the target) when dt
// lies outside 0 ..= 100, otherwise the near/far blend clamped to 0.1 ..= 1, raised to dt / 100.
float retention(const ReticleParams& params, std::size_t k, std::size_t n, int64_t dt);

// Landing spread of a lobbed multi-pellet volley fired now: the largest horizontal distance
// between a shot's first pellet and its other pellets where they cross the plane `plane` units
// above the tank's position, over the shots of one volley. 0 when nothing lands.
float carpet_reach(const vehicle::Tank& tank, const data::ProjectileParams& weapon, float plane,
                   float gravity);

// The reticle of the tank's next shot at time `now` (ms), none for a tank without rounds or a
// corpse: dots along the path of each pellet shown (a ring spread and a lobbed multi-pellet
// volley show the first; others the first, the middle and the last), smoothed toward their new places from `state`; with
// show_spot, a spot where each path first meets something, or at the last dot of a weapon
// with a life time; with a ring image and a blast radius, a ring around each impact (one for
// the whole volley of a lobbed multi-pellet weapon, grown by its carpet_reach).
std::optional<Reticle> reticle_of(const world::World& world, const vehicle::Tank& tank, const ReticleParams& params,
                                  ReticleState& state, int64_t now);

}  // namespace bv_game::reticle
