#include <cmath>

#include <gtest/gtest.h>

#include "bv_render/render/view.hpp"

namespace {

using bv_render::render::view::Camera;
using bv_render::render::view::Mat4;
using bv_assets::math::Vec3;

Mat4 identity() { return Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

TEST(VerticalFov, NarrowsWithAspect) {
  EXPECT_NEAR(bv_render::render::view::vertical_fov(90.0f, 16.0f / 9.0f), 58.72f, 0.01f);
  EXPECT_NEAR(bv_render::render::view::vertical_fov(90.0f, 1.0f), 90.0f, 0.001f);
  EXPECT_EQ(bv_render::render::view::vertical_fov(90.0f, 0.0f),
            bv_render::render::view::vertical_fov(90.0f, 0.001f));
}

TEST(HorizontalFov, UndoesVerticalFov) {
  namespace view = bv_render::render::view;
  EXPECT_NEAR(view::horizontal_fov(58.7155f, 16.0f / 9.0f), 90.0f, 0.001f);
  EXPECT_NEAR(view::horizontal_fov(60.0f, 1.0f), 60.0f, 0.001f);
  // The mission pictures hand the horizontal form of their cameras' vertical fields of view on.
  for (const float v : {20.0f, 49.345f, 58.7155f, 64.0f, 66.721f, 100.0f}) {
    for (const float aspect : {1.0f, 4.0f / 3.0f, 16.0f / 9.0f}) {
      EXPECT_NEAR(view::vertical_fov(view::horizontal_fov(v, aspect), aspect), v, 1e-4f) << v << " at " << aspect;
    }
  }
}

TEST(CameraFromMatrix, TakesPositionAndYAxis) {
  struct Case {
    const char* what;
    Vec3 y_axis;
    float yaw;
    float pitch;
  };
  const Case cases[] = {
      {"identity", {0, 1, 0}, 0.0f, 0.0f},
      {"y axis along +x", {1, 0, 0}, 1.5707964f, 0.0f},
      {"y axis of no length", {0, 0, 0}, 0.0f, 0.0f},
      {"y axis not finite", {NAN, 0, 0}, 0.0f, 0.0f},
      {"unnormalised, looking up 45 degrees", {0, 2, 2}, 0.0f, 0.7853982f},
  };
  for (const Case& c : cases) {
    Mat4 m = identity();
    m[4] = c.y_axis.x;
    m[5] = c.y_axis.y;
    m[6] = c.y_axis.z;
    m[12] = 3.0f;
    m[13] = -4.0f;
    m[14] = 5.0f;
    const Camera cam = Camera::from_matrix(m);
    EXPECT_EQ(cam.position, (Vec3{3.0f, -4.0f, 5.0f})) << c.what;
    EXPECT_FLOAT_EQ(cam.yaw, c.yaw) << c.what;
    EXPECT_FLOAT_EQ(cam.pitch, c.pitch) << c.what;
  }
}

// Clip-space depth (z / w) of a point `distance` metres ahead of the camera.
float depth_ahead(const Camera& cam, const Mat4& vp, float distance) {
  const auto c = bv_render::render::view::transform(vp, cam.position + cam.forward() * distance);
  return c[2] / c[3];
}

TEST(CameraProjection, DepthRunsFromNearToFar) {
  const Camera cam{{10.0f, 20.0f, 30.0f}, 0.7f, -0.2f};
  const Mat4 vp = cam.view_proj_near(1.5f, 2.0f, 500.0f, 60.0f);
  EXPECT_NEAR(depth_ahead(cam, vp, 2.0f), 0.0f, 1e-5f);
  EXPECT_NEAR(depth_ahead(cam, vp, 500.0f), 1.0f, 1e-5f);

  // A near plane of 0 is drawn at 0.001; the fov variant fixes it at 0.5.
  const Camera origin{{0, 0, 0}, 0.7f, -0.2f};
  const Mat4 zero = origin.view_proj_near(1.5f, 0.0f, 500.0f, 60.0f);
  EXPECT_NEAR(depth_ahead(origin, zero, 0.001f), 0.0f, 1e-4f);
  EXPECT_EQ(zero, origin.view_proj_near(1.5f, 0.001f, 500.0f, 60.0f));
  EXPECT_EQ(cam.view_proj_fov(1.5f, 500.0f, 60.0f), cam.view_proj_near(1.5f, 0.5f, 500.0f, 60.0f));
}

TEST(CameraProjection, ClampsTheFieldOfView) {
  const Camera cam{{0, 0, 0}, 0.0f, 0.0f};
  EXPECT_EQ(cam.view_proj_near(1.0f, 1.0f, 100.0f, 0.5f), cam.view_proj_near(1.0f, 1.0f, 100.0f, 1.0f));
  EXPECT_EQ(cam.view_proj_near(1.0f, 1.0f, 100.0f, 200.0f),
            cam.view_proj_near(1.0f, 1.0f, 100.0f, 179.0f));
}

TEST(CameraProjection, RightIsPlusXUpIsPlusY) {
  // Yaw 0 looks along +y with z up: a point to the +x side lands right, one above lands up.
  const Camera cam{{0, 0, 0}, 0.0f, 0.0f};
  const Mat4 vp = cam.view_proj_near(1.0f, 1.0f, 100.0f, 90.0f);
  const auto right = bv_render::render::view::transform(vp, {5.0f, 10.0f, 0.0f});
  const auto up = bv_render::render::view::transform(vp, {0.0f, 10.0f, 5.0f});
  EXPECT_NEAR(right[0] / right[3], 0.5f, 1e-6f);
  EXPECT_NEAR(up[1] / up[3], 0.5f, 1e-6f);
  // Straight down, the view still has a basis (right falls back to +x) and stays finite.
  const Camera down{{0, 0, 50}, 0.0f, -1.5707964f};
  for (float v : down.view_proj_near(1.0f, 1.0f, 100.0f, 90.0f)) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
