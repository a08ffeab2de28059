// The start-up script of the game: the game arguments ("-mission", "-dedicated", "-prefs" ...)
// are read, the server preferences and the graphics, input and video defaults declared, the
// user's settings loaded over them and the arguments' overrides applied; the rules server's
// random generator is seeded, the banner lines logged, and then either the dedicated server is
// launched on the chosen mission or the client is set up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_engine/client/glue.hpp"

namespace bv_engine::boot {

struct BootArgs {
  std::optional<std::string> mission;
  std::optional<std::string> game;
  std::optional<std::string> connect;
  std::vector<std::string> prefs;
  std::vector<std::pair<std::string, std::string>> sets;  // preference overrides, in order
  std::vector<std::string> errors;                         // logged at level 2
  std::vector<std::string> unknown;                        // as given
  std::optional<std::int32_t> log;
  bool help = false;
  bool dedicated = false;

  // Never fails: problems go into `errors` and `unknown`.
  static BootArgs parse(const std::vector<std::string>& args);
};

// What boot reaches besides the client's ports: the shell's settings and menus, the window's
// canvas, the mission paths and the in-process rules server's start-up settings.
class Setup {
 public:
  virtual ~Setup() = default;
  // Loads settings.ron; the error (file, line and column) when it is damaged and its defaults
  // are used instead.
  virtual std::optional<std::string> load_settings() = 0;
  virtual void apply_settings_file(std::string_view path) = 0;
  virtual void load_players() = 0;
  virtual void init_menu() = 0;
  virtual void create_canvas(std::string_view name) = 0;
  // The mission's path relative to the asset tree; none when it cannot be made one.
  virtual std::optional<std::string> game_relative(std::string_view mission) = 0;
  virtual void set_dedicated(bool on) = 0;
  virtual void set_game_mode(std::string_view code) = 0;
  virtual void launch_dedicated(std::string_view mission) = 0;
  // The rules server's test flag: the network port setting is then left alone.
  virtual bool test_flag() = 0;
};

// False when "-help" was given, and for a dedicated server whose settings file is damaged: it
// would run on defaults, that is without its password.
bool run(client::Client& c, Setup& setup, const std::vector<std::string>& args);
void init_client(client::Client& c, Setup& setup);
// Milliseconds since the Unix epoch truncated to 32 bits; 0 before the epoch.
std::uint32_t wall_clock_seed();

}  // namespace bv_engine::boot
