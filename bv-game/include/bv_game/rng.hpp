// The game's random generators.
//
// `EngineRng` is the rules server's Park-Miller minimal standard generator (multiplier 16807,
// modulus 2^31 - 1). The world keeps two plain i32 states of its own, `rng` and `rng_aux`,
// stepped with the same multiplier by Schrage's method and read through the output mask of
// the free functions below. Every draw is part of the simulation's behaviour: server, listen
// host and predicting client that start from one state and draw in one order agree exactly.
#pragma once

#include <bv_assets/math.hpp>

#include <cstdint>

namespace bv_game::rng {

using bv_assets::math::Vec3;

// Initial states of the world's generators.
inline constexpr int32_t kWorldSeed = 29377;
inline constexpr int32_t kAuxSeed = static_cast<int32_t>(0xDEADBEEFu);
// Mask applied to a state before it is read as a draw.
inline constexpr uint32_t kOutputMask = 0x75BD924u;

class EngineRng {
 public:
  EngineRng() = default;
  explicit EngineRng(int32_t seed) { set_seed(seed); }

  // Seed 0 (or any seed that reduces below 2) gives state 1; otherwise the seed reduced
  // modulo 2^31 - 1 into the positive range.
  void set_seed(int32_t seed);

  // Advances the state and returns it modulo max + 1; 0 when max <= 0 (the state still moves).
  uint32_t get_random_max(int32_t max);

  int32_t state() const noexcept { return state_; }

 private:
  int32_t state_ = 1;
};

// One step of a world state: 16807 * s mod (2^31 - 1) by Schrage's method, in wrapping 32-bit
// arithmetic (which also defines the sequence from the negative initial auxiliary state).
int32_t step(int32_t s);

// Steps `state` and returns (state XOR mask) * 2^-31, a value in [0, 1).
double draw_f64(int32_t& state);

// draw_f64 rounded to the nearest float.
float draw_f32(int32_t& state);

// Steps `state` and returns a whole number over 0 ..= n: the masked state, shifted right by 16
// when n < 65536, then reduced modulo n + 1 unless n + 1 wraps to 0.
uint32_t bounded(int32_t& state, int32_t n);

// A direction around `axis`: tilted away from it by an angle drawn from tilt_min ..= tilt_max
// degrees, then spun about it by an angle drawn from spin_min ..= spin_max degrees. Takes two
// steps of `state`.
Vec3 random_dir(int32_t& state, Vec3 axis, float tilt_min, float tilt_max, float spin_min,
                float spin_max);

// `v` rotated by `radians` about the unit axis `k`, right-handed (Rodrigues' formula).
Vec3 rotate_about(Vec3 v, Vec3 k, float radians);

}  // namespace bv_game::rng
