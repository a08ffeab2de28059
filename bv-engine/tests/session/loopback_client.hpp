// A player's endpoint for tests of the hosting session: a transport client over a loopback
// socket, driven step by step the way a client link drives it, keeping the session messages and
// counting the snapshots it receives.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <bv_net/auth.hpp>
#include <bv_net/client.hpp>
#include <bv_net/packet.hpp>
#include <bv_net/transport.hpp>

#include <bv_engine/testing/null_audio.hpp>

#include "bv_engine/host/host.hpp"
#include "bv_netgame/proto.hpp"
#include "bv_engine/session/session.hpp"

namespace bv_engine::testing {

using bv_net::time::Duration;

// Loopback sockets only: no traffic leaves the machine.
[[nodiscard]] inline tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string> loopback(std::uint16_t port) {
  auto udp = bv_net::transport::UdpTransport::bind(bv_net::addr::SocketAddr::v4(127, 0, 0, 1, port));
  if (!udp) return tl::unexpected(udp.error());
  return std::make_unique<bv_net::transport::UdpTransport>(std::move(*udp));
}

// The engine as a session sees it: records what reaches the rules server and the client glue,
// answers connect requests with `refusal` and preferences from `prefs`.
struct RecordingHost : session::Host {
  std::optional<std::string> connect_request(std::string_view address) override {
    asked.emplace_back(address);
    return refusal;
  }
  void connected(std::uint32_t id, const std::vector<std::string>& args) override { joined[id] = args; }
  void dropped(std::uint32_t id) override { drops.push_back(id); }
  void connection_removed(std::uint32_t id) override { removed.push_back(id); }
  void client_cmd_from(std::uint32_t id, const bv_gameplay::msg::ClientCmd& cmd) override {
    cmds.emplace_back(id, cmd);
  }
  void defs_done(std::uint32_t id, std::string_view seq) override { defs.emplace_back(id, seq); }
  void replicas_done(std::uint32_t id) override { replicas.push_back(id); }
  void client_callback(std::optional<std::uint32_t> to, const session::Queued::Callback& cb) override {
    callbacks.emplace_back(to, cb.code, cb.text);
  }
  void set_lag_icon(std::uint32_t id, bool on) override { lag.emplace_back(id, on); }
  std::string pref(std::string_view key) override {
    auto it = prefs.find(std::string(key));
    return it == prefs.end() ? std::string{} : it->second;
  }

  std::optional<std::string> refusal;
  std::map<std::string, std::string> prefs;
  std::vector<std::string> asked;
  std::map<std::uint32_t, std::vector<std::string>> joined;
  std::vector<std::uint32_t> drops, removed, replicas;
  std::vector<std::pair<std::uint32_t, bv_gameplay::msg::ClientCmd>> cmds;
  std::vector<std::pair<std::uint32_t, std::string>> defs;
  std::vector<std::tuple<std::optional<std::uint32_t>, std::uint8_t, std::string>> callbacks;
  std::vector<std::pair<std::uint32_t, bool>> lag;
};

// Puts into `engine` a host on the folders "assets" (with "missions") and "user" under `root`
// whose net part is a session over loopback sockets with a manual clock, asking `hooks`; the
// host owns the session.
inline session::Session& loopback_session_host(std::optional<host::EngineHost>& engine,
                                               const std::filesystem::path& root,
                                               std::unique_ptr<session::Host> hooks) {
  std::filesystem::create_directories(root / "assets" / "missions");
  std::filesystem::create_directories(root / "user");
  auto session = std::make_unique<session::Session>(std::move(hooks));
  session->socket_factory = loopback;
  session->clock_override = Duration{};
  session::Session& out = *session;
  host::Parts parts;
  parts.net = std::move(session);
  engine.emplace(fs::GameFs::with_mods(root / "assets", root / "user", {}), log::Logger(std::nullopt, false),
                 std::make_unique<NullAudio>(), std::move(parts));
  return out;
}

// A player's endpoint driven step by step over loopback, as a client link would drive it.
struct TestClient {
  TestClient(bv_net::addr::SocketAddr server, std::vector<std::string> args, std::string_view password = {})
      : cl(std::make_unique<bv_net::transport::UdpTransport>(
               std::move(*bv_net::transport::UdpTransport::bind(bv_net::addr::SocketAddr::v4(127, 0, 0, 1, 0)))),
           {}) {
    cl.server = server;
    cl.password_key = bv_net::auth::secret(password);
    cl.payload = bv_netgame::proto::ConnectArgs{std::move(args)}.encode();
    cl.state = bv_net::client::HandshakeState::Requesting;
    cl.send_handshake(Duration{});
  }

  void step(Duration now) {
    std::array<std::uint8_t, bv_net::packet::kMaxDatagram + 1> buf{};
    while (auto r = cl.transport->recv_from(buf)) {
      auto p = bv_net::packet::Packet::decode(std::span(buf.data(), r->size));
      if (!p) continue;
      if (const auto* ch = p->get<bv_net::packet::Challenge>()) {
        cl.cookie = ch->cookie;
        cl.state = bv_net::client::HandshakeState::Responding;
        cl.send_handshake(now);
      } else if (const auto* acc = p->get<bv_net::packet::Accept>()) {
        if (!cl.connection) cl.connection.emplace(*cl.server, acc->token, bv_net::conn::ConnConfig{}, now, Duration::from_millis(1));
        cl.state = bv_net::client::HandshakeState::Connected;
      } else if (const auto* rej = p->get<bv_net::packet::Reject>()) {
        rejected = rej->reason;
      } else if (const auto* d = p->get<bv_net::packet::Disconnect>()) {
        disconnected = d->reason;
      } else if (const auto* data = p->get<bv_net::packet::Data>()) {
        auto body = bv_net::packet::DataBody::decode(data->body);
        if (body && cl.connection) (void)cl.connection->on_packet(data->header, &*body, r->size, now);
      }
    }
    // A handshake the server dropped (its per-second and per-address limits) is asked again.
    if (!cl.connection && !rejected && now.saturating_sub(cl.last_handshake_send) >= Duration::from_millis(250))
      cl.send_handshake(now);
    if (cl.connection) {
      while (auto m = cl.connection->pop_message()) {
        if (m->lane == bv_net::conn::Lane::Unreliable) {
          ++snapshots;
          snapshot_bytes.push_back(std::move(m->bytes));
          continue;
        }
        auto msg = bv_netgame::proto::Msg::decode_on(m->bytes, texts);
        if (msg) msgs.push_back(std::move(*msg));
      }
      cl.connection->flush(now, *cl.transport);
    }
  }
  void send(const bv_netgame::proto::Msg& msg) {
    ASSERT_TRUE(cl.connection);
    ASSERT_TRUE(cl.connection->send(bv_net::conn::Lane::ReliableOrdered, msg.encode(), Duration{}));
  }
  template <typename T>
  const T* find() const {
    for (const auto& m : msgs)
      if (auto* v = std::get_if<T>(&m.body)) return v;
    return nullptr;
  }

  bv_net::client::Client cl;
  bv_net::msg::TextRx texts;
  std::vector<bv_netgame::proto::Msg> msgs;
  std::optional<std::string> rejected;
  std::optional<std::string> disconnected;
  std::size_t snapshots = 0;
  std::vector<std::vector<std::uint8_t>> snapshot_bytes;  // as they arrived
};

}  // namespace bv_engine::testing
