/*
 * Runs tables of input strings through the HUD's formatting and number parsing and compares the
 * exact result. The clock, score, lives and brain rows start from a fresh object, so no row
 * depends on an earlier one. Times are plain millisecond numbers passed in, which lets the clock
 * be tested without waiting.
 */
#include "bv_gameplay/client/hud.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace bv_gameplay::client::hud;

TEST(HudClock, SecondsCountDownRoundedUp) {
  struct Case {
    std::string time;
    std::uint64_t now;
    std::int32_t want;
  };
  // The clock is set at 1000 ms. At 1001 there are 89.999 seconds left, which rounds up to 90; at
  // 2000 exactly 89 remain. Huge values stop at the largest int32, while negative and unreadable
  // ones give 0.
  const Case cases[] = {
      {"90", 1000, 90},   {"90", 1001, 90},  {"90", 2000, 89},
      {"90", 91000, 0},   {"90", 500000, 0}, {"90", 10, 90},  // before set_at: nothing elapsed
      {"", 1000, 0},      {"soon", 1000, 0}, {"2.5", 1000, 3},
      {"1e30", 1000, 2147483647}, {"-5", 1000, 0},
  };
  for (const auto& c : cases) {
    HudClock clock;
    clock.set_time(c.time, 1000);
    EXPECT_EQ(clock.seconds(c.now), c.want) << c.time << " at " << c.now;
  }
}

TEST(SoloHud, ScoreDigitsKeepTheLastSeven) {
  struct Case {
    std::string score;
    std::string want;
  };
  const Case cases[] = {
      {"1234567", "1234567"}, {"12345678", "2345678"}, {"42", "0000042"}, {"0", "0000000"},
      {"", "0000000"},
  };
  for (const auto& c : cases) {
    SoloHud hud;
    hud.set_score(c.score);
    EXPECT_EQ(hud.score_text(), c.want) << c.score;
  }
  EXPECT_EQ(SoloHud{}.score_text(), std::nullopt);
}

TEST(SoloHud, LivesShowIconsUpToFour) {
  struct Case {
    std::string lives;
    std::array<bool, 4> icons;
    bool count_visible;
  };
  // From five lives on, one icon stands beside the number instead of a row of icons.
  const Case cases[] = {
      {"3", {true, true, true, false}, false},
      {"4", {true, true, true, true}, false},
      {"5", {true, false, false, false}, true},
      {"0", {false, false, false, false}, false},
  };
  for (const auto& c : cases) {
    SoloHud hud;
    hud.show_lives(c.lives);
    EXPECT_EQ(hud.life_icons, c.icons) << c.lives;
    EXPECT_EQ(hud.lives_count_visible, c.count_visible) << c.lives;
    EXPECT_EQ(hud.lives, " X " + c.lives);
  }
}

TEST(SoloHud, BrainCountPadsToTwoDigitsOfTheMaximum) {
  struct Case {
    std::string max, count, want;
  };
  // The width comes from the maximum's length: 7 becomes 07 against 12 but stays 7 against 9.
  const Case cases[] = {
      {"12", "7", "07 / 12"}, {"12", "10", "10 / 12"}, {"9", "7", "7 / 9"}, {"", "3", "3 / "},
  };
  for (const auto& c : cases) {
    SoloHud hud;
    hud.brains_max = c.max;
    hud.set_brain_count(c.count);
    EXPECT_EQ(hud.brains, c.want);
  }
}

TEST(HudVisibleValue, NumbersAndTrue) {
  struct Case {
    std::string text;
    bool set;
  };
  const Case cases[] = {
      {"1", true},  {"0.5", true}, {"TRUE", true},  {"tRuE", true},  {"0", false},
      {"", false},  {"yes", false}, {"false", false}, {"true ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_value(c.text).first, c.set) << c.text;
  EXPECT_EQ(visible_value("0.5").second, 0.5);
}
