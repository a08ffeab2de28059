// The engine: one running game. Built from the entry's configuration, booted with the game
// arguments, ticked in fixed 32 ms steps by the dedicated loop or the frame driver, and shut
// down at the end. All game-side state lives in its host; the engine adds the boot arguments
// and the per-frame values.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include <bv_render/sprites.hpp>

#include "bv_engine/host/host.hpp"
#include "bv_engine/engine/links.hpp"

namespace bv_engine::menu {
class MenuBridge;
}

namespace bv_engine::engine {

struct Config {
  std::filesystem::path assets;  // the asset tree; must hold the folder "missions"
  std::filesystem::path data;    // the user's data directory
  std::vector<std::string> args; // game arguments ("-mission", "-dedicated", ...)
  bool sound = true;             // false for "--no-sound" and the dedicated server
  bool echo = true;              // false for "--quiet"
  bool windowed = false;         // "--windowed": never open full screen
};

class Engine;

// The boot sequence and the menu install, supplied by their modules; the null form runs no
// steps (so it runs to its end) and installs the menu bridge.
class Boot {
 public:
  virtual ~Boot() = default;
  // Runs the boot sequence over the game arguments; false when it stopped early.
  virtual bool run(Engine&, const std::vector<std::string>& /*args*/) { return true; }
  virtual void install_menu(Engine& engine);
};

// What the engine is built with besides its configuration: the host's parts, the boot
// sequence and, for tests, an audio object in place of the mixer's.
struct Services {
  host::Parts parts;
  std::unique_ptr<Boot> boot;
  std::unique_ptr<audio::Audio> audio;
};

class Engine {
 public:
  // Fails only when the asset tree has no "missions" folder; nothing is touched then.
  [[nodiscard]] static tl::expected<Engine, std::string> create(const Config& config, Services services = {});
  // A moved engine points its parts' links at the host's new place.
  Engine(Engine&& other) noexcept;
  Engine& operator=(Engine&&) = delete;
  ~Engine();

  // Logs the data directory, runs the boot sequence, marks the definitions declared so far as
  // the boot definitions and installs the menu when the sequence ran to its end.
  bool boot();
  // One 32 ms step: receive, deliver, timed events, client state, game step, HUD animation,
  // audio, send.
  void tick();
  // Saves the settings and the ban list and disconnects when the boot ran to its end; always
  // shuts the network session and the audio driver down.
  void shutdown();

  // The render sprites of the controlled tank's trajectory preview at the frame's `alpha`;
  // empty without a game or a controlled tank.
  std::vector<bv_render::sprites::Sprite> reticle_sprites();

  host::EngineHost host;
  std::optional<double> frame_time_ms;  // set by the frame driver
  std::unique_ptr<menu::MenuBridge> menu;  // installed by a boot that ran to its end
  std::array<double, 2> tick_ms{0.0, 0.0};  // the last tick: everything else, the game step
  std::vector<std::string> args;
  float alpha = 1.0f;  // interpolation between the last two ticks
  bool booted = false;
  bool frontend_animates = false;  // the frame driver animates the HUD per frame

 private:
  Engine(host::EngineHost h, std::unique_ptr<Boot> b, std::vector<std::string> a);
  // Points the links between the parts, and the engine's own client, at the host's place.
  void relink();
  void fire(sched::Event kind, std::uint32_t id);

  std::unique_ptr<Boot> boot_;
  links::HostPtr self_ = std::make_shared<links::HostRef>();
};

}  // namespace bv_engine::engine
