#include "bv_engine/engine/engine.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "bv_base/text.hpp"
#include "bv_base/user_file.hpp"
#include "bv_engine/boot/boot.hpp"
#include "bv_engine/boot/engine_setup.hpp"
#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/tick/step.hpp"
#include "bv_engine/engine/links.hpp"
#include "bv_engine/files/mods.hpp"
#include "bv_engine/session/engine_host.hpp"
#include "bv_engine/session/sender.hpp"
#include "bv_engine/session/shell_outside.hpp"
#include "bv_engine/session/session_step.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/server/hooks.hpp"
#include "bv_engine/files/userdata.hpp"
#include "bv_engine/menu/bridge.hpp"

namespace bv_engine::engine {

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The engine's default boot step: the boot sequence over the host's client glue and the
// engine's setup. The client is the host's client part, which lives as long as the host.
class EngineBoot final : public Boot {
 public:
  EngineBoot(client::Client& c, links::HostPtr ref, bool test) : client_(c), setup_(std::move(ref), test) {}
  bool run(Engine& engine, const std::vector<std::string>& args) override {
    client_.host = &engine.host;
    return boot::run(client_, setup_, args);
  }

 private:
  client::Client& client_;
  boot::EngineSetup setup_;
};

}  // namespace

tl::expected<Engine, std::string> Engine::create(const Config& config, Services services) {
  std::error_code ec;
  if (!std::filesystem::is_directory(config.assets / "missions", ec)) {
    return tl::unexpected(fmt::format(
        "{}: no game data (missions/) found; point --assets at the asset directory",
        config.assets.string()));
  }
  // The user's folder is private from its first file on, whichever part writes first, and the
  // temporary files of saves cut short by a kill go before anything reads it.
  const auto private_folder = bv_base::user_file::create_folder(config.data, bv_base::user_file::kUserFolder);
  const std::size_t stale = bv_base::user_file::remove_stale_temporaries(config.data, {"mods", "gamedata"});
  // The old game's save files are converted before anything reads the data directory.
  const userdata::Migration migration = userdata::migrate(config.data, config.assets);
  mods::Loaded loaded = mods::load(config.data);
  fs::GameFs files = fs::GameFs::with_mods(config.assets, config.data, loaded.mods);
  log::Logger logger(config.data, config.echo);
  if (!private_folder) logger.warn(fmt::format("user data: {}", private_folder.error()));
  if (stale > 0) logger.info(fmt::format("user data: removed {} temporary files of unfinished saves", stale));
  for (const std::string& message : loaded.messages) logger.info(message);
  for (const std::string& note : migration.notes) logger.info(fmt::format("user data: {}", note));
  for (const std::string& warning : migration.warnings) logger.warn(fmt::format("user data: {}", warning));
  std::unique_ptr<audio::Audio> sound = std::move(services.audio);
  if (!sound) sound = std::make_unique<audio::MixerAudio>(config.assets, config.sound);

  // The shell and the in-process rules server, linked to each other through the host, unless
  // the caller brings its own parts.
  auto self = std::make_shared<links::HostRef>();
  if (!services.parts.shell) {
    auto own = std::make_unique<shell::Shell>();
    links::wire_shell(*own, self);
    services.parts.shell = std::move(own);
  }
  // The network session, unless the caller brings its own net part: it serves remote clients
  // and the local player's in-process link, and the rules reach it and the shell through one
  // Outside. It opens no socket until the rules allow connections.
  const bool own_session = !services.parts.net;
  if (own_session) services.parts.net = session::engine_session(self);
  if (!services.parts.server) {
    std::unique_ptr<server::Outside> outside;
    if (own_session) outside = std::make_unique<session::EngineOutside>(self);
    else outside = std::make_unique<session::ShellOutside>(self);
    services.parts.server = std::make_unique<server::ServerGlue>(std::move(outside));
  }
  // The game step reaches the rules through their glue, and the network session for the
  // remote clients' moves and capture on a server and replication and prediction on a client.
  if (!services.parts.game)
    services.parts.game = std::make_unique<game::tick::GameStep>(std::make_unique<session::SessionStepHooks>());
  const bool own_client = !services.parts.client;
  host::EngineHost host(std::move(files), std::move(logger), std::move(sound),
                        std::move(services.parts));
  host.video.force_windowed = config.windowed;
  host.input.new_map(input::kGlobalMap);
  const bool test = !config.args.empty() && bv_base::text::iequals(config.args.front(), "-test");
  if (test) host.server->set_test_flag();
  // The client glue over the engine's ports, and the boot sequence over the engine's setup and
  // the host's client glue, unless the caller brings its own. The ports live in the canvas's
  // effects, which the host keeps longer than its client part.
  if (own_client) {
    auto wiring = std::make_unique<client::Wiring>(self, std::make_unique<session::SessionSender>(self));
    host.client = std::make_unique<client::Client>(host, wiring->ports());
    host.canvas.effects = std::move(wiring);
  }
  std::unique_ptr<Boot> sequence = std::move(services.boot);
  if (!sequence) {
    if (auto* glue = client::client_of(host)) {
      sequence = std::make_unique<EngineBoot>(*glue, self, test);
    } else {
      sequence = std::make_unique<Boot>();
    }
  }
  Engine engine(std::move(host), std::move(sequence), config.args);
  engine.self_ = std::move(self);
  engine.relink();
  return engine;
}

void Boot::install_menu(Engine& engine) { engine.menu = menu::bridge_for(server::glue_of(engine.host.server)); }

Engine::Engine(host::EngineHost h, std::unique_ptr<Boot> b, std::vector<std::string> a)
    : host(std::move(h)), args(std::move(a)), boot_(std::move(b)) {}

Engine::~Engine() = default;

Engine::Engine(Engine&& other) noexcept
    : host(std::move(other.host)),
      frame_time_ms(other.frame_time_ms),
      menu(std::move(other.menu)),
      tick_ms(other.tick_ms),
      args(std::move(other.args)),
      alpha(other.alpha),
      booted(other.booted),
      frontend_animates(other.frontend_animates),
      boot_(std::move(other.boot_)),
      self_(std::move(other.self_)) {
  relink();
}

void Engine::relink() {
  if (self_) self_->host = &host;
  if (auto* c = host.client.part()) c->host = &host;
}

bool Engine::boot() {
  host.log.info(fmt::format("Data directory: {}", host.fs.data_dir().string()));
  booted = boot_->run(*this, args);
  host.defs.keep_all();
  if (booted) boot_->install_menu(*this);
  return booted;
}

void Engine::fire(sched::Event kind, std::uint32_t id) {
  switch (kind) {
    case sched::Event::ServerTimer:
      host.server->fire_timer(host, id);
      break;
    case sched::Event::LightingProgress:
      host.client->lighting_progress();
      break;
    case sched::Event::SoloEnd:
      host.shell->solo_end_game(host.fs, host.log, host.canvas, host.sched.now);
      break;
  }
}

void Engine::tick() {
  const Clock::time_point begin = Clock::now();
  host.net->poll(host.log, host.start);
  host.net->deliver(host);
  host.sched.tick([this](sched::Event kind, std::uint32_t id) { fire(kind, id); });
  host.client->advance(host.sched.now);
  const Clock::time_point before_step = Clock::now();
  host.net->pre_tick(host.play, host.defs, host.log, host.client.part());
  host.game->step(host);
  const Clock::time_point after_step = Clock::now();
  if (!frontend_animates) host.client->animate(static_cast<std::uint32_t>(sched::kTickMs));
  for (const std::string& message : host.audio->update()) {
    host.log.warn(fmt::format("audio: {}", message));
  }
  host.net->flush(host.play, host.start);
  const Clock::time_point end = Clock::now();
  tick_ms = {ms_between(begin, before_step) + ms_between(after_step, end),
             ms_between(before_step, after_step)};
}

void Engine::shutdown() {
  if (booted) {
    host.log.info("Saving settings");
    host.shell->save_prefs(host.fs, host.log);
    host.net->export_bans(host.fs, host.log);
    host.audio->shutdown_driver();
    host.client->disconnect();
  }
  host.net->shutdown(host.start);
  host.audio->shutdown_driver();
}

std::vector<bv_render::sprites::Sprite> Engine::reticle_sprites() {
  auto* step = host.game.part();
  if (!step || !host.play.sim) return {};
  game::GameSim& game = *host.play.sim;
  return game.reticle_sprites(game::tick::controlled_tank(host.net, host.server, step->hooks(), game), alpha);
}

}  // namespace bv_engine::engine
