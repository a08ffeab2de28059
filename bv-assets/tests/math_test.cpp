/*
 * Pins the conventions of the vector, matrix and quaternion code: matrices multiply column
 * vectors, a quaternion product applies its right factor first, and an affine product applies the
 * child before the parent. The tests share no state, so each can run alone.
 */
#include "bv_assets/math.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace bv_assets::math;

void expect_near(Vec3 a, Vec3 b, float eps = 1e-6f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Math, VectorsAndColumnMatrices) {
  EXPECT_EQ(cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
  EXPECT_EQ(dot(Vec3{1, 2, 3}, Vec3{4, 5, 6}), 32.0f);
  EXPECT_EQ(normalize_or_zero(Vec3{}), Vec3{});
  EXPECT_EQ(normalize_or_zero(Vec3{0, 3, 4}), (Vec3{0, 0.6f, 0.8f}));
  const Mat3 m = Mat3::from_cols({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});  // quarter turn about z
  EXPECT_EQ((m * Vec3{1, 0, 0}), (Vec3{0, 1, 0}));
  // The row comes first, then the column: the second column is (-1, 0, 0), so its top entry is -1.
  // With the indices swapped this would read 1.
  EXPECT_EQ(m.at(0, 1), -1.0f);
  EXPECT_EQ(transpose(m) * (m * Vec3{1, 2, 3}), (Vec3{1, 2, 3}));
  EXPECT_EQ(transpose_mul(m, Vec3{0, 1, 0}), (Vec3{1, 0, 0}));
  EXPECT_EQ(m * m * m * m, Mat3::identity());
}

TEST(Math, QuaternionsMatchMatrices) {
  const Quat q = from_axis_angle({0, 0, 1}, 1.5707964f);
  const Mat3 m = to_mat3(q);
  expect_near(m * Vec3{1, 0, 0}, {0, 1, 0});
  expect_near(rotate(q, {0, 1, 0}), {-1, 0, 0});
  const Quat back = from_mat3(m);
  // q and -q describe the same rotation, so the way back through a matrix may flip the sign; hence
  // the absolute value.
  EXPECT_NEAR(std::fabs(dot(back, q)), 1.0f, 1e-6f);
  const Quat r = from_axis_angle(normalize_or_zero(Vec3{1, 1, 0}), 2.5f);
  expect_near(rotate(q * r, {0.3f, -2, 1}), rotate(q, rotate(r, {0.3f, -2, 1})), 1e-5f);
  // Turns of 3.1 are close to a half turn, where w is only about 0.02, so a conversion that always
  // divided by w would lose precision.
  for (const Quat& t : {r, from_axis_angle({1, 0, 0}, 3.1f), from_axis_angle({0, 1, 0}, -3.1f)}) {
    EXPECT_NEAR(std::fabs(dot(from_mat3(to_mat3(t)), t)), 1.0f, 1e-5f);
  }
}

TEST(Math, SlerpTakesTheShorterArc) {
  const Quat a = Quat::identity();
  const Quat b = from_axis_angle({0, 0, 1}, 1.0f);
  const Quat half = slerp(a, b, 0.5f);
  EXPECT_NEAR(dot(half, from_axis_angle({0, 0, 1}, 0.5f)), 1.0f, 1e-6f);
  EXPECT_EQ(slerp(a, b, 0.0f), a);
  // -b is the same rotation; the result still turns by a quarter of it.
  const Quat flipped = slerp(a, -b, 0.25f);
  EXPECT_NEAR(std::fabs(dot(flipped, from_axis_angle({0, 0, 1}, 0.25f))), 1.0f, 1e-6f);
  // Nearly equal quaternions use the normalised linear form.
  const Quat c = from_axis_angle({0, 0, 1}, 1e-5f);
  // The cosine of the half angle 5e-6 rounds to 1 in float, so sine weights would divide by about
  // zero.
  const Quat near = slerp(a, c, 0.5f);
  EXPECT_NEAR(std::sqrt(dot(near, near)), 1.0f, 1e-6f);
}

TEST(Math, AffineRowsComposeParentFirst) {
  Mat34 parent;
  parent.m = {{{0, -1, 0, 5}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
  Mat34 child;
  child.m[0][3] = 1;
  const Mat34 world = parent * child;
  EXPECT_EQ(world.translation(), (Vec3{5, 1, 0}));
  // The child moves (0, 1, 0) to (1, 1, 0), and the parent then turns and shifts that to (4, 1,
  // 0).
  EXPECT_EQ(transform_point(world, {0, 1, 0}), transform_point(parent, transform_point(child, {0, 1, 0})));
  EXPECT_EQ(transform_vector(world, {1, 0, 0}), (Vec3{0, 1, 0}));
}

}  // namespace
