// Sprite frame preparation on the CPU and its draw calls, on the recording device: which sprites
// are kept, their far-to-near order, soft fade distances, fallback axes, and runs of one image.
#include <cmath>

#include <gtest/gtest.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/render/shadows.hpp"
#include "bv_render/sprites_gpu.hpp"
#include "bv_render/testing/files.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace sprites = bv_render::sprites;
using bv_assets::math::Vec3;

// An opaque white sprite without a texture; size is the full edge length of its square, not half
// of it.
sprites::Sprite at(Vec3 position, float size, sprites::Facing facing = sprites::facing::Camera{}) {
  sprites::Sprite s;
  s.colour = {1, 1, 1, 1};
  s.position = position;
  s.size = size;
  s.facing = facing;
  return s;
}

TEST(SpriteQuad, SoftDistanceFollowsSizeForCameraFacingOnly) {
  const Vec3 right{1, 0, 0}, up{0, 0, 1};
  // The soft distance is 0.15 times the size, up to 4: size 100 would give 15 and is cut to 4. A
  // sprite turned about an axis gets 0 whatever its size.
  EXPECT_FLOAT_EQ(sprites::quad(at({0, 5, 0}, 1), {}, right, up)[0].soft, 0.15f);
  EXPECT_FLOAT_EQ(sprites::quad(at({0, 5, 0}, 100), {}, right, up)[0].soft, 4.0f);
  EXPECT_EQ(sprites::quad(at({0, 5, 0}, 10, sprites::facing::Axis{{0, 1, 0}}), {}, right, up)[0].soft, 0.0f);
}

// In the two Plane cases both vectors are parallel, so their cross product is zero and gives no
// second axis; normalising it would put NaN into the corners.
TEST(SpriteQuad, DegenerateFacingsUseTheirFallbackAxes) {
  const Vec3 right{1, 0, 0}, up{0, 0, 1};
  for (const sprites::Facing f : {sprites::Facing{sprites::facing::Axis{{0, 0, 1}}},
                                  sprites::Facing{sprites::facing::Axis{{0, 0, -1}}},
                                  sprites::Facing{sprites::facing::Plane{{0, 0, 1}, {0, 0, 1}}},
                                  sprites::Facing{sprites::facing::Plane{{0, 0, -1}, {0, 0, -1}}}}) {
    const auto q = sprites::quad(at({0, 0, 0}, 2, f), {0, -5, 0}, right, up);
    for (const auto& v : q) {
      for (const float c : v.position) EXPECT_TRUE(std::isfinite(c));
    }
    // Opposite corners are a diagonal of a 2 x 2 square apart.
    const float dx = q[2].position[0] - q[0].position[0], dy = q[2].position[1] - q[0].position[1],
                dz = q[2].position[2] - q[0].position[2];
    // Finite corners alone would also pass for a quad collapsed to a point, so the diagonal is
    // measured: 2 * sqrt(2), about 2.83, for size 2.
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.0f * std::sqrt(2.0f), 1e-4f);
  }
}

// The line between sprite and camera has no length here, so the lift has no direction to follow.
// The middle of two opposite corners is the quad's centre, and a NaN from dividing by zero would
// fail these comparisons too.
TEST(SpriteQuad, LiftAtTheCameraDoesNotMove) {
  auto s = at({0, 0, 0}, 2);
  s.lift = 3;
  const auto q = sprites::quad(s, {0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  EXPECT_FLOAT_EQ((q[0].position[0] + q[2].position[0]) / 2, 0.0f);
  EXPECT_FLOAT_EQ((q[0].position[1] + q[2].position[1]) / 2, 0.0f);
}

class SpriteFrame : public ::testing::Test {
 protected:
  // Two different images, so that a change of texture can break a run of draws.
  void SetUp() override {
    bv_render::testing::write_png(dir_ / "a.png", bv_render::testing::solid_image(4, 4, 4, {255, 255, 255, 255}));
    bv_render::testing::write_png(dir_ / "b.png", bv_render::testing::solid_image(4, 4, 4, {255, 0, 0, 255}));
  }
  // The name need not exist in the directory: "missing.png" is used to get a sprite whose image
  // cannot be loaded. An alpha of 0 makes one that is invisible.
  sprites::Sprite textured(const char* name, Vec3 position, float alpha = 1.0f) {
    auto s = at(position, 1);
    s.texture = dir_ / name;
    s.colour[3] = alpha;
    return s;
  }
  std::unique_ptr<gpu::Device> device_ = gpu::Device::recording_device();
  bv_render::render::RenderSettings settings_;
  bv_base::testing::TempDir dir_{"sprite-frame"};
};

TEST_F(SpriteFrame, KeepsVisibleSpritesFarToNearAndDrawsRunsOfOneImage) {
  auto state = sprites::SpriteGpu::create({*device_, settings_, gpu::TextureFormat::rgba8_unorm_srgb});
  ASSERT_TRUE(state) << state.error();
  // Four of the seven sprites survive: those with alpha 0, a missing image or size 0 are dropped.
  // Sorted, they are "a" at 9, "b" at 9, "a" at 5 and "a" at 2.
  std::vector<sprites::Sprite> list{textured("a.png", {0, 5, 0}),  textured("a.png", {0, 9, 0}),
                                    textured("b.png", {0, 9, 0}),  textured("a.png", {0, 7, 0}, 0.0f),
                                    textured("missing.png", {0, 8, 0}), textured("a.png", {0, 2, 0})};
  list.push_back(at({0, 3, 0}, 0));  // no size
  // With the camera at the origin and the sprites on the y axis, each distance is simply the
  // sprite's y.
  state->prepare(*device_, list, {0, 0, 0}, {0, 1, 0});
  const auto& b = state->batches();
  ASSERT_EQ(b.size(), 4u);
  // Equal distances keep their input order.
  EXPECT_FLOAT_EQ(b[0].distance, 9.0f);
  EXPECT_FLOAT_EQ(b[1].distance, 9.0f);
  EXPECT_NE(b[0].texture, b[1].texture);
  EXPECT_FLOAT_EQ(b[2].distance, 5.0f);
  EXPECT_FLOAT_EQ(b[3].distance, 2.0f);
  EXPECT_EQ(state->capacity(), 1024u);

  const auto& rec = *device_->recording();
  auto target = gpu::render_target(*device_, "t", 8, 8, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(target);
  {
    // The braces end this pass's lifetime before the next one is begun.
    auto pass = device_->begin_render_pass(*target, std::nullopt, "sprites");
    ASSERT_TRUE(pass);
    state->draw_range(*pass, 0, 10);  // no scene depth yet: nothing
  }
  EXPECT_TRUE(rec.matching("draw ").empty());
  auto sampler = device_->create_sampler({});
  ASSERT_TRUE(sampler);
  const gpu::BindGroupEntry none[] = {gpu::BindGroupEntry::sampled(0, *target, *sampler)};
  // From here on draw_range records draws; before this group is set it leaves the pass empty.
  state->set_scene_depth(*device_->create_bind_group("sprite scene depth", none));
  {
    auto pass = device_->begin_render_pass(*target, std::nullopt, "sprites");
    // The end of 10 lies past the four entries and is cut to 4.
    state->draw_range(*pass, 1, 10);  // entries 1..3: "b" then a run of two "a"
    // An empty range at the very end adds no draw.
    state->draw_range(*pass, 4, 4);
  }
  // Each sprite takes six vertices, so entry 1 starts at 6 and entries 2 and 3 share one draw of
  // 12 from 12. This also proves the order of the tie: with "b" first, entries 1 to 3 would all be
  // "a" and give a single draw of 18.
  EXPECT_EQ(rec.matching("draw "), (std::vector<std::string>{"draw 6 instances 1 first 6", "draw 12 instances 1 first 12"}));
}

TEST(ShadowAtlas, TilesAndCastableCasters) {
  const auto soft = bv_render::render::shadows::atlas_size(1);
  EXPECT_EQ(soft.size, 1024u);
  // 1024 / 128 makes eight tiles a row, so tile 9 is the second of the second row, at 128, 128.
  EXPECT_EQ(bv_render::render::shadows::tile_viewport(9, soft.tile), (std::array<std::uint32_t, 4>{128, 128, 128, 128}));
  // A quality above the known levels gets the largest atlas.
  EXPECT_EQ(bv_render::render::shadows::atlas_size(7).size, 2048u);
  bv_render::render::shadows::ShadowCaster c;
  // NaN fails every ordered comparison, so a test for "zero or less" alone would let it through;
  // infinity is positive and needs its own refusal.
  for (const float r : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
    c.center[3] = r;
    EXPECT_FALSE(bv_render::render::shadows::castable(c)) << r;
  }
  // Only the radius changes, which shows that it alone caused the refusals above.
  c.center[3] = 2.0f;
  EXPECT_TRUE(bv_render::render::shadows::castable(c));
}

}  // namespace
