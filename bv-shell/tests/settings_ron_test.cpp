/*
 * Checks how Settings is written as RON text and read back from it. Fixed cases pin the exact
 * layout, the inputs the reader takes and the wording and position of its errors; Generator then
 * builds random settings that must survive a round trip. The last tests cover the header line that
 * save::with_header inserts and the file that write_file leaves on disk. Layout and error strings
 * are compared exactly, so a change to either has to be made here too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <bv_base/testing/temp_dir.hpp>

#include "bv_shell/save.hpp"
#include "bv_shell/settings.hpp"

namespace bv_shell::settings {
namespace {

using vars::VarValue;

constexpr const char* kEnable = "#![enable(implicit_some)]\n";

tl::expected<Settings, std::string> read(const std::string& body) {
  return Settings::from_ron(kEnable + body);
}

// An unset field leaves no trace, and a section with nothing set is left out whole, so just the
// record name and its brackets remain.
TEST(SettingsRon, EmptySettingsAreThreeLines) {
  const auto text = Settings{}.to_ron();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "#![enable(implicit_some)]\n"
            "// OpenBV settings (keys: docs/layout.md \xC2\xA7 Settings).\n"
            "Settings()\n");
}

TEST(SettingsRon, WritesTheDocumentedLayout) {
  Settings s;
  s.player.name.emplace("Rook");
  s.player.tank = 2;
  s.player.play_count = 14;
  s.video.resolution = Resolution{1280, 720, 32};
  // False here and 0 below are set values, so both are written; fields without a value are left
  // out.
  s.video.full_screen = false;
  s.video.max_fps = 0;
  s.audio.master_volume = 0.8f;
  s.audio.music_volume = 1.0f;
  s.host.mission = "bv1_1";
  s.host.minutes = 10;
  s.server.max_players = 8;
  s.server.replace_bots = true;
  s.server.map_rotation = Strings{"bv1_1", "bv1_2"};
  s.mods.enabled = Strings{"arena_pack"};
  s.bots.push_back(BotSlot{.tank = {}, .name = "Grub", .team = {}});
  s.other["audio.channel_volume.3"] = VarValue::Float(0.5f);
  const auto text = s.to_ron();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "#![enable(implicit_some)]\n"
            "// OpenBV settings (keys: docs/layout.md \xC2\xA7 Settings).\n"
            "Settings(\n"
            "    player: PlayerSettings(\n"
            "        name: \"Rook\",\n"
            "        tank: 2,\n"
            "        play_count: 14,\n"
            "    ),\n"
            "    video: VideoSettings(\n"
            "        resolution: Resolution(1280, 720, 32),\n"
            "        full_screen: false,\n"
            "        max_fps: 0,\n"
            "    ),\n"
            "    audio: AudioSettings(\n"
            "        master_volume: 0.8,\n"
            "        music_volume: 1.0,\n"
            "    ),\n"
            "    host: HostSettings(\n"
            "        mission: \"bv1_1\",\n"
            "        minutes: 10,\n"
            "    ),\n"
            "    server: ServerSettings(\n"
            "        max_players: 8,\n"
            "        replace_bots: true,\n"
            "        map_rotation: [\n"
            "            \"bv1_1\",\n"
            "            \"bv1_2\",\n"
            "        ],\n"
            "    ),\n"
            "    mods: ModsSettings(\n"
            "        enabled: [\n"
            "            \"arena_pack\",\n"
            "        ],\n"
            "    ),\n"
            "    bots: [\n"
            "        BotSlot(\n"
            "            name: \"Grub\",\n"
            "        ),\n"
            "    ],\n"
            "    other: {\n"
            "        \"audio.channel_volume.3\": 0.5,\n"
            "    },\n"
            ")\n");
  EXPECT_EQ(Settings::from_ron(*text), s);
}

TEST(SettingsRon, ReadsWhatItShould) {
  Settings max_fps;
  max_fps.video.max_fps = 60;
  // Expected from the case with the section `sound` and the field `unknown`: both are skipped,
  // nested values included, and full_screen is still read.
  Settings muted;
  muted.video.full_screen = false;
  const struct {
    std::string text;
    Settings expected;
  } cases[] = {
      {"Settings()", {}},
      {"()", {}},
      {std::string(kEnable) + "// OpenBV settings\nSettings() // done\n", {}},
      {std::string(kEnable) + "(video: (max_fps: 60))", max_fps},
      {"(video: (max_fps: Some(60)))", max_fps},
      {"(video: VideoSettings(max_fps: Some(60), render_scale: None))", max_fps},
      {std::string(kEnable) +
           "(sound: (volume: 1), video: (unknown: [1, {\"a\": ()}], full_screen: false))",
       muted},
      {"/* block */ (player: ())", {}},
  };
  for (const auto& c : cases) {
    auto s = Settings::from_ron(c.text);
    ASSERT_TRUE(s) << c.text << ": " << s.error();
    EXPECT_EQ(*s, c.expected) << c.text;
  }
}

TEST(SettingsRon, RefusesWhatItShould) {
  const std::pair<std::string, std::string> cases[] = {
      {"Settings() x", "1:12: trailing characters after the value"},
      {"(video: (max_fps: 60))",
       "1:19: expected `Some(...)` or `None` (a bare value needs #![enable(implicit_some)]), found "
       "a number"},
      {std::string(kEnable) + "(player: (tank: 256))", "2:17: not a whole number in range: 256"},
      {std::string(kEnable) + "(player: (tank: -1))", "2:17: not a whole number in range: -1"},
      {std::string(kEnable) + "(player: (tank: 1.5))", "2:17: not a whole number in range: 1.5"},
      {std::string(kEnable) + "(player: (name: 5))", "2:17: expected a string, found a number"},
      {std::string(kEnable) + "(video: (resolution: (1280, 720)))",
       "2:22: expected a tuple `Resolution` of 3 elements, found 2"},
      {std::string(kEnable) + "(player: VideoSettings(name: \"a\"))",
       "2:10: expected a record `PlayerSettings`, found `VideoSettings`"},
      {std::string(kEnable) + "(player: (name: \"a\", name: \"b\"))",
       "2:22: duplicate field `name`"},
      {std::string(kEnable) + "(other: {\"k\": true})",
       "2:15: data did not match any variant of untagged enum PrefValue"},
      {std::string(kEnable) + "(other: {\"k\": [1]})",
       "2:15: data did not match any variant of untagged enum PrefValue"},
      {std::string(kEnable) + "(other: {k: 1})",
       "2:10: expected a string, found the identifier `k`"},
      {std::string(kEnable) + "(sound: (volume: ))", "2:18: unexpected character `)`"},
      {std::string(kEnable) + "Preferences()",
       "2:1: expected a record `Settings`, found `Preferences`"},
  };
  for (const auto& [text, error] : cases) {
    auto s = Settings::from_ron(text);
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(s.error(), error) << text;
  }
}

// A whole number beyond the int32 range becomes a Float: 3000000000 is above 2147483647. It is
// written with `.0`, so it stays a Float when read again. A key given twice is accepted in
// `other`, unlike a repeated record field, which is an error.
TEST(SettingsRon, OtherValuesAreIntegerFloatOrTextAndKeptInKeyOrder) {
  auto s = read(
      "(other: {\"b.x\": 1, \"a.y\": \"z\", \"c\": 3000000000, \"d\": 7, \"e\": -2.5e1, \"b.x\": "
      "2})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->other.at("a.y"), VarValue::Str("z"));
  EXPECT_EQ(s->other.at("b.x"), VarValue::Int(2));  // the later of two
  EXPECT_EQ(s->other.at("c"), VarValue::Float(3e9f));
  EXPECT_EQ(s->other.at("d"), VarValue::Int(7));
  EXPECT_EQ(s->other.at("e"), VarValue::Float(-25.0f));
  const auto text = s->to_ron();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("    other: {\n"
                       "        \"a.y\": \"z\",\n"
                       "        \"b.x\": 2,\n"
                       "        \"c\": 3000000000.0,\n"
                       "        \"d\": 7,\n"
                       "        \"e\": -25.0,\n"
                       "    },\n"),
            std::string::npos)
      << *text;
}

// Random settings: every field set or not, texts with characters that need escaping, floats
// across the whole finite range.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  // each_field passes a descriptor whose member pointer gives fill a reference to the field, and
  // so its type. A field newly listed there is covered without a change here, as long as fill
  // knows its type.
  Settings settings() {
    Settings s;
    bv_assets::data::each_field<Settings>([&](const auto& d) { fill(s.*(d.member)); });
    return s;
  }

 private:
  std::uint32_t u32() { return static_cast<std::uint32_t>(rng_()); }
  // True for 1 and 2 out of 0 to 2, so an optional field is set about two times in three.
  bool coin() { return std::uniform_int_distribution<int>(0, 2)(rng_) != 0; }

  std::string text() {
    // Multi-byte characters are whole pieces, so any mix stays valid UTF-8. The comment openers,
    // the bracket and the comma must be read as plain text inside a string, not as syntax.
    static constexpr std::string_view kPieces[] = {
        "a",  "Z",  " ", "\"", "\\", "\t", "\n", "\x01", "\xC3\xA9", "\xF0\x9F\x98\x80",
        "//", "/*", ")", ","};
    std::string out;
    for (int n = std::uniform_int_distribution<int>(0, 6)(rng_); n > 0; --n) {
      out += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(rng_)];
    }
    return out;
  }
  // Picks one of four kinds of number with equal chance: small fractions, whole numbers, zero or
  // tiny subnormals, and arbitrary bit patterns.
  float real() {
    switch (std::uniform_int_distribution<int>(0, 3)(rng_)) {
      case 0:
        return std::uniform_real_distribution<float>(0, 2)(rng_);
      case 1:
        return static_cast<float>(
            std::uniform_int_distribution<std::int32_t>(-100000, 100000)(rng_));
      case 2:
        return std::numeric_limits<float>::denorm_min() * static_cast<float>(rng_() % 1000);
      default: {
        std::uint32_t bits = rng_();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        // Infinity and NaN are replaced; NaN would not even equal itself in the round-trip check.
        // Negative zero compares equal to 0.0, so comparing values alone would not notice a lost
        // sign.
        return std::isfinite(f) ? f : -0.0f;
      }
    }
  }

  // Chooses by static type, and the order matters: bool is also an integral type, so it has to be
  // tested first. What is neither a type named here nor an optional is treated as a record and
  // filled field by field, which recurses through this function.
  template <class T>
  void fill(T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      v = coin();
    } else if constexpr (std::is_integral_v<T>) {
      v = static_cast<T>(rng_());
    } else if constexpr (std::is_same_v<T, float>) {
      v = real();
    } else if constexpr (std::is_same_v<T, std::string>) {
      v = text();
    } else if constexpr (std::is_same_v<T, Resolution>) {
      v = Resolution{u32(), u32(), u32()};
    } else if constexpr (std::is_same_v<T, Strings>) {
      v.resize(std::uniform_int_distribution<std::size_t>(0, 3)(rng_));
      for (auto& s : v) s = text();
    } else if constexpr (std::is_same_v<T, std::vector<BotSlot>>) {
      v.resize(std::uniform_int_distribution<std::size_t>(0, 3)(rng_));
      for (auto& slot : v) fill(slot);
    } else if constexpr (std::is_same_v<T, std::map<std::string, PrefValue>>) {
      for (int n = std::uniform_int_distribution<int>(0, 4)(rng_); n > 0; --n) {
        // Keys may be empty or repeat. A repeated key overwrites the earlier value, so the map can
        // end up with fewer than n entries.
        const std::string key = text();
        switch (rng_() % 3) {
          case 0:
            v[key] = VarValue::Int(static_cast<std::int32_t>(rng_()));
            break;
          case 1:
            v[key] = VarValue::Float(real());
            break;
          default:
            v[key] = VarValue::Str(text());
            break;
        }
      }
    } else if constexpr (requires { v.has_value(); }) {
      if (coin()) {
        v.emplace();
        fill(*v);
      } else {
        v.reset();
      }
    } else {
      bv_assets::data::each_field<T>([&](const auto& d) { fill(v.*(d.member)); });
    }
  }

  std::mt19937 rng_;
};

TEST(SettingsRon, WhatIsWrittenReadsBackIdentical) {
  Generator gen(20261214);
  for (int i = 0; i < 300; ++i) {
    const Settings s = gen.settings();
    const auto text = s.to_ron();
    ASSERT_TRUE(text) << text.error();
    const auto back = Settings::from_ron(*text);
    ASSERT_TRUE(back) << back.error() << "\n" << *text;
    ASSERT_EQ(*back, s) << *text;
    // Writing the settings again must give the same text, which also catches differences that ==
    // does not see.
    ASSERT_EQ(back->to_ron(), text);
  }
}

TEST(UserFileText, TheHeaderFollowsAnExtensionLineAndOtherwiseComesFirst) {
  // An extension line such as `#![enable(...)]` stays ahead of the header, while a bare `#!` does
  // not count as one. A newline is added at the end, so empty input gives the header and then an
  // empty line.
  const std::pair<const char*, const char*> cases[] = {
      {"#![enable(implicit_some)]\nX()", "#![enable(implicit_some)]\n// H\nX()\n"},
      {"X(a: 1)", "// H\nX(a: 1)\n"},
      {"X(\n    a: 1,\n)", "// H\nX(\n    a: 1,\n)\n"},
      {"#!\nX", "// H\n#!\nX\n"},
      {"", "// H\n\n"},
  };
  for (const auto& [printed, text] : cases)
    EXPECT_EQ(save::with_header(printed, "H"), text) << printed;
  // An empty list is written "[]".
  Settings s;
  // A list that is set but empty differs from an unset one, which would not be written.
  s.net.recent_servers.emplace();
  EXPECT_NE(s.to_ron()->find("        recent_servers: [],\n"), std::string::npos);
}

TEST(SettingsFile, IsWrittenPrivateAndReadsBack) {
  bv_base::testing::TempDir dir("settings");
  Settings s;
  s.server.password = "secret";
  const auto path = dir / "settings.ron";
  ASSERT_TRUE(write_file(path, s));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits. Mode 0600 lets the owner read and write and gives group and
  // others nothing, which matters since settings can hold a password.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), *s.to_ron());
  EXPECT_EQ(Settings::from_ron(text.str()), s);
  // The parent directory does not exist, and write_file has to report that as a failure.
  EXPECT_FALSE(write_file(dir / "missing" / "settings.ron", s));
}

}  // namespace
}  // namespace bv_shell::settings
