// The client half of the network session: joining a server (`connect`), the per-tick receive
// step over the client endpoint (handshake, time-outs, the connection's messages turned into
// effects), the lag icon, and the client's part of the per-tick send (`flush`).
//
// The session facade owns one `ClientHalf` and replays the effects each step returns, in order:
// connection events for the client glue, session messages for client message handling, the
// deletion of the connection record, and log lines. Replication records and snapshots go
// straight into the client's replication state here.
//
// Engine thread only. A server given by host name is resolved on a lookup thread; the engine
// thread polls for the answer in `receive` and never waits on the resolver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "bv_engine/client/ports.hpp"
#include "bv_engine/session/address.hpp"
#include "bv_engine/session/link_keeper.hpp"
#include "bv_netgame/proto.hpp"
#include "bv_netgame/replicate/client.hpp"
#include "bv_net/client.hpp"
#include "bv_net/msg.hpp"
#include "bv_net/simlink.hpp"
#include "bv_net/time.hpp"
#include "bv_net/transport.hpp"

namespace bv_engine::session {

using bv_net::time::Duration;

// The client's record of the session it joined.
struct ClientSide {
  bv_netgame::replicate::ClientRep rep;
  SocketAddr host;
  bv_net::msg::TextRx texts;
  std::uint32_t id = 0;  // the facade's connection id
};

// Effects for the facade, in the order they happened.
struct CallbackEffect {  // a connection event for the client glue, addressed to a connection id
  std::uint32_t id = 0;
  client::ClientCb event;
};
struct SessionEffect {  // a session message for client message handling
  std::uint32_t id = 0;
  bv_netgame::proto::Msg msg;
};
struct ForgetEffect {  // the facade forgets the id (a replaced link)
  std::uint32_t id = 0;
};
struct DeleteEffect {  // the facade forgets the id and queues the deletion of its connection record
  std::uint32_t id = 0;
};
struct LogEffect {
  int level = 0;
  std::string text;
};
using ClientEffect = std::variant<CallbackEffect, SessionEffect, ForgetEffect, DeleteEffect, LogEffect>;
using ClientEffects = std::vector<ClientEffect>;

struct ConnectRequest {
  std::uint32_t id = 0;       // the connection id the facade chose
  std::string address;        // as typed; default port 28000
  std::vector<std::string> args;  // player name, team, tank
  std::string password;       // never logged
};

// Opens the client socket on any port.
using LinkSocketFactory = std::function<tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string>()>;

struct ClientOptions {
  std::uint64_t build_id = bv_net::packet::kBuildId;
  std::string master_server;  // "net.master_server": introducers for public servers
  Resolver resolve = system_resolve;
  LinkSocketFactory open;       // default: a UDP endpoint on any port
};

// "IP:{ip}:{port}" of a server address; an IPv6 address without brackets.
std::string server_text(const SocketAddr& addr);

// One step of the transport client's endpoint without the session: the datagrams that arrived
// are read (which acknowledges them), the handshake is resent or given up, a silent connection
// times out. The connection's messages and the endpoint's events stay queued on the client.
// `undecodable` counts datagrams that were no game packet. The connect time-out counts the time
// the client was listening: of a pause between two steps (the window and its renderer opening
// after a join from the command line, a frame of seconds on a busy machine), in which it could
// neither resend nor hear the answer, only `kHandshakePauseCounted` counts.
void step_endpoint(bv_net::client::Client& client, std::vector<std::uint8_t>& buffer, std::uint64_t& undecodable,
                   Duration now);

// Keeps a link answering while the engine is busy elsewhere: the endpoint step, then the
// connection sends the acknowledgements, resends and keep-alives that are due.
void keep_link_alive(bv_net::client::Client& client, std::vector<std::uint8_t>& buffer, std::uint64_t& undecodable,
                     Duration now);

inline constexpr Duration kJoinTimeout = Duration::from_secs(15);
inline constexpr Duration kHandshakePauseCounted = Duration::from_secs(1);
inline constexpr Duration kPlayTimeout = Duration::from_secs(10);
inline constexpr std::size_t kMaxConnectArgs = 900;

class ClientHalf {
 public:
  // Starts joining a server. A literal private address joins at once; a host name or a public
  // server (whose master introducers must be resolved) is looked up on a thread first and the
  // join completes in a later `receive`. False, with the event queued, when the address cannot be
  // read, no socket opens, the arguments are too long or no lookup thread starts; an existing
  // link is then left alone.
  bool connect(ConnectRequest request, ClientOptions options, Duration now, ClientEffects& out);

  // The receive step: a finished lookup completes its join; then the endpoint's datagrams, the
  // handshake resends and time-outs, and its events turned into effects. `clock` reads the
  // session clock again (the moment a snapshot is taken).
  void receive(Duration now, const std::function<Duration()>& clock, ClientEffects& out);

  // The lag icon's new state when it changes: lagging while snapshots have been accepted and none
  // came for longer than the threshold ("net.lag_threshold" in milliseconds; 400 when not
  // positive).
  std::optional<bool> lag_icon(std::string_view threshold, Duration now);

  // The client's part of the per-tick send: this tick's move message, the server's
  // acknowledgements of the packets that carried moves, and the connection's flush.
  void flush(Duration now);

  // Closes the link with "quit" (nothing is sent while not connected).
  void shutdown(Duration now);

  // `keep_link_alive` on the own link: for a client that cannot run its receive step for a while
  // (a long load). What arrives waits for the next `receive`.
  void keep_alive(Duration now);

  // Lends the transport client to `keeper` for work of the engine thread that runs no receive
  // step; the half has no client until `reclaim` takes it back. A client the half no longer
  // wants when it comes back (the link ended or was replaced meanwhile) is closed with
  // "disconnect".
  void lend(LinkKeeper& keeper, LinkKeeper::Clock clock);
  void reclaim(LinkKeeper& keeper, Duration now);

  // The client has loaded the mission: the shorter play time-out applies from now on.
  void mission_loaded();

  // Encodes a session message to the server on lane 0; false without a connection or when the
  // connection refuses it.
  bool send(const bv_netgame::proto::Msg& msg, Duration now);

  std::unique_ptr<bv_net::client::Client> client;
  std::optional<ClientSide> side;
  std::optional<bv_net::simlink::SimHandle> sim;  // the client socket's link simulator
  Duration snapshot_at;
  bool lag_shown = false;
  std::optional<std::string> password_request;  // "IP:host:port" of a server that asked for one
  std::uint64_t undecodable = 0;                 // datagrams that were no game packet

 private:
  struct Lookup {
    std::mutex mutex;
    bool done = false;
    std::optional<SocketAddr> server;
    std::vector<SocketAddr> masters;
  };
  struct PendingJoin {
    ConnectRequest request;
    ClientOptions options;
    std::shared_ptr<Lookup> lookup;
  };

  bool join(ConnectRequest request, const ClientOptions& options, const SocketAddr& server,
            std::vector<SocketAddr> masters, Duration now, ClientEffects& out);
  void handle_events(const std::function<Duration()>& clock, ClientEffects& out);

  std::optional<PendingJoin> pending_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(bv_net::packet::kMaxDatagram + 1);
  // The client while it is lent, with the keeper thread's own receive buffer and count.
  std::unique_ptr<bv_net::client::Client> lent_;
  std::vector<std::uint8_t> lent_buffer_;
  std::uint64_t lent_undecodable_ = 0;
};

}  // namespace bv_engine::session
