// The engine host: everything the game keeps while it runs (file system, log, video fields,
// audio, definitions and game data, the scheduler, the rules server's random state and the
// request flags through which the menus, the window and the launcher talk to each other).
//
// The network session, the client side, the rules-server glue, the shell and the live game are
// reached through the narrow interfaces below; each has a null implementation that does nothing,
// which the host uses for any part it is not given. Where the host was given the engine's own
// part, a typed handle reaches it for the modules that use more than its role.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <bv_assets/data/defs/defset.hpp>
#include <bv_gameplay/data.hpp>

#include "bv_engine/audio/audio.hpp"
#include "bv_engine/host/canvas.hpp"
#include "bv_engine/files/fs.hpp"
#include "bv_engine/game/sim.hpp"
#include "bv_engine/input/input.hpp"
#include "bv_engine/logging/log.hpp"
#include "bv_engine/host/sched.hpp"

// The engine's own parts, known here by name only.
namespace bv_engine::session {
class Session;
}
namespace bv_engine::client {
class Client;
}
namespace bv_engine::server {
class ServerGlue;
}
namespace bv_engine::shell {
class Shell;
}
namespace bv_engine::game::tick {
class GameStep;
}

namespace bv_engine::host {

class EngineHost;

// The host's start time, from which the session's clock counts.
using StartTime = std::chrono::steady_clock::time_point;

// The network facade and session: sockets, remotes, replication and the ban list. Each step
// takes the host parts it uses; delivery hands the client's messages to the loading and the game
// over the whole host.
class NetSession {
 public:
  virtual ~NetSession() = default;
  virtual void poll(log::Logger&, StartTime) {}
  virtual void deliver(EngineHost&) {}
  // Before the game step: the client's replication over the live game, with the definitions,
  // the log and the engine's client glue (none without one).
  virtual void pre_tick(game::Play&, const bv_assets::data::defs::DefSet&, log::Logger&, client::Client*) {}
  virtual void flush(const game::Play&, StartTime) {}
  virtual void shutdown(StartTime) {}
  // Writes the ban list to "banlist.ron".
  virtual void export_bans(fs::GameFs&, log::Logger&) {}
  // The local address ("address:port") of the server endpoint; none when not listening.
  virtual std::optional<std::string> server_address() { return std::nullopt; }
};

// The client state and the client glue. The engine's own client works in the host it was made
// for, which the engine keeps pointing at the host's place.
class ClientSide {
 public:
  virtual ~ClientSide() = default;
  virtual void advance(std::uint64_t /*now*/) {}
  virtual void animate(std::uint32_t /*ms*/) {}
  virtual void lighting_progress() {}
  virtual void disconnect() {}
};

// The slot of the in-process rules server.
class ServerSide {
 public:
  virtual ~ServerSide() = default;
  // Fires a rules-server timer: the server is taken out of its slot, given the host's random
  // state, called with the host's bridge and put back. An absent server does nothing.
  virtual void fire_timer(EngineHost&, std::uint32_t /*id*/) {}
  // The test flag: the server then leaves the network port setting alone.
  virtual void set_test_flag() {}
};

// The shell: preferences and the solo campaign.
class ShellSide {
 public:
  virtual ~ShellSide() = default;
  // Saves the preferences to the user data directory of `files`.
  virtual void save_prefs(fs::GameFs&, log::Logger&) {}
  // Ends a solo game: the run is scored and saved through `files`, and the canvas shows the
  // game-over screen at the game clock's `now`.
  virtual void solo_end_game(fs::GameFs& /*files*/, log::Logger&, canvas::Canvas&, std::uint64_t /*now*/) {}
};

// The live game's fixed step.
class GameSide {
 public:
  virtual ~GameSide() = default;
  virtual void step(EngineHost&) {}
};

// One part of the host (or of another owner): the role its steps call and, when the part given
// is the engine's own `Concrete` one, a typed handle to it. A test may give a bare role (a fake);
// the handle is then empty, as it is for the null form.
template <typename Role, typename Concrete>
class Part {
 public:
  Part() = default;
  template <typename P>
    requires std::derived_from<P, Role>
  Part(std::unique_ptr<P> part) {  // implicit: a part is given as its owner
    if constexpr (std::is_same_v<P, Concrete>) concrete_ = part.get();
    role_ = std::move(part);
  }
  Part(Part&& other) noexcept
      : role_(std::move(other.role_)), concrete_(std::exchange(other.concrete_, nullptr)) {}
  Part& operator=(Part&& other) noexcept {
    role_ = std::move(other.role_);
    concrete_ = std::exchange(other.concrete_, nullptr);
    return *this;
  }
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;
  ~Part() = default;

  explicit operator bool() const { return role_ != nullptr; }
  Role* operator->() const { return role_.get(); }
  Role& operator*() const { return *role_; }
  Role* get() const { return role_.get(); }
  // The engine's own part behind the role; none for a fake or the null form.
  Concrete* part() const { return concrete_; }

 private:
  std::unique_ptr<Role> role_;
  Concrete* concrete_ = nullptr;
};

using NetPart = Part<NetSession, session::Session>;
using ClientPart = Part<ClientSide, client::Client>;
using ServerPart = Part<ServerSide, server::ServerGlue>;
using ShellPart = Part<ShellSide, shell::Shell>;
using GamePart = Part<GameSide, game::tick::GameStep>;

// The parts of the host that other modules supply; an absent one is a null implementation.
struct Parts {
  NetPart net;
  ClientPart client;
  ServerPart server;
  ShellPart shell;
  GamePart game;
};

struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const DisplayMode&) const = default;
};

// The video fields the game window applies on its next frame.
struct Video {
  std::string video_title = "OpenBV";
  std::vector<DisplayMode> display_modes;
  DisplayMode desktop_size{1920, 1080};
  std::uint32_t video_width = 800;
  std::uint32_t video_height = 600;
  std::uint32_t video_depth = 32;
  bool fullscreen = false;
  bool video_changed = false;
  bool force_windowed = false;
  bool vsync = true;
};

// The rules server's random state until the boot sequence reseeds it.
inline constexpr std::uint32_t kInitialRng = 1376312589;

class EngineHost {
 public:
  // Takes ownership of the file system, the log and the audio object. Never fails.
  EngineHost(fs::GameFs files, log::Logger logger, std::unique_ptr<audio::Audio> sound,
             Parts parts = {});

  fs::GameFs fs;
  log::Logger log;
  std::string platform = "windows";
  Video video;
  canvas::Canvas canvas;
  std::unique_ptr<audio::Audio> audio;
  NetPart net;
  ClientPart client;
  ServerPart server;
  ShellPart shell;
  GamePart game;
  bv_assets::data::defs::DefSet defs;
  bv_gameplay::data::GameData data;
  std::vector<bv_gameplay::data::WeaponEntry> weapons;
  sched::Scheduler sched;
  StartTime start;
  bool release = true;
  std::uint32_t rng = kInitialRng;
  bool quit = false;
  bool reimport_requested = false;
  bool restart_requested = false;
  bool scene_dirty = false;
  bool debug = false;
  // Stamps the missions as they are loaded (the loaded one is in `play`).
  std::uint32_t mission_counter = 0;
  game::Play play;      // the live game and its mission
  input::Input input;   // the input action maps
};

}  // namespace bv_engine::host
