// The window icon on a window of SDL's dummy video driver.
#include "bv_engine/icon.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <SDL.h>

namespace {

namespace icon = bv_engine::icon;

// `video_` and `window_` record how far SetUp came, because TearDown also runs after a skip or a
// failed assertion and must undo only what was done.
class WindowIconOnAWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL picks its driver when video starts, so this has to come before the init call.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      GTEST_SKIP() << "SDL cannot start its dummy video driver here: " << SDL_GetError();
    video_ = true;
    window_ = SDL_CreateWindow("icon", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    // The window goes before the video subsystem it belongs to.
    if (window_) SDL_DestroyWindow(window_);
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool video_ = false;
  SDL_Window* window_ = nullptr;
};

TEST_F(WindowIconOnAWindow, GetsTheEmbeddedIcon) {
  ::testing::internal::CaptureStderr();
  // A missing or refused icon would leave a warning on stderr, so the empty capture at the end
  // matters as much as the returned window.
  EXPECT_EQ(icon::with_icon(window_), window_);
  const auto picture = icon::window_icon();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(icon::set_icon(window_, *picture));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(WindowIconOnAWindow, RefusesPicturesThatDoNotFillTheirSize) {
  struct Case {
    const char* what;
    icon::Rgba picture;
    bool set;
  };
  // A picture needs four bytes per pixel: 2 x 1 x 4 = 8, so 7 and 9 are refused. The last row has
  // exactly the bytes its size asks for, so only its side of 1048576 can be the reason.
  const Case cases[] = {
      {"a whole 2 x 1 picture", {2, 1, std::vector<std::uint8_t>(8, 255)}, true},
      {"a byte short", {2, 1, std::vector<std::uint8_t>(7, 255)}, false},
      {"a byte over", {2, 1, std::vector<std::uint8_t>(9, 255)}, false},
      {"no width", {0, 1, {}}, false},
      {"a side past any icon", {1u << 20, 1, std::vector<std::uint8_t>(std::size_t{4} << 20, 0)}, false},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(icon::set_icon(window_, c.picture), c.set) << c.what;
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.set) {
      EXPECT_EQ(err, "") << c.what;
    } else {
      // `rfind` with position 0 tests only the start of the text.
      EXPECT_EQ(err.rfind("warning: window icon: ", 0), 0u) << c.what << ": " << err;
    }
  }
}

TEST(WindowIcon, NoWindowIsAWarningNotAFailure) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(icon::with_icon(nullptr), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "warning: window icon: no window\n");
}

}  // namespace
