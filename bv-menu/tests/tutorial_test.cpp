// The tutorial slides: the fade and page-turn clock, keys, arrows and the buttons.
#include <gtest/gtest.h>

#include <vector>

#include "bv_menu/screens/tutorial.hpp"
#include "screen_harness.hpp"

namespace {

using bv_gui::Key;
using bv_menu::MenuAction;
using bv_menu::Screen;
using bv_menu::TutorialView;
using bv_menu::screens::tutorial::advance;
using bv_menu::testing::ScreenHarness;
namespace tutorial = bv_menu::screens::tutorial;

// The table follows one turn. Slide 1 fades in over 150 ms and rests until 5 s, then fades out
// over 300 ms. The view stays blank until 5.45 s, when slide becomes 2 and fades in over another
// 300 ms. During the turn, slide is still the old page while shown is already the new one.
TEST(TutorialClock, FadesTurnsAndRestsOnTheLastSlide) {
  struct Case {
    double at;  // seconds since the screen opened
    std::uint32_t slide;
    std::uint32_t shown;
    float opacity;  // clamped to 0..1 as drawn
  };
  const Case cases[] = {
      {0.0, 1, 1, 0.0f},    {0.075, 1, 1, 0.5f},  {0.15, 1, 1, 1.0f},  {4.99, 1, 1, 1.0f},
      {5.0, 1, 2, 1.0f},    // the page turn starts: the caption already names slide 2
      {5.15, 1, 2, 0.5f},   {5.3, 1, 2, 0.0f},    {5.44, 1, 2, 0.0f},   // blank for 150 ms
      {5.451, 2, 2, 0.0f},  {5.6, 2, 2, 0.5f},    {5.75, 2, 2, 1.0f},
  };
  TutorialView view;
  // A start other than zero shows that the times count from the first advance, not from the
  // clock's origin.
  const double start = 100.0;
  for (const Case& c : cases) {
    const tutorial::SlideFrame f = advance(view, start + c.at);
    EXPECT_EQ(f.slide, c.slide) << c.at;
    EXPECT_EQ(f.shown, c.shown) << c.at;
    EXPECT_NEAR(std::clamp(f.opacity, 0.0f, 1.0f), c.opacity, 0.01f) << c.at;
  }
  // The clock moves on only when advance is called, so it is stepped in quarter seconds as frames
  // would do. Six more turns of under 6 s each fit easily into the 114 s.
  for (double t = 6.0; t < 120.0; t += 0.25) advance(view, start + t);
  EXPECT_EQ(view.slide, 8u);
  EXPECT_FALSE(view.transition) << "slide 8 stays up";
  EXPECT_EQ(advance(view, start + 500.0).shown, 8u);
}

TEST(TutorialClock, ManualTurnsCompleteARunningTurnAndStopAtTheEnds) {
  TutorialView view;
  advance(view, 0.0);
  tutorial::turn(view, -1, 1.0);
  EXPECT_FALSE(view.transition) << "nothing before slide 1";
  tutorial::turn(view, 1, 1.0);
  tutorial::turn(view, 1, 1.01);  // the second press completes the first turn at once
  // The first press was heading for slide 2 and is completed, so the second one starts from 2 and
  // targets 3. No press is lost.
  EXPECT_EQ(view.slide, 2u);
  ASSERT_TRUE(view.transition);
  EXPECT_EQ(view.transition->target, 3u);
  EXPECT_EQ(view.transition->duration_ms, 75.0);
  view = TutorialView{true, 8, 0.0, 150.0, std::nullopt};
  tutorial::turn(view, 1, 1.0);
  EXPECT_FALSE(view.transition) << "nothing after slide 8";
}

// A press that comes as a slide's rest runs out, while the slide turns by itself, was meant for
// the slide the player still sees: it turns one slide from there, never two.
TEST(TutorialClock, APressDuringAnAutomaticTurnTurnsOneSlideFromTheSlideOnShow) {
  struct Case {
    int step;
    std::uint32_t target;
  };
  // Both targets count from slide 3. Had the automatic turn to 4 been completed first, as a
  // running manual turn is, the results would be 5 and 3.
  for (const Case c : {Case{1, 4}, Case{-1, 2}}) {
    TutorialView view{true, 3, 0.0, 150.0, std::nullopt};
    ASSERT_EQ(advance(view, 5.0).shown, 4u) << "the automatic turn starts";
    tutorial::turn(view, c.step, 5.05);
    EXPECT_EQ(view.slide, 3u);
    ASSERT_TRUE(view.transition);
    EXPECT_EQ(view.transition->target, c.target) << c.step;
    EXPECT_EQ(view.transition->duration_ms, 75.0);
  }
}

// Opens the tutorial above the main menu and runs one empty frame, so the slide clock has started
// before a test sends input.
struct Slides : ScreenHarness {
  Slides() : ScreenHarness(Screen::MainMenu) {
    state.open(Screen::Tutorial);
    frame({});
  }
  // Lets the running page turn finish.
  void settle() {
    // Long enough for a manual turn, whose duration is 75 ms, and far below the 5 s rest, so no
    // automatic turn slips in.
    now += 0.2;
    frame({});
  }
};

TEST(TutorialScreen, ArrowKeysPageAndTheCaptionFollows) {
  Slides h;
  EXPECT_TRUE(h.shows("Tutorial  /  1 of 8", 22.0f, true));
  h.key(Key::arrow_left);
  EXPECT_FALSE(h.state.tutorial.transition) << "no page before the first";
  h.key(Key::arrow_right);
  // The second press arrives while the first turn is running and completes it, so one settle is
  // enough to reach slide 3.
  h.key(Key::arrow_right);
  h.settle();
  EXPECT_EQ(h.state.tutorial.slide, 3u);
  EXPECT_TRUE(h.shows("Tutorial  /  3 of 8", 22.0f, true));
  h.frame({bv_menu::testing::ev::key(Key::arrow_left), bv_menu::testing::ev::key(Key::arrow_right)});
  h.settle();
  EXPECT_EQ(h.state.tutorial.slide, 4u) << "ArrowRight wins over ArrowLeft";
}

TEST(TutorialScreen, EnterPagesForwardThenStartsTargetPracticeOnTheLastSlide) {
  Slides h;
  for (std::uint32_t n = 1; n < 8; ++n) {
    // Before the last slide, Enter pages and returns no action.
    EXPECT_FALSE(h.key(Key::enter));
    h.settle();
    EXPECT_EQ(h.state.tutorial.slide, n + 1);
  }
  EXPECT_TRUE(h.shows("Target practice", 26.0f, true));
  h.key(Key::arrow_right);
  h.settle();
  EXPECT_EQ(h.state.tutorial.slide, 8u) << "no page after the last";
  EXPECT_EQ(h.key(Key::enter), MenuAction{MenuAction::StartTutorial{}});
  // Starting target practice also closes the tutorial, leaving the main menu for the player's
  // return.
  EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::MainMenu});
}

TEST(TutorialScreen, NextAsSlideSevenTurnsByItselfShowsSlideEight) {
  Slides h;
  // Dates the slide's appearance 5 s back, so the automatic turn to slide 8 falls due in the same
  // frame as the click. If the button went by the incoming slide, this click would start target
  // practice.
  h.state.tutorial = TutorialView{true, 7, h.now - 5.0, 150.0, std::nullopt};
  EXPECT_EQ(h.click({1100, 671}), std::nullopt) << "no target practice before slide 8 showed";
  h.settle();
  EXPECT_EQ(h.state.tutorial.slide, 8u);
  EXPECT_EQ(h.state.top(), Screen::Tutorial);
}

TEST(TutorialScreen, BackLeavesTheMainMenuWhateverTheStack) {
  for (const bool alone : {true, false}) {
    // With the tutorial as the only screen there is nothing beneath to go back to, so Back has to
    // put the main menu there instead of leaving an empty stack.
    ScreenHarness h(alone ? Screen::Tutorial : Screen::MainMenu);
    if (!alone) h.state.open(Screen::Tutorial);
    h.click({140, 671});
    EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::MainMenu});
  }
}

TEST(TutorialScreen, AsksForItsPicturesAndARepaintWhilePicturesAreMissing) {
  Slides h;
  // Forgets the requests of the opening frame, so the list below belongs to one frame: the
  // backdrop first, then the slide over it.
  h.backend.calls.clear();
  h.frame({});
  EXPECT_EQ(h.backend.calls_of("art(Slide"), (std::vector<std::string>{"art(SlideBackdrop)", "art(Slide(1))"}));
  // While a picture is missing the screen asks to be drawn again after 16 ms, so it appears
  // without waiting for input.
  EXPECT_NEAR(h.last.repaint_after, 0.016, 1e-9);
  h.click({1100, 671});  // Next over an empty picture box still pages
  h.settle();
  EXPECT_EQ(h.state.tutorial.slide, 2u);
}

}  // namespace
