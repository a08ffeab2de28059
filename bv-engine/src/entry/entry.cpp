#include "bv_engine/entry/entry.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "bv_assets/layout.hpp"
#include "bv_base/user_file.hpp"
#include "bv_engine/console/stop.hpp"
#include "bv_engine/logging/crash.hpp"
#include "bv_engine/entry/dedicated.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_engine/files/fs.hpp"
#include "bv_engine/setup/gamedata.hpp"
#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/desktop/update.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/server/mission_exec.hpp"
#include "bv_engine/window/event_loop.hpp"
#include "bv_engine/window/launcher.hpp"
#include "bv_master/master.hpp"

namespace openbv {
namespace {

using bv_engine::window::env_set;

struct EngineRun {
  const Args* args = nullptr;
  std::optional<std::string> fatal;  // the message that ends the program with status 1
};

void* engine_main(void* arg) {
  auto* job = static_cast<EngineRun*>(arg);
  ::pthread_setname_np(::pthread_self(), "engine");
  try {
    const auto result = run(*job->args);
    if (!result) job->fatal = result.error();
  } catch (const std::exception& e) {
    bv_engine::crash::panic(e.what());
    job->fatal = "the game crashed: " + bv_engine::crash::first_panic().value_or(e.what());
  } catch (...) {
    bv_engine::crash::panic("(no message)");
    const auto first = bv_engine::crash::first_panic();
    job->fatal = first ? "the game crashed: " + *first : std::string("engine thread panicked");
  }
  return nullptr;
}

}  // namespace

std::string no_game_data_message(const std::filesystem::path& assets) {
  return fmt::format(
      "{}: no game data. Import it from your Brimvale installation with `openbv --import DIR` "
      "(docs/import.md)",
      assets.string());
}

std::optional<std::string> data_folder_problem(const std::filesystem::path& data) {
  // Private, whatever the umask: it holds the server password, logs and ban lists.
  if (auto made = bv_base::user_file::create_folder(data, bv_base::user_file::kUserFolder); !made) {
    // The folder's error ends with the system's reason.
    const std::string& error = made.error();
    const auto reason = error.rfind(": ");
    return fmt::format("cannot create the data folder {}: {}", data.string(),
                       reason == std::string::npos ? error : error.substr(reason + 2));
  }
  // Settings, bans and logs are written there: a file is made and removed to prove it.
  const std::filesystem::path probe = data / fmt::format(".write-test-{}", ::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return fmt::format("cannot write to the data folder {}: {}", data.string(), std::strerror(errno));
  const bool written = ::write(fd, "\n", 1) == 1;
  const int write_errno = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  if (!written)
    return fmt::format("cannot write to the data folder {}: {}", data.string(), std::strerror(write_errno));
  return std::nullopt;
}

tl::expected<void, std::string> run(const Args& args) {
  if (std::getenv("BV_PRINT_ENGINE_THREAD")) {
    char name[32] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
      name[0] = '?', name[1] = '\0';
    std::fprintf(stderr, "engine thread: %s\n", name);
  }
  if (args.master) {
    bv_master::MasterConfig config;
    config.port = args.port.value_or(bv_master::kDefaultPort);
    config.stats_port = args.stats_port;
    config.stats_user = args.stats_user;
    config.stats_address = args.stats_address;
    const auto result = bv_master::run(config);
    if (!result) return tl::unexpected("master server: " + result.error());
    return {};
  }
  const auto target = bv_engine::gamedata::target_for(args.config.assets, args.assets_given);
  if (args.import) return run_import(args, target);

  // The windowed game needs a display before anything else starts: without one it stops here.
  std::optional<bv_engine::window::DisplayHold> display;
  if (!args.dedicated) {
    auto opened = bv_engine::window::DisplayHold::open();
    if (!opened) return tl::unexpected(std::move(opened.error()));
    display.emplace(std::move(*opened));
    bv_engine::update::start();
  }
  bv_engine::console::install_stop_handler();

  if (auto problem = data_folder_problem(args.config.data)) return tl::unexpected(std::move(*problem));
  const auto& assets = args.config.assets;
  const bool present = bv_engine::gamedata::present(assets);
  if (!present && args.dedicated) return tl::unexpected(no_game_data_message(assets));
  if (present && bv_engine::gamedata::stale(assets)) {
    bv_engine::gamedata::refresh_ours(assets);
    if (args.dedicated)
      std::fprintf(stderr,
                   "note: %s was imported by another version; run `openbv --import DIR` to refresh it\n",
                   assets.string().c_str());
  }
  if (args.dedicated) {
    auto engine = boot_engine(args, assets);
    if (!engine) return tl::unexpected(engine.error());
    return run_dedicated(*engine, args.server_mission.value_or(""));
  }

  // One window for the first-run setup screens and the game: without game data the setup comes
  // first and a finished import boots the game in the same window.
  const auto boot = [&args](const std::filesystem::path& folder) { return window_app(args, folder); };
  std::unique_ptr<bv_engine::launcher::Launcher> launcher;
  if (present) {
    auto app = window_app(args, assets);
    if (!app) return tl::unexpected(app.error());
    launcher = bv_engine::launcher::Launcher::game(std::move(*app), target, boot);
  } else {
    launcher = bv_engine::launcher::Launcher::first_run(assets, target, boot);
  }
  const auto ran = bv_engine::launcher::run(*launcher);
  if (!ran) return ran;
  if (auto* app = launcher->app()) {
    if (!app->engine().host.quit) app->engine().shutdown();
    bv_engine::crash::exit_started();
  }
  return {};
}

tl::expected<void, std::string> load_mission(const Args& args, bv_engine::engine::Engine& engine,
                                             const std::filesystem::path& assets) {
  if (!args.mission) return {};
  const auto path = bv_engine::mission::game_relative(assets, *args.mission);
  if (!path) return tl::unexpected(path.error());
  return bv_engine::mission::load_dev_mission(engine.host, *path);
}

tl::expected<void, std::string> start_mission(const Args& args, bv_engine::engine::Engine& engine,
                                              const std::filesystem::path& assets) {
  const auto* client = bv_engine::client::client_of(engine.host);
  if (!client) return {};
  std::string mission = client->glue.start_mission;
  if (args.mission) {
    auto path = bv_engine::mission::game_relative(assets, *args.mission);
    if (!path) return tl::unexpected(path.error());
    mission = std::move(*path);
  }
  if (mission.empty()) return {};
  auto& shell = bv_engine::shell::of(engine.host.shell);
  // A game needs a player to play it: a first start names one before the game starts.
  if (shell.players.count() == 0 && engine.menu) {
    engine.menu->start_after_player = std::move(mission);
    return {};
  }
  bv_engine::shell::launch_local(shell, engine.host.canvas, engine.host.sched.now, mission);
  return {};
}

tl::expected<std::unique_ptr<bv_engine::app::App>, std::string> window_app(const Args& args,
                                                                            const std::filesystem::path& assets) {
  auto engine = boot_engine(args, assets);
  if (!engine) return tl::unexpected(engine.error());
  // "--mission" with "--debug" shows the map's scene alone, from the development camera.
  const bool dev_view = args.mission && args.debug;
  const auto started = dev_view ? load_mission(args, *engine, assets) : start_mission(args, *engine, assets);
  if (!started) return tl::unexpected(started.error());
  return std::make_unique<bv_engine::app::App>(std::move(*engine), assets, dev_view);
}

tl::expected<bv_engine::engine::Engine, std::string> boot_engine(const Args& args,
                                                                 const std::filesystem::path& assets) {
  auto config = args.config;
  config.assets = assets;
  auto engine = bv_engine::engine::Engine::create(config);
  if (!engine) return tl::unexpected(engine.error());
  auto& host = engine->host;
  host.debug = args.debug;
  // The listen-port override and the statistics interval belong to the network session.
  if (auto* session = bv_engine::session::session_of(host.net)) {
    if (args.port) session->ports[0] = *args.port;
    if (args.net_stats) session->stats_every = bv_net::time::Duration::from_secs(5);
  }
  if (!engine->boot()) {
    // The boot's own error names the cause (a damaged settings file: its line and column).
    for (auto line = host.log.lines().rbegin(); line != host.log.lines().rend(); ++line)
      if (line->first == bv_engine::log::Level::Error) return tl::unexpected(line->second);
    return tl::unexpected(std::string("the boot sequence failed (see the console log)"));
  }
  if (auto* shell = host.shell.part()) {
    if (args.master_server) bv_engine::shell::set_pref(*shell, "net.master_server", *args.master_server);
    if (args.port_mapping) bv_engine::shell::set_pref(*shell, "net.port_mapping", "1");
  }
  return engine;
}

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  bv_engine::crash::set_command_line(words);
  bv_engine::crash::install(bv_engine::fs::default_data_dir());
  words.erase(words.begin(), words.begin() + (words.empty() ? 0 : 1));
  const auto parsed = parse_args(words, default_args(bv_assets::layout::default_dir(),
                                                     bv_engine::fs::default_data_dir(),
                                                     env_set("BV_ASSETS")));
  if (const auto* stop = std::get_if<ParseStop>(&parsed)) {
    std::fprintf(stderr, "%s\n", stop->message.c_str());
    return 2;
  }
  const Args& args = std::get<Args>(parsed);
  bv_engine::crash::install(args.config.data);
  // The dialog only for the windowed game started from the desktop, not for a development run.
  const bool dialog = !args.dedicated && !args.master && !args.import && !::isatty(2) &&
                      !bv_assets::layout::development_run();

  // The modes that turn interrupts into an orderly quit wait for them on a thread of their own:
  // every other thread must have them blocked, so they are blocked before any thread starts.
  if (!args.master && !args.import) bv_engine::console::block_stop_signals();
  // The window and sound library must leave the interrupts to us.
  ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);

  EngineRun job;
  job.args = &args;
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, 32u * 1024 * 1024);
  pthread_t thread;
  const int rc = ::pthread_create(&thread, &attr, engine_main, &job);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    job.fatal = fmt::format("cannot start the engine thread: {}", std::strerror(rc));
  } else {
    ::pthread_join(thread, nullptr);
  }
  if (!job.fatal) return 0;
  bv_engine::crash::fatal(*job.fatal, dialog);
  return 1;
}

}  // namespace openbv
