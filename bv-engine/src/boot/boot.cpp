/*
 * Turns the command line into a started client or dedicated server. `BootArgs::parse` just
 * collects what was asked, and `run` applies it in layers: built-in defaults, the settings file,
 * the option switches, then the files named by -prefs, each able to replace values set before it.
 * After that `run` prints the help, launches the server's mission or calls `init_client`, which
 * brings up canvas, sound, binds, players and menu before connecting to a server. Both paths work
 * on the same preferences, so the order of these steps decides which value wins.
 */
#include "bv_engine/boot/boot.hpp"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_game/rng.hpp>
#include <bv_shell/prefs.hpp>

#include "bv_engine/shell/shell.hpp"

#include "bv_engine/client/game.hpp"

namespace bv_engine::boot {

namespace {

using bv_shell::vars::VarValue;

constexpr std::string_view kProgram = "OpenBV";

// An option that takes the next argument as its value, with the error text for when no argument
// follows.
struct ValueOption {
  std::string_view name;
  std::string_view missing;
};

constexpr ValueOption kLog{"-log", "Error: Missing Command Line argument. Usage: -log <Mode: 0,1,2>"};
constexpr ValueOption kGame{"-game", "Error: Missing Command Line argument. Usage: -game <B, TB, S or TS>"};
constexpr ValueOption kPrefs{"-prefs",
                             "Error: Missing Command Line argument. Usage: -prefs <path/settings.ron>"};
constexpr ValueOption kMission{"-mission",
                               "Error: Missing Command Line argument. Usage: -mission <mission_name>"};
constexpr ValueOption kConnect{"-connect",
                               "Error: Missing Command Line argument. Usage: -connect <ip_address>"};

// Options that only set a preference.
constexpr std::pair<std::string_view, std::pair<std::string_view, std::string_view>> kSetters[] = {
    {"-opengl", {"video.display_device", "OpenGL"}},
    {"-voodoo2", {"video.display_device", "Voodoo2"}},
    {"-autovideo", {"video.display_device", ""}},
    {"-windowed", {"video.full_screen", "0"}},
    {"-fullscreen", {"video.full_screen", "1"}},
    {"-monitorone", {"video.monitor_num", "1"}},
    {"-monitortwo", {"video.monitor_num", "2"}},
    {"-automonitor", {"video.monitor_num", "0"}},
};

constexpr std::string_view kHelpLines[] = {
    "  -log <logmode>         Logging behavior",
    "  -help                  Display this help message",
    "  -fullscreen            Starts game in full screen mode",
    "  -windowed              Starts game in windowed mode",
    "  -prefs <file>          Apply a settings file (settings.ron form, or an old prefs file)",
    "  -connect <address>     Connects to a game at <address>",
    "  -dedicated             Launch dedicated server",
    "  -mission <mission>     Load the mission (optionally, supply one of",
    "                         GREEN, BLUE, or RED to cycle between mission sets)",
    "  -game                  Use specified rule set.  Values: B=Battlemode,",
    "                         TB=Team Battlemode, S=Scrum, or TS=Team Scrum)",
};

// Words that select a set of missions instead of naming a mission file; `start_mission` passes
// them on without resolving them as paths.
constexpr std::string_view kMissionSets[] = {"red", "all", "blue", "moon", "green"};

void declare(client::Client& c, std::string_view key, VarValue value) {
  c.ports.screens.prefs().declare(key, std::move(value));
}

// A server setting of the settings table, declared with its row's default.
void declare_row(client::Client& c, std::string_view key) {
  const auto& row = bv_shell::prefs::declared_pref(key);
  declare(c, row.key, shell::literal(row.fallback));
}

// Runs before the settings file is loaded, so these are the values a server has where the file
// says nothing.
void declare_server_prefs(client::Client& c) {
  declare_row(c, "server.display_on_master");
  declare(c, "server.name", VarValue::Str(fmt::format("{} Server", kProgram)));
  declare(c, "server.connection_error",
          VarValue::Str(fmt::format(
              "You do not have the correct version of {} or the game data needed to connect to "
              "this server, please contact the server operator to obtain the latest version of "
              "this game.",
              kProgram)));
  declare_row(c, "server.port");
  declare_row(c, "server.password");
  declare_row(c, "server.max_players");
  declare(c, "server.flood_protection_enabled", VarValue::Int(1));
  declare(c, "server.max_chat_len", VarValue::Int(120));
  declare(c, "server.max_bots", VarValue::Int(6));
  declare_row(c, "server.replace_bots");
  struct Bot {
    std::string_view tank, name, team;
  };
  constexpr Bot kBots[] = {
      {"GoldHeavyTank", "Hum [Bot]", "GreenTeam"},   {"SilverMediumTank", "Vov [Bot]", "GreenTeam"},
      {"BronzeLightTank", "Mal [Bot]", "GreenTeam"}, {"GoldLightTank", "Ri [Bot]", "BlueTeam"},
      {"SilverMediumTank", "Gul [Bot]", "BlueTeam"}, {"BronzeHeavyTank", "Gum [Bot]", "BlueTeam"},
  };
  // Each bot takes three keys that share its index: i = 3 gives server.bot.3 "GoldLightTank",
  // server.bot_name.3 "Ri [Bot]" and server.bot_team.3 "BlueTeam". The table's six rows match the
  // default of server.max_bots.
  for (std::size_t i = 0; i < std::size(kBots); ++i) {
    declare(c, fmt::format("server.bot.{}", i), VarValue::Str(std::string(kBots[i].tank)));
    declare(c, fmt::format("server.bot_name.{}", i), VarValue::Str(std::string(kBots[i].name)));
    declare(c, fmt::format("server.bot_team.{}", i), VarValue::Str(std::string(kBots[i].team)));
  }
}

// The graphics, input and video defaults the settings file is loaded over (the settings table
// marks them).
void set_start_prefs(client::Client& c) {
  for (const auto& row : bv_shell::prefs::pref_table()) {
    // `start` is a set of flags; rows without the kAtBoot bit are left alone here.
    if (row.start & bv_shell::prefs::kAtBoot) c.ports.screens.set_pref_val(row.key, shell::literal(row.fallback));
  }
}

std::string start_mission(Setup& setup, const std::string& mission) {
  for (std::string_view set : kMissionSets) {
    // The comparison ignores case but the text is returned as typed, so "Blue" stays "Blue".
    if (bv_base::text::iequals(mission, set)) return mission;
  }
  // A mission that has no path relative to the game is passed on unchanged, so it is up to the
  // launch to accept or refuse it.
  return setup.game_relative(mission).value_or(mission);
}

void audio_report(client::Client& c) {
  log::Logger& log = c.host->log;
  audio::Audio& sound = *c.host->audio;
  // The driver is stopped first so that the report starts from a known state; it comes back just
  // when audio.driver names "OpenAL", in any case. With another value the output stays down, yet
  // the queries below are still made.
  sound.shutdown_driver();
  const std::string driver = c.ports.screens.prefs().get("audio.driver");
  log.info("");
  log.info("OpenAL Driver Init:");
  log.info(driver);
  if (bv_base::text::iequals(driver, "OpenAL") && !sound.init_driver()) {
    log.error("   Failed to initialize driver.");
  }
  log.info(fmt::format("   Vendor: {}", sound.al_string("AL_VENDOR")));
  log.info(fmt::format("   Version: {}", sound.al_string("AL_VERSION")));
  log.info(fmt::format("   Renderer: {}", sound.al_string("AL_RENDERER")));
  log.info(fmt::format("   Extensions: {}", sound.al_string("AL_EXTENSIONS")));
}

void volumes(client::Client& c) {
  const bv_shell::prefs::PrefValues& prefs = c.ports.screens.prefs().values();
  audio::Audio& sound = *c.host->audio;
  sound.listener_f(1, bv_base::convert::to_f32(prefs.master_gain));
  // Channels count from 1 up to and including kMixerChannels, and the same number indexes
  // `channel_gains`, so entry 0 is not sent as a channel.
  for (std::uint32_t channel = 1; channel <= bv_shell::prefs::kMixerChannels; ++channel)
    sound.set_channel_volume(channel, bv_base::convert::to_f32(prefs.channel_gains[channel]));
  c.host->log.info("");
}

}  // namespace

// Does not stop at a bad argument: missing values go to `errors` and unrecognised options to
// `unknown`, and `run` logs both later. Options match in any case, while values keep their
// spelling. -test and -console are accepted without effect so that they are not reported as
// unknown.
BootArgs BootArgs::parse(const std::vector<std::string>& args) {
  BootArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string option = bv_base::text::ascii_lower(args[i]);
    // The value of an option that takes one: the next argument as it stands.
    const auto value = [&](const ValueOption& o) -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        out.errors.emplace_back(o.missing);
        return std::nullopt;
      }
      // Moves the loop's index past the value, so it is not parsed as an option itself. Whatever
      // follows is taken, even another option: in "-mission -windowed" the mission is "-windowed"
      // and the window mode is not changed.
      return args[++i];
    };
    if (option == kLog.name) {
      if (const auto v = value(kLog)) {
        const std::int32_t n = bv_base::legacy::atoi(*v);
        // Any mode but 0 is raised by 4: "-log 1" gives 5, "-log 2" gives 6 and "-log 0" stays 0.
        // The sum is done unsigned because a signed overflow would be undefined; 2147483647 wraps
        // to -2147483645.
        out.log = n != 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 4u) : 0;
      }
    } else if (option == "-help") {
      out.help = true;
    } else if (option == "-test" || option == "-console") {
    } else if (option == kGame.name) {
      if (const auto v = value(kGame)) {
        const std::string code = bv_base::text::ascii_lower(*v);
        if (code != "b" && code != "s" && code != "tb" && code != "ts") {
          out.errors.emplace_back(
              "Error:  -game argument must be B, TB, S, or TS (for Battlemode, Team Battlemode, "
              "Scrum, or Team Scrum).");
        }
        out.game = *v;
      }
    } else if (option == kPrefs.name) {
      // Files add up in the order given, whereas a repeated -mission or -connect keeps the last
      // value.
      if (const auto v = value(kPrefs)) out.prefs.push_back(*v);
    } else if (option == "-nosound") {
      out.errors.emplace_back("no support yet");
    } else if (option == kMission.name) {
      if (const auto v = value(kMission)) out.mission = *v;
    } else if (option == kConnect.name) {
      if (const auto v = value(kConnect)) out.connect = *v;
    } else if (option == "-dedicated") {
      out.dedicated = true;
    } else {
      bool matched = false;
      for (const auto& [name, set] : kSetters) {
        if (option == name) {
          // Kept in command-line order and applied in that order, so "-windowed -fullscreen" ends
          // with video.full_screen at "1".
          out.sets.emplace_back(std::string(set.first), std::string(set.second));
          matched = true;
          break;
        }
      }
      // Stored as typed rather than lowercased, so the error shows the user's own spelling.
      if (!matched) out.unknown.push_back(args[i]);
    }
  }
  return out;
}

// Milliseconds since the system clock's epoch, cut to their low 32 bits: 4294967301 ms gives 5,
// and the value comes round again after about 49.7 days. A clock set before the epoch gives 0.
std::uint32_t wall_clock_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0u : static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

// False tells the caller not to go on: after -help, or when a dedicated server's settings are
// damaged. Argument errors and unknown options are logged but do not change the result.
bool run(client::Client& c, Setup& setup, const std::vector<std::string>& args) {
  log::Logger& log = c.host->log;
  const BootArgs parsed = BootArgs::parse(args);
  // Set before anything below logs, so that the whole boot follows the requested mode.
  log.mode = parsed.log.value_or(0);
  client::game::client_defaults(c);
  declare_server_prefs(c);
  set_start_prefs(c);
  // The defaults must already be declared at this point, since the file is loaded over them. A
  // client with damaged settings carries on.
  if (const auto damaged = setup.load_settings(); damaged && parsed.dedicated) {
    // A dedicated server never runs on defaults in place of damaged settings: it would run
    // without its password.
    log.error(*damaged);
    return false;
  }
  c.ports.screens.prefs().add_default_masters();
  auto& prefs = c.ports.screens.prefs();
  c.ports.screens.set_pref_val("video.resolution", VarValue::Str(prefs.get("video.shell_resolution")));
  for (const auto& [key, value] : parsed.sets) {
    c.ports.screens.set_pref_val(key, VarValue::Str(value));
  }
  // Comes after the switches, so a settings file named with -prefs can override -windowed or
  // -opengl wherever they stand on the command line.
  for (const std::string& file : parsed.prefs) setup.apply_settings_file(file);
  if (parsed.dedicated) setup.set_dedicated(true);
  if (parsed.mission) c.glue.start_mission = start_mission(setup, *parsed.mission);
  if (parsed.game) setup.set_game_mode(*parsed.game);
  if (parsed.connect) c.glue.connect_address = *parsed.connect;
  for (const std::string& error : parsed.errors) log.error(error);
  if (parsed.help) {
    std::string help = fmt::format("{} command line options:\n", kProgram);
    for (std::string_view line : kHelpLines) {
      help += line;
      help += '\n';
    }
    // The whole help text goes out as one entry. Neither server nor client is started on this
    // path, although the preferences above have been applied.
    log.error(help);
  } else {
    log.info("--------- Initializing MOD: Common ---------");
    bv_game::rng::EngineRng rng;
    rng.set_seed(static_cast<std::int32_t>(wall_clock_seed()));
    // The host gets the generator's state after seeding, not the clock value itself.
    c.host->rng = static_cast<std::uint32_t>(rng.state());
    log.info(fmt::format("--------- Initializing MOD: {} ---------", kProgram));
    log.info(fmt::format("\n--------- Initializing {}: Server ---------", kProgram));
    if (parsed.dedicated) {
      log.info("\n--------- Starting Dedicated Server ---------");
      setup.set_dedicated(true);
      // Without a mission nothing is launched, but that is no failure: `run` still returns true.
      if (c.glue.start_mission.empty()) {
        log.info("No mission specified (use -mission filename)");
      } else {
        setup.launch_dedicated(c.glue.start_mission);
      }
    } else {
      init_client(c, setup);
    }
  }
  for (const std::string& unknown : parsed.unknown) {
    log.error(fmt::format("%Error: Unkown command line argument: {}", unknown));
  }
  return !parsed.help;
}

// Brings up the client in a fixed order: canvas, sound, binds, players, network port, menu and
// then the connection.
void init_client(client::Client& c, Setup& setup) {
  log::Logger& log = c.host->log;
  log.info(fmt::format("--------- Initializing {}: Client ---------", kProgram));
  setup.set_dedicated(false);
  auto& prefs = c.ports.screens.prefs();
  // Copied again although `run` did so earlier, because a -prefs file may have changed
  // video.shell_resolution since. It has to be done before the canvas is created.
  c.ports.screens.set_pref_val("video.resolution", VarValue::Str(prefs.get("video.shell_resolution")));
  setup.create_canvas(kProgram);
  c.glue.screenshot_count = 0.0f;
  c.glue.capture_follows_cursor = true;
  // The capture follows the cursor from here on. The shell's screens change the content without
  // the cursor rule, so the cursor may never come on before the first play screen: the pointer
  // flag starts as the hidden cursor says, or that play screen would never capture the mouse.
  c.host->canvas.pointer_capture = !c.host->canvas.cursor_on;
  audio_report(c);
  // Follows the driver restart in `audio_report`, so the stored gains are sent to the driver that
  // will be playing.
  volumes(c);
  client::game::declare_client_file(c, "interface");
  c.glue.lives_hud = true;
  c.glue.music = true;
  client::game::declare_client_file(c, "music");
  client::game::init_binds(c);
  setup.load_players();
  // Chosen before any connection is made below; with the test flag set, the port is left as it is.
  if (!setup.test_flag()) c.ports.net.use_any_port();
  setup.init_menu();
  if (!c.glue.connect_address.empty()) {
    // `prefs` is a reference, so player.name is read as it stands after `load_players` and
    // `init_menu`, not as it was on entry.
    c.ports.net.connect_to(c.glue.connect_address, prefs.get("player.name"));
  }
}

}  // namespace bv_engine::boot
