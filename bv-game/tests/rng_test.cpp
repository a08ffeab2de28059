/*
 * Pins two pseudo-random generators to exact integers, so a change to the arithmetic or to the
 * number of steps a call takes fails here. The world functions take a plain int32_t state by
 * reference and advance it, while EngineRng holds its own. Tests copy or reset that state to
 * replay a draw, which makes the order of calls matter.
 */
#include "bv_game/rng.hpp"

#include <gtest/gtest.h>

#include "bv_base/angle.hpp"

#include <cmath>

namespace {

using namespace bv_game::rng;

TEST(WorldRng, PublishedFirstValues) {
  EXPECT_EQ(step(kWorldSeed), 493739239);
  int32_t s = kWorldSeed;
  const double u = draw_f64(s);
  EXPECT_EQ(s, 493739239);
  // The state stays unmasked; the value returned is the masked word over 2^31, hence the two
  // different integers.
  EXPECT_EQ(u, 439748035.0 / 2147483648.0);
  EXPECT_NEAR(u, 0.2047736, 1e-7);
  int32_t s2 = kWorldSeed;
  EXPECT_EQ(draw_f32(s2), static_cast<float>(u));
}

TEST(WorldRng, StepMatchesTheModularProduct) {
  // 127773 * 16807 is just below the modulus and 127774 * 16807 just above it, wrapping to 13971.
  for (int64_t s : {1LL, 2LL, 127773LL, 127774LL, 2147483646LL, 1043618065LL, 16807LL}) {
    const int64_t want = (16807 * s) % 2147483647;
    EXPECT_EQ(step(static_cast<int32_t>(s)), want) << s;
  }
  // The negative auxiliary start is defined by the same formula and lands in range.
  int32_t aux = kAuxSeed;
  for (int i = 0; i < 1000; ++i) {
    aux = step(aux);
    ASSERT_GE(aux, 0);
  }
}

TEST(WorldRng, BoundedDrawsAtTheEdges) {
  auto masked = [](int32_t s) { return static_cast<uint32_t>(step(s)) ^ kOutputMask; };
  int32_t s = kWorldSeed;
  // The bound is inclusive. Up to 65535 the upper half of the masked word is reduced; above that,
  // the whole word.
  EXPECT_EQ(bounded(s, 65535), (masked(kWorldSeed) >> 16) % 65536u);
  s = kWorldSeed;
  EXPECT_EQ(bounded(s, 65536), masked(kWorldSeed) % 65537u);
  s = kWorldSeed;
  // Here bound + 1 is zero, so the upper half comes back without a modulo.
  EXPECT_EQ(bounded(s, -1), masked(kWorldSeed) >> 16);
  s = kWorldSeed;
  EXPECT_EQ(bounded(s, 0), 0u);
  EXPECT_EQ(s, 493739239);
  for (int i = 0; i < 1000; ++i) ASSERT_LE(bounded(s, 6), 6u);
}

TEST(EngineRng, SeedsAndDraws) {
  EXPECT_EQ(EngineRng(0).state(), 1);
  // Seeds are reduced modulo 2147483647; a result of zero becomes 1, since a zero state would
  // multiply to zero forever.
  EXPECT_EQ(EngineRng(2147483647).state(), 1);
  EXPECT_EQ(EngineRng(1).state(), 1);
  EXPECT_EQ(EngineRng(-1).state(), 2147483646);
  EXPECT_EQ(EngineRng(INT32_MIN).state(), 2147483646);
  EXPECT_EQ(EngineRng(12345).state(), 12345);

  EngineRng r(1);
  // A bound of zero or less yields 0 but still uses up a step.
  EXPECT_EQ(r.get_random_max(0), 0u);
  EXPECT_EQ(r.state(), 16807);
  EXPECT_EQ(r.get_random_max(-5), 0u);
  EXPECT_EQ(r.state(), 282475249);
  EXPECT_EQ(r.get_random_max(INT32_MAX), 1622650073u);
  EXPECT_EQ(r.get_random_max(9), 984943658u % 10u);
}

float angle_deg(Vec3 a, Vec3 b) {
  using namespace bv_assets::math;
  const float c = dot(a, b) / (length(a) * length(b));
  // Rounding can push the cosine slightly past 1, where acos gives NaN.
  return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c))) / bv_base::angle::kDegToRad;
}

TEST(WorldRng, RandomDirTiltsThenSpinsAroundTheAxis) {
  int32_t state = kAuxSeed;
  int32_t copy = state;
  const float u1 = draw_f32(copy);
  const float u2 = draw_f32(copy);
  const Vec3 d = random_dir(state, Vec3{0, 0, 1}, 0, 90, 0, 360);
  EXPECT_EQ(state, copy);  // two steps
  EXPECT_NEAR(bv_assets::math::length(d), 1.0f, 1e-5f);
  EXPECT_NEAR(angle_deg(d, Vec3{0, 0, 1}), u1 * 90.0f, 1e-2f);
  // About the up axis, tilting about p = (0, -1, 0) by -tilt moves up toward +x; the spin by
  // -spin degrees then turns it clockwise seen from above.
  const float spin = u2 * 360.0f * bv_base::angle::kDegToRad;
  const float tilt = u1 * 90.0f * bv_base::angle::kDegToRad;
  EXPECT_NEAR(d.x, std::sin(tilt) * std::cos(-spin), 1e-5f);
  EXPECT_NEAR(d.y, std::sin(tilt) * std::sin(-spin), 1e-5f);

  // A zero axis still gives a defined direction.
  int32_t s2 = kWorldSeed;
  const Vec3 z = random_dir(s2, Vec3{0, 0, 0}, 10, 20, 0, 360);
  EXPECT_TRUE(std::isfinite(z.x) && std::isfinite(z.y) && std::isfinite(z.z));
}

}  // namespace
