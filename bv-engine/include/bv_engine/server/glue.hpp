// The in-process rules server and the bookkeeping the engine keeps around it: which connection
// is which rules client, the tanks the rules asked for before a world exists, and a few values
// the rules hand over for safekeeping.
//
// Every call into the rules server goes through `ServerGlue::with_server`: the server is taken
// out of its slot, given the host's random state, called with a bridge over the host parts the
// rules reach (host::RulesAccess) as its host, and put back. A call made from inside another
// finds the slot empty and is skipped, so the rules are never re-entered.
//
// What the rules reach beyond the engine host (preferences and player files, the network, the
// client's HUD and player list) goes through `Outside`, whose null form keeps its own
// preferences and has no connections.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <bv_assets/math.hpp>
#include <bv_base/fatal.hpp>
#include <bv_gameplay/server/combat.hpp>
#include <bv_gameplay/server/server.hpp>
#include <bv_shell/catalog.hpp>
#include <bv_shell/prefs.hpp>
#include <bv_shell/solo.hpp>

#include "bv_engine/host/access.hpp"

namespace bv_engine::server {

namespace rules = bv_gameplay::server;
using bv_gameplay::entity::EntityId;
using rules::ClientId;
using ConnId = std::uint32_t;

inline constexpr std::string_view kReadWhileRunning = "server state read while the server runs";
inline constexpr std::string_view kChangedWhileRunning = "server state changed while the server runs";

// At most this many bot slots are read from the preferences.
inline constexpr std::uint32_t kMaxBotSlots = 255;

// The engine's services beyond the host that the rules reach. Every operation of the null form
// does nothing and answers nothing.
class Outside {
 public:
  virtual ~Outside() = default;

  // --- shell: preferences, player data, campaign, mission list
  virtual bv_shell::prefs::Prefs& prefs() { return prefs_; }
  // A statistic of the selected player ("players.lastSelection"); empty when unknown.
  virtual std::string selected_player_stat(std::string_view /*stat*/) { return {}; }
  virtual void offer_high_score(double /*score*/) {}
  virtual std::vector<bv_shell::catalog::MissionInfo> missions() { return {}; }
  virtual std::optional<rules::state::CampaignStep> next_sp_mission(bool /*restart*/) { return std::nullopt; }
  // The cached campaign table; none when the shell has not read one.
  virtual const std::vector<bv_shell::solo::SpLevel>* campaign_table() { return nullptr; }

  // --- network facade and session
  // The client end and the server end of the in-process local connection, when they exist.
  virtual std::optional<ConnId> local_client_end() { return std::nullopt; }
  virtual std::optional<ConnId> local_server_end() { return std::nullopt; }
  // A remote connection of the network session (never the in-process one).
  virtual bool is_remote(ConnId) { return false; }
  // The peer's address; none for a connection without one.
  virtual std::optional<std::string> address(ConnId) { return std::nullopt; }
  virtual void send(ConnId, const bv_gameplay::msg::ServerMsg&) {}
  virtual void play_sound(ConnId, std::string_view /*profile*/, std::optional<bv_assets::math::Vec3>) {}
  virtual bool transmit_defs(ConnId, std::string_view /*sequence*/) { return false; }
  virtual void start_replication(ConnId, std::string_view /*mission*/) {}
  virtual void reset_replication(ConnId) {}
  virtual void set_control(ConnId, EntityId) {}
  // Removes a remote connection from the session; true when it was one and is now gone.
  virtual bool remove_remote(ConnId, std::string_view /*reason*/) { return false; }
  // Closes any other connection.
  virtual void delete_conn(ConnId) {}
  // Adds an entry to the ban list (until: seconds since the UNIX epoch) and saves the list.
  virtual void ban(std::string_view /*guid*/, std::string_view /*address*/, std::uint64_t /*until*/) {}
  virtual void allow_connections(bool) {}
  virtual void set_heartbeat(bool) {}
  virtual void set_port_override(std::uint16_t) {}
  // Records a loaded definition set or mission file in the manifest sent to clients.
  virtual void manifest_entry(std::string_view) {}
  virtual void set_loss_lag(ConnId, double /*loss*/, double /*lag_ms*/) {}
  // Loss (percent) and one-way lag (ms) on everything the server's socket sends and receives.
  virtual void set_server_loss_lag(double /*loss*/, double /*lag_ms*/) {}
  // The in-process client is linked; some remote receives the in-game updates.
  virtual bool local_linked() { return false; }
  virtual bool any_remote_linked() { return false; }

  // --- client state
  virtual void local_hud(const bv_gameplay::msg::HudMsg&) {}
  virtual void set_kda(const std::vector<std::pair<ClientId, rules::combat::Kda>>& /*entries*/, bool /*full*/) {}

 private:
  bv_shell::prefs::Prefs prefs_;
};

// A tank the rules created while no world was live.
struct Pending {
  std::string def;
  std::string position;  // script position text; empty until set_transform
  std::string rotation;
  std::string ai;
  std::string team;
  std::string player_name;
  std::optional<ClientId> owner;
  EntityId entity{};
};

class Bridge;

class ServerGlue final : public host::ServerSide {
 public:
  explicit ServerGlue(std::unique_ptr<Outside> outside = nullptr);

  // Runs `f(server, bridge)` with the server taken out of its slot and answers its result; none
  // (and `f` not run) when the slot is empty. For an `f` without result: whether it ran.
  template <typename F>
  auto with_server(host::RulesAccess host, F&& f);

  // The server in its slot; stops the program when a call into it is running.
  const rules::Server& server_for_read() const;
  rules::Server& server_for_change();
  bool server_present() const { return server_.has_value(); }

  // host::ServerSide
  void fire_timer(host::EngineHost& host, std::uint32_t id) override;
  // The rules keep no test flag yet; nothing to pass on.
  void set_test_flag() override {}

  // --- connection events
  // Admits the connection as a client: kind 0 for the local connection's client end, else 1.
  void connected(host::RulesAccess host, ConnId conn, const std::vector<std::string>& args);
  void dropped(host::RulesAccess host, ConnId conn);
  void connection_removed(host::RulesAccess host, ConnId conn);
  // The refusal text for a peer at `address` ("local" for the in-process connection); none
  // when it is admitted, which is also the answer while the server is out of its slot.
  std::optional<std::string> connect_request(host::RulesAccess host, std::string_view address);
  // A connection's command, its loaded definitions for mission `seq`, and its received
  // replicas, each passed to the rules for that connection's client; unknown connections are
  // ignored.
  void client_cmd_from(host::RulesAccess host, ConnId conn, const bv_gameplay::msg::ClientCmd& cmd);
  void defs_done(host::RulesAccess host, ConnId conn, std::string_view seq);
  void replicas_done(host::RulesAccess host, ConnId conn);
  std::optional<ClientId> client_of_conn(ConnId conn) const;
  std::optional<ConnId> conn_of_client(ClientId client) const;

  // The local player's record, when there is one and the server is in its slot.
  std::optional<rules::ClientRecord> local_record() const;
  template <typename F>
  void with_local_record(F&& f);

  // Loss and lag (round trip, ms) of the in-process connection and of the server's socket, half
  // the lag each way.
  void sim_lag(std::string_view loss, std::string_view lag);

  // Turns the pending tanks into world tanks of the game (the game step's, out of its slot while
  // it builds).
  void materialize_pending(game::GameSim& sim);

  Outside& outside() { return *outside_; }

  std::map<ConnId, ClientId> conns;
  // The entity each connection controls, as the rules last set it.
  std::map<ConnId, EntityId> control;
  std::vector<Pending> pending;
  std::optional<rules::state::SoloScales> tank_scales;
  bool server_group = false;
  std::map<ClientId, std::string> end_keys;
  std::vector<ClientId> clients;
  std::vector<ClientId> bots;
  std::vector<std::pair<rules::TeamId, std::string>> teams;

 private:
  std::optional<rules::Server> server_{std::in_place};
  std::unique_ptr<Outside> outside_;
};

// The glue of a host whose server part is a ServerGlue; null otherwise.
ServerGlue* glue_of(const host::ServerPart& server);

// The bot slots of the preferences: "server.max_bots" slots (a fraction counts as a whole
// slot, at most kMaxBotSlots), slot i from "server.bot.i", "server.bot_name.i" and
// "server.bot_team.i".
std::vector<rules::state::BotSlot> bot_settings(const bv_shell::prefs::Prefs& prefs);

// The rules' record of a campaign level: its mission, its 22 values read as numbers and its
// kind (Battle for a type that is not known).
rules::state::Campaign solo_level(const bv_shell::solo::SpLevel& level);

}  // namespace bv_engine::server

#include "bv_engine/server/bridge.hpp"

namespace bv_engine::server {

template <typename F>
auto ServerGlue::with_server(host::RulesAccess host, F&& f) {
  using R = std::invoke_result_t<F, rules::Server&, Bridge&>;
  using Out = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  if (!server_) return Out{};
  rules::Server taken = std::move(*server_);
  server_.reset();
  // A generator state is always 1 .. 2^31 - 2, which the seeding keeps as it is.
  taken.rng.set_seed(static_cast<std::int32_t>(host.rng));
  Bridge bridge(host, *this);
  Out out{};
  if constexpr (std::is_void_v<R>) {
    f(taken, bridge);
    out = true;
  } else {
    out = f(taken, bridge);
  }
  host.rng = static_cast<std::uint32_t>(taken.rng.state());
  server_.emplace(std::move(taken));
  return out;
}

template <typename F>
void ServerGlue::with_local_record(F&& f) {
  const auto end = outside_->local_client_end();
  if (!end || !server_) return;
  const auto client = client_of_conn(*end);
  if (!client) return;
  if (auto* record = server_->roster.record_mut(*client)) f(*record);
}

}  // namespace bv_engine::server
