/*
 * Connects the console's Session interface to a running engine. Server queries look up the current
 * state at each call, through read or the server glue, and fall back to empty or default values
 * when it is absent. Server changes go through call, which hands a function the rules server and
 * its bridge. Settings, logging, quitting and file lookups go to the engine host.
 */
#include "bv_engine/console/engine_session.hpp"

#include <algorithm>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::console {
namespace {

namespace rules = bv_gameplay::server;

// Holds a reference to the engine without owning it, so the engine must outlive the session.
class EngineSession final : public Session {
 public:
  explicit EngineSession(engine::Engine& engine) : engine_(engine) {}

  // Picks the first settings that exist: the shell's, then those behind the server glue, then a
  // private set. The choice is made on each call, so a kept reference can differ from what a later
  // call returns.
  bv_shell::prefs::Prefs& prefs() override {
    if (auto* shell = host().shell.part()) return shell->prefs;
    if (auto* glue = server::glue_of(host().server)) return glue->outside().prefs();
    return own_prefs_;
  }
  void log_info(std::string_view text) override { host().log.info(text); }
  bool log_echoes() override { return host().log.echo; }
  // The log is given this pointer, so the vector has to stay alive until another call replaces it.
  void collect_log(std::vector<std::string>* into) override { host().log.collect = into; }
  // Only raises a flag; the call returns with the engine still up.
  void request_quit() override { host().quit = true; }
  void save_settings() override {
    // Without a shell nothing is saved.
    if (host().shell) host().shell->save_prefs(host().fs, host().log);
  }

  std::vector<std::string> rotation() override {
    const auto* server = read();
    return server ? server->setup.rotation : std::vector<std::string>{};
  }
  bool rotation_random() override {
    const auto* server = read();
    return server && server->setup.random_rotation;
  }
  std::string current_mission() override {
    const auto* server = read();
    return server ? server->session.mission : std::string();
  }
  // Gives the stored choice, which may be unset, whereas next_mission asks the server to name the
  // mission.
  std::optional<std::string> pending_next() override {
    const auto* server = read();
    return server ? server->session.next_mission : std::nullopt;
  }
  bool round_running() override {
    const auto* server = read();
    // A round state that is not yet set counts as not running.
    return server && server->round_running.value_or(false);
  }
  std::string next_mission() override {
    const auto* server = read();
    return server ? server->next_mission() : std::string();
  }
  std::string client_name(ClientId client) override {
    const auto* server = read();
    return server ? server->roster.raw_name(client) : std::string();
  }

  void say(std::string_view text) override {
    // The hex escape ends at the S, which is not a hex digit, so the line starts with the single
    // character 3 and then "Server: ".
    const std::string line = "\x03Server: " + std::string(text);
    call([&](rules::Server& s, server::Bridge& b) {
      const auto [value, kind] = rules::Server::message_of("MsgAdminForce", line, {});
      s.message_all(b, kind, value);
    });
  }
  void kick(ClientId client) override {
    call([&](rules::Server& s, server::Bridge& b) { s.kick(b, client); });
  }
  void ban(ClientId client) override {
    call([&](rules::Server& s, server::Bridge& b) { s.ban(b, client); });
  }
  void load_mission(std::string_view path) override {
    call([&](rules::Server& s, server::Bridge& b) { s.load_mission(b, path, false); });
  }
  void set_rotation(std::vector<std::string> missions) override {
    call([&](rules::Server& s, server::Bridge& b) { s.set_rotation(b, std::move(missions)); });
  }
  void set_rotation_random(bool random) override {
    call([&](rules::Server& s, server::Bridge& b) { s.set_rotation_random(b, random); });
  }
  void cycle_round() override {
    call([&](rules::Server& s, server::Bridge& b) { s.cycle_round(b); });
  }

  // Lists pairs of connection and client, the local player first. A local connection without a
  // client is left out, as are connections that are neither local nor remote.
  std::vector<std::pair<std::uint32_t, ClientId>> clients() override {
    std::vector<std::pair<std::uint32_t, ClientId>> out;
    auto* glue = server::glue_of(host().server);
    if (!glue) return out;
    auto& outside = glue->outside();
    if (const auto local = outside.local_client_end())
      if (const auto client = glue->client_of_conn(*local)) out.emplace_back(*local, *client);
    // The remote connections, in ascending order, are those of the map the session reports.
    for (const auto& [conn, client] : glue->conns)
      if (outside.is_remote(conn)) out.emplace_back(conn, client);
    return out;
  }
  std::vector<ClientId> bots() override {
    auto* glue = server::glue_of(host().server);
    return glue ? glue->bots : std::vector<ClientId>{};
  }
  // The address and the measurements come from different places, so either can be filled without
  // the other. With no measurement, ping and loss keep their default values.
  ConnDetail conn_detail(std::uint32_t conn) override {
    ConnDetail detail;
    if (auto* glue = server::glue_of(host().server)) detail.address = glue->outside().address(conn);
    if (auto* session = session::session_of(host().net)) {
      if (const auto measured = session->ping_loss(conn, session->last_now)) {
        detail.ping_ms = measured->first;
        detail.loss_pct = measured->second;
      }
    }
    return detail;
  }
  ServerSummary summary() override {
    ServerSummary info;
    auto& p = prefs();
    info.name = p.get("server.name");
    // Reports only whether a password is set, not the password.
    info.password = !p.get("server.password").empty();
    info.address = host().net->server_address();
    info.max_players = static_cast<std::uint32_t>(p.values().listed_max_players);
    if (const auto* server = read()) {
      info.mission = server->session.mission;
      info.mission_type = server->session.game_type;
      // The map name is the third tab-separated field of the mission text. That text is
      // replaced only when the new mission's round starts; during a map change the new
      // mission's title is the one the rules already hold.
      std::string_view text = server->session.mission_string;
      // Drops two fields: "a\tb\tMap\tc" shrinks to "Map\tc", and the cut at the next tab gives
      // "Map". With fewer than two tabs the loop stops early and the last field is used.
      for (int field = 0; field < 2 && text.find('\t') != std::string_view::npos; ++field)
        text.remove_prefix(text.find('\t') + 1);
      info.map = server->session.objects_loaded ? std::string(text.substr(0, text.find('\t')))
                                                : server->mission_info;
    }
    // These counts come from the glue itself, so they are filled even when read finds no server
    // present.
    if (auto* glue = server::glue_of(host().server)) {
      info.bots = static_cast<std::uint32_t>(glue->bots.size());
      info.players = static_cast<std::uint32_t>(glue->clients.size());
    }
    return info;
  }
  void sim_lag(std::string_view loss, std::string_view lag) override {
    if (auto* glue = server::glue_of(host().server)) glue->sim_lag(loss, lag);
  }

  bool file_exists(std::string_view path) override { return host().fs.exists(path); }
  std::string mission_name(std::string_view path) override {
    // A mission without readable metadata gives an empty name.
    const auto meta = mission::mission_meta(host().fs, path);
    return meta ? meta->name : std::string();
  }

 private:
  host::EngineHost& host() { return engine_.host; }
  // Returns null when there is no glue or it holds no server, so callers must test the pointer.
  // Being const, it keeps queries from altering the rules state.
  const rules::Server* read() {
    auto* glue = server::glue_of(host().server);
    return glue && glue->server_present() ? &glue->server_for_read() : nullptr;
  }
  // Runs the function through with_server, which supplies the server and its bridge. Without glue
  // the function is dropped silently, so console commands that change the server have no effect
  // and report nothing.
  template <typename F>
  void call(F&& f) {
    if (auto* glue = server::glue_of(host().server)) glue->with_server(host(), std::forward<F>(f));
  }

  engine::Engine& engine_;
  // Used by prefs only when neither a shell nor a server glue exists; save_settings does not write
  // it.
  bv_shell::prefs::Prefs own_prefs_;
};

}  // namespace

// The caller owns the returned session, but not the engine behind it.
std::unique_ptr<Session> engine_session(engine::Engine& engine) {
  return std::make_unique<EngineSession>(engine);
}

}  // namespace bv_engine::console
