/*
 * Checks how the preference store turns text into typed values and back. Values go in through
 * declare, set, merge or the typed setters, and come out through get, the clamping getters or the
 * raw entry list, where order and key spelling can be seen. The stored form is text even for
 * numbers and switches set through the typed setters, so a setter test compares strings while a
 * getter test compares numbers. Many tests run a table of cases in which a null pointer stands for
 * an absent key, because absent and empty text give different results.
 */
#include "bv_shell/prefs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace bv_shell::prefs {
namespace {

using vars::VarValue;

// Gives a store with one entry and nothing else, so a getter is tested against exactly this value.
Prefs with(std::string_view key, VarValue value) {
  Prefs p;
  p.declare(key, std::move(value));
  return p;
}
// Wraps the text as VarValue::Str; cases that need a stored Int or Float call the other overload
// directly.
Prefs with(std::string_view key, std::string text) {
  return with(key, VarValue::Str(std::move(text)));
}

TEST(PrefsDefaults, HoldTheFourteenEntriesInOrder) {
  const Prefs p = Prefs::defaults();
  const std::pair<const char*, const char*> expected[] = {
      {"player.name", "Bait"},
      {"player.tank", "0"},
      {"input.link_mouse_sensitivity", "0.5"},
      {"input.mouse_sensitivity", "0.25"},
      {"input.mouse_scale", "0.25"},
      {"input.reverse_steering", "0"},
      {"input.aim_mode", "1"},
      {"video.disable_vertical_sync", "0"},
      {"video.sim_resolution", "800 600 32"},
      {"video.shell_resolution", "800 600 32"},
      {"video.full_screen", "1"},
      {"video.detail_level", "2"},
      {"audio.sound_volume", "1"},
      {"audio.music_volume", "0.8"},
  };
  // This must be an ASSERT: the loop below indexes the entries up to the expected length and would
  // run past the end of a shorter list.
  ASSERT_EQ(p.vars().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(p.vars().entries()[i].first, expected[i].first);
    // The default numbers are held as text too, so 0.5 must compare equal to Str("0.5").
    EXPECT_EQ(p.vars().entries()[i].second, VarValue::Str(expected[i].second));
  }
}

// Lookup ignores letter case, while the stored spelling depends on how the key first came in.
TEST(PrefsKeys, SetLowerCasesNewKeysAndDeclareKeepsTheSpelling) {
  Prefs p;
  p.declare("Video.Max_FPS", VarValue::Int(30));
  EXPECT_EQ(p.max_fps(), 30);
  // The setter finds the declared entry in spite of its capitals and changes its value in place,
  // so entry 0 keeps the declared spelling.
  p.set_max_fps(60);
  EXPECT_EQ(p.vars().entries()[0].first, "Video.Max_FPS");
  EXPECT_EQ(p.get("video.max_fps"), "60");

  Prefs q;
  q.set("Video.Max_FPS", "60");
  EXPECT_EQ(q.vars().entries()[0].first, "video.max_fps");
  EXPECT_TRUE(q.is_set("VIDEO.MAX_FPS"));
  // Stops the test on null, since the next line dereferences the pointer.
  ASSERT_NE(q.value("video.MAX_fps"), nullptr);
  EXPECT_EQ(*q.value("video.MAX_fps"), VarValue::Str("60"));
  EXPECT_EQ(q.value("absent"), nullptr);

  vars::VarFile other;
  other.set_value("VIDEO.MAX_FPS", VarValue::Int(5));
  other.set_value("New.Key", VarValue::Float(0.5f));
  // For a known key, merge takes over the value together with its type (Int 5, not the text "5")
  // but keeps the old spelling and position. A new key is appended with the other file's spelling,
  // not lower-cased as set would do.
  q.merge(other);
  EXPECT_EQ(q.vars().entries()[0], (vars::VarFile::Entry{"video.max_fps", VarValue::Int(5)}));
  EXPECT_EQ(q.vars().entries()[1].first, "New.Key");
}

// The three readers differ on blanks: num_or falls back to 7 only for an absent key and reads
// blank text as 0, num_pref falls back for blank text as well, and flag_or reads blank text as
// false. The bytes C2 A0 are a no-break space in UTF-8 and count as blank. Otherwise a leading
// number is enough, so "2.5x" gives 2.5 and "abc" gives 0. As a flag, "true" counts in either case
// and with spaces around it, but "yes" and "on" do not.
TEST(PrefsNumbers, BlankTextsReadAsZeroOrAsTheDefault) {
  const struct {
    const char* text;  // null: absent
    float num_or;
    double num_pref;
    bool flag;
  } cases[] = {
      {nullptr, 7, 7, true},     {"", 0, 7, false},         {"  ", 0, 7, false},
      {"\xC2\xA0", 0, 7, false}, {"2.5x", 2.5f, 2.5, true}, {"abc", 0, 0, false},
      {"TRUE", 0, 0, true},      {" true ", 0, 0, true},    {"false", 0, 0, false},
      {"2", 2, 2, true},         {"0.5", 0.5f, 0.5, true},  {"-1", -1, -1, true},
      {"yes", 0, 0, false},      {"on", 0, 0, false},
  };
  for (const auto& c : cases) {
    // A null text must not reach the helper, which would build a std::string from it; an empty
    // Prefs stands for the absent key.
    const Prefs p = c.text ? with("k", c.text) : Prefs();
    EXPECT_EQ(p.num_or("k", 7), c.num_or) << (c.text ? c.text : "(absent)");
    EXPECT_EQ(p.num_pref("k", 7), c.num_pref) << (c.text ? c.text : "(absent)");
    EXPECT_EQ(p.flag_or("k", true), c.flag) << (c.text ? c.text : "(absent)");
  }
}

// Out-of-range values are pulled to the nearest bound when read: a HUD scale of 3 gives 1.5 and 0
// gives 0.5. An absent key gives the getter's own fallback, 0.75 here.
TEST(PrefsTyped, GettersClampWhatTheyRead) {
  EXPECT_EQ(with("graphics.hud_scale", "3").hud_scale(), 1.5f);
  EXPECT_EQ(with("graphics.hud_scale", "0").hud_scale(), 0.5f);
  EXPECT_EQ(Prefs().hud_scale(), 0.75f);
  EXPECT_EQ(with("video.detail_level", VarValue::Int(-1)).detail_level(), 0);
  EXPECT_EQ(with("video.detail_level", "2.9").detail_level(), 2);
  // 1e30 does not fit an int, yet must still end at the upper bound 2.
  EXPECT_EQ(with("video.detail_level", "1e30").detail_level(), 2);
  EXPECT_EQ(Prefs().detail_level(), 2);
  EXPECT_EQ(with("player.tank", "7").tank_selection(), 3);
  // A fraction below 1 leaves this switch off, whereas flag_or reads "0.5" as true.
  EXPECT_FALSE(with("input.aim_mode", "0.9").aim_mode());
  EXPECT_TRUE(with("input.aim_mode", "1").aim_mode());
  EXPECT_TRUE(Prefs().aim_mode());
  EXPECT_EQ(with("audio.music_volume", VarValue::Float(-0.5f)).music_volume(), 0.0f);
  EXPECT_EQ(Prefs().music_volume(), 0.8f);
  // These keys are not among the entries of Prefs::defaults(), so the fallback has to come from
  // the getter.
  EXPECT_EQ(Prefs().shadows(), 1);
  EXPECT_EQ(Prefs().bloom(), 0.7f);
  // The key stores the opposite sense: an absent or zero "disable" entry means vsync is on.
  EXPECT_TRUE(Prefs().vsync());
  EXPECT_FALSE(with("video.disable_vertical_sync", "1").vsync());
  EXPECT_TRUE(Prefs().normal_maps());
  EXPECT_FALSE(Prefs().invert_mouse());
}

TEST(PrefsTyped, SettersStoreClampedTexts) {
  Prefs p;
  p.set_music_volume(1.7f);
  EXPECT_EQ(p.get("audio.music_volume"), "1");
  p.set_hud_scale(0.8f);
  EXPECT_EQ(p.get("graphics.hud_scale"), "0.8");
  p.set_detail_level(9);
  EXPECT_EQ(p.get("video.detail_level"), "2");
  // A negative frame limit is kept as -1 and not raised to 0.
  p.set_max_fps(-1);
  EXPECT_EQ(p.get("video.max_fps"), "-1");
  EXPECT_EQ(p.max_fps(), -1);
  p.set_vsync(false);
  EXPECT_EQ(p.get("video.disable_vertical_sync"), "1");
  p.set_aim_mode(false);
  EXPECT_EQ(p.get("input.aim_mode"), "0");
  // A NaN is ignored: its text would read back as 1.
  p.set_bloom(std::numeric_limits<float>::quiet_NaN());
  p.set_num("x", std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(p.is_set("graphics.bloom"));
  EXPECT_FALSE(p.is_set("x"));
  // Unlike a NaN, an infinity has a nearest bound, so it is clamped and stored as "0".
  p.set_bloom(-std::numeric_limits<float>::infinity());
  EXPECT_EQ(p.get("graphics.bloom"), "0");
}

// A number stored through its row is written in the form the row reads back, for each kind.
TEST(PrefsTyped, SetNumberWritesEachRowsForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* key;
    double value;
    const char* stored;  // null: nothing stored
  };
  // Fractions show the difference between the kinds: 1.9 for shadows is cut to 1, while 0.5 for
  // the hdr switch is stored as 1, where cutting would have turned it off.
  const Case cases[] = {
      {"graphics.ao_strength", 1.25, "1.25"},        // a number, as its 6-digit text
      {"graphics.ao_strength", 7.0, "2"},            // clamped to the row's range
      {"graphics.hud_scale", 0.1, "0.5"},
      {"input.mouse_scale", 0.3333333, "0.333333"},
      {"graphics.bloom", nan, nullptr},              // a NaN is ignored
      {"graphics.shadows", 1.9, "1"},                // a whole number, truncated
      {"graphics.shadows", -4.0, "0"},
      {"video.max_fps", -1.0, "-1"},
      {"opengl.mip_reduction", nan, nullptr},
      {"graphics.hdr", 0.0, "0"},                    // a switch
      {"graphics.hdr", 0.5, "1"},
      {"input.aim_mode", 3.0, "1"},                  // a switch read as "above 0"
      {"net.port_mapping", 0.0, "0"},                // a switch read as "not 0"
  };
  for (const Case& c : cases) {
    // Each case needs its own store, because is_set below must not see a value left by an earlier
    // row.
    Prefs p;
    p.set_number(c.key, c.value);
    if (!c.stored) {
      EXPECT_FALSE(p.is_set(c.key)) << c.key;
      continue;
    }
    EXPECT_EQ(p.get(c.key), c.stored) << c.key << " " << c.value;
  }
}

// The call has to end the process. The two messages tell a known key of another kind from a key
// with no row.
TEST(PrefsTypedDeathTest, SetNumberOfAKeyThatHoldsNoNumberStops) {
  EXPECT_DEATH(Prefs().set_number("player.name", 1.0), "player.name holds no number");
  EXPECT_DEATH(Prefs().set_number("server.no_such_key", 1.0), "server.no_such_key has no row in the table");
}

// Words that are not plain whole numbers are passed over, and the first two that remain are width
// and height. So "-1280 720 1" gives 720 by 1, and 4294967296, one above the 32-bit range, is
// skipped. "1024x768" is a single word and no number, which leaves the fallback of 800 by 600.
TEST(PrefsResolution, ReadsTheFirstTwoPlainNumbers) {
  const std::pair<const char*, Resolution> cases[] = {
      {"1024x768", {800, 600}},
      {"1280 720", {1280, 720}},
      {"w 1280 h 720 32", {1280, 720}},
      {"+1280\t720", {1280, 720}},
      {"-1280 720 1", {720, 1}},
      {"4294967296 1 2", {1, 2}},
      {"", {800, 600}},
  };
  for (const auto& [text, res] : cases)
    EXPECT_EQ(with("video.sim_resolution", text).resolution(), res) << text;
  Prefs p;
  // One call writes both the sim and the shell entry, each with 32 as its third number.
  p.set_resolution(1920, 1080);
  EXPECT_EQ(p.get("video.sim_resolution"), "1920 1080 32");
  EXPECT_EQ(p.get("video.shell_resolution"), "1920 1080 32");
}

// A full_screen of 0 wins over the mode text, and an absent one counts as on. The mode text is
// matched without regard to letter case but is not trimmed, so " borderless" falls back to
// fullscreen.
TEST(PrefsWindowMode, CombinesFullScreenAndTheModeText) {
  const struct {
    const char* full;  // null: absent
    const char* mode;  // null: absent
    WindowMode result;
  } cases[] = {
      {nullptr, nullptr, WindowMode::fullscreen},  {"0", "borderless", WindowMode::windowed},
      {"1", "BorderLess", WindowMode::borderless}, {"1", " borderless", WindowMode::fullscreen},
      {"0", nullptr, WindowMode::windowed},        {nullptr, "borderless", WindowMode::borderless},
  };
  for (const auto& c : cases) {
    Prefs p;
    // Null cases skip the call so that the key stays absent instead of being set to an empty text.
    if (c.full) p.set("video.full_screen", c.full);
    if (c.mode) p.set("video.window_mode", c.mode);
    EXPECT_EQ(p.window_mode(), c.result)
        << (c.full ? c.full : "-") << " " << (c.mode ? c.mode : "-");
  }
  for (const auto mode : {WindowMode::windowed, WindowMode::fullscreen, WindowMode::borderless}) {
    Prefs p;
    p.set_window_mode(mode);
    EXPECT_EQ(p.window_mode(), mode);
  }
  Prefs p;
  p.set_window_mode(WindowMode::borderless);
  // Borderless needs both entries: with full_screen at 0 it would read back as windowed.
  EXPECT_EQ(p.get("video.full_screen"), "1");
  EXPECT_EQ(p.get("video.window_mode"), "borderless");
}

// Channels 2 and 4 map to the entries behind the sound and music volume settings; the other
// numbers tested are appended to a common prefix.
TEST(PrefsChannels, TwoChannelsHaveNamedKeys) {
  EXPECT_EQ(channel_volume_key(0), "audio.channel_volume.0");
  EXPECT_EQ(channel_volume_key(2), "audio.sound_volume");
  EXPECT_EQ(channel_volume_key(4), "audio.music_volume");
  EXPECT_EQ(channel_volume_key(7), "audio.channel_volume.7");
}

}  // namespace
}  // namespace bv_shell::prefs
