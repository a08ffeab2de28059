// Window surfaces under SDL's offscreen video driver, which needs no display.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "bv_render/gpu.hpp"
#include "bv_render/surface.hpp"
#include "bv_render/testing/headless.hpp"
#include "bv_render/testing/pictures.hpp"

namespace {

using bv_render::gpu::TextureFormat;

class WindowSurfaceTest : public ::testing::Test {
 protected:
  // SDL's video and its GL library stay loaded for the rest of the process: unloading the GL
  // driver (on quitting, or with the last GL window) would leave its own allocations behind as
  // leaks.
  static int init_video() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    return SDL_GL_LoadLibrary(nullptr);
  }
  void SetUp() override {
    static const int video = init_video();
    ASSERT_EQ(video, 0) << "SDL's offscreen video driver: " << SDL_GetError();
    window_ = SDL_CreateWindow("surface", 0, 0, 8, 4, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (window_) SDL_DestroyWindow(window_);
  }
  SDL_Window* window_ = nullptr;
};

TEST_F(WindowSurfaceTest, PresentsTheTopOfThePictureAtTheTopOfTheWindow) {
  auto surface = bv_render::gpu::WindowSurface::create(window_);
  ASSERT_TRUE(surface) << surface.error();
  auto instance = bv_render::gpu::instance();
  auto gpu = bv_render::gpu::gpu(surface->get(), instance);
  ASSERT_TRUE(gpu) << gpu.error();
  EXPECT_EQ(gpu->device->info().backend, "sdl");
  EXPECT_TRUE(gpu->adapter->can_present(**surface));

  // A headless device in the same thread: switching between the two contexts must be real.
  auto headless = bv_render::testing::headless_gpu();
  ASSERT_TRUE(headless) << headless.error();

  ASSERT_TRUE((*surface)->configure(*gpu->device, 8, 4));
  const bv_render::gpu::Texture* frame = (*surface)->current_texture();
  ASSERT_NE(frame, nullptr);
  auto pipeline = bv_render::testing::halves_pipeline(*gpu->device);
  ASSERT_TRUE(pipeline) << pipeline.error();
  auto other = bv_render::gpu::render_target(*headless->device, "other", 2, 2, TextureFormat::rgba8_unorm);
  ASSERT_TRUE(other);
  {
    auto pass = gpu->device->begin_render_pass(*frame, bv_render::gpu::ClearColor{0, 0, 0, 1});
    ASSERT_TRUE(pass);
    pass->set_pipeline(*pipeline);
    pass->draw(6);
  }
  { auto pass = headless->device->begin_render_pass(*other, bv_render::gpu::ClearColor{0, 0, 1, 1}); }
  ASSERT_TRUE((*surface)->present(*gpu->device, 8, 4));

  // The window's framebuffer counts rows from the bottom.
  gpu->device->make_current();
  std::vector<std::uint8_t> window_rows(8 * 4 * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(0, 0, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, window_rows.data());
  EXPECT_EQ(window_rows[0], 0);
  EXPECT_EQ(window_rows[1], 255) << "bottom row green";
  EXPECT_EQ(window_rows[3 * 8 * 4], 255) << "top row red";
  EXPECT_EQ(window_rows[3 * 8 * 4 + 1], 0);

  auto other_bytes = bv_render::gpu::read_rgba(*headless->device, *other, 2, 2);
  ASSERT_TRUE(other_bytes) << other_bytes.error();
  EXPECT_EQ((*other_bytes)[2], 255) << "the headless target kept its own clear";
}

TEST_F(WindowSurfaceTest, RefusesAWindowNotMadeForOpenGl) {
  SDL_Window* plain = SDL_CreateWindow("plain", 0, 0, 8, 4, SDL_WINDOW_HIDDEN);
  ASSERT_NE(plain, nullptr) << SDL_GetError();
  auto surface = bv_render::gpu::WindowSurface::create(plain);
  ASSERT_FALSE(surface);
  EXPECT_EQ(surface.error(), "the window was not made for OpenGL");
  SDL_DestroyWindow(plain);
}

}  // namespace
