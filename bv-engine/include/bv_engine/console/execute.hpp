// Running the dedicated server's console commands. Each command reads or steers the game through
// `Session`, a narrow view of the engine (rules server, preferences, log, quit flag, network
// session, game files), so the command table is tested against a fake. `Console` drains the
// line reader once per loop of the dedicated server and prints the replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bv_shell/prefs.hpp>

#include "bv_engine/console/reader.hpp"

namespace bv_engine::console {

using ClientId = std::uint32_t;

// What the status lines show of the server as a whole.
struct ServerSummary {
  std::string name;                   // "server.name"
  std::optional<std::string> address; // the listening socket, "address:port"
  bool password = false;
  std::string mission;       // the rules server's current mission path
  std::string map;           // the map name of the server description
  std::string mission_type;
  std::uint32_t players = 0;  // the players, bots not counted
  std::uint32_t max_players = 0;
  std::uint32_t bots = 0;
};

// A connection's address and its ping (ms) and loss (%), when known.
struct ConnDetail {
  std::optional<std::string> address;
  std::optional<double> ping_ms;
  std::optional<double> loss_pct;
};

class Session {
 public:
  virtual ~Session() = default;

  // --- engine: preferences, log, quit flag
  virtual bv_shell::prefs::Prefs& prefs() = 0;
  virtual void log_info(std::string_view text) = 0;
  // Whether the log echoes its lines to standard output itself; while `into` is set, every
  // line logged is also appended to it (nullptr stops).
  virtual bool log_echoes() = 0;
  virtual void collect_log(std::vector<std::string>* into) = 0;
  virtual void request_quit() = 0;
  // Writes the preferences to the settings file now (atomically); a failure is logged.
  virtual void save_settings() = 0;

  // --- the rules server, read from its slot
  virtual std::vector<std::string> rotation() = 0;
  virtual bool rotation_random() = 0;
  virtual std::string current_mission() = 0;
  virtual std::optional<std::string> pending_next() = 0;
  virtual bool round_running() = 0;
  // The mission after the current one, as the rules server picks it.
  virtual std::string next_mission() = 0;
  // The display name of a client; empty when the rules server has no record of it.
  virtual std::string client_name(ClientId client) = 0;

  // --- the rules server, called through its slot
  virtual void say(std::string_view text) = 0;
  virtual void kick(ClientId client) = 0;
  virtual void ban(ClientId client) = 0;
  virtual void load_mission(std::string_view path) = 0;
  virtual void set_rotation(std::vector<std::string> missions) = 0;
  virtual void set_rotation_random(bool random) = 0;
  virtual void cycle_round() = 0;

  // --- connections and the network session
  // Connections that have a rules-server client: the in-process one first, then the remote
  // ones in ascending order.
  virtual std::vector<std::pair<std::uint32_t, ClientId>> clients() = 0;
  // The rules server's bots (no connection), in its order.
  virtual std::vector<ClientId> bots() = 0;
  virtual ConnDetail conn_detail(std::uint32_t conn) = 0;
  virtual ServerSummary summary() = 0;
  virtual void sim_lag(std::string_view loss, std::string_view lag) = 0;

  // --- game files
  virtual bool file_exists(std::string_view path) = 0;
  // The display name of a mission file; empty when it has none.
  virtual std::string mission_name(std::string_view path) = 0;
};

// Parses `line` and runs it; the reply lines (none for a blank line).
std::vector<std::string> execute(Session& session, std::string_view line);

// The client a player argument names: an id, a full name (ASCII case-insensitive) or the only
// name it begins; else the message.
std::optional<ClientId> find_client(Session& session, std::string_view player, std::string* message);

// The path of an existing mission file a mission argument names.
std::optional<std::string> mission_path(Session& session, std::string_view mission);

// The rotation listing: a header, then one numbered line per entry.
std::vector<std::string> rotation_lines(Session& session);

// The console of the dedicated server: queued lines run on the engine thread.
class Console {
 public:
  explicit Console(LineReader reader) : reader_(std::move(reader)) {}
  // Reads standard input on the reader thread.
  static Console stdin_console() { return Console(LineReader::start(0)); }

  // Runs every queued line, printing the lines it logged (when the log does not echo them) and
  // its replies to `out`; the number of lines run.
  std::size_t poll(Session& session, std::FILE* out = stdout);
  bool closed() { return closed_; }

 private:
  LineReader reader_;
  bool closed_ = false;
};

}  // namespace bv_engine::console
