// Loading a mission's shapes and sprite images ahead of play, and carrying them to the next
// renderer, on the recording device.
#include <gtest/gtest.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/fx/library.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/testing/files.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace render = bv_render::render;
namespace fs = std::filesystem;

class Preload : public ::testing::Test {
 protected:
  void SetUp() override {
    bv_render::testing::write_shape(dir_ / "tank.dts", bv_render::testing::box_shape(1.0f, "hull", 0));
    bv_render::testing::write_png(dir_ / "puff.png", bv_render::testing::solid_image(4, 4, 4, {255, 255, 255, 255}));
  }
  render::Renderer renderer(std::uint16_t anisotropy = 1, float render_scale = 1.0f) {
    render::RenderSettings s = render::RenderSettings::objects_only();
    s.anisotropy = anisotropy;
    s.render_scale = render_scale;
    auto r = render::Renderer::new_with_settings(*device_, gpu::TextureFormat::rgba8_unorm_srgb,
                                                 bv_render::scene::Scene::empty(), s);
    EXPECT_TRUE(r) << r.error();
    return std::move(*r);
  }
  // The number of shape files read, counted by the shapes the GPU was given vertex data for.
  std::size_t mesh_uploads() const {
    return device_->recording()->matching("create_buffer \"shapes\"").size();
  }
  std::unique_ptr<gpu::Device> device_ = gpu::Device::recording_device();
  bv_base::testing::TempDir dir_{"preload"};
};

TEST_F(Preload, LoadsEachShapeOnceAndRemembersFailures) {
  auto r = renderer();
  const std::vector<fs::path> shapes{dir_ / "tank.dts", dir_ / "late.dts", dir_ / "tank.dts"};
  const std::vector<fs::path> images{dir_ / "puff.png", dir_ / "puff.png", dir_ / "gone.png"};
  r.preload(*device_, shapes, images, nullptr);
  const auto& meshes = r.dynamic->meshes;
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_TRUE(meshes.at(dir_ / "tank.dts"));
  EXPECT_FALSE(meshes.at(dir_ / "late.dts"));
  EXPECT_TRUE(r.sprites->cached(dir_ / "puff.png"));
  EXPECT_TRUE(r.sprites->cached(dir_ / "gone.png"));
  const std::size_t uploads = mesh_uploads();

  // A shape that failed is not tried again, even once its file exists; nothing is loaded twice.
  bv_render::testing::write_shape(dir_ / "late.dts", bv_render::testing::box_shape(1.0f, "hull", 0));
  r.preload(*device_, shapes, images, nullptr);
  EXPECT_FALSE(r.dynamic->meshes.at(dir_ / "late.dts"));
  EXPECT_EQ(mesh_uploads(), uploads);
}

TEST_F(Preload, TakesTheEffectLibrarysResourcesAndTextures) {
  auto r = renderer();
  bv_render::fx::FxLibrary lib;
  lib.explosions.resize(3);
  lib.explosions[0].resource = bv_render::fx::ShapeResource{dir_ / "tank.dts"};
  lib.explosions[1].resource = bv_render::fx::ImageResource{dir_ / "puff.png"};
  lib.particles.resize(1);  // an empty texture: a path that fails, cached as a failure
  r.preload(*device_, {}, {}, &lib);
  EXPECT_TRUE(r.dynamic->meshes.at(dir_ / "tank.dts"));
  EXPECT_EQ(r.dynamic->meshes.size(), 1u);
  EXPECT_TRUE(r.sprites->cached(dir_ / "puff.png"));
  EXPECT_TRUE(r.sprites->cached(fs::path{}));
}

TEST_F(Preload, ReuseCarriesCachesOnlyUnderTheSameKey) {
  auto old = renderer();
  old.preload(*device_, std::vector<fs::path>{dir_ / "tank.dts", dir_ / "gone.dts"},
              std::vector<fs::path>{dir_ / "puff.png"}, nullptr);

  // Another render scale is not part of the key: the meshes, the failure and the texture pass.
  auto same = renderer(1, 0.5f);
  render::Renderer::reuse_assets(same, std::move(old));
  EXPECT_EQ(same.dynamic->meshes.size(), 2u);
  EXPECT_FALSE(same.dynamic->meshes.at(dir_ / "gone.dts"));
  EXPECT_TRUE(same.sprites->cached(dir_ / "puff.png"));
  const std::size_t uploads = mesh_uploads();
  same.preload(*device_, std::vector<fs::path>{dir_ / "tank.dts"}, {}, nullptr);
  EXPECT_EQ(mesh_uploads(), uploads);

  // Another anisotropy starts empty.
  auto other = renderer(16);
  render::Renderer::reuse_assets(other, std::move(same));
  EXPECT_TRUE(other.dynamic->meshes.empty());
  EXPECT_FALSE(other.sprites->cached(dir_ / "puff.png"));
}

}  // namespace
