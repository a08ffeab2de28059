// The window icon on a window of SDL's dummy video driver.
#include "bv_engine/window/icon.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <SDL.h>

namespace {

namespace icon = bv_engine::icon;

// Each test gets its own hidden window. The two members record how far SetUp came, so TearDown,
// which runs even after a skip or a failed assertion, undoes just that much, the window first.
class WindowIconOnAWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL picks its video driver when the subsystem starts, so this has to come first; the 1
    // replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Without this hint SDL catches SIGINT and SIGTERM and turns them into quit events, so an
    // interrupt would not end the test process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      GTEST_SKIP() << "SDL cannot start its dummy video driver here: " << SDL_GetError();
    // Set before the window is created: if that fails, the assertion leaves SetUp and TearDown
    // still stops the subsystem.
    video_ = true;
    window_ = SDL_CreateWindow("icon", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (window_) SDL_DestroyWindow(window_);
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool video_ = false;
  SDL_Window* window_ = nullptr;
};

TEST_F(WindowIconOnAWindow, GetsTheEmbeddedIcon) {
  ::testing::internal::CaptureStderr();
  // The call gives back the window it was passed. The same picture is then set through set_icon
  // directly, and the single capture shows that neither way printed a warning.
  EXPECT_EQ(icon::set_window_icon(window_), window_);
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
  // A pixel takes four bytes, so 2 x 1 needs 8, and 7 or 9 are refused. The zero-width picture has
  // the matching zero bytes, and the last one has its full 4 x 1048576 bytes, so the byte count
  // alone would let both through.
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
    // The capture starts and ends within each pass, so a warning counts against the case that
    // caused it.
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.set) {
      EXPECT_EQ(err, "") << c.what;
    } else {
      // Searching backwards from position 0 can only match at the very start, so this is a prefix
      // test; the reason after the prefix is left open.
      EXPECT_EQ(err.rfind("warning: window icon: ", 0), 0u) << c.what << ": " << err;
    }
  }
}

TEST(WindowIcon, NoWindowIsAWarningNotAFailure) {
  ::testing::internal::CaptureStderr();
  // The argument comes back here too, null for null, and no SDL subsystem is needed for it.
  EXPECT_EQ(icon::set_window_icon(nullptr), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "warning: window icon: no window\n");
}

TEST(WindowAttrs, WithIconAddsTheIconAndTheApplicationId) {
  ::testing::internal::CaptureStderr();
  // The attributes go in with no picture and an empty identifier; both are filled in, while the
  // title and size must come through unchanged.
  const auto attrs = icon::with_icon({"OpenBV", 1280, 720, std::nullopt, ""});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(attrs.title, "OpenBV");
  EXPECT_EQ(attrs.width, 1280u);
  EXPECT_EQ(attrs.height, 720u);
  ASSERT_TRUE(attrs.icon);
  EXPECT_EQ(attrs.icon->width, 256u);
  EXPECT_EQ(attrs.icon->height, 256u);
  // 262144 bytes, the same four bytes a pixel that set_icon demands.
  EXPECT_EQ(attrs.icon->pixels.size(), 256u * 256u * 4u);
  EXPECT_EQ(attrs.app_id, "org.openbv.devteam.OpenBV");
}

// The window class variables as they were, put back when the test ends.
class WindowClassVariables {
 public:
  // The values are read on construction, so the object must exist before a test changes them. As a
  // fixture member it is built before SetUp and destroyed after TearDown.
  WindowClassVariables() : x11_(get(kX11)), wayland_(get(kWayland)) {}
  ~WindowClassVariables() {
    put(kX11, x11_);
    put(kWayland, wayland_);
  }
  static constexpr const char* kX11 = "SDL_VIDEO_X11_WMCLASS";
  static constexpr const char* kWayland = "SDL_VIDEO_WAYLAND_WMCLASS";
  static std::optional<std::string> get(const char* name) {
    const char* value = std::getenv(name);
    // Copied into a string at once, since a later setenv may invalidate the pointer from getenv.
    // An unset variable gives nullopt and an empty one an empty string, a difference the cases
    // below rely on.
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void put(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::optional<std::string> x11_;
  std::optional<std::string> wayland_;
};

// Unlike the fixture above, this one leaves the video subsystem stopped, so that a test can tell
// from SDL_WasInit whether an open window is what holds it.
class OpenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Another holder would keep the subsystem running after the last window closes, and the checks
    // for 0 would fail for the wrong reason.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "the video subsystem is already running";
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      GTEST_SKIP() << "SDL cannot start its dummy video driver here: " << SDL_GetError();
    // SDL counts the starts of a subsystem; this gives back the trial start, so each test begins
    // at zero.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  WindowClassVariables saved_;
};

TEST_F(OpenWindow, OpensFromTheAttributesAndHoldsTheVideoSubsystemWhileOpen) {
  ::testing::internal::CaptureStderr();
  auto window = icon::open_window(icon::with_icon({"OpenBV", 320, 200, std::nullopt, ""}));
  ASSERT_TRUE(window) << window.error();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(window->get(), nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window->get()), "OpenBV");
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window->get(), &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);

  // Only one object may own the window and its hold on the subsystem. The move empties the source,
  // so overwriting the source must release nothing.
  icon::Window moved = std::move(*window);
  EXPECT_EQ(window->get(), nullptr);
  *window = icon::Window();
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the moved window still holds the subsystem";
  // Assigning an empty Window closes the held one on the spot, so the result can be checked before
  // the scope ends.
  moved = icon::Window();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "closing the last window stops the subsystem";
}

TEST_F(OpenWindow, SetsTheWindowClassVariablesTheUserLeftUnset) {
  struct Case {
    const char* what;
    const char* x11_before;  // nullptr: unset
    const char* wayland_before;
    std::string app_id;
    const char* x11_after;
    const char* wayland_after;
  };
  // A variable that is set, even to an empty string, is the user's and stays. An unset one takes
  // the application identifier, each variable on its own, and an empty identifier sets neither.
  const Case cases[] = {
      {"neither set", nullptr, nullptr, "org.openbv.devteam.OpenBV", "org.openbv.devteam.OpenBV",
       "org.openbv.devteam.OpenBV"},
      {"the user's X11 class", "user.class", nullptr, "org.openbv.devteam.OpenBV", "user.class",
       "org.openbv.devteam.OpenBV"},
      {"the user's Wayland id", nullptr, "user.id", "org.openbv.devteam.OpenBV", "org.openbv.devteam.OpenBV",
       "user.id"},
      {"both set, even empty", "", "user.id", "org.openbv.devteam.OpenBV", "", "user.id"},
      {"no identifier", nullptr, nullptr, "", nullptr, nullptr},
  };
  const auto expect_variable = [](const char* name, const char* want, const char* what) {
    const auto got = WindowClassVariables::get(name);
    if (want == nullptr) {
      EXPECT_FALSE(got) << what << ": " << name << " = " << *got;
    } else {
      // The assertion returns from the lambda only, so the remaining checks and cases still run.
      ASSERT_TRUE(got) << what << ": " << name;
      EXPECT_EQ(*got, want) << what << ": " << name;
    }
  };
  for (const Case& c : cases) {
    // Both variables are put in their starting state in every pass, because opening the previous
    // window may have set them.
    WindowClassVariables::put(WindowClassVariables::kX11, c.x11_before ? std::optional<std::string>(c.x11_before)
                                                                         : std::nullopt);
    WindowClassVariables::put(WindowClassVariables::kWayland,
                              c.wayland_before ? std::optional<std::string>(c.wayland_before) : std::nullopt);
    const auto window = icon::open_window({"OpenBV", 64, 64, std::nullopt, c.app_id});
    ASSERT_TRUE(window) << c.what << ": " << window.error();
    expect_variable(WindowClassVariables::kX11, c.x11_after, c.what);
    expect_variable(WindowClassVariables::kWayland, c.wayland_after, c.what);
  }
}

TEST_F(OpenWindow, RefusesAttributesTheLibraryCannotTake) {
  using namespace std::string_literals;
  struct Case {
    icon::WindowAttrs attrs;
    std::string error;
  };
  // The s suffix keeps the characters after the NUL, which a plain C string would lose. The width
  // 4294967295 would turn into -1 in the int that SDL takes.
  const Case cases[] = {
      {{"Open\0BV"s, 64, 64, std::nullopt, ""}, "window: a title with a NUL character"},
      {{"OpenBV", 64, 64, std::nullopt, "io.github\0x"s}, "window: an application identifier with a NUL character"},
      {{"OpenBV", 0, 64, std::nullopt, ""}, "window: a size of 0 x 64 pixels"},
      {{"OpenBV", 64, 0, std::nullopt, ""}, "window: a size of 64 x 0 pixels"},
      {{"OpenBV", 16384, 16385, std::nullopt, ""}, "window: a size of 16384 x 16385 pixels"},
      {{"OpenBV", 4294967295u, 64, std::nullopt, ""}, "window: a size of 4294967295 x 64 pixels"},
  };
  // Cleared first, or a value from outside would fail the check after the loop. That check rests
  // on the second case, the only one here with an identifier to store.
  WindowClassVariables::put(WindowClassVariables::kX11, std::nullopt);
  for (const Case& c : cases) {
    const auto window = icon::open_window(c.attrs);
    ASSERT_FALSE(window) << c.error;
    EXPECT_EQ(window.error(), c.error);
  }
  EXPECT_FALSE(WindowClassVariables::get(WindowClassVariables::kX11)) << "a refused window sets nothing";
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(OpenWindow, ABadIconIsAWarningAndTheWindowStillOpens) {
  ::testing::internal::CaptureStderr();
  // A 2 x 2 picture needs 16 bytes and gets 3. Unlike a bad title or size, this is printed and not
  // returned as an error.
  const auto window = icon::open_window({"OpenBV", 64, 64, icon::Rgba{2, 2, {0, 0, 0}}, ""});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(window) << window.error();
  EXPECT_NE(window->get(), nullptr);
  EXPECT_EQ(err, "warning: window icon: a 2 x 2 picture with 3 bytes\n");
}

}  // namespace

TEST(WindowPlacement, AWindowLargerThanTheUsableAreaIsFittedInsideItsFrame) {
  using P = icon::Placement;
  struct Case {
    std::uint32_t w, h;
    // The area is x, y, width, height; the frame is top, left, bottom, right. In the panel case
    // the width is 1872 - 2 - 2 = 1868, the height 1080 - 24 - 2 = 1054, and the position 48 + 2 =
    // 50 and 0 + 24 = 24.
    std::array<int, 4> usable, frame;
    P want;
  };
  // One side too long is enough to get a position. An exact fit, such as 1060 + 20 = 1080, changes
  // nothing, and neither does a frame that leaves no room: 100 - 60 - 60 is below zero.
  const Case cases[] = {
      // A screen-sized window under a 20-pixel title bar: 20 rows shorter, just under the bar.
      {1920, 1080, {0, 0, 1920, 1080}, {20, 0, 0, 0}, {1920, 1060, std::pair{0, 20}}},
      // A panel on the left and a frame all round.
      {1920, 1080, {48, 0, 1872, 1080}, {24, 2, 2, 2}, {1868, 1054, std::pair{50, 24}}},
      // Wider only: the height is kept.
      {2560, 720, {0, 0, 1920, 1080}, {20, 0, 0, 0}, {1920, 720, std::pair{0, 20}}},
      // A window that fits with its frame is left where the window system puts it.
      {1280, 720, {0, 0, 1920, 1080}, {20, 0, 0, 0}, {1280, 720, std::nullopt}},
      {1920, 1060, {0, 0, 1920, 1080}, {20, 0, 0, 0}, {1920, 1060, std::nullopt}},
      // No window manager: no frame; an area the library could not tell is not used.
      {1920, 1080, {0, 0, 1920, 1080}, {0, 0, 0, 0}, {1920, 1080, std::nullopt}},
      {800, 600, {0, 0, 0, 0}, {20, 0, 0, 0}, {800, 600, std::nullopt}},
      {800, 600, {0, 0, 100, 100}, {60, 60, 60, 60}, {800, 600, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(icon::fit_in_usable_area(c.w, c.h, c.usable, c.frame), c.want) << c.w << "x" << c.h;
  }
}

TEST_F(OpenWindow, AWindowLargerThanTheDesktopIsFittedToIt) {
  // Both sides must exceed the display, since the checks expect its full usable width and height,
  // with nothing taken off for a frame.
  auto window = icon::open_window({"OpenBV", 4000, 3000, std::nullopt, ""});
  ASSERT_TRUE(window) << window.error();
  SDL_Rect usable{};
  // Asked while the window is open, because the fixture stopped the subsystem and the window is
  // what keeps it running.
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window->get(), &width, &height);
  EXPECT_EQ(width, usable.w);
  EXPECT_EQ(height, usable.h);
}
