// The engine's network session and facade. The facade issues connection ids and queues what
// the in-process and remote paths hand to the engine; the session serves remote clients over
// UDP: it listens, admits or refuses connect requests (closed server, bad arguments, bans,
// password, the rules server's own answer), hands joining clients the definitions and the
// mission, receives their commands and moves once per tick and streams them their records and
// snapshots.
//
// The client half (the link to a remote server) lives behind `ClientSlot`, which the client
// link module fills; the null form has no link.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <bv_gameplay/entity.hpp>
#include <bv_gameplay/msg.hpp>
#include <bv_net/lan.hpp>
#include <bv_net/msg.hpp>
#include <bv_net/rng.hpp>
#include <bv_net/server.hpp>
#include <bv_net/server_desc.hpp>
#include <bv_net/simlink.hpp>
#include <bv_net/time.hpp>
#include <bv_net/transport.hpp>

#include "bv_engine/game/sim.hpp"
#include "bv_engine/host/access.hpp"
#include "bv_engine/host/host.hpp"
#include "bv_engine/session/admin.hpp"
#include "bv_engine/session/link_keeper.hpp"
#include "bv_engine/session/master.hpp"
#include "bv_engine/session/server_list.hpp"
#include "bv_netgame/proto.hpp"
#include "bv_netgame/replicate/client.hpp"
#include "bv_netgame/replicate/server.hpp"

namespace bv_engine::session {

using bv_gameplay::entity::EntityId;
using bv_net::time::Duration;
using ConnId = bv_net::server::ConnId;
// When the engine started (the host's `start`): the session clock counts from it.
using host::StartTime;

inline constexpr std::uint32_t kRemoteBase = 0x40000000;
inline constexpr std::uint16_t kDefaultPort = 28000;
inline constexpr int kPortAttempts = 10;
// The hosting socket's receive buffer (the system caps it at its own limit).
inline constexpr std::size_t kServerReceiveBuffer = 8u << 20;
inline constexpr std::uint64_t kMaxPing = 9999;
inline constexpr std::size_t kMaxCmdText = 255;

// One item the facade hands over at the start of the next tick.
struct Queued {
  struct Callback {
    std::uint8_t code = 0;
    std::string text;
    std::uint32_t a = 0, b = 0;
  };
  struct Delete {
    std::uint32_t id = 0;
  };
  struct ToServer {
    std::uint32_t id = 0;
    bv_gameplay::msg::ClientCmd cmd;
  };
  struct ToClient {
    bv_gameplay::msg::ServerMsg msg;
  };
  struct DefsDone {
    std::uint32_t id = 0;
    std::string seq;
  };
  struct ReplicasDone {
    std::uint32_t id = 0;
  };
  // A session message from the remote server for client message handling.
  struct FromServer {
    std::uint32_t id = 0;
    bv_netgame::proto::Msg msg;
  };
  std::variant<Callback, Delete, ToServer, ToClient, DefsDone, ReplicasDone, FromServer> event;
  std::optional<std::uint32_t> to;  // none: always delivered
};

// What the session asks of the rest of the engine: the rules-server host, the client glue's
// connection callback, the preferences and the game data. The null form admits everyone and
// has no rules server.
class Host {
 public:
  virtual ~Host() = default;
  // --- the rules-server host
  // A refusal text, or none (or empty) to admit.
  virtual std::optional<std::string> connect_request(std::string_view /*address*/) { return std::nullopt; }
  virtual void connected(std::uint32_t /*id*/, const std::vector<std::string>& /*args*/) {}
  virtual void dropped(std::uint32_t /*id*/) {}
  virtual void connection_removed(std::uint32_t /*id*/) {}
  virtual void client_cmd_from(std::uint32_t /*id*/, const bv_gameplay::msg::ClientCmd&) {}
  virtual void defs_done(std::uint32_t /*id*/, std::string_view /*seq*/) {}
  virtual void replicas_done(std::uint32_t /*id*/) {}
  // The rules-server client id of a connection; none when the rules do not know it.
  virtual std::optional<std::uint32_t> rules_client(std::uint32_t /*id*/) { return std::nullopt; }
  // The scoreboard entries to send when due or changed (clearing the changed mark); none when
  // nothing is to be sent. `due`: two seconds passed. Without a rules server an empty board
  // goes out when due.
  virtual std::optional<std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>> scores(bool due) {
    return due ? std::optional<std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>>(std::in_place)
               : std::nullopt;
  }
  // --- the client glue and the local player list
  virtual void client_callback(std::optional<std::uint32_t> /*to*/, const Queued::Callback&) {}
  // The in-process link was admitted: the client clears what a new connection clears.
  virtual void local_link_up() {}
  virtual void to_local_client(const bv_gameplay::msg::ServerMsg&) {}
  virtual void local_pings(const std::vector<std::pair<std::uint32_t, std::uint32_t>>&) {}
  virtual void local_scores(const std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>&) {}
  // The HUD's lag icon for the own link to a remote server; called only when it changes.
  virtual void set_lag_icon(std::uint32_t /*id*/, bool /*on*/) {}
  // --- preferences and game data
  virtual std::string pref(std::string_view /*key*/) { return {}; }
  virtual std::vector<bv_net::lan::ModRef> gameplay_mods() { return {}; }
  virtual std::uint64_t data_fingerprint() { return 0; }
  virtual std::uint32_t def_count() { return 0; }
  // What the running rules server tells browsers about the game; none without one.
  virtual std::optional<bv_net::server_desc::RulesView> rules_view() { return std::nullopt; }
};

class Session;
class LinkSlot;

// The session's place for the client half (the link to a remote server), filled over the
// client link module's `ClientHalf`. Every operation of the null form does nothing. The receive
// step and the join log the link's lines to `log` and read the session clock from `start`.
class ClientSlot {
 public:
  virtual ~ClientSlot() = default;
  virtual void poll(Session&, log::Logger&, StartTime /*start*/, Duration /*now*/) {}
  virtual void flush(Session&, Duration /*now*/) {}
  virtual void shutdown(Session&, Duration /*now*/) {}
  // The own link's id, while there is one.
  virtual std::optional<std::uint32_t> link_id() const { return std::nullopt; }
  virtual std::optional<std::string> address(std::uint32_t /*id*/) const { return std::nullopt; }
  // Ends the own link when `id` is it; true then.
  virtual bool remove(Session&, std::uint32_t /*id*/) { return false; }
  // Starts joining the server at `address` as connection `id`; false (with the event queued)
  // when the request did not go out.
  virtual bool connect(Session&, log::Logger&, StartTime /*start*/, std::uint32_t /*id*/,
                       std::string_view /*address*/, std::vector<std::string> /*args*/,
                       std::string_view /*password*/) {
    return false;
  }
  // Client message handling of one session message the server sent to connection `id`: the
  // definitions and missions it loads go into the host's parts.
  virtual void deliver(Session&, host::MissionAccess, StartTime, std::uint32_t /*id*/,
                       bv_netgame::proto::Msg /*msg*/) {}
  // Sends a command to the remote server; nothing without a connection.
  virtual void send_cmd(Session&, const bv_gameplay::msg::ClientCmd&) {}
  // Ping (ms) and loss (percent) of the own link's connection when `id` is it.
  virtual std::optional<std::pair<double, double>> ping_loss(std::uint32_t /*id*/, Duration /*now*/) {
    return std::nullopt;
  }
  // The entity the client's replication made the player's control object.
  virtual std::optional<EntityId> control() const { return std::nullopt; }
  // The network statistics lines of the own link; none without a connection.
  virtual std::vector<std::string> stats_lines(Duration /*now*/) { return {}; }
  // The replication state of the own link; null without one.
  virtual bv_netgame::replicate::ClientRep* client_rep() { return nullptr; }
  // Takes the address ("IP:host:port") of a server that refused the own link for its password.
  virtual std::optional<std::string> take_password_request() { return std::nullopt; }
};

// The client half over the client link module (every Session gets one).
std::unique_ptr<LinkSlot> make_client_slot();

// One remote client.
struct Remote {
  bv_netgame::replicate::ServerRep rep;
  bool in_game = false;
  std::optional<ConnId> link;
  bv_net::addr::SocketAddr peer;
  bv_net::msg::TextTx texts;
  bool dropped = false;
};

// Opens a datagram socket on a port (0: any free port).
using SocketFactory =
    std::function<tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string>(std::uint16_t)>;

class Session final : public host::NetSession {
 public:
  explicit Session(std::unique_ptr<Host> host = nullptr);

  // host::NetSession
  void poll(log::Logger& log, StartTime start) override;
  void deliver(host::EngineHost& engine) override;
  // The replication pre-tick of the own link to a remote server.
  void pre_tick(game::Play& play, const bv_assets::data::defs::DefSet& defs, log::Logger& log,
                client::Client* client) override;
  void flush(const game::Play& play, StartTime start) override;
  void shutdown(StartTime start) override;
  void export_bans(fs::GameFs& files, log::Logger& log) override;
  std::optional<std::string> server_address() override;

  // --- hosting
  // Stores the flag; true opens the server when none is open: loads the bans from `files`, takes
  // the first free port of ten from the configured one and starts listening (logged to `log`).
  void allow_connections(fs::GameFs& files, log::Logger& log, bool on);
  [[nodiscard]] tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string> open(std::uint16_t port);
  std::optional<bv_net::addr::SocketAddr> server_addr() const;
  // Simulated loss (percent, 0..100) and one-way lag (ms) on the server socket's sends and
  // receives, kept for a server opened later; zero and zero switch it off.
  void set_server_loss_lag(double loss, double lag_ms);

  // --- the facade
  // A new id for the engine's own connections and the in-process ends.
  std::uint32_t issue_id();
  void forget(std::uint32_t id);
  bool is_remote(std::uint32_t id) const { return remotes.contains(id); }
  void queue_item(Queued item) { queue.push_back(std::move(item)); }
  // Joins a remote server: ends the engine's current connection, issues an id for the link and
  // starts the join with the connect texts [name or "player.name", team or "player.team",
  // "player.tank"]. False when the request did not go out (the client glue hears why).
  bool connect(log::Logger& log, StartTime start, std::string_view address, std::string_view password,
               std::string_view name = {}, std::string_view team = {});
  // Joins the in-process rules server: logs and reports a refusal; false then.
  bool connect_local(log::Logger& log, StartTime start, const std::vector<std::string>& args);
  // Ends connection `id`: an in-process end takes its other end along (the client end hears
  // "Server shut down"); a remote client or the own link is removed on the session clock from
  // `start`.
  void delete_conn(StartTime start, std::uint32_t id);
  void set_control(std::uint32_t id, EntityId entity) { control_objects[id] = entity; }
  void send_control(std::uint32_t id);

  // --- senders to remote clients (lane 0)
  void send_server(std::uint32_t id, std::span<const bv_netgame::proto::Msg> msgs);
  void send_game(std::uint32_t id, const bv_gameplay::msg::ServerMsg& msg);
  void send_in_game(std::span<const std::pair<std::uint32_t, ConnId>> to,
                    std::span<const std::uint8_t> bytes, Duration now);
  void play_sound(std::uint32_t id, std::string_view name, std::optional<bv_assets::math::Vec3> pos);
  void transmit_defs(std::uint32_t id, std::string_view seq);
  // Sends the mission (with its hash over `files` and the loaded mission of `play`) to a remote
  // client.
  void start_replication(const fs::GameFs& files, const game::Play& play, std::uint32_t id,
                         std::string_view mission);
  void reset_replication(std::uint32_t id);
  void manifest_entry(std::string_view path);

  // --- accessors
  std::optional<std::string> address(std::uint32_t id) const;
  std::vector<std::uint32_t> remote_conns() const;
  std::vector<std::pair<std::uint32_t, ConnId>> linked_remotes() const;
  std::optional<std::pair<double, double>> ping_loss(std::uint32_t id, Duration now);
  // Removes a remote client (the link is dropped with `text`) or the own link.
  bool on_connection_removed(std::uint32_t id, std::string_view text, Duration now);
  // The statistics lines: one per connection of the server by ConnId, with the client's average
  // snapshot size, then the client half's lines for the own link to a remote server.
  std::vector<std::string> stats_lines(Duration now);

  // The session clock: the override when set, else the time since the engine's `start`.
  Duration now(StartTime start) const;
  // The session clock for a link keeper's thread.
  LinkKeeper::Clock keeper_clock(StartTime start) const;

  // Lends the hosted game's server endpoint (its socket and its remote clients' links) to the
  // session's keeper for work of the engine thread that runs no network step: `server` is empty
  // until `reclaim_server` gives it back. Nothing without a server.
  void lend_server(LinkKeeper::Clock clock);
  void reclaim_server();

  std::unique_ptr<Host> hooks;
  // The client half, with a typed handle to the client link module's slot behind it.
  host::Part<ClientSlot, LinkSlot> client_half;

  // Facade records.
  std::set<std::uint32_t> live;
  std::unordered_map<std::uint32_t, EntityId> control_objects;
  std::set<std::uint32_t> replicating;
  std::set<std::uint32_t> control_sent;
  std::deque<Queued> queue;
  std::optional<std::uint32_t> client_end;
  std::optional<std::uint32_t> server_end;
  std::optional<std::uint32_t> connected;
  std::uint32_t next_id = 0;
  std::uint32_t next_remote = 0;

  // Server half.
  std::optional<bv_net::server::Server> server;
  std::map<std::uint32_t, Remote> remotes;
  std::unordered_map<ConnId, std::uint32_t> conn_clients;
  std::optional<bv_net::simlink::SimHandle> server_sim;
  std::optional<bv_net::simlink::LinkParams> server_sim_params;
  std::vector<std::string> manifest;
  bv_netgame::replicate::ServerShared shared;
  // What every remote client's snapshot build of a tick shares.
  bv_netgame::replicate::TickShared tick_shared;
  admin::Bans bans;
  std::array<std::optional<std::uint16_t>, 2> ports;
  std::optional<std::uint64_t> build_override;
  std::optional<Duration> pings_at;
  std::optional<Duration> scores_at;
  Duration last_now;  // the clock of the last receive or send step, for sends between them
  bool accepting = false;
  // Why the last attempt to open the server failed; cleared when it opens.
  std::optional<std::string> listen_error;
  bool heartbeat = false;  // the rules asked to be listed on master servers
  bool lag_compensation = true;
  // Master-server registration and router port mapping while a server endpoint exists; both
  // stay idle unless the rules ask for a listing or "net.port_mapping" is on.
  MasterLinks masters;
  PortMapWatch port_map;
  // The menus' server browser; its replies are read in `poll`.
  ServerList server_list;
  // The statistics print ("--net-stats"): every `stats_every` when set.
  std::optional<Duration> stats_every;
  std::optional<Duration> stats_at;

  // Test and embedding hooks: a socket opener in place of UDP sockets, a fixed clock, the
  // entropy source of the endpoint keys and link seeds.
  SocketFactory socket_factory;
  std::optional<Duration> clock_override;
  bv_net::rng::EntropySource entropy = bv_net::rng::os_entropy;

 private:
  // The server while it is lent, and the keeper that keeps it answering (declared after it: the
  // keeper ends first).
  std::optional<bv_net::server::Server> lent_server_;
  LinkKeeper server_keeper_;

  void on_server_event(log::Logger& log, bv_net::server::ServerEvent& event, Duration now);
  void connect_request(log::Logger& log, bv_net::server::ConnectRequestEvent& req, Duration now);
  void refuse(log::Logger& log, const bv_net::server::ConnectRequestEvent& req, std::string_view reason,
              Duration now);
  void on_message(log::Logger& log, std::uint32_t id, bv_net::conn::Lane lane, std::span<const std::uint8_t> bytes,
                  Duration now);
  void ping_list(Duration now);
  void scoreboard(Duration now);
  void master_tick(log::Logger& log, Duration now);
  void print_stats(log::Logger& log, Duration now);
  void flush_server(const game::Play& play, Duration now);
  // Publishes the server's description for browsers while connections are allowed.
  void refresh_description();
  bv_net::server::ServerConfig server_config() const;
};

// The session of a host whose net part is a Session; null otherwise.
Session* session_of(const host::NetPart& net);

// A client command's texts cleaned like console input: U+0001 removed, cut to at most 255 bytes
// on a character boundary.
void clean_command(bv_gameplay::msg::ClientCmd& cmd);

// The lag-compensation preference: blank is on; else the number after an optional sign, on
// when not 0.
bool lag_compensation_on(std::string_view text);

// FNV-1a 64 over the mission file and the shape and terrain files its props and terrains name,
// so a client can tell that its copy of the mission matches.
std::uint64_t mission_hash(const fs::GameFs& files, const std::optional<game::MissionLoad>& mission,
                           std::string_view path);

// The manifest form of a path: leading "./" removed, ASCII lower case.
std::string manifest_name(std::string_view path);

}  // namespace bv_engine::session
