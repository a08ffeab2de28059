// Help and credits: the credits text's lines, the key rows that fit, the tab strip and the
// credits' scrolling.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "bv_menu/screens/help.hpp"
#include "screen_harness.hpp"

namespace {

using bv_menu::Screen;
using bv_menu::screens::help::credit_lines;
using bv_menu::testing::ScreenHarness;
namespace ev = bv_menu::testing::ev;

// A line feed ends a line rather than separating two, so "one" plus one feed gives one line and a
// second feed adds a blank one. Carriage returns, the control character and tags are dropped, a
// tab stays, and {product} is replaced wherever it stands.
TEST(CreditLines, SplitsCleansAndNamesTheProduct) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // The last literal is split in two because the b would otherwise be read as another hex digit of
  // the escape before it.
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\n\n", {"one", ""}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"{product}\n\nMade for {product}, by {product}", {"OpenBV", "", "Made for OpenBV, by OpenBV"}},
      {"<b>Art</b>\n<i>x</i>y", {"Art", "xy"}},
      {"a\x01" "b\tc", {"ab\tc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(credit_lines(c.text), c.lines) << c.text;
}

TEST(HelpScreen, KeyRowsStopAtTheLastThatFitsAndAnUnboundActionHasNoKey) {
  ScreenHarness h(Screen::MainMenu);
  h.state.open(Screen::Help);
  for (int i = 1; i <= 14; ++i) {
    h.backend.bindings.push_back({fmt::format("Action {}", i), {fmt::format("Key {}", i)}});
  }
  // With its keys gone, the first action must still take up a row, so the count of rows that fit
  // is unchanged.
  h.backend.bindings[0].keys.clear();
  h.frame({});
  EXPECT_TRUE(h.shows("Action 1", 22.0f));
  EXPECT_FALSE(h.shows("Key 1", 22.0f));
  EXPECT_TRUE(h.shows("Action 11", 22.0f));
  EXPECT_TRUE(h.shows("Key 11", 22.0f));
  EXPECT_FALSE(h.shows("Action 12", 22.0f)) << "the twelfth row would end below the panel";
  EXPECT_TRUE(h.shows("Grab the ball and drive it into any goal.", 22.0f));
}

TEST(HelpScreen, TabsReplaceTheStackUnderTheMainMenu) {
  ScreenHarness h(Screen::Help);
  h.click({270, 150});  // the "Credits" tab on the panel's top edge
  // The stack keeps its depth: Credits takes the place of Help instead of lying on top of it.
  EXPECT_EQ(h.state.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Credits}));
  h.click({130, 150});
  EXPECT_EQ(h.state.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Help}));
}

TEST(CreditsScreen, ScrollsLongTextWithTheWheelAndNotAnEmptyOne) {
  for (const bool long_text : {true, false}) {
    ScreenHarness h(Screen::MainMenu);
    h.state.open(Screen::Credits);
    if (long_text) {
      h.backend.credits_text = "{product}\n";
      for (int i = 0; i < 60; ++i) h.backend.credits_text += fmt::format("Line {}\n", i);
    }
    h.frame({ev::move(640, 400)});
    // The pointer is moved over the text in an earlier frame, and a negative wheel delta raises
    // the offset.
    h.frame({ev::wheel(-200.0f)});
    h.frame({});
    // An offset that was never stored reads as zero, which is also what the empty text must give.
    const float offset =
        h.ctx.memory().get_temp<float>(bv_gui::Id::of("bv-menu-scroll-px", std::string_view("credits"))).value_or(0.0f);
    if (long_text) {
      EXPECT_NEAR(offset, 200.0f, 0.01f);
      EXPECT_FALSE(h.shows("OpenBV", 24.0f)) << "the first line scrolled away";
      EXPECT_TRUE(h.shows("Line 10", 24.0f));
    } else {
      EXPECT_EQ(offset, 0.0f);
    }
  }
}

TEST(CreditsScreen, TheFirstLineIsInTheAccentColour) {
  ScreenHarness h(Screen::Credits);
  h.backend.credits_text = "{product}\n\nThanks";
  h.frame({});
  EXPECT_TRUE(h.shows("OpenBV", 24.0f));
  EXPECT_EQ(h.texts_coloured(bv_menu::screens::gfx::kAccent), 1u) << "the product line only";
}

}  // namespace
