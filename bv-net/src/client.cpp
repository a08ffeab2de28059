/*
 * Sends the client's handshake packets and reports its connection's messages and end through
 * events. send_handshake picks Hello or Response by state, and the nonce drawn at construction
 * goes into each packet it builds, which ties them to one attempt.
 */
#include "bv_net/client.hpp"

#include "bv_net/auth.hpp"
#include "bv_net/master.hpp"
#include "bv_net/rng.hpp"

namespace bv_net::client {

namespace {
constexpr Duration kIntroduceInterval = Duration::from_secs(1);
}

Client::Client(std::unique_ptr<transport::Datagram> transport_in, ClientConfig config_in)
    : config(config_in), transport(std::move(transport_in)),
      nonce(rng::Rng::from_entropy().next_u64()) {}

void Client::send_handshake(Duration now) {
  last_handshake_send = now;
  if (state == HandshakeState::Requesting) {
    send_raw(packet::Hello{config.protocol, config.build_id, nonce});
    // Hello goes out on every call in this state, but the masters are asked for an introduction at
    // most once a second.
    if (server && !masters.empty() &&
        (!last_introduce || now.saturating_sub(*last_introduce) >= kIntroduceInterval)) {
      last_introduce = now;
      const auto bytes = master::MasterPacket(master::Introduce{master::kVersion, nonce, *server}).encode();
      for (const auto& m : masters) (void)transport->send_to(bytes, m);
    }
  } else if (state == HandshakeState::Responding) {
    const std::uint64_t proof = auth::proof(password_key, cookie, nonce);
    send_raw(packet::Response{config.protocol, config.build_id, nonce, cookie, proof, payload});
  }
}

void Client::drain_inbox() {
  if (!connection) return;
  while (auto m = connection->pop_message()) {
    events.push_back(Message{m->lane, std::move(m->bytes)});
  }
}

void Client::close(conn::DisconnectReason reason, bool notify, Duration now) {
  std::optional<conn::Connection> ended = std::move(connection);
  // Moving from an optional leaves it engaged, so it must be reset for drain_inbox to see that the
  // connection is gone.
  connection.reset();
  if (ended && notify) ended->send_disconnect(reason.text(), now, *transport);
  state = HandshakeState::Idle;
  events.push_back(Disconnected{std::move(reason)});
}

void Client::send_raw(const packet::Packet& packet) {
  if (!server) return;
  (void)transport->send_to(packet.encode(), *server);
}

}  // namespace bv_net::client
