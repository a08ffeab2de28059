/*
 * Checks the conversion between typed Settings and a flat list of keys and values, in both
 * directions. Settings::from_vars fills a typed field when that field can give back the same text;
 * a value that does not qualify lands in `other` unchanged, so to_vars can restore it. The tests
 * pin that rule, the stored form of lists, floats and large unsigned numbers, the numbering of bot
 * slots, and a round trip through Prefs and RON text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_shell/prefs.hpp"
#include "bv_shell/settings.hpp"

namespace bv_shell::settings {
namespace {

using vars::VarFile;
using vars::VarValue;

VarFile file(std::initializer_list<std::pair<const char*, VarValue>> entries) {
  VarFile f;
  for (const auto& [key, value] : entries) f.set_value(key, value);
  return f;
}

// Whether the key went into its typed field (true) or stayed in `other` unchanged (false).
TEST(SettingsFromVars, AKeyIsTypedOnlyWhenItsTextIsCanonical) {
  // A text is canonical when writing the parsed value gives the same text. "060" would come back
  // as "60" and "0.50" as "0.5", so both stay in `other`. Numbers out of the field's range stay
  // there too, such as 300 for the tank or 65536 for the port. Values that are not text are judged
  // by their text: Float(60.0f) reads as 60 and fits a whole-number field.
  const struct {
    const char* key;
    VarValue value;
    bool typed;
  } cases[] = {
      {"video.max_fps", VarValue::Str("60"), true},
      {"video.max_fps", VarValue::Str(" 60"), false},
      {"video.max_fps", VarValue::Str("+60"), false},
      {"video.max_fps", VarValue::Str("060"), false},
      {"video.max_fps", VarValue::Str("-1"), true},
      {"video.max_fps", VarValue::Float(60.0f), true},
      {"player.tank", VarValue::Str("300"), false},
      {"player.tank", VarValue::Int(3), true},
      {"host.minutes", VarValue::Str("3000000000"), false},
      {"server.port", VarValue::Str("65536"), false},
      {"video.full_screen", VarValue::Str("true"), false},
      {"video.full_screen", VarValue::Str(" 1"), false},
      {"video.full_screen", VarValue::Str("1"), true},
      {"video.full_screen", VarValue::Float(1.0f), true},
      {"video.full_screen", VarValue::Int(2), false},
      {"graphics.bloom", VarValue::Str("0.5"), true},
      {"graphics.bloom", VarValue::Str("0.50"), false},
      {"graphics.bloom", VarValue::Str("1e+006"), true},
      {"graphics.bloom", VarValue::Str("1.#INF"), false},
      {"graphics.bloom", VarValue::Int(2), true},
      {"video.resolution", VarValue::Str("1024 768 32"), true},
      {"video.resolution", VarValue::Str("1024x768"), false},
      {"video.resolution", VarValue::Str("1024 768"), false},
      {"video.resolution", VarValue::Str("1024  768 32"), false},
      {"video.resolution", VarValue::Str("1024 768 32 "), false},
      {"player.name", VarValue::Int(5), true},
      {"net.recent_servers", VarValue::Str(""), true},
      {"unknown.key", VarValue::Str("1"), false},
  };
  for (const auto& c : cases) {
    const VarFile vars = file({{c.key, c.value}});
    const Settings s = Settings::from_vars(vars);
    const bool in_other = s.other.count(c.key) != 0;
    EXPECT_EQ(!in_other, c.typed) << c.key << " = \"" << c.value.as_string() << "\"";
    if (in_other) {
      EXPECT_EQ(s.other.at(c.key), c.value) << c.key;
    }
    // Both ways keep the key and the text of its value.
    const VarFile back = s.to_vars();
    ASSERT_EQ(back.size(), 1u) << c.key;
    EXPECT_EQ(back.get(c.key), c.value.as_string()) << c.key;
  }
}

TEST(SettingsFromVars, TypedValuesAndTheirStoredForms) {
  // Key case does not matter on reading, and a tab separates the items of a list.
  const VarFile vars = file({{"Video.Max_FPS", VarValue::Int(60)},
                             {"net.recent_servers", VarValue::Str("a\tb")},
                             {"video.sim_resolution", VarValue::Str("1024 768 32")},
                             {"player.name", VarValue::Int(5)},
                             {"zz.other", VarValue::Float(0.5f)}});
  const Settings s = Settings::from_vars(vars);
  EXPECT_EQ(s.video.max_fps, 60);
  EXPECT_EQ(s.net.recent_servers, (Strings{"a", "b"}));
  EXPECT_EQ(s.video.sim_resolution, (Resolution{1024, 768, 32}));
  EXPECT_EQ(s.player.name, "5");
  const VarFile back = s.to_vars();
  // Order follows the settings fields, not the input, with `other` last. The name that arrived as
  // Int(5) is now a text, since its field holds text.
  const std::vector<VarFile::Entry> expected = {
      {"player.name", VarValue::Str("5")},  {"video.sim_resolution", VarValue::Str("1024 768 32")},
      {"video.max_fps", VarValue::Int(60)}, {"net.recent_servers", VarValue::Str("a\tb")},
      {"zz.other", VarValue::Float(0.5f)},
  };
  EXPECT_EQ(back.entries(), expected);
}

TEST(SettingsToVars, ListsAndFloatsComeBackAtTheirStoredPrecision) {
  Settings s;
  // The tab is also the list separator, so one item that contains a tab comes back as two.
  s.mods.enabled = Strings{"a\tb"};
  s.net.recent_servers = Strings{};
  // Stored with six significant digits, so 0.123456789 becomes 0.123457 and the rest is lost.
  s.audio.master_volume = 0.123456789f;
  const VarFile vars = s.to_vars();
  EXPECT_EQ(vars.get("net.recent_servers"), "");
  EXPECT_EQ(vars.get("audio.master_volume"), "0.123457");
  const Settings back = Settings::from_vars(vars);
  EXPECT_EQ(back.mods.enabled, (Strings{"a", "b"}));
  EXPECT_EQ(back.net.recent_servers, Strings{});
  EXPECT_EQ(back.audio.master_volume, 0.123457f);
}

TEST(SettingsToVars, AnUnsignedAboveTheIntegerRangeIsStoredAsItsText) {
  Settings s;
  // VarValue::Int holds at most 2147483647. This larger number is stored as text, and from_vars
  // then leaves that text in `other` and the typed field unset.
  s.player.play_count = 3000000000u;
  s.host.mode = 2147483647u;
  const VarFile vars = s.to_vars();
  EXPECT_EQ(*vars.find("player.play_count"), VarValue::Str("3000000000"));
  EXPECT_EQ(*vars.find("host.mode"), VarValue::Int(2147483647));
  const Settings back = Settings::from_vars(vars);
  EXPECT_EQ(back.host.mode, 2147483647u);
  EXPECT_FALSE(back.player.play_count);
  EXPECT_EQ(back.other.at("player.play_count"), VarValue::Str("3000000000"));
}

TEST(SettingsBots, SlotsRunUntilTheFirstEmptyOne) {
  // One key is enough to make a slot: slot 0 has just a tank, slot 1 just a name.
  Settings two = Settings::from_vars(
      file({{"server.bot.0", VarValue::Str("t")}, {"server.bot_name.1", VarValue::Str("n")}}));
  ASSERT_EQ(two.bots.size(), 2u);
  EXPECT_EQ(two.bots[0], (BotSlot{"t", {}, {}}));
  EXPECT_EQ(two.bots[1], (BotSlot{{}, "n", {}}));
  EXPECT_TRUE(two.other.empty());

  // Slot 1 has no key, so the list stops there and the key of slot 2 is kept in `other`.
  Settings gap = Settings::from_vars(
      file({{"server.bot.0", VarValue::Str("a")}, {"server.bot.2", VarValue::Str("c")}}));
  EXPECT_EQ(gap.bots.size(), 1u);
  EXPECT_EQ(gap.other.at("server.bot.2"), VarValue::Str("c"));

  // An index with a leading zero does not name a slot.
  Settings padded = Settings::from_vars(file({{"server.bot.00", VarValue::Str("a")}}));
  EXPECT_TRUE(padded.bots.empty());
  EXPECT_EQ(padded.other.count("server.bot.00"), 1u);

  Settings s;
  // The empty slot writes no keys, but the one after it keeps its index 2. Reading back stops
  // after slot 0, so such a list returns as one slot plus an entry in `other`.
  s.bots = {BotSlot{{}, "Grub", {}}, BotSlot{}, BotSlot{"2", {}, {}}};
  const VarFile vars = s.to_vars();
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars.entries()[0].first, "server.bot_name.0");
  EXPECT_EQ(vars.entries()[1].first, "server.bot.2");
  const Settings back = Settings::from_vars(vars);
  EXPECT_EQ(back.bots, (std::vector<BotSlot>{BotSlot{{}, "Grub", {}}}));
  EXPECT_EQ(back.other.at("server.bot.2"), VarValue::Str("2"));
}

TEST(SettingsToVars, AnOtherEntryReplacesTheTypedValueOfItsKey) {
  Settings s;
  s.player.name = "A";
  // Entries of `other` are applied after the typed fields and match keys without regard to case,
  // so B replaces A instead of adding a second entry.
  s.other["Player.Name"] = VarValue::Str("B");
  const VarFile vars = s.to_vars();
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars.get("player.name"), "B");
}

TEST(SettingsConversion, EmptyGivesEmptyAndRoundTripsKeepEveryKey) {
  EXPECT_EQ(Settings::from_vars(VarFile{}), Settings{});
  EXPECT_TRUE(Settings{}.to_vars().empty());

  prefs::Prefs p = prefs::Prefs::defaults();
  p.declare("Custom.Key", VarValue::Float(2.5f));
  p.declare("server.bot.0", VarValue::Str("tank1"));
  p.declare("legacy.opaque", VarValue::Str("  spaced  "));
  p.declare("video.max_fps", VarValue::Str("060"));
  p.set_hud_scale(0.8f);
  p.add_default_masters();
  const Settings s = p.settings();
  EXPECT_EQ(s.other.at("Custom.Key"), VarValue::Float(2.5f));
  EXPECT_EQ(s.other.at("legacy.opaque"), VarValue::Str("  spaced  "));

  // Through the file and back: the same keys with the same texts.
  const auto text = s.to_ron();
  ASSERT_TRUE(text);
  const auto read = Settings::from_ron(*text);
  ASSERT_TRUE(read) << read.error();
  const VarFile back = read->to_vars();
  // Equal sizes, together with the lookup of each key below, mean that no key was lost and none
  // was added.
  EXPECT_EQ(back.size(), p.vars().size());
  for (const auto& [key, value] : p.vars().entries()) {
    ASSERT_TRUE(back.index(key)) << key;
    // Texts are compared rather than values, because the stored kind may change, as from Int(5) to
    // Str("5") for a name.
    EXPECT_EQ(back.get(key), value.as_string()) << key;
  }
  prefs::Prefs merged;
  merged.merge(back);
  EXPECT_EQ(merged.settings(), s);
}

}  // namespace
}  // namespace bv_shell::settings
