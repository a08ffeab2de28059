/*
 * Tests the import of settings, bans and names from the old game's scripts. parse reads text line
 * by line, turns each variable name into a new key through key, and types the value; import_prefs
 * runs this over the client and server scripts and adds one derived setting. import_banlist picks
 * ban calls out of a script and adds them to an existing list. The tests move from whole lines to
 * the naming helpers and back to whole scripts. Expected key spellings matter, since they are what
 * the new settings are stored under.
 */
#include "bv_shell/legacy.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <bv_base/text.hpp>

#include "bv_shell/banlist.hpp"

namespace bv_shell::legacy {
namespace {

using vars::VarValue;

// An old script as the game wrote it: ISO 8859-1 bytes with CRLF line ends, read the way the
// loader reads it (Latin-1 to UTF-8).
std::string script(std::initializer_list<std::string_view> latin1_lines) {
  std::string bytes;
  for (const auto line : latin1_lines) {
    bytes += line;
    bytes += "\r\n";
  }
  // Converts after joining, so a test line can hold raw bytes such as E9 and reach the parser as
  // C3 A9.
  return bv_base::text::latin1(bytes);
}

struct LineCase {
  std::string_view line;  // ISO 8859-1
  std::string_view key;
  VarValue value;
};

TEST(LegacyParse, ReadsOneAssignmentPerLine) {
  // Quotes decide the type first: "60" in quotes stays text. Without them a whole number that fits
  // 32 bits becomes Int, and other numbers become Float, including 99999999999 and a lone plus,
  // which reads as 0. Anything else, such as 1.0.2 or 800 600 32, is text. The lowest Int is
  // written as -2147483647 - 1 because 2147483648 is no int literal in C++.
  const LineCase cases[] = {
      {R"($pref::Player::Name = "Bait";)", "player.name", VarValue::Str("Bait")},
      {R"($PREF::PLAYER::NAME="Bait";)", "player.name", VarValue::Str("Bait")},
      {"$pref::Player::Name = \"Ren\xE9\";", "player.name", VarValue::Str("Ren\xC3\xA9")},
      {"$pref::Video::maxFps = 60;", "video.max_fps", VarValue::Int(60)},
      {"$pref::Video::maxFps = -2147483648;", "video.max_fps", VarValue::Int(-2147483647 - 1)},
      {"$pref::Video::maxFps = 60.5;", "video.max_fps", VarValue::Float(60.5f)},
      {R"($pref::Video::maxFps = "60";)", "video.max_fps", VarValue::Str("60")},
      {"$pref::Video::maxFps = 1e2;", "video.max_fps", VarValue::Float(100.0f)},
      {"$pref::Video::maxFps = -.5;;", "video.max_fps", VarValue::Float(-0.5f)},
      {"$pref::Video::maxFps = +;", "video.max_fps", VarValue::Float(0.0f)},
      {"$pref::Video::maxFps = 99999999999;", "video.max_fps", VarValue::Float(99999999999.0f)},
      {"$pref::Video::maxFps = ;", "video.max_fps", VarValue::Str("")},
      {"$pref::Video::maxFps =", "video.max_fps", VarValue::Str("")},
      {"$pref::Video::resolution = 800 600 32;", "video.resolution", VarValue::Str("800 600 32")},
      {"$pref::Video::fullScreen = true ;", "video.full_screen", VarValue::Str("true")},
      {"$pref::Net::MasterServer = 1.0.2;", "net.master_server", VarValue::Str("1.0.2")},
      // Quoted values: escapes resolved, an escaped quote does not close, an unclosed quote
      // runs to the end of the line, text after the closing quote is ignored.
      {R"($pref::Player::Name = "a\"b";)", "player.name", VarValue::Str("a\"b")},
      {R"($pref::Player::Name = "abc)", "player.name", VarValue::Str("abc")},
      {R"($pref::Player::Name = "abc" junk "x";)", "player.name", VarValue::Str("abc")},
      {R"($pref::Player::Name = "tab\there";)", "player.name", VarValue::Str("tab\there")},
      {"  $pref::Host::Minutes   =   15  ;  ", "host.minutes", VarValue::Int(15)},
      {"$pref::Server::BotName3 = \"Rook\";", "server.bot_name.3", VarValue::Str("Rook")},
      {"$pref::Audio::channelVolume7 = 0.4;", "audio.channel_volume.7", VarValue::Float(0.4f)},
      {"$pref::Audio::channelVolume2 = 0.8;", "audio.sound_volume", VarValue::Float(0.8f)},
      {"$bvProgress::hsName0 = \"Ann\";", "progress.hsName0", VarValue::Str("Ann")},
      {"$playerList::count = 2;", "players.count", VarValue::Int(2)},
      {"$solohi::score4 = \"0A1B\";", "hiscores.score4", VarValue::Str("0A1B")},
  };
  for (const auto& c : cases) {
    // One line per parse, so that no case can replace the entry of another.
    const auto vars = parse(script({c.line}));
    ASSERT_EQ(vars.size(), 1u) << c.line;
    // Reading the entry itself checks the exact letters of the key, including the capitals kept in
    // progress.hsName0; a lookup by key would ignore their case.
    EXPECT_EQ(vars.entries()[0].first, c.key) << c.line;
    EXPECT_EQ(vars.entries()[0].second, c.value) << c.line;
  }
}

TEST(LegacyParse, SkipsWhatIsNoAssignmentOfAKnownName) {
  // An assignment must start its line, so one inside a comment or a function body is not picked
  // up. The others lack the equals sign, have a name with a dash or an empty part, or begin with a
  // prefix that is not known.
  const std::string_view skipped[] = {
      "// $pref::Player::Name = \"x\";",
      "function foo() { $pref::Player::Name = \"x\"; }",
      "exec(\"prefs.cs\");",
      "$pref::Player::Name \"x\";",
      "$pref::Graphics::bad-name = 1;",
      "$pref::::x = 1;",
      "$pref:: = 1;",
      "$someGlobal = 1;",
      "$playerList:: = 1;",
      "",
      "   ",
  };
  for (const auto line : skipped) EXPECT_TRUE(parse(script({line})).empty()) << line;
}

TEST(LegacyParse, LaterAssignmentReplacesInPlace) {
  const auto vars = parse(script({
      R"($pref::Host::Mission = "first";)",
      "$pref::Video::maxFps = 30;",
      R"($PREF::host::MISSION = "second";)",
  }));
  ASSERT_EQ(vars.size(), 2u);
  // Both spellings map to host.mission, so the third line changes the first entry and the order
  // stays as it was.
  EXPECT_EQ(vars.entries()[0].first, "host.mission");
  EXPECT_EQ(vars.entries()[0].second, VarValue::Str("second"));
  EXPECT_EQ(vars.entries()[1].first, "video.max_fps");
}

TEST(LegacyParse, LastLineWithoutLineFeedAndBareCarriageReturns) {
  // Plain line feeds work as well as CRLF, and the text after the last one still counts as a line.
  const auto vars = parse("$pref::Host::Mode = 2;\n$pref::Host::Minutes = 10;");
  EXPECT_EQ(vars.get("host.mode"), "2");
  EXPECT_EQ(vars.get("host.minutes"), "10");
  EXPECT_TRUE(parse("").empty());
}

TEST(LegacyKey, NamesFamiliesAndTheGeneralRule) {
  // Known names have fixed keys that the general rule would not give: MAXFPS still becomes
  // max_fps, and OpenALFrequency becomes openal_frequency where snake gives open_al_frequency.
  // Some sections are renamed, such as TS to shapes. An unknown section moves under misc with its
  // name in front, as in misc.foo_bar_baz, and further parts are joined by underscores. A number
  // is split off only when it directly follows a family name and ends it: Bot12 gives bot.12, but
  // Bot1a gives bot1a.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"$pref::Video::disableVerticalSync", "video.disable_vertical_sync"},
      {"$pref::OpenGL::disableARBTextureCompression", "opengl.disable_arb_texture_compression"},
      {"$Pref::Server::MinHealthPacks", "server.min_health_packs"},
      {"$PREF::VIDEO::MAXFPS", "video.max_fps"},
      {"$pref::Unix::OpenALFrequency", "unix.openal_frequency"},
      {"$pref::OpenGL::force16BitTexture", "opengl.force_16bit_texture"},
      {"$pref::TS::skipRenderDLs", "shapes.skip_render_dls"},
      {"$pref::TS::ShadowDetail", "shapes.shadow_detail"},
      {"$pref::sceneLighting::cacheSize", "lighting.cache_size"},
      {"$pref::Video::SafeModeOn", "video.safe_mode_on"},
      {"$pref::Video::only16", "video.only16"},
      {"$pref::Master0", "net.master0"},
      {"$pref::Player::tankSelection", "player.tank"},
      {"$pref::OpenGL::newSetting", "opengl.new_setting"},
      {"$pref::Something", "misc.something"},
      {"$pref::Foo::barBaz", "misc.foo_bar_baz"},
      {"$pref::Video::a::bC", "video.a_b_c"},
      {"$pref::Server::BotName", "server.bot_name"},
      {"$pref::Server::BotNameX", "server.bot_name_x"},
      {"$pref::Server::Bot12", "server.bot.12"},
      {"$pref::server::botteam0", "server.bot_team.0"},
      {"$pref::Server::Bot", "server.bot"},
      {"$pref::Server::Bot1a", "server.bot1a"},
      {"$pref::Audio::channelVolume", "audio.channel_volume"},
      {"$PLAYERLIST::Name0", "players.Name0"},
      {"$pref::Video::max-fps", std::nullopt},
      {"$pref::Video::", std::nullopt},
      {"$pref::", std::nullopt},
      {"$other::Video::maxFps", std::nullopt},
      {"pref::Video::maxFps", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    // Held in a local so that the view made from it on the next line stays valid during the
    // comparison.
    const auto k = key(name);
    EXPECT_EQ(k ? std::optional<std::string_view>(*k) : std::nullopt, expected) << name;
  }
}

TEST(LegacySnake, SplitsWordsAtCapitals) {
  // A capital starts a new word after a small letter or a digit. In a run of capitals the last one
  // starts a word if a small letter follows, so ARBTexture splits into arb and texture while HUD
  // stays whole. A digit after a letter does not split, and an existing underscore is not doubled.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"maxFps", "max_fps"},
      {"disableARBTextureCompression", "disable_arb_texture_compression"},
      {"OpenALFrequency", "open_al_frequency"},
      {"force16BitTexture", "force16_bit_texture"},
      {"SafeModeOn", "safe_mode_on"},
      {"only16", "only16"},
      {"HUD", "hud"},
      {"_Abc", "_abc"},
      {"", ""},
  };
  for (const auto& [word, expected] : cases) EXPECT_EQ(snake(word), expected) << word;
}

TEST(LegacyStripCi, GivesTheRestInAnyCase) {
  EXPECT_EQ(strip_ci("$Pref::x", "$pref::"), "x");
  // A full match leaves an empty rest, which differs from the nullopt of a text that does not
  // start with the prefix. Callers need that to tell an empty name from a foreign one.
  EXPECT_EQ(strip_ci("$pref::", "$PREF::"), "");
  EXPECT_EQ(strip_ci("$pre", "$pref::"), std::nullopt);
}

TEST(LegacyImportPrefs, ServerOverClientAndDerivedSensitivity) {
  const auto client = script({
      R"($pref::Player::Name = "Bait";)",
      R"($Pref::Server::Name = "client side";)",
      "$pref::Input::LinkMouseSensitivity = 2;",
  });
  const auto server = script({R"($Pref::Server::Name = "server side";)"});
  const auto merged = import_prefs(client, server);
  // Three settings from the scripts, with server.name counted once, plus the derived mouse
  // sensitivity.
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged.get("player.name"), "Bait");
  // The server's value takes over the client's entry in place, so the position is still the
  // client's.
  EXPECT_EQ(merged.entries()[1].first, "server.name");
  EXPECT_EQ(merged.get("server.name"), "server side");
  // The cases fit 0.25 + 0.75 * link with link held between 0 and 1. Here 2 counts as 1 and gives
  // 1, stored as text.
  EXPECT_EQ(*merged.find("input.mouse_sensitivity"), VarValue::Str("1"));

  // 0.5 gives 0.25 + 0.375 = 0.625. Negative links count as 0, and so does text that is no number;
  // quotes around a number make no difference.
  const std::pair<std::string_view, std::string_view> links[] = {
      {"0.5", "0.625"}, {"0", "0.25"}, {"-3", "0.25"}, {"\"0.5\"", "0.625"}, {"\"x\"", "0.25"}};
  for (const auto& [link, sensitivity] : links) {
    const auto vars = import_prefs(
        script({"$pref::Input::LinkMouseSensitivity = " + std::string(link) + ";"}), "");
    EXPECT_EQ(vars.get("input.mouse_sensitivity"), sensitivity) << link;
  }

  const auto kept = import_prefs(script({"$pref::Input::LinkMouseSensitivity = 0;",
                                         "$pref::Input::mouseSensitivity = 0.9;"}),
                                 "");
  // A sensitivity set in the script is kept with its own type; without that, the link of 0 would
  // have given 0.25.
  EXPECT_EQ(*kept.find("input.mouse_sensitivity"), VarValue::Float(0.9f));
  // Without a link value nothing is derived, so empty scripts add no entry.
  EXPECT_TRUE(import_prefs("", "").empty());
}

}  // namespace
}  // namespace bv_shell::legacy

namespace bv_shell::legacy {
namespace {

TEST(LegacyImportBanlist, AddsTheExactCallFormOnly) {
  banlist::BanList list;
  // Has the guid and IP of the first script line but another time, so the import must replace it
  // and not add a second ban.
  list.add({"2001", "10.0.0.5", 1});
  // Spaces around the arguments are accepted, and the address loses its prefix and port. The
  // remaining lines each break the form in one way: a fifth value, a time that is no number, no
  // closing semicolon, other letter case, another function, or no arguments. They are skipped
  // without stopping the import.
  import_banlist(list, script({
      R"(BanList::addAbsolute("2001", "IP:10.0.0.5:28000", 1700000000);)",
      R"(  BanList::addAbsolute( "7" ,"IP:[::1]:28000", -3 );  )",
      R"(BanList::addAbsolute("8", "IP:1.2.3.4:1", 5, 6);)",
      R"(BanList::addAbsolute("9", "IP:1.2.3.4:1", later);)",
      R"(BanList::addAbsolute("9", "IP:1.2.3.4:1", 5))",
      R"(banlist::addabsolute("9", "IP:1.2.3.4:1", 5);)",
      R"(BanList::add("9", "IP:1.2.3.4:1", 5);)",
      "BanList::addAbsolute();",
  }));
  const banlist::BanList expected{{{"2001", "10.0.0.5", 1700000000}, {"7", "::1", -3}}};
  EXPECT_EQ(list, expected);
}

}  // namespace
}  // namespace bv_shell::legacy
