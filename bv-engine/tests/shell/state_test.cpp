/*
 * Checks the shell's random seed, its settings and its save files. Settings are merged into the
 * preferences from settings.ron or from a file named on the command line; apply_engine_settings
 * then passes them on to link, audio and video and writes them out. A data file written after the
 * Rig was built is found only once the file system is built again, so tests that load one replace
 * rig.host->fs first. Rig records calls in rig.trace and messages in rig.log().
 */
#include <gtest/gtest.h>

#include <bv_shell/settings.hpp>

#include "shell/fixture.hpp"

namespace bv_engine::shell {
namespace {

using shell_test::Rig;
using shell_test::Trace;
using Lines = std::vector<std::string>;

TEST(ShellSeed, IsOddAndOneBefore1970) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    std::uint32_t seed;
  };
  // The time in nanoseconds is cut to 32 bits and its lowest bit is set. For 5 s and 2 ns that is
  // 5000000002, less 4294967296 gives 705032706, and the set bit makes 705032707. Times before
  // 1970 give 1.
  for (const Case& k : {Case{-1, 999'999'999, 1}, Case{0, 0, 1}, Case{0, 6, 7},
                        Case{1, 0, 1'000'000'001}, Case{5, 2, 705'032'707}}) {
    EXPECT_EQ(Shell::seed_of(k.seconds, k.nanos), k.seed) << k.seconds << "." << k.nanos;
  }
  // A default shell picks its own seed, so this checks that it is odd and not which number it is.
  EXPECT_EQ(Shell().seed % 2, 1u);
}

TEST(ShellSettings, LoadMergesOverTheDeclaredDefaults) {
  Rig rig;
  bv_shell::prefs::Prefs saved;
  saved.set("player.name", "Rook");
  saved.set("video.max_fps", "90");
  test_files::put(rig.data() / "settings.ron", *saved.settings().to_ron());
  // The file system indexed the data directory when it was built: index it again.
  rig.host->fs = fs::GameFs::with_mods(rig.host->fs.root(), rig.data(), {});
  auto& prefs = rig.shell().prefs;
  // The file names another player, so this value has to give way, while the music volume, which
  // was not set in the saved preferences, has to stay at 0.5.
  prefs.set("player.name", "Default");
  prefs.set("audio.music_volume", "0.5");
  load_settings(rig.shell(), rig.host->fs, rig.host->log);
  EXPECT_EQ(prefs.get("player.name"), "Rook");
  EXPECT_EQ(prefs.get("video.max_fps"), "90");
  EXPECT_EQ(prefs.get("audio.music_volume"), "0.5");
}

TEST(ShellSettings, FileFromTheCommandLine) {
  // The old script holds é as the single byte E9, and the preference must come out as UTF-8, the
  // two bytes C3 A9. The names are translated too: $pref::Video::maxFps becomes video.max_fps.
  Rig rig(shell_test::Files{{"prefs/old.cs", "$pref::Player::Name = \"Ren\xE9\";\n$pref::Video::maxFps = 60;\n"}});
  // A settings file that lies outside the game file system.
  bv_shell::prefs::Prefs ron;
  ron.set("player.team", "blue");
  test_files::put(rig.dir() / "elsewhere.ron", *ron.settings().to_ron());
  auto& prefs = rig.shell().prefs;
  prefs.set("player.team", "red");
  // Not set in the file loaded next, so it shows that a settings file is merged and does not
  // replace everything.
  prefs.set("input.invert_mouse", "1");

  // The file system was not built again after this file was written, so the file has to be reached
  // by its full path.
  apply_settings_file(rig.shell(), rig.host->fs, rig.host->log, (rig.dir() / "elsewhere.ron").string());
  EXPECT_EQ(prefs.get("player.team"), "blue");
  EXPECT_EQ(prefs.get("input.invert_mouse"), "1");

  apply_settings_file(rig.shell(), rig.host->fs, rig.host->log, "prefs/old.cs");
  EXPECT_EQ(prefs.get("player.name"), "Ren\xC3\xA9");
  EXPECT_EQ(prefs.get("video.max_fps"), "60");

  // A copy of all the variables, to prove that a missing file changes none of them.
  const auto before = prefs.vars();
  apply_settings_file(rig.shell(), rig.host->fs, rig.host->log, "prefs/none.cs");
  // This is the whole log, so the two successful loads above wrote nothing to it.
  EXPECT_EQ(rig.log(), (Lines{"E Missing file: prefs/none.cs"}));
  EXPECT_EQ(prefs.vars(), before);
}

TEST(ShellSettings, WriteFailureIsLoggedAndTheGameGoesOn) {
  Rig rig({}, /*data_writable=*/false);
  rig.shell().prefs.set("video.sim_resolution", "1024 768 32");
  apply_engine_settings(rig.shell(), *rig.host->audio, rig.host->video, rig.host->fs, rig.host->log);
  const auto log = rig.log();
  // The failed save gives one error, and the resolution is applied all the same.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("E saves: write settings.ron: ")) << log[0];
  EXPECT_EQ(rig.host->video.video_width, 1024u);
  EXPECT_EQ(rig.host->video.video_height, 768u);
}

TEST(ShellSettings, ApplyEngineSettings) {
  struct Case {
    const char* detail;
    Trace expected_detail;
  };
  // Whole detail levels are passed on, so 2.0 arrives as 2, while 1.5 makes no call at all.
  const std::vector<Case> cases = {{"2.0", {"link.detail 2"}},
                                   {"0", {"link.detail 0"}},
                                   {"1.5", {}},
                                   {"high", {"link.detail 0"}}};  // a text reads as 0
  for (const Case& k : cases) {
    Rig rig;
    auto& prefs = rig.shell().prefs;
    prefs.set("video.detail_level", k.detail);
    prefs.set("audio.music_volume", "0.25");
    prefs.set("audio.sound_volume", "0.5");
    prefs.set("audio.master_volume", "0.75");
    prefs.set("video.sim_resolution", "1280 720 32");
    // Leads to the fullscreen check below; the size comes from sim_resolution, which is also
    // copied to video.resolution.
    prefs.set("video.window_mode", "2");
    prefs.set("video.disable_vertical_sync", "1");
    // Starts switched on so that the preference has something to switch off.
    rig.host->video.vsync = true;
    apply_engine_settings(rig.shell(), *rig.host->audio, rig.host->video, rig.host->fs, rig.host->log);
    Trace expected = k.expected_detail;
    // The volumes follow the detail call in a fixed order: music on channel 4, sound on channel 2,
    // then the master volume on the listener. Three different values make a swap visible.
    for (const char* line : {"audio.channel 4 0.25", "audio.channel 2 0.5", "audio.listener_f 1 0.75"})
      expected.push_back(line);
    EXPECT_EQ(rig.trace, expected) << k.detail;
    EXPECT_FALSE(rig.host->video.vsync);
    EXPECT_TRUE(rig.host->video.fullscreen);
    EXPECT_EQ(rig.host->video.video_width, 1280u);
    EXPECT_EQ(prefs.get("video.resolution"), "1280 720 32");
    EXPECT_TRUE(std::filesystem::exists(rig.data() / "settings.ron"));
  }
}

// A detail table that changes the volumes cannot change what is applied.
TEST(ShellSettings, VolumesComeFromTheCopyTakenOnEntry) {
  // Changes the music volume from inside the detail call, in the middle of applying the settings.
  // If the volumes were read after that call, channel 4 would get 1 and not 0.25.
  class Loud final : public Link {
   public:
    void declare_detail(bv_shell::prefs::Prefs& prefs, std::uint8_t) override {
      prefs.set("audio.music_volume", "1");
    }
  };
  Rig rig;
  rig.shell().link = std::make_unique<Loud>();
  // A whole level is needed here, because a value such as 1.5 would skip the detail call and Loud
  // would never run.
  rig.shell().prefs.set("video.detail_level", "1");
  rig.shell().prefs.set("audio.music_volume", "0.25");
  apply_engine_settings(rig.shell(), *rig.host->audio, rig.host->video, rig.host->fs, rig.host->log);
  ASSERT_FALSE(rig.trace.empty());
  // The replaced link records nothing, so the first line in the trace is the audio call.
  EXPECT_EQ(rig.trace[0], "audio.channel 4 0.25");
}

TEST(ShellSettings, Literal) {
  struct Case {
    const char* text;
    VarValue value;
  };
  // Digits with an optional plus give an Int up to 2147483647. Above that, up to 4294967295, the
  // digits stay text without the plus; a float would round that last number to 4294967296. Larger
  // and negative numbers become a Float, even -7, and inf becomes 0. A leading space, a double
  // sign or a hex prefix leaves the text unchanged.
  const std::vector<Case> cases = {
      {"7", VarValue::Int(7)},
      {"+7", VarValue::Int(7)},
      {"00042", VarValue::Int(42)},
      {"2147483647", VarValue::Int(2147483647)},
      // Whole numbers above the signed range keep their exact text.
      {"3000000000", VarValue::Str("3000000000")},
      {"+4294967295", VarValue::Str("4294967295")},
      {"4294967296", VarValue::Float(4294967296.0f)},
      {"-7", VarValue::Float(-7.0f)},
      {"7.5", VarValue::Float(7.5f)},
      {"1e3", VarValue::Float(1000.0f)},
      {"inf", VarValue::Float(0.0f)},
      {"abc", VarValue::Str("abc")},
      {"", VarValue::Str("")},
      {"0x10", VarValue::Str("0x10")},
      {" 7", VarValue::Str(" 7")},
      {"++7", VarValue::Str("++7")},
  };
  for (const Case& k : cases) EXPECT_EQ(literal(k.text), k.value) << '"' << k.text << '"';
}

TEST(ShellSaves, PlayerRecordUnscramblesAStatistic) {
  Rig rig;
  auto& shell = rig.shell();
  ASSERT_TRUE(shell.players.create("Rook", shell.prefs));
  // Bait is created last and is the one the games below are recorded for; Rook stays without any.
  ASSERT_TRUE(shell.players.create("Bait", shell.prefs));
  shell.players.record_mp_game(3, 1);
  shell.players.record_mp_game(2, 1);
  EXPECT_EQ(player_record(rig.shell(), "Bait", "cmissions"), "2");
  // The ratio is kept as two sums, not divided: 3 + 2 and 1 + 1 give "5 2".
  EXPECT_EQ(player_record(rig.shell(), "Bait", "cratio"), "5 2");
  // A player without games, an unknown player and an unknown statistic all give the same three
  // dashes, so a caller cannot tell them apart.
  EXPECT_EQ(player_record(rig.shell(), "Rook", "cmissions"), "---");
  EXPECT_EQ(player_record(rig.shell(), "Nobody", "cmissions"), "---");
  EXPECT_EQ(player_record(rig.shell(), "Bait", "nothing"), "---");
}

TEST(ShellSaves, LoadPlayersReplacesEvenWithWarnings) {
  Rig rig;
  bv_shell::players::Players players;
  bv_shell::prefs::Prefs prefs;
  ASSERT_TRUE(players.create("Rook", prefs));
  test_files::put(rig.data() / "players.ron", *bv_shell::save::save_players_text(players));
  // The list is cut off in the middle, so this file cannot be parsed, while players.ron beside it
  // is sound.
  test_files::put(rig.data() / "hiscores.ron", "HiScoresFile(entries: [oops");
  rig.host->fs = fs::GameFs::with_mods(rig.host->fs.root(), rig.data(), {});
  load_players(rig.shell(), rig.host->fs, rig.host->log);
  EXPECT_EQ(rig.shell().players.name(0), "Rook");
  const auto log = rig.log();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("W saves: hiscores.ron")) << log.back();
  // The damaged file is kept beside the first save over it.
  write_printed(rig.shell(), rig.host->fs, rig.host->log, "hiscores.ron",
                bv_shell::save::save_hiscores_text(rig.shell().hiscores));
  EXPECT_EQ(test_files::contents(rig.data() / "hiscores.ron.bad"), "HiScoresFile(entries: [oops");
  EXPECT_NE(test_files::contents(rig.data() / "hiscores.ron").find("HiScoresFile"),
            std::string::npos);
}

TEST(ShellSaves, ReportLines) {
  Rig rig;
  bv_shell::save::LoadReport report;
  // Two old files that went into one new file; the log joins their names with a plus sign.
  report.imported.push_back({{"prefs.cs", "serverPrefs.cs"}, "settings.ron"});
  report.warnings.push_back("players.ron: bad");
  log_report(rig.host->log, report);
  // Imports are logged as information, ahead of the warnings.
  EXPECT_EQ(rig.log(),
            (Lines{"I saves: imported prefs.cs + serverPrefs.cs into settings.ron (the old file "
                   "stays as a backup)",
                   "W saves: players.ron: bad"}));
}

}  // namespace
}  // namespace bv_engine::shell
