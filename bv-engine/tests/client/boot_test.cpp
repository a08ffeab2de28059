/*
 * Tests how the command line is turned into boot options and how a boot acts on them.
 * BootArgs::parse is checked by itself first, on its values, errors and unknown words. The Boot
 * tests then call run with the Fixture's client and a FakeSetup, whose trace keeps the setup steps
 * in call order. Comparing whole traces therefore checks both which steps ran and their sequence,
 * while the log, network and audio recordings of the Fixture show the rest. A boot that stops
 * early is seen as a false result and a trace that ends after load_settings.
 */
#include "bv_engine/boot/boot.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace bv_engine::boot {
namespace {

using client::testing::Fixture;
using client::testing::Trace;
using bv_shell::vars::VarValue;
using host::kInitialRng;

// Stands in for the program's side of the boot. Each step that changes something appends one line
// to the trace, while the queries game_relative and test_flag leave none, so a test cannot tell
// from the trace whether they were asked.
struct FakeSetup final : Setup {
  std::optional<std::string> load_settings() override {
    // The load is recorded before the damage text is returned, so a trace shows it even when the
    // boot stops there. An empty damage means the settings were read without trouble.
    trace.push_back("load_settings");
    return damage;
  }
  void apply_settings_file(std::string_view p) override { trace.push_back(fmt::format("apply {}", p)); }
  void load_players() override { trace.push_back("load_players"); }
  void init_menu() override { trace.push_back("init_menu"); }
  void create_canvas(std::string_view n) override { trace.push_back(fmt::format("canvas {}", n)); }
  std::optional<std::string> game_relative(std::string_view m) override {
    // The name "bad" plays a mission that cannot be resolved. Other names get a path without any
    // look at the disk, so "arena" gives "missions/arena.ron" though no such file exists.
    if (m == "bad") return std::nullopt;
    return fmt::format("missions/{}.ron", m);
  }
  void set_dedicated(bool on) override { trace.push_back(fmt::format("dedicated {}", on)); }
  void set_game_mode(std::string_view c) override { trace.push_back(fmt::format("game {}", c)); }
  void launch_dedicated(std::string_view m) override { trace.push_back(fmt::format("launch {}", m)); }
  bool test_flag() override { return test; }
  bool test = false;
  std::optional<std::string> damage;
  Trace trace;
};

// Option names match in either case, as -LOG and -Mission show, while their values keep the
// spelling they were given. A repeated -mission replaces the earlier one, but repeated -prefs are
// collected in order.
TEST(BootArgs, ParsesEveryOption) {
  const auto a = BootArgs::parse({"-LOG", "1", "-Mission", "Arena", "-mission", "Moon", "-game",
                                  "tb", "-connect", "Host:1", "-prefs", "a.ron", "-prefs", "b.ron",
                                  "-windowed", "-FULLSCREEN", "-opengl", "-voodoo2", "-autovideo",
                                  "-monitorone", "-monitortwo", "-automonitor", "-dedicated",
                                  "-test", "-console", "-help", "-bogus", "x"});
  // The stored level is not the number typed: "-LOG 1" is kept as 5, and LogValues below covers
  // the other inputs.
  EXPECT_EQ(a.log, 5);
  EXPECT_EQ(a.mission, "Moon");
  EXPECT_EQ(a.game, "tb");
  EXPECT_EQ(a.connect, "Host:1");
  EXPECT_EQ(a.prefs, (std::vector<std::string>{"a.ron", "b.ron"}));
  // The video and monitor switches become preference writes in command line order, with no
  // merging. -windowed followed by -FULLSCREEN leaves both entries for video.full_screen, "0" and
  // then "1", so the order of this list carries meaning.
  EXPECT_EQ(a.sets, (std::vector<std::pair<std::string, std::string>>{
                        {"video.full_screen", "0"},
                        {"video.full_screen", "1"},
                        {"video.display_device", "OpenGL"},
                        {"video.display_device", "Voodoo2"},
                        {"video.display_device", ""},
                        {"video.monitor_num", "1"},
                        {"video.monitor_num", "2"},
                        {"video.monitor_num", "0"},
                    }));
  EXPECT_TRUE(a.dedicated);
  EXPECT_TRUE(a.help);
  EXPECT_TRUE(a.errors.empty());
  // An unknown option does not swallow the word after it, so "-bogus" and "x" are reported as two
  // unknown arguments.
  EXPECT_EQ(a.unknown, (std::vector<std::string>{"-bogus", "x"}));
}

// A nonzero number is stored with 4 added: -1 gives 3, 2 gives 6. Zero stays 0, and so does "abc",
// which has no digits to read. In " +1x" the leading space and plus sign are accepted and the tail
// is ignored, so it reads as 1 and gives 5.
TEST(BootArgs, LogValues) {
  const struct {
    const char* value;
    std::int32_t log;
  } cases[] = {{"0", 0}, {"-1", 3}, {"2", 6}, {"abc", 0}, {" +1x", 5}};
  for (const auto& c : cases) EXPECT_EQ(BootArgs::parse({"-log", c.value}).log, c.log) << c.value;
}

// Each option stands last on the line, so no value follows it. The result must be exactly one
// error and no unknown argument, which keeps a known option with a missing value apart from a
// misspelt one.
TEST(BootArgs, MissingValuesAndBadGameCodes) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"-log"}, "Error: Missing Command Line argument. Usage: -log <Mode: 0,1,2>"},
      {{"-game"}, "Error: Missing Command Line argument. Usage: -game <B, TB, S or TS>"},
      {{"-prefs"}, "Error: Missing Command Line argument. Usage: -prefs <path/settings.ron>"},
      {{"-mission"}, "Error: Missing Command Line argument. Usage: -mission <mission_name>"},
      {{"-connect"}, "Error: Missing Command Line argument. Usage: -connect <ip_address>"},
      {{"-game", "X"},
       "Error:  -game argument must be B, TB, S, or TS (for Battlemode, Team Battlemode, Scrum, "
       "or Team Scrum)."},
      {{"-nosound"}, "no support yet"},
  };
  for (const auto& c : cases) {
    const auto a = BootArgs::parse(c.args);
    EXPECT_EQ(a.errors, (std::vector<std::string>{c.error})) << c.args[0];
    EXPECT_TRUE(a.unknown.empty());
  }
  // A bad game code is reported but still stored, so a caller that cares must look at errors and
  // not at whether game is set.
  EXPECT_EQ(BootArgs::parse({"-game", "X"}).game, "X");
  // A value is taken as it stands, even when it looks like an option.
  EXPECT_EQ(BootArgs::parse({"-mission", "-dedicated"}).mission, "-dedicated");
  // The word was consumed as the mission's value, so it must not switch on the dedicated mode as
  // well.
  EXPECT_FALSE(BootArgs::parse({"-mission", "-dedicated"}).dedicated);
}

// Follows a full client start with one option of several kinds. The mission is not launched here:
// it is left in the client glue as start_mission, and the setup trace holds no launch step.
TEST(Boot, ClientStartInOrder) {
  Fixture f;
  FakeSetup setup;
  f.host.release = true;
  f.host.platform = "linux";
  f.screens.store.set("video.shell_resolution", "1024 768 32");
  EXPECT_TRUE(run(f.client, setup,
                  {"-windowed", "-prefs", "p.ron", "-connect", "10.0.0.1", "-mission", "GREEN", "-x"}));
  // The settings come before the -prefs file, so that file can override them, and both are in
  // place before the canvas is created.
  EXPECT_EQ(setup.trace, (std::vector<std::string>{"load_settings", "apply p.ron", "dedicated false",
                                                   "canvas OpenBV", "load_players", "init_menu"}));
  // The port is opened before the connection is tried; the trace would show the two the other way
  // round if the order changed.
  EXPECT_EQ(f.net.trace, (std::vector<std::string>{"net.use_any_port", "net.connect_to 10.0.0.1 Bait"}));
  EXPECT_EQ(f.client.glue.start_mission, "GREEN");
  EXPECT_TRUE(f.client.glue.music);
  EXPECT_TRUE(f.client.glue.lives_hud);
  EXPECT_TRUE(f.client.glue.capture_follows_cursor);
  auto& p = f.screens.store;
  // client_defaults declared the shell resolution after the test set it.
  EXPECT_EQ(p.get("video.resolution"), "800 600 32");
  EXPECT_EQ(p.get("video.full_screen"), "0");
  // These compare typed values and not text, so a default stored as the string "0.7" in place of a
  // float would fail here.
  EXPECT_EQ(*p.value("graphics.bloom"), VarValue::Float(0.7f));
  EXPECT_EQ(*p.value("graphics.hdr"), VarValue::Int(1));
  EXPECT_EQ(p.get("server.bot_name.5"), "Gum [Bot]");
  EXPECT_EQ(*p.value("server.port"), VarValue::Int(28000));
  // The server's defaults as a fresh start stores them, and as the getters read them.
  EXPECT_EQ(*p.value("server.max_players"), VarValue::Int(10));
  EXPECT_EQ(p.server_max_players(), 10u);
  EXPECT_EQ(p.get("server.display_on_master"), "Always");
  EXPECT_EQ(*p.value("server.password"), VarValue::Str(""));
  // A started client no longer has the initial random state, in contrast to the help test below,
  // where it must be untouched.
  EXPECT_NE(f.host.rng, kInitialRng);
  const auto lines = f.log_lines();
  const std::vector<std::string> banner{
      "--------- Initializing MOD: Common ---------",
      "--------- Initializing MOD: OpenBV ---------",
      "\n--------- Initializing OpenBV: Server ---------",
      "--------- Initializing OpenBV: Client ---------",
      "",
      "OpenAL Driver Init:",
      "OpenAL",
      "   Vendor: <AL_VENDOR>",
      "   Version: <AL_VERSION>",
      "   Renderer: <AL_RENDERER>",
      "   Extensions: <AL_EXTENSIONS>",
      "",
  };
  // Guards the two uses below: with fewer lines, the range taken from the front would run past the
  // end of the vector. The extra one leaves room for the error line after the banner.
  ASSERT_GE(lines.size(), banner.size() + 1);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(banner.size())), banner);
  EXPECT_EQ(lines.back(), "%Error: Unkown command line argument: -x");
  // The driver is shut down before it is started, even on a first boot.
  EXPECT_EQ(f.audio_trace.at(0), "audio.shutdown_driver");
  EXPECT_EQ(f.audio_trace.at(1), "audio.init_driver");
}

// A -mission without its value counts as no mission. The boot still succeeds, with both the parse
// error and the missing mission in the log, and the trace has no launch step.
TEST(Boot, DedicatedWithoutMissionLaunchesNothing) {
  Fixture f;
  FakeSetup setup;
  EXPECT_TRUE(run(f.client, setup, {"-dedicated", "-mission"}));
  EXPECT_EQ(setup.trace, (std::vector<std::string>{"load_settings", "dedicated true", "dedicated true"}));
  EXPECT_TRUE(f.logged("No mission specified (use -mission filename)"));
  EXPECT_TRUE(f.logged("Error: Missing Command Line argument. Usage: -mission <mission_name>"));
  EXPECT_TRUE(f.net.trace.empty());
}

// Damaged settings stop a dedicated server before it launches anything (it would run without
// its password); the windowed game goes on with the defaults.
TEST(Boot, DamagedSettingsStopADedicatedServerOnly) {
  {
    Fixture f;
    FakeSetup setup;
    setup.damage = "settings.ron: 3:9: expected ')'";
    EXPECT_FALSE(run(f.client, setup, {"-dedicated", "-mission", "arena"}));
    EXPECT_EQ(setup.trace, (std::vector<std::string>{"load_settings"}));
    EXPECT_TRUE(f.logged("settings.ron: 3:9: expected ')'"));
  }
  Fixture f;
  FakeSetup setup;
  setup.damage = "settings.ron: 3:9: expected ')'";
  EXPECT_TRUE(run(f.client, setup, {}));
  EXPECT_NE(std::find(setup.trace.begin(), setup.trace.end(), "load_players"), setup.trace.end());
}

// An unresolved mission is launched under the name as typed, as "bad" shows. "Moon" is also
// expected unchanged although the fake would answer "missions/Moon.ron", so the launch does not
// take that answer for each name. The game mode must be set before the launch.
TEST(Boot, DedicatedLaunchesTheMissionPath) {
  const struct {
    const char* mission;
    const char* launched;
  } cases[] = {{"arena", "missions/arena.ron"}, {"bad", "bad"}, {"Moon", "Moon"}};
  for (const auto& c : cases) {
    Fixture f;
    FakeSetup setup;
    run(f.client, setup, {"-dedicated", "-mission", c.mission, "-game", "TS"});
    EXPECT_EQ(setup.trace, (std::vector<std::string>{"load_settings", "dedicated true", "game TS",
                                                     "dedicated true",
                                                     fmt::format("launch {}", c.launched)}));
  }
}

// Help makes run return false after the settings are loaded, with no canvas, menu or player step.
// The whole option text is one log entry with line breaks inside it, which is why two lines are
// expected in total.
TEST(Boot, HelpSkipsTheStartButReportsUnknownArguments) {
  Fixture f;
  FakeSetup setup;
  EXPECT_FALSE(run(f.client, setup, {"-help", "-what"}));
  EXPECT_EQ(setup.trace, (std::vector<std::string>{"load_settings"}));
  const auto lines = f.log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("OpenBV command line options:\n  -log <logmode>         Logging behavior\n"));
  EXPECT_TRUE(lines[0].ends_with("TB=Team Battlemode, S=Scrum, or TS=Team Scrum)\n"));
  EXPECT_EQ(lines[1], "%Error: Unkown command line argument: -what");
  EXPECT_EQ(f.host.rng, kInitialRng);
}

// With the test flag set, the client start does not ask for a port, so the network trace stays
// empty. The audio driver is made to fail in the same run, which must show up as a log line.
TEST(Boot, TestFlagKeepsThePortAndAFailedDriverIsLogged) {
  Fixture f;
  FakeSetup setup;
  setup.test = true;
  f.audio().driver_ok = false;
  run(f.client, setup, {});
  EXPECT_TRUE(f.net.trace.empty());
  EXPECT_TRUE(f.logged("   Failed to initialize driver."));
}

}  // namespace
}  // namespace bv_engine::boot
