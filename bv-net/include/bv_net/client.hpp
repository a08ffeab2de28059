// A player's end of the game protocol: one transport, one server address, the connect
// handshake and at most one connection once the server accepts.
//
// The network session drives the handshake (it reads datagrams, moves the state on challenge,
// accept and reject, and watches the time-outs); this type sends the handshake packets, drains
// the connection's messages into events and ends the link.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bv_net/addr.hpp"
#include "bv_net/conn.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/time.hpp"
#include "bv_net/transport.hpp"

namespace bv_net::client {

using time::Duration;

struct ClientConfig {
  Duration connect_timeout = Duration::from_secs(5);
  Duration resend_interval = Duration::from_millis(250);
  conn::ConnConfig conn;
  std::uint64_t build_id = packet::kBuildId;
  std::uint16_t protocol = packet::kProtocol;
};

struct Connected {};
struct Disconnected {
  conn::DisconnectReason reason;
};
struct Message {
  conn::Lane lane = conn::Lane::ReliableOrdered;
  std::vector<std::uint8_t> bytes;
};
struct Info {
  std::vector<std::uint8_t> bytes;
  addr::SocketAddr from;
  Duration rtt;
};
using ClientEvent = std::variant<Connected, Disconnected, Message, Info>;

enum class HandshakeState : std::uint8_t { Idle = 0, Requesting = 1, Responding = 2, Connected = 3 };

class Client {
 public:
  // The client nonce is drawn from operating-system entropy.
  Client(std::unique_ptr<transport::Datagram> transport, ClientConfig config);

  // Sends the packet of the current handshake state and records the send time: a connect
  // request (plus Introduce packets to the masters at most once a second) while requesting, the
  // response with the password proof while responding, nothing otherwise.
  void send_handshake(Duration now);
  // Moves every delivered message into the events as Message.
  void drain_inbox();
  // Ends the connection and the handshake; with notify, the connection sends its disconnect
  // packets. Always queues Disconnected.
  void close(conn::DisconnectReason reason, bool notify, Duration now);
  // Encodes and sends a packet to the server; nothing without a server address.
  void send_raw(const packet::Packet& packet);

  std::vector<std::uint8_t> payload;  // connect data; the first 900 bytes travel
  std::deque<ClientEvent> events;
  std::vector<std::pair<std::uint64_t, Duration>> queries;  // outstanding description queries
  std::vector<addr::SocketAddr> masters;
  std::optional<conn::Connection> connection;
  ClientConfig config;
  Duration handshake_started;
  // Time of the owner's pauses between receive steps left out of the connect time-out, and
  // the time of the last step (the session keeps both, see its handshake step).
  Duration handshake_paused;
  Duration last_step;
  Duration last_handshake_send;
  std::optional<Duration> last_introduce;
  std::optional<addr::SocketAddr> server;
  std::unique_ptr<transport::Datagram> transport;
  std::uint64_t nonce = 0;
  std::uint64_t cookie = 0;
  std::uint64_t password_key = 0;  // auth::secret of the player's password; never logged
  HandshakeState state = HandshakeState::Idle;
};

}  // namespace bv_net::client
