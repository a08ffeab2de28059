// The game window driven through its event path in SDL's offscreen video driver: input events
// pushed on SDL's queue reach the window the way a player's keys and clicks do, and frames are
// slowed down the way a busy machine slows them. The player's tank answers W and the left button
// from the first frame of play; one tutorial key press or click turns one slide; frames follow
// the window's drawable size even when no size event tells of a change.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <SDL.h>
#include <fmt/format.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/tick/step.hpp"
#include "bv_engine/host/canvas.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/window/app.hpp"
#include "bv_engine/window/play_trace.hpp"
#include "own_engine.hpp"
#include "window/offscreen_video.hpp"

namespace bv_engine::app {
namespace {

using bv_base::testing::TempDir;

// Runs the game window on SDL's loop: `on_frame` runs after each frame with its number; each
// frame is followed by `slow` of sleep, as a busy machine's frames are.
class AppDriver final : public window::Handler {
 public:
  AppDriver(App& app, std::chrono::milliseconds slow, std::function<void(int)> on_frame)
      : app_(app), slow_(slow), on_frame_(std::move(on_frame)) {}
  void resumed(window::EventLoop& loop) override {
    if (auto r = app_.resumed(loop); !r) {
      error = r.error();
      loop.exit();
    }
  }
  void window_event(window::EventLoop& loop, const SDL_Event& e) override { app_.window_event(loop, e); }
  void redraw(window::EventLoop& loop) override {
    app_.frame(loop);
    std::this_thread::sleep_for(slow_);
    on_frame_(++frames);
    if (frames > 3000) loop.exit();  // a game that never gets there fails the test, not the suite
  }
  void mouse_motion(window::EventLoop&, double dx, double dy) override { app_.mouse_motion(dx, dy); }
  void exiting(window::EventLoop&) override { (void)app_.take_window(); }

  int frames = 0;
  std::string error;

 private:
  App& app_;
  std::chrono::milliseconds slow_;
  std::function<void(int)> on_frame_;
};

void push_key(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  e.key.windowID = 1;
  SDL_PushEvent(&e);
}

void push_button(bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

void push_motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

void push_close() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// An engine booted over the imported synthetic install, its window 640 x 360. SDL's queue is
// emptied first: an earlier test's loop may have left a close request in it.
std::optional<engine::Engine> imported_engine(const TempDir& dir) {
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  auto made = testing::booted_imported_engine(dir.path());
  EXPECT_TRUE(made) << made.error();
  if (!made) return std::nullopt;
  made->host.video.video_width = 640;
  made->host.video.video_height = 360;
  made->host.video.fullscreen = false;
  return std::optional<engine::Engine>(std::move(*made));
}

const bv_game::vehicle::Tank* own_tank(engine::Engine& engine) {
  auto& host = engine.host;
  auto* step = dynamic_cast<game::tick::GameStep*>(host.game.get());
  if (!step || !host.play.sim) return nullptr;
  const auto id = game::tick::controlled_tank(host.net, host.server, step->hooks(), *host.play.sim);
  return id ? host.play.sim->world.tank(*id) : nullptr;
}

TEST(GameWindowInput, TheTankAnswersKeysAndButtonsFromTheFirstFrameOfPlay) {
  ASSERT_TRUE(testing::offscreen_video()) << SDL_GetError();
  TempDir dir("app_input_play");
  auto engine = imported_engine(dir);
  ASSERT_TRUE(engine);
  testing::host_local_game(*engine, {{"server.max_bots", "0"}}, "missions/bv1_5.ron");
  engine->tick();
  ASSERT_TRUE(testing::enter_local_player(*engine));
  App app(std::move(*engine), dir / "gamedata", false);
  auto& host = app.engine().host;

  enum class Stage { Waiting, Driving, Firing, Done } stage = Stage::Waiting;
  bv_assets::math::Vec3 start{}, forward{};
  float length = 0.0f;
  int stage_frame = 0, shots = 0, fired = 0;
  float travelled = 0.0f;
  bool first_play_frame_captures = false;
  std::string trace;
  AppDriver driver(app, std::chrono::milliseconds(0), [&](int frame) {
    const auto* tank = own_tank(app.engine());
    switch (stage) {
      case Stage::Waiting:
        // The first frame of play: W goes down at once.
        if (!tank || !host.canvas.has(canvas::PlayGui) || app.menu_takes_input()) return;
        first_play_frame_captures = host.canvas.pointer_capture && !host.canvas.cursor_on;
        start = tank->position;
        forward = tank->rotation.cols[1];
        length = tank->params->geometry.box_max.y - tank->params->geometry.box_min.y;
        push_key(SDL_SCANCODE_W, true);
        stage = Stage::Driving;
        stage_frame = frame;
        return;
      case Stage::Driving: {
        const auto d = tank ? tank->position - start : bv_assets::math::Vec3{};
        travelled = d.x * forward.x + d.y * forward.y;
        if (tank && travelled < length && frame - stage_frame < 400) return;
        push_key(SDL_SCANCODE_W, false);
        shots = tank ? tank->shots_fired : 0;
        push_button(true, 320, 180);
        push_button(false, 320, 180);
        stage = Stage::Firing;
        stage_frame = frame;
        return;
      }
      case Stage::Firing:
        fired = tank ? tank->shots_fired : 0;
        if (tank && tank->shots_fired == shots && frame - stage_frame < 200) return;
        trace = trace_line(app.engine(), {640, 360, false, true}, 1.0, static_cast<std::uint64_t>(frame));
        stage = Stage::Done;
        push_close();
        return;
      case Stage::Done: return;
    }
  });
  const auto ran = window::run_handler(driver);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(driver.error, "");
  ASSERT_NE(stage, Stage::Waiting) << "the game never reached its play screen";
  EXPECT_TRUE(first_play_frame_captures) << "the play screen lets the window capture the mouse";
  EXPECT_GE(travelled, length) << "W drove the tank a hull's length forward";
  EXPECT_GT(fired, shots) << "the left button fired";
  // The play trace says so too.
  for (const char* word : {" screen=game ", " canvas=PlayGui ", " phase=play ", " tank=", " x=", " shots="})
    EXPECT_NE(trace.find(word), std::string::npos) << word << " in " << trace;
}

std::uint32_t shown_slide(const engine::Engine& engine) {
  const auto& view = engine.menu->shell.tutorial;
  return view.transition ? view.transition->target : view.slide;
}

// On a busy machine frames take long, a key's press and release or a click's can fall into one
// frame or into two, and the player's input can arrive just as a slide's five seconds of rest
// run out and the slide starts to turn by itself: the player still sees the slide being left.
// Either way one press or click turns one slide from the slide the player saw, and a click on
// Next at slide 7 shows slide 8 without starting target practice.
TEST(GameWindowInput, OneTutorialPressTurnsOneSlideWhenFramesAreSlow) {
  ASSERT_TRUE(testing::offscreen_video()) << SDL_GetError();
  TempDir dir("app_input_tutorial");
  auto engine = imported_engine(dir);
  ASSERT_TRUE(engine);
  App app(std::move(*engine), dir / "gamedata", false);
  auto& eng = app.engine();
  ASSERT_TRUE(eng.menu);

  struct Input {
    const char* what;
    std::function<void(int)> send;  // called with 0, 1, 2, ... on the frames of the input
    int frames;                      // how many frames it spans
    std::uint32_t from;              // the slide the player sees
    bool turning;                    // the slide's rest runs out as the input arrives
  };
  // The window is 640 x 360: the menus' canvas at half scale. "Next" is at (1130, 669).
  const auto right = [](int press, int release) {
    return [=](int i) {
      if (i == press) push_key(SDL_SCANCODE_RIGHT, true);
      if (i == release) push_key(SDL_SCANCODE_RIGHT, false);
    };
  };
  const auto next = [](int press, int release) {
    return [=](int i) {
      if (i == press) push_motion(565, 334), push_button(true, 565, 334);
      if (i == release) push_button(false, 565, 334);
    };
  };
  const std::vector<Input> inputs = {
      {"Right pressed and released in one frame", right(0, 0), 1, 1, false},
      {"Right released a frame later", right(0, 1), 2, 2, false},
      {"Right held for three frames", right(0, 3), 4, 3, false},
      {"Next clicked in one frame", next(0, 0), 1, 4, false},
      {"Next released a frame later", next(0, 1), 2, 5, false},
      {"Right as the slide turns by itself", right(0, 0), 1, 1, true},
      {"Right held as the slide turns by itself", right(0, 2), 3, 3, true},
      {"Next clicked as the slide turns by itself", next(0, 0), 1, 5, true},
      {"Next clicked at slide 7 as it turns by itself", next(0, 1), 2, 7, true},
      {"Next clicked at slide 7", next(0, 0), 1, 7, false},
  };
  std::size_t current = 0;
  int began = -1;
  std::vector<std::string> failures;
  AppDriver driver(app, std::chrono::milliseconds(40), [&](int frame) {
    if (frame < 5) return;  // the menus lay out their fonts first
    if (current >= inputs.size()) {
      if (current++ == inputs.size()) push_close();
      return;
    }
    const Input& in = inputs[current];
    auto& shell = eng.menu->shell;
    if (began < 0) {
      // A fresh tutorial (no new-player dialog over it): the next frame starts its clock.
      shell.new_player.reset();
      shell.reset(bv_menu::Screen::MainMenu);
      shell.open(bv_menu::Screen::Tutorial);
      shell.tutorial = bv_menu::TutorialView{};
      began = frame;
      return;
    }
    if (frame == began + 1) {
      // The slide the player sees, at rest; with `turning` its rest runs out in the next frame.
      shell.tutorial.slide = in.from;
      shell.tutorial.fade_in_ms = 1.0;
      if (in.turning) shell.tutorial.shown_at -= 4.999;
      return;
    }
    const int i = frame - began - 2;
    if (i < in.frames) {
      in.send(i);
      return;
    }
    // Eight frames after the input; a slide that turned by itself has not yet rested again.
    if (i < in.frames + 8) return;
    if (shell.top() != bv_menu::Screen::Tutorial || shown_slide(eng) != in.from + 1)
      failures.push_back(fmt::format("{}: from slide {} to {} on screen {}", in.what, in.from, shown_slide(eng),
                                     bv_menu::name(shell.top())));
    ++current;
    began = -1;
  });
  const auto ran = window::run_handler(driver);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(driver.error, "");
  EXPECT_GT(current, inputs.size()) << "the inputs did not all run";
  EXPECT_EQ(failures, std::vector<std::string>{});
}

// A window whose size changes with no size event (a fullscreen request with no window manager to
// carry it out, or one that does not tell) is drawn at its real size from the next frame on.
TEST(GameWindowInput, FramesFollowTheDrawableSizeWithoutASizeEvent) {
  ASSERT_TRUE(testing::offscreen_video()) << SDL_GetError();
  TempDir dir("app_input_size");
  auto engine = imported_engine(dir);
  ASSERT_TRUE(engine);
  App app(std::move(*engine), dir / "gamedata", false);
  std::array<std::uint32_t, 2> before{}, after{};
  AppDriver driver(app, std::chrono::milliseconds(0), [&](int frame) {
    if (frame == 3) {
      before = app.drawn_size();
      SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 800, 500);
      SDL_FlushEvent(SDL_WINDOWEVENT);  // the event never comes
    }
    if (frame == 5) {
      after = app.drawn_size();
      push_close();
    }
  });
  const auto ran = window::run_handler(driver);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(driver.error, "");
  EXPECT_EQ(before, (std::array<std::uint32_t, 2>{640, 360}));
  EXPECT_EQ(after, (std::array<std::uint32_t, 2>{800, 500}));
}

}  // namespace
}  // namespace bv_engine::app
